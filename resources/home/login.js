// The login view: e-mail and password, or the sign-on button of the address's brand, and the browser sign-in
// buttons.
import * as Backend from "../backend.js";
import { EMAIL_MAX_LENGTH, PASSWORD_MAX_LENGTH } from "../common-constants.js";
import { ErrorLine, fieldErrors, formValue } from "./form-errors.js";
import { NavigationButtons } from "./navigation-buttons.js";
import { SSOLogin } from "./sso.js";

const HOST_CONTEXT = "Verb: To Host a meeting";

export class Login extends Element {
  constructor(props) {
    super();
    this.loggedIn = false;
    this.errors = {};
    this.profile = {};
    this.progress = false;
    this.ssoBrand = "";
    this.ssoLabelMap = { cvn_ad: _("Sign in with Telcarra"), unc: _("Sign in with SSO") };
    this.ssoLogin = false;
    this.ssoEnabled = false;
    this.brandSSOEnabled = false;
    this.persist = true;
    this.readState(props.home);
  }

  readState(home) {
    const s = home ? home.getState() : {};
    this.loggedIn = !!s.loggedIn;
    this.hostAfterLogin = !!s.hostAfterLogin;
    this.progress = !!s.progress;
    this.ssoEnabled = !!s.ssoEnabled;
    this.brandSSOEnabled = !!s.brandSSOEnabled;
    this.errors = { ...fieldErrors(s.loginError) };
    if (this.loggedIn && Backend.screen) this.profile = Backend.screen.getProfile() || {};
  }

  componentDidMount() {
    this.onHomeChange = () => {
      this.readState(this.props.home);
      this.componentUpdate();
    };
    onGlobalEvent("home-screen-change", this.onHomeChange);
  }

  componentWillUnmount() {
    offGlobalEvent("home-screen-change", this.onHomeChange);
  }

  render(props) {
    const home = props.home;
    const e = this.errors;
    const title = this.hostAfterLogin ? _p(HOST_CONTEXT, "Host") : _("Log in");
    const sso = this.ssoLogin;
    const busy = this.progress ? " loading" : "";
    return (
      <div class="login view">
        <NavigationButtons position="top" home={home} />
        <div class="view-body">
          <img class="picture" src="home/host.svg" alt="" />
          <h1>
            {title}
            {"."}
          </h1>
          <p>{_("Provide your email address and password")}</p>
          <form class="login-form" id="login-form">
            <input type="email" name="login" dir="ltr" maxlength={EMAIL_MAX_LENGTH} placeholder={_("Email address")} />
            {ErrorLine(e, "login")}
            {sso ? null : (
              <input
                type="password"
                name="password"
                dir="ltr"
                maxlength={PASSWORD_MAX_LENGTH}
                placeholder={_("Password")}
              />
            )}
            {sso ? null : ErrorLine(e, "password")}
            <div class="row">
              {this.hostAfterLogin ? (
                <label class="persist">
                  <input type="checkbox" name="persist" checked={this.persist} />
                  {_("Stay logged in")}
                </label>
              ) : null}
              {sso ? null : (
                <a class="forgot" id="forgot-password" href="#">
                  {_("Forgot password?")}
                </a>
              )}
            </div>
            {ErrorLine(e, "_summary")}
            {sso ? (
              <button type="submit" class={"common primary" + busy} id="login_sso">
                {this.ssoLabelMap[this.ssoBrand] || ""}
              </button>
            ) : (
              <button type="submit" class={"common primary" + busy} id="login">
                {title}
              </button>
            )}
            {this.ssoBrand ? (
              <a class="sso-toggle" id="sso-toggle" href="#">
                {sso ? _("Or continue with the password") : _("Continue with SSO")}
              </a>
            ) : null}
            {this.ssoEnabled ? <SSOLogin mode={this.hostAfterLogin ? "host" : "login"} controller={home} /> : null}
          </form>
        </div>
        <NavigationButtons position="bottom" home={home} />
      </div>
    );
  }

  // Enter and both buttons come here.
  ["on submit"](event) {
    const home = this.props.home;
    const form = this.querySelector("form#login-form");
    if (this.ssoLogin) {
      home.loginWithCredentials({ login: form.login.value, sso_brand: this.ssoBrand, persist: this.persist });
      return true;
    }
    const value = formValue(form);
    value.persist = this.persist;
    home.loginWithCredentials(value);
    return true;
  }

  ["on click at input[name=persist]"](event, box) {
    this.persist = box.checked;
  }

  ["on input at [name]"](event, input) {
    const name = input.getAttribute("name");
    let changed = false;
    if (this.errors[name] !== undefined) {
      delete this.errors[name];
      changed = true;
    }
    if (name === "login" && this.brandSSOEnabled) {
      const brand = this.props.home.SSOBrandByEmail(input.value);
      this.ssoBrand = brand || "";
      this.ssoLogin = !!brand;
      changed = true;
    }
    if (changed) this.componentUpdate();
  }

  ["on click at a#sso-toggle"]() {
    this.componentUpdate({ ssoLogin: !this.ssoLogin, errors: {} });
    return true;
  }

  ["on click at a#forgot-password"]() {
    this.props.home.forgotPassword();
    return true;
  }
}
