// The stage page's own slots in one of two layouts: the gallery of 25 video slots (streams 1 to 25) or the compact
// view's one video slot (stream 100), in a 1280 x 720 stage. Each picture carries its number in its top row of
// blocks (8 blocks of 32 pixels, a light one a set bit, lowest first); once per animation frame the page reads every
// slot's canvas and tells the native side of each new number.
import { Videos } from "./video/videos.js";

const slot = (id) => ({ type: "video", streamId: id, attendeeId: id, primaryIdentifier: "Guest " + id });
const ids = [];
for (let id = 1; id <= 25; ++id) ids.push(id);
const layout =
  document.body.getAttribute("mode") === "gallery"
    ? { mode: "gallery", gallery: { slots: ids.map(slot) } }
    : { mode: "compact", compact: { main: slot(100) } };
// The pictures' own width: the gallery's streams are 256 wide, the compact view's 1280.
const pictureWidth = layout.mode === "gallery" ? 256 : 1280;
const stage = document.getElementById("stage");
stage.patch([<Videos slotsLayout={layout} />]);

let streams = [];
let contexts = [];
let last = [];
const tick = () => {
  // The slots appear once the stage has laid itself out; their canvases once their first picture came.
  if (contexts.length === 0 || contexts.some((c) => c === null)) {
    streams = Array.from(stage.querySelectorAll("div.video-stream"));
    contexts = streams.map((el) => {
      const canvas = el.querySelector("canvas");
      return canvas ? canvas.getContext("2d") : null;
    });
    last = streams.map(() => -1);
  }
  for (let tile = 0; tile < contexts.length; ++tile) {
    const context = contexts[tile];
    if (!context || context.canvas.width < 64) continue;
    // A picture comes at its slot's size: its blocks are read where that size puts them.
    const scale = context.canvas.width / pictureWidth;
    const width = context.canvas.width;
    const row = context.getImageData(0, Math.floor(16 * scale), width, 1).data;
    let seq = 0;
    for (let bit = 0; bit < 8; ++bit)
      if (row[Math.min(width - 1, Math.floor((bit * 32 + 16) * scale)) * 4 + 1] > 128) seq |= 1 << bit;
    if (seq !== 0 && seq !== last[tile]) {
      last[tile] = seq;
      ScriptOM.probe.shown(tile, seq);
    }
  }
  requestAnimationFrame(tick);
};
requestAnimationFrame(tick);
