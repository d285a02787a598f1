// The stage's video slot for stream 3 in a square cell at the page's corner, as the stage draws it.
import { VideoSlot } from "./video/videos.js";

const note = (text) => ScriptOM.probe.note(text);
const cell = "position:absolute;left:0;top:0;width:240px;height:240px";
document.body.append(<VideoSlot key="s3" slot={{ type: "video", streamId: 3 }} cell={cell} />);
// The slot re-renders on this event; noted once that has run.
window.addEventListener("krisp-enable-change", () => setTimeout(() => note("rerendered"), 100));
window.addEventListener("load", () => note("loaded"));
