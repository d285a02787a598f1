// The popups of a failed call or text message: the error's title and message, or the upgrade offer of a plan that
// does not allow the call.
import { phone } from "../backend.js";
import { errorTexts } from "./rules.js";

export const ERROR_POPUP_CLOSE_MS = 5000;

export class SubscriptionUpgradeRequired extends Element {
  this(props) {
    this.props = props;
  }
  ["on click at button.upgrade"]() {
    if (phone) phone.upgradePhone();
    return true;
  }
  render() {
    const { managed, isSMS } = this.props;
    if (managed) {
      return (
        <div class="subscription-upgrade-required managed">
          <i class="exclamation" />
          <h3>{_("Outbound calls are not allowed.")}</h3>
          <p>{_("To place the outbound call, please ask the administrator to upgrade to the corresponding plan.")}</p>
        </div>
      );
    }
    return (
      <div class="subscription-upgrade-required">
        <p>
          {isSMS
            ? _("To send SMS to US phone numbers please upgrade your virtual phone plan.")
            : _("To place outbound calls to US phone numbers please upgrade to the US Unlimited.")}
        </p>
        <button class="upgrade">{_("Upgrade Virtual Phone")}</button>
      </div>
    );
  }
}

export class ErrorPopup extends Element {
  this(props) {
    this.props = props;
  }
  render() {
    const [title, message] = errorTexts(this.props.id, this.props.isSMS);
    return (
      <div class="error-popup">
        <i class="exclamation" />
        {title === undefined ? null : <h3 class="title">{title}</h3>}
        <p class="message">{message}</p>
      </div>
    );
  }
}

// Shown by the main window's body: props level, managed, id, autoClose, isSMS.
export class PhoneErrorPopup extends Element {
  this(props) {
    this.props = props;
  }

  componentDidMount() {
    if (this.props.autoClose) this.timer(ERROR_POPUP_CLOSE_MS, () => this.closePopup(), "close");
  }

  ["on click at button.close"]() {
    this.closePopup();
    return true;
  }

  render() {
    const { level, managed, id, autoClose, isSMS } = this.props;
    const upgrade = id === "subscription-upgrade-required" && Number(level) !== 3;
    return (
      <div
        class="phone-error-popup"
        error={id}
        level={level === undefined ? undefined : String(level)}
        managed={managed ? "" : undefined}
        sms={isSMS ? "" : undefined}
        auto-close={autoClose ? "" : undefined}
      >
        {upgrade ? <SubscriptionUpgradeRequired managed={!!managed} isSMS={!!isSMS} /> : <ErrorPopup id={id} isSMS={!!isSMS} />}
        <button class="close">{_("Close")}</button>
      </div>
    );
  }
}
