// The dialog after a call: who it was, how long, and what to do next. It closes by itself after 7 s.
import { chats, contacts, phone } from "../backend.js";

export const POST_CALL_CLOSE_MS = 7000;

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
