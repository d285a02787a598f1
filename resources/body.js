// The main window's body: the sidebar, the banner and the view of the current screen, with the screen controller's
// modal box in a dialog window over it. The box's answer goes back as the box's response.
import { appName, screen } from "./backend.js";
import { init as initUnhandledErrors } from "./debug/ueh.js";
import { GetModalBox, SameModal } from "./dialogs/get-modal-box.js";
import { Sidebar } from "./sidebar/sidebar.js";
import { Update } from "./update/update.js";
import { UpdateBanner } from "./home/update-banner.js";
import { HomeScreen } from "./home/home-screen.js";
import { showDialog } from "./libs/dialog/dialog.js";

initUnhandledErrors(appName);

function readState() {
  return screen ? screen.getState() : { currentScreen: "home", sidebarShown: true };
}

export class Body extends Element {
  // Called again whenever the window patches the body (a model switch, a change of Space): the state read and
  // the open box stay with the body.
  this(props) {
    this.props = props;
    if (this.status === undefined) {
      this.status = readState();
      this.modalBox = null;
    }
  }

  componentDidMount() {
    // Only the main window's body follows the screen; the proxy window shows what it was given.
    this.onScreenChanged = () => {
      if (!Window.this.isMainWindow) return;
      const previous = this.status.modalBox;
      this.status = readState();
      this.componentUpdate();
      this.handleModalBox(this.status.modalBox, previous);
    };
    this.onMeetingEnd = () => {
      this.status = readState();
      const compact = !!(this.props && this.props.compact);
      console.warn("Meeting End. compact=" + compact + " will display screen: " + this.status.currentScreen);
      if (compact && typeof Window.this.setNormalModel === "function") Window.this.setNormalModel();
      else this.componentUpdate();
    };
    onGlobalEvent("screen-change", this.onScreenChanged);
    onGlobalEvent("meeting-end", this.onMeetingEnd);
    this.handleModalBox(this.status.modalBox, undefined);
  }

  componentWillUnmount() {
    offGlobalEvent("screen-change", this.onScreenChanged);
    offGlobalEvent("meeting-end", this.onMeetingEnd);
  }

  // Whether the body shows a meeting's video.
  get isInMeeting() {
    const el = this.querySelector ? this.querySelector("meeting") : null;
    const mode = el ? el.getAttribute("mode") : null;
    console.log("[screen][space] meeting.attributes[mode]=" + mode);
    return mode === "video" || mode === "only-video";
  }

  // The open box follows the screen controller's: a different box closes the open one (without its answer) and
  // opens on the next turn; a box gone from the state is answered "cancel".
  handleModalBox(box, previous) {
    if (SameModal(box, previous) && (this.modalBox || !box)) return;
    if (this.modalBox) {
      const open = this.modalBox;
      this.modalBox = null;
      open.onclose = null;
      open.close();
      if (!box && screen) screen.modalBoxResponse("cancel");
    }
    if (!box) return;
    this.post(() => this.openModalBox(box));
  }

  openModalBox(box) {
    const found = GetModalBox(box);
    if (!found) return;
    const handle = showDialog({ path: "dialogs/" + found.path, params: found.params });
    this.modalBox = handle;
    handle.onclose = (value) => {
      if (this.modalBox === handle) this.modalBox = null;
      const answer = value === undefined || value === null ? "cancel" : value === true ? "true" : String(value);
      if (screen) screen.modalBoxResponse(answer);
    };
  }

  view(name) {
    switch (name) {
      case "meeting":
        // The meeting views come with the meeting's pages; until then their places stay empty.
        if (Window.this.isProxyWindow || (this.props && this.props.compact))
          return <div class="screen-placeholder" id="compact-meeting-view" screen={name} />;
        return <div class="screen-placeholder" id="meeting-view" screen={name} />;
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

  render() {
    const state = this.status;
    const sidebar = state.sidebarShown ? <Sidebar screen={state.currentScreen} /> : null;
    const banner = this.banner();
    return (
      <main class={banner ? "with_banner" : undefined}>
        {sidebar}
        {banner ? <div class="banner">{banner}</div> : null}
        <div class={sidebar ? "view" : "view full"}>{this.view(state.currentScreen)}</div>
      </main>
    );
  }
}
