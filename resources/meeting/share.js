// The drawing layer over the presented screen: the whiteboard's surface, the size of the shared area and placed on
// it. The screen capture includes this window, so what is drawn here reaches the watchers.
import * as Backend from "../backend.js";
import { readState as read } from "./owned-windows.js";
import { sharePlacement } from "./whiteboard/rules.js";
import { BOARD_BEHAVIORS, answerFileRequests, followBoardSize, reportBoardPosition } from "./whiteboard/board.js";

function sharing() {
  const meeting = Backend.acquireMeeting();
  return meeting && meeting.screenSharing;
}

function whiteboard() {
  const s = sharing();
  return s && s.whiteboard;
}

class ShareWindow extends Element {
  this() {
    this.state = read(whiteboard());
  }
  componentDidMount() {
    // Where the desktop cannot show the screen through this layer, it would hide the presented screen from the
    // presenter: it stays out of sight (the kit has logged why).
    if (!Window.this.seeThrough) {
      Window.this.state = Window.WINDOW_HIDDEN;
      return;
    }
    onGlobalEvent("meeting-screensharing-whiteboard-change", () => {
      this.state = read(whiteboard());
      this.componentUpdate({});
    });
    // A window placed before it shows may be put elsewhere when it does: the place is asked again, a few times at
    // most, until the window is where the area is, and again after each change of the area or of the window's size.
    let tries = 0;
    const place = () => {
      const p = sharePlacement(read(sharing() && sharing().shareWindows));
      if (!p) return;
      const want = [p.x, p.y, p.width, p.height];
      if (Window.this.box("xywh").join() === want.join() || ++tries > 80) return;
      Window.this.move(...want);
      setTimeout(place, 25);
    };
    const again = () => {
      tries = 0;
      place();
    };
    onGlobalEvent("share-windows-change", again);
    window.addEventListener("resize", again);
    place();
    followBoardSize(whiteboard, this.querySelector(".wb-board"));
    reportBoardPosition(this.querySelector(".wb-board"));
  }
  render() {
    return (
      <div class={"share-window" + (this.state.visible ? " drawing" : "")}>
        <div class="wb-board" behavior={BOARD_BEHAVIORS} src="500" />
      </div>
    );
  }
}

answerFileRequests(whiteboard, sharing);
document.body.append(<ShareWindow />);
