// Checks of the whiteboard window as its presenter meets it, reported to the test through ScriptOM.probe; the test
// compares the window's pixels at the boxes noted before each "shot:<name>", draws with the mouse and reads the
// saved file.
import { check, expect, lookAtPage, probe, waitFor } from "./page-checks.js";

const q = (selector) => document.querySelector(selector);
const qa = (selector) => [...document.querySelectorAll(selector)];

function noteBox(name, el, dx, dy) {
  const r = el.getBoundingClientRect();
  const x = dx === undefined ? r.left + r.width / 2 : r.left + dx;
  const y = dy === undefined ? r.top + r.height / 2 : r.top + dy;
  probe().note("box:" + name + "=" + [x - 1, y - 1, 2, 2].map(Math.round).join());
}

async function shot(name) {
  await lookAtPage(name);
  probe().note("shot:" + name);
  await waitFor(() => probe().shotTaken(name), "the test's look at " + name, 4000);
}

async function run() {
  await waitFor(() => !!q(".wb-toolbar:not(.hidden)"), "the toolbar once the presenter's painter is there", 800);
  await check("the presenter's toolbar offers the tools, the colours, clearing and saving", async () => {
    const tools = qa(".wb-tool").map((el) => el.getAttribute("wb_tool"));
    expect(tools.join() === "none,pen,eraser,arrow", "tools: " + tools.join());
    expect(qa(".wb-tool.chosen").length === 1 && q(".wb-tool.chosen").getAttribute("wb_tool") === "none", "no tool yet");
    const chosen = qa(".wb-color.chosen").map((el) => el.getAttribute("wb_color"));
    expect(chosen.join() === "#2773a7", "the presenter's colour: " + chosen.join());
    expect(!!q(".wb-save") && !!q(".wb-clear-all"), "saving and clearing everyone's drawings");
  });
  q("button[wb_tool=pen]").click();
  await waitFor(() => q("button[wb_tool=pen]").classList.contains("chosen"), "the pen chosen");
  // Beside the icons, where the buttons' own face shows.
  noteBox("pen", q("button[wb_tool=pen]"), 4);
  noteBox("mouse", q("button[wb_tool=none]"), 4);
  noteBox("board", q(".wb-board"), 20, 20);
  const b = q(".wb-board").getBoundingClientRect();
  probe().note("board=" + [b.left, b.top, b.width, b.height].map(Math.round).join());
  await shot("pen-chosen");

  // The test draws with the mouse, then looks at the stroke; the pointer stays over the window, which shows what
  // it shows only then.
  await waitFor(() => document.documentElement.matches(":hover"), "the pointer over the window");
  await shot("drawn");

  q(".wb-save").click();
  probe().note("save-clicked");
  probe().note("done");
}

run().catch((e) => probe().note("fail:run: " + (e && e.message ? e.message : String(e))));
