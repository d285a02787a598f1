// The script of the main and proxy windows: it picks the window's model (the full window, the compact window of a
// meeting, or the proxy window that stands in for the main one), draws the caption and buttons, follows the window's
// size class and monitor, answers the close request and persists the window's place.
import { appName, i18n, meeting, screen } from "../backend.js";
import { Body, viewsNeededAtStart } from "../body.js";
import { InstrumentalBodyView } from "../i18n/instrumental.js";
import { replaceWindow } from "../libs/helpers.js";
import * as Settings from "../libs/settings.js";

const SMALL_WIDTH = 900;
const SMALL_HEIGHT = 750;
const NORMAL_MIN = [800, 600];
const NORMAL_SIZE = [1024, 768];
const COMPACT_MIN = [200, 113];
const COMPACT_SIZE = [300, 190];
const COMPACT_MAX_WIDTH = 800;
const COMPACT_MAX_HEIGHT = 600;
const COMPACT_EXTRAS_MIN_HEIGHT = 380;
const FIRST_VIDEO_HEIGHT = 158;
// The height of the compact window's extra section; shrinking remembers what it was.
let compactExtraHeight = 450;

export function Header({ compact, maximized }) {
  if (compact) {
    return (
      <header class="window compact">
        <div class="window-button" role="window-close" title={_("Close")} />
      </header>
    );
  }
  return (
    <header class="window">
      <caption class="caption" role="window-caption">{appName}</caption>
      <div class="window-button" role="window-minimize" title={_("Minimize")} />
      <div class="window-button" role="window-maximize" title={maximized ? _("Restore") : _("Maximize")} />
      <div class="window-button" role="window-close" title={_("Close")} />
    </header>
  );
}

export function windowSizeClass(width, height) {
  return width < SMALL_WIDTH || height < SMALL_HEIGHT ? "small" : "normal";
}

// The compact window's place on its work area (x, y, width, height), from a stored placement or the defaults, with
// its size limits. With extras the window also shows the compact view's extra section below the video.
export function computeLocation(workarea, extras, placement) {
  const p = placement || [];
  const [ax, ay, aw, ah] = workarea;
  const width = p[2] ?? COMPACT_SIZE[0];
  let height = p[3] ?? COMPACT_SIZE[1];
  const x = p[0] ?? ax + aw - width;
  const y = p[1] ?? 0;
  const extra = p[5] ?? 0;
  let minHeight = COMPACT_MIN[1];
  if (!extras && p[5] !== undefined) {
    height = Math.max(COMPACT_SIZE[1], height - extra);
    minHeight = height;
  } else if (extras && p[5] === undefined) {
    height = Math.max(COMPACT_EXTRAS_MIN_HEIGHT, height + compactExtraHeight);
    minHeight = ah;
  }
  return {
    location: [x, y, width, height],
    min: [COMPACT_MIN[0], Math.max(COMPACT_MIN[1], minHeight / 2)],
    max: [COMPACT_MAX_WIDTH, Math.max(COMPACT_MAX_HEIGHT, minHeight)],
  };
}

const kit = Window.this;
const isProxyPage = !!(kit && kit.isProxyWindow);
const isMainPage = !!(kit && kit.isMainWindow);
let reloading = false;
let proxyRoleTaken = false;
let modeBeforeProxy = null;

function log(...parts) {
  console.log(parts.join(""));
}

function headerElement() {
  let header = document.querySelector("body > header");
  if (!header) {
    header = document.createElement("header");
    document.body.prepend(header);
  }
  return header;
}

function patchHeader(compact) {
  headerElement().patch(<Header compact={compact} maximized={kit.state === Window.WINDOW_MAXIMIZED} />);
}

function instrumentalStyle() {
  if (document.querySelector("link[data-instrumental]")) return;
  const link = document.createElement("link");
  link.rel = "stylesheet";
  link.href = new URL("../i18n/instrumental.css", import.meta.url).href;
  link.dataset.instrumental = "";
  document.head.append(link);
}

function patchBody(compact) {
  let main = document.querySelector("body > main");
  if (!main) {
    main = document.createElement("main");
    document.body.append(main);
  }
  // The translators' collecting mode shows what it collected instead of the screens.
  if (globalThis.instrumentalMode && isMainPage) {
    instrumentalStyle();
    main.patch(<InstrumentalBodyView key="instrumental" />);
    return;
  }
  main.patch(<Body key={compact ? "body_compact" : "body_normal"} compact={compact} />);
}

function bodyComponent() {
  return document.querySelector("body > main");
}

function isInMeeting() {
  const body = bodyComponent();
  return !!(body && body.isInMeeting);
}

function compactView() {
  return document.querySelector("meeting.compact, .compact-meeting-view");
}

function relativeBox() {
  const [x, y, width, height] = kit.box("xywh", "border");
  const [sx, sy] = kit.screenBox("frame", "xywh");
  return [x - sx, y - sy, width, height];
}

// The size the window was asked for last, until it reports that size: the window manager answers a change between
// the normal and the compact window late, and a box read before then (the new place with the old size, say) is not
// the window's own. Storing it would bring the window back at the wrong size at every later change.
let askedSize = null;
let askedAt = 0;
const ASKED_SIZE_WAIT_MS = 2000;

function moveOnMonitor(monitor, [x, y, width, height]) {
  const [sx, sy] = kit.screenBox("frame", "xywh");
  askedSize = [width, height];
  askedAt = Date.now();
  replaceWindow(kit, monitor, [sx + x, sy + y, width, height]);
}

// The window's box to store, or null while a size asked of it is still on its way (for a while at most: a window
// manager may give another size, and that one stands).
function settledBox() {
  const box = relativeBox();
  if (askedSize && (box[2] !== askedSize[0] || box[3] !== askedSize[1]) && Date.now() - askedAt < ASKED_SIZE_WAIT_MS)
    return null;
  askedSize = null;
  return box;
}

function setVideoHeight(height) {
  const view = compactView();
  if (view) view.setAttribute("video-height", String(height));
}

function videoHeight() {
  const view = compactView();
  const value = view ? parseInt(view.getAttribute("video-height"), 10) : NaN;
  return Number.isFinite(value) ? value : FIRST_VIDEO_HEIGHT;
}

function clearLimits() {
  kit.minSize = [0, 0];
  kit.maxSize = [0, 0];
}

function workareaOnMonitor() {
  const [ax, ay, aw, ah] = kit.screenBox("workarea", "xywh");
  const [sx, sy] = kit.screenBox("frame", "xywh");
  return [ax - sx, ay - sy, aw, ah];
}

let limits = null;

export function setWindowModel(model) {
  log("setWindowModel model=", model.name);
  Settings.saveState(true);
  Settings.setSwitching(true);
  try {
    // The page's first model has none to leave.
    if (typeof kit.detachModel === "function") kit.detachModel();
    Object.setPrototypeOf(kit, model.prototype);
    limits = kit.attachModel();
    clearLimits();
    Settings.restoreState();
    if (limits) {
      kit.minSize = limits.min;
      kit.maxSize = limits.max || [0, 0];
    }
  } finally {
    Settings.setSwitching(false);
  }
}

// The full window of the main page.
export class NormalWindow extends Window {
  attachModel() {
    patchBody(false);
    patchHeader(false);
    this.isResizable = true;
    this.isMaximizable = true;
    return { min: NORMAL_MIN, max: null };
  }
  detachModel() {
    this.state = Window.WINDOW_SHOWN;
  }
  setCompactModel() {
    setWindowModel(CompactWindow);
  }
  setNormalModel() {}
  isCompact() {
    return false;
  }
  store(data) {
    if (this.state !== Window.WINDOW_SHOWN) return;
    const placement = settledBox();
    if (!placement) return;
    data.fullMonitor = this.monitor;
    data.fullPlacement = placement;
  }
  restore(data) {
    if (data.fullMonitor === undefined || !data.fullPlacement) {
      const [ax, ay, aw, ah] = workareaOnMonitor();
      const [width, height] = NORMAL_SIZE;
      moveOnMonitor(0, [ax + (aw - width) / 2, ay + (ah - height) / 2, width, height]);
      return;
    }
    moveOnMonitor(data.fullMonitor, data.fullPlacement);
  }
  onSpaceChange() {
    if (isMainPage && this.isOnActiveSpace !== false) patchBody(false);
    log("[screen][space] normal wnd onSpaceChange");
    createProxyIfNeeded();
  }
}

// The small window of a meeting in compact view, on the main page.
export class CompactWindow extends Window {
  attachModel() {
    if (this.state === Window.WINDOW_FULL_SCREEN || this.state === Window.WINDOW_MAXIMIZED)
      this.state = Window.WINDOW_SHOWN;
    patchBody(true);
    patchHeader(true);
    const view = compactView();
    const where = computeLocation(workareaOnMonitor(), !!(view && view.hasAttribute("extras")));
    this.isResizable = true;
    this.isMaximizable = false;
    return { min: where.min, max: where.max };
  }
  detachModel() {}
  setCompactModel() {}
  setNormalModel() {
    setWindowModel(NormalWindow);
  }
  isCompact() {
    return true;
  }
  store(data) {
    if (!(meeting && meeting.inMeeting)) return;
    const placement = settledBox();
    if (!placement) return;
    data.compactMonitor = this.monitor;
    const view = compactView();
    if (view) {
      placement[4] = videoHeight();
      placement[5] = placement[3] - videoHeight();
    }
    data.compactPlacement = placement;
  }
  restore(data) {
    if (data.compactMonitor === undefined || !data.compactPlacement) {
      setVideoHeight(FIRST_VIDEO_HEIGHT);
      moveOnMonitor(this.monitor, computeLocation(workareaOnMonitor(), false).location);
      return;
    }
    const placement = data.compactPlacement;
    if (placement[4] !== undefined) setVideoHeight(placement[4]);
    moveOnMonitor(data.compactMonitor, computeLocation(workareaOnMonitor(), false, placement).location);
  }
  onSpaceChange() {
    log("[screen][space] compact wnd onSpaceChange");
    createProxyIfNeeded();
  }
}

// The proxy window's model: compact, placed on the main window's monitor, and of one size only: its limits hold it
// at the compact size its place always has, so that the page can still move it there.
export class CompactProxyWindow extends CompactWindow {
  attachModel() {
    super.attachModel();
    const [, , width, height] = computeLocation(workareaOnMonitor(), false).location;
    return { min: [width, height], max: [width, height] };
  }
  onSpaceChange() {}
  restore() {
    const main = uikit.windows().find((w) => w.document && w.document.documentElement.id === "window-main");
    const monitor = main ? main.Window.this.monitor : this.monitor;
    log("[spaces] compactProxy restore screen=", monitor);
    setVideoHeight(FIRST_VIDEO_HEIGHT);
    moveOnMonitor(monitor, computeLocation(workareaOnMonitor(), false).location);
  }
  // The main page takes the proxy role while the screen says the proxy window is shown, and gives it up after.
  static createIfNeeded() {
    createProxyIfNeeded();
  }
}

function createProxyIfNeeded() {
  if (!screen) return;
  const state = screen.getState();
  log("[screen][space] proxy createIfNeeded: proxy.shown=", state.proxyWindowShown, ", in_meeting=", isInMeeting());
  const video = meeting && meeting.video;
  if (state.proxyWindowShown && !proxyRoleTaken) {
    screen.switchToProxyWindow();
    const videoState = video ? video.getState() : undefined;
    if (videoState) {
      modeBeforeProxy = videoState.mode;
      video.changeView("compact");
      log("[screen][space] changeView to compact");
    }
    proxyRoleTaken = true;
    patchBody(true);
  } else if (!state.proxyWindowShown && proxyRoleTaken) {
    const lobbyShown = meeting && meeting.lobby && meeting.lobby.getState();
    if (isInMeeting() && video && !lobbyShown) {
      video.changeView(modeBeforeProxy);
      log("[screen][space] closed proxy, changeView to ", modeBeforeProxy);
    }
    proxyRoleTaken = false;
  }
}

let sizeClass = null;
function updateSizeClass() {
  const next = windowSizeClass(window.innerWidth, window.innerHeight);
  if (next === sizeClass) return;
  sizeClass = next;
  kit.mediaVars({ "window-size": next });
}

let moveTimer = null;
function reportMonitor() {
  if (screen) screen.setWindowOnMonitor(kit.monitor);
}

// The compact window grows by its extra section, or shrinks back to its video.
function expand() {
  const where = computeLocation(workareaOnMonitor(), true, relativeBox());
  const former = relativeBox()[3];
  clearLimits();
  moveOnMonitor(kit.monitor, where.location);
  kit.minSize = where.min;
  kit.maxSize = where.max;
  setVideoHeight(former);
}

function shrink(whenDone) {
  const box = relativeBox();
  const where = computeLocation(workareaOnMonitor(), false, box);
  clearLimits();
  compactExtraHeight = box[3] - videoHeight();
  moveOnMonitor(kit.monitor, [box[0], box[1], box[2], videoHeight()]);
  kit.minSize = where.min;
  kit.maxSize = where.max;
  if (whenDone) whenDone();
}

// What the window shows at once comes whole in its first drawing: views loaded on first use are awaited here when
// the window starts on one of them.
const startViews = kit ? viewsNeededAtStart(isProxyPage) : null;
if (startViews) await startViews;

if (kit) {
  kit.caption = appName || "";

  // File dialogs open from the main window, even while the proxy stands in for it.
  const selectFile = Window.prototype.selectFile;
  Window.prototype.selectFile = function (...args) {
    if (screen && screen.getState().proxyWindowShown) screen.showMainWindow();
    return selectFile.apply(this, args);
  };

  onGlobalEvent("screen-change", () => kit.onSpaceChange());
  if (i18n && i18n.rtl) document.documentElement.setAttribute("dir", "rtl");
  setWindowModel(isProxyPage ? CompactProxyWindow : NormalWindow);
  kit.expand = expand;
  kit.shrink = shrink;

  updateSizeClass();
  reportMonitor();
  window.addEventListener("resize", updateSizeClass);
  kit.on("size", updateSizeClass);
  // The first layout can come after this script has run, with no resize after it when the window already has its
  // size: the class read above would then stay that of an unsized page.
  new ResizeObserver(updateSizeClass).observe(document.documentElement);
  kit.on("statechange", () => {
    patchHeader(kit.isCompact());
    if (!Settings.getSwitching()) Settings.saveState();
  });
  kit.on("move", () => {
    clearTimeout(moveTimer);
    moveTimer = setTimeout(reportMonitor, 1000);
  });
  window.addEventListener("focus", () => screen && screen.notifyMainWindowActivate(1));

  Settings.add(kit);
  Settings.restoreState(true);
}

document.addEventListener("click", (event) => {
  const button = event.target.closest ? event.target.closest(".window-button") : null;
  if (!button || !kit) return;
  switch (button.getAttribute("role")) {
    case "window-minimize":
      kit.state = Window.WINDOW_MINIMIZED;
      break;
    case "window-maximize":
      kit.state = kit.state === Window.WINDOW_MAXIMIZED ? Window.WINDOW_SHOWN : Window.WINDOW_MAXIMIZED;
      break;
    case "window-close":
      if (closeAllowed(document)) kit.close();
      break;
  }
});

// Whether a close asked of the window goes ahead: the proxy closes, the compact window minimizes instead, the main
// window asks the screen controller.
function closeAllowed(target) {
  if (isProxyPage) return true;
  if (target !== document) return true;
  if (kit.isCompact()) {
    kit.state = Window.WINDOW_MINIMIZED;
    return false;
  }
  if (reloading) return true;
  return !screen || screen.closeMainWindowRequest();
}

document.addEventListener("closerequest", (event) => {
  if (event.target !== document) return;
  if (!closeAllowed(event.target)) event.preventDefault();
});

window.addEventListener("pagehide", () => {
  if (isMainPage && !reloading && screen) screen.notifyMainWindowClosed();
  log("[screen][space] beforeunload main=", isMainPage);
});

document.addEventListener("reloaddocument", (event) => {
  event.preventDefault();
  setTimeout(() => {
    reloading = true;
    location.reload();
  }, 0);
});
