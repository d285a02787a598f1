// Checks of the incoming-call window, reported to the test through ScriptOM.probe.
import { check, expect, probe, settle, switchOff, waitFor } from "./page-checks.js";

switchOff("duplicate-id", "the phone view and its sidebar entry share the id the window gives them");

const q = (selector) => document.querySelector(selector);
const text = (selector) => (q(selector) ? q(selector).textContent.replace(/\s+/g, " ").trim() : "");

async function run() {
  await waitFor(() => q(".incoming-call-window-frame .incoming-call-response"), "the caller and the answer buttons");
  await check("the caller above the answer buttons, at 280 x 400 centred and topmost", async () => {
    expect(text(".incoming-call-window-frame .name") === "Bob Stone", "name " + text(".incoming-call-window-frame .name"));
    expect(text(".incoming-call-window-frame .second") === "15551000142", "second " + text(".incoming-call-window-frame .second"));
    expect(document.title === "Incoming Call", "title " + document.title);
    const ratio = window.devicePixelRatio || 1;
    const [x, y, w, h] = Window.this.screenBox("workarea");
    const expected = [Math.round(x + (w - 280 * ratio) / 2), Math.round(y + (h - 400 * ratio) / 2), 280 * ratio, 400 * ratio];
    await waitFor(() => Window.this.box("xywh").join() === expected.join(), "placed at " + expected + ", is " + Window.this.box("xywh"));
    expect(Window.this.isTopmost, "topmost");
  });
  await check("Accept Call answers with type 1", async () => {
    q(".incoming-call-response button.accept").click();
    await settle(0);
    expect(!q("menu.accept-call-popup"), "no menu for type 1");
    // The answer leaves on the phone's own thread.
    let accepted = "";
    await waitFor(() => (accepted += probe().calls()) === "accept-call 501", "the service told of the answer");
  });
  await check("Decline drops the next call at the service", async () => {
    probe().act("next-call");
    // The page shows the call that rings now: only then is a drop this page's own.
    await waitFor(() => text(".incoming-call-window-frame .name") === "Cy Young", "the next caller shown");
    await waitFor(() => q(".incoming-call-response button.decline"), "the answer buttons");
    expect(probe().calls() === "", "nothing dropped before the click");
    q(".incoming-call-response button.decline").click();
    let dropped = "";
    await waitFor(() => (dropped += probe().calls()) === "drop-call 502", "the service told of the decline");
  });
  probe().note("done");
}

run().catch((e) => probe().note("fail:run: " + (e && e.message ? e.message : String(e))));
