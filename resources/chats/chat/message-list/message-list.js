// The scrolling column of a chat's records: a sliding window over the chat's loaded records (oldest first), filled
// by the runtime's virtual list, with the end state, the message menu and the selection of several messages.
import * as Backend from "../../../backend.js";
import { askAndSaveFile } from "../common.js";
import { formatTime } from "../../date-formatter.js";
import { ListMessage } from "./list-message.js";
import { chatFacts } from "./message.js";
import { extractSelection } from "../../../libs/teamsmd.js";

export const FETCH_MESSAGE_COUNT = 200;
export const FETCH_MESSAGE_COUNT_ON_SCROLL = 10;
export const SLIDING_WINDOW_SIZE = 48;
export const MAX_UPDATE_CHUNK_SIZE = 2;
export const UPDATE_CHUNK_THRESHOLD = 4;

const END_CHECK_MS = 100;
const LINK_OPEN_MS = 100;
const SETTLE_MS = 20;
const ATTACHMENT_DOWNLOADING = 4;

// The record a view element stands for.
const RECORD = Symbol("record");

// The record an element of the list stands for. The list's own render makes a record's element anew when the
// record changes kind (one confirmed on a new day goes under its date marker); the new element's view, or its
// marker, was drawn from the record and holds it.
function recordOf(el) {
  if (!el[RECORD]) {
    const view = el.localName === "message-plus" ? el.firstElementChild : el;
    const held = view && view.message;
    if (held && typeof held === "object") el[RECORD] = held;
  }
  return el[RECORD];
}

function asDate(value) {
  if (value === undefined || value === null || value === "") return null;
  const d = value instanceof Date ? value : new Date(value);
  return isNaN(d.getTime()) ? null : d;
}

function shortDate(value) {
  const d = asDate(value);
  return d ? d.toLocaleDateString(undefined, { dateStyle: "short" }) : "";
}

// The copied form of selected messages: one line per message that is not deleted, an empty line between them.
export function copiedMessages(messages) {
  return messages
    .filter((m) => m && m.status !== "deleted")
    .map((m) => "*" + ((m.sender && m.sender.name) || "") + "*, " + shortDate(m.date) + " " + formatTime(m.date) + ": " +
      (m.text || ""))
    .join("\n\n");
}

// The items of the message menu, in order; `selection` is the message's part of a selection of messages,
// `file` the attachment the menu was opened on, `link` the address under the pointer, `textSelected` whether part of
// the message's text is selected.
export function menuItems(message, chat, { selection = false, file = null, link = null, textSelected = false } = {}) {
  if (selection) return ["Copy messages"];
  if (file) return file.status === ATTACHMENT_DOWNLOADING ? [] : ["Save as...", "Save to Downloads"];
  const plain = !(message.attachments && message.attachments.length > 0);
  const inChat = !!chat.isInChat;
  const replyable = plain && !message.isSMS && inChat;
  const items = [];
  if (message.mine && replyable) items.push("Edit");
  if (replyable) items.push("Reply");
  if (replyable && textSelected) items.push("Reply selection");
  if (plain) items.push("Copy");
  if (link) items.push("Copy link");
  if (message.mine && inChat) items.push("Delete");
  items.push("Select All");
  return items;
}


function writeClipboard(text) {
  if (globalThis.Clipboard && typeof Clipboard.writeText === "function") Clipboard.writeText(text);
}

export class MessageList extends Element {
  this(props) {
    this.props = props;
    this.chat = props.chat;
    this.attendeeChat = !!props.attendee_chat;
    this.minimized = !!props.minimized;
    if (this.atEnd === undefined) this.atEnd = true;
    if (this.selectionStartIndex === undefined) {
      this.selectionStartIndex = 0;
      this.selectionEndIndex = 0;
    }
  }

  // ---- Records and views.

  recordAt(index) {
    const value = this.chat.messageAt(index);
    return value && typeof value === "object" ? value : null;
  }

  // The view of a record as a node the list's patches keep (its element is matched by the record's id).
  // `facts`: what the views read of the chat (chatFacts), once for all the views made at a time.
  renderRecord(message, index, position, facts) {
    const selected = position >= this.selectionStartIndex && position < this.selectionEndIndex;
    return ListMessage({
      message,
      chat: this.chat,
      index,
      selected: selected || undefined,
      attendeeChat: this.attendeeChat,
      minimized: this.minimized,
      facts,
    });
  }

  // Views for the records from..to (both included, in time order), skipping records the chat cannot give; read in
  // one call where the chat offers it, as each call crosses to the native side.
  makeViews(from, to) {
    const records = [];
    if (to < from) return records;
    const run = typeof this.chat.messagesAt === "function" ? this.chat.messagesAt(from, to - from + 1) : null;
    for (let i = from; i <= to; ++i) {
      const value = run ? run[i - from] : this.chat.messageAt(i);
      if (value && typeof value === "object") records.push({ message: value, index: i });
    }
    return records;
  }

  // Inserts the views of the records and remembers which record each element stands for.
  place(records, how) {
    const facts = records.length ? chatFacts(this.chat, records.map((r) => r.message)) : null;
    if (how === "append" || how === "prepend") records = this.reuseRows(records, how, facts);
    const nodes = records.map((r) => this.renderRecord(r.message, r.index, -1, facts));
    if (how === "append") this.append(nodes);
    else if (how === "prepend") this.prepend(nodes);
    else this.patch(nodes);
    const kids = Array.from(this.children);
    const start = how === "append" ? kids.length - records.length : 0;
    records.forEach((r, i) => {
      if (kids[start + i]) kids[start + i][RECORD] = r.message;
    });
  }

  // The rows the window would drop at its far end once these records come in at this end are drawn again for
  // them and moved over, the window's count past that end growing by as many: drawing a row again costs much less
  // than making one. Gives the records still to be made, at the end of the run for an append, its start for a
  // prepend.
  reuseRows(records, how, facts) {
    const v = this.vlist;
    const present = this.children.length;
    const count = v ? Math.min(records.length, present + records.length - v.slidingWindowSize, present) : 0;
    if (count <= 0) return records;
    const append = how === "append";
    const kept = append ? records.slice(0, count) : records.slice(records.length - count);
    const rows = Array.from(this.children).slice(append ? 0 : present - count, append ? count : present);
    const anchor = append || count === present ? null : this.firstElementChild;
    const redrawn = rows.map((el, i) => this.redraw(el, kept[i], facts));
    for (const el of redrawn) this.insertBefore(el, anchor);
    if (append) v.itemsBefore = v.itemsBefore + count;
    else v.itemsAfter = v.itemsAfter + count;
    return append ? records.slice(count) : records.slice(0, records.length - count);
  }

  // One present row drawn as the view of another record, as a new view of it would be drawn.
  redraw(el, record, facts) {
    const row = el.patch(this.renderRecord(record.message, record.index, -1, facts));
    row.removeAttribute("selected");
    row[RECORD] = record.message;
    if (row === el && typeof row.restart === "function") row.restart();
    return row;
  }

  presentRecords() {
    return Array.from(this.children).filter((el) => recordOf(el));
  }

  render() {
    this.textToHighlight = this.chat.textToSearch;
    const rows = [];
    if (this.vlist) {
      const first = this.vlist.firstBufferIndex;
      const present = Array.from(this.children).map((el) => recordOf(el));
      const facts = present.length ? chatFacts(this.chat, present.filter(Boolean)) : null;
      present.forEach((record, i) => {
        if (record) rows.push(this.renderRecord(record, first + i, i, facts));
      });
    }
    return (
      <message-list
        behavior="virtual-list"
        tabindex="0"
        atend={this.atEnd ? "" : undefined}
        attendee_chat={this.attendeeChat ? "" : undefined}
      >
        {rows}
      </message-list>
    );
  }

  // The virtual list asks for content: where > 0 after the window, where < 0 before it, 0 a jump.
  oncontentrequired(evt) {
    const { start, length, where } = evt.data;
    if (this.vlist && this.vlist.slidingWindowSize !== SLIDING_WINDOW_SIZE) this.configureWindow();
    const answer = this.contentFor(start, Math.min(length, SLIDING_WINDOW_SIZE), where);
    this.reportPresented();
    this.armEndCheck();
    return answer;
  }

  contentFor(start, length, where) {
    const count = this.chat.messageCount | 0;
    const present = this.children.length > 0;
    // The kit's first request fills the window from the newest record.
    if (!this.filled && where === 0) {
      this.filled = true;
      // Once the kit has sized the space before the window, and before it looks at the scroll position again.
      queueMicrotask(() => {
        this.scrollTop = this.scrollHeight;
      });
      return this.contentFor(undefined, length, -1);
    }
    this.filled = true;
    if (where > 0) {
      const from = !present ? 0 : this.vlist.lastBufferIndex + 1;
      const to = Math.min(count - 1, from + length - 1);
      this.place(this.makeViews(from, to), "append");
      if (start > count / 2) this.chat.fetchRecordsAfter(FETCH_MESSAGE_COUNT);
      return { moreafter: Math.max(0, count - (to + 1)) };
    }
    if (where < 0) {
      // The kit counts down from the record before its window; with no window, from the newest.
      const fromNewest = !present || start === undefined || start === null;
      const last = fromNewest ? count - 1 : this.vlist.firstBufferIndex - 1;
      const first = Math.max(0, last - length + 1);
      this.place(this.makeViews(first, last), fromNewest ? "replace" : "prepend");
      if (first < count / 2) this.chat.fetchRecordsBefore(FETCH_MESSAGE_COUNT);
      return { morebefore: Math.max(0, first) };
    }
    const position = Math.max(0, start | 0);
    const chunk = count - position < length ? Math.max(0, count - length + 1) : position;
    const to = Math.min(count - 1, chunk + length - 1);
    this.place(this.makeViews(chunk, to), "replace");
    if (position === 0) this.chat.fetchRecordsBefore(FETCH_MESSAGE_COUNT_ON_SCROLL);
    else this.post(() => this.scrollIndexIntoView(position));
    return { morebefore: chunk, moreafter: Math.max(0, count - (to + 1)) };
  }

  configureWindow() {
    this.vlist.slidingWindowSize = SLIDING_WINDOW_SIZE;
    this.vlist.updateChunkSize = MAX_UPDATE_CHUNK_SIZE;
    this.vlist.updateChunkThreshold = UPDATE_CHUNK_THRESHOLD;
  }

  reportPresented() {
    if (!this.vlist || this.children.length === 0) this.chat.presented(0, -1);
    else this.chat.presented(this.vlist.firstBufferIndex, this.vlist.lastBufferIndex);
  }

  scrollIndexIntoView(index) {
    const el = this.vlist && this.vlist.itemElement(index);
    if (el) el.scrollIntoView({ block: "nearest" });
  }

  // ---- End state.

  armEndCheck() {
    this.timer(END_CHECK_MS, () => this.checkEnd(), "end-check");
  }

  computeAtEnd() {
    if (this.chat.mayHaveRecordsAfter) return false;
    if (!this.vlist) return true;
    if (this.vlist.itemsAfter > 0) return false;
    if (this.children.length === 0) return true;
    // Within a pixel of the bottom counts as showing the last record whole.
    const last = this.lastElementChild;
    const box = this.getBoundingClientRect();
    const r = last.getBoundingClientRect();
    return r.top < box.top + this.clientTop + this.clientHeight && this.vlist.lastVisibleItem === last;
  }

  checkEnd() {
    const atEnd = this.computeAtEnd();
    if (atEnd !== this.atEnd) {
      this.atEnd = atEnd;
      this.post(new Event("chat-message-list-change", { bubbles: true, data: { id: this.chat.id, atEnd } }));
    }
    this.componentUpdate();
  }

  // ---- Operations for the chat page and the editor.

  prepareToNewMessage() {
    this.goToEnd();
  }

  onMessageNew(message, mine) {
    if (this.atEnd || mine) this.goToEnd();
    else this.armEndCheck();
  }

  viewOf(predicate) {
    return this.presentRecords().find((el) => predicate(recordOf(el)));
  }

  refreshView(el, message) {
    el[RECORD] = message;
    if (typeof el.update === "function") el.update(message);
    else this.componentUpdate();
  }

  onMessageUpdate(message) {
    const el = this.viewOf((m) => m.id === message.id);
    if (!el) return;
    this.refreshView(el, message);
    this.timer(SETTLE_MS, () => this.onSizeChange(), "update-size");
  }

  onAttachmentProgress(message) {
    const el = this.viewOf((m) => m.timestamp === message.timestamp);
    if (el) this.refreshView(el, message);
  }

  onAttendeeChange(userId) {
    const id = String(userId);
    for (const el of this.presentRecords()) {
      const m = recordOf(el);
      if (m.type !== "text") continue;
      const peer = m.mine ? m.receiver : m.sender;
      if (!peer || String(peer.id) !== id) continue;
      const fresh = this.chat.messageBy(m.timestamp);
      if (fresh && typeof fresh === "object") this.refreshView(el, fresh);
    }
  }

  goToEnd() {
    if (this.vlist && !this.appendNewest()) this.vlist.navigate("end");
    this.post(() => this.scrollToBottom());
  }

  // When the window ends a few records short of the newest, the kit appends those as it scrolls to the bottom,
  // rather than the whole window being made again; false when the window is elsewhere.
  appendNewest() {
    const v = this.vlist;
    const last = this.lastElementChild;
    if (!last || !recordOf(last)) return false;
    const missing = (this.chat.messageCount | 0) - 1 - v.lastBufferIndex;
    if (missing < 0 || missing > SLIDING_WINDOW_SIZE) return false;
    const record = this.recordAt(v.lastBufferIndex);
    if (!record || record.id !== recordOf(last).id) return false;
    if (missing > 0) v.itemsAfter = missing;
    this.scrollTop = this.scrollHeight;
    return true;
  }

  scrollToBottom() {
    this.scrollTop = this.scrollHeight;
    this.armEndCheck();
  }

  // ---- Events from the team chat.

  isOurs(data) {
    return !!data && (data.chatId === this.chat.id || data.id === this.chat.id);
  }

  componentDidMount() {
    this.subscriptions = [
      ["chat-message-change", (evt) => this.isOurs(evt.data) && evt.data.chatId && this.onMessageUpdate(evt.data)],
      [
        "chat-message-attachment-progress",
        (evt) => evt.data && evt.data.chatId === this.chat.id && this.onAttachmentProgress(evt.data),
      ],
      ["chat-message-arrival", (evt) => evt.data && evt.data.chatId === this.chat.id && this.onMessageNew(evt.data, false)],
      ["chat-messages-change", (evt) => evt.data && evt.data.id === this.chat.id && this.onMessagesChange(evt.data)],
      [
        "chat-search-history-change",
        (evt) => evt.data && evt.data.id === this.chat.id && this.onSearchHistoryChange(evt.data),
      ],
    ];
    for (const [name, handler] of this.subscriptions) onGlobalEvent(name, handler);
    this.sizeChanges = 0;
    if (globalThis.ResizeObserver) {
      this.resizer = new ResizeObserver(() => this.onSizeChange());
      this.resizer.observe(this);
    }
    this.copyHandler = (evt) => this.onCopy(evt);
    document.addEventListener("copy", this.copyHandler);
    this.addEventListener("scroll", () => this.armEndCheck(), { passive: true });
    this.timer(SETTLE_MS, () => this.scrollToBottom(), "mount-settle");
  }

  componentWillUnmount() {
    for (const [name, handler] of this.subscriptions || []) offGlobalEvent(name, handler);
    this.subscriptions = [];
    if (this.resizer) this.resizer.disconnect();
    document.removeEventListener("copy", this.copyHandler);
    this.chat.presented(0, -1);
    this.chat.releasePictureThumbnails();
  }

  onMessagesChange(data) {
    this.checkEnd();
    if (data.initial || this.atEnd) {
      this.goToEnd();
      return;
    }
    const records = this.presentRecords();
    if (!this.vlist || records.length === 0) return;
    const first = this.chat.indexOfRecordByKey(recordOf(records[0]).id);
    const last = this.chat.indexOfRecordByKey(recordOf(records[records.length - 1]).id);
    // Records loaded above the window grow the space before it: the records in sight stay where they are.
    const top = records[0].getBoundingClientRect().top;
    if (typeof first === "number") this.vlist.itemsBefore = first;
    if (typeof last === "number") this.vlist.itemsAfter = (this.chat.messageCount | 0) - last - 1;
    this.scrollTop += records[0].getBoundingClientRect().top - top;
    this.reportPresented();
  }

  onSearchHistoryChange(data) {
    this.textToHighlight = this.chat.textToSearch;
    const count = data.count | 0;
    const index = data.index | 0;
    if (count === 0 && index === 0) {
      this.goToEnd();
      return;
    }
    const target = count > 0 ? index : (this.chat.messageCount | 0) - 1;
    if (this.vlist) this.vlist.advanceTo(target);
    this.post(() => this.scrollIndexIntoView(target));
  }

  onSizeChange() {
    if (++this.sizeChanges === 1) return;
    if (this.atEnd) this.scrollToBottom();
  }

  // Another view grew or shrank: at the end, the newest record stays in sight.
  ["on message-size-changed"]() {
    if (this.atEnd && this.lastElementChild) this.lastElementChild.scrollIntoView({ block: "end" });
    return true;
  }

  // ---- Keys.

  ["on keydown"](evt) {
    const step = this.clientHeight;
    switch (evt.key) {
      case "ArrowDown":
        this.scrollTop += step / 10;
        return true;
      case "ArrowUp":
        this.scrollTop -= step / 10;
        return true;
      case "PageDown":
        this.scrollTop += step;
        return true;
      case "PageUp":
        this.scrollTop -= step;
        return true;
      case "End":
        this.goToEnd();
        return true;
      case "Home":
        if (this.vlist) this.vlist.navigate("start");
        return true;
      case "Escape":
        this.clearSelection();
        return false;
    }
    return false;
  }

  // ---- Selection of several messages.

  positionOf(target) {
    const kids = Array.from(this.children);
    for (let el = target; el && el !== this; el = el.parentElement) {
      if (el.parentElement === this) return kids.indexOf(el);
    }
    return -1;
  }

  setSelection(start, end) {
    if (start === this.selectionStartIndex && end === this.selectionEndIndex) return;
    this.selectionStartIndex = start;
    this.selectionEndIndex = end;
    Array.from(this.children).forEach((el, i) => el.toggleAttribute("selected", i >= start && i < end));
    this.componentUpdate();
  }

  clearSelection() {
    this.setSelection(0, 0);
  }

  selectAll() {
    this.setSelection(0, this.children.length);
  }

  selectedMessages() {
    return Array.from(this.children)
      .slice(this.selectionStartIndex, this.selectionEndIndex)
      .map((el) => recordOf(el))
      .filter(Boolean);
  }

  ["on mousedown"](evt) {
    if (evt.button !== 0) return false;
    const t = evt.target instanceof globalThis.Element ? evt.target : null;
    if (!t) return false;
    if (t.closest(".uikit-popup, menu, .recording, .message-actions, .message_buttons")) return false;
    const link = t.closest("a[href]");
    if (link && this.contains(link)) {
      const href = link.getAttribute("href");
      this.timer(LINK_OPEN_MS, () => void Backend.launch(href), "open-link");
      return true;
    }
    const position = this.positionOf(t);
    const inText = position >= 0 && t.closest(".message_text, .quote_text");
    if (!inText) {
      this.selectedMessageAnchor = undefined;
      this.clearSelection();
      return false;
    }
    this.selectedMessageAnchor = position;
    this.clearSelection();
    return false;
  }

  ["on mousemove"](evt) {
    if (!(evt.buttons & 1) || this.selectedMessageAnchor === undefined) return false;
    const position = this.positionOf(evt.target);
    if (position < 0) return false;
    const anchor = this.selectedMessageAnchor;
    if (position === anchor) this.clearSelection();
    else this.setSelection(Math.min(anchor, position), Math.max(anchor, position) + 1);
    if (position !== anchor && globalThis.getSelection) getSelection().removeAllRanges();
    return false;
  }

  ["on mouseup"]() {
    this.selectedMessageAnchor = undefined;
    return false;
  }

  onCopy(evt) {
    if (this.selectionEndIndex <= this.selectionStartIndex) return;
    const text = copiedMessages(this.selectedMessages());
    if (evt.clipboardData) evt.clipboardData.setData("text/plain", text);
    writeClipboard(text);
    evt.preventDefault();
  }

  // ---- The message menu.

  ["on contextmenu"](evt) {
    const t = evt.target instanceof globalThis.Element ? evt.target : null;
    const position = t ? this.positionOf(t) : -1;
    if (position < 0) return false;
    if (t.closest(".sender_avatar")) return false;
    const el = this.children[position];
    const message = recordOf(el);
    if (!message || message.type !== "text" || message.status === "deleted") return false;
    const tile = t.closest("[sid]");
    if (tile && message.status === "pending") return true;
    const link = t.closest("a[href]");
    this.openMenu(message, el, { x: evt.clientX, y: evt.clientY, tile, link: link ? link.getAttribute("href") : null });
    return true;
  }

  ["on click at .message-actions"](evt, button) {
    const position = this.positionOf(button);
    if (position < 0) return false;
    const el = this.children[position];
    const message = recordOf(el);
    if (!message || message.status === "deleted") return true;
    const r = button.getBoundingClientRect();
    this.openMenu(message, el, { x: r.left, y: r.bottom, tile: null, link: null });
    return true;
  }

  openMenu(message, el, { x, y, tile, link }) {
    const position = Array.prototype.indexOf.call(this.children, el);
    const selection =
      this.selectionEndIndex - this.selectionStartIndex > 1 &&
      position >= this.selectionStartIndex &&
      position < this.selectionEndIndex;
    const file = tile ? (message.attachments || []).find((a) => String(a.sid) === tile.getAttribute("sid")) : null;
    const fragment = extractSelection(el);
    const items = menuItems(message, this.chat, { selection, file, link, textSelected: fragment !== "" });
    if (items.length === 0) return;
    const act = (item) => this.act(item, message, { file, link, fragment });
    const menu = this.popup(
      <menu class="message-menu" role="menu">
        {items.map((item) => (
          <li role="menuitem" item={item} onclick={() => (menu.closePopup(), act(item), true)}>
            {_(item)}
          </li>
        ))}
      </menu>,
      { x, y }
    );
    this.openedMenu = menu;
  }

  act(item, message, { file, link, fragment }) {
    switch (item) {
      case "Edit":
        this.post(new Event("edit-message", { bubbles: true, data: message }));
        break;
      case "Reply":
        this.post(new Event("quote-message", { bubbles: true, data: { message } }));
        break;
      case "Reply selection":
        this.post(new Event("quote-message", { bubbles: true, data: { message, text: fragment } }));
        break;
      case "Delete":
        this.chat.deleteMessage(message);
        break;
      case "Copy":
        writeClipboard(fragment || message.text || "");
        break;
      case "Copy link":
        writeClipboard(link || "");
        break;
      case "Select All":
        this.selectAll();
        break;
      case "Copy messages":
        writeClipboard(copiedMessages(this.selectedMessages()));
        break;
      case "Save as...":
        askAndSaveFile(file.sid, file.name, this.chat);
        break;
      case "Save to Downloads":
        askAndSaveFile(file.sid, file.name, this.chat, globalThis.Env ? Env.path("downloads") : undefined);
        break;
    }
  }
}
