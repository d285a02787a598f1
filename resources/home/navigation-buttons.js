// The bars at the top and bottom of every home view: Back and the account's sign-up or meeting info at the top,
// the connection check at the bottom.
import * as Backend from "../backend.js";
import { GetCopyAttr } from "../libs/controls.js";
import { CheckConnectionPopup } from "./check-connection/check-connection-popup.js";
import { showPopup } from "./popup.js";

// A popup counts as shown until this long after it was dismissed, so the click that dismissed it does not open it
// again.
const DISMISS_GRACE_MS = 400;

export class MeetingInfo extends Element {
  constructor(props) {
    super();
    this.loggedIn = MeetingInfo.signedIn(props.home);
  }

  static signedIn(home) {
    return !!(home && home.getState().loggedIn);
  }

  componentDidMount() {
    this.onHomeChange = () => this.componentUpdate({ loggedIn: MeetingInfo.signedIn(this.props.home) });
    onGlobalEvent("home-screen-change", this.onHomeChange);
  }

  componentWillUnmount() {
    offGlobalEvent("home-screen-change", this.onHomeChange);
  }

  render(props) {
    if (this.loggedIn) {
      return (
        <div class="meeting-info">
          <CopyMeetingInfo home={props.home} invitation={props.home ? props.home.invitation : undefined} />
        </div>
      );
    }
    return (
      <div class="meeting-info">
        <button class="common signup" id="signup">{_("Sign Up")}</button>
        <a class="login-link" id="login-link" href="#">{_("or Log in")}</a>
      </div>
    );
  }

  ["on click at button#signup"]() {
    if (this.props.home) this.props.home.showSignupPopup("home_tab");
    return true;
  }

  ["on click at a#login-link"]() {
    if (this.props.home) this.props.home.login();
    return true;
  }
}

export class CopyMeetingInfo extends Element {
  constructor(props) {
    super();
    this.shownPopup = null;
    this.inviteState = props.invitation || {};
  }

  componentDidMount() {
    this.onInvitationChange = () =>
      this.componentUpdate({ inviteState: (this.props.home && this.props.home.invitation) || {} });
    onGlobalEvent("invitation-change", this.onInvitationChange);
  }

  componentWillUnmount() {
    offGlobalEvent("invitation-change", this.onInvitationChange);
    if (this.shownPopup) this.shownPopup.close();
  }

  render(props) {
    const home = props.home;
    if (!home || home.enabledAdhoc) return <div class="copy-meeting-info" />;
    const fromHome = this.inviteState.from === "home";
    const attrs = fromHome ? GetCopyAttr(this.inviteState.copyState) : {};
    return (
      <div class="copy-meeting-info">
        <button
          class="aux copy"
          id="copy-meeting-info"
          label_copied={_("Copied")}
          label_copying={_("Copying")}
          label_copy_failed={_("Failed")}
          {...attrs}
        >
          {_("Copy meeting info")}
        </button>
      </div>
    );
  }

  ["on click at button#copy-meeting-info"]() {
    this.props.home.copyInvitation("home");
    return true;
  }

  // The pointer resting on the button shows the meeting ID.
  ["on mousemove at button#copy-meeting-info"](event, button) {
    this.timer(500, () => this.showMeetingId(button), "idle");
  }

  ["on mouseleave at button#copy-meeting-info"]() {
    this.timer(0, null, "idle");
    if (this.shownPopup) this.shownPopup.close();
  }

  showMeetingId(button) {
    if (this.shownPopup || !button.isConnected) return;
    const access = this.props.home.meetingAccess || {};
    if (!access.online_meeting_id) return;
    this.shownPopup = showPopup(
      button,
      <div class="invitation meeting-id-popup">
        <b>{_("Online meeting ID")}</b>
        {": "}
        <span class="selectable">{access.online_meeting_id}</span>
      </div>,
      { anchorAt: 3, popupAt: 9, ondismiss: () => (this.shownPopup = null) }
    );
  }
}

export class CheckConnectionButton extends Element {
  constructor() {
    super();
    this.popupShown = false;
    this.popup = null;
  }

  componentWillUnmount() {
    if (this.popup) this.popup.close();
  }

  render() {
    return (
      <button class="aux check-connection" id="check-connection">
        {_("Check connection")}
      </button>
    );
  }

  ["on click"]() {
    if (this.popupShown) return true;
    this.popup = showPopup(this, <CheckConnectionPopup />, {
      anchorAt: 7,
      popupAt: 1,
      onready: () => (this.popupShown = true),
      ondismiss: () => {
        this.popup = null;
        this.timer(DISMISS_GRACE_MS, () => {
          this.popupShown = false;
        }, "dismissed");
      },
    });
    return true;
  }
}

export class NavigationButtons extends Element {
  render(props) {
    const home = props.home;
    if (props.position === "bottom") {
      return (
        <nav class="navigation bottom">
          <div class="spacer" />
          {Backend.checkConnection ? <CheckConnectionButton /> : null}
        </nav>
      );
    }
    const current = home ? home.getState().currentScreen : "home";
    return (
      <nav class="navigation top">
        {current !== "home" ? <button class="aux back" id="back">{_("Back")}</button> : null}
        <div class="spacer" />
        <MeetingInfo home={home} />
      </nav>
    );
  }

  ["on click at button#back"]() {
    if (this.props.home) this.props.home.home();
    return true;
  }
}
