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
