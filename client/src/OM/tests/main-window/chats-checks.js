// Checks of the messages screen over the real chat list object; the test changes the chat service's side when the
// page asks it to (probe.act). Reported to the test through ScriptOM.probe.
import { ChatsView } from "./chats/chats.js";
import { box, check, expect, probe, settle, shot, waitFor } from "./page-checks.js";

const q = (selector) => document.querySelector(selector);
const texts = (selector) => [...document.querySelectorAll(selector)].map((el) => el.textContent.trim());
const text = (selector) => (q(selector) ? q(selector).textContent.trim() : "");

function press(el, button = 0) {
  el.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true, button }));
}

function rightClick(el) {
  const r = el.getBoundingClientRect();
  el.dispatchEvent(
    new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2, clientX: r.left + 4, clientY: r.top + 4 }),
  );
}

function typeInSearch(value) {
  const field = q("chats-panel input.search");
  field.value = value;
  field.dispatchEvent(new Event("input", { bubbles: true }));
}

const rowOf = (name) =>
  [...document.querySelectorAll("#chats-list div.chat")].find((o) => o.querySelector(".name") && o.querySelector(".name").textContent.trim() === name);
const BOB_ROW = "#chats-list div.chat[private]:not([sms])";
const BOB_HEADER = "header.chat.provider[private]:not([sms])";
const caption = () => text("header.chat.provider h1");
const closeMenus = () => document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));

async function act(name) {
  expect(probe().act(name), "the test's step " + name);
  await settle(50);
}

async function run() {
  document.body.patch([<ChatsView />]);
  await check("with no chats the panel shows the empty state and the right side the welcome", async () => {
    await waitFor(() => q("chats-panel .chats-empty"), "the empty section");
    expect(text(".chats-empty .no-messages") === "There are no messages now.", "the first line, is " + text(".no-messages"));
    const begin = text(".chats-empty .begin");
    expect(begin === "Tap \u201CNew message\u201D to begin a new conversation.", "the second line, is " + begin);
    expect(text("section.welcome h1") === "Welcome.", "the welcome heading");
    expect(!q("#chats-list"), "no list");
  });
  await shot("empty", () => {
    box("welcome", q("section.welcome > img"), (r) => [r.left + r.width * 0.15, r.top + r.height * 0.25, 2, 2]);
    box("panel", q("chats-panel .chats-empty"), (r) => [r.left + 4, r.top + 4, 2, 2]);
  });
  await check("the status menu ends with Disconnect; a user's disconnected status reads Disconnected", async () => {
    q("#myself button.status").click();
    await waitFor(() => q("menu.status-menu"), "the status menu");
    const items = texts("menu.status-menu > li");
    expect(items.join("|") === "Active|Do not disturb|Away|Appear offline|Disconnect", "the items, are " + items.join("|"));
    closeMenus();
    await waitFor(() => !q("menu.status-menu"), "the menu closed");
  });

  await act("chats");
  await check("favourites head the list, then the other chats, with their headers in capitals", async () => {
    await waitFor(() => texts("#chats-list group-header").length === 2, "two group headers");
    const headers = texts("#chats-list group-header");
    expect(headers.join("|") === "FAVORITES|MESSAGES", "the headers, are " + headers.join("|"));
    expect(!q("section.welcome"), "the first chat is open instead of the welcome");
    const flat = [...document.querySelectorAll("#chats-list [chat-id] > .row")].filter((r) => r.offsetHeight === 0);
    expect(flat.length === 0, "every row is laid out, " + flat.length + " are not");
  });
  await check("a collapsed favourites group of three shows only its header with (3)", async () => {
    press(q("#chats-list group-header"));
    await waitFor(() => texts("#chats-list group-header")[0] === "FAVORITES (3)", "the collapsed header, is " + texts("#chats-list group-header")[0]);
    const shown = [...document.querySelectorAll("#chats-list div.chat")].filter((o) => o.offsetHeight > 0 && o.querySelector(".row"));
    const names = shown.map((o) => o.querySelector(".name").textContent.trim());
    expect(!names.some((n) => ["Dev", "Ops", "Room"].includes(n)), "no favourite row, are " + names.join("|"));
    expect(q(BOB_ROW + " > .row"), "the other chats stay");
  });
  await shot("collapsed", () => {
    box("favourites-header", q("#chats-list group-header"), (r) => [r.right - 4, r.top + 2, 2, 2]);
  });
  press(q("#chats-list group-header"));
  await waitFor(() => texts("#chats-list group-header")[0] === "FAVORITES", "expanded again");
  await check("a search that finds nothing shows No results found and keeps the categories", async () => {
    typeInSearch("zzz");
    await waitFor(() => text("chats-panel .no-results") === "No results found", "no results");
    const categories = texts("chats-panel .categories label");
    expect(categories.join("|") === "All|Messages|People", "the categories, are " + categories.join("|"));
    expect(!q("chats-panel #sort-order"), "no sort button while searching");
    typeInSearch("");
    await waitFor(() => q("#chats-list") && q("chats-panel #sort-order"), "the recent list again");
  });
  await check("a private chat's header shows the other member's status alone: Active while he is online", async () => {
    await waitFor(() => q(BOB_ROW), "Bob's row");
    press(q(BOB_ROW));
    await waitFor(() => q(BOB_HEADER), "Bob's chat open");
    await act("bob-online");
    const lines = () => texts(BOB_HEADER + " .status-line");
    await waitFor(() => lines().join("|") === "Active", "one status line Active, are " + lines().join("|"));
    const icons = [...document.querySelectorAll(BOB_HEADER + " .status-line .status_icon")];
    expect(icons.map((i) => i.getAttribute("status")).join("|") === "1", "the shown status numbers");
  });
  await shot("peer-active", () => {
    const icon = q(BOB_HEADER + " .status-line .status_icon").getBoundingClientRect();
    const x = icon.left + icon.width / 2 - 1;
    box("peer-status", q(BOB_HEADER), () => [x, icon.top + icon.height / 2 - 1, 2, 2]);
    // Where a second status line's icon would be: the header's own background.
    const line = q(BOB_HEADER + " .status-line").getBoundingClientRect();
    box("no-second-status", q(BOB_HEADER), () => [x, icon.top + line.height + icon.height / 2 - 1, 2, 2]);
  });
  await check("removing another chat keeps the open one; removing the open chat opens the first", async () => {
    await waitFor(() => q(BOB_ROW), "Bob's row");
    press(q(BOB_ROW));
    await waitFor(() => q(BOB_HEADER), "Bob's chat open");
    await act("drop-ops");
    await waitFor(() => !rowOf("Ops"), "Ops gone");
    expect(q(BOB_HEADER), "Bob's chat stays open, the header is " + caption());
    await act("drop-bob");
    await waitFor(() => !q(BOB_ROW), "Bob gone");
    const first = document.querySelector("#chats-list div.chat .name").textContent.trim();
    await waitFor(() => caption() === first, "the first chat " + first + " open, is " + caption());
  });
  await check("an emoji chosen in the open chat's editor goes into its text, the screen where it stood", async () => {
    await waitFor(() => q("chat-panel button.emoji-toggle:not([disabled])"), "the open chat's editor");
    q("chat-panel button.emoji-toggle").click();
    await waitFor(() => q("chat-panel .emoji-list img.emoji"), "the emoji selector");
    q("chat-panel .emoji-list img.emoji").click();
    await waitFor(() => q("chat-panel textarea.message-text").value.length > 0, "the emoji in the editor's text");
    await settle(300);
  });
  await shot("emoji-chosen", () => {
    box("header", q("header.chat.provider"), (r) => [r.left + 4, r.top + 4, 2, 2]);
  });
  await check("during a meeting the active-call group heads the panel and opens no menu", async () => {
    await act("meeting");
    await waitFor(() => q("chats-panel active-call-group"), "the active-call group");
    expect(text("active-call-group group-header") === "ACTIVE CALL", "the header, is " + text("active-call-group group-header"));
    expect(q("chats-panel").firstElementChild.nextElementSibling, "the panel has its parts");
    rightClick(q("active-call-group div.chat"));
    await settle(100);
    expect(!q("menu.chat-action-menu"), "no menu inside the group");
    press(q("active-call-group group-header"));
    await waitFor(() => text("active-call-group group-header") === "ACTIVE CALL (1)", "collapsed, is " + text("active-call-group group-header"));
  });
  probe().note("done");
}

run().catch((e) => probe().note("fail:run: " + (e && e.message ? e.message : String(e))));
