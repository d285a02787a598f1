// The main window's body: the sidebar, the banner and the view of the current screen, with the screen controller's
// modal box in a dialog window over it. The box's answer goes back as the box's response.
import { appName, phone, screen } from "./backend.js";
import { init as initUnhandledErrors } from "./debug/ueh.js";
import { GetModalBox, SameModal } from "./dialogs/get-modal-box.js";
import { Sidebar } from "./sidebar/sidebar.js";
import { HomeScreen, homeViewNeededAtStart } from "./home/home-screen.js";
import { showDialog } from "./libs/dialog/dialog.js";
import { watchSelectionWindows } from "./meeting/selection-windows.js";
import { watchHighlightWindow } from "./meeting/highlight-window.js";
import { watchShareWindows } from "./meeting/share-windows.js";

initUnhandledErrors(appName);

function readState() {
  return screen ? screen.getState() : { currentScreen: "home", sidebarShown: true };
}

// The views of screens and banners (and the phone's error popup) that the first window seldom shows come with their
// modules on first use, so that the window's start reads and runs only what the home screen needs. Until its module
// is there such a view draws nothing, and the body draws again once it has come.
const LAZY_VIEWS = {
  meeting: "./meeting/meeting.js",
  messages: "./chats/chats.js",
  phone: "./phone/phone.js",
  contacts: "./contacts/contacts-view.js",
  active_call: "./chats/active-call-banner.js",
  security_code: "./meeting/security-code/security-code.js",
  update: "./update/update.js",
  progress: "./phone/progress-screen.js",
  contact_unavailable: "./chats/contact-unavailable.js",
  incoming_call: "./phone/incoming-call.js",
  update_available: "./home/update-banner.js",
  phone_error: "./phone/error-popup.js",
};
const lazyModules = new Map();
const lazyLoads = new Map();

// The style sheets of the screens other than home: the main window's page starts without them and takes them all
// with the first view above it shows (or a phone error popup), each just before the sheet of the page that names it
// in its data-screen-sheets, so that they apply in the order of mainwindow.css. A page that names none has them
// already.
let screenSheets = null;
let screenSheetsLoaded = false;

function loadScreenSheets() {
  if (screenSheets) return screenSheets;
  const loads = [];
  for (const before of document.querySelectorAll("link[data-screen-sheets]")) {
    for (const path of before.getAttribute("data-screen-sheets").split(/\s+/).filter(Boolean)) {
      const link = document.createElement("link");
      link.rel = "stylesheet";
      link.href = new URL(path, document.baseURI).href;
      link.setAttribute("data-dialog-href", "");
      // A sheet that does not load leaves its rules out, as a missing sheet of the page would.
      loads.push(
        new Promise((resolve) => {
          link.onload = resolve;
          link.onerror = () => {
            console.error("Style sheet " + path + " failed to load");
            resolve();
          };
        }),
      );
      before.before(link);
    }
  }
  screenSheets = Promise.all(loads).then(() => {
    screenSheetsLoaded = true;
  });
  if (!loads.length) screenSheetsLoaded = true;
  return screenSheets;
}

// Whether the screens' sheets are there, starting their load if not.
function screenSheetsReady() {
  loadScreenSheets();
  return screenSheetsLoaded;
}

function loadLazy(path) {
  if (lazyModules.has(path)) return Promise.resolve(lazyModules.get(path));
  let load = lazyLoads.get(path);
  if (!load) {
    load = Promise.all([import(path), loadScreenSheets()]).then(
      ([module]) => {
        lazyModules.set(path, module);
        lazyLoads.delete(path);
        return module;
      },
      (e) => {
        lazyLoads.delete(path);
        console.error("View " + path + " failed to load: " + (e && e.message ? e.message : e));
        throw e;
      },
    );
    lazyLoads.set(path, load);
  }
  return load;
}

// The modules of what the window shows at once (the proxy page its compact meeting, a reload the screen and banner
// it was on), for the window to await before the body's first drawing; null when there are none to load.
export function viewsNeededAtStart(proxy) {
  const state = readState();
  const keys = new Set(proxy ? ["meeting"] : []);
  if (LAZY_VIEWS[state.currentScreen]) keys.add(state.currentScreen);
  const banner = screen ? screen.getCurrentBanner() : "";
  if (LAZY_VIEWS[banner]) keys.add(banner);
  const paths = [...keys].map((k) => LAZY_VIEWS[k]).filter((path) => !lazyModules.has(path));
  const loads = paths.map((path) => loadLazy(path).catch(() => null));
  const homeView = state.currentScreen === "home" && screen ? homeViewNeededAtStart(screen.home) : null;
  if (homeView) loads.push(homeView);
  return loads.length ? Promise.all(loads) : null;
}

export class Body extends Element {
  // Called again whenever the window patches the body (a model switch, a change of Space): the state read and
  // the open box stay with the body.
  this(props) {
    this.props = props;
    if (this.status === undefined) {
      this.status = readState();
      this.modalBox = null;
      this.settingsDialog = null;
    }
  }

  componentDidMount() {
    // The share selection's windows and those over a presented screen belong to the main window.
    if (Window.this && Window.this.isMainWindow) {
      watchSelectionWindows();
      watchShareWindows();
      watchHighlightWindow();
    }
    // Only the main window's body follows the screen; the proxy window shows what it was given.
    this.onScreenChanged = () => {
      if (!Window.this.isMainWindow) return;
      const previous = this.status.modalBox;
      this.status = readState();
      if (this.status.settingsShown) {
        if (!this.settingsDialog) this.openSettings();
        this.componentUpdate();
        return;
      }
      this.closeSettingsDialog();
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
    this.onStartCallFailed = (evt) => this.showPhoneErrorPopup(evt.data, false);
    this.onChatAddFail = (evt) => this.showPhoneErrorPopup(evt.data ? evt.data.reason : undefined, true);
    this.onLoginRequired = (evt) => this.showPhoneErrorPopup(evt.data ? evt.data.reason : undefined, false);
    this.onHomeScreenChanged = () => this.componentUpdate();
    onGlobalEvent("screen-change", this.onScreenChanged);
    onGlobalEvent("meeting-end", this.onMeetingEnd);
    onGlobalEvent("phone-outgoing-call-error", this.onStartCallFailed);
    onGlobalEvent("chat-add-fail", this.onChatAddFail);
    onGlobalEvent("login-error", this.onLoginRequired);
    onGlobalEvent("home-screen-change", this.onHomeScreenChanged);
    const fresh = readState();
    if (fresh.settingsShown) this.post(() => this.openSettings());
    else this.handleModalBox(fresh.modalBox, undefined);
  }

  componentWillUnmount() {
    offGlobalEvent("screen-change", this.onScreenChanged);
    offGlobalEvent("meeting-end", this.onMeetingEnd);
    offGlobalEvent("phone-outgoing-call-error", this.onStartCallFailed);
    offGlobalEvent("chat-add-fail", this.onChatAddFail);
    offGlobalEvent("login-error", this.onLoginRequired);
    offGlobalEvent("home-screen-change", this.onHomeScreenChanged);
  }

  // The unhandled-error alert has already shown the error; the body stays as it was.
  componentDidCatch() {
    return true;
  }

  // The settings dialog; when it closes, by itself or because its page could not load, the screen hears it.
  openSettings() {
    if (this.settingsDialog) return;
    const handle = showDialog({ path: "settings/settings.js" });
    this.settingsDialog = handle;
    handle.onclose = () => {
      if (this.settingsDialog !== handle) return;
      this.settingsDialog = null;
      if (screen) screen.closeSettings();
    };
  }

  closeSettingsDialog() {
    const open = this.settingsDialog;
    if (!open) return;
    this.settingsDialog = null;
    open.close();
  }

  // A centred popup stays until the user closes it; the others close by themselves.
  showPhoneErrorPopup(id, isSMS) {
    const PhoneErrorPopup = this.lazyModule("phone_error", "PhoneErrorPopup");
    if (!PhoneErrorPopup || !screenSheetsReady()) {
      Promise.all([loadLazy(LAZY_VIEWS.phone_error), loadScreenSheets()]).then(
        () => this.isConnected && this.showPhoneErrorPopup(id, isSMS),
        () => {},
      );
      return;
    }
    const state = phone ? phone.getState() : {};
    const managed = !!state.managed;
    const centred = (id === "subscription-upgrade-required" || id === "login-required") && !managed;
    const popup = (
      <PhoneErrorPopup level={state.level} managed={managed} id={id} autoClose={!centred} isSMS={!!isSMS} />
    );
    this.popup(popup, centred ? { anchorAt: 5, popupAt: 5, autoClose: false } : { anchorAt: 9, popupAt: 9 });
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

  // A view's component when its module is there; otherwise null, with its module on the way.
  lazyView(key, name) {
    const path = LAZY_VIEWS[key];
    const module = lazyModules.get(path);
    if (module) return module[name];
    loadLazy(path).then(
      () => {
        if (this.isConnected) this.componentUpdate();
      },
      () => {},
    );
    return null;
  }

  // A loaded module's export, or null without starting its load.
  lazyModule(key, name) {
    const module = lazyModules.get(LAZY_VIEWS[key]);
    return module ? module[name] : null;
  }

  // A lazy view's element, or null until its module has come.
  lazyElement(key, name, props) {
    const View = this.lazyView(key, name);
    return View ? <View {...props} /> : null;
  }

  view(name) {
    switch (name) {
      case "meeting": {
        const compact = Window.this.isProxyWindow || (this.props && this.props.compact);
        const View = this.lazyView("meeting", compact ? "CompactMeetingView" : "MeetingView");
        return View ? <View /> : null;
      }
      case "messages": {
        const View = this.lazyView("messages", "ChatsView");
        return View ? <View /> : null;
      }
      case "security_code":
        return this.lazyElement("security_code", "SecurityCode");
      case "update":
        return this.lazyElement("update", "Update");
      case "home":
        return <HomeScreen home={screen ? screen.home : undefined} />;
      case "phone": {
        const View = this.lazyView("phone", "Phone");
        return View ? <View /> : null;
      }
      case "progress":
        return this.lazyElement("progress", "ProgressScreen");
      case "contacts": {
        const View = this.lazyView("contacts", "ContactsView");
        return View ? <View /> : null;
      }
      case "contact_unavailable":
        return this.lazyElement("contact_unavailable", "ContactUnavailable");
      default:
        return <h1>{_("Undefined screen")}</h1>;
    }
  }

  banner() {
    switch (screen ? screen.getCurrentBanner() : "") {
      case "incoming_call":
        return this.lazyElement("incoming_call", "IncomingCall");
      case "active_call": {
        const View = this.lazyView("active_call", "ActiveCallBanner");
        return View ? <View /> : null;
      }
      case "update_available":
        return this.lazyElement("update_available", "UpdateBanner");
      default:
        return null;
    }
  }

  render() {
    const state = this.status;
    const sidebar = state.sidebarShown ? <Sidebar screen={state.currentScreen} /> : null;
    const banner = this.banner();
    return (
      <main with_banner={banner ? "" : undefined}>
        {sidebar}
        {banner ? <div class="banner">{banner}</div> : null}
        <div class={sidebar ? "view" : "view full"}>{this.view(state.currentScreen)}</div>
      </main>
    );
  }
}
