// What the chat page's checks share: reports through ScriptOM.probe ("ok:<name>", "fail:<name>: <why>",
// "box:<name>=x,y,w,h", "shot:<name>"), the page's script errors, and the message list's elements.
export const probe = ScriptOM.probe;
export const errors = [];
window.addEventListener("error", (e) => errors.push(String(e.message)));
window.addEventListener("unhandledrejection", (e) => errors.push(String(e.reason)));

export const q = (selector) => document.querySelector(selector);
export const textOf = (el) => (el ? el.textContent.replace(/\s+/g, " ").trim() : "<none>");
export const settle = (ms = 0) => new Promise((resolve) => setTimeout(resolve, ms));
export const painted = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
export const list = () => q("message-list");
export const messages = () => Array.from(list().querySelectorAll("message"));
export const messageWith = (text) => messages().find((m) => textOf(m.querySelector(".message_text")) === text);

export async function check(name, body) {
  try {
    await body();
    probe.note("ok:" + name);
  } catch (e) {
    probe.note("fail:" + name + ": " + (e && e.message ? e.message : String(e)));
  }
}
export function expect(cond, what) {
  if (!cond) throw new Error(what);
}
export function point(name, x, y) {
  probe.note("box:" + name + "=" + Math.round(x - 2) + "," + Math.round(y - 2) + ",4,4");
}
