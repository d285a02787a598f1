// The incoming phone call: the banner of the main window, its answer buttons with the accept menu, and the notice
// of a call this device does not ring for.
import { mapAvatarUrl, phone, screen } from "../backend.js";
import { ACCEPT, acceptChoices } from "./rules.js";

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

// The banner of the main window for the phone's ringing call.
export class IncomingCall extends Element {
  componentDidMount() {
    this.onChange = () => this.componentUpdate();
    onGlobalEvent("phone-change", this.onChange);
  }
  componentWillUnmount() {
    offGlobalEvent("phone-change", this.onChange);
  }
  render() {
    const call = phone ? phone.incomingCall : undefined;
    const names = (call && call.names) || {};
    const first = names.first || "";
    return (
      <div class="incoming-call-banner" id="incoming-call">
        <img class="avatar" src={mapAvatarUrl("avatar:pstn")} />
        <div class="caption">
          <div class="name">{names.second ? first + ": " + names.second : first}</div>
          <div class="status">{_("Incoming call...")}</div>
        </div>
        {call ? <IncomingCallResponse call={call} /> : null}
      </div>
    );
  }
}
