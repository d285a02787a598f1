// The call in progress: the peer, the call's status, its buttons, and the keypad that sends tones.
import { phone } from "../backend.js";
import { Dialpad } from "./dialpad.js";
import { AudioControl, HoldControl, MeetControl, MuteControl, RecordControl } from "./in-call-controls.js";

// Until the call starts: who is waiting for whom; then its running time, redrawn every second.
export class CallStatus extends Element {
  componentDidMount() {
    this.onStart = () => this.tick();
    onGlobalEvent("phone-call-start", this.onStart);
    const call = phone ? phone.currentCall : undefined;
    if (call && call.isStarted) this.tick();
  }
  componentWillUnmount() {
    offGlobalEvent("phone-call-start", this.onStart);
  }
  tick() {
    this.componentUpdate();
    this.timer(1000, () => {
      this.componentUpdate();
      return true;
    }, "duration");
  }
  render() {
    const call = phone ? phone.currentCall : undefined;
    let text = "";
    if (call && call.isStarted) text = call.duration || "";
    else if (call) text = call.isIncoming ? _("Connecting ...") : _("Ringing ...");
    return <div class="call-status">{text}</div>;
  }
}

// The other side put the call on hold: this side hears nothing until it takes the call back.
export class HeldNotice extends Element {
  componentDidMount() {
    this.onChange = () => this.componentUpdate();
    onGlobalEvent("phone-hold-change", this.onChange);
  }
  componentWillUnmount() {
    offGlobalEvent("phone-hold-change", this.onChange);
  }
  render() {
    const call = phone ? phone.currentCall : undefined;
    const held = !!(call && call.holdState && call.holdState.heldByOther);
    return (
      <div class="held-notice" hidden={held ? undefined : ""}>
        {held ? _("On hold: the other side put the call on hold") : ""}
      </div>
    );
  }
}

// The keypad's head: the back button (its container handles it) and the call's status.
export class BackCallStatus extends Element {
  render() {
    return (
      <div class="back-call-status">
        <button class="back">{_("Back")}</button>
        <CallStatus />
      </div>
    );
  }
}

export class PanelInCall extends Element {
  this(props) {
    this.props = props;
    if (this.keypad === undefined) {
      this.keypad = false;
      this.digits = "";
    }
  }

  ["on click at button.keypad"]() {
    this.keypad = true;
    this.componentUpdate();
    return true;
  }

  ["on click at .back-call-status button.back"]() {
    this.keypad = false;
    this.componentUpdate();
    return true;
  }

  ["on click at button.end-call"]() {
    if (phone) phone.dropCall();
    return true;
  }

  ["on click at .own-number"]() {
    if (phone) phone.copyPhoneNumber("");
    this.copied = true;
    this.componentUpdate();
    this.timer(2000, () => {
      this.copied = false;
      this.componentUpdate();
    }, "copied");
    return true;
  }

  ["on dialpad-action"](evt) {
    const d = evt.detail;
    if (d.action === "key") this.sendKey(d.digit);
    else if (d.action === "end" && phone) phone.dropCall();
    return true;
  }

  sendKey(digit) {
    if (phone) phone.playDialPadKeySound(digit);
    const call = phone ? phone.currentCall : undefined;
    if (call) call.sendDTMFCommand(digit);
    this.digits += digit;
    this.componentUpdate();
  }

  render() {
    const state = (phone && phone.getState()) || {};
    if (this.keypad) {
      return (
        <div class="panel-in-call keypad">
          <BackCallStatus />
          <div class="digits" dir="ltr">{this.digits}</div>
          <Dialpad inCall={true} />
        </div>
      );
    }
    return (
      <div class="panel-in-call">
        <div class="peer-name">{state.peerName || state.peerNumber || ""}</div>
        <HeldNotice />
        <CallStatus />
        <div class="call-controls" disabled={state.ready ? undefined : ""}>
          <MuteControl />
          <div class="in-call-control keypad">
            <button class="keypad">{_("Keypad")}</button>
          </div>
          <AudioControl />
          <RecordControl />
          <HoldControl />
          <MeetControl />
        </div>
        <button class="end-call" title={_("End call")} />
        <div class="virtual-number">
          <span class="label">{_("My number:")}</span>
          <span class="own-number" dir="ltr">{this.copied ? _("Copied") : state.number || ""}</span>
        </div>
      </div>
    );
  }
}
