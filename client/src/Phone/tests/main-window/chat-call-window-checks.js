// Checks of the incoming-call window opened for a team-chat call that a second client placed, reported to the test
// through ScriptOM.probe.
import { box, check, expect, probe, shot, switchOff, waitFor } from "./page-checks.js";

switchOff("duplicate-id", "the phone view and its sidebar entry share the id the window gives them");

const q = (selector) => document.querySelector(selector);
const text = (selector) => (q(selector) ? q(selector).textContent.replace(/\s+/g, " ").trim() : "");

async function run() {
  await check("the window names Bob's chat", async () => {
    await waitFor(() => q(".incoming-call-window-frame .chat-call"), "the chat call's answers", 2000);
    await waitFor(() => text(".incoming-call-window-frame .name") === "Bob Example", "the chat's name", 2000);
    expect(text(".incoming-call-window-frame .second") === "Incoming call", "second " + text(".incoming-call-window-frame .second"));
  });
  await shot("chat-call-window", () => {
    box("frame", q(".incoming-call-window-frame"), (r) => [r.left + 8, r.top + 8, 2, 2]);
    box("video", q(".incoming-call-response button.accept-video"), (r) => [r.left + 3, r.top + r.height / 2, 2, 2]);
  });
  await check("the window's Decline reaches the service", async () => {
    expect(!probe().act("declined-at-the-service"), "nothing declined before the click");
    q(".incoming-call-response button.decline").click();
    await waitFor(() => probe().act("declined-at-the-service"), "the decline at the service", 2000);
    await waitFor(() => probe().act("offer-gone"), "the offer gone", 2000);
  });
  probe().note("window-done");
}

run().catch((e) => probe().note("fail:run: " + (e && e.message ? e.message : String(e))));
