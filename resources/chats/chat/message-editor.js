// The input area of a chat: the text, the files and the quote waiting to be sent, the emoji panel and, in a
// meeting's chat, the addressee. It hands the draft to the chat page as "send-message".
import * as Backend from "../../backend.js";
import * as sys from "@sys";
import { getFileType } from "../../libs/helpers.js";
import { VirtualSelect } from "../../libs/virtual-select/virtual-select.js";
import { Emoji } from "../../libs/emoji/emojis.js";
import { IMAGES, formatSize, isMessagesRestrictedF, showFileLargePopup, verifyAttachmentSize } from "./common.js";
import { EmojiSelector } from "./emoji-selector.js";
import {
  MAXIMUM_FILES_TO_ATTACH,
  SELECT_ATTENDEE_TEXT,
  TYPING_TIMEOUT,
  admitFiles,
  canSend,
  compareAttendees,
  hasRtl,
  isCombinedChat,
  isEdit,
  markDirection,
  newDraft,
  placeholderOf,
  quoteOf,
  quoteOfDraft,
  roleLabel,
} from "./message-editor-rules.js";

const pageIsRtl = () => getComputedStyle(document.documentElement).direction === "rtl";

function meetingState() {
  const meeting = Backend.meeting || (globalThis.ScriptOM || {}).meeting;
  try {
    return meeting && typeof meeting.getState === "function" ? meeting.getState() : undefined;
  } catch (e) {
    return undefined;
  }
}

function publicAllowed(chat) {
  const policy = chat.policy;
  return !policy || policy.ParticipantPublicMessageToAll !== false;
}

const addresseeSelected = (chat) => {
  const selected = chat.selectedAttendee;
  return !!(selected && selected.id);
};

function statOf(url) {
  try {
    const path = URL.toPath(url);
    const stat = sys.fs.sync.stat(path);
    return stat ? { path, size: stat.size, isFile: stat.isFile } : null;
  } catch (e) {
    return null;
  }
}

// Files the editor made itself (pasted pictures) go with their attachment.
function removeFiles(attachments) {
  for (const a of attachments) {
    if (!a.removable) continue;
    try {
      sys.fs.sync.unlink(a.path);
    } catch (e) {
      console.warn("pasted picture not removed: " + (e && e.message ? e.message : e));
    }
  }
}

const baseName = (path) => String(path || "").split("/").pop();

// The addressee of a meeting chat's next message, with the menu of the call's attendees.
export class ChatAttendees extends Element {
  this(props) {
    this.props = props;
  }

  render() {
    const chat = this.props.chat;
    const selected = chat.selectedAttendee || {};
    const askToSelect = !selected.id && isMessagesRestrictedF(chat.policy) && !publicAllowed(chat);
    if (askToSelect) chat.loadAttendees(publicAllowed(chat));
    const empty = askToSelect && !(chat.attendees || []).length;
    return (
      <button class="chat-attendees" disabled={empty} status={selected.guest ? "guest" : undefined}>
        <span class="to">{_("To:")}</span>
        <span class="name">{askToSelect ? _(SELECT_ATTENDEE_TEXT) : String(selected.name ?? "")}</span>
      </button>
    );
  }

  menuOpen() {
    return !!this.openUntil && (this.openUntil === Infinity || Date.now() < this.openUntil);
  }

  ["on click"]() {
    if (this.menuOpen()) return true;
    const chat = this.props.chat;
    chat.loadAttendees(publicAllowed(chat));
    const attendees = [...(chat.attendees || [])].sort(compareAttendees);
    const entry = (a) => (
      <li class="attendee" session={a.session_id} guest={a.guest || undefined}>
        <span class="name">{String(a.name ?? "")}</span>
        {roleLabel(a.extraRole) ? <span class="role">{_(roleLabel(a.extraRole))}</span> : []}
      </li>
    );
    const menu =
      attendees.length < 10 ? (
        <menu class="attendees-menu">{attendees.map(entry)}</menu>
      ) : (
        <div class="attendees-menu long">
          <VirtualSelect items={attendees} renderItem={entry} />
        </div>
      );
    const popup = this.popup(menu, { anchorAt: 7, popupAt: 1 });
    this.openUntil = Infinity;
    popup.addEventListener("click", (evt) => {
      const li = evt.target.closest("li.attendee");
      if (!li) return;
      const a = attendees.find((x) => String(x.session_id) === li.getAttribute("session"));
      if (a) chat.selectAttendee(a.session_id);
      popup.closePopup();
      this.post(new Event("attendee-selected", { bubbles: true }));
    });
    const closed = () => {
      this.openUntil = Date.now() + 200;
      this.removeEventListener("popupdismissed", closed);
    };
    this.addEventListener("popupdismissed", closed);
    return true;
  }
}

export class MessageEditor extends Element {
  this(props, kids) {
    this.props = props || {};
    this.kids = kids;
    const chat = this.props.chat;
    // Each hand-out of a chat is a new object: the same id is the same chat, and keeps the draft.
    const same = !!this.chat && !!chat && this.chat.id === chat.id;
    const first = this.message === undefined || !same;
    this.chat = chat;
    if (first) {
      const editing = chat && chat.editingMessage;
      this.message = editing || newDraft();
      this.attachments = editing && Array.isArray(editing.attachments) ? [...editing.attachments] : [];
      this.needToSend = false;
      this.emojiSelectorShown = false;
      this.isRtl = pageIsRtl();
      this.typing = false;
      this.lastText = editing ? String(editing.text ?? "") : "";
    }
    this.isCompact = !!this.props.compact;
    this.isForbidden = !!this.props.forbidden;
  }

  get editor() {
    return this.$("textarea.message-text");
  }

  get draftQuoteMessage() {
    return this.message && this.message.quote;
  }

  componentDidMount() {
    const chat = this.chat;
    const stored = chat.draft;
    if (stored && this.editor) {
      this.setText(String(stored.message ?? ""));
      const quote = quoteOfDraft(stored, (ts) => chat.messageBy(ts));
      if (quote && !isEdit(this.message)) this.message.quote = quote;
      this.needToSend = this.editor.value.trim() !== "";
      this.isRtl = hasRtl(this.editor.value) || pageIsRtl();
      this.componentUpdate();
    }
    this.onCloseEmoji = () => {
      if (this.emojiSelectorShown) this.toggleEmoji(false);
    };
    document.addEventListener("close-chat-emoji", this.onCloseEmoji);
    this.onWindowFocus = () => this.setFocus();
    window.addEventListener("focus", this.onWindowFocus);
    this.setFocus();
  }

  componentWillUnmount() {
    removeFiles(this.attachments);
    document.removeEventListener("close-chat-emoji", this.onCloseEmoji);
    window.removeEventListener("focus", this.onWindowFocus);
  }

  // ---- What the chat page calls.

  onChange() {
    this.componentUpdate();
  }
  onAttendeeChange() {
    this.componentUpdate();
  }

  resetEditor() {
    this.chat.updateDraft(null);
    this.chat.setEditingMessage("");
    this.startOver();
    this.emojiSelectorShown = false;
    this.isRtl = pageIsRtl();
    this.componentUpdate();
  }

  showMessage(message) {
    this.chat.setEditingMessage(message.timestamp);
    this.message = message;
    this.attachments = Array.isArray(message.attachments) ? [...message.attachments] : [];
    this.setText(String(message.text ?? ""));
    this.componentUpdate();
    this.setFocus();
  }

  quoteMessage(message, fragment) {
    this.chat.setEditingMessage("");
    this.message = newDraft();
    this.message.quote = quoteOf(message, fragment);
    this.attachments = [];
    this.evaluate(false);
    this.componentUpdate();
    this.setFocus();
  }

  addAttachments(list) {
    if (!this.chat.attachmentsEnabled) {
      this.setFocus();
      return;
    }
    const { tooMany, added } = admitFiles(this.attachments, list || [], statOf);
    if (tooMany) {
      Backend.screen.showModalBox(
        _("File transfer failed"),
        Backend.format(_("You have picked too many files. Limit is %1%"), MAXIMUM_FILES_TO_ATTACH)
      );
      return;
    }
    this.attachments = [...this.attachments, ...added];
    this.post(new Event("change", { bubbles: true }));
    this.componentUpdate();
    this.setFocus();
  }

  setFocus() {
    this.timer(
      100,
      () => {
        const editor = this.editor;
        if (!editor || editor.disabled) return;
        editor.focus();
        editor.setSelectionRange(editor.value.length, editor.value.length);
      },
      "focus"
    );
  }

  // ---- Inner steps.

  setText(text) {
    const editor = this.editor;
    if (editor) editor.value = text;
    this.lastText = text;
    this.fitHeight();
  }

  // The text grows with its lines up to the style sheet's limit, then scrolls.
  fitHeight() {
    const editor = this.editor;
    if (!editor) return;
    editor.style.height = "auto";
    editor.style.height = editor.scrollHeight + "px";
  }

  startOver() {
    this.message = newDraft();
    this.attachments = [];
    this.needToSend = false;
    this.setText("");
  }

  evaluate(textModified) {
    const text = this.editor ? this.editor.value : "";
    const next = canSend(this.message, text, this.attachments, textModified);
    if (next !== this.needToSend) this.componentUpdate({ needToSend: next });
  }

  onText() {
    if (this.isForbidden) return;
    const text = this.editor.value;
    const modified = text !== this.lastText;
    this.lastText = text;
    this.fitHeight();
    this.evaluate(modified);
    if (modified) {
      const rtl = hasRtl(text);
      if (rtl !== this.isRtl) this.componentUpdate({ isRtl: rtl });
    }
    if (!this.typing && !addresseeSelected(this.chat)) {
      this.typing = true;
      this.post(new Event("typing-start", { bubbles: true, data: TYPING_TIMEOUT }));
      this.timer(TYPING_TIMEOUT * 1000, () => (this.typing = false), "typing");
    }
  }

  send() {
    const editor = this.editor;
    const text = editor ? editor.value.trim() : "";
    if (!text && !this.attachments.length) return;
    const draft = this.message;
    if (!isEdit(draft)) draft.date = new Date();
    const kept = this.attachments.filter(verifyAttachmentSize);
    if (kept.length !== this.attachments.length) setTimeout(showFileLargePopup, 0);
    draft.text = markDirection(text, this.isRtl, pageIsRtl());
    draft.attachments = kept;
    this.post(new Event("send-message", { bubbles: true, data: draft }));
    this.emojiSelectorShown = false;
    this.componentUpdate();
    this.setFocus();
  }

  cancel() {
    removeFiles(this.attachments);
    this.chat.updateDraft(null);
    this.chat.setEditingMessage("");
    this.startOver();
    this.componentUpdate();
  }

  toggleEmoji(on) {
    this.emojiSelectorShown = on;
    this.componentUpdate();
    if (!on) this.setFocus();
  }

  removeAttachment(index) {
    const a = this.attachments[index];
    if (!a) return;
    removeFiles([a]);
    this.attachments = this.attachments.filter((_, i) => i !== index);
    this.post(new Event("change", { bubbles: true }));
    this.componentUpdate();
  }

  async pickFiles() {
    const files = await Window.this.selectFile({ mode: "open-multiple", caption: _("Attach file") });
    if (files) this.addAttachments(files);
    else this.setFocus();
  }

  // A picture on the clipboard becomes a PNG file of ours, named by a new identifier, in the attachments folder.
  pastePicture() {
    const folder = Backend.appPaths && Backend.appPaths.attachments;
    if (!folder || !globalThis.ScriptOM) return false;
    const path = folder + "/" + ScriptOM.generateGUID() + ".png";
    if (!Clipboard.savePicture(path)) return false;
    const stat = statOf(URL.fromPath(path));
    if (!stat) return false;
    this.addAttachments([{ path, url: URL.fromPath(path), type: "png", size: stat.size, removable: true }]);
    return true;
  }

  // ---- Rendering.

  renderTile(a, index) {
    const name = a.name || baseName(a.path);
    const type = String(a.type || "").toLowerCase();
    const remove = <button class="remove-attachment" index={index} title={_("Remove")} />;
    if (IMAGES.includes(type) && a.path) {
      return (
        <div class="attachment picture" key={a.path} index={index}>
          <img src={Backend.pictureURL(a.path)} alt="" />
          {remove}
        </div>
      );
    }
    return (
      <div class="attachment file" key={a.path || a.sid || name} index={index}>
        <div class="file-icon" kind={getFileType(name)}>
          {type.toUpperCase().slice(0, 4)}
        </div>
        <div class="file-name">{name}</div>
        <div class="file-size">{formatSize(a.size)}</div>
        {remove}
      </div>
    );
  }

  render() {
    const chat = this.chat;
    const editing = isEdit(this.message);
    if (this.isForbidden) {
      return (
        <message-editor class="forbidden" status={editing ? "editing" : "new"}>
          {this.kids}
        </message-editor>
      );
    }
    const combined = isCombinedChat(chat, meetingState());
    const state = meetingState();
    const [placeholder, disabled] = placeholderOf({
      isInChat: chat.isInChat,
      combined,
      chatEnabled: state ? state.chatEnabled : undefined,
      addresseeSelected: addresseeSelected(chat),
      publicAllowed: publicAllowed(chat),
    });
    const quote = this.message.quote;
    const cancelEdit = editing ? <button class="cancel-edit" key="cancel" title={_("Cancel")} /> : [];
    const text = (
      <textarea
        class="message-text"
        key="text"
        spellcheck="true"
        rows="1"
        placeholder={_(placeholder)}
        disabled={disabled}
        dir={this.isRtl ? "rtl" : "ltr"}
      />
    );
    const attach = chat.attachmentsEnabled ? <button class="attach" key="attach" title={_("Attach file")} /> : [];
    const emoji = (
      <button class="emoji-toggle" key="emoji" title={_("Emoji")} state-checked={this.emojiSelectorShown} />
    );
    const sendButton = <button class="send" key="send" title={_("Send message")} disabled={!this.needToSend} />;
    const addressee = combined ? <ChatAttendees key="to" chat={chat} /> : [];
    return (
      <message-editor
        class={this.needToSend ? "has-changes" : ""}
        status={editing ? "editing" : "new"}
        layout={this.isCompact ? "compact" : "normal"}
      >
        {this.kids}
        {this.emojiSelectorShown ? <EmojiSelector key="emoji-selector" /> : []}
        {quote ? (
          <div class="quote" key="quote">
            <span class="author">{String((quote.author && quote.author.name) ?? "")}</span>
            <span class="text">{String(quote.text ?? "")}</span>
            <button class="close-quote" title={_("Close")} />
          </div>
        ) : (
          []
        )}
        {this.attachments.length ? (
          <div class="attachments" key="attachments">
            {this.attachments.map((a, i) => this.renderTile(a, i))}
          </div>
        ) : (
          []
        )}
        {this.isCompact ? (
          [
            <div class="row tools" key="tools">
              {addressee}
              {attach}
              {emoji}
            </div>,
            <div class="row input" key="input">
              {cancelEdit}
              {text}
              {sendButton}
            </div>,
          ]
        ) : (
          <div class="row" key="main">
            <div class="column" key="column">
              {addressee}
              <div class="row input" key="input">
                {cancelEdit}
                {text}
                {attach}
                {emoji}
              </div>
            </div>
            {sendButton}
          </div>
        )}
      </message-editor>
    );
  }

  // ---- Events.

  ["on input at textarea.message-text"]() {
    this.onText();
  }

  ["on change"](evt) {
    if (evt.target === this) this.evaluate(false);
  }

  ["on keydown at textarea.message-text"](evt) {
    // Keys that an input method is composing with are its own.
    if (evt.isComposing) return false;
    switch (evt.key) {
      case "Enter":
        if (evt.shiftKey) return false;
        this.send();
        return true;
      case "Tab":
        return true;
      case "Escape":
        if (this.emojiSelectorShown) return false;
        this.cancel();
        return true;
      case "ArrowUp": {
        if (this.editor.value !== "") return false;
        const recent = this.chat.recentEditableMessage;
        if (!recent) return false;
        this.post(new Event("edit-message", { bubbles: true, data: recent }));
        return true;
      }
      default:
        return false;
    }
  }

  // Text on the clipboard is pasted as text even when a picture comes with it (a copied table cell brings both).
  ["on paste at textarea.message-text"](evt) {
    const text = evt.clipboardData ? evt.clipboardData.getData("text/plain") : "";
    if (text || !Clipboard.hasPicture()) return false;
    this.pastePicture();
    return true;
  }

  ["on insert-emoji"](evt) {
    if (!addresseeSelected(this.chat) && !publicAllowed(this.chat)) return true;
    const editor = this.editor;
    const unicode = Emoji.asString(String(evt.data));
    const start = editor.selectionStart ?? editor.value.length;
    const end = editor.selectionEnd ?? start;
    editor.setRangeText(unicode, start, end, "end");
    editor.focus();
    this.onText();
    return true;
  }

  ["on attendee-selected"]() {
    this.componentUpdate();
    this.setFocus();
    return true;
  }

  ["on click at button.send"]() {
    this.send();
    return true;
  }
  ["on click at button.cancel-edit"]() {
    this.cancel();
    return true;
  }
  ["on click at button.attach"]() {
    this.pickFiles();
    return true;
  }
  ["on click at button.emoji-toggle"]() {
    this.toggleEmoji(!this.emojiSelectorShown);
    return true;
  }
  ["on click at button.close-quote"]() {
    delete this.message.quote;
    this.componentUpdate();
    this.setFocus();
    return true;
  }
  ["on click at button.remove-attachment"](evt, button) {
    this.removeAttachment(Number(button.getAttribute("index")));
    return true;
  }
}
