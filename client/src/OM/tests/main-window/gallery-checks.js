// Checks of the chat gallery over the real chat objects, whose searches the test's chat service answers; reported
// to the test through ScriptOM.probe.
import { ChatGallery } from "./chats/chat/gallery.js";
import { box, check, expect, probe, settle, shot, waitFor } from "./page-checks.js";

const q = (selector) => document.querySelector(selector);

const closed = [];
document.body.addEventListener("close-chat-gallery", (evt) => closed.push(evt.data));

function chatWhere(test) {
  const list = ScriptOM.chats.recentChats() || [];
  return list.find(test);
}
const roomChat = () => chatWhere((c) => c.isRoom);

function mount(chat) {
  closed.length = 0;
  document.body.patch([<ChatGallery key={chat.id} chat={chat} />]);
}

const notFound = () => (q("gallery-panel > .not-found") ? q("gallery-panel > .not-found").textContent : "");

function typeInSearch(text) {
  const field = q("gallery-panel input.search");
  field.value = text;
  field.dispatchEvent(new Event("input", { bubbles: true }));
}

async function roomChecks(room) {
  mount(room);
  await check("a chat without pictures or videos has no media yet", async () => {
    await waitFor(() => notFound() === "There are no media yet", "the empty media tab, is '" + notFound() + "'");
    expect(q('ul.tabs > li[tab="media"]').hasAttribute("current"), "media is the current tab");
    expect(document.activeElement === q("gallery-panel input.search"), "the search field has the focus");
  });
  await shot("empty", () => {
    box("current-tab", q('ul.tabs > li[tab="media"]'), (r) => [r.left + r.width / 2 - 1, r.bottom - 2, 2, 1]);
    box("panel", q("gallery-panel > .not-found"), (r) => [r.left + 4, r.top + 4, 2, 2]);
  });
  await check("a text matching nothing finds no results, once the typing pauses", async () => {
    typeInSearch("zzz");
    await settle(100);
    expect(notFound() === "There are no media yet", "no search before the pause");
    await waitFor(() => notFound() === "No results found", "no results, is '" + notFound() + "'");
  });
  await check("the close control with text only clears the field", async () => {
    q("gallery-panel header > button.close").click();
    await waitFor(() => notFound() === "There are no media yet", "the empty tab again, is '" + notFound() + "'");
    expect(q("gallery-panel input.search").value === "", "an empty field");
    await settle(100);
    expect(closed.length === 0, "the gallery stays");
  });
  await check("Escape closes the gallery with its chat", async () => {
    q("gallery-panel input.search").dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    await waitFor(() => closed.length === 1, "the close event");
    expect(closed[0].id === room.id, "the event carries the chat");
  });
}

async function run() {
  await waitFor(() => roomChat(), "the room", 800);
  await roomChecks(roomChat());
  document.body.patch([]);
  probe().note("done");
}

run().catch((e) => probe().note("fail:run: " + (e && e.message ? e.message : String(e))));
