// The invitation box as the meeting opens it: the toolbar's Invite asks the meeting, the meeting's box opens the
// invitation in a dialog window of its own ("shot:invitation-window" hands the screen to the test), and the box
// closes when the meeting closes it.
import { check, probe, waitFor } from "./page-checks.js";

const q = (selector) => document.querySelector(selector);

async function run() {
  await waitFor(() => q("meeting.meeting[mode=video] toolbar.conference-controls button.invite"), "the meeting view");
  await check("Invite asks the meeting for its box", async () => {
    q("button.invite").click();
    await waitFor(() => probe().act("box-asked"), "the box asked for");
  });
  probe().act("open-box");
  probe().note("shot:invitation-window");
  await waitFor(() => probe().shotTaken("invitation-window"), "the screenshot", 4000);
  probe().act("close-box");
  probe().note("shot:closed");
  await waitFor(() => probe().shotTaken("closed"), "the screenshot after closing", 4000);
  probe().note("done");
}

run().catch((e) => probe().note("fail:run: " + (e && e.message ? e.message : String(e))));
