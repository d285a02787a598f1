import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { pageModule } from "./page-module.mjs";
import {
  ALLOWED_ATTRIBUTES,
  ALLOWED_ELEMENTS,
  generatedMessage,
  generator,
  schemeAllowed,
} from "../../../OM/tests/message-views-page/generated-messages.mjs";

// Nodes as the page runtime makes them; components are expanded by the small renderer below.
const NODE = Symbol("node");
const flatten = (items) =>
  items.flatMap((k) => (Array.isArray(k) && !k[NODE] ? flatten(k) : k === null || k === undefined || k === false ? [] : [k]));
globalThis.JSX = (tag, atts, ...kids) => Object.assign([tag, atts || {}, flatten(kids)], { [NODE]: true });
globalThis.Element = class {};
globalThis._ = (text) => text;
globalThis.window = { addEventListener() {}, removeEventListener() {}, dispatchEvent() {} };
globalThis.Image = class {};
URL.fromPath = (p) => "file://" + p;
URL.toPath = (url) => decodeURIComponent(new URL(url).pathname);
URL.localPicture = (p) => "this://app/.uikit-file/" + encodeURIComponent("file://" + p);

const users = new Map([
  ["101", { name: "Ann Lee" }],
  ["102", { name: "Bob Stone" }],
  ["103", { name: "Cy Park" }],
  ["104", { name: "Di Moss" }],
  ["105", { name: "Ed Nash" }],
]);
const attachments = new Map();
const started = [];
globalThis.ScriptOM = {
  chats: { showAvatars: true, startPrivateChat: (id) => started.push(id) },
  contacts: { users: { byID: (id) => users.get(String(id)) } },
  fetchData: (request) => (request.type_id === "attachment" ? attachments.get(request.object_id) : undefined),
};

const views = await pageModule("chats/chat/message-list/list-message.js");
const { Message, chatFacts } = await pageModule("chats/chat/message-list/message.js");
const { Attachment, FileProgress, sectorPath } = await pageModule("chats/chat/message-list/attachment.js");
const { DateMarker } = await pageModule("chats/chat/message-list/date-marker.js");
const { ReaderContainer } = await pageModule("chats/chat/common/readers.js");
const { LinkPreviewContainer } = await pageModule("chats/chat/common/link-preview.js");

// Expands components into plain nodes; each component's node keeps the instance as `component`.
function expand(node) {
  if (!Array.isArray(node) || !node[NODE]) return node;
  const [tag, atts, kids] = node;
  if (typeof tag === "function" && tag.prototype instanceof globalThis.Element) {
    const instance = new tag();
    if (typeof instance.this === "function") instance.this(atts, kids);
    else instance.props = atts;
    const out = expand(instance.render(atts, kids));
    out.component = instance;
    return out;
  }
  if (typeof tag === "function") return expand(tag(atts, kids));
  return Object.assign([tag, atts, kids.map(expand)], { [NODE]: true });
}

const draw = (Component, props) => expand(JSX(Component, props));

function* walk(node) {
  if (!Array.isArray(node)) return;
  yield node;
  for (const kid of node[2]) yield* walk(kid);
}

const all = (node, pred) => [...walk(node)].filter(pred);
const first = (node, pred) => all(node, pred)[0];
const byClass = (name) => (n) => String(n[1].class || "").split(" ").includes(name);
const byTag = (tag) => (n) => n[0] === tag;

// What the user reads: text nodes and the text of markup set as HTML, tags removed.
function text(node) {
  if (!Array.isArray(node)) return String(node);
  if (node[1].html !== undefined) return String(node[1].html).replace(/<[^>]*>/g, "");
  return node[2].map(text).join("");
}

// A chat object that records what the views ask of it.
function chatOf(fields = {}) {
  const calls = [];
  const record = (name, answer) => (...args) => {
    calls.push([name, ...args]);
    return typeof answer === "function" ? answer(...args) : answer;
  };
  return Object.assign(
    {
      calls,
      isInChat: true,
      isSMS: false,
      isConference: false,
      isPrivate: false,
      textToSearch: "",
      lastMessageReaders: record("lastMessageReaders", []),
      messageReadMembers: record("messageReadMembers", []),
      reactToMessage: record("reactToMessage"),
      launchAttachment: record("launchAttachment"),
      cancelAttachment: record("cancelAttachment"),
      selectAttendee: record("selectAttendee"),
      selectAttendeeByUID: record("selectAttendeeByUID"),
      currentFoundMessage: record("currentFoundMessage"),
    },
    fields
  );
}

const ann = { id: "101", name: "Ann Lee", guest: false, type: "" };
const bob = { id: "102", name: "Bob Stone", guest: false, type: "" };
const sent = new Date(Date.UTC(2026, 11, 1, 9, 5));

function textMessage(fields = {}) {
  return {
    chatId: "0123456789abcdef0123456789abcdef",
    id: "00000000000000000042",
    text: "hello",
    from: "102",
    sender: bob,
    receiver: { id: "", name: "", guest: false, type: "" },
    mine: false,
    date: sent,
    isNewDay: false,
    private: false,
    isSMS: false,
    type: "text",
    timestamp: "07360000000000000003",
    status: "",
    ...fields,
  };
}

test("each record type gets its view, a new day its date marker first, another type nothing", () => {
  const chat = chatOf();
  const cases = [
    [{ type: "text" }, ["message"]],
    [{ type: "call", call_info: { status: 5, duration: 0 } }, ["callmessage"]],
    [{ type: "join", receiver: bob }, ["joinmessage"]],
    [{ type: "leave", receiver: bob }, ["leavemessage"]],
    [{ type: "text", isNewDay: true }, ["message-plus", "datemarker", "message"]],
    [{ type: "unknown", isNewDay: true }, ["message-plus", "datemarker"]],
    [{ type: "unknown" }, ["message-plus"]],
  ];
  const viewTags = new Set(["message-plus", "datemarker", "message", "callmessage", "joinmessage", "leavemessage"]);
  for (const [fields, tags] of cases) {
    const node = expand(views.ListMessage({ message: textMessage(fields), chat }));
    assert.deepEqual(
      [...walk(node)].map((n) => n[0]).filter((t) => viewTags.has(t)),
      tags,
      JSON.stringify(fields)
    );
  }
  const empty = expand(views.ListMessage({ message: textMessage({ type: "unknown" }), chat }));
  assert.equal(text(empty), "");
});

test("a text message's attributes, caption and private title", () => {
  const cases = [
    {
      name: "theirs",
      message: {},
      chat: {},
      atts: { class: "chat_message theirs", type: "text", status: "" },
      caption: ["avatar", "Bob Stone", "name"],
    },
    {
      name: "mine, edited, selected, minimized, being edited",
      message: { mine: true, sender: ann, from: "101", status: "edited" },
      chat: { editingMessage: { timestamp: "07360000000000000003" } },
      props: { selected: true, minimized: true },
      atts: { class: "chat_message mine", status: "edited", selected: "", minimized: "", editing: "" },
      caption: [],
    },
    {
      name: "a continuation of another user shows neither avatar nor name, and still its reaction button",
      message: { isContinuation: true },
      chat: {},
      atts: { continuation: "" },
      caption: null,
    },
    {
      name: "the attendee chat draws no avatar",
      message: {},
      chat: {},
      props: { attendeeChat: true },
      atts: { attendee_chat: "" },
      caption: ["Bob Stone", "name"],
    },
    {
      name: "sms with attachments",
      message: { isSMS: true, attachments: [{ sid: "s1", name: "a.pdf", type: "pdf", size: 10, status: 1, progress: -1 }] },
      chat: {},
      atts: { class: "chat_message theirs with_attachments", sms: "", attachments: "" },
      caption: ["avatar", "Bob Stone", "name"],
    },
  ];
  for (const c of cases) {
    const node = draw(Message, { message: textMessage(c.message), chat: chatOf(c.chat), ...(c.props || {}) });
    assert.equal(node[0], "message", c.name);
    for (const [name, value] of Object.entries(c.atts)) assert.equal(node[1][name], value, c.name + ": " + name);
    const caption = first(node, byClass("caption"));
    if (c.caption === null) {
      assert.equal(caption, undefined, c.name);
      assert.ok(first(node, byClass("reaction_button")), c.name + ": reaction button");
      continue;
    }
    const shown = [];
    if (first(caption, byClass("sender_avatar"))) shown.push("avatar");
    const name = first(caption, byClass("sender_name"));
    if (name) shown.push(text(name), "name");
    assert.deepEqual(shown, c.caption, c.name);
    assert.ok(first(caption, byClass("time")), c.name + ": time");
  }

  // Without avatar pictures the sender shows initials.
  ScriptOM.chats.showAvatars = false;
  const initials = first(draw(Message, { message: textMessage(), chat: chatOf() }), byClass("sender_avatar"));
  ScriptOM.chats.showAvatars = true;
  assert.equal(text(initials), "BS");
  assert.equal(first(initials, byTag("img")), undefined);

  const privates = [
    [{ private: true, mine: true, receiver: { id: "103", name: "Ann", guest: false } }, "to Ann"],
    [{ private: true, mine: false }, "to me"],
    [{ private: false }, undefined],
  ];
  for (const [fields, title] of privates) {
    const node = draw(Message, { message: textMessage(fields), chat: chatOf() });
    const t = first(node, byClass("private_title"));
    assert.equal(t && text(t), title, JSON.stringify(fields));
  }
});

test("the body goes through the chat markup, marks the search and drops the text of an attachment message", () => {
  const chat = chatOf({
    textToSearch: "LO",
    currentFoundMessage: () => ({ timestamp: "07360000000000000003" }),
  });
  const body = first(draw(Message, { message: textMessage({ text: "*hello* <b>x</b>" }), chat }), byClass("message_text"));
  assert.equal(body[1].html, "<p><b>hel<mark important>lo</mark></b> &lt;b&gt;x&lt;/b&gt;</p>");
  const other = chatOf({ textToSearch: "lo", currentFoundMessage: () => ({ timestamp: "1" }) });
  assert.match(first(draw(Message, { message: textMessage(), chat: other }), byClass("message_text"))[1].html, /<mark>lo<\/mark>/);
  const deleted = draw(Message, { message: textMessage({ text: "", status: "deleted" }), chat: chatOf() });
  assert.equal(text(first(deleted, byClass("message_text"))), "This message was deleted by the user");
  assert.equal(first(deleted, byClass("message_buttons")), undefined, "no buttons on a deleted message");

  const quoted = draw(Message, {
    message: textMessage({ quote: { id: "", text: "_first_ line", author: { name: "<i>Ann</i>", id: "101" } } }),
    chat: chatOf(),
  });
  const quote = first(quoted, byClass("quote"));
  assert.equal(text(first(quote, byClass("quote_author"))), "<i>Ann</i>", "the author's name is text");
  assert.equal(first(quote, byClass("quote_text"))[1].html, "<p><i>first</i> line</p>");
});

test("direction: an isolate mark at the start decides, else any right-to-left letter", () => {
  const cases = [
    ["\u2067All Latin letters", "rtl"],
    ["\u2066שלום", "ltr"],
    ["Latin with one ש", "rtl"],
    ["مرحبا", "rtl"],
    ["plain", undefined],
    ["x\u2067late mark", undefined],
  ];
  for (const [t, dir] of cases) {
    const body = first(draw(Message, { message: textMessage({ text: t }), chat: chatOf() }), byClass("message_text"));
    assert.equal(body[1].dir, dir, JSON.stringify(t));
  }
});

test("attachments: pictures once local, tiles otherwise, and no body text", () => {
  const picture = { sid: "p1", name: "cat.png", type: "png", path: "/a/cat.png", size: 2048, status: 3, progress: -1, thumbnail: {} };
  const pdf = { sid: "d1", name: "notes.pdf", type: "pdf", size: 1572864, status: 1, progress: -1 };
  const cases = [
    ["a picture and a PDF", [picture, pdf], ["picture:p1", "tile:d1"]],
    ["a picture not yet downloaded", [{ ...picture, path: "" }], ["tile:p1"]],
    ["a picture on its way", [{ ...picture, progress: 0.5 }], ["tile:p1"]],
    ["a failed picture", [{ ...picture, status: 7 }], ["tile:p1"]],
    ["a picture type in upper case", [{ ...picture, type: "PNG" }], ["picture:p1"]],
  ];
  for (const [name, list, want] of cases) {
    const node = draw(Message, { message: textMessage({ text: "ignored", attachments: list }), chat: chatOf() });
    const drawn = all(node, (n) => byClass("attachment_picture")(n) || byClass("file_tile")(n)).map(
      (n) => (byClass("attachment_picture")(n) ? "picture:" : "tile:") + n[1].sid
    );
    assert.deepEqual(drawn, want, name);
    assert.equal(first(node, byClass("message_text")), undefined, name + ": no text");
  }
});

test("file tiles: titles, taps, sending and transfer forms", () => {
  const base = { sid: "f1", name: "notes.pdf", type: "pdf", size: 1572864, progress: -1 };
  const cases = [
    ["ready", { status: 3 }, true, { title: "Open file", tap: "true", size: "1.50 MB" }],
    ["on the server", { status: 1 }, false, { title: "Tap to download", tap: "true" }],
    ["unsafe", { status: 5 }, false, { title: "Tap to download", tap: "true" }],
    ["failed", { status: 7 }, false, { title: "Tap to download", tap: "true", size: "Failed to load file", failed: true }],
    ["too big", { status: 6 }, false, { title: undefined, tap: "false" }],
    [
      "downloading 0.456",
      { status: 4, progress: 0.456, state: "downloading" },
      false,
      { title: undefined, tap: "false", ring: "download", direction: "Downloading", percent: "46%..." },
    ],
    [
      "downloaded, as the record reports it",
      { status: 3, progress: -1, state: "downloading", path: "/a/notes.pdf" },
      false,
      { title: "Open file", tap: "true" },
    ],
    ["my upload", { status: 0, progress: 0.3, state: "uploading" }, true, { sending: "ring" }],
    ["their upload", { status: 0, progress: 0.3, state: "uploading" }, false, { sending: "spinner" }],
    ["prepared on the server", { status: 2 }, true, { sending: "ring" }],
  ];
  for (const [name, fields, mine, want] of cases) {
    const tile = draw(Attachment, { attachment: { ...base, ...fields }, mine });
    if (want.sending) {
      assert.equal(tile[1].sending, "", name);
      assert.equal(text(first(tile, byClass("file_state"))), "Sending...", name);
      assert.equal(!!first(tile, byTag("file_progress")), want.sending === "ring", name + ": ring");
      assert.equal(!!first(tile, byClass("spinner")), want.sending === "spinner", name + ": spinner");
      continue;
    }
    assert.equal(tile[1].title, want.title, name + ": title");
    assert.equal(tile[1].ready_to_tap, want.tap, name + ": tap");
    assert.equal(text(first(tile, byClass("file_name"))), "notes.pdf", name);
    if (want.size) assert.equal(text(first(tile, byClass("file_size"))), want.size, name + ": size");
    assert.equal(tile[1].failed, want.failed ? "" : undefined, name + ": failed");
    const ring = first(tile, byTag("file_progress"));
    assert.equal(ring ? (ring[1].download === "" ? "download" : "upload") : undefined, want.ring, name + ": ring");
    if (want.direction) {
      assert.equal(text(first(tile, byClass("file_direction"))), want.direction, name);
      assert.equal(text(first(tile, byClass("file_percent"))), want.percent, name);
    }
  }
});

test("the progress ring's sector runs clockwise from the top", () => {
  const end = (d) => d.trim().split(/\s+/).slice(-2).map(Number);
  const cases = [
    [0.25, [29, 16], "0 0 1"],
    [0.5, [16, 29], "0 0 1"],
    [0.75, [3, 16], "0 1 1"],
  ];
  for (const [p, [x, y], flags] of cases) {
    const d = sectorPath(p);
    assert.ok(d.startsWith("M 16 3 A 13 13 " + flags), d);
    const [ex, ey] = end(d);
    assert.ok(Math.abs(ex - x) < 0.01 && Math.abs(ey - y) < 0.01, p + ": " + d);
  }
  assert.equal((sectorPath(1).match(/A /g) || []).length, 2, "a full ring is two half arcs");
  assert.deepEqual(end(sectorPath(-1)), [16, 3], "nothing done draws no sector");
  const ring = expand(FileProgress({ progress: 0.5, download: true }));
  assert.equal(all(ring, byClass("cross")).length, 1, "a download's ring has its cross");
});

test("readers: three avatars and the rest counted; the popup names everybody who read", () => {
  const five = ["101", "102", "103", "104", "105"];
  const cases = [
    [five, 3, "+ 2"],
    [five.slice(0, 3), 3, undefined],
    [[], 0, undefined],
  ];
  for (const [readers, avatars, more] of cases) {
    const chat = chatOf({ lastMessageReaders: () => readers, messageReadMembers: () => five });
    const strip = draw(ReaderContainer, { chat, message: textMessage() });
    assert.equal(all(strip, byClass("avatar")).length, avatars, readers.join());
    const count = first(strip, byClass("readers-more"));
    assert.equal(count && text(count), more, readers.join());
  }
  const chat = chatOf({ lastMessageReaders: () => five, messageReadMembers: () => ["101", "102"] });
  const strip = draw(ReaderContainer, { chat, message: textMessage() });
  const popup = expand(strip.component.renderPopup());
  assert.equal(text(popup), "Seen by 2Ann Lee, Bob Stone");
  // A conference chat asks nobody for the readers of a text message; a call line always does.
  const conference = chatOf({ isConference: true });
  assert.equal(first(draw(Message, { message: textMessage(), chat: conference }), byTag("readers")), undefined);
  const call = expand(views.ListMessage({ message: textMessage({ type: "call", call_info: {} }), chat: conference }));
  assert.ok(first(call, byTag("readers")));
});

test("views drawn with the list's facts ask the application once whether avatars show pictures", () => {
  const chats = ScriptOM.chats;
  const setting = Object.getOwnPropertyDescriptor(chats, "showAvatars");
  let asked = 0;
  try {
    for (const pictures of [true, false]) {
      asked = 0;
      Object.defineProperty(chats, "showAvatars", { configurable: true, get: () => (++asked, pictures) });
      const chat = chatOf({ lastMessageReadersOf: (list) => list.map(() => ["101", "103"]) });
      const messages = Array.from({ length: 12 }, (_, i) =>
        textMessage({ id: String(500 + i), timestamp: String(700 + i) })
      );
      const facts = chatFacts(chat, messages);
      const nodes = messages.map((message) => draw(Message, { message, chat, facts }));
      assert.equal(asked, 1, "pictures " + pictures);
      // Every sender and reader still shows what the setting says.
      for (const node of nodes) {
        const shown = all(node, byClass("avatar")).map((a) => (first(a, byTag("img")) ? "picture" : text(a)));
        const want = pictures ? ["picture", "picture", "picture"] : ["BS", "AL", "CP"];
        assert.deepEqual(shown, want, "pictures " + pictures);
      }
    }
  } finally {
    Object.defineProperty(chats, "showAvatars", setting);
  }
});

test("reactions: offered codes show their emoji and a count above one; others only count", () => {
  const node = draw(Message, {
    message: textMessage({ reactions: { "1f44d": ["101", "102"], "2764": ["103"], "1f4a9": ["104", "105"] } }),
    chat: chatOf(),
  });
  const drawn = all(node, byClass("reaction")).map((r) => [
    r[1].code,
    first(r, byClass("emoji")) ? first(r, byClass("emoji"))[1].key : null,
    first(r, byClass("reaction-count")) ? text(first(r, byClass("reaction-count"))) : null,
  ]);
  // A script object lists index-like keys ("2764") first, as the chat's own value does.
  assert.deepEqual(drawn, [
    ["2764", ":heart:", null],
    ["1f44d", ":thumbsup:", "2"],
    ["1f4a9", null, "2"],
  ]);
});

test("the reaction picker sends the code, or 0 for one's own; the button needs a chat that allows reactions", () => {
  const picked = (own, code) => {
    const chat = chatOf();
    const view = draw(Message, { message: textMessage({ my_reaction: own }), chat }).component;
    view.chat = chat;
    view.message = textMessage({ my_reaction: own });
    let shown;
    let onClick;
    const button = {
      popup(node) {
        shown = expand(node);
        return { addEventListener: (type, fn) => (onClick = fn), closePopup() {} };
      },
    };
    view.openReactionPicker(button);
    const choice = { getAttribute: () => code };
    onClick({ target: { closest: (sel) => (sel === ".reaction_choice" ? choice : null) } });
    const marked = all(shown, (n) => n[1].mine === "").map((n) => n[1].code);
    return [chat.calls.filter((c) => c[0] === "reactToMessage").map((c) => c[2]), marked];
  };
  assert.deepEqual(picked("1f44d", "1f44d"), [["0"], ["1f44d"]]);
  assert.deepEqual(picked("1f44d", "2764"), [["2764"], ["1f44d"]]);
  assert.deepEqual(picked("", "1f621"), [["1f621"], []]);
  const order = (() => {
    let shown;
    const view = draw(Message, { message: textMessage(), chat: chatOf() }).component;
    view.message = textMessage();
    view.openReactionPicker({ popup: (n) => ((shown = expand(n)), { addEventListener() {}, closePopup() {} }) });
    return all(shown, byClass("reaction_choice")).map((n) => n[1].code);
  })();
  assert.deepEqual(order, ["1f44d", "2764", "1f606", "1f632", "1f622", "1f621"]);

  const buttonShown = (fields) => !!first(draw(Message, { message: textMessage(), chat: chatOf(fields) }), byClass("reaction_button"));
  assert.equal(buttonShown({}), true);
  assert.equal(buttonShown({ isSMS: true }), false);
  assert.equal(buttonShown({ isConference: true }), false);
  assert.equal(buttonShown({ isInChat: false }), false);
});

// A target inside the view: closest() answers the elements given by selector.
function targetAt(found) {
  return { closest: (sel) => found[sel] || null };
}
function element(atts) {
  return { getAttribute: (n) => (n in atts ? atts[n] : null), hasAttribute: (n) => n in atts };
}

test("presses: pictures and tappable tiles open, a download's ring cancels, an upload's ring does nothing", () => {
  attachments.set("d1", { status: 4, name: "notes.pdf" });
  attachments.set("u1", { status: 0, name: "up.pdf" });
  attachments.set("p1", { status: 3, name: "cat.png", path: "/a/cat.png" });
  attachments.set("t1", { status: 1, name: "t.pdf" });
  const cases = [
    ["a picture", { ".attachment_picture": element({ sid: "p1" }) }, [["launchAttachment", "p1"]]],
    ["a tappable tile", { ".file_tile": element({ sid: "t1", ready_to_tap: "true" }) }, [["launchAttachment", "t1"]]],
    ["a tile that cannot be tapped", { ".file_tile": element({ sid: "t1", ready_to_tap: "false" }) }, []],
    ["a download's ring", { file_progress: element({ sid: "d1", download: "" }) }, [["cancelAttachment", "d1"]]],
    ["an upload's ring", { file_progress: element({ sid: "u1" }) }, []],
  ];
  for (const [name, found, want] of cases) {
    const chat = chatOf();
    const view = draw(Message, { message: textMessage(), chat }).component;
    view.chat = chat;
    view.contains = () => true;
    view["on mouseup"]({ button: 0, target: targetAt(found) });
    assert.deepEqual(chat.calls.filter((c) => c[0] !== "lastMessageReaders"), want, name);
  }
});

test("dragging out: only a ready attachment leaves, as its local file", () => {
  attachments.set("ready", { status: 3, path: "/home/u/Downloads/cat.png" });
  attachments.set("remote", { status: 1, path: "" });
  const cases = [
    ["ready", [["/home/u/Downloads/cat.png"], "copy"], false],
    ["remote", null, true],
    ["unknown", null, true],
  ];
  for (const [sid, drag, prevented] of cases) {
    const view = draw(Message, { message: textMessage(), chat: chatOf() }).component;
    view.contains = () => true;
    let started = null;
    const holder = { ...element({ sid }), startDrag: (evt, data, mode) => (started = [data.files, mode]) };
    let stopped = false;
    view["on dragstart"]({ target: targetAt({ "[sid]": holder }), preventDefault: () => (stopped = true) });
    assert.deepEqual(started, drag, sid);
    assert.equal(stopped, prevented, sid);
  }
});

test("the sender's avatar starts a private chat and the name chooses the addressee", () => {
  const guest = { id: "g-7", name: "Guest", guest: true };
  const cases = [
    ["avatar", {}, {}, [["start", "102"]]],
    ["avatar in a private chat", {}, { isPrivate: true }, []],
    ["their name", {}, {}, [["selectAttendeeByUID", "102"]]],
    ["a guest's name", { sender: guest, from: "" }, {}, [["selectAttendee", "g-7"]]],
    ["my private title", { mine: true, private: true, receiver: bob }, {}, [["selectAttendeeByUID", "102"]]],
  ];
  for (const [name, fields, chatFields, want] of cases) {
    started.length = 0;
    const chat = chatOf(chatFields);
    const message = textMessage(fields);
    const view = draw(Message, { message, chat }).component;
    view.chat = chat;
    view.message = message;
    if (name.startsWith("avatar")) view["on click at .sender_avatar"]();
    else view.choosePeer();
    const got = started.map((id) => ["start", id]).concat(chat.calls.filter((c) => c[0].startsWith("select")));
    assert.deepEqual(got, want, name);
  }
});

test("call, join and leave lines", () => {
  const chat = chatOf();
  const call = expand(
    views.ListMessage({
      message: textMessage({
        type: "call",
        call_info: { status: 3, from: "101", duration: 125, recordings: [{ player_url: "https://rec.example/1" }] },
      }),
      chat,
    })
  );
  assert.equal(text(first(call, byClass("summary"))), "Meeting ended from Ann Lee");
  assert.equal(text(first(call, byClass("duration"))), "2m 5s");
  assert.equal(text(first(call, byClass("recording"))), "Click here to open recording");
  assert.equal(first(call, byTag("a"))[1].href, "https://rec.example/1");
  const unsafe = expand(
    views.ListMessage({ message: textMessage({ type: "call", call_info: { recordings: [{ player_url: "javascript:x" }] } }), chat })
  );
  assert.equal(first(unsafe, byTag("a")), undefined, "a recording link only of the web");
  const join = expand(views.ListMessage({ message: textMessage({ type: "join", sender: ann, receiver: bob }), chat, attendeeChat: true }));
  assert.equal(join[1].class, "chat_message");
  assert.equal(join[1].attendee_chat, "");
  assert.equal(text(first(join, byClass("summary"))), "Ann Lee added Bob Stone");
});

test("the date marker: today, and no date reads as today", () => {
  const marker = (date) => text(draw(DateMarker, { message: textMessage({ date }) }));
  assert.equal(marker(new Date()), "Today");
  assert.equal(marker(undefined), "Today");
  assert.equal(marker(new Date(2020, 2, 7, 12)), "March 7, 2020");
});

test("link previews: texts stay text, pictures only from the web or the local copy", () => {
  const node = draw(LinkPreviewContainer, {
    data: {
      urls: [
        { url: "https://a.example/", img: "https://a.example/p.png", title: "<b>T</b>", description: "D" },
        { url: "javascript:alert(1)", img: "javascript:alert(1)", title: "", description: "" },
        { url: "https://b.example/", img: "file:///cache/p.png", title: "B", description: "" },
      ],
    },
  });
  const blocks = all(node, byClass("link_preview"));
  assert.equal(text(first(blocks[0], byClass("link_preview_title"))), "<b>T</b>");
  assert.equal(first(blocks[0], byTag("img"))[1].src, "https://a.example/p.png");
  assert.equal(first(blocks[1], byTag("img")), undefined);
  assert.equal(blocks[1][1].url, undefined);
  assert.equal(first(blocks[2], byTag("img"))[1].src, "this://app/.uikit-file/" + encodeURIComponent("file:///cache/p.png"));
});

// The markup the chat markup made, checked as a browser would parse it: every tag known, every attribute known,
// links and pictures of allowed schemes only, and no stray angle bracket.
const MARKUP_TAG = /<(\/?)([a-zA-Z][a-zA-Z0-9]*)((?:\s+[a-zA-Z-]+(?:="[^"<>]*")?)*)\s*>/g;
const MARKUP_ATTRIBUTE = /([a-zA-Z-]+)(?:="([^"]*)")?/g;
const decode = (s) => s.replace(/&#(\d+);/g, (m, n) => String.fromCharCode(Number(n))).replace(/&amp;/g, "&");

function markupProblems(html) {
  const problems = [];
  for (const m of html.matchAll(MARKUP_TAG)) {
    if (!ALLOWED_ELEMENTS.has(m[2].toLowerCase())) problems.push("element " + m[2]);
    for (const a of m[3].matchAll(MARKUP_ATTRIBUTE)) {
      const name = a[1].toLowerCase();
      if (!ALLOWED_ATTRIBUTES.has(name)) problems.push("attribute " + name);
      else if (!schemeAllowed(name, decode(a[2] || ""))) problems.push(name + "=" + a[2]);
    }
  }
  if (/[<>]/.test(html.replace(MARKUP_TAG, ""))) problems.push("stray bracket in " + html);
  return problems;
}

const pagesRoot = pathToFileURL(path.resolve(process.env.CVN_PAGES_DIR)).href + "/";

function treeProblems(node) {
  const problems = [];
  for (const n of walk(node)) {
    const tag = String(n[0]);
    if (!ALLOWED_ELEMENTS.has(tag)) problems.push("element " + tag);
    for (const [name, value] of Object.entries(n[1])) {
      if (name === "key") continue;
      if (name === "html") {
        problems.push(...markupProblems(String(value)));
        continue;
      }
      if (!ALLOWED_ATTRIBUTES.has(name)) problems.push("attribute " + name + " on " + tag);
      else if (value !== undefined && !schemeAllowed(name, value, [pagesRoot])) problems.push(name + "=" + value);
    }
  }
  return problems;
}

test("generated values yield only allowed elements, attributes and schemes, and no error", () => {
  const seed = Number(process.env.CVN_SEED || 9701);
  const g = generator(seed);
  for (let i = 0; i < 400; ++i) {
    const message = generatedMessage(g, i);
    const chat = chatOf({
      lastMessageReaders: () => ["101", "<b>", "102", "103", "104"],
      messageReadMembers: () => ["101"],
      textToSearch: g.pick(["", "a", "<", "&amp;", "script", "ש"]),
    });
    let node;
    try {
      node = expand(views.ListMessage({ message, chat, index: i }));
    } catch (e) {
      assert.fail(`seed ${seed} value ${i} threw ${e.stack}\n${JSON.stringify(message)}`);
    }
    const problems = treeProblems(node);
    for (const popup of all(node, (n) => n.component && typeof n.component.renderPopup === "function"))
      problems.push(...treeProblems(expand(popup.component.renderPopup())));
    assert.deepEqual(problems, [], `seed ${seed} value ${i}: ${JSON.stringify(message)}`);
  }
});

test("hover popups: made once, closed 300 ms after the pointer leaves unless it is over the popup", async () => {
  const { HoverPopup } = await pageModule("chats/chat/common/hover-popup.js");
  const owner = () => {
    const timers = new Map();
    const made = [];
    return {
      timers,
      made,
      timer(ms, fn, name) {
        if (!ms) timers.delete(name);
        else timers.set(name, { ms, fn });
      },
      addEventListener() {},
      popup() {
        const handlers = {};
        const popup = {
          handlers,
          closed: false,
          addEventListener: (type, fn) => (handlers[type] = fn),
          closePopup: () => (popup.closed = true),
        };
        made.push(popup);
        return popup;
      },
      fire() {
        const due = [...timers.values()];
        timers.clear();
        for (const t of due) {
          assert.equal(t.ms, 300);
          t.fn();
        }
      },
    };
  };
  const cases = [
    ["leaving closes it", (h, o) => (h.leave(), o.fire()), true],
    ["coming back before the delay keeps it", (h, o) => (h.leave(), h.enter(), o.fire()), false],
    ["moving onto the popup keeps it", (h, o) => (h.leave(), o.made[0].handlers.mouseenter(), o.fire()), false],
    [
      "leaving the popup closes it",
      (h, o) => (h.leave(), o.made[0].handlers.mouseenter(), o.fire(), o.made[0].handlers.mouseleave(), o.fire()),
      true,
    ],
  ];
  for (const [name, steps, closed] of cases) {
    const o = owner();
    const hover = new HoverPopup(o, () => JSX("div", {}));
    hover.enter();
    hover.enter();
    assert.equal(o.made.length, 1, name + ": one popup");
    steps(hover, o);
    assert.equal(o.made[0].closed, closed, name);
  }
});
