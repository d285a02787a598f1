// The keypad window over a meeting: each key pressed goes to the meeting as a tone.
import * as Backend from "../../backend.js";

export const KEYS = [
  ["1", ""],
  ["2", "ABC"],
  ["3", "DEF"],
  ["4", "GHI"],
  ["5", "JKL"],
  ["6", "MNO"],
  ["7", "PQRS"],
  ["8", "TUV"],
  ["9", "WXYZ"],
  ["*", ""],
  ["0", "+"],
  ["#", ""],
];

// The key's tone (when the phone is there to play it) and its character into the meeting.
export function pressKey(key) {
  const phone = Backend.phone;
  if (phone && typeof phone.playDialPadKeySound === "function") phone.playDialPadKeySound(key);
  const meeting = Backend.acquireMeeting();
  if (meeting) meeting.sendInMeetingDTMF(key);
}

export class Dialpad extends Element {
  render() {
    return (
      <div class="dialpad-keys">
        <i class="close" />
        {KEYS.map(([key, letters]) => (
          <button class="key" value={key}>
            <span class="digit">{key}</span>
            <span class="letters">{letters}</span>
          </button>
        ))}
      </div>
    );
  }
  ["on click at button.key"](evt, el) {
    pressKey(el.getAttribute("value"));
    return true;
  }
  ["on click at .close"]() {
    if (Backend.screen) Backend.screen.closeDialpadWindow();
    return true;
  }
}

const kit = Window.this;
if (kit) {
  const ratio = window.devicePixelRatio || 1;
  const [x, y, w, h] = kit.screenBox("workarea");
  const width = Math.round(210 * ratio);
  const height = Math.round(290 * ratio);
  const place = [Math.round(x + (w - width) / 2), Math.round(y + (h - height) / 2), width, height];
  // A window that cannot be resized keeps the size it has: it is fixed once it has the keypad's. Showing the window
  // may give it its first size after this script ran, so the place is asked again until it holds.
  let tries = 0;
  let fixing = false;
  const fix = () => {
    if (kit.box("xywh").join() === place.join() || ++tries > 80) {
      kit.isResizable = false;
      fixing = false;
      return;
    }
    fixing = true;
    kit.move(...place);
    setTimeout(fix, 25);
  };
  fix();
  // On a loaded machine the window may get its first size only after the tries above have ended: a size that is not
  // the keypad's starts them again (a few times at most).
  let refixes = 0;
  window.addEventListener("resize", () => {
    if (fixing || refixes >= 5 || kit.box("xywh").join() === place.join()) return;
    ++refixes;
    tries = 0;
    kit.isResizable = true;
    fix();
  });
}
window.addEventListener("pagehide", () => {
  if (Backend.screen) Backend.screen.notifyDialpadWindowClosed();
});
document.body.append(<Dialpad />);
