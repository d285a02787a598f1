// The highlight frame's page: follows the shared area, and stays hidden while there is none.
import { frameBox, shareWindowsState } from "./highlight-window.js";

function place() {
  const box = frameBox(shareWindowsState());
  if (!box) {
    Window.this.state = Window.WINDOW_HIDDEN;
    return;
  }
  Window.this.move(box.x, box.y, box.width, box.height);
  Window.this.state = Window.WINDOW_SHOWN;
}

onGlobalEvent("share-windows-change", place);
place();
