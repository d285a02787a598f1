// The dialer: the number field, the dial pad, the own number and the notice of a silenced incoming call.
import { contacts, phone } from "../backend.js";
import { showFrontendDialog } from "../libs/dialog/dialog.js";
import { Dialpad } from "./dialpad.js";
import { IncomingCallSilent } from "./incoming-call.js";
import { cleanNumber, DIAL_KEY } from "./rules.js";

export class PanelDialer extends Element {
  this(props) {
    this.props = props;
    if (this.number === undefined) {
      this.number = "";
      this.caret = 0;
      this.error = false;
    }
  }

  componentDidMount() {
    this.onCallError = () => {
      this.error = true;
      this.componentUpdate();
    };
    this.onDialerChange = (evt) => this.replaceNumber(evt.data);
    this.onNumberSelected = (evt) => this.replaceNumber(evt.detail !== undefined ? evt.detail : evt.data);
    this.onKeyDown = (evt) => this.keyOutside(evt);
    onGlobalEvent("phone-outgoing-call-error", this.onCallError);
    onGlobalEvent("phone-dialer-change", this.onDialerChange);
    document.addEventListener("phone-number-selected", this.onNumberSelected);
    document.addEventListener("keydown", this.onKeyDown);
  }

  componentWillUnmount() {
    offGlobalEvent("phone-outgoing-call-error", this.onCallError);
    offGlobalEvent("phone-dialer-change", this.onDialerChange);
    document.removeEventListener("phone-number-selected", this.onNumberSelected);
    document.removeEventListener("keydown", this.onKeyDown);
  }

  get field() {
    return this.querySelector("input.number");
  }

  replaceNumber(number) {
    this.number = cleanNumber(number);
    this.caret = this.number.length;
    this.error = false;
    this.componentUpdate();
  }

  insert(text) {
    const at = Math.min(this.caret, this.number.length);
    this.number = this.number.slice(0, at) + text + this.number.slice(at);
    this.caret = at + text.length;
    this.error = false;
    this.componentUpdate();
  }

  backspace() {
    const at = Math.min(this.caret, this.number.length);
    if (at === 0) return;
    this.number = this.number.slice(0, at - 1) + this.number.slice(at);
    this.caret = at - 1;
    this.error = false;
    this.componentUpdate();
  }

  pressKey(digit) {
    this.insert(digit);
    if (phone) phone.playDialPadKeySound(digit);
  }

  // Keys typed while the field has no focus go in at the remembered caret.
  keyOutside(evt) {
    const field = this.field;
    if (field && document.activeElement === field) return;
    const target = evt.target;
    if (target && target !== document.body && target !== document.documentElement && target.matches &&
        target.matches("input, textarea")) {
      return;
    }
    if (evt.key === "Enter") {
      this.startCall();
      evt.preventDefault();
    } else if (evt.key === "Backspace") {
      this.backspace();
      evt.preventDefault();
    } else if (DIAL_KEY.test(evt.key)) {
      this.pressKey(evt.key);
      evt.preventDefault();
    }
  }

  startCall() {
    if (!phone) return;
    if (this.number.trim() === "") {
      const screen = phone.screen;
      const last = screen ? screen.lastHistoryItem : undefined;
      if (last && last.phoneNumberFormatted) this.replaceNumber(last.phoneNumberFormatted);
      return;
    }
    phone.startCall(this.number);
  }

  ["on dialpad-action"](evt) {
    const d = evt.detail;
    if (d.action === "key") this.pressKey(d.digit);
    else if (d.action === "call") this.startCall();
    else if (d.action === "backspace") this.backspace();
    else if (d.action === "contacts") showFrontendDialog({ path: "contacts/contacts-dialog.js", params: { mode: "call" } });
    else if (d.action === "plus" && this.number === "") {
      this.insert("+");
      d.taken = true;
    }
    return true;
  }

  ["on input at input.number"](evt, el) {
    const cleaned = cleanNumber(el.value);
    if (cleaned !== el.value) el.value = cleaned;
    this.number = cleaned;
    this.caret = el.selectionStart === null || el.selectionStart === undefined ? cleaned.length : el.selectionStart;
    this.error = false;
    this.componentUpdate();
    return true;
  }

  ["on keydown at input.number"](evt, el) {
    if (evt.key === "Enter") {
      this.startCall();
      return true;
    }
    this.post(() => {
      if (el.selectionStart !== null && el.selectionStart !== undefined) this.caret = el.selectionStart;
    });
    return false;
  }

  ["on click at .own-number"]() {
    if (!phone) return true;
    phone.copyPhoneNumber("");
    this.copied = true;
    this.componentUpdate();
    this.timer(2000, () => {
      this.copied = false;
      this.componentUpdate();
    }, "copied");
    return true;
  }

  render() {
    const state = (phone && phone.getState()) || {};
    const shown = state.progress ? state.peerNumber || "" : this.number;
    const incoming = phone ? phone.incomingCall : undefined;
    return (
      <div class="panel-dialer">
        <input
          class="number"
          type="text"
          placeholder={_("Enter number")}
          value={shown}
          error={this.error ? "" : undefined}
          readonly={state.progress ? "" : undefined}
        />
        <Dialpad
          inCall={false}
          contactsEnabled={!!(state.contactsEnabled && contacts && contacts.phone)}
        />
        {state.ready ? (
          <div class="virtual-number">
            <span class="label">{_("Virtual number:")}</span>
            <span class="own-number" dir="ltr">{this.copied ? _("Copied") : state.number || ""}</span>
          </div>
        ) : null}
        {incoming && incoming.isSilent ? <IncomingCallSilent call={incoming} /> : null}
      </div>
    );
  }
}
