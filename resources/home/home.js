// The home screen's start view: Join, Host (with its hosting options) and Schedule, under the plan banner or the
// co-brand header and greeting.
import * as Backend from "../backend.js";
import { NavigationButtons } from "./navigation-buttons.js";
import { showPopup } from "./popup.js";

const HOST_CONTEXT = "Verb: To Host a meeting";

function optionLabel(option, adhoc, home) {
  switch (option) {
    case "pmi":
      return _("You use Personal Meeting ID");
    case "new_adhoc":
      return _("You use auto-generated meeting ID");
    case "existing_adhoc":
      if (adhoc) return _("You use %1% meeting ID").format(adhoc.meeting_url);
      // The reference is gone: the personal meeting ID is what hosting uses now.
      home.setMeetingOption("pmi");
      return _("You use Personal Meeting ID");
    default:
      console.log("[Adhoc] Popup option incorrect!");
      return null;
  }
}

function shortDateTime(seconds) {
  const date = new Date(seconds * 1000);
  return (
    date.toLocaleDateString(undefined, { dateStyle: "short" }) +
    " " +
    date.toLocaleTimeString(undefined, { timeStyle: "short" })
  );
}

export function WelcomeBanner() {
  const profile = Backend.screen ? Backend.screen.getProfile() || {} : {};
  const text = profile.first_name ? _("Welcome back, %1% !").format(profile.first_name) : _("Welcome back !");
  return <div class="welcome-banner">{text}</div>;
}

export function CobrandBanner(style) {
  if (!style) return null;
  return (
    <div class="cobrand-banner">
      <link rel="stylesheet" href={URL.fromPath(style)} />
      <div class="home_screen_header cobrand" />
    </div>
  );
}

// The translations mark classes the kit's way (<div .day_count>); the page engine wants a class attribute.
function kitClasses(html) {
  return String(html || "").replace(/<([a-z][\w-]*)\s+\.([\w-]+)\s*>/gi, '<$1 class="$2">');
}

// The plan banner: its title is the counted days; the texts per plan state are not settled, so every state
// shows the same banner.
export function PlanBanner(info, home) {
  const days = Number(info.days) || 0;
  const title = kitClasses(Backend.i18n ? Backend.i18n.getFreeTrialExpiresDays(days) : String(days));
  return (
    <div class="plan-banner" state={info.lowARPUState}>
      <img class="attention" src="home/images/attention.svg" alt="" />
      <div class="plan-text">
        <div class="plan-title" state-html={title} />
      </div>
      <button class="common upgrade" id="upgrade" onclick={() => home.upgradeAccount()}>
        {_("Upgrade")}
      </button>
    </div>
  );
}

export class AdhocOptionPopup extends Element {
  constructor(props) {
    super();
    this.option = props.home.getState().meetingOption;
    this.adhoc = null;
  }

  componentDidMount() {
    this.onHomeChange = () =>
      this.componentUpdate({ option: this.props.home.getState().meetingOption, adhoc: this.props.home.currentAdhoc });
    onGlobalEvent("home-screen-change", this.onHomeChange);
  }

  componentWillUnmount() {
    offGlobalEvent("home-screen-change", this.onHomeChange);
  }

  item(option, text, label, html) {
    return [
      <li class="option" option={option} checked={this.option === option}>
        {text}
      </li>,
      html ? <label class="explanation" state-html={label} /> : <label class="explanation">{label}</label>,
    ];
  }

  render() {
    const adhoc = this.adhoc;
    return (
      <menu class="menu adhoc-options">
        {this.item(
          "pmi",
          _("Host using my Personal meeting ID"),
          _("Use this option if you want to host a meeting using<br/>your default meeting credentials."),
          true
        )}
        {this.item(
          "new_adhoc",
          _("Host using auto generated meeting ID"),
          _("Use this option if you want to generate new<br/>credentials to make your meeting more secure."),
          true
        )}
        {adhoc
          ? this.item(
              "existing_adhoc",
              _("Host using auto generated meeting ID: %1%").format(adhoc.meeting_url),
              _("Created on %1%").format(shortDateTime(adhoc.created_date)),
              false
            )
          : null}
      </menu>
    );
  }

  ["on click at li.option"](event, li) {
    if (this.props.onchoose) this.props.onchoose(li.getAttribute("option"));
    return true;
  }
}

export class Home extends Element {
  constructor(props) {
    super();
    this.joining = false;
    this.loggedIn = false;
    this.meetingOption = null;
    this.adhocAvailable = false;
    this.readState(props.home);
    this.cobrandStyle = (props.home && props.home.cobrandStyle) || "";
    this.optionsPopup = null;
  }

  readState(home) {
    const s = home ? home.getState() : {};
    this.joining = !!s.progress;
    this.loggedIn = !!s.loggedIn;
    this.meetingOption = s.meetingOption;
    this.adhocAvailable = !!s.adhocAvailable;
    this.lowARPUInfo = s.lowARPUInfo;
  }

  componentDidMount() {
    this.onHomeChange = () => {
      this.readState(this.props.home);
      this.componentUpdate();
    };
    this.onCobrandChange = () => this.componentUpdate({ cobrandStyle: this.props.home.cobrandStyle || "" });
    onGlobalEvent("home-screen-change", this.onHomeChange);
    onGlobalEvent("cobrand-style-change", this.onCobrandChange);
  }

  componentWillUnmount() {
    offGlobalEvent("home-screen-change", this.onHomeChange);
    offGlobalEvent("cobrand-style-change", this.onCobrandChange);
    if (this.optionsPopup) this.optionsPopup.close();
  }

  top(home) {
    const info = this.lowARPUInfo;
    if (this.loggedIn && info && info.lowARPUState && info.lowARPUState !== "none") {
      return PlanBanner(info, home);
    }
    return (
      <div class="home-top">
        {CobrandBanner(this.cobrandStyle)}
        {this.loggedIn ? WelcomeBanner() : null}
      </div>
    );
  }

  hostBlock(home) {
    const hostButton = (
      <button class={"common primary host" + (this.joining ? " loading" : "")} id="host">
        {_p(HOST_CONTEXT, "Host")}
      </button>
    );
    if (!this.adhocAvailable) return <div class="host-buttons">{hostButton}</div>;
    const label = optionLabel(this.meetingOption, home.currentAdhoc, home);
    return (
      <div class="host-buttons with-options">
        <div class="host-row">
          {hostButton}
          <button class="common primary chevron" id="host-options" />
        </div>
        {label !== null ? <div class="option-label">{label}</div> : null}
      </div>
    );
  }

  render(props) {
    const home = props.home;
    return (
      <div class="home start-view">
        <NavigationButtons position="top" home={home} />
        {this.top(home)}
        <div class="sections">
          <section class="join-section">
            <img class="picture" src="home/join.svg" alt="" />
            <h1>
              {_("Join")}
              {"."}
            </h1>
            <p>{_("Join a meeting")}</p>
            <button class="common primary join" id="join">{_("Join")}</button>
          </section>
          <section class="host-section">
            <img class="picture" src="home/host.svg" alt="" />
            <h1>
              {_p(HOST_CONTEXT, "Host")}
              {"."}
            </h1>
            <p>{_("Start or record a meeting")}</p>
            {this.hostBlock(home)}
            <button
              class="common secondary schedule"
              id="schedule"
              style={this.loggedIn ? undefined : { visibility: "hidden" }}
            >
              {_("Schedule")}
            </button>
          </section>
        </div>
        <NavigationButtons position="bottom" home={home} />
      </div>
    );
  }

  ["on click at button#join"]() {
    this.props.home.joinMeeting();
    return true;
  }

  ["on click at button#host"]() {
    this.props.home.hostMeeting();
    return true;
  }

  ["on click at button#schedule"]() {
    if (this.loggedIn) this.props.home.schedule();
    return true;
  }

  ["on click at button#host-options"](event, chevron) {
    if (this.optionsPopup) return true;
    const home = this.props.home;
    home.getAdhocList();
    this.optionsPopup = showPopup(
      chevron,
      <AdhocOptionPopup
        home={home}
        onchoose={(option) => {
          home.setMeetingOption(option);
          if (this.optionsPopup) this.optionsPopup.close();
        }}
      />,
      { popupAt: 7, anchorAt: 5, ondismiss: () => (this.optionsPopup = null) }
    );
    return true;
  }
}
