// What the slot's element hears: its frame size changes and the remote cursor's events.
const note = (text) => ScriptOM.probe.note(text);
const slot = document.getElementById("slot");
slot.addEventListener("statechange", () => {
  const canvas = slot.querySelector("canvas");
  note("size " + canvas.width + "x" + canvas.height);
});
document.body.addEventListener("update-cursor-pos", (e) => note("cursor " + e.detail.x + "," + e.detail.y));
document.body.addEventListener("update-cursor-image", (e) =>
  note("cursor image " + e.detail.imageBytes.length + " " + e.detail.hotSpotX + "," + e.detail.hotSpotY)
);
window.addEventListener("load", () => note("loaded"));

// The slot's current frame as a named image, drawn by the page into a canvas of its own.
window.addEventListener("load", () => slot.bindImage("remote"));
const copy = document.getElementById("copy").getContext("2d");
const drawCopy = () => {
  const image = namedImage("remote");
  if (image && image.width) copy.drawImage(image, 0, 0, 160, 90);
  requestAnimationFrame(drawCopy);
};
requestAnimationFrame(drawCopy);
