// The stage's video slot for stream 3 filling a square cell at the page's corner, as the stage draws it.
import { VideoSlot } from "./video/videos.js";

const note = (text) => ScriptOM.probe.note(text);
const cell = document.createElement("div");
cell.style.cssText = "position:absolute;left:0;top:0;width:240px;height:240px";
document.body.append(cell);
cell.append(<VideoSlot key="s3" slot={{ type: "video", streamId: 3 }} cell="position:absolute;inset:0" />);
// The slot re-renders on this event; noted once that has run.
window.addEventListener("krisp-enable-change", () => setTimeout(() => note("rerendered"), 100));
// The cell becomes a wide one, as a window made larger gives it.
window.addEventListener("slot-resize", () => {
  cell.style.width = "480px";
  cell.style.height = "270px";
});
// Each size the slot's picture comes at: its element tells of it (the event does not bubble, so it is heard on its
// way down).
document.addEventListener(
  "statechange",
  (e) => {
    const canvas = e.target.querySelector && e.target.querySelector(":scope > canvas");
    if (canvas) note("picture " + canvas.width + "x" + canvas.height);
  },
  true
);
window.addEventListener("load", () => note("loaded"));
