import { note } from "./checks.js";

// At each "video-add" a video element joins the page, shows the native frames and takes a name; at "video-remove"
// it leaves. The test reads what stays mapped natively; the page says whether the name still gives its canvas.
let shown = null;
let round = 0;
onGlobalEvent("video-add", () => {
  const el = document.createElement("div");
  el.setAttribute("behavior", "video probe-video");
  el.style.cssText = "width:64px;height:48px";
  el.addEventListener("statechange", () => {
    el.bindImage("frame");
    const canvas = namedImage("frame");
    note("shown:" + round + ":" + (canvas ? canvas.width + "x" + canvas.height : "none"));
  });
  document.body.appendChild(el);
  shown = el;
});
onGlobalEvent("video-remove", () => {
  shown.remove();
  shown = null;
  setTimeout(() => {
    note("gone:" + round + ":" + (namedImage("frame") ? "named" : "unnamed"));
    ++round;
  }, 50);
});
window.addEventListener("load", () => note("done"));
// Read after the runtime's own handler: what the element shown when the page ended still holds.
window.addEventListener("pagehide", () => {
  const canvas = shown && shown.querySelector("canvas");
  note("ended:" + (canvas ? canvas.width + "x" + canvas.height : "none"));
});
