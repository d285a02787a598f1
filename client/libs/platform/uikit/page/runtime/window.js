// ---- Ending a page: components unmount, timers stop.

let unloaded = false;
window.addEventListener("pagehide", () => {
  unloaded = true;
  if (document.documentElement) unmounting(document.documentElement);
});

// ---- The kit's window, links, clipboard and folders, over the kit's native object.

const native = () => {
  const n = globalThis.UIKitNative;
  if (!n) throw new TypeError("the kit is not available in this page");
  return n;
};

const windowListeners = new Map(); // kit event name -> [{handler, listener}]
const WINDOW_EVENTS = { move: "uikit-configure", size: "uikit-configure", statechange: "uikit-statechange" };

// Windows this page opened, with the parameters each was given: the pages share one script process, so the
// parameters (functions included) reach the other page as live values.
const opened = new Map(); // WindowProxy -> parameters

class KitWindow {
  // Whether the page's transparent parts show the desktop beneath: asked by a root with the frame "transparent",
  // granted only on a compositing desktop.
  seeThrough = false;
  static FRAME_WINDOW = 1;
  static DIALOG_WINDOW = 2;
  static POPUP_WINDOW = 3;
  static WINDOW_SHOWN = 1;
  static WINDOW_MINIMIZED = 2;
  static WINDOW_MAXIMIZED = 3;
  static WINDOW_HIDDEN = 4;
  static WINDOW_FULL_SCREEN = 5;

  // With options, opens a window of the page at options.url (relative to this page), above this window and in
  // the same script process; its page reads options.parameters as Window.this.parameters.
  constructor(options) {
    if (!options) return;
    const features = ["popup"];
    if (options.width) features.push("width=" + Math.round(options.width));
    if (options.height) features.push("height=" + Math.round(options.height));
    const proxy = window.open(new URL(options.url, document.baseURI).href, "_blank", features.join(","));
    if (!proxy) throw new TypeError("the window could not be opened: " + options.url);
    opened.set(proxy, options.parameters);
    this.proxy = proxy;
    this.type = options.type || KitWindow.FRAME_WINDOW;
  }
  // What the opener gave this window.
  get parameters() {
    if (this.proxy) return opened.get(this.proxy);
    const opener = window.opener;
    return opener && opener.uikit ? opener.uikit.parametersOf(window) : undefined;
  }
  get parent() {
    const opener = window.opener;
    return opener && opener.Window ? opener.Window.this : null;
  }
  get isAlive() {
    return this.proxy ? !this.proxy.closed : true;
  }
  // A modal window takes the input away from its opener while it is shown.
  setModal(on) {
    return native().windowSetModal(!!on);
  }
  // A rectangle of the window, the screen or its work area: part "xywh" (default), "rect", "position",
  // "dimension", "width", "height" or "left"/"top"; of "border" or "client"; in screen pixels.
  box(part = "xywh", edge = "border") {
    const info = native().windowInfo();
    let r = info.frame;
    if (edge === "client") r = { x: r.x, y: r.y, width: window.innerWidth, height: window.innerHeight };
    return pick(r, part);
  }
  // The monitor's whole area ("frame") or work area ("workarea") of the window's monitor.
  screenBox(what = "frame", part = "xywh") {
    const info = native().windowInfo();
    return pick(what === "workarea" ? info.workarea : info.screen, part);
  }
  get monitor() {
    return native().windowInfo().monitor;
  }
  get devicePixelRatio() {
    return window.devicePixelRatio;
  }
  move(x, y, width, height) {
    return native().windowMove(Math.round(x), Math.round(y), Math.round(width || 0), Math.round(height || 0));
  }
  moveTo(monitor, x, y, width, height) {
    return this.move(x, y, width, height);
  }
  get state() {
    return native().windowInfo().state;
  }
  set state(value) {
    // A window that may not be minimized or maximized stays as it is.
    if (value === KitWindow.WINDOW_MINIMIZED && this._minimizable === false) return;
    if (value === KitWindow.WINDOW_MAXIMIZED && this._maximizable === false) return;
    native().windowSetState(value);
  }
  get caption() {
    return document.title;
  }
  set caption(text) {
    document.title = text;
  }
  set isResizable(on) {
    native().windowSetResizable(!!on);
    // Maximizing follows resizing.
    if (this._minimizable !== undefined || this._maximizable !== undefined)
      native().windowSetFunctions(this.isMinimizable, this.isMaximizable);
  }
  // Whether the window manager offers to minimize and to maximize the window (both by default).
  get isMinimizable() {
    return this._minimizable !== false;
  }
  set isMinimizable(on) {
    this._minimizable = !!on;
    native().windowSetFunctions(this.isMinimizable, this.isMaximizable);
  }
  get isMaximizable() {
    return this._maximizable !== false;
  }
  set isMaximizable(on) {
    this._maximizable = !!on;
    native().windowSetFunctions(this.isMinimizable, this.isMaximizable);
  }
  // Whether the window stays above the others.
  get isTopmost() {
    return this._topmost === true;
  }
  set isTopmost(on) {
    this._topmost = !!on;
    native().windowSetTopmost(this._topmost);
  }
  set minSize([width, height]) {
    this._min = [width, height];
    native().windowSetLimits(width, height, ...(this._max || [0, 0]));
  }
  set maxSize([width, height]) {
    this._max = [width, height];
    native().windowSetLimits(...(this._min || [0, 0]), width, height);
  }
  activate() {
    return native().windowActivate();
  }
  close(value) {
    this.closeValue = value;
    if (this.proxy) {
      if (!this.proxy.closed) this.proxy.close();
      opened.delete(this.proxy);
      return true;
    }
    return native().windowClose();
  }
  // Media variables the style sheets select on, kept as attributes of the root element.
  mediaVars(vars) {
    const root = document.documentElement;
    if (vars === undefined) {
      const out = {};
      for (const a of root.attributes) out[a.name] = a.value;
      return out;
    }
    for (const [name, value] of Object.entries(vars)) {
      if (value === undefined || value === null || value === false) root.removeAttribute(name);
      else root.setAttribute(name, value === true ? "" : String(value));
    }
    return true;
  }
  mediaVar(name, value) {
    if (value === undefined) return document.documentElement.getAttribute(name);
    return this.mediaVars({ [name]: value });
  }
  // "move", "size" and "statechange" of the window, besides the page's own events.
  on(name, handler) {
    const kitName = WINDOW_EVENTS[name];
    const type = kitName || name;
    const listener = (evt) => handler.call(this, evt);
    if (!windowListeners.has(type)) windowListeners.set(type, []);
    windowListeners.get(type).push({ handler, listener });
    window.addEventListener(type, listener);
    return this;
  }
  off(handler) {
    for (const [type, list] of windowListeners) {
      for (const l of list.filter((l) => l.handler === handler)) window.removeEventListener(type, l.listener);
      windowListeners.set(type, list.filter((l) => l.handler !== handler));
    }
    return this;
  }
  timer(ms, callback, name) {
    return document.timer(ms, callback, name);
  }
  // Asks the user for a file: options mode ("open", "open-multiple", "save", "folder"), filter ("Label|*.a;*.b|
  // ..."), caption and path. Resolves to the file's URL (an array of them for "open-multiple"), or null when the
  // user cancelled.
  selectFile(options = {}) {
    const mode = String(options.mode || "open");
    const token = native().selectFile(mode, String(options.filter || ""), String(options.caption || ""), String(options.path || ""));
    if (!token) return Promise.resolve(null);
    return new Promise((resolve) => pendingFiles.set(token, { resolve, multiple: mode === "open-multiple" }));
  }
}
KitWindow.this = new KitWindow();
// A transparent frame: no frame at all (see below), and the page's transparent parts show the desktop beneath,
// known before the page's own scripts run.
if (document.documentElement && document.documentElement.getAttribute("window-frame") === "transparent" &&
    globalThis.UIKitNative)
  KitWindow.this.seeThrough = !!native().windowSetSeeThrough();

const pendingFiles = new Map(); // token -> {resolve, multiple}
window.addEventListener("uikit-fileselected", (evt) => {
  const pending = pendingFiles.get(evt.detail.token);
  if (!pending) return;
  pendingFiles.delete(evt.detail.token);
  const urls = (evt.detail.files || []).map((path) => URL.fromPath(path));
  pending.resolve(urls.length === 0 ? null : pending.multiple ? urls : urls[0]);
});

// Files dropped on the window, as the kit checked them: a "drop" event at the element under the point, carrying
// their file URLs as an open dialog's answer gives them.
window.addEventListener("uikit-filesdropped", (evt) => {
  const { x, y, files } = evt.detail || {};
  const urls = (files || []).map((path) => URL.fromPath(path));
  if (urls.length === 0) return;
  const target = document.elementFromPoint(Number(x) || 0, Number(y) || 0) || document.body || document.documentElement;
  target.dispatchEvent(new CustomEvent("drop", { bubbles: true, cancelable: true, detail: { files: urls } }));
});

function pick(r, part) {
  switch (part) {
    case "rect":
      return [r.x, r.y, r.x + r.width, r.y + r.height];
    case "position":
      return [r.x, r.y];
    case "dimension":
      return [r.width, r.height];
    case "width":
      return r.width;
    case "height":
      return r.height;
    case "left":
      return r.x;
    case "top":
      return r.y;
    default:
      return [r.x, r.y, r.width, r.height];
  }
}

const LAUNCHABLE = /^(https?|mailto):/i;
const Env = {
  PLATFORM: "Linux",
  OS: "Linux",
  // Opens a web or mail link with the system; anything else is refused.
  launch(url) {
    url = String(url);
    if (!LAUNCHABLE.test(url)) {
      console.warn("Env.launch refused a link that is not http, https or mailto");
      return false;
    }
    return native().launch(url);
  },
  // A folder of the app by its kit name ("USER_APPDATA", "downloads"), or undefined.
  path(name) {
    return native().folders()[name];
  },
  // The modifier keys held at this moment: {control, shift, alt}; null without the kit.
  modifierKeys() {
    return globalThis.UIKitNative ? native().modifierKeys() : null;
  },
};

const Clipboard = {
  readText: () => native().clipboardText(),
  writeText: (text) => native().setClipboardText(String(text)),
  read: () => ({ text: native().clipboardText() }),
  write: (data) => native().setClipboardText(String(typeof data === "string" ? data : (data && data.text) || "")),
  hasPicture: () => !!globalThis.UIKitNative && native().clipboardHasPicture(),
  // Saves the clipboard's picture as a new PNG file in one of the app's folders; false when there is none.
  savePicture: (path) => native().clipboardSavePicture(String(path)),
};

// A file URL of a local path, and back.
URL.fromPath = (path) =>
  "file://" + String(path).split("/").map((part) => encodeURIComponent(part)).join("/");
// A local picture as an element's source: WebKit shows no file URL on the app's pages, so the kit reads it.
URL.localPicture = (path) => "this://app/.uikit-file/" + encodeURIComponent(URL.fromPath(path));
URL.toPath = (url) => {
  const u = new URL(url);
  if (u.protocol !== "file:") throw new TypeError("not a file URL: " + url);
  return decodeURIComponent(u.pathname);
};

const uikit = {
  isUnloaded: () => unloaded,
  parametersOf: (proxy) => opened.get(proxy),
  // The windows this page opened that are still open.
  windows() {
    for (const proxy of opened.keys()) if (proxy.closed) opened.delete(proxy);
    return Array.from(opened.keys());
  },
  clock: () => clock,
  // Replaces the clock of the runtime's timers (tests); null restores the real one.
  setClockForTesting(c) {
    clock = c || realClock;
  },
  realClock,
};

Object.assign(globalThis, {
  JSX,
  Element,
  Event,
  Window: KitWindow,
  Env,
  Clipboard,
  onGlobalEvent,
  offGlobalEvent,
  _,
  _p,
  uikit,
});
if (globalThis.__uikitExtensions) for (const extend of globalThis.__uikitExtensions) extend(uikit);
