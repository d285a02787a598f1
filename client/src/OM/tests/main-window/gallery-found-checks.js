// Checks of the chat gallery over found files and links that the test's chat service answers, one file downloading
// from its storage service; reported to the test through ScriptOM.probe.
import { ChatGallery } from "./chats/chat/gallery.js";
import { box, check, expect, probe, settle, shot, waitFor } from "./page-checks.js";

const q = (selector) => document.querySelector(selector);
const all = (selector) => [...document.querySelectorAll(selector)];
const texts = (selector) => all(selector).map((el) => el.textContent.trim());

const roomChat = () => (ScriptOM.chats.recentChats() || []).find((c) => c.isRoom);
const fileNames = () => texts("gallery-panel gallery-message .file-name");
const fileOf = (name) => all("gallery-panel gallery-message .file").find((f) => f.querySelector(".file-name").textContent.trim() === name);
const statusOf = (name) => (fileOf(name) ? fileOf(name).querySelector(".file-status").textContent.trim() : "");
const itemWithText = (part) => all("gallery-panel gallery-message").find((m) => m.querySelector(".text") && m.querySelector(".text").textContent.includes(part));
const menuItems = () => texts("menu.gallery-menu > li");
const closeMenus = () => document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));

function openTab(key) {
  q('ul.tabs > li[tab="' + key + '"]').click();
}

function contextMenuAt(el) {
  const r = el.getBoundingClientRect();
  el.dispatchEvent(
    new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2, clientX: r.left + 4, clientY: r.top + 4 }),
  );
}

async function menuOf(el) {
  contextMenuAt(el);
  await waitFor(() => q("menu.gallery-menu"), "the menu");
  const items = menuItems();
  closeMenus();
  await waitFor(() => !q("menu.gallery-menu"), "the menu closed");
  return items.join("|");
}

async function run() {
  await waitFor(() => roomChat(), "the room", 800);
  const room = roomChat();
  document.body.patch([<ChatGallery key={room.id} chat={room} />]);
  await check("the media tab shows the picture and none of the other files", async () => {
    const loaded = 'gallery-panel .picture[sid="photo-sid"] > picture.thumbnail:not([icon]):not([placeholder]) > img';
    await waitFor(() => q(loaded) && q(loaded).complete && q(loaded).naturalWidth > 0, "the picture drawn, files are " + fileNames().join("|"), 800);
    expect(fileNames().length === 0, "no file entries, are " + fileNames().join("|"));
  });
  await shot("media", () => {
    const img = q('gallery-panel .picture[sid="photo-sid"] > picture.thumbnail > img');
    box("picture-left", img, (r) => [r.left + r.width * 0.25, r.top + r.height / 2, 2, 2]);
    box("picture-right", img, (r) => [r.left + r.width * 0.75, r.top + r.height / 2, 2, 2]);
  });
  await check("the files tab lists every other file, the PDF among them, and no media", async () => {
    openTab("files");
    await waitFor(() => fileNames().join("|") === "notes.txt|report.pdf", "the files, are " + fileNames().join("|"), 800);
    expect(q('ul.tabs > li[tab="files"]').hasAttribute("current"), "files is the current tab");
    expect(statusOf("report.pdf") === "2 KB", "the PDF's size, is " + statusOf("report.pdf"));
    expect(fileOf("report.pdf").getAttribute("file-type") === "pdf", "a PDF's icon, is " + fileOf("report.pdf").getAttribute("file-type"));
  });
  await shot("files", () => {
    box("pdf-icon", fileOf("report.pdf").querySelector(".file-icon"));
    box("text-icon", fileOf("notes.txt").querySelector(".file-icon"));
    box("file-row", fileOf("report.pdf"), (r) => [r.right - 4, r.top + 2, 2, 2]);
  });
  await check("another's file offers viewing, saving and its link, and no delete", async () => {
    const items = await menuOf(fileOf("report.pdf"));
    expect(items === "View in Chat|Save to Downloads|Save as|Copy link", "the items, are " + items);
  });
  await check("a download in progress shows its share with two decimals and offers Cancel download", async () => {
    fileOf("report.pdf").click();
    await waitFor(() => statusOf("report.pdf") === "41.13%", "the progress, is " + statusOf("report.pdf"), 800);
    const items = await menuOf(fileOf("report.pdf"));
    expect(items === "View in Chat|Cancel download|Copy link", "the items, are " + items);
  });
  await check("Cancel download ends the download and the size shows again", async () => {
    contextMenuAt(fileOf("report.pdf"));
    await waitFor(() => q('menu.gallery-menu > li[gallery-action="cancel-download"]'), "the cancel item");
    q('menu.gallery-menu > li[gallery-action="cancel-download"]').click();
    await waitFor(() => probe().act("cancelled"), "the download no longer under way");
    await waitFor(() => statusOf("report.pdf") === "2 KB", "the size again, is " + statusOf("report.pdf"), 800);
  });
  await check("another's link offers only View in Chat and Copy", async () => {
    openTab("links");
    await waitFor(() => itemWithText("example.com/bob") && itemWithText("example.com/ann"), "both links", 800);
    expect(fileNames().length === 0, "no files among the links");
    const theirs = await menuOf(itemWithText("example.com/bob").querySelector(".content"));
    expect(theirs === "View in Chat|Copy", "another's items, are " + theirs);
  });
  contextMenuAt(itemWithText("example.com/ann").querySelector(".content"));
  await shot("own-link-menu", () => {
    const menu = q("menu.gallery-menu");
    if (!menu) return;
    box("menu", menu, (r) => [r.right - 6, r.bottom - 6, 2, 2]);
    box("separator", menu.querySelector("hr"), (r) => [r.left + r.width / 2, r.top, 2, 1]);
  });
  await check("one's own link reads You and its menu also offers Delete", async () => {
    await waitFor(() => q("menu.gallery-menu"), "the menu");
    const mine = menuItems().join("|");
    closeMenus();
    expect(mine === "View in Chat|Copy|Delete", "one's own items, are " + mine);
    const sender = itemWithText("example.com/ann").querySelector(".sender .name");
    expect(sender && sender.textContent.trim() === "You", "one's own link reads You");
  });
  document.body.patch([]);
  probe().note("done");
}

run().catch((e) => probe().note("fail:run: " + (e && e.message ? e.message : String(e))));
