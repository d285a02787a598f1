// The main window's body: the sidebar, the banner and the view of the current screen, with the screen controller's
// modal box over it. The box's answer goes back as the box's response.
import { appName, screen } from "./backend.js";
import { init as initUnhandledErrors } from "./debug/ueh.js";
import { GetModalBox, SameModal } from "./dialogs/get-modal-box.js";
import { Sidebar } from "./sidebar/sidebar.js";
import { Update } from "./update/update.js";
import { UpdateBanner } from "./home/update-banner.js";
import { HomeScreen } from "./home/home-screen.js";
import { ModalBox } from "./dialogs/modal-box.js";
import { Alert } from "./dialogs/alert.js";
import { NotAvailable } from "./dialogs/not-available.js";
import { LeaveMeeting } from "./dialogs/leave-meeting.js";
import { AboutPopup } from "./home/about-popup.js";
import { SignupPopup } from "./home/signup-popup.js";
import { AdhocPopup } from "./home/adhoc-popup.js";
import { LoginMessagePopup } from "./home/login-message-popup.js";

initUnhandledErrors(appName);

// The box pages this build carries, by their path in the box table.
const BOX_PAGES = {
  "modal-box.js": ModalBox,
  "alert.js": Alert,
  "not-available.js": NotAvailable,
  "leave-meeting.js": LeaveMeeting,
  "../home/about-popup.js": AboutPopup,
  "../home/signup-popup.js": SignupPopup,
  "../home/adhoc-popup.js": AdhocPopup,
  "../home/login-message-popup.js": LoginMessagePopup,
};

function readState() {
  return screen ? screen.getState() : { currentScreen: "home", sidebarShown: true };
}

export class Body extends Element {
  this(props) {
    this.props = props;
    this.status = readState();
    this.modalBox = null;
  }

  componentDidMount() {
    this.onScreenChanged = () => {
      const previous = this.status.modalBox;
      this.status = readState();
      if (!SameModal(previous, this.status.modalBox)) this.modalBox = this.status.modalBox || null;
      this.componentUpdate();
    };
    onGlobalEvent("screen-change", this.onScreenChanged);
    this.modalBox = this.status.modalBox || null;
    if (this.modalBox) this.componentUpdate();
  }

  componentWillUnmount() {
    offGlobalEvent("screen-change", this.onScreenChanged);
  }

  view(name) {
    switch (name) {
      case "update":
        return <Update />;
      case "home":
        return <HomeScreen home={screen ? screen.home : undefined} />;
      default:
        return <div class="screen-placeholder" screen={name} />;
    }
  }

  banner() {
    const banner = screen ? screen.getCurrentBanner() : "";
    if (banner === "update_available") return <UpdateBanner />;
    return null;
  }

  box() {
    if (!this.modalBox) return null;
    const found = GetModalBox(this.modalBox);
    const Page = found ? BOX_PAGES[found.path] : undefined;
    if (!Page) return null;
    return (
      <div class="box-overlay">
        <Page key={this.modalBox.type} {...found.params} />
      </div>
    );
  }

  render() {
    const state = this.status;
    const sidebar = state.sidebarShown ? <Sidebar screen={state.currentScreen} /> : null;
    const banner = this.banner();
    return (
      <main class={banner ? "with_banner" : undefined}>
        {sidebar}
        {banner ? <div class="banner">{banner}</div> : null}
        <div class={sidebar ? "view" : "view full"}>{this.view(state.currentScreen)}</div>
        {this.box()}
      </main>
    );
  }

  ["on close-dialog"](event) {
    const answer = event.detail ? event.detail.answer : "cancel";
    this.modalBox = null;
    this.componentUpdate();
    if (screen) screen.modalBoxResponse(answer === true ? "true" : String(answer));
    return true;
  }
}
