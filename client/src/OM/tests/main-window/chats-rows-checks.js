// Checks of the chat list's rows over what the chat service sends: a chat with a thousand unread messages, a
// text-message chat, a roster contact found by the search and a dropped connection (the test's side of each step is asked for through probe.act). Reported to the test
// through ScriptOM.probe.
import { ChatsView } from "./chats/chats.js";
import { box, check, expect, probe, settle, shot, waitFor } from "./page-checks.js";

const q = (selector) => document.querySelector(selector);
const all = (selector) => [...document.querySelectorAll(selector)];
const texts = (selector) => all(selector).map((el) => el.textContent.trim());
const text = (selector) => (q(selector) ? q(selector).textContent.trim() : "");

// The service's side can be slow on a loaded machine: waits of up to a minute (2400 polls of 25 ms).
const LONG = 2400;

const SMS_ROW = "#chats-list div.chat[sms]";
const SMS_HEADER = "header.chat.provider[sms]";
const caption = () => text("header.chat.provider h1");
const statusName = () => text("#myself .status-name");
const menuItems = () => texts("menu.chat-action-menu > li");
const closeMenus = () => document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
const rowWithLast = (message) =>
  all("#chats-list div.chat").find((o) => o.querySelector(".last-message") && o.querySelector(".last-message").textContent.trim() === message);
const rowNamed = (name) => all("#chats-list div.chat").find((o) => o.querySelector(".name") && o.querySelector(".name").textContent.trim() === name);

function press(el) {
  el.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true, button: 0 }));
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

async function act(name) {
  expect(probe().act(name), "the test's step " + name);
  await settle(50);
}

async function menuItemsOf(open) {
  open();
  await waitFor(() => q("menu.chat-action-menu"), "the menu");
  const items = menuItems().join("|");
  closeMenus();
  await waitFor(() => !q("menu.chat-action-menu"), "the menu closed");
  return items;
}

async function run() {
  document.body.patch([<ChatsView />]);
  await waitFor(() => q("chats-panel"), "the panel");
  await waitFor(() => statusName() !== "", "the own status");
  const signedInStatus = statusName();

  // A stranger's thousand messages reached the client before the page was shown, the room is the open chat.
  await check("a chat with more than 999 unread messages shows 999+", async () => {
    await waitFor(() => rowWithLast("message 1000"), "the stranger's row with the last message, rows end with " + texts("#chats-list div.chat .last-message").join("|"), LONG);
    const unread = rowWithLast("message 1000").querySelector(".unread");
    expect(unread && unread.textContent.trim() === "999+", "999+, is " + (unread ? unread.textContent.trim() : "no count"));
    // The sender is outside the roster: the chat client resolves no users, so the chat has no name and no peer.
    const name = rowWithLast("message 1000").querySelector(".name");
    expect(name && name.textContent.trim() === "", "no name, is " + (name ? name.textContent.trim() : "no name line"));
    expect(!rowWithLast("message 1000").hasAttribute("user_id"), "no peer user");
    expect(caption() === "Room", "the room stays open, the header is " + caption());
  });
  await shot("unread", () => {
    const unread = rowWithLast("message 1000") && rowWithLast("message 1000").querySelector(".unread");
    box("unread-badge", unread, (r) => [r.left + 2, r.top + r.height / 2, 1, 1]);
  });

  await check("a text-message chat's row bears the SMS avatar and its header has no video call", async () => {
    await act("sms");
    await waitFor(() => q(SMS_ROW), "the text-message chat's row", LONG);
    expect(text(SMS_ROW + " .sms-badge") === "SMS", "the badge, is " + text(SMS_ROW + " .sms-badge"));
    expect(q(SMS_ROW + " .avatar.sms > img"), "the SMS avatar's picture");
    press(q(SMS_ROW));
    await waitFor(() => q(SMS_HEADER), "the text-message chat open, the header is " + caption(), LONG);
    expect(caption() === "+1 555-123-4567" || caption().replace(/\D/g, "") === "15551234567", "the number as caption, is " + caption());
    expect(!q(SMS_HEADER + " button.video-call"), "no video-call control");
    expect(q(SMS_HEADER + " button.audio-call"), "an audio-call control");
    expect(!q(SMS_HEADER + " h1[extendable]"), "the caption opens no dialog");
  });
  await shot("sms", () => {
    box("sms-badge", q(SMS_ROW + " .sms-badge"), (r) => [r.left + 1, r.top + 1, 1, 1]);
    box("header", q(SMS_HEADER), (r) => [r.left + 4, r.top + 4, 2, 2]);
  });
  await check("a text-message chat's menus: Call only in the list, then the number's items", async () => {
    const header = await menuItemsOf(() => q(SMS_HEADER + " button.chat-actions").click());
    expect(header === "Copy Number|Block Number|Delete Conversation", "the header's items, are " + header);
    const list = await menuItemsOf(() => rightClick(q(SMS_ROW)));
    expect(list === "Call|Copy Number|Block Number|Delete Conversation", "the list's items, are " + list);
  });

  await check("a contact found by the search starts its chat when clicked", async () => {
    typeInSearch("carol");
    await waitFor(() => rowNamed("Carol Lane"), "Carol's row, rows are " + texts("#chats-list div.chat .name").join("|"), LONG);
    const headers = texts("#chats-list group-header").join("|");
    expect(headers === "PEOPLE", "the people group alone, is " + headers);
    expect(!probe().act("carol-chat-started"), "no chat with Carol before the click");
    press(rowNamed("Carol Lane"));
    await waitFor(() => probe().act("carol-chat-started"), "the private chat started at the service", LONG);
    await waitFor(() => caption() === "Carol Lane", "Carol's chat open, the header is " + caption(), LONG);
    typeInSearch("");
    await waitFor(() => q("chats-panel #sort-order") && rowNamed("Carol Lane"), "the recent list with Carol's chat", LONG);
  });

  await check("a dropped connection shows Connecting... while the client connects again", async () => {
    expect(signedInStatus !== "Connecting..." && signedInStatus !== "Disconnected", "signed in, is " + signedInStatus);
    await act("hold-and-drop");
    await waitFor(() => statusName() === "Connecting...", "Connecting..., is '" + statusName() + "'", LONG);
    await waitFor(() => probe().act("held"), "the service holding its answer to the client's new request", LONG);
    expect(statusName() === "Connecting...", "still Connecting... while the answer is held, is '" + statusName() + "'");
    expect(q('#myself .status_icon[status="-2"]'), "the status icon of -2");
  });
  await shot("connecting", () => {
    box("status-dot", q("#myself .status_icon"));
  });
  await check("once the service answers the status leaves Connecting...", async () => {
    await act("release");
    await waitFor(() => statusName() === signedInStatus, signedInStatus + " again, is '" + statusName() + "'", LONG);
    expect(probe().act("connected"), "the client connected");
  });
  probe().note("done");
}

run().catch((e) => probe().note("fail:run: " + (e && e.message ? e.message : String(e))));
