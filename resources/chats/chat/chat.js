// The view of one open chat: the message list, the in-chat search, who is typing and the editor. The chats page
// hands it its chat object and keeps it; the view never makes or drops one.
import * as Backend from "../../backend.js";
import { DropZone } from "../../libs/drop-zone.js";
import { InputSearch } from "../../libs/controls.js";
import { isMessagesForbiddenF, isMessagesRestrictedF } from "./common.js";
import { MessageList } from "./message-list/message-list.js";
import { MessageEditor } from "./message-editor.js";
import { RestrictedPanel } from "./restricted-panel.js";

export const MINIMIZED_WIDTH = 350;
const SEARCH_CONTENT = "message";
const SEARCH_PAGE = 100;
const SEARCH_DELAY_MS = 500;
const NAMESPACE = ".chat-view";

function escapeText(text) {
  return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
}

// The typing line as markup: the templates' spans are markup, the names are text.
export function typingMarkup(typists) {
  const names = typists.map((u) => escapeText((u && (u.firstName || u.name)) || ""));
  if (names.length === 0) return "";
  let text;
  if (names.length === 1) text = Backend.format(_("<span>%1%</span> is typing"), names[0]);
  else if (names.length === 2) text = Backend.format(_("<span>%1%</span> and <span>%2%</span> are typing"), ...names);
  else text = Backend.format(_("<span>%1%</span> and %2% more are typing"), names[0], names.length - 1);
  return text + "...";
}

export class TypingArea extends Element {
  this(props) {
    this.props = props;
  }
  onChange() {
    this.componentUpdate();
  }
  render() {
    const members = this.props.chat.members || [];
    const typists = (Array.isArray(members) ? members : []).filter((m) => m && m.typing === true);
    return <typing-area state-html={typingMarkup(typists)} />;
  }
}

export class ChatSearch extends Element {
  this(props) {
    this.props = props;
    this.chat = props.chat;
    if (this.currentMessageIndex === undefined) {
      this.currentMessageIndex = 0;
      this.totalMessagesCount = 0;
    }
  }
  componentDidMount() {
    this.onSearchChange = (evt) => {
      if (!evt.data || evt.data.id !== this.chat.id) return;
      this.currentMessageIndex = this.chat.currentFoundMessageIndex(SEARCH_CONTENT) | 0;
      this.totalMessagesCount = this.chat.foundMessagesCount(SEARCH_CONTENT) | 0;
      this.componentUpdate();
    };
    onGlobalEvent("chat-search-change", this.onSearchChange);
    const field = this.$("input");
    if (field) field.focus();
  }
  componentWillUnmount() {
    offGlobalEvent("chat-search-change", this.onSearchChange);
    this.chat.searchClose(SEARCH_CONTENT);
  }
  search() {
    const field = this.$("input");
    this.chat.searchInChat(field ? field.value : "", SEARCH_PAGE, SEARCH_CONTENT);
    this.chat.openSearchHistory(SEARCH_CONTENT);
  }
  close() {
    this.post(new Event("close-chat-search", { bubbles: true, data: this.chat }));
  }
  ["on input at input"]() {
    this.timer(SEARCH_DELAY_MS, () => void this.search(), "search");
  }
  ["on keydown"](evt) {
    if (evt.key !== "Escape") return false;
    this.close();
    return true;
  }
  ["on click at .previous"]() {
    this.chat.previousFoundMessage(SEARCH_CONTENT);
    return true;
  }
  ["on click at .next"]() {
    this.chat.nextFoundMessage(SEARCH_CONTENT);
    return true;
  }
  ["on click at .close"]() {
    this.close();
    return true;
  }
  render() {
    const current = this.currentMessageIndex;
    const total = this.totalMessagesCount;
    return (
      <search_panel>
        <InputSearch />
        <span class="counters">{current + "/" + total}</span>
        <button class="previous" active={current < total ? "" : undefined} title={_("Previous")} />
        <button class="next" active={current > 1 ? "" : undefined} title={_("Next")} />
        <button class="close" title={_("Close")} />
      </search_panel>
    );
  }
}

export class Chat extends Element {
  this(props) {
    this.props = props;
    this.chat = props.chat;
    this.isCompact = !!props.compact;
    this.attendeeChat = !!props.attendee_chat;
    this.minimizedWidth = MINIMIZED_WIDTH;
    if (this.searchShown === undefined) {
      this.searchShown = false;
      this.atEnd = true;
      this.minimized = false;
    }
  }

  get list() {
    return this.$("message-list");
  }
  get editorElement() {
    return this.$("message-editor");
  }
  get typingArea() {
    return this.$("typing-area");
  }

  forbidden() {
    return isMessagesForbiddenF(this.chat.policy);
  }
  isOurs(id) {
    return id !== undefined && id === this.chat.id;
  }

  componentDidMount() {
    this.globalHandlers = [
      ["chat-change", (evt) => evt.data && evt.data.chat && this.isOurs(evt.data.chat.id) && this.onChatChange()],
      ["chat-user-change", (evt) => this.onUserChange(evt.data)],
      [
        "chat-attendee-change",
        (evt) => evt.data && this.isOurs(evt.data.chatId) && this.onAttendeeChange(evt.data.id),
      ],
      [
        "chat-member-removed",
        (evt) => evt.data && this.isOurs(evt.data.chatId) && evt.data.self === true && this.callEditor("resetEditor"),
      ],
    ];
    for (const [name, handler] of this.globalHandlers) onGlobalEvent(name, handler);
    document.on("open-chat-search" + NAMESPACE, (evt) => {
      if (evt.data && this.isOurs(evt.data.id) && !this.chat.isSMS) this.componentUpdate({ searchShown: true });
    });
    document.on("close-chat-search" + NAMESPACE, (evt) => {
      if (evt.data && this.isOurs(evt.data.id)) this.componentUpdate({ searchShown: false });
    });
    document.on("chat-message-list-change" + NAMESPACE, (evt) => {
      if (!evt.data || !this.isOurs(evt.data.id)) return;
      this.atEnd = !!evt.data.atEnd;
      this.updateVisibility();
      this.componentUpdate();
    });
    this.windowActive = document.hasFocus();
    this.windowMinimized = this.readMinimized();
    this.onFocus = () => {
      this.windowActive = true;
      this.updateVisibility();
    };
    this.onBlur = () => {
      this.windowActive = false;
      this.updateVisibility();
    };
    this.onWindowState = () => {
      this.windowMinimized = this.readMinimized();
      this.updateVisibility();
    };
    window.addEventListener("focus", this.onFocus);
    window.addEventListener("blur", this.onBlur);
    window.addEventListener("uikit-statechange", this.onWindowState);
    DropZone({ container: this });
    this.chat.setVisible(true);
    this.resizer = new ResizeObserver(() => this.onResize());
    this.resizer.observe(this);
    this.onResize();
  }

  componentWillUnmount() {
    for (const [name, handler] of this.globalHandlers || []) offGlobalEvent(name, handler);
    document.off(NAMESPACE);
    window.removeEventListener("focus", this.onFocus);
    window.removeEventListener("blur", this.onBlur);
    window.removeEventListener("uikit-statechange", this.onWindowState);
    if (this.resizer) this.resizer.disconnect();
    this.saveDraft();
    this.chat.setVisible(false);
  }

  readMinimized() {
    try {
      return globalThis.UIKitNative ? Window.this.state === Window.WINDOW_MINIMIZED : false;
    } catch {
      return false;
    }
  }

  updateVisibility() {
    const active = this.windowActive !== false && !this.windowMinimized;
    this.chat.setVisible(active && this.atEnd);
  }

  onResize() {
    const minimized = this.getBoundingClientRect().width < MINIMIZED_WIDTH;
    if (minimized === this.minimized) return;
    this.minimized = minimized;
    this.componentUpdate();
  }

  callEditor(method, ...args) {
    const editor = this.editorElement;
    if (editor && typeof editor[method] === "function") return editor[method](...args);
    return undefined;
  }

  onChatChange() {
    this.callEditor("onChange");
    if (this.typingArea) this.typingArea.onChange();
    this.componentUpdate();
  }

  onUserChange(data) {
    const id = data && (data.id !== undefined ? data.id : data.uid);
    if (id === undefined) return;
    const members = this.chat.members || [];
    if (!Array.isArray(members) || !members.some((m) => m && String(m.id) === String(id))) return;
    this.onAttendeeChange(id);
  }

  onAttendeeChange(id) {
    this.callEditor("onAttendeeChange", id);
    if (this.list) this.list.onAttendeeChange(id);
    this.componentUpdate();
  }

  saveDraft() {
    const editor = this.editorElement;
    const field = editor && editor.editor;
    const text = field ? String(field.value || "") : "";
    const quote = editor ? editor.draftQuoteMessage : undefined;
    if (text === "" && !quote) {
      this.chat.updateDraft(null);
      return;
    }
    this.chat.updateDraft({
      message: text,
      replyMessageFragment: quote ? quote.text || "" : "",
      replyMessageTimestamp: quote ? quote.timestamp || "" : "",
    });
  }

  // ---- Sending: attachments always go as a new message of their own, before the text.

  sendOne(message) {
    const list = this.list;
    const isNew = message.status === "new";
    if (isNew && list) list.prepareToNewMessage();
    const sent = this.chat.sendMessage(message);
    if (!sent || typeof sent !== "object") return;
    Object.assign(message, sent);
    if (!list) return;
    if (isNew) list.onMessageNew(message, true);
    else list.onMessageUpdate(message);
  }

  send(draft) {
    const attachments = Array.isArray(draft.attachments) ? draft.attachments : [];
    if (attachments.length > 0) {
      this.sendOne({ ...draft, attachments: [...attachments], text: "", timestamp: "", status: "new" });
    }
    if (draft.text) this.sendOne({ ...draft, attachments: [] });
    this.callEditor("resetEditor");
  }

  ["on send-message"](evt) {
    const draft = evt.data || evt.detail;
    if (draft) this.send(draft);
    return true;
  }
  ["on typing-start"](evt) {
    this.chat.sendTypingNotification((evt.data !== undefined ? evt.data : evt.detail) | 0);
    return true;
  }
  ["on edit-message"](evt) {
    this.callEditor("showMessage", evt.data);
    return true;
  }
  ["on quote-message"](evt) {
    const data = evt.data || {};
    this.callEditor("quoteMessage", data.message, data.text);
    return true;
  }
  ["on file-drop"](evt) {
    const files = evt.data || evt.detail;
    if (Array.isArray(files)) this.callEditor("addAttachments", files);
    return true;
  }
  ["on keydown"](evt) {
    if (evt.key === "Escape") {
      this.post(new Event("close-chat-emoji", { bubbles: true }));
      return false;
    }
    if ((evt.key === "f" || evt.key === "F") && (evt.ctrlKey || evt.metaKey) && !evt.shiftKey && !evt.altKey) {
      if (!this.chat.isSMS) this.componentUpdate({ searchShown: true });
      return true;
    }
    return false;
  }
  ["on click at .jump-to-end"]() {
    if (this.list) this.list.goToEnd();
    return true;
  }

  render() {
    const chat = this.chat;
    const forbidden = this.forbidden();
    const waiting = (chat.messageCount | 0) === 0 && isMessagesRestrictedF(chat.policy) && (chat.attendeeCount | 0) === 1;
    const unread = chat.unreadMessagesCount | 0;
    const dnd = chat.attachmentsEnabled && !forbidden;
    return (
      <chat
        dnd_enabled={dnd ? "" : undefined}
        minimized={this.minimized ? "" : undefined}
        compact={this.isCompact ? "" : undefined}
      >
        {this.searchShown ? <ChatSearch chat={chat} /> : null}
        <div class="list-container">
          {waiting ? (
            <div class="waiting-for-attendees">{_("You can start chatting once someone joins the meeting")}</div>
          ) : (
            <MessageList chat={chat} compact={this.isCompact} attendee_chat={this.attendeeChat} minimized={this.minimized} />
          )}
          {this.atEnd ? null : (
            <button class="jump-to-end" title={_("Jump to the last message")}>
              {unread > 0 ? <span class="badge">{String(unread)}</span> : null}
            </button>
          )}
        </div>
        {chat.isConference ? null : <TypingArea chat={chat} />}
        <MessageEditor chat={chat} compact={this.isCompact} forbidden={forbidden}>
          <RestrictedPanel chat={chat} />
        </MessageEditor>
        <div class="drop-overlay">{_("Drop files here to send")}</div>
      </chat>
    );
  }
}
