// The drawing surface: the whiteboard's picture (render stream 500) with the native behaviour that turns the mouse
// into strokes. Its size is the whiteboard's.
import { boardSize, fileFormat, savedPictureName, watchingLayerShown } from "./rules.js";

export const BOARD_BEHAVIORS = "video ucc-video-stream whiteboard";
// The whiteboard window's surface also renders itself for a saved picture; over a presented screen the saved
// picture is the captured screen instead, which the share windows provide.
export const PICTURE_BOARD_BEHAVIORS = BOARD_BEHAVIORS + " image-provider";

// The drawing layer over a shared screen: the whiteboard's picture, transparent but for the strokes, taking the
// mouse as strokes. Watching (`watching`), it lies over the watched screen while the whiteboard state (`state`)
// says it shows and someone else presents; `style` gives it the shown screen's size.
export class Whiteboard extends Element {
  this(props) {
    this.props = props || {};
  }
  componentDidMount() {
    // The behaviour maps the pointer by the layer's place on screen; hidden, it has no behaviour and nothing is told.
    reportBoardPosition(this);
  }
  render() {
    const { watching, state, style } = this.props;
    const shown = watching ? watchingLayerShown(state) : !!(state && state.visible);
    if (!shown) return <div class="wb-layer hidden" />;
    return <div class="wb-layer" behavior={BOARD_BEHAVIORS} src="500" style={style} />;
  }
}

// Keeps the whiteboard's size equal to the element's, so that a stroke lands under the pointer.
export function followBoardSize(whiteboard, el) {
  let last = "";
  const update = () => {
    const r = el.getBoundingClientRect();
    const size = boardSize(r.width, r.height);
    if (!size || !whiteboard()) return;
    const key = size.width + "x" + size.height;
    if (key === last) return;
    last = key;
    whiteboard().setSize(size.width, size.height);
  };
  new ResizeObserver(update).observe(el);
  update();
}

// Tells the surface's behaviour where the element lies on screen (its content box, in screen pixels), so that a
// pointer lands on the point of the picture under it: 200 ms after the window moves or resizes, after the element's
// own size changes, after a scroll of its parent ends, and once after mounting.
export function reportBoardPosition(el) {
  let timer = 0;
  const report = () => {
    timer = 0;
    const native = el.nativeWhiteboard;
    if (!native) return;
    const r = el.getBoundingClientRect();
    const left = r.left + el.clientLeft;
    const top = r.top + el.clientTop;
    native.reportScreenPosition(Math.round(window.screenX + left), Math.round(window.screenY + top),
      el.clientWidth, el.clientHeight);
  };
  const later = () => {
    if (timer) clearTimeout(timer);
    timer = setTimeout(report, 200);
  };
  new ResizeObserver(later).observe(el);
  window.addEventListener("uikit-configure", later);
  window.addEventListener("resize", later);
  if (el.parentElement) el.parentElement.addEventListener("scrollend", later);
  later();
}

// Asks where the picture the whiteboard took goes and hands the answer back; a cancelled dialog answers with nothing
// chosen. The tool is put aside while the dialog is open, so no stroke starts under it. `sharing` gives the
// screen-sharing object, whose mode names the offered file.
export async function saveTakenPicture(whiteboard, sharing) {
  const w = whiteboard();
  if (!w) return;
  const s = sharing ? sharing() : null;
  const state = s && s.getState ? s.getState() || {} : {};
  const folder = globalThis.Env ? Env.path("documents") : undefined;
  const name = savedPictureName(state.mode);
  w.saveTool();
  const chosen = await Window.this.selectFile({
    mode: "save",
    filter: "Image files |*.jpg;*.jpeg;*.png|",
    caption: _("Save file:"),
    path: folder ? folder + "/" + name : name,
  });
  const after = whiteboard();
  if (!after) return;
  after.restoreTool();
  const path = chosen ? URL.toPath(chosen) : "";
  after.setFileReady(path, path ? fileFormat(path) || "png" : "");
}

// A window that holds the whiteboard's surface answers every picture the whiteboard takes.
export function answerFileRequests(whiteboard, sharing) {
  onGlobalEvent("request-file-name", () => saveTakenPicture(whiteboard, sharing));
}
