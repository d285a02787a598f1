// The windows over a screen being presented, opened and closed by the main window as the share windows' state
// ("share-windows-change") says: the drawing layer ("share") while the screen is presented, the whiteboard window
// while the whiteboard is.
import * as Backend from "../backend.js";
import { wantedShareWindows } from "./whiteboard/rules.js";

function shareWindows() {
  const meeting = Backend.acquireMeeting();
  return meeting && meeting.screenSharing && meeting.screenSharing.shareWindows;
}

function read(object) {
  const state = object && typeof object.getState === "function" ? object.getState() : undefined;
  return state || {};
}

// The drawing layer places itself over the shared area once the capture reports it.
const WINDOWS = {
  share: { url: "share.htm", width: 320, height: 200 },
  whiteboard: { url: "whiteboard.htm", width: 800, height: 600 },
};

const open = {};

function sync(name, wanted) {
  const current = open[name];
  const alive = !!current && current.isAlive;
  if (wanted && !alive) {
    const w = WINDOWS[name];
    open[name] = new Window({ url: new URL(w.url, import.meta.url).href, width: w.width, height: w.height });
  } else if (!wanted && alive) {
    current.close();
    open[name] = null;
  }
}

let watching = false;

// Once per page: follows the share windows' state from now on.
export function watchShareWindows() {
  if (watching) return;
  watching = true;
  const update = () => {
    const wanted = wantedShareWindows(read(shareWindows()));
    sync("share", wanted.share);
    sync("whiteboard", wanted.whiteboard);
  };
  onGlobalEvent("share-windows-change", update);
  update();
}
