// Checks of the running meeting's banner over the messages screen, reported through ScriptOM.probe; the test
// photographs each "shot:<name>" at the boxes noted before it.
import { box, check, expect, probe, settle, shot, waitFor } from "./page-checks.js";

const q = (selector) => document.querySelector(selector);
const text = (el) => (el ? el.textContent.replace(/\s+/g, " ").trim() : "");
// A small box inside the element, dx pixels from its left edge, half way down.
const inside = (dx) => (r) => [r.left + dx, r.top + r.height / 2 - 1, 2, 2];

async function run() {
  await waitFor(() => q("main .banner #active-call"), "the banner");

  await check("the banner shows the meeting's link and running time above the messages screen", async () => {
    expect(text(q("#active-call .caption .name")) === "Meeting ID: https://meet.example/j/4711", text(q("#active-call .name")));
    await waitFor(() => text(q("#active-call .conference-duration")) === "00:00:00", "the running time");
    const names = [...document.querySelectorAll("#active-call button")].map((b) => b.getAttribute("name"));
    expect(names.join() === "leave,audio,back-to-call", "buttons " + names.join());
    expect(text(q("button[name=leave]")) === "Leave" && text(q("button[name=back-to-call]")) === "Back to call", "captions");
    expect(text(q("#active-call button.audio caption")) === "Mute", "the audio button " + text(q("button.audio")));
    expect(!q("#active-call .chevron"), "no device menu in the banner form");
    const banner = q("#active-call").getBoundingClientRect();
    const view = q("main > .view").getBoundingClientRect();
    expect(Math.round(banner.height) === 75, "75 px high, not " + banner.height);
    expect(Math.abs(view.top - banner.bottom) <= 1, "the screen's view right below it");
  });
  await shot("banner", () => {
    box("strip", q("#active-call"), inside(4));
    box("back-to-call", q("button[name=back-to-call]"), inside(3));
    box("below", q("main > .view"), inside(40));
  });

  await check("Back to call does nothing once the meeting no longer runs", async () => {
    expect(probe().act("meeting-stopped-quietly"), "the meeting state");
    q("button[name=back-to-call]").click();
    await settle(200);
    expect(probe().act("still-messages"), "the screen left the messages");
    expect(probe().act("meeting-runs"), "the meeting state");
  });

  await check("Leave stops the meeting", async () => {
    q("button[name=leave]").click();
    await waitFor(() => probe().act("stop-asked"), "the stop request");
  });

  await check("Back to call returns to the meeting, and the banner goes", async () => {
    q("button[name=back-to-call]").click();
    await waitFor(() => probe().act("on-meeting-screen"), "the meeting screen");
    await waitFor(() => !q("#active-call") && q("main > .view meeting"), "the meeting view without the banner");
  });
  await shot("meeting", () => box("stage", q(".videos.stage")));
  probe().note("done");
}

run().catch((e) => probe().note("fail:run: " + e.message));
