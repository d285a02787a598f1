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
  // A page that changes between a large and a small window sizes it and sets its new limits in one go; the window
  // takes the asked size, not its old one clamped to the limits, and the limits hold afterwards. Each case: the
  // start, the place and size asked with the new least and largest sizes, a size beyond them asked next and the size
  // the limits make of it.
  const limitCases = [
    ["large to small with a new largest size", [0, 0, 1024, 768], [500, 0, 300, 190],
      [200, 113], [800, 600], [1000, 700], [800, 600]],
    ["small to large with a new least size", [500, 0, 300, 190], [0, 0, 700, 500],
      [640, 480], [0, 0], [320, 200], [640, 480]],
  ];
  for (const [name, from, want, min, max, beyond, clamped] of limitCases) {
    await check(name, async () => {
      kit.minSize = [0, 0];
      kit.maxSize = [0, 0];
      kit.move(...from);
      equal(await standing(from), from, "at the start");
      // Waited for by the window's reports, not by asking it (which talks to the window system in between and can
      // hide the fault); what it reported goes into the failure's message.
      const seen = [];
      const report = () => seen.push(kit.box("xywh").join(" "));
      kit.on("move", report);
      kit.on("size", report);
      kit.minSize = [0, 0];
      kit.maxSize = [0, 0];
      kit.move(...want);
      kit.minSize = min;
      kit.maxSize = max;
      for (let i = 0; i < 60 && seen[seen.length - 1] !== want.join(" "); ++i) await pause(50);
      await pause(500);
      kit.off("move", report);
      kit.off("size", report);
      equal(kit.box("xywh"), want, "placed and sized (reported: " + seen.join(", ") + ")");
      kit.move(0, 0, ...beyond);
      const held = [0, 0, ...clamped];
      equal(await standing(held), held, "within the limits");
    });
  }
  kit.minSize = [0, 0];
  kit.maxSize = [0, 0];
  note("done");
}

run();
