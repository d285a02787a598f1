// The whiteboard window, open while the user presents the whiteboard: the drawing toolbar over the drawing surface.
import * as Backend from "../backend.js";
import { readState as read } from "./owned-windows.js";
import { WhiteboardToolbar, onToolbarClick } from "./whiteboard/toolbar.js";
import { PICTURE_BOARD_BEHAVIORS, answerFileRequests, followBoardSize } from "./whiteboard/board.js";

function whiteboard() {
  const meeting = Backend.acquireMeeting();
  return meeting && meeting.screenSharing && meeting.screenSharing.whiteboard;
}

class WhiteboardWindow extends Element {
  this() {
    this.state = read(whiteboard());
  }
  componentDidMount() {
    onGlobalEvent("meeting-screensharing-whiteboard-change", () => {
      this.state = read(whiteboard());
      this.componentUpdate({});
    });
    followBoardSize(whiteboard, this.querySelector(".wb-board"));
  }
  ["on click at .wb-toolbar button"](evt, el) {
    onToolbarClick(whiteboard(), el);
  }
  render() {
    return (
      <div class="whiteboard-window">
        <header class="compact">
          <caption>{_("Whiteboard")}</caption>
        </header>
        <WhiteboardToolbar state={this.state} canSave={true} />
        <div class="wb-board" behavior={PICTURE_BOARD_BEHAVIORS} src="500" />
      </div>
    );
  }
}

answerFileRequests(whiteboard);
document.body.append(<WhiteboardWindow />);
