// Checks of the windows over a presented screen as the main window opens them, reported through ScriptOM.probe.
import { check, expect, probe, waitFor } from "./page-checks.js";
import { watchShareWindows } from "./meeting/share-windows.js";

const pages = () =>
  uikit
    .windows()
    .map((w) => String(w.location.href).replace(/^.*\/meeting\//, ""))
    .sort()
    .join();

async function step(name, expected) {
  probe().act(name);
  await waitFor(() => pages() === expected, name + ": " + expected + ", open: " + pages(), 400);
}

async function run() {
  await check("each window opens and closes with its flag", async () => {
    watchShareWindows();
    watchShareWindows();  // once per page
    expect(pages() === "", "nothing open at first: " + pages());
    await step("whiteboard-shown", "whiteboard.htm");
    await step("whiteboard-hidden", "");
    await step("share-shown", "share.htm");
    await step("share-hidden", "");
    await step("both-shown", "share.htm,whiteboard.htm");
    await step("both-hidden", "");
  });
  probe().note("done");
}

run().catch((e) => probe().note("fail:run: " + (e && e.message ? e.message : String(e))));
