// Browser sign-in: the provider buttons under the forms and the view that waits for the browser.
import { NavigationButtons } from "./navigation-buttons.js";

const DIVIDERS = {
  host: ["sso_host", "or Host with"],
  login: ["sso_login", "or Log in with"],
  signup: ["sso_signup", "or continue with"],
};

function dividerText(mode) {
  switch (mode) {
    case "host":
      return _("or Host with");
    case "login":
      return _("or Log in with");
    case "signup":
      return _("or continue with");
    default:
      return "";
  }
}

export class SSOLogin extends Element {
  render(props) {
    const key = DIVIDERS[props.mode] ? DIVIDERS[props.mode][0] : "";
    return (
      <div class="sso-login" id={props.id}>
        <div class="divider" key={key}>
          <hr />
          <span>{dividerText(props.mode)}</span>
          <hr />
        </div>
        <div class="providers">
          <button class="provider" id="google" title={_("Continue with Google")}>
            <img src="home/images/logo/google-logo.svg" alt="" />
            <label>{_("Google")}</label>
          </button>
          <button class="provider" id="facebook" title={_("Continue with Facebook")}>
            <img src="home/images/logo/facebook-logo.svg" alt="" />
            <label>{_("Facebook")}</label>
          </button>
          <button class="provider" id="apple" title={_("Continue with Apple")}>
            <img src="home/images/logo/apple-logo.svg" alt="" />
            <label>{_("Apple")}</label>
          </button>
        </div>
      </div>
    );
  }

  ["on click at button.provider"](event, button) {
    if (this.props.controller) this.props.controller.loginWithCredentials({ sso_brand: button.id, persist: true });
    return true;
  }
}

export class SSOWait extends Element {
  constructor(props) {
    super();
    this.homeState = props.controller ? props.controller.getState() : {};
  }

  componentDidMount() {
    this.onHomeChange = () => this.componentUpdate({ homeState: this.props.controller.getState() });
    onGlobalEvent("home-screen-change", this.onHomeChange);
  }

  // However the view goes (the sign-in ended, another view, the popup closed), the browser sign-in ends with it.
  componentWillUnmount() {
    offGlobalEvent("home-screen-change", this.onHomeChange);
    if (this.props.controller) this.props.controller.SSOCancel();
  }

  // In the home screen (given `home`) the view carries the bars; in the sign-up popup it does not.
  render(props) {
    return (
      <div class="sso-wait" id={props.id || "sso-wait"}>
        {props.home ? <NavigationButtons position="top" home={props.home} /> : null}
        <div class="spinner" />
        <p class="wait-text">
          {_("Please complete login in new browser window. After you done this window will be closed automatically.")}
        </p>
        <button class="common neutral cancel" id="sso-cancel">{_("Cancel")}</button>
        <a class="open-browser" id="sso-open-browser" href="#">{_("Open in default browser")}</a>
        {props.home ? <NavigationButtons position="bottom" home={props.home} /> : null}
      </div>
    );
  }

  ["on click at button#sso-cancel"]() {
    this.props.controller.SSOCancel();
    return true;
  }

  ["on click at a#sso-open-browser"]() {
    this.props.controller.SSOOpenInDefaultBrowser();
    return true;
  }

  ["on keyup"](event) {
    if (event.key !== "Escape") return false;
    this.props.controller.SSOCancel();
    return true;
  }
}
