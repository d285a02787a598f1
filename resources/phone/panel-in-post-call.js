// The dialog after a call: who it was, how long, and what to do next. It closes by itself after 7 s.
import { chats, contacts, phone } from "../backend.js";

export const POST_CALL_CLOSE_MS = 7000;

// Why a call ended, when the person could not tell by themselves: the far end or the service went away.
export function endReasonText(reason) {
  if (reason === "peer-lost") return _("The other side's connection was lost");
  if (reason === "service-lost") return _("The phone service could not be reached");
  return "";
}

export class PostCallPopup extends Element {
  componentDidMount() {
    this.onBlocked = () => this.close();
    onGlobalEvent("phone-contacts-blocked-change", this.onBlocked);
    this.timer(POST_CALL_CLOSE_MS, () => this.close(), "close");
  }
  componentWillUnmount() {
    offGlobalEvent("phone-contacts-blocked-change", this.onBlocked);
    this.close();
  }
  close() {
    if (this.closed) return;
    this.closed = true;
    if (phone) phone.setPostCallPopupState(false);
  }

  ["on click at button.call-back"]() {
    const last = (phone && phone.getState().lastCall) || {};
    if (last.number) phone.startCall(last.number);
    return true;
  }
  ["on click at button.message"]() {
    const last = (phone && phone.getState().lastCall) || {};
    if (chats && last.number) chats.startSMSChat(last.number);
    return true;
  }
  ["on click at button.block"]() {
    const last = (phone && phone.getState().lastCall) || {};
    const list = contacts ? contacts.phone : undefined;
    if (list && last.number) {
      if (last.blocked) list.unblockNumber(last.number);
      else list.blockNumber(last.number, true, true);
    }
    return true;
  }
  ["on click at .close"]() {
    this.close();
    return true;
  }

  render() {
    const last = (phone && phone.getState().lastCall) || {};
    const list = contacts ? contacts.phone : undefined;
    return (
      <div class="post-call-popup">
        <i class="close" />
        <h2>{_("Call Ended")}</h2>
        {endReasonText(last.reason) ? <div class="reason">{endReasonText(last.reason)}</div> : null}
        <div class="number" dir="ltr">{last.primaryName || ""}</div>
        <div class="duration">{last.duration || ""}</div>
        <div class="location">{last.secondaryName || ""}</div>
        <div class="buttons">
          <button class="call-back">{_("Call Back")}</button>
          {chats ? <button class="message">{_("Message")}</button> : null}
          {list ? <button class="block">{last.blocked ? _("Unblock") : _("Block")}</button> : null}
        </div>
      </div>
    );
  }
}
