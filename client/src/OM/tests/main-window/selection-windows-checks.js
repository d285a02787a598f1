// Checks of the share selection's windows as the main window opens them, reported through ScriptOM.probe.
import { check, expect, probe, waitFor } from "./page-checks.js";
import { watchSelectionWindows } from "./meeting/selection-windows.js";

const pages = () =>
  uikit
    .windows()
    .map((w) => String(w.location.href).replace(/^.*\/meeting\//, ""))
    .sort()
    .join();

async function step(name, expected) {
  probe().act(name);
  await waitFor(() => pages() === expected, name + ": " + expected + ", open: " + pages());
}

async function run() {
  await check("each window opens and closes with its flag", async () => {
    watchSelectionWindows();
    watchSelectionWindows();  // once per page
    expect(pages() === "", "nothing open at first: " + pages());
    await step("si2s-shown", "si2s.htm");
    await step("preview-shown", "preview.htm,si2s.htm");
    await step("si2s-hidden", "preview.htm");
    await step("preview-hidden", "");
  });
  probe().note("done");
}

run().catch((e) => probe().note("fail:run: " + (e && e.message ? e.message : String(e))));
