// The highlight frame's window: opened by the main window while the share windows are to be shown, and placed by
// its own page over the area the screen capture last reported.
import * as Backend from "../backend.js";

export function shareWindowsState() {
  const meeting = Backend.acquireMeeting();
  const object = meeting && meeting.screenSharing && meeting.screenSharing.shareWindows;
  const state = object && typeof object.getState === "function" ? object.getState() : undefined;
  return state || {};
}

// The frame's place on the screen, {x, y, width, height}; null while the windows are not shown or before the
// capture has reported an area (all zero).
export function frameBox(state) {
  if (!state || !state.shareWindowsShown) return null;
  const a = state.shareWindowsArea || {};
  const [left, top, right, bottom] = [a.left, a.top, a.right, a.bottom].map((v) => Number(v) || 0);
  if (right <= left || bottom <= top) return null;
  return { x: left, y: top, width: right - left, height: bottom - top };
}

let frame = null;
let watching = false;

// Once per page: opens and closes the frame window on "share-windows-change" from now on.
export function watchHighlightWindow() {
  if (watching) return;
  watching = true;
  const update = () => {
    const wanted = !!shareWindowsState().shareWindowsShown;
    const alive = !!frame && frame.isAlive;
    if (wanted && !alive) {
      frame = new Window({ url: new URL("highlight.htm", import.meta.url).href, width: 1, height: 1 });
    } else if (!wanted && alive) {
      frame.close();
      frame = null;
    }
  };
  onGlobalEvent("share-windows-change", update);
  update();
}
