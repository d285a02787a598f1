// Checks of the incoming-call window opened for a team-chat call while a meeting runs, reported to the test through
// ScriptOM.probe.
import { box, check, expect, probe, shot, switchOff, waitFor } from "./page-checks.js";

switchOff("duplicate-id", "the phone view and its sidebar entry share the id the window gives them");

const q = (selector) => document.querySelector(selector);
const qq = (selector) => [...document.querySelectorAll(selector)];
const text = (el) => (el ? el.textContent.replace(/\s+/g, " ").trim() : "");
const menu = () => q(".incoming-call-window-frame menu.accept-call-popup");

async function run() {
  await check("in a meeting Accept Call opens the menu to leave it, and no Accept Video is offered", async () => {
    await waitFor(() => q(".incoming-call-window-frame .chat-call"), "the chat call's answers", 2000);
    await waitFor(() => text(q(".incoming-call-window-frame .name")) === "Bob Example", "the chat's name", 2000);
    const buttons = qq(".incoming-call-response button").map(text);
    expect(buttons.join("|") === "Accept Call|Decline", "buttons " + buttons.join("|"));
    expect(!menu(), "no menu before the click");
    q(".incoming-call-response button.accept").click();
    await waitFor(() => menu(), "the accept menu", 400);
    const entries = qq(".incoming-call-window-frame menu.accept-call-popup li").map(text);
    expect(entries.join("|") === "Accept Call and Leave Meeting|Accept Video and Leave Meeting", "entries " + entries.join("|"));
    await waitFor(() => Math.abs(window.innerWidth - Window.this.box("xywh")[2]) <= 1, "the page at the window's size");
    const r = menu().getBoundingClientRect();
    expect(r.left >= 0 && r.right <= window.innerWidth, "the menu within the window: " + [r.left, r.right].join("-"));
    expect(probe().act("nothing-stopped"), "the meeting runs until an entry is chosen");
  });
  await shot("leave-menu", () => {
    box("frame", q(".incoming-call-window-frame"), (r) => [r.left + 8, r.top + 8, 2, 2]);
    box("menu", q(".incoming-call-window-frame menu.accept-call-popup li[value=video]"), (r) => [r.left + 4, r.top + 3, 2, 2]);
  });
  await check("Accept Video and Leave Meeting leaves the meeting and joins the call with video", async () => {
    q(".incoming-call-window-frame menu.accept-call-popup li[value=video]").click();
    await waitFor(() => probe().act("left-and-joined-with-video"), "the meeting left and the call joined", 2000);
    await waitFor(() => probe().act("offer-gone"), "the offer gone", 2000);
  });
  probe().note("meeting-window-done");
}

run().catch((e) => probe().note("fail:run: " + (e && e.message ? e.message : String(e))));
