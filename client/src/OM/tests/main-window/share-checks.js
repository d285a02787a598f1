// Checks of the drawing layer over a presented screen, reported to the test through ScriptOM.probe; the test looks
// at the window's place and pixels when the page says "shot:<name>".
import { check, expect, lookAtPage, probe, waitFor } from "./page-checks.js";

const q = (selector) => document.querySelector(selector);

async function shot(name) {
  await lookAtPage(name);
  probe().note("shot:" + name);
  await waitFor(() => probe().shotTaken(name), "the test's look at " + name, 4000);
}

async function run() {
  await waitFor(() => !!q(".share-window"), "the layer");
  await check("the layer shows no surface before the whiteboard is there", async () => {
    expect(!q(".share-window").classList.contains("drawing"), "no drawing surface yet");
  });
  await shot("placed");
  probe().act("painter");
  await waitFor(() => q(".share-window").classList.contains("drawing"), "the surface once the presenter's painter is there");
  await shot("drawn");
  probe().note("done");
}

run().catch((e) => probe().note("fail:run: " + (e && e.message ? e.message : String(e))));
