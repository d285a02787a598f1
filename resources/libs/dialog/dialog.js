// Dialog windows: a component module shown in a window of its own above the current one, modal, with live
// parameters (the dialog changes the caller's objects and calls its functions directly). The page of every dialog
// is dialog.htm, which runs runDialogPage().
import { screen } from "../../backend.js";

const ALIGN_SCREEN = 5;
const ALIGN_OWNER = -5;
const RESIZE_BORDER = 6;

function readPathAndParams(pathAndParams) {
  if (typeof pathAndParams === "string") return { path: pathAndParams, params: {} };
  return { path: pathAndParams.path, params: pathAndParams.params || {} };
}

function setDisabled(element, disabled) {
  if (element && element.state) element.state.disabled = disabled;
}

// Opens the component module at path (relative to the calling page) in a dialog window. Returns a handle with
// close() and a settable onclose, which gets the dialog's return value.
export function showDialog(pathAndParams) {
  const { path, params } = readPathAndParams(pathAndParams);
  const owner = params.ownerElement;
  setDisabled(owner, true);
  const kit = Window.this;
  const compact = typeof kit.isCompact === "function" && kit.isCompact();
  const minimizedOnWindows = kit.state === Window.WINDOW_MINIMIZED && Env.PLATFORM === "Windows";
  const alignment = compact || minimizedOnWindows ? ALIGN_SCREEN : ALIGN_OWNER;
  const root = document.documentElement;

  let onclose = null;
  let closed = false;
  const closing = (value) => {
    if (closed) return;
    closed = true;
    root.classList.remove("dialog-shown");
    setDisabled(owner, false);
    if (onclose) onclose(value);
  };
  const dialog = new Window({
    type: Window.DIALOG_WINDOW,
    url: new URL("dialog.htm", import.meta.url).href,
    parameters: { path: new URL(path, document.baseURI).href, close: closing, params, alignment },
  });
  root.classList.add("dialog-shown");
  return {
    close() {
      if (dialog.isAlive) dialog.close();
      closing(null);
      setDisabled(owner, false);
      kit.activate();
    },
    set onclose(fn) {
      onclose = fn;
    },
  };
}

// At most one dialog of the pages' own at a time; the screen controller keeps the flag.
export function showFrontendDialog(pathAndParams) {
  if (screen && screen.getState().frontendModalShown) return undefined;
  const handle = showDialog(pathAndParams);
  if (screen) screen.setFrontendModalState(true);
  // The caller's close callback comes on top of ours: setting it must not leave the flag set for good.
  let callerClose = null;
  handle.onclose = (value) => {
    if (screen) screen.setFrontendModalState(false);
    if (callerClose) callerClose(value);
  };
  return {
    close: () => handle.close(),
    set onclose(fn) {
      callerClose = fn;
    },
  };
}

function componentOf(module) {
  if (module.default) return module.default;
  return Object.values(module).find((v) => typeof v === "function" && v.prototype instanceof Element);
}

function numberAttribute(el, name) {
  const v = parseFloat(el.getAttribute(name));
  return Number.isFinite(v) && v > 0 ? Math.round(v) : 0;
}

// The style sheets of the window that opened the dialog, so that its components look as they do there. A sheet
// may name a stand-in for dialogs (the main window's screens' sheets all at once, which the window itself takes
// screen by screen), or none.
function adoptOwnerStyles() {
  const ownerDocument = window.opener && window.opener.document;
  if (!ownerDocument) return;
  for (const link of ownerDocument.querySelectorAll('link[rel="stylesheet"]')) {
    const standIn = link.getAttribute("data-dialog-href");
    if (standIn === "") continue;
    const copy = document.createElement("link");
    copy.rel = "stylesheet";
    copy.href = standIn === null ? link.href : new URL(standIn, ownerDocument.baseURI).href;
    document.head.prepend(copy);
  }
}

function place(el, alignment) {
  const kit = Window.this;
  document.documentElement.classList.add("measuring");
  const natural = el.getBoundingClientRect();
  document.documentElement.classList.remove("measuring");
  const width = numberAttribute(el, "width") || Math.ceil(natural.width);
  const height = numberAttribute(el, "height") || Math.ceil(natural.height);
  const owner = kit.parent;
  const [ax, ay, aw, ah] =
    alignment === ALIGN_OWNER && owner ? owner.box("xywh", "border") : kit.screenBox("workarea", "xywh");
  const resizable = el.hasAttribute("resizable") && el.getAttribute("resizable") !== "false";
  kit.isResizable = resizable;
  // Only a component that says so, in the text "true", may be minimized or maximized.
  kit.isMinimizable = el.getAttribute("minimizable") === "true";
  kit.isMaximizable = el.getAttribute("maximizable") === "true";
  kit.move(ax + Math.max(0, (aw - width) / 2), ay + Math.max(0, (ah - height) / 2), width, height);

  if (resizable) {
    document.documentElement.setAttribute("window-resizable", RESIZE_BORDER + "px");
    const min = [numberAttribute(el, "minwidth"), numberAttribute(el, "minheight")];
    const max = [numberAttribute(el, "maxwidth"), numberAttribute(el, "maxheight")];
    if (min[0] || min[1]) kit.minSize = min;
    if (max[0] || max[1]) kit.maxSize = max;
  }
}

// The dialog page: renders the component with its parameters, sizes and shows the window modal over its owner, and
// closes it with the component's answer.
export async function runDialogPage() {
  const kit = Window.this;
  const { path, close, params, alignment } = kit.parameters || {};
  const i18n = globalThis.ScriptOM && ScriptOM.i18n;
  if (i18n && i18n.rtl) document.documentElement.setAttribute("dir", "rtl");
  adoptOwnerStyles();

  // A dialog whose module cannot load, or holds no component, closes at once with no answer: its caller hears the
  // close instead of waiting for a window that never shows.
  let Component;
  try {
    Component = componentOf(await import(path));
  } catch (e) {
    console.error("Dialog " + path + " failed to load: " + (e && e.message ? e.message : e));
  }
  if (!Component) {
    if (close) close(null);
    kit.close(null);
    return;
  }
  document.body.patch([<Component {...(params || {})} />]);
  const el = document.body.firstElementChild;
  const caption = el.getAttribute("caption") || (el.querySelector("caption") || {}).textContent;
  if (caption) kit.caption = caption;

  let done = false;
  const finish = (value) => {
    if (done) return;
    done = true;
    kit.setModal(false);
    const owner = kit.parent;
    if (owner) owner.activate();
    if (close) close(value);
    if (typeof el.onclose === "function") el.onclose(value);
    kit.close(value);
  };

  document.addEventListener("close-dialog", (evt) => finish(evt.data === undefined ? null : evt.data));
  document.addEventListener("keyup", (evt) => {
    if (evt.key === "Escape") finish(null);
  });
  document.on("click", "header .close-control, header [role='window-close']", () => {
    finish(null);
    return true;
  });
  document.on("click", "footer button", (evt, button) => {
    finish(button.id);
    return true;
  });
  document.on("click", "form [return]", (evt, target) => {
    finish(target.getAttribute("return"));
    return true;
  });
  // The window's own close button, and the page going away by any other path.
  window.addEventListener("closerequest", () => finish(null));
  window.addEventListener("pagehide", () => finish(null));

  // A hidden window gets no animation frames: its size is measured from a layout forced now, with the fonts in.
  await Promise.race([document.fonts.ready, new Promise((resolve) => setTimeout(resolve, 250))]);
  place(el, alignment);
  kit.state = Window.WINDOW_SHOWN;
  kit.setModal(true);
  kit.activate();
}
