// The highlight frame's window: opened by the main window while the share windows are to be shown, and placed by
// its own page over the area the screen capture last reported.
import * as Backend from "../backend.js";
import { ownedWindows, readState } from "./owned-windows.js";

export function shareWindowsState() {
  const meeting = Backend.acquireMeeting();
  return readState(meeting && meeting.screenSharing && meeting.screenSharing.shareWindows);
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

const sync = ownedWindows({ highlight: { url: "highlight.htm", width: 1, height: 1 } });
let watching = false;

// Once per page: opens and closes the frame window on "share-windows-change" from now on.
export function watchHighlightWindow() {
  if (watching) return;
  watching = true;
  const update = () => sync("highlight", !!shareWindowsState().shareWindowsShown);
  onGlobalEvent("share-windows-change", update);
  update();
}
