// Checks of what the phone screen hands to the team chat, over the phone at our softphone service and the team chat
// at our chat service, reported to the test through ScriptOM.probe.
import { box, check, expect, probe, shot, switchOff, waitFor } from "./page-checks.js";

switchOff("duplicate-id", "the phone view and its sidebar entry share the id the window gives them");

const q = (selector) => document.querySelector(selector);
const qq = (selector) => [...document.querySelectorAll(selector)];
const text = (el) => (el ? el.textContent.replace(/\s+/g, " ").trim() : "");
const entry = (id) => q('.history-item[resource-id="' + id + '"]');

// The last "chat-add-fail" the page heard.
let refusal;
onGlobalEvent("chat-add-fail", (event) => {
  refusal = event.data;
});

async function sendSMS(id) {
  const el = entry(id);
  expect(el, "the entry " + id + " among " + qq(".history-item").map((e) => e.getAttribute("resource-id")).join());
  el.querySelector("button.more").click();
  await waitFor(() => el.querySelector('menu.history-item-popup li[action="sms"]'), "Send SMS in the menu of " + id);
  const item = el.querySelector('menu.history-item-popup li[action="sms"]');
  expect(text(item) === "Send SMS", "the entry reads " + text(item));
  item.click();
}

async function run() {
  await waitFor(() => q(".phone-screen .panel-dialer"), "the dialer on the phone screen");
  await waitFor(() => qq(".history-item").length === 2, "two history entries");

  await check("the sidebar shows the signed-in user's presence", async () => {
    const me = ScriptOM.contacts.users.thisUser();
    expect(me && me.isSelf === true, "the signed-in user " + JSON.stringify(me));
    expect(me.onlineStatus === 1, "the user's status " + me.onlineStatus);
    await waitFor(() => q("#profile .status_icon"), "the status mark on the profile");
    const status = q("#profile .status_icon").getAttribute("status");
    expect(status === "1", "the mark's status " + status);
  });
  await shot("presence", () => box("status", q("#profile .status_icon")));

  await check("Send SMS looks the number up for text messages and opens its chat", async () => {
    await sendSMS("2");
    await waitFor(() => probe().act("sms-chat-15550142"), "the text-message chat of the number", 400);
    expect(refusal === undefined, "no refusal");
  });

  await check("a number refused for text messages starts no chat and tells the pages why", async () => {
    await sendSMS("1");
    await waitFor(() => refusal !== undefined, "the refusal", 400);
    expect(refusal.isSMS === true, "isSMS " + refusal.isSMS);
    expect(refusal.reason === "deny" && refusal.cause === "country", "reason " + refusal.reason + " " + refusal.cause);
    expect(probe().act("no-sms-chat-15550199"), "no chat of the refused number");
  });

  await check("a call the far end ends shows the post-call dialog with Message", async () => {
    for (const digit of "15550177") q(`.panel-dialer button.key[value="${digit}"]`).click();
    q(".panel-dialer button.start-call").click();
    await waitFor(() => text(q(".panel-in-call .call-status")) === "Ringing ...", "the call ringing", 400);
    expect(probe().act("far-end-ends"), "the far end ends the call");
    await waitFor(() => q(".post-call-popup"), "the post-call dialog", 400);
    const buttons = qq(".post-call-popup button").map(text);
    expect(buttons.join("|") === "Call Back|Message|Block", "buttons " + buttons.join("|"));
  });
  await shot("post-call-message", () =>
    box("message", q(".post-call-popup button.message"), (r) => [r.left + 4, r.top + 4, 2, 2]),
  );
  await check("the post-call dialog's Message opens the text-message chat of the call's number", async () => {
    q(".post-call-popup button.message").click();
    await waitFor(() => probe().act("sms-chat-15550177"), "the text-message chat of the call's number", 400);
  });

  probe().note("done");
}

run();
