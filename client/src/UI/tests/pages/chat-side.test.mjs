import { test } from "node:test";
import assert from "node:assert/strict";
import { pageModule } from "./page-module.mjs";

// Nodes as the page runtime makes them, and a root script object the test swaps between cases.
const NODE = Symbol("node");
const flatten = (items) =>
  items.flatMap((k) => (Array.isArray(k) && !k[NODE] ? flatten(k) : k === null || k === undefined ? [] : [k]));
globalThis.JSX = (tag, atts, ...kids) => Object.assign([tag, atts || {}, flatten(kids)], { [NODE]: true });
globalThis.Element = class {};
globalThis._ = (text) => text;
globalThis._p = (context, text) => text;
globalThis.onGlobalEvent = () => {};
globalThis.document = { body: null, addEventListener() {} };

const calls = [];
const screenState = {};
globalThis.ScriptOM = {
  screen: { getState: () => screenState, backToCall: () => calls.push("backToCall") },
  chats: { sendContactUnavailableMessage: (text) => calls.push("send:" + text) },
};

const { ActiveCallBanner } = await pageModule("chats/active-call-banner.js");
const { ContactUnavailable } = await pageModule("chats/contact-unavailable.js");

function textOf(node) {
  if (typeof node === "string") return node;
  return Array.isArray(node) ? node[2].map(textOf).join("") : "";
}
function find(node, cls) {
  if (!Array.isArray(node)) return undefined;
  if (String(node[1].class || "").split(" ").includes(cls)) return node;
  for (const kid of node[2]) {
    const found = find(kid, cls);
    if (found) return found;
  }
  return undefined;
}
function meeting(fields) {
  return { ...fields, stop: () => calls.push("stop") };
}

test("the banner's caption: the attendee chat, else the meeting link, read once", () => {
  const cases = [
    ["an attendee chat named like a number", meeting({ attendeeChat: { name: { main: "+1 555 0100", additional: "" } }, meetingURL: "https://m/1" }), "+1 555 0100"],
    ["a meeting without an attendee chat", meeting({ meetingURL: "https://m/1" }), "Meeting ID: https://m/1"],
    ["a meeting with neither", meeting({}), ""],
    ["no meeting object", undefined, ""],
  ];
  for (const [name, m, caption] of cases) {
    ScriptOM.meeting = m;
    const banner = new ActiveCallBanner();
    banner.this({});
    assert.equal(textOf(find(banner.render(), "name")), caption, name);
    // A later change of the meeting does not reach a banner on screen.
    ScriptOM.meeting = meeting({ meetingURL: "https://m/other" });
    banner.this({});
    assert.equal(textOf(find(banner.render(), "name")), caption, name + ", later");
  }
});

test("Back to call only while the meeting runs; Leave stops it; nothing without a meeting", () => {
  const cases = [
    [meeting({ inMeeting: true }), ["backToCall", "stop"]],
    [meeting({ inMeeting: false }), ["stop"]],
    [undefined, []],
  ];
  for (const [m, expected] of cases) {
    ScriptOM.meeting = m;
    const banner = new ActiveCallBanner();
    banner.this({});
    calls.length = 0;
    assert.equal(banner["on click at button[name=back-to-call]"](), true);
    assert.equal(banner["on click at button[name=leave]"](), true);
    assert.deepEqual(calls, expected, JSON.stringify(m));
  }
});

test("the unavailable contact's message: trimmed, never empty, Cancel sends the empty text", () => {
  screenState.contactUnavailable = { contactName: "Bob Stone" };
  const screen = new ContactUnavailable();
  screen.this({});
  assert.equal(textOf(find(screen.render(), "title")), "Bob Stone is unavailble");
  assert.equal(screen.message, "Please give me a call when you are back");
  calls.length = 0;
  for (const [typed, sent] of [
    ["  Back at 5 \n", ["send:Back at 5"]],
    [" \n\t ", []],
  ]) {
    screen["on input at textarea"]({}, { value: typed });
    screen["on click at button.send"]();
    assert.deepEqual(calls.splice(0), sent, JSON.stringify(typed));
  }
  screen["on click at button.cancel, i.close"]();
  assert.deepEqual(calls.splice(0), ["send:"]);

  // Without a case the title reads with an empty name.
  delete screenState.contactUnavailable;
  const empty = new ContactUnavailable();
  empty.this({});
  assert.equal(textOf(find(empty.render(), "title")), " is unavailble");
});
