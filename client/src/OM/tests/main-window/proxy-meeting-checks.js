// Checks of the proxy window's page in a meeting: it shows the compact meeting, drawn as the main window draws it.
import { check, expect, lookAtPage, probe, settle, waitFor } from "./page-checks.js";

const q = (selector) => document.querySelector(selector);

function box(name, el, inset) {
  const r = el.getBoundingClientRect();
  const b = inset(r);
  probe().note("box:" + name + "=" + b.map(Math.round).join());
}

async function run() {
  await check("the proxy window shows the compact meeting", async () => {
    await waitFor(() => q("meeting.meeting.compact toolbar button.leave"), "the compact meeting with Leave");
    expect(Window.this.isProxyWindow, "the proxy's page");
  });
  await waitFor(() => Math.abs(window.innerWidth - Window.this.box("xywh")[2]) <= 1, "the page at the window's size");
  await settle(100);
  box("compact-slot", q("meeting.compact .slot.main"), (r) => [r.left + 8, r.bottom - 10, 2, 2]);
  box("compact-toolbar-gap", q("meeting.compact toolbar"), (r) => [r.left + 2, r.top + r.height / 2 - 1, 2, 2]);
  await lookAtPage("proxy-compact");
  probe().note("shot:proxy-compact");
  await waitFor(() => probe().shotTaken("proxy-compact"), "the screenshot proxy-compact", 8000);
  probe().note("done");
}

run();
