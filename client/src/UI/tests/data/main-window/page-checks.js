// What the window's check pages share: each check is reported to the test through ScriptOM.probe as "ok:<name>" or
// "fail:<name>: why".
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
