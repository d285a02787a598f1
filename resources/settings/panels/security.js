// The Security tab: the account's security code and what it protects. Scope toggles go to the service when the
// user leaves the tab.
import { settings } from "../../backend.js";
import { Toggle, openURL, PanelBase } from "../panel-base.js";

const WALL_SCOPES = [
  ["meeting_resources", () => _("Require code for meeting resources panel")],
  ["meeting_schedule", () => _("Require code for calendar panel")],
  ["radio", () => _("Require code for radio panel")],
];

export class SecurityPanelView extends PanelBase {
  refreshOnPanelChange = true;

  fetchState() {
    const p = this.panel;
    if (!p) return;
    this.code = p.resourcePassword;
    this.editing = !!p.codeEditing;
    this.scope = p.resourcePasswordScope || {};
    this.errors = p.errors || {};
    this.wallURL = p.wallURL;
    const s = settings ? settings.getState() : {};
    this.updating = !!s.subscriptionUpdating;
    this.passwordUpdating = !!(s.security && s.security.passwordUpdating);
    if (this.shownCode === undefined || !(this.editing || this.updating)) this.shownCode = this.code || "";
  }

  // The code field keeps what the user typed while editing.
  panelChanged() {
    const p = this.panel;
    if (!p) return;
    this.editing = !!p.codeEditing;
    this.scope = p.resourcePasswordScope || {};
    this.errors = p.errors || {};
    this.code = p.resourcePassword;
    if (!this.editing) this.shownCode = this.code || "";
  }

  render() {
    const hasCode = !!this.code;
    const toggle = (name, label) => Toggle({ name, checked: !!this.scope[name], disabled: !hasCode, label });
    return (
      <div class="panel security-panel">
        <h2>{_("Security")}</h2>
        <h3>{_("Security code")}</h3>
        <p>{_("Add a 6-digit security code for participants to enter before they can join your conference.")}</p>
        <div class="code-row">
          <input type="text" class="security-code" placeholder={_("Create Security Code")} value={this.shownCode} />
          {hasCode && !this.updating && !this.editing ? <button class="common copy-code">{_("Copy to clipboard")}</button> : null}
          {this.editing || this.passwordUpdating ? (
            <span class="code-actions">
              <button class={"common primary save-code" + (this.passwordUpdating ? " loading" : "")}>{_("Save")}</button>
              <button class="common cancel-code">{_("Cancel")}</button>
            </span>
          ) : null}
        </div>
        <p class="hint">{_("Only numbers are allowed for this security code.")}</p>
        {this.errors.password ? (
          <div class="error">
            {_("Invalid security code. The code length must be greater than or equal to 6 and less than or equal to 32 characters.")}
          </div>
        ) : null}
        <h3>{_("Conference options")}</h3>
        <p>{_("Set security code requirements for your participants before they can join your audio or video conference.")}</p>
        {toggle("meeting", _("Require code for audio and video conferences"))}
        <p class="hint">{_("If enabled, only participants with the security code will have access to join your audio or video conference from our apps.")}</p>
        <h3>{_("Meeting wall options")}</h3>
        <p>
          {_("Your account includes a")} <a href="#" class="wall_link">{_("customizable meeting wall")}</a>{" "}
          {_("you can share with your participants.")}
          <br />
          {_("Set security code requirements for your participants before they can access your Meeting Wall.")}
        </p>
        {toggle("meeting_wall", _("Require code for meeting wall"))}
        <p class="hint">{_("If enabled, only participants with the security code will have access to your Meeting Wall. This will secure all features on your Meeting Wall.")}</p>
        <h3>{_("Additional meeting wall options")}</h3>
        <p>{_("If enabled, only participants with the security code would have access to the following elements of the Meeting Wall.")}</p>
        {WALL_SCOPES.map(([name, label]) => toggle(name, label()))}
      </div>
    );
  }

  codeField() {
    return this.querySelector("input.security-code");
  }

  ["on beforeinput at input.security-code"](event) {
    if (event.data && !/^[0-9]+$/.test(event.data)) {
      event.preventDefault();
      return true;
    }
    return false;
  }

  ["on input at input.security-code"]() {
    if (!this.editing) this.panel.setCodeEditingMode(true);
    return true;
  }

  ["on click at button.save-code"]() {
    this.panel.updateResourcePassword(this.codeField().value);
    return true;
  }

  ["on click at button.cancel-code"]() {
    this.panel.setCodeEditingMode(false);
    return true;
  }

  ["on click at button.copy-code"](event, button) {
    const text = this.codeField().value;
    if (navigator.clipboard) navigator.clipboard.writeText(text).catch(() => {});
    button.textContent = _("Copied");
    return true;
  }

  ["on click at a.wall_link"]() {
    openURL(this.wallURL);
    return true;
  }

  ["on change at input.toggle"](event, box) {
    const done = box.checked ? this.panel.protectResource(box.name) : this.panel.unprotectResource(box.name);
    return done;
  }
}
