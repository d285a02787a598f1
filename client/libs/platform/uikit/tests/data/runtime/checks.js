// A tiny harness: each check reports "ok:<name>" or "fail:<name>:<why>" to the native probe.
const probe = () => ScriptOM.probe;

export async function check(name, body) {
  try {
    await body();
    probe().note("ok:" + name);
  } catch (e) {
    probe().note("fail:" + name + ": " + (e && e.message ? e.message + " at " + e.stack : String(e)));
  }
}

export function expect(cond, what) {
  if (!cond) throw new Error(what);
}

export function equal(actual, expected, what) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new Error(what + ": got " + a + ", want " + e);
}

export const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

export function note(text) {
  probe().note(text);
}
