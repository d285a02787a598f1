import { check, equal, note } from "./checks.js";

const kit = Window.this;
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The window's place and size once it is at `want` (5 s at most) and a moment later: a size that comes back after
// the asked one was taken shows.
async function standing(want) {
  for (let i = 0; i < 200 && kit.box("xywh").join() !== want.join(); ++i) await pause(25);
  await pause(300);
  return kit.box("xywh");
}

// A resizable window at 800 x 600 in the corner, shown or not.
async function fresh(shown) {
  kit.isResizable = true;
  kit.state = Window.WINDOW_SHOWN;
  kit.move(0, 0, 800, 600);
  equal(await standing([0, 0, 800, 600]), [0, 0, 800, 600], "back at the start");
  if (!shown) kit.state = Window.WINDOW_HIDDEN;
}

async function run() {
  const want = [100, 50, 280, 400];
  const show = () => (kit.state = Window.WINDOW_SHOWN);
  const place = () => kit.move(...want);
  const fix = () => (kit.isResizable = false);
  // As soon as the window reports the asked size, before the page has laid itself out at that size.
  const taken = async () => {
    for (let i = 0; i < 200 && kit.box("xywh").join() !== want.join(); ++i) await pause(5);
  };
  // What a page does in one go, the window shown or hidden before; a fixed window must keep the asked size even
  // when it was fixed before the window had taken it.
  const cases = [
    ["shown, placed, fixed", true, [place, fix]],
    ["shown, fixed, placed", true, [fix, place]],
    ["shown, placed, taken, fixed", true, [place, taken, fix]],
    ["hidden, placed, shown", false, [place, show]],
    ["hidden, placed, fixed, shown", false, [place, fix, show]],
    ["hidden, shown, placed", false, [show, place]],
    ["hidden, shown, placed, fixed", false, [show, place, fix]],
  ];
  for (const [name, shown, steps] of cases) {
    await check(name, async () => {
      await fresh(shown);
      for (const step of steps) await step();
      equal(await standing(want), want, "placed and sized");
    });
  }
  kit.isResizable = true;
  note("done");
}

run();
