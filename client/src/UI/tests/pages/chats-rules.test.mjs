import { test } from "node:test";
import assert from "node:assert/strict";
import { pageModule } from "./page-module.mjs";

// The rules of the chats page and the gallery that need no window: texts, menus and the list's group headers.
globalThis.Element = class {};
globalThis._ = (text) => text;
globalThis.Env = { PLATFORM: "Linux", path: () => undefined };
globalThis.document = { baseURI: "file:///pages/chats/chats.htm", addEventListener() {} };
// The open chat's modules (the emoji library among them) reach for the window as they load.
globalThis.window = { addEventListener() {}, removeEventListener() {}, dispatchEvent() {} };
globalThis.Image = class {};
globalThis.Window = { this: { on() {}, off() {} } };
let status = 1;
globalThis.ScriptOM = {
  chats: { getOnlineStatus: () => status, favoriteChatsCount: 3, recentChatsCount: 7 },
  meeting: { inMeeting: false },
};

const gallery = await pageModule("chats/chat/gallery.js");
const chats = await pageModule("chats/chats.js");

test("the gallery's empty texts follow the error, the search text and the tab", () => {
  const cases = [
    [true, "", "media", "An error occurred during the search"],
    [true, "x", "links", "An error occurred during the search"],
    [false, "", "media", "There are no media yet"],
    [false, "", "files", "There are no files yet"],
    [false, "", "links", "There are no links yet"],
    [false, "pdf", "files", "No results found"],
  ];
  for (const [error, text, tab, expected] of cases) assert.equal(gallery.notFoundText(error, text, tab), expected, tab + text);
});

test("the files tab asks for every extension the media tab does, negated", () => {
  const media = gallery.galleryTab("media");
  const files = gallery.galleryTab("files");
  assert.equal(files.parameter, "!" + media.parameter);
  assert.deepEqual([media.content, files.content, gallery.galleryTab("links").content], ["file", "file", "url"]);
  assert.equal(gallery.galleryTab("links").parameter, "");
  for (const ext of ["pdf", "docx", "zip"]) assert.ok(!media.parameter.split("|").includes(ext), ext);
});

test("a file's line: failed, the download's percentage with two decimals, else its size", () => {
  const cases = [
    [{ status: 7, progress: 0.5, size: 10 }, "Failed to load file"],
    [{ status: 4, progress: 0.4567, size: 10 }, "45.67%"],
    [{ status: 4, progress: 0, size: 10 }, "0.00%"],
    [{ status: 1, progress: -1, size: 1572864 }, "1.50 MB"],
  ];
  for (const [a, expected] of cases) assert.equal(gallery.fileStatusText(a), expected, JSON.stringify(a));
});

test("a picture shows as one only from a local file that did not fail under way", () => {
  const cases = [
    [{ type: "png", path: "/a.png", status: 3, progress: -1 }, true],
    [{ type: "png", path: "", status: 1, progress: -1 }, false],
    [{ type: "pdf", path: "/a.pdf", status: 3, progress: -1 }, false],
    [{ type: "png", path: "/a.png", status: 7, progress: 0.3 }, false],
    [{ type: "png", path: "/a.png", status: 7, progress: 0 }, true],
  ];
  for (const [a, expected] of cases) assert.equal(gallery.showsAsPicture(a), expected, JSON.stringify(a));
});

test("the file and link menus: saving gives way to cancelling, deleting only one's own", () => {
  const labels = (entries) => entries.map((e) => (e.separator ? "-" : e.label)).join("|");
  assert.equal(
    labels(gallery.fileMenuEntries({ mine: false }, { status: 1 })),
    "View in Chat|Save to Downloads|Save as|Copy link",
  );
  assert.equal(labels(gallery.fileMenuEntries({ mine: true }, { status: 4 })), "View in Chat|Cancel download|Copy link|-|Delete file");
  assert.equal(labels(gallery.fileMenuEntries({ mine: false }, undefined)), "View in Chat|Save to Downloads|Save as|Copy link");
  assert.equal(labels(gallery.linkMenuEntries({ mine: false })), "View in Chat|Copy");
  assert.equal(labels(gallery.linkMenuEntries({ mine: true })), "View in Chat|Copy|-|Delete");
});

test("status texts: connecting below -1, names from -1 up, nothing for an unknown number", () => {
  const cases = [[-2, "Connecting..."], [-5, "Connecting..."], [-1, "Disconnected"], [0, "Appear offline"], [1, "Active"], [3, "Away"], [5, "Do not disturb"], [2, ""]];
  for (const [n, expected] of cases) assert.equal(chats.onlineStatusText(n), expected, String(n));
  assert.equal(chats.ONLINE_STATUS_MENU.at(-1).label, "Disconnect");
  status = -1;
  assert.equal(chats.shownStatus({ onlineStatus: 1 }), -1, "a user reads disconnected while the connection is down");
  status = 1;
  assert.equal(chats.shownStatus({ onlineStatus: 3 }), 3);
});

test("unread counts above 999 read 999+", () => {
  assert.deepEqual([0, 999, 1000, 1500].map(chats.unreadText), ["0", "999", "999+", "999+"]);
});

test("group headers stand where the flag changes, with the collapsed group's size", () => {
  const list = [{ isFavorite: true }, { isFavorite: true }, { isFavorite: false, isGroup: true }, { isFavorite: false }];
  assert.deepEqual([0, 1, 2, 3].map((i) => chats.groupHeaderOf(list, i, "f-m")), ["Favorites", null, "Messages", null]);
  chats.state.isFavoritesCollapsed = true;
  chats.state.isRecentsCollapsed = true;
  assert.deepEqual([0, 2].map((i) => chats.groupHeaderOf(list, i, "f-m")), ["Favorites (3)", "Messages (7)"]);
  chats.state.isFavoritesCollapsed = chats.state.isRecentsCollapsed = false;
  assert.deepEqual([0, 1, 2, 3].map((i) => chats.groupHeaderOf(list, i, "m-p")), ["People", null, "Messages", "People"]);
});

test("the chat menus by kind and place", () => {
  const actions = (chat, where) => chats.chatContextMenu(chat, where).map((i) => i.action).join(" ");
  const sms = { isSMS: true };
  assert.equal(actions(sms, "list"), "call-number copy-number block-number delete-chat");
  assert.equal(actions(sms, "header"), "copy-number block-number delete-chat");
  assert.equal(actions({ isSMS: true, blocked: true }, "header"), "copy-number unblock-number delete-chat");
  const room = { isGroup: true, isInChat: true, isMuted: true };
  assert.equal(actions(room, "header"), "manage-chat search gallery unmute-chat leave-chat");
  assert.equal(actions({ isMe: true, isInChat: true }, "header"), "search gallery");
  assert.equal(actions({ isFavorite: true, ...room }, "list"), "remove-from-favorites delete-chat unmute-chat leave-chat");
  assert.equal(actions({ isContact: true }, "list"), "add-to-favorites");
});
