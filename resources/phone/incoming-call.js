// The incoming call: the banner of the main window, its answer buttons with the accept menu, and the notice of a
// call this device does not ring for. A personal meeting invitation of the team chat comes first, then a team-chat
// call, then the phone's call.
import { acquireMeeting, chats, contacts, format, mapAvatarUrl, phone, screen } from "../backend.js";
import { ACCEPT, acceptChoices } from "./rules.js";

// What rings now: { invite }, { chat } or { call }; undefined when nothing does.
export function offeredCall() {
  const invite = chats ? chats.personalInvite : undefined;
  if (invite && invite.id) return { invite };
  const chat = chats ? chats.incomingCallChat : undefined;
  if (chat && chat.id) return { chat };
  const call = phone ? phone.incomingCall : undefined;
  return call ? { call } : undefined;
}

// The caller's user id of a team-chat offer.
export function callerOf(offer) {
  if (offer.invite) return offer.invite.from || "";
  return (offer.chat.call && offer.chat.call.from) || "";
}

function userName(id) {
  const users = contacts ? contacts.users : undefined;
  const user = id && users ? users.byID(id) : undefined;
  return (user && user.name) || "";
}

// [title, status] of a team-chat offer: an invitation names its meeting, a private chat its own name, a group chat
// the caller.
export function chatCaption(offer) {
  if (offer.invite) return [format(_("Meeting ID: %1%"), offer.invite.meeting_url || ""), _("Incoming call")];
  const chat = offer.chat;
  if (chat.isPrivate) return [(chat.name && chat.name.main) || "", _("Incoming call")];
  return [userName(callerOf(offer)), _("is calling")];
}

function inMeeting() {
  const meeting = acquireMeeting();
  const state = meeting && typeof meeting.getState === "function" ? meeting.getState() : undefined;
  return !!(state && state.inMeeting);
}

// props: offer ({ invite } or { chat }). The answers go to the chats object after this click is handled: the
// answer closes the banner.
export class ChatCallResponse extends Element {
  this(props) {
    this.props = props;
  }
  answer(accept, video) {
    const offer = this.props.offer;
    this.post(() => {
      if (!chats) return;
      if (offer.invite) {
        if (accept) chats.acceptPersonalInvite(true, video);
        else chats.declinePersonalInvite();
      } else if (accept) {
        chats.acceptCall(offer.chat.id, true, video);
      } else {
        chats.declineCall(offer.chat.id);
      }
    });
  }
  ["on click at button.accept"]() {
    if (!inMeeting()) {
      this.answer(true, false);
      return true;
    }
    this.menuShown = !this.menuShown;
    this.componentUpdate();
    return true;
  }
  ["on click at button.accept-video"]() {
    this.answer(true, true);
    return true;
  }
  ["on click at menu.accept-call-popup li"](evt, el) {
    this.menuShown = false;
    this.componentUpdate();
    this.answer(true, el.getAttribute("value") === "video");
    return true;
  }
  ["on click at button.decline"]() {
    this.answer(false, false);
    return true;
  }
  render() {
    const meetingRuns = inMeeting();
    return (
      <div class="incoming-call-response chat-call">
        <button class="accept">{_("Accept Call")}</button>
        {meetingRuns ? null : <button class="accept-video">{_("Accept Video")}</button>}
        <button class="decline">{_("Decline")}</button>
        {this.menuShown && meetingRuns ? (
          <menu class="accept-call-popup">
            <li value="audio">{_("Accept Call and Leave Meeting")}</li>
            <li value="video">{_("Accept Video and Leave Meeting")}</li>
          </menu>
        ) : null}
      </div>
    );
  }
}

export class AcceptCallPopup extends Element {
  this(props) {
    this.props = props;
  }
  render() {
    return (
      <menu class="accept-call-popup">
        {this.props.choices.map(([type, label]) => (
          <li value={String(type)}>{label}</li>
        ))}
      </menu>
    );
  }
}

// props: call (the phone's incoming call).
export class IncomingCallResponse extends Element {
  this(props) {
    this.props = props;
  }
  ["on click at button.accept"]() {
    const call = this.props.call;
    if (!call) return true;
    const choices = acceptChoices(call.options);
    if (choices.length === 0) {
      call.accept(ACCEPT);
      return true;
    }
    this.menuShown = !this.menuShown;
    this.componentUpdate();
    return true;
  }
  ["on click at menu.accept-call-popup li"](evt, el) {
    this.menuShown = false;
    this.componentUpdate();
    if (this.props.call) this.props.call.accept(Number(el.getAttribute("value")));
    return true;
  }
  ["on click at button.decline"]() {
    if (this.props.call) this.props.call.decline();
    return true;
  }
  render() {
    const call = this.props.call;
    const choices = call ? acceptChoices(call.options) : [];
    return (
      <div class="incoming-call-response">
        <button class="accept">{_("Accept Call")}</button>
        <button class="decline">{_("Decline")}</button>
        {this.menuShown && choices.length ? (
          <AcceptCallPopup choices={choices} />
        ) : null}
      </div>
    );
  }
}

// props: call. A blocked call (a temporary number) offers the upgrade; any other silent call can be answered.
export class IncomingCallSilent extends Element {
  this(props) {
    this.props = props;
  }
  ["on click at button.upgrade-yes"]() {
    this.props.call.decline();
    if (phone) phone.upgradePhone();
    return true;
  }
  ["on click at button.upgrade-no"]() {
    this.props.call.decline();
    return true;
  }
  ["on click at span.preferences"]() {
    if (screen) screen.showSettings("phone");
    return true;
  }
  ["on click at span.accept"]() {
    this.props.call.accept(ACCEPT);
    return true;
  }
  ["on click at span.decline"]() {
    this.props.call.decline();
    return true;
  }
  render() {
    const call = this.props.call;
    if (call.isBlocked) {
      return (
        <div class="incoming-call-silent blocked">
          <p>{_("Incoming call is blocked because your number is temporary")}</p>
          <p>{_("Do you want to upgrade?")}</p>
          <button class="upgrade-yes">{_("Yes")}</button>
          <button class="upgrade-no">{_("No")}</button>
        </div>
      );
    }
    return (
      <div class="incoming-call-silent">
        <p state-html={_('Incoming call is blocked in <span class="preferences">Preferences</span>')} />
        <p state-html={_('Answer anyway? <span class="accept">Yes</span>, <span class="decline">No</span>')} />
      </div>
    );
  }
}

// The banner of the main window for what rings.
export class IncomingCall extends Element {
  componentDidMount() {
    this.onChange = () => this.componentUpdate();
    this.onUserChange = (event) => {
      const offer = offeredCall();
      if (offer && !offer.call && String(event.data) === callerOf(offer)) this.componentUpdate();
    };
    onGlobalEvent("phone-change", this.onChange);
    onGlobalEvent("chat-user-change", this.onUserChange);
  }
  componentWillUnmount() {
    offGlobalEvent("phone-change", this.onChange);
    offGlobalEvent("chat-user-change", this.onUserChange);
  }
  render() {
    const offer = offeredCall();
    if (offer && !offer.call) {
      const [title, status] = chatCaption(offer);
      return (
        <div class="incoming-call-banner" id="incoming-call">
          <img class="avatar" src={mapAvatarUrl("avatar:default")} alt="" />
          <div class="caption">
            <div class="name">{title}</div>
            <div class="status">{status}</div>
          </div>
          <ChatCallResponse offer={offer} />
        </div>
      );
    }
    const call = offer ? offer.call : undefined;
    const names = (call && call.names) || {};
    const first = names.first || "";
    return (
      <div class="incoming-call-banner" id="incoming-call">
        <img class="avatar" src={mapAvatarUrl("avatar:pstn")} alt="" />
        <div class="caption">
          <div class="name">{names.second ? first + ": " + names.second : first}</div>
          <div class="status">{_("Incoming call...")}</div>
        </div>
        {call ? <IncomingCallResponse call={call} /> : null}
      </div>
    );
  }
}
