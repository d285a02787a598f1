// The sign-up popup: signing up, or signing in from it, with the browser sign-in buttons and its wait view.
import * as Backend from "../backend.js";
import { BoxPage, closeDialog } from "../dialogs/dialog-frame.js";
import { EMAIL_MAX_LENGTH, PASSWORD_MAX_LENGTH } from "../common-constants.js";
import { getMediaFile } from "../libs/helpers.js";
import { ErrorLine, fieldErrors } from "./form-errors.js";
import { SSOLogin, SSOWait } from "./sso.js";

function home() {
  return Backend.screen ? Backend.screen.home : undefined;
}

// The web content of the post-meeting popup state, when there is one.
function webContent() {
  const popup = Backend.screen ? Backend.screen.postMeetingPopup : undefined;
  const state = popup && typeof popup.getState === "function" ? popup.getState() : undefined;
  return (state && state.content) || {};
}

export class SignupPopup extends BoxPage {
  constructor(props) {
    super();
    const box = props.modalBox || {};
    const data = box.signupData || {};
    const s = home() ? home().getState() : {};
    this.errors = {};
    this.loggingIn = false;
    this.webContent = webContent();
    this.email = data.email || "";
    this.ssoEnabled = !!s.ssoEnabled;
    this.ssoInProgress = s.currentScreen === "sso_wait";
  }

  componentDidMount() {
    super.componentDidMount();
    this.onHomeChange = () => {
      const s = home().getState();
      this.componentUpdate({
        errors: { ...fieldErrors(s.loginError) },
        loggingIn: !!s.progress,
        ssoInProgress: s.currentScreen === "sso_wait",
      });
    };
    onGlobalEvent("home-screen-change", this.onHomeChange);
    this.timer(20, () => {
      const input = this.querySelector("input[name=login]");
      if (input) input.setSelectionRange(input.value.length, input.value.length);
    });
  }

  componentWillUnmount() {
    offGlobalEvent("home-screen-change", this.onHomeChange);
  }

  mode() {
    const data = (this.props.modalBox && this.props.modalBox.signupData) || {};
    return data.mode === "login" ? "login" : "signup";
  }

  image() {
    const image = this.webContent.image;
    const entry = image && image.desktop_horizontal;
    if (!entry) return null;
    const media = entry.media_file || {};
    return (
      <div class="signup-image">
        <img src={getMediaFile(entry)} width={media.width} height={media.height} alt="" />
      </div>
    );
  }

  form() {
    const box = this.props.modalBox || {};
    const e = this.errors;
    const signup = this.mode() === "signup";
    const hasError = !!(e.login || e.password || e._summary);
    return (
      <form class="signup-form">
        {signup ? this.image() : null}
        <div class="title">{box.title}</div>
        <div class="message">{box.message}</div>
        <label>{signup ? _("Enter an email:") : _("Email:")}</label>
        <input
          type="email"
          name="login"
          dir="ltr"
          maxlength={EMAIL_MAX_LENGTH}
          value={this.email}
          error={e.login ? "" : undefined}
        />
        {ErrorLine(e, "login")}
        <label>{signup ? _("Create a password:") : _("Password:")}</label>
        <input
          type="password"
          name="password"
          dir="ltr"
          maxlength={PASSWORD_MAX_LENGTH}
          error={e.password ? "" : undefined}
        />
        {ErrorLine(e, "password")}
        {ErrorLine(e, "_summary")}
        {signup ? null : (
          <a class="forgot" id="forgot-password" href="#">
            {_("Forgot your password?")}
          </a>
        )}
        <button
          type="submit"
          class="common signup-button"
          id="signup"
          status={this.loggingIn ? "in-progress" : undefined}
          attention={signup ? "" : undefined}
          error={hasError ? "" : undefined}
        >
          {signup ? this.webContent.button_text || _("Create My Free Account") : _("Log In")}
        </button>
        {signup && this.ssoEnabled ? <SSOLogin id="sso-login" mode="signup" controller={home()} /> : null}
        {signup && this.ssoEnabled ? (
          <div
            class="terms"
            state-html={_('By signing up, I agree to the <a href="#" class="terms-link">Terms & Conditions</a>')}
          />
        ) : null}
        {signup && this.ssoEnabled ? (
          <a class="have-account" id="have-account" href="#">
            {_("Have an account? Log in")}
          </a>
        ) : null}
      </form>
    );
  }

  render() {
    return (
      <dialog id="signup-popup" class="modal-box signup-popup" open="" disabled={this.loggingIn} inert={this.loggingIn}>
        <header>
          <caption />
          <div class="close-control" role="window-close" />
        </header>
        {this.ssoInProgress ? <SSOWait id="sso-wait" controller={home()} /> : this.form()}
      </dialog>
    );
  }

  ["on submit"]() {
    const form = this.querySelector("form.signup-form");
    const credentials = { login: form.login.value, password: form.password.value, persist: true };
    const tags = this.webContent.tags;
    if (tags && tags.site_tag !== undefined) credentials.site_tag = tags.site_tag;
    if (this.mode() === "login") home().loginWithCredentials(credentials);
    else home().signup(credentials);
    return true;
  }

  ["on input at input[name=login]"](event, input) {
    this.email = input.value;
  }

  ["on ^click at a.terms-link"]() {
    home().openTermsAndConditions();
    return true;
  }

  ["on ^click at a#have-account"]() {
    Backend.screen.goToScreen("home");
    home().login();
    closeDialog(this, "open-login");
    return true;
  }

  ["on click at a#forgot-password"]() {
    home().forgotPassword();
    return true;
  }
}

export default SignupPopup;
