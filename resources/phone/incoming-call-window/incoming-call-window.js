// The incoming-call window: the caller above the answer buttons, 280 x 400 logical pixels centred in the work area
// and kept above the other windows; the screen hears when it closes.
import { i18n, mapAvatarUrl, screen } from "../../backend.js";
import { ChatCallResponse, IncomingCallResponse, callerOf, chatCaption, offeredCall } from "../incoming-call.js";

export const WINDOW_SIZE = [280, 400];

export class IncomingCallWindow extends Element {
  componentDidMount() {
    this.onChange = () => this.componentUpdate();
    this.onUserChange = (event) => {
      const offer = offeredCall();
      if (offer && !offer.call && String(event.data) === callerOf(offer)) this.componentUpdate();
    };
    onGlobalEvent("phone-change", this.onChange);
    onGlobalEvent("phone-incoming-call-change", this.onChange);
    onGlobalEvent("chat-user-change", this.onUserChange);
  }
  componentWillUnmount() {
    offGlobalEvent("phone-change", this.onChange);
    offGlobalEvent("phone-incoming-call-change", this.onChange);
    offGlobalEvent("chat-user-change", this.onUserChange);
  }
  render() {
    const offer = offeredCall();
    if (offer && !offer.call) {
      const [title, status] = chatCaption(offer);
      return (
        <div class="incoming-call-window-frame">
          <img class="avatar" src={mapAvatarUrl("avatar:default")} alt="" />
          <div class="name">{title}</div>
          <div class="second">{status}</div>
          <ChatCallResponse offer={offer} />
        </div>
      );
    }
    const call = offer ? offer.call : undefined;
    const names = (call && call.names) || {};
    return (
      <div class="incoming-call-window-frame">
        <img class="avatar" src={mapAvatarUrl("avatar:pstn")} alt="" />
        <div class="name">{names.first || ""}</div>
        <div class="second">{names.second || _("Incoming call...")}</div>
        {call ? <IncomingCallResponse call={call} /> : null}
      </div>
    );
  }
}

const kit = Window.this;
if (kit) {
  const ratio = window.devicePixelRatio || 1;
  const [x, y, w, h] = kit.screenBox("workarea");
  const width = Math.round(WINDOW_SIZE[0] * ratio);
  const height = Math.round(WINDOW_SIZE[1] * ratio);
  const place = [Math.round(x + (w - width) / 2), Math.round(y + (h - height) / 2), width, height];
  // Showing the window may give it its first size after this script ran: the place is asked again until it holds.
  let tries = 0;
  const fix = () => {
    if (kit.box("xywh").join() === place.join() || ++tries > 80) {
      kit.isResizable = false;
      return;
    }
    kit.move(...place);
    setTimeout(fix, 25);
  };
  fix();
}
if (i18n && i18n.rtl) document.documentElement.setAttribute("dir", "rtl");
window.addEventListener("pagehide", () => {
  if (screen) screen.notifyIncomingCallWindowClosed();
});
document.body.append(<IncomingCallWindow />);
