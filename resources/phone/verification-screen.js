// The screen before the phone may be used: the offer and the verification e-mail, then the wait for it.
import { phone, screen } from "../backend.js";

export class VerificationScreen extends Element {
  this(props) {
    this.props = props;
  }

  componentDidMount() {
    this.onChange = () => {
      this.startCountdown();
      this.componentUpdate();
    };
    onGlobalEvent("phone-change", this.onChange);
    this.startCountdown();
  }
  componentWillUnmount() {
    offGlobalEvent("phone-change", this.onChange);
  }

  // The resend button waits for the seconds the phone names, counted down here.
  startCountdown() {
    const v = ((phone && phone.getState()) || {}).verification || {};
    const seconds = v.timeout | 0;
    if (seconds === this.countdownFrom) return;
    this.countdownFrom = seconds;
    this.left = seconds;
    if (this.left <= 0) return;
    this.timer(1000, () => {
      this.left -= 1;
      this.componentUpdate();
      return this.left > 0;
    }, "countdown");
  }

  ["on click at button.send"]() {
    if (phone) phone.sendValidationEmail(false);
    return true;
  }
  ["on click at button.resend"]() {
    if (phone) phone.sendValidationEmail(true);
    return true;
  }
  ["on click at button.create-account"]() {
    if (screen && screen.home) screen.home.showSignupPopup("phone");
    return true;
  }
  ["on click at button.log-in"]() {
    if (screen) {
      screen.goToScreen("home");
      if (screen.home) screen.home.login();
    }
    return true;
  }
  ["on click at button.home"]() {
    if (screen) screen.goToScreen("home");
    return true;
  }

  render() {
    const state = (phone && phone.getState()) || {};
    const v = state.verification || {};
    if (!v.initiated) {
      return (
        <div class="verification-screen start">
          <h1>{_("Get Started with our best-in-class Virtual Phone for free!")}</h1>
          <ul class="points">
            <li state-html={_("High-quality calls with free<br/>unlimited inbound calling")} />
            <li state-html={_("Upgrade to enable voicemail,<br/>SMS, and more!")} />
            <li state-html={_("Verify your email address to get<br/>Free Virtual Phone now")} />
          </ul>
          {this.props.loggedIn ? (
            <button class="send" disabled={v.disabled ? "" : undefined}>
              {_("Send Verification Email")}
            </button>
          ) : (
            <div class="sign-up">
              <button class="create-account">{_("Create Account")}</button>
              <button class="log-in">{_("Log in")}</button>
            </div>
          )}
          <div class="virtual-number">
            <span class="label">{_("Virtual phone #")}</span>
            <span class="own-number" dir="ltr">{state.number || ""}</span>
          </div>
        </div>
      );
    }
    const profile = (screen && screen.getProfile()) || {};
    const email = String(profile.email || "").replace(/[&<>"]/g, (c) => "&#" + c.charCodeAt(0) + ";");
    const waiting = this.left > 0;
    return (
      <div class="verification-screen sent">
        <h1>{_("Please check your email")}</h1>
        <p
          class="sent-to"
          state-html={_(
            "We have sent a verification email to <b>%1%</b><br/>Once your email address has been verified you may need to restart<br/> your Corvana application to enable Virtual Phone."
          ).replace("%1%", email)}
        />
        <p class="hint">If you don't see it, check your promotions and spam folders.</p>
        <button class="home">{_("Return to home")}</button>
        <button class="resend" disabled={waiting || v.disabled ? "" : undefined}>
          {waiting ? _("Resend Verification Email in %1%s").replace("%1%", String(this.left)) : _("Resend Verification Email")}
        </button>
      </div>
    );
  }
}
