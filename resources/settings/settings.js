// The Preferences window: one tab per panel the build offers and the current user may use, the current panel's page
// below them. Leaving a tab, or the window, checks and saves the panel; a panel whose input fails keeps the user.
import { account, meeting, phone, screen, settings } from "../backend.js";
import { GeneralPanelView } from "./panels/general.js";
import { ProfilePanelView } from "./panels/profile.js";
import { AudioPanelView } from "./panels/audio.js";
import { MeetingSettingsPanelView } from "./panels/meeting_settings.js";
import { PhonePanelView } from "./panels/phone.js";
import { SecurityPanelView } from "./panels/security.js";
import { AdvancedPanelView } from "./panels/advanced.js";
import { MessagesPanelView } from "./panels/messages.js";
import { UpdatesPanelView } from "./panels/updates.js";
import { VideoPanelView } from "./panels/video.js";

const TABS = [
  { id: "general", caption: () => _("General"), view: GeneralPanelView },
  { id: "profile", caption: () => _("Profile"), view: ProfilePanelView },
  { id: "audio", caption: () => _("Audio"), view: AudioPanelView },
  { id: "phone", caption: () => _("Phone"), view: PhonePanelView },
  { id: "video", caption: () => _("Video"), view: VideoPanelView },
  { id: "meeting_settings", caption: () => _("Meeting settings"), view: MeetingSettingsPanelView },
  { id: "security", caption: () => _("Security"), view: SecurityPanelView },
  { id: "advanced", caption: () => _("Advanced"), view: AdvancedPanelView },
  { id: "messages", caption: () => _("Messages"), view: MessagesPanelView },
  { id: "updates", caption: () => _("Updates"), view: UpdatesPanelView },
];

function homeState() {
  return screen && screen.home ? screen.home.getState() : {};
}

function meetingState() {
  if (!meeting) return { inMeeting: false, isHost: false };
  const s = typeof meeting.getState === "function" ? meeting.getState() || {} : {};
  return { inMeeting: !!meeting.inMeeting, isHost: !!s.isHost };
}

// Whether a tab is offered now: its panel object is part of the build and its condition holds.
function tabShown(id, home, inMeeting) {
  if (!settings || settings.panel(id) === undefined) return false;
  const signedIn = !!home.loggedIn;
  const adhoc = !!home.adhoc;
  switch (id) {
    case "profile":
      return !adhoc;
    case "meeting_settings":
      return signedIn && !adhoc && (!inMeeting.inMeeting || inMeeting.isHost);
    case "security":
      return signedIn && !adhoc;
    case "messages":
      return !!(account && account.presenceEnabled);
    case "phone":
      return !!(phone && phone.getState().phoneEnabled);
    default:
      return true;
  }
}

export class SettingsWindow extends Element {
  this(props) {
    this.props = props || {};
    if (this.state_ === undefined) this.readState();
  }

  readState() {
    this.state_ = settings ? settings.getState() : { panel: "general" };
    this.home = homeState();
    this.tabs = TABS.filter((t) => tabShown(t.id, this.home, meetingState()));
    // A panel that is not offered (now) opens General.
    if (!this.tabs.some((t) => t.id === this.state_.panel)) this.state_.panel = "general";
  }

  componentDidMount() {
    // Without the settings object there is nothing to show: the window closes and its opener hears it.
    if (!settings) {
      this.post(() => this.dispatchEvent(new CustomEvent("close-dialog", { bubbles: true, detail: null })));
      return;
    }
    this.onChange = () => {
      const view = this.currentView();
      if (view) view.fetchState();
      this.readState();
      this.componentUpdate();
    };
    onGlobalEvent("settings-change", this.onChange);
    onGlobalEvent("home-screen-change", this.onChange);
  }

  componentWillUnmount() {
    if (!this.onChange) return;
    offGlobalEvent("settings-change", this.onChange);
    offGlobalEvent("home-screen-change", this.onChange);
  }

  currentView() {
    return this.querySelector("section.panel-view > .panel");
  }

  // The dialog page calls this as the window closes.
  onclose() {
    const view = this.currentView();
    if (!view) return;
    view.saveValid();
    view.clearErrors();
    // The page stays mounted as the window goes: a panel that holds something while on screen lets go now.
    if (typeof view.windowClosing === "function") view.windowClosing();
  }

  render() {
    const current = this.state_.panel;
    const tab = this.tabs.find((t) => t.id === current) || this.tabs[0];
    const disabled = !!this.home.progress || !!this.state_.subscriptionUpdating;
    const View = tab ? tab.view : null;
    return (
      <div class="settings-window" caption={_("Preferences")} width="760" height="560">
        <fieldset class="settings-body" disabled={disabled}>
        <nav class="settings-tabs">
          {this.tabs.map((t) => (
            <button
              class={"settings-tab" + (t.id === current ? " current" : "")}
              panel={t.id}
              key={t.id}
              disabled={t.id === "phone" && !(phone && phone.isPhoneVerified()) ? "" : undefined}
            >
              {t.caption()}
            </button>
          ))}
        </nav>
        <section class="panel-view">
          {View ? <View key={tab.id} panel={settings.panel(tab.id)} home={screen ? screen.home : undefined} /> : null}
        </section>
        </fieldset>
      </div>
    );
  }

  ["on click at button.settings-tab"](event, button) {
    const id = button.getAttribute("panel");
    if (id === this.state_.panel) return true;
    const view = this.currentView();
    if (view && !view.saveValid()) return true;
    settings.show(id);
    return true;
  }
}

export default SettingsWindow;
