// The message editor mounted alone over the test's chat, as the chat page mounts it: the page here does what the
// chat page does with the editor's events. Checks are reported through ScriptOM.probe as "ok:<name>" or
// "fail:<name>: why".
import { MessageEditor } from "./chats/chat/message-editor.js";
import { chooseRecent, recentEmojis } from "./chats/chat/emoji-selector.js";
import * as sys from "@sys";
import * as settings from "./libs/settings.js";
import { Emoji, categories } from "./libs/emoji/emojis.js";
import { box, check, expect, probe, settle, shot, waitFor } from "./page-checks.js";

const chat = ScriptOM.chat;
const host = document.getElementById("host");
const filesDir = Env.path("files");
const statePath = Env.path("USER_APPDATA") + "/" + ScriptOM.appName + " state.json";
const heard = [];
let editor = null;

host.addEventListener("send-message", (e) => heard.push(["send", e.data]));
host.addEventListener("typing-start", (e) => {
  heard.push(["typing", e.data, uikit.clock().now()]);
  chat.sendTypingNotification(e.data);
});
host.addEventListener("edit-message", (e) => {
  heard.push(["edit", e.data]);
  editor.showMessage(e.data);
});
document.addEventListener("keydown", (e) => {
  if (e.key === "Escape") document.dispatchEvent(new Event("close-chat-emoji"));
});

function mountEditor() {
  editor = Element.create(<MessageEditor chat={chat} />, host);
  host.appendChild(editor);
  Element.mounted(editor);
}
function unmountEditor() {
  Element.unmounting(editor);
  editor.remove();
}
const text = () => editor.editor;
const sends = () => heard.filter((h) => h[0] === "send").map((h) => h[1]);
const edits = () => heard.filter((h) => h[0] === "edit").length;
const tiles = () => editor.$$(".attachment");
const sendEnabled = () => editor.classList.contains("has-changes") && !editor.$("button.send").disabled;
const fileUrl = (name) => URL.fromPath(filesDir + "/" + name);

function typeText(value) {
  text().value = value;
  text().dispatchEvent(new InputEvent("input", { bubbles: true }));
}
async function focused() {
  if (document.activeElement !== text()) text().focus();
  await waitFor(() => document.activeElement === text(), "the editor focused");
}
async function press(chord) {
  await focused();
  expect(probe().press(chord), "keys " + chord);
  await settle(200);
}
async function clickOn(el) {
  const r = el.getBoundingClientRect();
  expect(probe().click(Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)), "click");
  await settle(250);
}
async function confirmedMessage(textStart) {
  try {
    await waitFor(() => {
      const m = chat.recentEditableMessage;
      return m && m.status !== "new" && String(m.text).startsWith(textStart);
    }, "the message " + textStart + " confirmed");
  } catch (e) {
    const last = chat.messageCount ? chat.messageAt(chat.messageCount - 1) : undefined;
    throw new Error(e.message + ": editable " + JSON.stringify(chat.recentEditableMessage) + " last " + JSON.stringify(last));
  }
  return chat.recentEditableMessage;
}

// The runtime's timers on a clock the page steps.
function fakeClock() {
  let now = 0;
  let next = 0;
  let queue = [];
  const clock = {
    now: () => now,
    setTimeout(fn, ms) {
      const id = ++next;
      queue.push({ id, at: now + Math.max(0, ms | 0), fn });
      return id;
    },
    clearTimeout(id) {
      queue = queue.filter((t) => t.id !== id);
    },
    advanceTo(t) {
      for (let i = 0; i < 10000; ++i) {
        queue.sort((a, b) => a.at - b.at || a.id - b.id);
        const first = queue[0];
        if (!first || first.at > t) break;
        queue.shift();
        now = first.at;
        first.fn();
      }
      now = Math.max(now, t);
    },
  };
  return clock;
}

async function run() {
  settings.restoreState(true);
  mountEditor();
  await settle(300);
  await clickOn(text());

  await check("Enter on an empty editor sends nothing", async () => {
    await press("Return");
    await press("KP_Enter");
    expect(sends().length === 0, "sent " + sends().length);
    expect(text().value === "", "text " + JSON.stringify(text().value));
    expect(!sendEnabled(), "send enabled");
  });

  await check("typing is announced once every 3 s", async () => {
    const clock = fakeClock();
    uikit.setClockForTesting(clock);
    try {
      for (let t = 0; t <= 6500; t += 100) {
        clock.advanceTo(t);
        typeText("x".repeat(t / 100 + 1));
        clock.advanceTo(t);
      }
      clock.advanceTo(10000);
    } finally {
      uikit.setClockForTesting(null);
    }
    const typing = heard.filter((h) => h[0] === "typing");
    expect(JSON.stringify(typing.map((h) => h[2])) === "[0,3000,6000]", "at " + JSON.stringify(typing.map((h) => h[2])));
    expect(typing.every((h) => h[1] === 3), "for " + typing.map((h) => h[1]));
    text().value = "";
  });

  await check("Shift+Enter breaks the line, Enter sends the trimmed text", async () => {
    typeText("  line one");
    await press("Shift+Return");
    expect(text().value === "  line one\n", "after Shift+Enter " + JSON.stringify(text().value));
    expect(sends().length === 0, "sent on Shift+Enter");
    await press("Return");
    await waitFor(() => sends().length === 1, "the draft sent");
    const draft = sends()[0];
    expect(draft.text === "line one" && draft.status === "new" && draft.mine === true, JSON.stringify(draft));
    expect(draft.date instanceof Date && Math.abs(Date.now() - draft.date.getTime()) < 60000, "date " + draft.date);
    expect(Array.isArray(draft.attachments) && draft.attachments.length === 0, "attachments");
    chat.sendMessage({ status: "new", text: draft.text });
    editor.resetEditor();
    await settle(50);
    expect(text().value === "" && !sendEnabled(), "reset");
  });

  await check("arrow up edits the last own message", async () => {
    const sent = await confirmedMessage("line one");
    await press("Up");
    await waitFor(() => editor.getAttribute("status") === "editing", "editing");
    expect(text().value === "line one", "text " + JSON.stringify(text().value));
    expect(chat.editingMessage && chat.editingMessage.timestamp === sent.timestamp, "the chat's editing message");
    expect(!sendEnabled(), "send enabled before a change");
    // In a text the key moves the caret.
    const before = edits();
    await press("Up");
    expect(edits() === before, "a second edit from a non-empty editor");
  });

  await check("an edit sends unchanged, and enables sending only on a real change", async () => {
    await press("Return");
    await waitFor(() => sends().length === 2, "the edit sent");
    const edit = sends()[1];
    expect(edit.status !== "new" && edit.text === "line one", JSON.stringify(edit));
    expect(edit.timestamp === chat.editingMessage.timestamp, "the edited message");
    editor.resetEditor();
    await settle(50);
    expect(chat.editingMessage === undefined, "still editing after the reset");
    await press("Up");
    await waitFor(() => editor.getAttribute("status") === "editing", "editing again");
    const rows = [
      ["line one!", true],
      ["   ", false],
      ["line one", true],
    ];
    for (const [value, enabled] of rows) {
      typeText(value);
      await settle(20);
      expect(sendEnabled() === enabled, JSON.stringify(value) + " enables " + sendEnabled());
    }
    await press("Escape");
    await settle(50);
    expect(editor.getAttribute("status") === "new" && text().value === "", "cancelled");
    expect(chat.editingMessage === undefined, "the chat still edits");
  });

  await check("7 plus 4 files add none", async () => {
    editor.addAttachments([0, 1, 2, 3, 4, 5, 6].map((i) => fileUrl(`file${i}.txt`)));
    await settle(50);
    expect(tiles().length === 7, "tiles " + tiles().length);
    expect(sendEnabled(), "files alone enable sending");
    editor.addAttachments([7, 8, 9, 10].map((i) => fileUrl(`file${i}.txt`)));
    await settle(50);
    expect(tiles().length === 7, "after four more " + tiles().length);
    editor.addAttachments([fileUrl("file7.txt"), fileUrl("file8.txt"), fileUrl("file9.txt")]);
    await settle(50);
    expect(tiles().length === 10, "up to the limit " + tiles().length);
    await press("Escape");
    await settle(50);
    expect(tiles().length === 0 && !sendEnabled(), "cancelled");
  });

  await check("one file twice is one attachment", async () => {
    editor.addAttachments([fileUrl("file0.txt"), fileUrl("file0.txt"), fileUrl("empty.txt"), fileUrl("folder")]);
    editor.addAttachments([fileUrl("file0.txt")]);
    await settle(50);
    expect(tiles().length === 1, "tiles " + tiles().length);
    const a = editor.attachments[0];
    expect(a.path === filesDir + "/file0.txt" && a.type === "txt" && a.size === 7 && !a.removable, JSON.stringify(a));
    expect(editor.$(".attachment .file-size").textContent === "7 Byte", editor.$(".attachment .file-size").textContent);
    await press("Escape");
    await settle(50);
  });

  await check("the attach button adds the files picked", async () => {
    await clickOn(editor.$("button.attach"));
    await waitFor(() => tiles().length === 2, "two tiles");
    expect(editor.attachments.map((a) => a.path).join() === [filesDir + "/file1.txt", filesDir + "/report.pdf"].join(),
      "attached " + editor.attachments.map((a) => a.path).join());
    expect(editor.$('.attachment .file-icon[kind="pdf"]'), "the PDF's icon");
    await press("Escape");
    await settle(50);
    expect(tiles().length === 0, "cancelled");
  });

  let pasted;
  await check("a pasted picture is a file of ours and goes when cancelled", async () => {
    editor.quoteMessage(await confirmedMessage("line one"));
    expect(probe().act("clipboard-picture"), "a picture on the clipboard");
    await settle(100);
    await press("Control+v");
    await waitFor(() => editor.attachments.some((a) => a.removable), "the pasted picture");
    pasted = editor.attachments.find((a) => a.removable);
    const folder = ScriptOM.appPaths.attachments;
    expect(pasted.path.startsWith(folder + "/") && /\/[0-9a-f-]{36}\.png$/.test(pasted.path), pasted.path);
    expect(pasted.type === "png" && pasted.size > 0, JSON.stringify(pasted));
    expect(probe().fileMode(pasted.path) === 0o600, "mode " + probe().fileMode(pasted.path).toString(8));
    expect(text().value === "", "text pasted " + JSON.stringify(text().value));
    // The kit writes only new files, and only in the app's folders; it removes none outside them.
    expect(!Clipboard.savePicture(pasted.path), "a picture over an existing file");
    expect(!Clipboard.savePicture(folder + "/../outside.png"), "a picture outside the app's folders");
    expect(probe().fileMode(folder + "/../outside.png") === -1, "a file made outside");
    const kept = folder + "/../kept.txt";
    for (const outside of [kept, folder + "/.."]) {
      let threw = false;
      try {
        sys.fs.sync.unlink(outside);
      } catch (e) {
        threw = true;
      }
      expect(threw, "a removal outside the app's folders: " + outside);
    }
    expect(probe().fileMode(kept) !== -1, "a file outside removed");
    expect(sys.fs.sync.unlink(folder + "/missing.png") === false, "a missing file removed");
    editor.addAttachments([fileUrl("report.pdf")]);
    await waitFor(() => {
      const img = editor.$(".attachment.picture img");
      return img && img.complete && img.naturalWidth === 40;
    }, "the picture shown");
    await shot("editor", () => {
      box("quote", editor.$(".quote"), (r) => [r.left + r.width * 0.6, r.top + 3, 2, 2]);
      box("picture", editor.$(".attachment.picture img"));
      box("pdf", editor.$(".attachment.file .file-icon"), (r) => [r.left + 4, r.top + 4, 2, 2]);
      box("send", editor.$("button.send"), (r) => [r.left + 5, r.top + r.height / 2 - 1, 2, 2]);
    });
    await press("Escape");
    await waitFor(() => editor.attachments.length === 0, "cancelled");
    expect(probe().fileMode(pasted.path) === -1, "the picture's file is left");
    expect(probe().fileMode(filesDir + "/report.pdf") !== -1, "the user's file is gone");
    expect(!editor.draftQuoteMessage && !editor.$(".quote"), "the quote stays");
  });

  await check("a reply quotes the first line", async () => {
    chat.sendMessage({ status: "new", text: "first line\nsecond line" });
    const m = await confirmedMessage("first line");
    typeText("my answer");
    editor.quoteMessage(m);
    await settle(50);
    expect(editor.$(".quote .text").textContent === "first line", editor.$(".quote .text").textContent);
    const q = editor.draftQuoteMessage;
    expect(q.textFull === "first line\nsecond line" && q.timestamp === m.timestamp && q.id === m.id, JSON.stringify(q));
    expect(text().value === "my answer", "the typed text " + JSON.stringify(text().value));
    expect(chat.editingMessage === undefined, "a reply edits");
    // The chat page hands the editor another object of the same chat.
    editor.patch(<MessageEditor chat={ScriptOM.sameChat()} />);
    await settle(50);
    expect(text().value === "my answer" && editor.draftQuoteMessage === q, "the draft after a new chat object");
  });

  await check("the stored draft comes back with its quote", async () => {
    const q = editor.draftQuoteMessage;
    // As the chat page stores it before the editor goes.
    chat.updateDraft({ message: text().value, replyMessageTimestamp: q.timestamp, replyMessageFragment: q.text });
    unmountEditor();
    mountEditor();
    await settle(200);
    expect(text().value === "my answer", "text " + JSON.stringify(text().value));
    expect(editor.$(".quote .text") && editor.$(".quote .text").textContent === "first line", "the quote");
    expect(editor.draftQuoteMessage.timestamp === q.timestamp, "the quoted message");
    expect(sendEnabled(), "send after restoring");
    await press("Escape");
    await settle(50);
    expect(chat.draft === undefined && text().value === "" && !editor.$(".quote"), "the draft stays after cancelling");
  });

  const button = (id) => editor.$(`button.emoji-category[category="${id}"]`);
  const list = () => editor.$(".emoji-list");
  await check("the emoji selector scrolls by category", async () => {
    await clickOn(editor.$("button.emoji-toggle"));
    await waitFor(() => list() && list().$(".emoji-row"), "the grid's rows");
    expect(button("recent").hasAttribute("state-checked"), "Recent marked first");
    await shot("emoji", () => {
      const r = button("recent").getBoundingClientRect();
      box("recent-button", button("recent"), () => [r.left + r.width / 2 - 1, r.bottom - 2, 2, 1]);
      box("toggle", editor.$("button.emoji-toggle"), (t) => [t.left + 5, t.top + 2, 2, 1]);
    });
    button("flags").click();
    await waitFor(() => button("flags").hasAttribute("state-checked"), "Flags marked");
    expect(!button("recent").hasAttribute("state-checked"), "Recent still marked");
    button("people").click();
    await waitFor(() => button("people").hasAttribute("state-checked"), "People marked");
    const first = list().vlist.firstVisibleItem;
    expect(first && first.classList.contains("emoji-header") && first.getAttribute("category") === "people",
      "first visible " + (first && first.outerHTML.slice(0, 80)));
  });

  let chosen;
  await check("an emoji clicked goes into the text", async () => {
    await waitFor(() => list().$('.emoji-row[category="people"] img.emoji'), "a row of people");
    const emoji = list().$('.emoji-row[category="people"] img.emoji');
    chosen = emoji.getAttribute("title");
    await clickOn(emoji);
    await waitFor(() => text().value === Emoji.asString(chosen), "the emoji's text, not " + JSON.stringify(text().value));
    expect(JSON.stringify(recentEmojis()) === JSON.stringify([chosen]), "recent " + recentEmojis());
    expect(sendEnabled(), "send after the emoji");
    // The page as the choice left it: nothing shifted out of sight, the editor whole.
    await shot("emoji-chosen", () => box("send", editor.$("button.send"), (r) => [r.left + 5, r.top + r.height / 2 - 1, 2, 2]));
  });

  await check("the recent list keeps 32 and reaches the state file", async () => {
    const people = categories[1].icons.map((i) => i.shortname).filter((s) => s !== chosen);
    for (const name of people.slice(0, 32)) chooseRecent(name);
    const recent = recentEmojis();
    expect(recent.length === 32 && recent[0] === people[0] && recent[31] === people[31], "recent " + recent.join());
    expect(!chooseRecent(people[5]) && recentEmojis().join() === recent.join(), "a recent one again");
    let stored;
    await waitFor(() => {
      try {
        stored = JSON.parse(probe().readFile(statePath) || "{}").recentEmoji;
      } catch (e) {
        stored = undefined;
      }
      return Array.isArray(stored) && stored.length === 32;
    }, "the state file", 400);
    expect(stored.map((e) => e.shortname).join() === recent.join(), "stored " + JSON.stringify(stored));
  });

  await check("the compact layout has its tools above the text; a forbidden chat shows only the panel", async () => {
    editor.patch(<MessageEditor chat={chat} compact={true} />);
    await settle(50);
    const tools = editor.$(".row.tools");
    const input = editor.$(".row.input");
    expect(tools && input && tools.getBoundingClientRect().bottom <= input.getBoundingClientRect().top, "tools above");
    expect(tools.$("button.attach") && tools.$("button.emoji-toggle") && input.$("button.send"), "buttons' rows");
    editor.patch(
      <MessageEditor chat={chat} forbidden={true}>
        <div class="restricted-panel">restricted</div>
      </MessageEditor>
    );
    await settle(50);
    const shown = Array.from(editor.children).map((c) => c.className);
    expect(shown.join() === "restricted-panel", "shown " + shown.join());
    editor.patch(<MessageEditor chat={chat} />);
    await settle(50);
    expect(editor.$("textarea.message-text") && !editor.$(".row.tools"), "the normal layout back");
  });

  unmountEditor();
  probe().note("done");
}

run().catch((e) => probe().note("fail:run: " + (e && e.message ? e.message : e)));
