// The join view: name, e-mail and meeting ID (with the meeting-ID history when there is one).
import { ATTENDEE_NAME_MAX_LENGTH, EMAIL_MAX_LENGTH } from "../common-constants.js";
import { ErrorLine, fieldErrors, formValue } from "./form-errors.js";
import { NavigationButtons } from "./navigation-buttons.js";

// The meeting ID as an editable drop-down of the history, with "Clear History" in a group of its own.
export class MeetingIdControl extends Element {
  constructor() {
    super();
    this.open = false;
  }

  render(props) {
    const history = props.history || [];
    return (
      <div class="meeting-id-combo" expanded={this.open}>
        <input
          type="text"
          name="meeting_id"
          dir="ltr"
          class="caption"
          placeholder={_("Meeting ID or One Number")}
          value={props.value || ""}
        />
        <button type="button" class="drop" id="meeting-id-drop" />
        {this.open ? (
          <ul class="history">
            {history.map((id) => (
              <li class="history-id" value={id}>
                {id}
              </li>
            ))}
            <hr />
            <li class="clear-history" value=" ">
              {_("Clear History")}
            </li>
          </ul>
        ) : null}
      </div>
    );
  }

  ["on click at button#meeting-id-drop"]() {
    this.componentUpdate({ open: !this.open });
    return true;
  }

  ["on mousedown at li.history-id"](event, li) {
    const input = this.querySelector("input");
    input.value = li.getAttribute("value");
    this.componentUpdate({ open: false });
    input.dispatchEvent(new Event("input", { bubbles: true }));
    return true;
  }
}

export class Join extends Element {
  constructor(props) {
    super();
    this.errors = {};
    this.creds = (props.home && props.home.joinCredentials) || {};
    // The fields the person has set; the stored credentials only fill the others.
    this.touched = {};
    this.joining = false;
    this.readState(props.home);
  }

  readState(home) {
    const s = home ? home.getState() : {};
    this.errors = { ...fieldErrors(s.enterConferenceError) };
    this.joining = !!s.progress;
  }

  componentDidMount() {
    this.onHomeChange = () => {
      this.readState(this.props.home);
      this.componentUpdate();
    };
    this.onSettingsChange = () => this.componentUpdate({ creds: this.storedUnderTouched() });
    onGlobalEvent("home-screen-change", this.onHomeChange);
    onGlobalEvent("settings-change", this.onSettingsChange);
    this.timer(20, () => {
      const control = this.querySelector("[name=meeting_id]");
      if (control) control.focus();
    });
  }

  componentWillUnmount() {
    offGlobalEvent("home-screen-change", this.onHomeChange);
    offGlobalEvent("settings-change", this.onSettingsChange);
  }

  storedUnderTouched() {
    const creds = { ...(this.props.home.joinCredentials || {}) };
    for (const name of Object.keys(this.touched)) creds[name] = this.creds[name];
    return creds;
  }

  meetingIdControl() {
    const c = this.creds;
    if (c.history && c.history.length > 0) return <MeetingIdControl history={c.history} value={c.meeting_id} />;
    return (
      <input
        type="text"
        name="meeting_id"
        dir="ltr"
        placeholder={_("Meeting ID or One Number")}
        value={c.meeting_id || ""}
      />
    );
  }

  render(props) {
    const home = props.home;
    const e = this.errors;
    const c = this.creds;
    return (
      <div class="join view">
        <NavigationButtons position="top" home={home} />
        <div class="view-body">
          <img class="picture" src="home/join.svg" alt="" />
          <h1>
            {_("Join")}
            {"."}
          </h1>
          <p>{_("Provide your name, email address, and Online Meeting ID or One Number of the meeting")}</p>
          <form class="join-form" id="join">
            <input
              type="text"
              name="name"
              maxlength={ATTENDEE_NAME_MAX_LENGTH}
              placeholder={_("Name")}
              value={c.name || ""}
            />
            {ErrorLine(e, "name")}
            <input
              type="email"
              name="email"
              dir="ltr"
              maxlength={EMAIL_MAX_LENGTH}
              placeholder={_("Email address")}
              value={c.email || ""}
            />
            {ErrorLine(e, "email")}
            {this.meetingIdControl()}
            {ErrorLine(e, "meeting_id")}
            {ErrorLine(e, "_summary")}
            <label class="persist">
              <input type="checkbox" name="persist" checked={!!c.persist} />
              {_("Remember me on this computer")}
            </label>
            <button type="submit" class={"common primary" + (this.joining ? " loading" : "")} id="join">
              {_("Join")}
            </button>
          </form>
        </div>
        <NavigationButtons position="bottom" home={home} />
      </div>
    );
  }

  ["on submit"]() {
    this.props.home.joinWithCredentials(formValue(this.querySelector("form#join")));
    return true;
  }

  // Taken on the press, before the drop-down can select the entry.
  ["on mousedown at li.clear-history"]() {
    this.creds = { ...this.creds, history: undefined, meeting_id: "" };
    this.touched = { ...this.touched, history: true, meeting_id: true };
    this.props.home.clearJoinHistory();
    this.componentUpdate();
    return true;
  }

  ["on input at [name]"](event, control) {
    const name = control.getAttribute("name");
    this.creds = { ...this.creds, [name]: control.type === "checkbox" ? control.checked : control.value };
    this.touched[name] = true;
    if (this.errors[name] !== undefined) {
      delete this.errors[name];
      this.componentUpdate();
    } else if (name === "meeting_id" && this.errors._summary !== undefined) {
      delete this.errors._summary;
      this.componentUpdate();
    }
  }
}
