import { test } from "node:test";
import assert from "node:assert/strict";
import { pageModule } from "./page-module.mjs";

const rules = await pageModule("chats/chat/message-editor-rules.js");

test("sending is possible for a new draft with text or files, for an edit after a real change", () => {
  const fresh = rules.newDraft();
  const edit = { status: "", text: "old", attachments: [{ sid: "a" }] };
  const one = [{ path: "/f" }];
  const cases = [
    ["new, empty", fresh, "", [], true, false],
    ["new, blanks only", fresh, " \n\t ", [], true, false],
    ["new, text", fresh, "  hi ", [], true, true],
    ["new, a file and no text", fresh, "", one, false, true],
    ["edit, untouched", edit, "old", one, false, false],
    ["edit, changed text", edit, "new", one, true, true],
    ["edit, changed to blanks", edit, "   ", one, true, false],
    ["edit, a file dropped", edit, "old", [], false, true],
    ["edit, a file dropped and blank text", edit, " ", [], true, true],
  ];
  for (const [name, draft, text, attachments, modified, expected] of cases) {
    assert.equal(rules.canSend(draft, text, attachments, modified), expected, name);
  }
  // A pending message's value still reads as new.
  assert.equal(rules.isEdit({ status: "new" }), false);
  assert.equal(rules.isEdit({ status: "edited" }), true);
});

test("a text running against the page's direction starts with the isolate of the writer's direction", () => {
  const hebrew = "\u05e9\u05dc\u05d5\u05dd";
  const arabic = "\u0645\u0631\u062d\u0628\u0627";
  const cases = [
    ["hebrew on a left-to-right page", hebrew, true, false, "\u2067" + hebrew],
    ["arabic inside latin text", "ok " + arabic, true, false, "\u2067ok " + arabic],
    ["latin on a right-to-left page", "hello", false, true, "\u2066hello"],
    ["latin on a left-to-right page", "hello", false, false, "hello"],
    ["hebrew on a right-to-left page", hebrew, true, true, hebrew],
    ["an isolate mark alone counts", "\u2067x", true, false, "\u2067\u2067x"],
    ["digits and emoji are neutral", "12 \u{1f600}", false, false, "12 \u{1f600}"],
  ];
  for (const [name, text, editorRtl, pageRtl, sent] of cases) {
    assert.equal(rules.markDirection(text, editorRtl, pageRtl), sent, name);
  }
});

test("a reply quotes the first non-empty line, or the fragment picked, and keeps the whole as textFull", () => {
  const message = { sender: { id: "7", name: "Bob" }, text: "\n  \nfirst line\nsecond", id: "00000000000000000009", timestamp: "00000000000000000042" };
  const q = rules.quoteOf(message);
  assert.deepEqual(q, {
    author: message.sender,
    text: "first line",
    textFull: "\n  \nfirst line\nsecond",
    id: message.id,
    timestamp: message.timestamp,
  });
  const picked = rules.quoteOf(message, "second");
  assert.equal(picked.text, "second");
  assert.equal(picked.textFull, "second");
  assert.equal(rules.quoteOf({ text: "a\r\nb" }).text, "a");
  assert.equal(rules.quoteOf({}).text, "");
});

test("a stored draft's quote needs its replied message still in the chat", () => {
  const message = { sender: { name: "Bob" }, id: "5", timestamp: "00000000000000000042" };
  const messageBy = (ts) => (ts === "00000000000000000042" ? message : undefined);
  const draft = { message: "x", replyMessageTimestamp: "00000000000000000042", replyMessageFragment: "frag" };
  assert.deepEqual(rules.quoteOfDraft(draft, messageBy), {
    author: message.sender,
    text: "frag",
    textFull: "frag",
    id: "5",
    timestamp: message.timestamp,
  });
  assert.equal(rules.quoteOfDraft({ ...draft, replyMessageTimestamp: "00000000000000000043" }, messageBy), undefined);
  assert.equal(rules.quoteOfDraft({ ...draft, replyMessageTimestamp: "00000000000000000000" }, messageBy), undefined);
  assert.equal(rules.quoteOfDraft(undefined, messageBy), undefined);
});

test("files: at most ten, each path once, only regular files with bytes", () => {
  const files = {
    "file:///d/a.PDF": { path: "/d/a.PDF", size: 10, isFile: true },
    "file:///d/b.txt": { path: "/d/b.txt", size: 1, isFile: true },
    "file:///d/empty": { path: "/d/empty", size: 0, isFile: true },
    "file:///d/dir": { path: "/d/dir", size: 4096, isFile: false },
  };
  const statOf = (url) => files[url] || null;
  const seven = Array.from({ length: 7 }, (_, i) => ({ path: "/p" + i }));
  const four = ["file:///d/a.PDF", "file:///d/b.txt", "file:///d/empty", "file:///d/dir"];

  assert.deepEqual(rules.admitFiles(seven, four, statOf), { tooMany: true, added: [] });
  const three = rules.admitFiles(seven, four.slice(0, 3), statOf);
  assert.equal(three.tooMany, false);
  assert.deepEqual(three.added.map((a) => a.path), ["/d/a.PDF", "/d/b.txt"]);

  const { added } = rules.admitFiles([], ["file:///d/a.PDF", "file:///d/a.PDF", "file:///d/missing", "file:///d/dir"], statOf);
  assert.deepEqual(added, [{ path: "/d/a.PDF", url: "file:///d/a.PDF", type: "pdf", size: 10 }]);
  assert.deepEqual(rules.admitFiles(added, ["file:///d/a.PDF"], statOf).added, []);

  const pasted = { path: "/att/x.png", url: "file:///att/x.png", type: "png", size: 5, removable: true };
  assert.deepEqual(rules.admitFiles(added, [pasted], statOf).added, [pasted]);
  assert.equal(rules.admitFiles(seven.concat(seven.slice(0, 3)), [pasted], statOf).tooMany, true);
});

test("the placeholder says why the input is closed", () => {
  const open = { isInChat: true, combined: true, chatEnabled: true, addresseeSelected: false, publicAllowed: true };
  const cases = [
    [{}, ["Type a message here", false]],
    [{ isInChat: false, chatEnabled: false }, ["You left the chat", true]],
    [{ chatEnabled: false }, ["Chat is disabled", true]],
    [{ chatEnabled: false, combined: false }, ["Type a message here", false]],
    [{ publicAllowed: false }, ["Select attendee to start messaging", true]],
    [{ publicAllowed: false, addresseeSelected: true }, ["Type a message here", false]],
  ];
  for (const [change, expected] of cases) assert.deepEqual(rules.placeholderOf({ ...open, ...change }), expected, JSON.stringify(change));
});

test("a combined chat is the meeting's own chat, or a chat whose joined call runs in the meeting", () => {
  const inMeeting = { inMeeting: true };
  const cases = [
    [{ isConference: true }, inMeeting, true],
    [{ isConference: true }, { inMeeting: false }, false],
    [{ isPrivate: true, call: { joined: true } }, inMeeting, true],
    [{ isRoom: true, call: { joined: false } }, inMeeting, false],
    [{ isRoom: true }, inMeeting, false],
    [{ isGroup: true, call: { joined: true } }, inMeeting, false],
    [{ isPrivate: true, call: { joined: true } }, undefined, false],
  ];
  for (const [chat, state, expected] of cases) assert.equal(rules.isCombinedChat(chat, state), expected, JSON.stringify([chat, state]));
});

test("addressees: everyone, hosts, co-hosts, panelists, other scripts, then by lower-case codes", () => {
  const people = [
    { session_id: "s1", name: "zed", extraRole: 0 },
    { session_id: "s2", name: "Amy", extraRole: 2 },
    { session_id: "s3", name: "bob", extraRole: 130 },
    { session_id: "s4", name: "Carl", extraRole: 129 },
    { session_id: "s5", name: "Hugo", extraRole: 1 },
    { session_id: "s6", name: "\u00c9mile", extraRole: 0 },
    { session_id: "", name: "Everyone", extraRole: 0 },
    { session_id: "s7", name: "adam", extraRole: 4 },
    { session_id: "s8", name: "_x", extraRole: 5 },
  ];
  const order = [...people].sort(rules.compareAttendees).map((a) => a.name);
  // "_" (0x5f) sorts before the lower-case letters.
  assert.deepEqual(order, ["Everyone", "Hugo", "Carl", "bob", "\u00c9mile", "_x", "adam", "Amy", "zed"]);
  const labels = [0, 1, 2, 4, 5, 129, 130, 7].map(rules.roleLabel);
  assert.deepEqual(labels, ["", "Host", "", "", "", "Co-Host", "Panelist", ""]);
});
