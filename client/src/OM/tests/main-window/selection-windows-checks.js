// Checks of the share selection's windows as the main window opens them, reported through ScriptOM.probe.
import { check, expect, probe, settle, waitFor } from "./page-checks.js";
import { watchSelectionWindows } from "./meeting/selection-windows.js";

const hidden = (w) => !!w.Window && !!w.Window.this && w.Window.this.state === Window.WINDOW_HIDDEN;
const named = (w) => String(w.location.href).replace(/^.*\/meeting\//, "");
// The windows open and shown, by their pages.
const pages = () =>
  uikit
    .windows()
    .filter((w) => !hidden(w))
    .map(named)
    .sort()
    .join();
const selection = () => uikit.windows().find((w) => named(w) === "si2s.htm");
const tiles = (w) => w.document.querySelectorAll(".tile").length;

async function step(name, expected) {
  probe().act(name);
  await waitFor(() => pages() === expected, name + ": " + expected + ", open: " + pages());
}

async function run() {
  await check("each window opens and closes with its flag", async () => {
    watchSelectionWindows();
    watchSelectionWindows(); // once per page
    expect(pages() === "", "nothing open at first: " + pages());
    await step("si2s-shown", "si2s.htm");
    await step("preview-shown", "preview.htm,si2s.htm");
    await step("si2s-hidden", "preview.htm");
    await step("preview-hidden", "");
  });
  await check("the selection's page is kept hidden, shown again as the selection is now, and closed with the meeting", async () => {
    const kept = selection();
    expect(!!kept && hidden(kept), "the selection's window is kept hidden");
    expect(tiles(kept) === 0, "a hidden selection shows nothing (no preview streams): " + tiles(kept) + " tiles");
    await step("si2s-shown", "si2s.htm");
    expect(selection() === kept && uikit.windows().length === 1, "the same page is shown again, no other opened");
    await waitFor(() => tiles(kept) === 4, "the two monitors, the chooser and the whiteboard again: " + tiles(kept));
    // Chosen while hidden, seen once shown.
    await step("si2s-hidden", "");
    probe().act("second-monitor-chosen");
    await step("si2s-shown", "si2s.htm");
    await waitFor(
      () => kept.document.querySelector(".tile.selected[tile-type=monitor][tile-id='1']") !== null,
      "the second monitor's tile chosen",
    );
    await step("si2s-hidden", "");
    probe().act("meeting-ended");
    await waitFor(() => uikit.windows().length === 0, "no window left after the meeting");
    // Let go as soon as its window is opened, before its page has loaded: the page does not show itself after.
    probe().act("si2s-shown");
    for (let i = 0; i < 2000 && uikit.windows().length === 0; ++i) await settle(0);
    probe().act("si2s-hidden");
    await settle(1000);
    expect(pages() === "", "a selection let go while loading stays away: " + pages());
    probe().act("meeting-ended");
    await waitFor(() => uikit.windows().length === 0, "no window left after the meeting");
    await step("si2s-shown", "si2s.htm");
    expect(selection() !== kept, "a new selection window after the meeting");
    await step("si2s-hidden", "");
  });
  probe().note("done");
}

run().catch((e) => probe().note("fail:run: " + (e && e.message ? e.message : String(e))));
