// Checks of the chat view over a real chat object at the fake chat service (messages "m0" to probe.newest from Bob,
// the newest page loaded), reported to the test through ScriptOM.probe.
import { box, check, expect, probe, settle, shot, waitFor } from "./page-checks.js";
import { Chat, TypingArea, typingMarkup } from "./chats/chat/chat.js";
import { CurrentChat } from "./chats/chats.js";
import { copiedMessages, menuItems } from "./chats/chat/message-list/message-list.js";

const q = (selector) => document.querySelector(selector);
const text = (el) => (el ? el.textContent.replace(/\s+/g, " ").trim() : "");
const list = () => q("message-list");
const records = () => Array.from(list().children);
const recordText = (el) => text(el && el.querySelector(".message_text"));

// What the view asked of the chat, in order; the calls go on to the real chat object, except attachments, which no
// storage service here would take.
const calls = [];
function recorded(chat) {
  return new Proxy(chat, {
    get(target, key) {
      const v = target[key];
      if (typeof v !== "function") return v;
      return (...args) => {
        calls.push([key, args.map((a) => (a === undefined ? undefined : JSON.parse(JSON.stringify(a))))]);
        if (key === "sendMessage" && args[0] && (args[0].attachments || []).length > 0) return undefined;
        return v.apply(target, args);
      };
    },
  });
}
const callsOf = (name) => calls.filter((c) => c[0] === name).map((c) => c[1]);

// The record in sight at the list's top and where it stands.
function topInSight() {
  const top = list().getBoundingClientRect().top;
  const el = records().find((r) => r.getBoundingClientRect().bottom > top + 1);
  return { el, top: el ? Math.round(el.getBoundingClientRect().top) : 0 };
}

// Until the record that was in sight at the top stands where it stood (bounded); the checks after it say what not.
async function placeBack(before) {
  await settle(300);
  for (let i = 0; i < 400; ++i) {
    const now = topInSight();
    if (now.el === before.el && Math.abs(now.top - before.top) <= 2) return;
    await settle(25);
  }
}

async function scrollUpUntil(condition, what) {
  for (let i = 0; i < 200 && !condition(); ++i) {
    list().scrollTop -= 150;
    await settle(20);
  }
  expect(condition(), what);
}

function mouse(type, el, buttons) {
  const r = el.getBoundingClientRect();
  el.dispatchEvent(
    new MouseEvent(type, { bubbles: true, cancelable: true, button: 0, buttons, clientX: r.left + 4, clientY: r.top + r.height / 2 })
  );
}

function openMenu(el) {
  const r = el.getBoundingClientRect();
  el.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2, clientX: r.left + 8, clientY: r.top + 4 }));
  const menu = q("menu.message-menu");
  return menu ? Array.from(menu.children).map((li) => li.getAttribute("item")) : [];
}

function closeMenu() {
  const menu = q("menu.message-menu");
  if (menu) menu.closePopup();
}

async function run() {
  const real = ScriptOM.probe.chat;
  const chat = recorded(real);
  const host = q("#host");
  // The open chat as the messages screen holds it (without its header, which asks the chat list).
  host.append(
    <div id="chats-view">
      <CurrentChat chat={chat} compact={true} />
    </div>,
  );
  const view = q("chat");

  const endState = () =>
    JSON.stringify({
      top: list().scrollTop,
      height: list().scrollHeight,
      client: list().clientHeight,
      before: list().vlist && list().vlist.itemsBefore,
      after: list().vlist && list().vlist.itemsAfter,
      n: records().length,
      afterRecords: real.mayHaveRecordsAfter,
    });
  await check("newest at the bottom", async () => {
    await waitFor(() => list() && records().length > 0, "records");
    await waitFor(() => list().hasAttribute("atend"), "the list at its end " + endState());
    await settle(200);
    const last = records()[records().length - 1];
    expect(recordText(last) === probe().newest, "last record " + recordText(last));
    const l = list().getBoundingClientRect();
    const r = last.getBoundingClientRect();
    expect(Math.abs(r.bottom - l.bottom) <= 2, "last bottom " + r.bottom + " list bottom " + l.bottom);
    expect(records().length <= 48, records().length + " elements");
    expect(!q(".jump-to-end"), "a jump button at the end");
    expect(probe().visible(), "the chat not seen");
  });
  await check("the editor stays in the screen below a full list", async () => {
    const screen = q("#chats-view");
    const s = screen.getBoundingClientRect();
    const send = q("chat button.send").getBoundingClientRect();
    expect(send.top >= s.top && send.bottom <= s.bottom + 1, "the send button at " + [send.top, send.bottom] + " in " + [s.top, s.bottom]);
    expect(screen.scrollTop === 0, "the screen scrolled by " + screen.scrollTop);
  });
  await shot("opened", () => {
    const last = records()[records().length - 1];
    box("last", last, (r) => [r.right - 40, r.top + r.height / 2 - 1, 2, 2]);
  });

  await check("older records asked for once past the middle", async () => {
    const loaded = real.messageCount | 0;
    const earlier = probe().loads();
    probe().act("hold");
    await scrollUpUntil(() => list().vlist.firstBufferIndex < loaded / 2, "the window below the middle");
    await waitFor(() => probe().loads() === earlier + ",200", "a load of 200 after " + earlier);
    for (let i = 0; i < 10; ++i) {
      list().scrollTop -= 100;
      await settle(20);
    }
    expect(probe().loads() === earlier + ",200", "loads while pending " + probe().loads());
    const before = topInSight();
    probe().act("release");
    try {
      await waitFor(() => (real.messageCount | 0) >= loaded + 200, "200 more records", 1200);
    } catch (e) {
      throw new Error(e.message + ": " + (real.messageCount | 0) + " after " + loaded + ", loads " + probe().loads());
    }
    // The list puts its place back once the new records are laid out, which a loaded machine may take a while to do.
    await placeBack(before);
    const after = topInSight();
    expect(after.el === before.el, recordText(after.el) + " in sight for " + recordText(before.el));
    expect(Math.abs(after.top - before.top) <= 2, "moved from " + before.top + " to " + after.top);
    expect(list().vlist.firstBufferIndex >= 200, "window starts at " + list().vlist.firstBufferIndex);
    expect(real.messageAt(list().vlist.firstBufferIndex).text === recordText(records()[0]), "the estimate before");
  });

  await check("another's message keeps the position", async () => {
    const before = topInSight();
    const count = real.messageCount | 0;
    probe().act("bob-says");
    await waitFor(() => (real.messageCount | 0) >= count + 1, "Bob's message in the chat", 1200);
    await placeBack(before);
    const after = topInSight();
    expect(after.el === before.el && Math.abs(after.top - before.top) <= 2, "moved to " + recordText(after.el));
    expect(!list().hasAttribute("atend"), "the list at its end");
    expect(!!q(".jump-to-end"), "no jump button");
  });
  await shot("scrolled", () => box("jump", q(".jump-to-end"), (r) => [r.left + 6, r.top + r.height - 10, 2, 2]));

  await check("ten older at the top", async () => {
    const count = real.messageCount | 0;
    list().dispatchEvent(new KeyboardEvent("keydown", { key: "Home", bubbles: true, cancelable: true }));
    await waitFor(() => probe().loads().endsWith(",10"), "a load of 10, loads " + probe().loads());
    await waitFor(() => (real.messageCount | 0) >= count + 10, "ten more records", 1200);
  });

  await check("the one remaining record is offered", async () => {
    list().vlist.advanceTo(300);
    await settle(100);
    list().vlist.advanceTo(25);
    await settle(100);
    expect(list().vlist.itemsBefore === 1, "records before " + list().vlist.itemsBefore);
    const oldest = real.messageAt(0).text;
    // The older records this asks for wait, so that the estimates stay as the list made them.
    probe().act("hold");
    list().scrollTop = 0;
    await waitFor(() => recordText(records()[0]) === oldest, "the oldest record, first " + recordText(records()[0]));
    expect(list().vlist.itemsBefore === 0, "records before " + list().vlist.itemsBefore);
    probe().act("release");
  });

  await check("one's own jumps to the end", async () => {
    view.dispatchEvent(
      new CustomEvent("send-message", { bubbles: true, detail: { text: "mine now", attachments: [], status: "new", mine: true } })
    );
    await waitFor(() => recordText(records()[records().length - 1]) === "mine now", "my message last");
    await waitFor(() => list().hasAttribute("atend"), "the list at its end");
    await waitFor(() => !q(".jump-to-end"), "the jump button gone");
  });

  await check("a minimised window hides the chat", async () => {
    window.dispatchEvent(new Event("focus"));
    await waitFor(() => probe().visible(), "the chat seen at the end of an active window");
    expect(probe().act("minimise"), "no window manager's hand");
    await waitFor(() => !probe().visible(), "the chat unseen while minimised");
    expect(probe().act("restore"), "no window manager's hand");
    await waitFor(() => probe().visible(), "the chat seen again");
  });

  await check("two messages selected and copied", async () => {
    await settle(200);
    const n = records().length;
    const [a, b] = [records()[n - 4], records()[n - 3]];
    mouse("mousedown", a.querySelector(".message_text"), 1);
    mouse("mousemove", b.querySelector(".message_text"), 1);
    mouse("mouseup", b.querySelector(".message_text"), 0);
    await settle(50);
    const selected = records().filter((r) => r.hasAttribute("selected"));
    expect(selected.length === 2 && selected[0] === a && selected[1] === b, selected.length + " selected");
    const items = openMenu(a);
    expect(items.join("|") === "Copy messages", "menu " + items.join("|"));
    q("menu.message-menu > li").dispatchEvent(new MouseEvent("click", { bubbles: true }));
    const copied = Clipboard.readText();
    const lines = copied.split("\n\n");
    expect(lines.length === 2, "copied " + JSON.stringify(copied));
    const pattern = /^\*[^*]*\*, \S+ .+: (m\d+|fresh from Bob)$/;
    expect(lines.every((l) => pattern.test(l)), "lines " + JSON.stringify(lines));
    expect(lines[1].endsWith(": " + recordText(b)), "second line " + lines[1]);
    const date = new Date(2026, 0, 5, 9, 7);
    const one = copiedMessages([
      { status: "deleted", text: "gone", sender: { name: "Ann" }, date },
      { text: "kept", sender: { name: "Bob" }, date },
    ]);
    expect(/^\*Bob\*, \S+ .+: kept$/.test(one), "with a deleted one " + JSON.stringify(one));
  });
  await shot("selected", () => {
    const n = records().length;
    const inset = (r) => [r.right - 30, r.top + r.height / 2 - 1, 2, 2];
    box("first", records()[n - 4], inset);
    box("second", records()[n - 3], inset);
    box("outside", records()[n - 2], inset);
  });

  await check("a press outside any text clears the selection", async () => {
    records()[0].dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true, button: 0, buttons: 1 }));
    records()[0].dispatchEvent(new MouseEvent("mouseup", { bubbles: true, cancelable: true, button: 0 }));
    await settle(50);
    expect(!records().some((r) => r.hasAttribute("selected")), "a selection left");
  });

  await check("a drag inside one message selects none", async () => {
    const n = records().length;
    const c = records()[n - 2].querySelector(".message_text");
    mouse("mousedown", c, 1);
    mouse("mousemove", c, 1);
    mouse("mouseup", c, 0);
    await settle(50);
    const selected = records().filter((r) => r.hasAttribute("selected"));
    expect(selected.length === 0, selected.length + " selected");
  });

  await check("the menu rules", async () => {
    const n = records().length;
    const mine = openMenu(records()[n - 1]);
    closeMenu();
    expect(mine.join("|") === "Edit|Reply|Copy|Delete|Select All", "mine " + mine.join("|"));
    const theirs = openMenu(records()[n - 2]);
    expect(theirs.join("|") === "Reply|Copy|Select All", "theirs " + theirs.join("|"));
    q('menu.message-menu > li[item="Select All"]').dispatchEvent(new MouseEvent("click", { bubbles: true }));
    await settle(50);
    expect(records().every((r) => r.hasAttribute("selected")), "select all");
    list().dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
    await settle(50);
    expect(!records().some((r) => r.hasAttribute("selected")), "escape keeps a selection");
    const inChat = { isInChat: true };
    const cases = [
      [{ mine: true, attachments: [{ sid: "1" }] }, inChat, {}, "Delete|Select All"],
      [{ mine: false, attachments: [{ sid: "1" }] }, inChat, {}, "Select All"],
      [{ mine: true }, { isInChat: false }, {}, "Copy|Select All"],
      [{ mine: false, isSMS: true }, inChat, {}, "Copy|Select All"],
      [{ mine: false }, inChat, { textSelected: true, link: "https://a.example" }, "Reply|Reply selection|Copy|Copy link|Select All"],
      [{ mine: true }, inChat, { file: { status: 3 } }, "Save as...|Save to Downloads"],
      [{ mine: true }, inChat, { file: { status: 4 } }, ""],
      [{ mine: true }, inChat, { selection: true }, "Copy messages"],
    ];
    for (const [message, on, how, want] of cases) {
      const got = menuItems(message, on, how).join("|");
      expect(got === want, JSON.stringify([message, on, how]) + " gives " + got);
    }
  });

  await check("a selected bold word is copied and quoted with its marks", async () => {
    view.dispatchEvent(
      new CustomEvent("send-message", { bubbles: true, detail: { text: "say *this* now", attachments: [], status: "new", mine: true } })
    );
    const last = () => records()[records().length - 1];
    await waitFor(() => last() && last().querySelector(".message_text b"), "the marked message last");
    const word = last().querySelector(".message_text b").firstChild;
    const range = document.createRange();
    range.setStart(word, 0);
    range.setEnd(word, word.nodeValue.length);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
    const items = openMenu(last());
    expect(items.includes("Reply selection"), "menu " + items.join("|"));
    q('menu.message-menu > li[item="Copy"]').dispatchEvent(new MouseEvent("click", { bubbles: true }));
    expect(Clipboard.readText() === " *this* ", "copied " + JSON.stringify(Clipboard.readText()));
    let quoted;
    const take = (evt) => (quoted = evt.data || evt.detail);
    view.addEventListener("quote-message", take, true);
    openMenu(last());
    q('menu.message-menu > li[item="Reply selection"]').dispatchEvent(new MouseEvent("click", { bubbles: true }));
    await waitFor(() => quoted, "the quote posted");
    view.removeEventListener("quote-message", take, true);
    expect(quoted.text === " *this* ", "quoted " + JSON.stringify(quoted.text));
    getSelection().removeAllRanges();
    view.callEditor("resetEditor");
    await settle(50);
  });

  await check("a file dropped from another program joins the editor's attachments", async () => {
    await shot("drop", () => box("drop", list()));
    const editor = view.editorElement;
    await waitFor(() => editor && (editor.attachments || []).length > 0, "the dropped file attached");
    await settle(100);
    const got = editor.attachments.map((a) => [a.path.slice(a.path.lastIndexOf("/") + 1), a.size, a.type]);
    expect(JSON.stringify(got) === JSON.stringify([["notes one.txt", 5, "txt"]]), JSON.stringify(got));
    view.callEditor("resetEditor");
    await settle(50);
  });

  await check("attachments go first as a message of their own", async () => {
    calls.length = 0;
    const files = [
      { path: "/nowhere/a.pdf", name: "a.pdf", type: "pdf", size: 10 },
      { path: "/nowhere/b.png", name: "b.png", type: "png", size: 20 },
    ];
    const quote = { text: "m3", timestamp: "1", id: "1" };
    view.dispatchEvent(
      new CustomEvent("send-message", {
        bubbles: true,
        detail: { text: "with files", attachments: files, status: "new", mine: true, quote },
      })
    );
    const sent = callsOf("sendMessage").map((a) => a[0]);
    expect(sent.length === 2, sent.length + " messages");
    expect(sent[0].text === "" && sent[0].status === "new" && sent[0].attachments.length === 2, JSON.stringify(sent[0]));
    expect(sent[0].timestamp === "" && sent[0].quote.text === "m3", "first " + JSON.stringify(sent[0]));
    expect(sent[1].text === "with files" && sent[1].attachments.length === 0, "second " + JSON.stringify(sent[1]));
    expect(sent[1].quote.text === "m3", "second quote " + JSON.stringify(sent[1]));
    expect(callsOf("updateDraft").some((a) => a[0] === null), "the editor not reset");
  });

  await check("four typists", async () => {
    const members = ["Ann", "<b>Bo</b>", "Cy", "Di"].map((n, i) => ({ id: String(i), firstName: n, typing: true }));
    const html = typingMarkup(members);
    expect(html === "<span>Ann</span> and 3 more are typing...", html);
    const two = typingMarkup(members.slice(0, 2));
    expect(two === "<span>Ann</span> and <span>&lt;b&gt;Bo&lt;/b&gt;</span> are typing...", two);
    const el = Element.create(<TypingArea chat={{ members: [...members, { firstName: "Ed", typing: false }] }} />);
    host.append(el);
    Element.mounted(el);
    expect(text(el) === "Ann and 3 more are typing...", text(el));
    expect(el.querySelectorAll("span").length === 1 && !el.querySelector("b"), el.innerHTML);
    el.remove();
  });

  await check("narrow and back", async () => {
    host.style.width = "300px";
    await waitFor(() => view.hasAttribute("minimized"), "the view minimised");
    const views = () => Array.from(list().querySelectorAll("message"));
    await waitFor(() => views().every((r) => r.hasAttribute("minimized")), "the messages minimised");
    host.style.width = "600px";
    await waitFor(() => !view.hasAttribute("minimized"), "the view back");
    await waitFor(() => !views().some((r) => r.hasAttribute("minimized")), "the messages back");
  });

  await check("the search panel asks the chat and closes", async () => {
    calls.length = 0;
    document.dispatchEvent(new CustomEvent("open-chat-search", { detail: { id: "another" } }));
    await settle(50);
    expect(!q("search_panel"), "opened for another chat");
    document.dispatchEvent(new CustomEvent("open-chat-search", { detail: { id: real.id } }));
    await waitFor(() => q("search_panel input"), "the search panel");
    const field = q("search_panel input");
    await waitFor(() => document.activeElement === field, "the search field focused");
    field.value = "m9";
    field.dispatchEvent(new Event("input", { bubbles: true }));
    field.value = "m99";
    field.dispatchEvent(new Event("input", { bubbles: true }));
    await settle(200);
    expect(callsOf("searchInChat").length === 0, "searched before the pause");
    await waitFor(() => callsOf("openSearchHistory").length === 1, "the search");
    const searches = callsOf("searchInChat");
    expect(searches.length === 1 && searches[0].join() === "m99,100,message", JSON.stringify(searches));
    expect(callsOf("openSearchHistory")[0].join() === "message", JSON.stringify(callsOf("openSearchHistory")));
    field.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
    await waitFor(() => !q("search_panel"), "the panel closed");
    expect(callsOf("searchClose").some((a) => a[0] === "message"), "the search not closed");
  });

  await check("closing saves no draft", async () => {
    calls.length = 0;
    Element.unmounting(view);
    view.remove();
    const drafts = callsOf("updateDraft");
    expect(drafts.length === 1 && drafts[0][0] === null, "drafts " + JSON.stringify(drafts));
    expect(callsOf("setVisible").some((a) => a[0] === false), "not reported invisible");
    expect(!probe().visible(), "the chat still seen");
    const presented = callsOf("presented");
    expect(presented.length > 0 && presented[presented.length - 1].join() === "0,-1", JSON.stringify(presented));
  });
  await check("a text-message chat never searches", async () => {
    const sms = ScriptOM.probe.sms;
    expect(sms.isSMS === true, "not a text-message chat");
    host.append(<Chat chat={sms} />);
    const smsView = q("chat");
    smsView.dispatchEvent(new KeyboardEvent("keydown", { key: "f", ctrlKey: true, bubbles: true, cancelable: true }));
    document.dispatchEvent(new CustomEvent("open-chat-search", { detail: { id: sms.id } }));
    await settle(200);
    expect(!q("search_panel"), "a search panel");
    Element.unmounting(smsView);
    smsView.remove();
  });
  probe().note("done");
}

run().catch((e) => {
  probe().note("fail:run: " + (e && e.message ? e.message : String(e)));
  probe().note("done");
});
