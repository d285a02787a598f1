// The meeting view in the main window for the test's pointer: what the page sees the pointer over ("over:<button>"),
// and the boxes of its toolbar's buttons and of the tooltips it shows, as "x,y,w,h" joined by ";".
import { probe, waitFor } from "./page-checks.js";

const q = (selector) => document.querySelector(selector);
const boxText = (el) => {
  const r = el.getBoundingClientRect();
  return [r.left, r.top, r.width, r.height].map(Math.round).join(",");
};

window.steps = {
  box(selector) {
    const el = q(selector);
    return el ? boxText(el) : "";
  },
  tooltips() {
    return [...document.querySelectorAll("[role=tooltip]")]
      .filter((el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== "hidden")
      .map(boxText)
      .join(";");
  },
};

async function run() {
  await waitFor(() => q("meeting.meeting[mode=video] toolbar.conference-controls button.leave"), "the meeting view");
  document.addEventListener("mousemove", (evt) => {
    const button = evt.target.closest("toolbar.conference-controls button");
    if (button) probe().note("over:" + button.getAttribute("name"));
  });
  probe().note("done");
}
run().catch((e) => probe().note("fail:" + e));
