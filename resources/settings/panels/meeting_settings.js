// The Meeting settings tab: the account's meeting policies. Each change goes out at once; the panel keeps nothing.
import { settings } from "../../backend.js";
import { PanelBase, Toggle } from "../panel-base.js";

const MINUTES = [
  ["1m", () => _("On - 1 minute")],
  ["5m", () => _("On - 5 minutes")],
  ["10m", () => _("On - 10 minutes")],
  ["20m", () => _("On - 20 minutes")],
  ["30m", () => _("On - 30 minutes")],
  ["45m", () => _("On - 45 minutes")],
];

const TEAMMATES_LOBBY = () => _("Choose Anyone inside of my organization to allow all team members join the meeting without the meeting lobby.");
const TEAMMATES_SHARING = () =>
  _("Select “Anyone inside of my organization” if you’d like internal team members to be able to share their screens during a meeting.");

// The policies in page order: selects list their values in table order. A value the page does not offer (or none,
// while an update runs) shows no option as chosen.
const ROWS = [
  { key: "entry_and_exit_tone", toggle: true, label: () => _("Entry and exit tones"),
    tip: () => _("Signify when participants join or drop from a conference call. Turn tones On or Off.") },
  { key: "announce_caller_count", label: () => _("Announce caller count"), options: [["on", () => _("All")], ["off", () => _("Hosts Only")]],
    tip: () => _("Choose to notify All or Hosts Only how many callers are on the conference call.") },
  { key: "ask_job_code", label: () => _("Ask job code"), options: [["on", () => _("On Dial-in")], ["off", () => _("Never")]],
    tip: () => _("Select to have the system prompt for a job code (arbitrary sequence of digits that helps the host identify a conference in History & Recordings) On Dial-in or Never. The job code can be set during the conference by pressing *.") },
  { key: "wait_for_host", label: () => _("Wait for host"), options: [["off", () => _("Off")], ...MINUTES],
    tip: () => _("Choose if a conference can start without a host. Select Off to have the conference start when the first participant arrives, regardless if the host is there. Select On - X minute(s) and participants are placed on hold for the chosen preset time. If the host does not join the conference call before the preset time expires, participants will be disconnected.") },
  { key: "conference_lobby", label: () => _("Bypass meeting lobby"),
    options: [["off", () => _("Everyone")], ["wait", () => _("Only Me")], ["team", () => _("Anyone inside of my organization")]],
    tip: () => _("Meeting Lobby allows you to admit or deny participants from joining your meeting. Select Only Me to have all attendees wait in the Meeting Lobby until admitted. Choose Everyone to allow all participants join the meeting without the meeting lobby."),
    teamTip: TEAMMATES_LOBBY },
  { key: "continue_without_host", label: () => _("Continue without host"), options: [["on", () => _("On")], ...MINUTES],
    tip: () => _("Continue without Host On = Conference continues when host disconnects from the conference. (Host need NOT be present) On - x Minutes = Conference continues for a preset time when host disconnects from the conference. (Host need NOT be present)") },
  { key: "conference_recording", label: () => _("Recording"), options: [["on", () => _("On")], ["off", () => _("Off")], ["auto", () => _("Auto")]],
    tip: () => _("On - Allows the host to start a recording while on the conference by dialing *9 and 1 to confirm. Off - Prevents the host from being able to start a recording while on the call. Auto - Automatically records conference calls as soon as the host connects or if you set Wait for Host to 'Off', the recording will start as soon as the first caller connects.") },
  { key: "display_al", label: () => _("Display attendee list"), options: [["all", () => _("All")], ["host", () => _("Hosts Only")]],
    tip: () => _("Determine the names that display to participants in the Attendee List on the Meeting Dashboard. Choose All to show the names of all participants and hosts. Choose Hosts Only to show only the names of the hosts.") },
  { key: "conference_ss_policy", label: () => _("Access to Share Screen"),
    options: [["all", () => _("All Attendees")], ["host", () => _("Only Hosts")], ["team", () => _("Anyone inside of my organization")]],
    tip: () => _("The Access to Share Screen setting allows a host to determine who should be able to share their screen during a meeting. Select Only Hosts, if you’d like to block anyone else from sharing their screen during the meeting. Select “All attendees” if anyone should be allowed to share their screen during a meeting."),
    teamTip: TEAMMATES_SHARING },
  { key: "conference_video_policy", label: () => _("Allow in Meeting Video"), options: [["all", () => _("Everyone")], ["host", () => _("Hosts and Panelists")]],
    tip: () => _("Control who can enable and share their video with other meeting participants.") },
  { key: "chat", label: () => _("In-meeting chat"), options: [["on", () => _("On")], ["text", () => _("On (no files)")], ["off", () => _("Off")]],
    tip: () => _("Send messages during online meetings using In-meeting Chat. On (default) enables hosts and participants to chat and share files. On (no files) enables hosts and participants to chat while blocking file sharing. Off disables In-Meeting Chat and File Sharing.") },
  { key: "conference_chat_message_host", toggle: true, permission: true, label: () => _("Allow Participants to Message Hosts"),
    help: () => _("Participants may chat with hosts via private message. With this option off, participants will not be able to respond to any messages sent to them by hosts.") },
  { key: "conference_chat_message_private", toggle: true, permission: true, label: () => _("Allow Participant to Message Other Participants"),
    help: () => _("Participants may chat with other participants via private message. With this option off, participants cannot chat directly with each other.") },
  { key: "conference_chat_message_public", toggle: true, permission: true, label: () => _("Allow Participants to use Public Chat"),
    help: () => _("Participants can send public messages that can be seen by everyone in the meeting. With this option off, only Hosts will be able to send public messages.") },
];

export class MeetingSettingsPanelView extends PanelBase {
  fetchState() {
    const p = this.panel;
    if (!p) return;
    this.values = {};
    for (const row of ROWS) this.values[row.key] = p[row.key];
    this.teammates = !!p.has_teammates;
    this.able = !!p.abilityToChange;
    this.updating = !!(settings && settings.getState().subscriptionUpdating);
  }

  row(r) {
    const v = this.updating ? undefined : this.values[r.key];
    const tip = r.tip ? r.tip() + (this.teammates && r.teamTip ? r.teamTip() : "") : undefined;
    if (r.toggle) {
      const locked = r.permission && this.values.chat === "off";
      return (
        <div class="policy-row" key={r.key}>
          {Toggle({ name: r.key, checked: v === "on", disabled: locked, label: r.label() })}
          {tip ? <span class="help" title={tip} /> : null}
          {r.help ? <p class="help-text">{r.help()}</p> : null}
        </div>
      );
    }
    const options = r.options.filter(([value]) => value !== "team" || this.teammates);
    return (
      <div class="policy-row" key={r.key}>
        <label for={r.key}>{r.label()}</label>
        <select name={r.key} id={r.key}>
          {options.some(([value]) => value === v) ? null : <option value="" key="none" selected={true} hidden={true} />}
          {options.map(([value, label]) => (
            <option value={value} key={value} selected={value === v}>
              {label()}
            </option>
          ))}
        </select>
        <span class="help" title={tip} />
      </div>
    );
  }

  render() {
    return (
      <div class="panel meeting-settings-panel">
        <h2>{this.able ? _("Meeting settings") : _("Meeting settings - admin restricted")}</h2>
        <fieldset class="policies" disabled={!this.able}>
          {ROWS.map((r) => this.row(r))}
        </fieldset>
      </div>
    );
  }

  permission(name) {
    const box = this.querySelector("input[name=" + name + "]");
    if (!box) {
      console.log("Permission toogle not found. Permission is " + name);
      return false;
    }
    return box.checked;
  }

  ["on change at input.toggle"](event, box) {
    this.panel.updateAudioAttribute(box.name, box.checked ? "on" : "off");
    if (box.name.startsWith("conference_chat_message_")) {
      this.panel.updateChatPolicyAttribute(
        this.permission("conference_chat_message_public"),
        this.permission("conference_chat_message_host"),
        this.permission("conference_chat_message_private")
      );
    }
    return true;
  }

  ["on change at select"](event, select) {
    this.panel.updateAudioAttribute(select.name, select.value);
    return true;
  }
}
