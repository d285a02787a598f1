// The lobby in a window of its own: a fixed size centred on the work area, kept on top, shown once the page is
// ready, right to left when the translation is.
import { i18n } from "../../backend.js";
import { Lobby } from "./lobby.js";

export const LOBBY_WIDTH = 614;
export const LOBBY_HEIGHT = 464;

const kit = Window.this;
if (i18n && i18n.rtl) document.documentElement.setAttribute("dir", "rtl");
if (kit) {
  const ratio = window.devicePixelRatio || 1;
  const [x, y, w, h] = kit.screenBox("workarea");
  const width = Math.round(LOBBY_WIDTH * ratio);
  const height = Math.round(LOBBY_HEIGHT * ratio);
  kit.isMaximizable = false;
  const place = [Math.round(x + (w - width) / 2), Math.round(y + (h - height) / 2), width, height];
  // Showing the window may give it its first size after this script ran: the place is asked again until it holds.
  let tries = 0;
  const fix = () => {
    if (kit.box("xywh").join() === place.join() || ++tries > 80) return;
    kit.move(...place);
    setTimeout(fix, 25);
  };
  fix();
}
document.body.append(<Lobby />);
if (kit) kit.state = Window.WINDOW_SHOWN;
