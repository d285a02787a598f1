// The Profile tab: signed in, the user and their own meeting's details; signed out, the sign-in form.
import { screen, settings } from "../../backend.js";
import { EMAIL_MAX_LENGTH, PASSWORD_MAX_LENGTH } from "../../common-constants.js";
import { ErrorLine, fieldErrors } from "../../home/form-errors.js";
import { GetCopyAttr } from "../../libs/controls.js";
import { openURL, PanelBase, Toggle } from "../panel-base.js";

const SSO_LABELS = { cvn_ad: () => _("Sign in with Telcarra"), unc: () => _("Sign in with SSO") };

export class ProfilePanelView extends PanelBase {
  refreshOnPanelChange = true;

  fetchState() {
    const home = this.props.home;
    const h = home ? home.getState() : {};
    this.loggedIn = !!h.loggedIn;
    this.progress = !!h.progress;
    this.errors = { ...fieldErrors(h.loginError) };
    this.brandSSOEnabled = !!h.brandSSOEnabled;
    this.profile = this.loggedIn && screen ? screen.getProfile() || {} : {};
    this.invitation = (home && home.invitation) || {};
    const s = settings ? settings.getState() : {};
    this.updating = !!s.subscriptionUpdating;
    this.logoutDisabled = !!s.logoutDisabled;
    const p = this.panel;
    if (!p) return;
    this.meeting = p.meeting;
    this.pinVisible = !!p.pinVisible;
    this.badge = !!p.supportBadgeVisible;
    this.pwyc = !!p.hasPWYC;
    this.international = p.invite_show_international_numbers;
  }

  render() {
    return <div class="panel profile-panel">{this.loggedIn ? this.signedIn() : this.signedOut()}</div>;
  }

  signedIn() {
    const m = this.meeting || {};
    const n = m.number || {};
    const name = [this.profile.first_name, this.profile.last_name].filter(Boolean).join(" ");
    return [
      <header key="header">
        <h2>{_("Profile")}</h2>
        <button class="common go-wall">{_("Go to meeting wall")}</button>
      </header>,
      <div class="user" key="user">
        <span class="full-name">{name}</span>
        <span class="email">{this.profile.email || ""}</span>
        {this.badge ? <a href="#" class="learn-more">{_("Learn More")}</a> : null}
        {this.pwyc ? (
          <label class="check">
            <input type="checkbox" class="support-badge" checked={this.badge} />
            {_("Show support badge")}
          </label>
        ) : null}
      </div>,
      <section class="meeting-info" key="meeting">
        <h3>{_("Meeting info")}</h3>
        <button
          class="aux copy copy-invite"
          label_copied={_("Copied")}
          label_copying={_("Copying")}
          label_copy_failed={_("Failed")}
          {...(this.invitation.from === "profile" ? GetCopyAttr(this.invitation.copyState) : {})}
        >
          {_("Copy invite")}
        </button>
        <dl>
          <dt>{_("Meeting ID")}</dt>
          <dd class="meeting-id">{m.id || ""}</dd>
          <dt>{_("Dial-in number")}</dt>
          <dd class="dial-in">
            {n.in_country_format ? n.in_country_format + " (" + String(n.country_code || "").toUpperCase() + ")" : ""}{" "}
            <a href="#" class="international">{_("See international numbers")}</a>
          </dd>
          <dt>{_("Access code")}</dt>
          <dd class="access-code">{m.access_code ? m.access_code + "#" : ""}</dd>
          <dt>{_("Pin")}</dt>
          <dd>
            <input class="pin" aria-label={_("Pin")} readonly={true} type={this.pinVisible ? "text" : "password"} value={m.pin || ""} />
            <a href="#" class="toggle-pin">{this.pinVisible ? _("Hide") : _("Show")}</a>
          </dd>
        </dl>
        {Toggle({ name: "invite_show_international_numbers", checked: this.international === "on", label: _("Include International Numbers in my invite") })}
      </section>,
      <div class="profile-actions" key="actions">
        <button class="common logout" disabled={this.logoutDisabled}>{_("Log out")}</button>
      </div>,
    ];
  }

  signedOut() {
    const e = this.errors || {};
    const sso = !!this.ssoBrand;
    return [
      <h2 key="header">{_("Profile")}</h2>,
      <form class="login-form" id="settings-login" key="form">
        <input type="email" name="login" dir="ltr" maxlength={EMAIL_MAX_LENGTH} placeholder={_("Email address")} />
        {ErrorLine(e, "login")}
        {sso ? null : (
          <input type="password" name="password" dir="ltr" maxlength={PASSWORD_MAX_LENGTH} placeholder={_("Password")} />
        )}
        {sso ? null : ErrorLine(e, "password")}
        {ErrorLine(e, "_summary")}
        {sso ? null : (
          <a href="#" class="forgot" id="forgot-password">
            {_("Forgot password?")}
          </a>
        )}
        <button type="submit" class={"common primary" + (this.progress ? " loading" : "")} id="settings-login-button">
          {sso ? (SSO_LABELS[this.ssoBrand] || (() => ""))() : _("Log in")}
        </button>
      </form>,
    ];
  }

  componentDidMount() {
    super.componentDidMount();
    this.onInvitationChange = () => {
      const home = this.props.home;
      this.invitation = (home && home.invitation) || {};
      this.componentUpdate();
    };
    onGlobalEvent("invitation-change", this.onInvitationChange);
  }

  componentWillUnmount() {
    super.componentWillUnmount();
    offGlobalEvent("invitation-change", this.onInvitationChange);
  }

  ["on click at button.copy-invite"]() {
    if (this.props.home) this.props.home.copyInvitation("profile");
    return true;
  }

  // The sign-in form's inputs are not the panel's values.
  get value() {
    return {};
  }

  ["on submit"](event) {
    const form = this.querySelector("form#settings-login");
    const login = form.querySelector("[name=login]").value;
    if (this.ssoBrand) this.panel.login({ sso_brand: this.ssoBrand });
    else this.panel.login({ login, password: form.querySelector("[name=password]").value });
    event.preventDefault();
    return true;
  }

  ["on input at input[name=login]"](event, input) {
    const home = this.props.home;
    if (!this.brandSSOEnabled || !home) return false;
    const brand = home.SSOBrandByEmail(input.value) || "";
    if (brand !== (this.ssoBrand || "")) {
      this.ssoBrand = brand;
      this.componentUpdate();
    }
    return false;
  }

  ["on click at a#forgot-password"]() {
    this.panel.forgotPassword();
    return true;
  }

  ["on click at button.go-wall"]() {
    openURL(this.panel.wallURL);
    return true;
  }

  ["on click at a.learn-more"]() {
    openURL(this.panel.pwycURL);
    return true;
  }

  ["on click at a.international"]() {
    openURL(this.panel.internationalNumbersURL);
    return true;
  }

  ["on click at a.toggle-pin"]() {
    this.panel.togglePin();
    return true;
  }

  ["on change at input.support-badge"](event, box) {
    this.panel.showSupportBadge(box.checked);
    return true;
  }

  ["on change at input[name=invite_show_international_numbers]"](event, box) {
    this.panel.updateAudioAttribute("invite_show_international_numbers", box.checked ? "on" : "off");
    return true;
  }

  ["on click at button.logout"]() {
    this.panel.logout();
    return true;
  }
}
