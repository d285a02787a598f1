// Checks of the keypad window, reported to the test through ScriptOM.probe.
import { check, expect, probe, waitFor } from "./page-checks.js";

const q = (selector) => document.querySelector(selector);

async function run() {
  // Laid out once the last row sits below the first; a busy machine may run the check before its first layout.
  const laidOut = () => {
    const keys = document.querySelectorAll("button.key");
    return keys.length === 12 && keys[11].getBoundingClientRect().top > keys[0].getBoundingClientRect().top;
  };
  await waitFor(laidOut, "the keys laid out");
  await check("twelve keys in three columns, 0 labelled +, at 210 x 290 centred", async () => {
    const keys = [...document.querySelectorAll("button.key")];
    expect(keys.map((k) => k.getAttribute("value")).join("") === "123456789*0#", "key order");
    expect(q('button.key[value="0"] .letters').textContent === "+", "0 with +");
    expect(q('button.key[value="7"] .letters').textContent === "PQRS", "7 with PQRS");
    const tops = new Set(keys.map((k) => Math.round(k.getBoundingClientRect().top)));
    expect(tops.size === 4, "four rows, " + tops.size);
    const ratio = window.devicePixelRatio || 1;
    const [x, y, w, h] = Window.this.screenBox("workarea");
    const expected = [Math.round(x + (w - 210 * ratio) / 2), Math.round(y + (h - 290 * ratio) / 2), 210 * ratio, 290 * ratio];
    await waitFor(() => Window.this.box("xywh").join() === expected.join(), "placed at " + expected + ", is " + Window.this.box("xywh"));
    expect(Window.this.isTopmost, "topmost");
  });
  for (const key of ["0", "5", "#"]) q('button.key[value="' + key + '"]').click();
  const r = q('button.key[value="5"]').getBoundingClientRect();
  probe().note("box:key=" + [r.left + 6, r.top + r.height / 2 - 1, 2, 2].map(Math.round).join());
  probe().note("box:pad=4,4,2,2");
  probe().note("done");
}

run().catch((e) => probe().note("fail:run: " + (e && e.message ? e.message : String(e))));
