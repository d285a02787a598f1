// The whiteboard window, open while the user presents the whiteboard: the drawing toolbar over the drawing surface.
// The module also gives the meeting toolbars their whiteboard button.
import * as Backend from "../backend.js";
import { readState as read } from "./owned-windows.js";
import { WhiteboardToolbar, onToolbarClick } from "./whiteboard/toolbar.js";
import { PICTURE_BOARD_BEHAVIORS, answerFileRequests, followBoardSize, reportBoardPosition } from "./whiteboard/board.js";
import { toolbarView, whiteboardButtonPress } from "./whiteboard/rules.js";

function sharing() {
  const meeting = Backend.acquireMeeting();
  return meeting && meeting.screenSharing;
}

function whiteboard() {
  const s = sharing();
  return s && s.whiteboard;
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
    reportBoardPosition(this.querySelector(".wb-board"));
  }
  ["on click at .wb-toolbar button"](evt, el) {
    onToolbarClick(whiteboard(), el);
  }
  render() {
    return (
      <div class="whiteboard-window">
        <header class="whiteboard-caption">
          <caption>{_("Whiteboard")}</caption>
        </header>
        <WhiteboardToolbar state={this.state} canSave={true} />
        <div class="wb-board" behavior={PICTURE_BOARD_BEHAVIORS} src="500" />
      </div>
    );
  }
}

// A press of the whiteboard button, also chosen from the compact toolbar's "More" menu.
export function pressWhiteboardButton() {
  const board = whiteboard();
  if (!board) return;
  const meeting = Backend.acquireMeeting();
  const video = meeting && meeting.video;
  const act = whiteboardButtonPress(read(board), read(video));
  if (act.view && video) video.changeView({ mode: act.view });
  if (act.showToolbar !== null) board.showToolbar(act.showToolbar);
}

const t = (text) => _p("Conference controls", text);

// The meeting toolbars' whiteboard button, pressed while the drawing toolbar shows.
export class WhiteboardButton extends Element {
  this(props) {
    this.props = props;
  }
  componentDidMount() {
    this.onChange = () => this.componentUpdate({});
    onGlobalEvent("meeting-screensharing-whiteboard-change", this.onChange);
  }
  componentWillUnmount() {
    offGlobalEvent("meeting-screensharing-whiteboard-change", this.onChange);
  }
  render() {
    const shown = toolbarView(read(whiteboard())).shown;
    const disabled = this.props && this.props.disabled;
    return (
      <button
        class="tb-button whiteboard"
        name="whiteboard"
        title={t("Whiteboard")}
        disabled={disabled ? "" : undefined}
        toggled={shown ? "" : undefined}
      >
        <i class="icon" />
        <caption>{t("Whiteboard")}</caption>
      </button>
    );
  }
  ["on click"]() {
    if (!this.hasAttribute("disabled")) pressWhiteboardButton();
    return true;
  }
}

// Only the whiteboard window's own page builds the window and answers its save requests.
if (document.body && document.body.classList.contains("whiteboard")) {
  answerFileRequests(whiteboard, sharing);
  document.body.append(<WhiteboardWindow />);
  // A window the main window opens appears only once its page shows it.
  if (Window.this) Window.this.state = Window.WINDOW_SHOWN;
}
