// What the share windows and the whiteboard page show, from the script objects' states alone.

// Which of the two windows the share windows' state asks for.
export function wantedShareWindows(state) {
  const s = state || {};
  return { share: !!s.shareWindowsShown, whiteboard: !!s.whiteboardWindowShown };
}

// The drawing layer covers the shared area, in screen pixels; null until the capture has reported one.
export function sharePlacement(state) {
  const a = state && state.shareWindowsArea;
  if (!a) return null;
  const width = Number(a.right) - Number(a.left);
  const height = Number(a.bottom) - Number(a.top);
  if (!(width > 0 && height > 0)) return null;
  return { x: Number(a.left), y: Number(a.top), width, height };
}

export const TOOLS = ["none", "pen", "eraser", "arrow"];

// The pen colours the toolbar offers; the state's colour may be another (a watcher's is chosen for them).
export const COLORS = ["#2773a7", "#000000", "#FF0000", "#00CC00", "#FFCC00", "#FFFFFF"];

// Whether others may draw, as the toolbar offers it: to the presenter for their own share, to a watching host as a
// request to the presenter; null for anyone else.
export function drawingPermission(state) {
  const s = state || {};
  if (s.presenting) return { allowed: !!s.presentingAnnotationsAllowed };
  if (s.hostControls) return { allowed: !!s.watchingAnnotationsAllowed };
  return null;
}

// The toolbar's look: shown while the drawing layer is; the presenter always has it, a watcher when the toolbar
// was asked for. The chosen tool and colour are marked; clearing everyone's drawings is for hosts and presenters.
export function toolbarView(state) {
  const s = state || {};
  const shown = !!s.visible && (!!s.presenting || !!s.toolbarVisible);
  const tool = TOOLS.includes(s.tool) ? s.tool : "none";
  const color = typeof s.color === "string" ? s.color.toLowerCase() : "";
  return {
    shown,
    tool,
    colors: COLORS.map((c) => ({ color: c, chosen: c.toLowerCase() === color })),
    clearAll: !!s.hostControls,
    permission: drawingPermission(s),
  };
}

// The format a saved picture is asked in: the chosen file's extension in lower case (an empty one when the name has
// none).
export function fileFormat(path) {
  const name = String(path || "").split("/").pop();
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : "";
}

// The name a saved picture is offered under: a shared screen's is a screenshot, anything else the whiteboard.
export function savedPictureName(shareMode) {
  return shareMode === "presenting-screen" || shareMode === "watching-screen" ? "Screenshot.jpg" : "Whiteboard.jpg";
}

// The surface's size in whole pixels for the whiteboard's setSize; null while it has none.
export function boardSize(width, height) {
  const w = Math.floor(Number(width));
  const h = Math.floor(Number(height));
  return w > 0 && h > 0 ? { width: w, height: h } : null;
}

// A press of the meeting toolbar's whiteboard button. A watcher toggles the drawing toolbar, which sits on the
// stage's main slot, so compact view (which has no such slot) is left for the mode it replaced first. The presenter's
// toolbar is always shown: the press changes nothing. `view` is the mode to switch to, or null.
export function whiteboardButtonPress(whiteboardState, videoState) {
  const s = whiteboardState || {};
  if (s.presenting) return { view: null, showToolbar: null };
  const v = videoState || {};
  const back = v.mode === "compact" && typeof v.before_compact_mode === "string" ? v.before_compact_mode : null;
  return { view: back || null, showToolbar: !s.toolbarVisible };
}

// The slot's drawing toolbar: shown while the whiteboard is and a watcher asked for it.
export function slotToolbarShown(whiteboardState) {
  const s = whiteboardState || {};
  return !!s.visible && !!s.toolbarVisible;
}

// The drawing layer over the watched screen on the stage's main slot: there while the whiteboard is and someone else
// presents (the presenter draws in the share layer or the whiteboard window instead).
export function watchingLayerShown(whiteboardState) {
  const s = whiteboardState || {};
  return !!s.visible && !s.presenting;
}
