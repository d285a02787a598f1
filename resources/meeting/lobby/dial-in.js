// The dial-in page: the number to dial with its copy icon, the access code when there is one, the PIN, and the
// call-me form when dial-out is offered.
import { Dialout } from "../dialout.js";
import { numberGroups } from "../invite-rules.js";
import { PhoneNumberSelect } from "../phone-numbers-select.js";
import { Header, lobbyObject } from "./common.js";
import { dialInSteps } from "./rules.js";

const COPIED_MS = 2000;

export class DialIn extends Element {
  this(props) {
    this.props = props;
    if (this.copied === undefined) this.copied = false;
  }
  step(number, what, lobby) {
    switch (what) {
      case "number":
        return (
          <li class="step number" key="number">
            <span class="step-no">{number}</span>
            <span class="step-text">{_("Dial this number")}</span>
            <div class="numbers-row">
              {PhoneNumberSelect({
                list: false,
                groups: numberGroups(lobby.phoneNumbersInfo),
                selectedId: lobby.dialNumberId,
              })}
              <i class="copy-number" title={_("Copy number to clipboard")} copied={this.copied ? "" : undefined} />
            </div>
          </li>
        );
      case "access-code":
        return (
          <li class="step access-code" key="access-code">
            <span class="step-no">{number}</span>
            <span class="step-text">{_("Enter the access code")}</span>
            <p>
              {_("Access code")}: <b class="value">{String(lobby.accessCode || "")}</b>
            </p>
          </li>
        );
      default:
        return (
          <li class="step pin" key="pin">
            <span class="step-no">{number}</span>
            <span class="step-text">{_("Enter the pin code")}</span>
            <p>
              {_("Pin Code")}: <b class="value">{String(lobby.sessionPin || "")}</b>
            </p>
          </li>
        );
    }
  }
  render() {
    const lobby = this.props.lobby || {};
    return (
      <div class="page dial-in" with-dialout={lobby.withDialOut ? "" : undefined}>
        {Header({ back: true, title: _("Dial in to the meeting") })}
        <ol class="steps">{dialInSteps(lobby).map(([n, what]) => this.step(n, what, lobby))}</ol>
        {lobby.withDialOut ? <div class="divider">OR</div> : null}
        {lobby.withDialOut ? (
          <section class="call-me">
            <h3>{_("Call me into the meeting")}</h3>
            <Dialout invite={false} />
          </section>
        ) : null}
      </div>
    );
  }
  ["on change at select[name=phone-numbers]"](evt, select) {
    const lobby = lobbyObject();
    const id = parseInt(select.value, 10);
    if (lobby && Number.isFinite(id)) lobby.setDialNumber(id);
    return true;
  }
  ["on click at .copy-number"]() {
    if (this.copied) return true;
    const lobby = lobbyObject();
    if (lobby) lobby.copyNumberToClipboard();
    this.componentUpdate({ copied: true });
    this.timer(COPIED_MS, () => {
      this.componentUpdate({ copied: false });
    }, "copied");
    return true;
  }
}
