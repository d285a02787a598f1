// The form that calls a telephone into the meeting: the invitation's (a "+1" prefix, "Invite") or the lobby's call-me
// form ("Call me"). It drives the meeting's dial-out object.
import * as Backend from "../backend.js";
import { dialoutSubmit, phoneCharsOnly } from "./invite-rules.js";

const CTX = "Dialout";
const t = (text) => _p(CTX, text);

function dialoutObject() {
  return Backend.meeting ? Backend.meeting.dialout : undefined;
}

function readState() {
  const d = dialoutObject();
  return (d && d.getState()) || {};
}

export class Dialout extends Element {
  this(props) {
    this.props = props || {};
    if (this.dialState === undefined) {
      this.dialState = readState();
      this.error = "";
    }
    // A number handed in anew replaces what was typed.
    const given = String(this.props.phone || "");
    if (given !== this.givenPhone) {
      this.givenPhone = given;
      this.number = given;
    }
  }
  componentDidMount() {
    this.onDialout = () => this.componentUpdate({ dialState: readState() });
    onGlobalEvent("dialout-change", this.onDialout);
  }
  componentWillUnmount() {
    offGlobalEvent("dialout-change", this.onDialout);
  }
  render() {
    const invite = !!this.props.invite;
    const busy = !!this.dialState.progress;
    const shownError = this.error || (this.dialState.error ? String(this.dialState.error) : "");
    return (
      <form class={"dialout" + (invite ? " invite" : " call-me")} disabled={busy ? "" : undefined}>
        <div class="dialout-field">
          {invite ? <i class="flag us" /> : null}
          {invite ? <span class="prefix">+1</span> : null}
          <input
            type="tel"
            class="phone"
            name="phone"
            value={this.number}
            placeholder={invite ? t("Enter participant's phone number") : undefined}
            aria-label={invite ? undefined : t("Call me")}
            disabled={busy ? "" : undefined}
          />
        </div>
        {shownError ? <p class="error">{shownError}</p> : null}
        <button class="common primary dial" type="button" disabled={busy ? "" : undefined}>
          {invite ? t("Invite") : t("Call me")}
        </button>
      </form>
    );
  }
  submit() {
    if (this.dialState.progress) return;
    const number = dialoutSubmit(this.number);
    if (number === null) return;
    const d = dialoutObject();
    if (d && d.isValidNumber(number)) {
      this.componentUpdate({ error: "" });
      d.dialout(!!this.props.invite, number);
    } else this.componentUpdate({ error: t("Invalid phone number") });
  }
  ["on input at input.phone"](evt, field) {
    const kept = this.props.invite ? phoneCharsOnly(field.value) : field.value;
    if (kept !== field.value) field.value = kept;
    this.number = kept;
    if (this.error) this.componentUpdate({ error: "" });
    return true;
  }
  ["on click at button.dial"]() {
    this.submit();
    return true;
  }
  ["on keydown at input.phone"](evt) {
    if (evt.key !== "Enter") return false;
    this.submit();
    return true;
  }
  ["on submit"](evt) {
    if (evt && evt.preventDefault) evt.preventDefault();
    return true;
  }
}
