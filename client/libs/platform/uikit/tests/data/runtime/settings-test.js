import { check, expect, equal, note } from "./checks.js";
import { manualClock } from "./manual-clock.js";
import * as sys from "@sys";

const clock = manualClock();
const settle = () => new Promise((resolve) => uikit.realClock.setTimeout(resolve, 0));
// A loaded X server can take a while to move a window: poll in real time, up to ten seconds.
const pause = () => new Promise((resolve) => uikit.realClock.setTimeout(resolve, 10));
const file = Env.path("USER_APPDATA") + "/Corvana Test state.json";
const exists = () => sys.fs.sync.stat(file) !== null;
const text = () => new TextDecoder().decode(sys.fs.sync.readFile(file));

// Where the window was when the page last heard it move; the page hears a move after the window has moved.
let heardAt;

// Moves the window and waits until it is there and the page has heard it, so that the clock moves on only after
// the state's timer was started for this position.
async function moveTo(x) {
  Window.this.move(x, 40, 400, 300);
  for (let i = 0; i < 1000 && (Window.this.box("position")[0] !== x || heardAt !== x); ++i) await pause();
  expect(Window.this.box("position")[0] === x, "moved to " + x);
  expect(heardAt === x, "the move to " + x + " heard");
  await settle();
}

async function run() {
  uikit.setClockForTesting(clock);
  const Settings = await import("/libs/settings.js");
  const restored = [];
  Settings.add({
    store(data) {
      data.x = Window.this.box("position")[0];
    },
    restore(data) {
      restored.push(JSON.stringify(data));
    },
  });
  // After the settings' own listener, so that hearing a move here means the settings heard it too.
  Window.this.on("move", () => {
    heardAt = Window.this.box("position")[0];
  });

  await check("a missing state file restores the current object", async () => {
    Settings.restoreState(true);
    equal(restored, ["{}"], "restored");
  });

  await check("a burst of moves writes the state once, a second after the last", async () => {
    for (let i = 0; i < 10; ++i) {
      await moveTo(100 + 10 * i);
      clock.advance(90);
    }
    expect(!exists(), "nothing written during the burst");
    clock.advance(909);
    await settle();
    expect(!exists(), "nothing written before a second has passed");
    clock.advance(1);
    for (let i = 0; i < 1000 && !exists(); ++i) await pause();
    equal(JSON.parse(text()), { x: 190 }, "the last position");
    expect(text() === JSON.stringify({ x: 190 }, null, 2), "indented by two spaces");
    sys.fs.sync.writeFile(file, "sentinel");
    clock.advance(10000);
    await settle();
    equal(text(), "sentinel", "no second write");
  });

  await check("moves while switching are not saved", async () => {
    Settings.setSwitching(true);
    await moveTo(300);
    clock.advance(5000);
    await settle();
    equal(text(), "sentinel", "nothing written");
    Settings.setSwitching(false);
    equal(Settings.getSwitching(), false, "switching off");
  });

  await check("broken state files restore the current object", async () => {
    for (const [content, want] of [
      ["", '{"x":190}'],
      ["{not json", '{"x":190}'],
      ["null", "{}"],
      ['{"x":5}', '{"x":5}'],
    ]) {
      restored.length = 0;
      sys.fs.sync.writeFile(file, content);
      Settings.restoreState(true);
      equal(restored, [want], JSON.stringify(content));
    }
  });

  uikit.setClockForTesting(null);
  note("done");
}

run();
