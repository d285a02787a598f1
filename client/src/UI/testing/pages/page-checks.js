// What the window's check pages share: each check is reported to the test through ScriptOM.probe as "ok:<name>" or
// "fail:<name>: why". Every screenshot also looks at the page as a person would (page-look.js).
import { lookAtPage } from "./page-look.js";

export { lookAtPage, switchOff } from "./page-look.js";
export const probe = () => ScriptOM.probe;
export const settle = (ms = 0) => new Promise((resolve) => setTimeout(resolve, ms));

export async function check(name, body) {
  try {
    await body();
    probe().note("ok:" + name);
  } catch (e) {
    probe().note("fail:" + name + ": " + (e && e.message ? e.message : String(e)));
  }
}

export function expect(cond, what) {
  if (!cond) throw new Error(what);
}

// Polls every 25 ms, at most `tries` times.
export async function waitFor(condition, what, tries = 200) {
  for (let i = 0; i < tries; ++i) {
    if (condition()) return;
    await settle(25);
  }
  throw new Error("timed out waiting for " + what);
}

// Reports a box of the element to the test's screenshot as "box:<name>=x,y,w,h": its centre, or what inset picks.
export function box(name, el, inset) {
  const r = el.getBoundingClientRect();
  const b = inset ? inset(r) : [r.left + r.width / 2 - 1, r.top + r.height / 2 - 1, 2, 2];
  probe().note("box:" + name + "=" + b.map(Math.round).join());
}

// Hands the window to the test's screenshot "shot:<name>" once it has its size, with the boxes measure reports, after
// looking at it.
export async function shot(name, measure) {
  await waitFor(() => Math.abs(window.innerWidth - Window.this.box("xywh")[2]) <= 1, "the page at the window's size");
  await settle(100);
  measure();
  await lookAtPage(name);
  probe().note("shot:" + name);
  await waitFor(() => probe().shotTaken(name), "the screenshot " + name, 8000);
}
