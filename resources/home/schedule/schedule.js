// The schedule view: topic, date, start time, duration, description and participants of a meeting invitation,
// under the meeting's access information.
import * as Backend from "../../backend.js";
import { ContactsSource, fetchContacts } from "../../contacts/contacts.js";
import { showFrontendDialog } from "../../libs/dialog/dialog.js";
import { ErrorLine, fieldErrors } from "../form-errors.js";
import { NavigationButtons } from "../navigation-buttons.js";
import { invitationOf } from "./invitation.js";
import { proposedStart, timezoneText } from "./schedule-time.js";
import { TagList } from "./tag-list/tags.js";
import { incorrectEmails, suggestionsOf } from "./tag-list/tag-value.js";
import { TimeInput } from "./time-input.js";

const DURATIONS = [
  [900, "15 minutes"],
  [1800, "30 minutes"],
  [2700, "45 minutes"],
  [3600, "1 hour"],
  [5400, "1.5 hours"],
  [7200, "2 hours"],
  [9000, "2.5 hours"],
  [10800, "3 hours"],
  [12600, "3.5 hours"],
  [14400, "4 hours"],
  [16200, "4.5 hours"],
  [18000, "5 hours"],
  [19800, "5.5 hours"],
  [21600, "6 hours"],
];
const DEFAULT_DURATION = 1800;

function defaultTopic() {
  return _("New Event");
}

function isoDate(date) {
  const two = (n) => String(n).padStart(2, "0");
  return date.getFullYear() + "-" + two(date.getMonth() + 1) + "-" + two(date.getDate());
}

export function SelectDuration() {
  return (
    <select name="duration" class="duration">
      {DURATIONS.map(([seconds, text]) => (
        <option value={String(seconds)} selected={seconds === DEFAULT_DURATION}>
          {_(text)}
        </option>
      ))}
    </select>
  );
}

export function DateInput({ value, lang }) {
  return (
    <div class="date-input">
      <input type="date" name="date" value={isoDate(value)} lang={lang} />
      <i class="calendar" />
    </div>
  );
}

// The meeting's access information: meeting ID, dial-in number (with its flag) and access code.
export function MeetingAccess({ meeting_access, with_flag, access_code_hidden }) {
  const a = meeting_access || {};
  const number = a.dial_in_number_obj || {};
  return (
    <div class="meeting-access">
      {a.online_meeting_id ? (
        <div class="row meeting-id">
          <label>{_("Online meeting ID")}</label>
          <span>{a.online_meeting_id}</span>
        </div>
      ) : null}
      {a.dial_in_number ? (
        <div class="row dial-in">
          <label>{_("Dial-in number")}</label>
          {with_flag && number.country_code ? <i class={"flag " + String(number.country_code).toLowerCase()} /> : null}
          <span>{a.dial_in_number}</span>
        </div>
      ) : null}
      {a.access_code && !access_code_hidden ? (
        <div class="row access-code">
          <label>{_("Access code")}</label>
          <span>{a.access_code}</span>
        </div>
      ) : null}
    </div>
  );
}

// The users of the contacts that match the typed text, less those already chosen.
export function suggestUsers(text, tags) {
  const users = Backend.contacts && Backend.contacts.users;
  const find = users && typeof users.find === "function" ? (typed) => users.find(typed, true, true, false) : undefined;
  return suggestionsOf(find, text, tags);
}

export class Schedule extends Element {
  constructor(props) {
    super();
    const start = proposedStart(new Date());
    this.errors = {};
    this.timezoneOffset = timezoneText(start.getTimezoneOffset());
    this.date = start;
    this.time = start;
    this.systemLang = Backend.i18n ? Backend.i18n.systemLang : "en";
    this.hasContacts = false;
    this.progress = false;
    this.readState(props.home);
  }

  readState(home) {
    const s = home ? home.getState() : {};
    this.errors = { ...fieldErrors(s.sendInvitationError) };
    this.progress = !!s.progress;
    // The chat users object has no count of its own: the dialog's list is what there is to offer.
    const presence = !!(Backend.account && Backend.account.presenceEnabled);
    this.hasContacts = presence && fetchContacts(ContactsSource.USERS).length > 0;
  }

  componentDidMount() {
    this.onHomeChange = () => {
      this.readState(this.props.home);
      this.componentUpdate();
    };
    this.onContacts = (event) => {
      const users = event.data;
      if (!Array.isArray(users)) return;
      const input = this.querySelector(".tag-list input");
      for (const u of users) {
        input.dispatchEvent(
          new CustomEvent("add-tag", { bubbles: true, detail: { id: u.id, email: u.email, name: u.name } })
        );
      }
    };
    onGlobalEvent("home-screen-change", this.onHomeChange);
    onGlobalEvent("chat-connection-changed", this.onHomeChange);
    onGlobalEvent("schedule-contacts-change", this.onContacts);
  }

  componentWillUnmount() {
    offGlobalEvent("home-screen-change", this.onHomeChange);
    offGlobalEvent("chat-connection-changed", this.onHomeChange);
    offGlobalEvent("schedule-contacts-change", this.onContacts);
  }

  render(props) {
    const home = props.home;
    const e = this.errors;
    const access = home ? home.meetingAccess || {} : {};
    return (
      <div class="schedule view" disabled={this.progress} inert={this.progress}>
        <NavigationButtons position="top" home={home} />
        <div class="view-body">
          <h1>
            {_("Schedule a meeting")}
            {"."}
          </h1>
          {MeetingAccess({
            meeting_access: access,
            with_flag: true,
            access_code_hidden: access.number_type === "one_number",
          })}
          <form class="schedule-form" id="schedule-form">
            <label class="field">{_("Topic")}</label>
            <input type="text" name="subject" placeholder={defaultTopic()} />
            {ErrorLine(e, "subject")}
            <div class="when">
              <div class="cell">
                <label class="field">{_("Date")}</label>
                {DateInput({ value: this.date, lang: this.systemLang })}
                {ErrorLine(e, "date_time_utc")}
              </div>
              <div class="cell">
                <label class="field">{_("Start time")}</label>
                <TimeInput value={this.time} lang={this.systemLang} />
              </div>
              <div class="cell">
                <label class="field">{_("Duration")}</label>
                {SelectDuration()}
              </div>
              <div class="timezone">{_("All times in %1% time zone").format(this.timezoneOffset)}</div>
            </div>
            <label class="field">{_("Description")}</label>
            <textarea name="notes" placeholder={_("Add Notes or URL")} />
            {ErrorLine(e, "notes")}
            <label class="field">{_("Participants")}</label>
            <div class="participants">
              <TagList
                name="tags"
                placeholder={_("Enter email separated by commas")}
                suggestor={suggestUsers}
              />
              {this.hasContacts ? (
                <button type="button" class="common neutral" id="add-contacts">
                  {_("Add contacts")}
                </button>
              ) : null}
            </div>
            {ErrorLine(e, "emails")}
            <button type="submit" class={"common primary" + (this.progress ? " loading" : "")} id="schedule-meeting">
              {_("Schedule meeting")}
            </button>
          </form>
        </div>
        <NavigationButtons position="bottom" home={home} />
      </div>
    );
  }

  invitation() {
    const form = this.querySelector("form#schedule-form");
    return invitationOf(
      {
        date: this.date,
        time: this.time,
        subject: form.subject.value,
        duration: form.duration.value,
        notes: form.notes.value,
        tags: this.querySelector(".tag-list").value,
      },
      defaultTopic()
    );
  }

  ["on submit"]() {
    this.props.home.sendInvitation(this.invitation());
    return true;
  }

  ["on change at input[name=date]"](event, input) {
    const [y, m, d] = String(input.value).split("-").map(Number);
    if (y && m && d) this.date = new Date(y, m - 1, d, this.date.getHours(), this.date.getMinutes());
    return true;
  }

  ["on change at .time-input"](event, el) {
    if (el.value instanceof Date) this.time = el.value;
    return true;
  }

  ["on tags_update"](event) {
    const home = this.props.home;
    const values = this.querySelector(".tag-list").value;
    const refused = incorrectEmails(values, (v) => home.checkEmail(v));
    if (refused) this.errors = { ...this.errors, emails: _("Incorrect email: %1%").format(refused) };
    else {
      const { emails, ...rest } = this.errors;
      this.errors = rest;
    }
    this.componentUpdate();
    return true;
  }

  ["on click at button#add-contacts"]() {
    const screen = Backend.screen;
    if (!screen || screen.getState().frontendModalShown) return true;
    showFrontendDialog({ path: "contacts/contacts-dialog.js", params: { mode: "invite" } });
    return true;
  }
}
