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
  this(props) {
    this.props = props;
    this.status = readState();
    this.modalBox = null;
  }

  componentDidMount() {
    this.onScreenChanged = () => {
      const previous = this.status.modalBox;
      this.status = readState();
      this.componentUpdate();
      this.handleModalBox(this.status.modalBox, previous);
    };
    onGlobalEvent("screen-change", this.onScreenChanged);
    this.handleModalBox(this.status.modalBox, undefined);
  }

  componentWillUnmount() {
    offGlobalEvent("screen-change", this.onScreenChanged);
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
