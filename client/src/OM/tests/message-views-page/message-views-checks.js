// The message views in a real page: a chat's history read from the chat object, a picture and a file on their way,
// reactions clicked, a file dragged out, and generated values checked in the document. Reports "ok:<name>" or
// "fail:<name>: <why>", boxes for the screenshots as "box:<name>=x,y,w,h" and "shot:<name>" when one is due.
import { lookAtPage } from "./page-look.js";
import { ListMessage } from "./chats/chat/message-list/list-message.js";
import { MessageList } from "./chats/chat/message-list/message-list.js";
import { Message } from "./chats/chat/message-list/message.js";
import { dayText } from "./chats/chat/message-list/date-marker.js";
import { extractSelection, render as renderMarkup } from "./libs/teamsmd.js";
import { captionOf } from "./chats/active-call-banner.js";
import {
  ALLOWED_ATTRIBUTES,
  ALLOWED_ELEMENTS,
  generatedMessage,
  generator,
  schemeAllowed,
} from "./generated-messages.mjs";

const probe = ScriptOM.probe;
const errors = [];
window.addEventListener("error", (e) => errors.push(String(e.message)));
window.addEventListener("unhandledrejection", (e) => errors.push(String(e.reason)));

const ok = (name) => probe.note("ok:" + name);
const fail = (name, why) => probe.note("fail:" + name + ": " + why);
const check = (name, holds, why) => (holds ? ok(name) : fail(name, why));
const textOf = (el) => (el ? el.textContent.trim() : "<none>");

const painted = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
function shotTaken(name) {
  return new Promise((resolve) => {
    const wait = setInterval(() => {
      if (!probe.shotTaken(name)) return;
      clearInterval(wait);
      resolve();
    }, 20);
  });
}
async function shot(name) {
  await painted();
  await lookAtPage(name);
  probe.note("shot:" + name);
  await shotTaken(name);
}
// A small box around a point of the view, for one pixel's colour.
function point(name, x, y) {
  probe.note("box:" + name + "=" + Math.round(x - 2) + "," + Math.round(y - 2) + ",4,4");
}
function centre(name, el) {
  const r = el.getBoundingClientRect();
  point(name, r.left + r.width / 2, r.top + r.height / 2);
}
// A point of a progress ring's circle, clockwise from the top by the fraction.
function ringPoint(name, ring, fraction) {
  const r = ring.querySelector("svg").getBoundingClientRect();
  const angle = fraction * 2 * Math.PI;
  point(name, r.left + 16 + 13 * Math.sin(angle), r.top + 16 - 13 * Math.cos(angle));
}

function show(container, message, chat) {
  container.append(<ListMessage message={message} chat={chat} />);
  return container.lastElementChild;
}

async function history(chat) {
  const list = document.getElementById("history");
  const count = chat.messageCount;
  for (let i = 0; i < count; ++i) list.append(<ListMessage message={chat.messageAt(i)} chat={chat} index={i} />);
  await painted();
  check("day marker", list.firstElementChild && list.firstElementChild.localName === "message-plus" &&
    list.firstElementChild.querySelector("datemarker"), list.innerHTML.slice(0, 200));
  const preview = list.querySelector("link_preview_container .link_preview");
  check("link preview", preview && textOf(preview.querySelector(".link_preview_title")) === "<b>Title</b> of the page" &&
    !preview.querySelector("b, img") && preview.getAttribute("url") === "https://news.example/a",
    preview ? preview.outerHTML : "none");
  const quote = list.querySelector("message .quote");
  check("quote", quote && textOf(quote.querySelector(".quote_text")) === "the first words", textOf(quote));
  const thumbs = list.querySelector('.reaction[code="1f44d"]');
  const heart = list.querySelector('.reaction[code="2764"]');
  check("reactions", thumbs && textOf(thumbs) === "2" && heart && textOf(heart) === "" &&
    thumbs.querySelector("img.emoji"), textOf(thumbs) + "|" + textOf(heart));
  const tile = list.querySelector('.file_tile[kind="pdf"]');
  check("pdf tile", tile && textOf(tile.querySelector(".file_size")) === "1.50 MB" &&
    tile.getAttribute("ready_to_tap") === "true" && !tile.closest("message").querySelector(".message_text"),
    tile ? tile.outerHTML : "none");
  const call = list.querySelector("callmessage");
  check("call line", call && textOf(call.querySelector(".duration")) === "2m 5s" &&
    call.querySelector("a.recording_link") &&
    call.querySelector("a.recording_link").getAttribute("href") === "https://rec.example/play/7",
    call ? call.outerHTML : "none");
  check("join line", !!list.querySelector("joinmessage .summary"), "no join line");
  const toMe = [...list.querySelectorAll("message")].find((m) => m.textContent.includes("just for you"));
  check("to me", toMe && textOf(toMe.querySelector(".private_title")) === "to me", toMe ? toMe.outerHTML : "none");
  const rtl = [...list.querySelectorAll(".message_text")].find((b) => b.textContent.includes("Latin after"));
  check("rtl", rtl && getComputedStyle(rtl).direction === "rtl", rtl ? getComputedStyle(rtl).direction : "none");
  const readers = list.lastElementChild.querySelector("readers");
  check("readers", readers && readers.querySelectorAll(".avatar").length === 3 &&
    textOf(readers.querySelector(".readers-more")) === "+ 2", readers ? readers.outerHTML : "none");

  const bubble = (side) => list.querySelector(`message.${side} .bubble`);
  if (!bubble("mine") || !bubble("theirs"))
    throw new Error("sides: " + [...list.querySelectorAll("message")].map((m) => m.className).join(", "));
  // The received picture: its thumbnail loads, and the record is drawn again as the list does on a change.
  const held = list.querySelector('.attachment_picture[sid="pic-1"]');
  if (!held) throw new Error("no picture of pic-1: " + list.innerHTML.slice(0, 400));
  const view = held.closest("message");
  const loaded = () => {
    const img = view.querySelector(".attachment_picture picture:not([icon]) img");
    return img && img.complete && img.naturalWidth > 0 ? img : null;
  };
  for (let round = 0; round < 300 && !loaded(); ++round) {
    await new Promise((resolve) => setTimeout(resolve, 50));
    view.update(chat.messageBy(view.message.timestamp));
    await painted();
  }
  const img = loaded();
  check("picture", !!img && !view.querySelector(".message_text"), view.innerHTML.slice(0, 400));
  if (img) {
    const r = img.getBoundingClientRect();
    point("picture-left", r.left + r.width / 4, r.top + r.height / 2);
    point("picture-right", r.left + (3 * r.width) / 4, r.top + r.height / 2);
  }
  const mine = bubble("mine").getBoundingClientRect();
  const theirs = bubble("theirs").getBoundingClientRect();
  point("mine", mine.left + 12, mine.top + 2);
  point("theirs", theirs.left + 12, theirs.top + 2);
  centre("pdf", tile.querySelector(".file_icon"));
  await shot("history");
  return list;
}

// One's own reaction is withdrawn with "0"; another is sent by its code.
async function react(list, chat) {
  const message = [...list.querySelectorAll("message")].find((m) => m.querySelector('.reaction[code="2764"]'));
  for (const code of ["2764", "1f44d"]) {
    message.querySelector(".reaction_button").click();
    await painted();
    const choice = document.querySelector(`.reaction_picker .reaction_choice[code="${code}"]`);
    if (!choice) return fail("picker", "no choice " + code);
    if (code === "2764") check("own marked", choice.hasAttribute("mine"), choice.outerHTML);
    choice.click();
    await painted();
    check("picker closed " + code, !document.querySelector(".reaction_picker"), "still open");
    // What the chat now holds: one's own heart withdrawn, then the thumbs-up.
    const now = chat.messageBy(message.message.timestamp) || {};
    const thumbs = ((now.reactions || {})["1f44d"] || []).length;
    if (code === "2764") check("own withdrawn", now.my_reaction === "" && !(now.reactions || {})["2764"], JSON.stringify(now.reactions));
    else check("reacted", now.my_reaction === "1f44d" && thumbs === 3, JSON.stringify(now.reactions));
  }
}

function picture() {
  return {
    getState: () => ({ status: "ready", image: new URL("green-picture.png", document.baseURI).href }),
    load() {},
  };
}

function scripted(fields) {
  return {
    chatId: "scripted",
    id: fields.id,
    timestamp: fields.id,
    text: "",
    type: "text",
    from: "1001",
    mine: true,
    sender: { id: "1001", name: "Me", guest: false, type: "" },
    receiver: { id: "", name: "", guest: false, type: "" },
    date: new Date(),
    status: "",
    ...fields,
  };
}

// A picture beside a PDF, a download at 0.456, and an upload that goes from 30 % to 80 % to sent.
async function transfers(chat) {
  const steps = document.getElementById("steps");
  const pdf = { sid: "up-1", name: "upload.pdf", type: "pdf", size: 1536, status: 0, progress: 0.3, state: "uploading" };
  const pictureView = show(steps, scripted({
    id: "90000000000000000001",
    attachments: [
      { sid: "pic-1", name: "cat.png", type: "png", path: "/tmp/cat.png", size: 9000, status: 3, progress: -1, thumbnail: picture() },
      { sid: "doc-1", name: "notes.pdf", type: "pdf", size: 1572864, status: 1, progress: -1 },
    ],
  }), chat);
  const download = show(steps, scripted({
    id: "90000000000000000002", mine: false,
    attachments: [{ sid: "down-1", name: "big.zip", type: "zip", size: 5000000, status: 4, progress: 0.456, state: "downloading" }],
  }), chat);
  const upload = show(steps, scripted({ id: "90000000000000000003", attachments: [pdf] }), chat);
  await painted();
  check("picture and tile", pictureView.querySelector(".attachment_picture img") &&
    pictureView.querySelector('.file_tile[kind="pdf"]') && !pictureView.querySelector(".message_text"),
    pictureView.innerHTML.slice(0, 300));
  check("download ring", textOf(download.querySelector(".file_direction")) === "Downloading" &&
    textOf(download.querySelector(".file_percent")) === "46%..." &&
    download.querySelector("file_progress[download] .cross"), download.innerHTML.slice(0, 300));
  check("sending", textOf(upload.querySelector(".file_state")) === "Sending...", upload.innerHTML.slice(0, 300));
  // A text the chat service has not confirmed yet is marked so, also as a continuation, until it is.
  const onItsWay = show(steps, scripted({ id: "90000000000000000004", text: "on its way", pending: true,
    status: "new", date: undefined, isContinuation: true }), chat);
  await painted();
  check("pending text", textOf(onItsWay.querySelector(".message_state")) === "Sending...", onItsWay.innerHTML.slice(0, 300));
  onItsWay.update(scripted({ id: onItsWay.message.id, text: "on its way" }));
  await painted();
  check("confirmed text", !onItsWay.querySelector(".message_state"), onItsWay.innerHTML.slice(0, 300));
  centre("picture", pictureView.querySelector(".attachment_picture img"));
  ringPoint("upload-done", upload.querySelector("file_progress"), 0.25);
  ringPoint("upload-left", upload.querySelector("file_progress"), 0.75);
  ringPoint("download-done", download.querySelector("file_progress"), 0.25);
  await shot("uploading");

  upload.update(scripted({ id: upload.message.id, attachments: [{ ...pdf, progress: 0.8 }] }));
  await painted();
  ringPoint("upload-left", upload.querySelector("file_progress"), 0.75);
  await shot("uploaded-more");

  upload.update(scripted({ id: upload.message.id, attachments: [{ ...pdf, progress: -1, state: undefined, status: 1 }] }));
  await painted();
  check("sent", !upload.querySelector("file_progress") && textOf(upload.querySelector(".file_hint")) === "Tap to download",
    upload.innerHTML.slice(0, 300));
  centre("sent-icon", upload.querySelector(".file_icon"));
  await shot("sent");
}

// A ready attachment leaves as its local file; one the client does not hold starts no drag.
function drag(list) {
  const tile = list.querySelector('.file_tile[kind="pdf"]');
  const start = (target) => {
    const transfer = new DataTransfer();
    const evt = new DragEvent("dragstart", { bubbles: true, cancelable: true, dataTransfer: transfer });
    target.dispatchEvent(evt);
    return { transfer, evt };
  };
  const ready = start(tile);
  // A drag made by script keeps the engine's allowed effect; the data is what leaves.
  check("drag out", ready.transfer.getData("text/uri-list") === probe.dragURL && !ready.evt.defaultPrevented,
    ready.transfer.getData("text/uri-list"));
  const other = document.querySelector('#steps .file_tile[sid="up-1"]');
  check("no drag", start(other).evt.defaultPrevented, "a file the client does not hold was dragged");
}

const later = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// Waits for a condition, a few seconds at most: a loaded machine lays out late.
async function eventually(condition) {
  for (let i = 0; i < 100 && !condition(); ++i) await later(50);
  return condition();
}

// Inside a list at its end, the last view keeps itself in sight; another view that changes size tells the list.
async function lastInSight(chat) {
  const holder = document.createElement("message-list");
  holder.setAttribute("atend", "");
  holder.style.cssText = "position: absolute; left: 420px; top: 0; width: 360px; height: 120px; overflow-y: auto; display: block";
  document.body.append(holder);
  for (let i = 0; i < 6; ++i) holder.append(<ListMessage message={scripted({ id: "8000000000000000000" + i, text: "line " + i })} chat={chat} />);
  const atBottom = () => holder.scrollTop + holder.clientHeight >= holder.scrollHeight - 2;
  check("last in sight", await eventually(atBottom), holder.scrollTop + "/" + holder.scrollHeight);
  const reported = [];
  holder.addEventListener("message-size-changed", (evt) => reported.push(evt.data && evt.data.id));
  const middle = holder.children[2];
  middle.update(scripted({ id: middle.message.id, text: "grown\n\nby\n\nfour\n\nlines" }));
  holder.scrollTop = 0;
  const last = holder.lastElementChild;
  last.update(scripted({ id: last.message.id, text: "the last\n\ngrows too" }));
  check("size change told", await eventually(() => reported.includes(middle.message.id)), JSON.stringify(reported));
  check("last kept in sight", await eventually(atBottom), holder.scrollTop + "/" + holder.scrollHeight);
  holder.remove();
}

// The chat's members that read a scripted list of records.
function recordMembers(records) {
  return {
    messageCount: records.length,
    mayHaveRecordsAfter: false,
    textToSearch: "",
    messageAt: (i) => records[i],
    messagesAt: (first, count) => records.slice(first, first + count),
    messageBy: (ts) => records.find((r) => r.timestamp === ts),
    indexOfRecordByKey: (id) => records.findIndex((r) => r.id === id),
  };
}

// A message list beside the views over the chat's members in `own`; whatever the views ask beyond them is the real
// chat's.
function scriptedList(chat, own) {
  const scriptedChat = new Proxy(chat, {
    get: (target, name) => {
      if (name in own) return own[name];
      const value = target[name];
      return typeof value === "function" ? value.bind(target) : value;
    },
  });
  const holder = document.createElement("div");
  holder.style.cssText = "position: absolute; left: 420px; top: 0; width: 360px; height: 240px";
  document.body.append(holder);
  holder.append(<MessageList chat={scriptedChat} />);
  const list = holder.firstElementChild;
  list.style.cssText = "display: block; height: 240px; overflow-y: auto";
  return { holder, list };
}

// The list over a scripted history: its last record, drawn while it waits for the service, is confirmed on a new
// day and so drawn anew under that day's marker. The list still knows the record there: its next change reaches it,
// and the list's next render keeps it.
async function confirmedOnANewDay(chat) {
  const records = [
    scripted({ id: "8100000000000000001", text: "the day before", mine: false, date: new Date(Date.UTC(2025, 2, 7, 9)),
      isNewDay: true }),
    scripted({ id: "8100000000000000002", text: "going up", pending: true, date: undefined, isNewDay: false }),
  ];
  const own = {
    id: "scripted",
    ...recordMembers(records),
    presented() {},
    fetchRecordsBefore() {},
    fetchRecordsAfter() {},
    releasePictureThumbnails() {},
  };
  const { holder, list } = scriptedList(chat, own);
  const drawn = (text) => Array.from(list.children).find((el) => textOf(el.querySelector(".message_text")) === text);
  const shown = () => Array.from(list.children).map((el) => el.localName + ":" + textOf(el)).join(" | ");
  const change = (record) => {
    records[1] = record;
    window.dispatchEvent(new CustomEvent("chat-message-change", { detail: record }));
  };
  try {
    check("a scripted list drawn", await eventually(() => drawn("the day before") && drawn("going up")), shown());
    const confirmed = { ...records[1], pending: undefined, timestamp: "8100000000000000009",
      date: new Date(Date.UTC(2025, 2, 9, 9)), isNewDay: true };
    change(confirmed);
    list.componentUpdate();
    const underMarker = () => {
      const el = drawn("going up");
      return el && el.localName === "message-plus" && el.querySelector("datemarker");
    };
    check("confirmed on a new day, under its marker", await eventually(underMarker), shown());
    change({ ...confirmed, text: "stored" });
    check("its next change drawn", await eventually(() => drawn("stored")), shown());
    list.componentUpdate();
    await painted();
    check("kept by the next render", drawn("stored") && drawn("the day before") && list.children.length === 2,
      shown());
  } finally {
    holder.remove();
  }
}

// A long scripted history scrolled a list height at a time to its end and back. Each row in the window shows its own
// record at every step (text, side, day marker, readers), whether the list made its view or drew a row that had
// left at the other end again for it; the rows selected before the scroll are gone and none of their marks stayed.
async function scrolledBackAndForth(chat) {
  const readersOf = (i) => (i % 9 === 4 ? ["2002", "2003"].slice(0, 1 + (i % 2)) : []);
  const records = [];
  for (let i = 0; i < 240; ++i) {
    records.push(scripted({
      id: "82000000000000" + String(i).padStart(5, "0"),
      text: "row " + i,
      mine: i % 7 < 3,
      isContinuation: i % 7 !== 0 && i % 7 !== 3 && i % 12 !== 0,
      date: new Date(Date.UTC(2025, 2, 1 + Math.floor(i / 12), 9, i % 60)),
      isNewDay: i % 12 === 0,
    }));
  }
  const readers = (m) => readersOf(records.findIndex((r) => r.timestamp === (m && m.timestamp)));
  const own = {
    id: "scrolled",
    ...recordMembers(records),
    lastMessageReaders: readers,
    lastMessageReadersOf: (list) => list.map(readers),
    presented() {},
    fetchRecordsBefore() {},
    fetchRecordsAfter() {},
    releasePictureThumbnails() {},
  };
  const { holder, list } = scriptedList(chat, own);
  // What is wrong with the rows present, or "". Only the records present when all were selected may show as selected.
  const selected = new Set();
  const wrongRows = () => {
    const first = list.vlist.firstBufferIndex;
    for (const [i, el] of Array.from(list.children).entries()) {
      const r = records[first + i];
      const view = el.localName === "message-plus" ? el.querySelector("message") : el;
      const marker = el.querySelector("datemarker");
      const strip = view && view.querySelector("readers");
      const got = [textOf(view && view.querySelector(".message_text")), view && view.getAttribute("key"),
        view && view.classList.contains("mine"), marker ? textOf(marker.querySelector(".day")) : null,
        strip ? strip.getAttribute("count") : null, !selected.has(r.id) && el.hasAttribute("selected")];
      const want = [r.text, r.id, r.mine, r.isNewDay ? dayText(r) : null, String(readersOf(first + i).length), false];
      if (JSON.stringify(got) !== JSON.stringify(want))
        return "at " + (first + i) + ": " + JSON.stringify(got) + " instead of " + JSON.stringify(want);
    }
    return list.children.length > 0 ? "" : "no rows";
  };
  try {
    await eventually(() => list.vlist && list.children.length > 0);
    list.vlist.navigate("start");
    await painted();
    list.selectAll();
    for (const el of list.children) selected.add(records[list.vlist.indexOf(el)].id);
    await painted();
    let problem = wrongRows();
    let steps = 0;
    const bottom = () => list.scrollTop + list.clientHeight >= list.scrollHeight - 1;
    for (; !problem && !bottom() && steps < 400; ++steps) {
      list.scrollTop += list.clientHeight;
      await painted();
      problem = wrongRows();
    }
    const down = steps;
    check("rows of a scroll to the end", !problem && list.vlist.lastBufferIndex === records.length - 1,
      problem || "ended at " + list.vlist.lastBufferIndex + " after " + down + " steps");
    for (; !problem && list.scrollTop > 0 && steps < 800; ++steps) {
      list.scrollTop -= list.clientHeight;
      await painted();
      problem = wrongRows();
    }
    list.componentUpdate();
    await painted();
    problem = problem || wrongRows();
    check("rows of a scroll back to the start", !problem && list.vlist.firstBufferIndex === 0 && steps > down,
      problem || "started at " + list.vlist.firstBufferIndex + " after " + (steps - down) + " steps");
  } finally {
    holder.remove();
  }
}

// The text node of a rendered element that holds the text.
function textNodeWith(root, text) {
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) if (n.data.includes(text)) return n;
  return null;
}
function select(startNode, startOffset, endNode, endOffset) {
  const range = document.createRange();
  range.setStart(startNode, startOffset);
  range.setEnd(endNode, endOffset);
  getSelection().removeAllRanges();
  getSelection().addRange(range);
}
// A selection of the words `from` to `to` (both whole unless an offset is given) in the rendered text.
function selectWords(root, from, to, fromOffset = 0, toOffset) {
  const a = textNodeWith(root, from);
  const b = textNodeWith(root, to);
  const end = b.data.indexOf(to) + (toOffset !== undefined ? toOffset : to.length);
  select(a, a.data.indexOf(from) + fromOffset, b, end);
}

// A selection in a rendered message comes back with its marks, for copying and quoting.
async function copiedWithMarks() {
  const box = document.getElementById("generated");
  const cases = [
    { text: "*read*", from: "read", to: "read", want: "*read*" },
    { text: "*read*", from: "read", to: "read", fromOffset: 1, toOffset: 3, want: "ea" },
    { text: "please *read*", from: "read", to: "read", want: " *read*" },
    { text: "please *read* this now", from: "please", to: " this now", fromOffset: 3, want: "ase *read* this now" },
    { text: "a `b` _c_ ~d~", from: "a ", to: "d", want: "a `b` _c_ ~d~" },
    { text: "* item", from: "item", to: "item", want: "* item" },
    { text: "2. second", from: "second", to: "second", want: "2. second" },
    { text: "one\ntwo", from: "one", to: "two", want: "one\ntwo" },
    { text: "```\nlet x;\n```", from: "let x;", to: "let x;", want: "```\nlet x;\n```" },
  ];
  for (const c of cases) {
    box.innerHTML = '<div class="message_text">' + renderMarkup(c.text, "") + "</div>";
    const el = box.firstElementChild;
    selectWords(el, c.from, c.to, c.fromOffset || 0, c.toOffset);
    const got = extractSelection(el);
    if (got !== c.want) return fail("marks restored", JSON.stringify(c) + " gave " + JSON.stringify(got));
  }
  getSelection().removeAllRanges();
  const nothing = extractSelection(box.firstElementChild) === "" && extractSelection(null) === "";
  box.textContent = "";
  if (!nothing) return fail("marks restored", "an empty selection gave text");
  ok("marks restored");
}

// The banner of a running meeting names its attendee chat by the chat's main name, else the meeting's link.
function bannerCaptions() {
  const rows = [
    [{ attendeeChat: { name: { main: "+1 555 0100", additional: "" } }, meetingURL: "https://m.example/1" },
      "+1 555 0100"],
    [{ attendeeChat: undefined, meetingURL: "https://m.example/1" }, "Meeting ID: https://m.example/1"],
    [{ attendeeChat: undefined, meetingURL: "" }, ""],
    [undefined, ""],
  ];
  for (const [meeting, want] of rows) {
    const got = captionOf(meeting);
    if (got !== want) return fail("banner caption", JSON.stringify(meeting) + " gave " + JSON.stringify(got));
  }
  ok("banner caption");
}

function documentProblems(root) {
  const problems = [];
  for (const el of root.querySelectorAll("*")) {
    if (!ALLOWED_ELEMENTS.has(el.localName)) problems.push("element " + el.localName);
    for (const a of el.attributes) {
      if (!ALLOWED_ATTRIBUTES.has(a.name)) problems.push("attribute " + a.name + " on " + el.localName);
      else if (!schemeAllowed(a.name, a.value)) problems.push(a.name + "=" + a.value);
    }
  }
  return problems;
}

async function generated(chat) {
  const seed = probe.seed;
  const g = generator(seed);
  const box = document.getElementById("generated");
  const before = errors.length;
  for (let i = 0; i < 200; ++i) {
    const message = generatedMessage(g, i);
    try {
      show(box, message, chat);
    } catch (e) {
      return fail("generated", `seed ${seed} value ${i}: ${e}`);
    }
    const problems = documentProblems(box);
    if (problems.length) return fail("generated", `seed ${seed} value ${i}: ${problems.join("; ")}`);
    box.textContent = "";
  }
  await painted();
  check("generated", errors.length === before && window.__hostile === undefined,
    `seed ${seed}: ${errors.slice(before).join("; ")} hostile=${window.__hostile}`);
}

window.addEventListener("DOMContentLoaded", async () => {
  try {
    const chat = ScriptOM.chats.byId(probe.expected);
    const list = await history(chat);
    await react(list, chat);
    await transfers(chat);
    drag(list);
    await lastInSight(chat);
    await confirmedOnANewDay(chat);
    await scrolledBackAndForth(chat);
    await copiedWithMarks();
    bannerCaptions();
    await generated(chat);
    check("no script error", errors.length === 0, errors.join("; "));
  } catch (e) {
    fail("page", String(e) + " at " + String(e && e.stack));
  }
  probe.note("done");
});
