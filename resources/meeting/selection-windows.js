// The share selection's windows, opened and closed by the main window as the screen ("si2sWindowShown") and the
// screen sharing ("previewWindowShown") say.
import * as Backend from "../backend.js";
import { ownedWindows, readState as read } from "./owned-windows.js";

function sharing() {
  const meeting = Backend.acquireMeeting();
  return meeting && meeting.screenSharing;
}

// Which of the two windows the states ask for.
export function wantedWindows(screenState, sharingState) {
  return {
    si2s: !!(screenState && screenState.si2sWindowShown),
    preview: !!(sharingState && sharingState.previewWindowShown),
  };
}

const sync = ownedWindows({
  si2s: { url: "si2s.htm", width: 640, height: 420 },
  preview: { url: "preview.htm", width: 320, height: 200 },
});

let watching = false;

// Once per page: follows the two events from now on.
export function watchSelectionWindows() {
  if (watching) return;
  watching = true;
  const update = () => {
    const wanted = wantedWindows(read(Backend.screen), read(sharing()));
    sync("si2s", wanted.si2s);
    sync("preview", wanted.preview);
  };
  onGlobalEvent("screen-si2s-change", update);
  onGlobalEvent("preview-window-change", update);
  update();
}
