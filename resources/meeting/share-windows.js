// The windows over a screen being presented, opened and closed by the main window as the share windows' state
// ("share-windows-change") says: the drawing layer ("share") while the screen is presented, the whiteboard window
// while the whiteboard is.
import * as Backend from "../backend.js";
import { ownedWindows, readState as read } from "./owned-windows.js";
import { wantedShareWindows } from "./whiteboard/rules.js";

function shareWindows() {
  const meeting = Backend.acquireMeeting();
  return meeting && meeting.screenSharing && meeting.screenSharing.shareWindows;
}

// The drawing layer places itself over the shared area once the capture reports it.
const sync = ownedWindows({
  share: { url: "share.htm", width: 320, height: 200 },
  whiteboard: { url: "whiteboard.htm", width: 800, height: 600 },
});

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
