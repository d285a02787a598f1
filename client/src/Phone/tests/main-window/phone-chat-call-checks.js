// Checks of a team-chat call that a second client places, as the phone screen's banner shows it, reported to the
// test through ScriptOM.probe.
import { box, check, expect, probe, shot, switchOff, waitFor } from "./page-checks.js";

switchOff("duplicate-id", "the phone view and its sidebar entry share the id the window gives them");

const q = (selector) => document.querySelector(selector);
const qq = (selector) => [...document.querySelectorAll(selector)];
const text = (el) => (el ? el.textContent.replace(/\s+/g, " ").trim() : "");
const banner = () => q(".incoming-call-banner");
const bannerText = (selector) => text(banner() && banner().querySelector(selector));
const seen = () => (q("main") ? q("main").outerHTML.slice(0, 600) : "no main");

// Bob's next call in the private chat (or, "-room", in the room), once his last there has ended, numbered by the
// service and ringing here.
async function bobCalls(where = "") {
  await waitFor(() => probe().act("bob-idle" + where), "Bob's last call ended", 2000);
  expect(probe().act("bob-calls" + where), "Bob's call placed");
  await waitFor(() => probe().act("bob-placed" + where), "Bob's call numbered by the service", 2000);
  await waitFor(() => banner() && banner().querySelector(".chat-call"), "the chat call's banner", 2000);
}

async function run() {
  await waitFor(() => q(".phone-screen .panel-dialer"), "the dialer on the phone screen", 400);

  await check("Bob's call rings as the chat's banner ahead of the phone's call", async () => {
    await bobCalls();
    try {
      await waitFor(() => bannerText(".name") === "Bob Example", "the chat's name", 2000);
    } catch (e) {
      throw new Error(e.message + "; the page shows " + seen());
    }
    expect(bannerText(".status") === "Incoming call", "status " + bannerText(".status"));
    const buttons = qq(".incoming-call-banner button").map(text);
    expect(buttons.join("|") === "Accept Call|Accept Video|Decline", "buttons " + buttons.join("|"));
    expect(!banner().textContent.includes("Bob Stone"), "the phone's caller is not shown");
  });
  await check("Decline tells the service and the banner goes", async () => {
    expect(!probe().act("declined-at-the-service"), "nothing declined before the click");
    q(".incoming-call-response button.decline").click();
    await waitFor(() => probe().act("declined-at-the-service"), "the decline at the service", 2000);
    await waitFor(() => !banner() && probe().act("offer-gone"), "the banner gone", 2000);
  });

  await check("Accept Call joins with audio, tells the service and the banner goes", async () => {
    expect(probe().act("bob-hangs-up"), "Bob hangs up the declined call");
    await bobCalls();
    q(".incoming-call-response button.accept").click();
    await waitFor(() => probe().act("joined-at-the-service"), "the join at the service", 2000);
    await waitFor(() => !banner() && probe().act("offer-gone"), "the banner gone", 2000);
  });

  await check("the last call rings again", async () => {
    expect(probe().act("bob-hangs-up"), "Bob hangs up the accepted call");
    await bobCalls();
  });
  // The offer withdraws itself after a while: the picture is taken of the last call, which nobody answers.
  await shot("chat-call", () => {
    box("banner", banner(), (r) => [r.left + 4, r.top + 4, 2, 2]);
    box("accept", q(".incoming-call-response button.accept"), (r) => [r.left + 3, r.top + r.height / 2, 2, 2]);
    box("video", q(".incoming-call-response button.accept-video"), (r) => [r.left + 3, r.top + r.height / 2, 2, 2]);
    box("decline", q(".incoming-call-response button.decline"), (r) => [r.left + 3, r.top + r.height / 2, 2, 2]);
  });

  await check("Bob hanging up withdraws the offer", async () => {
    expect(probe().act("bob-hangs-up"), "Bob hangs up before an answer");
    await waitFor(() => !banner() && probe().act("offer-gone"), "the banner gone", 2000);
    expect(probe().act("nothing-answered"), "no answer sent for the withdrawn call");
  });
  await check("Bob's personal invitation names its meeting; Accept Video joins it with video", async () => {
    expect(probe().act("bob-invites"), "the invitation held");
    await waitFor(() => banner() && banner().querySelector(".chat-call"), "the invitation's banner", 2000);
    const title = bannerText(".name");
    expect(title === "Meeting ID: 123456789", "title " + title);
    expect(bannerText(".status") === "Incoming call", "status " + bannerText(".status"));
    q(".incoming-call-response button.accept-video").click();
    await waitFor(() => probe().act("joined-invited-meeting"), "the invited meeting joined with video", 2000);
    await waitFor(() => !banner() && probe().act("offer-gone"), "the banner gone", 2000);
  });
  await check("Bob's call in the room names him as calling", async () => {
    await bobCalls("-room");
    try {
      await waitFor(() => bannerText(".name") === "Bob Example", "the caller's name", 2000);
    } catch (e) {
      throw new Error(e.message + "; the page shows " + seen());
    }
    expect(bannerText(".status") === "is calling", "status " + bannerText(".status"));
    expect(!banner().textContent.includes("Design Review"), "the room's title is not the caption");
    const buttons = qq(".incoming-call-banner button").map(text);
    expect(buttons.join("|") === "Accept Call|Accept Video|Decline", "buttons " + buttons.join("|"));
  });
  await shot("room-call", () => {
    box("banner", banner(), (r) => [r.left + 4, r.top + 4, 2, 2]);
    box("accept", q(".incoming-call-response button.accept"), (r) => [r.left + 3, r.top + r.height / 2, 2, 2]);
    box("decline", q(".incoming-call-response button.decline"), (r) => [r.left + 3, r.top + r.height / 2, 2, 2]);
  });
  await check("the room's call goes when Bob hangs up", async () => {
    expect(probe().act("bob-hangs-up-room"), "Bob hangs up in the room");
    await waitFor(() => !banner() && probe().act("offer-gone"), "the banner gone", 2000);
  });
  await shot("withdrawn", () => box("dialer", q(".phone-panels"), (r) => [r.right - 20, r.top + 20, 2, 2]));

  probe().note("done");
}

run().catch((e) => probe().note("fail:run: " + (e && e.message ? e.message : String(e))));
