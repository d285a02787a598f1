// The page that asks for a protected meeting's security code before the user may enter.
import * as Backend from "../../backend.js";

function readCode() {
  const s = Backend.screen ? Backend.screen.getState() || {} : {};
  return s.securityCode || {};
}

export class SecurityCode extends Element {
  this(props) {
    this.props = props;
    if (this.code === undefined) {
      Backend.acquireMeeting();
      this.code = readCode();
    }
  }
  componentDidMount() {
    this.onScreen = () => this.componentUpdate({ code: readCode() });
    onGlobalEvent("screen-change", this.onScreen);
    const field = this.$("input.code");
    if (field) field.focus();
  }
  componentWillUnmount() {
    offGlobalEvent("screen-change", this.onScreen);
  }
  render() {
    const busy = !!this.code.progress;
    return (
      <div class="security-code" disabled={busy ? "" : undefined}>
        <i class="close" />
        <h2>{_("Enter Security Code")}</h2>
        <p>{_("This meeting is password protected. Please enter the Security Code before entering.")}</p>
        <input class="code" type="text" placeholder={_("Enter code")} disabled={busy ? "" : undefined} />
        {this.code.error ? <p class="error">{_("Incorrect code. Please try again.")}</p> : null}
        <footer>
          <button class="cancel" disabled={busy ? "" : undefined}>{_("Cancel")}</button>
          <button class="submit" loading={busy ? "" : undefined} disabled={busy ? "" : undefined}>
            {_("Submit")}
          </button>
        </footer>
      </div>
    );
  }
  cancel() {
    if (Backend.meeting) Backend.meeting.enterSecurityCode("", true);
  }
  submit() {
    const text = this.$("input.code").value.trim();
    if (text && Backend.meeting) Backend.meeting.enterSecurityCode(text, false);
  }
  ["on click at button.cancel, .close"]() {
    if (!this.code.progress) this.cancel();
    return true;
  }
  ["on click at button.submit"]() {
    if (!this.code.progress) this.submit();
    return true;
  }
  ["on keydown"](evt) {
    if (this.code.progress) return false;
    if (evt.key === "Enter") this.submit();
    else if (evt.key === "Escape") this.cancel();
    else return false;
    return true;
  }
}
