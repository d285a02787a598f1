// A text message: its quote, body or attachments, link previews, reactions and readers, with its caption and, on
// hover, the reaction and menu buttons.
import * as Backend from "../../../backend.js";
import { PictureThumbnail } from "../../../libs/controls.js";
import { Emoji } from "../../../libs/emoji/emojis.js";
import { render as renderMarkup } from "../../../libs/teamsmd.js";
import { UserAvatar } from "../../../users.js";
import { formatTime } from "../../date-formatter.js";
import {
  AttachmentStatusDownloading,
  AttachmentStatusFailed,
  AttachmentStatusReady,
  IMAGES,
  MT_CALL,
  MT_JOIN,
  MT_LEAVE,
  MT_TEXT,
  cancelDownload,
  formatMessageContent,
  launchAttachment,
} from "../common.js";
import { LinkPreviewContainer } from "../common/link-preview.js";
import { ReactionsContainer, offeredReactions } from "../common/reactions.js";
import { ReaderContainer } from "../common/readers.js";
import { Attachment, progressOf } from "./attachment.js";
import { MessageBase, dateOf, textOf } from "./message-base.js";

const RTL_ISOLATE = "\u2067";
const LTR_ISOLATE = "\u2066";
// Hebrew, Arabic, Syriac, Thaana, NKo, Samaritan, Mandaic and their presentation forms; the historic right-to-left
// scripts of the supplementary planes.
const RTL_CHAR = /[\u0590-\u08ff\ufb1d-\ufdff\ufe70-\ufefc\u{10800}-\u{10fff}\u{1e800}-\u{1efff}]/u;

// The direction of a text: an isolate mark at its start decides, else any right-to-left letter; undefined follows
// the page.
export function textDirection(text) {
  const s = textOf(text);
  if (s.startsWith(RTL_ISOLATE)) return "rtl";
  if (s.startsWith(LTR_ISOLATE)) return "ltr";
  return RTL_CHAR.test(s) ? "rtl" : undefined;
}

export function attachmentsOf(message) {
  const list = message && message.attachments;
  return Array.isArray(list) ? list.filter((a) => a && typeof a === "object") : [];
}

// How an attachment is drawn: a tile while it moves or failed, a picture once it is a local picture, else a tile.
export function attachmentForm(attachment) {
  if (progressOf(attachment) > 0 || Number(attachment.status) === AttachmentStatusFailed) return "tile";
  const type = textOf(attachment.type).toLowerCase();
  if (IMAGES.includes(type) && textOf(attachment.path) !== "") return "picture";
  return "tile";
}

// The peer of a message for private messaging: the receiver of mine, the sender of theirs.
function peerOf(message) {
  return (message.mine ? message.receiver : message.sender) || {};
}

function showAvatars() {
  return !(Backend.chats && Backend.chats.showAvatars === false);
}

function meetingInProgress() {
  const meeting = Backend.meeting;
  if (!meeting || typeof meeting.getState !== "function") return false;
  const state = meeting.getState();
  return !!(state && state.inMeeting);
}

// The key of a message of the chat's (editing, found) as the chat gives it, or undefined.
function timestampOf(value) {
  return value && typeof value === "object" ? value.timestamp : undefined;
}

// The records whose views show who has read them: every call, join and leave line, and text messages outside a
// conference chat.
function showsReaders(message, conference) {
  const type = message && typeof message === "object" ? message.type : undefined;
  return type === MT_CALL || type === MT_JOIN || type === MT_LEAVE || (type === MT_TEXT && !conference);
}

// What the views read of their chat and of the application. Each read is a call to the native side, so the list
// reads them once for all the views it makes at a time and hands them over as the prop "facts"; with the records
// of those views, their readers too, in one call where the chat offers it (`readers`: timestamp text -> user ids).
// `avatars`: whether avatars show pictures rather than initials.
export function chatFacts(chat, messages) {
  chat = chat || {};
  const search = textOf(chat.textToSearch);
  const conference = !!chat.isConference;
  let readers;
  if (Array.isArray(messages) && typeof chat.lastMessageReadersOf === "function") {
    const asked = messages.filter((m) => showsReaders(m, conference));
    const answers = asked.length ? chat.lastMessageReadersOf(asked.map((m) => ({ timestamp: m.timestamp }))) : [];
    readers = new Map();
    asked.forEach((m, i) => {
      if (Array.isArray(answers) && Array.isArray(answers[i])) readers.set(textOf(m.timestamp), answers[i]);
    });
  }
  return {
    search,
    found:
      search !== "" && typeof chat.currentFoundMessage === "function"
        ? timestampOf(chat.currentFoundMessage("message"))
        : undefined,
    editing: timestampOf(chat.editingMessage),
    reactions: !chat.isSMS && !conference && !!chat.isInChat,
    conference,
    meeting: meetingInProgress(),
    avatars: showAvatars(),
    readers,
  };
}

// The readers the list read for a record with its facts, or undefined (the strip then asks the chat).
export function readersIn(facts, message) {
  return facts && facts.readers && message ? facts.readers.get(textOf(message.timestamp)) : undefined;
}

export class Message extends MessageBase {
  render() {
    const message = this.message || {};
    const chat = this.chat || {};
    // The list's facts hold for the render it asked for; a render of this view alone reads them afresh.
    const facts = this.facts || chatFacts(chat);
    this.facts = null;
    const mine = !!message.mine;
    const deleted = message.status === "deleted";
    // Not yet confirmed by the chat service (written while it is away, say): marked so until it is.
    const pending = !!message.pending;
    const attachments = attachmentsOf(message);
    const continuation = !!message.isContinuation;
    const sender = message.sender || {};
    const search = facts.search;
    const important = search !== "" && facts.found === message.timestamp;
    const editing = facts.editing === message.timestamp && message.timestamp !== undefined;
    const classes = ["chat_message", mine ? "mine" : "theirs"];
    if (attachments.length) classes.push("with_attachments");
    const date = dateOf(message);
    const time = <span class="time">{date ? formatTime(date) : ""}</span>;

    let caption = null;
    if (!continuation) {
      const initials = !facts.avatars;
      caption = mine ? (
        <div class="caption">{time}</div>
      ) : (
        <div class="caption">
          {this.attendeeChat ? null : (
            <div class="sender_avatar">
              <UserAvatar user={sender} name={textOf(sender.name)} initials={initials} />
            </div>
          )}
          <span class="sender_name">{textOf(sender.name)}</span>
          {time}
        </div>
      );
    }

    const body = attachments.length ? null : (
      <div
        class="message_text"
        dir={textDirection(message.text)}
        html={renderMarkup(formatMessageContent(message).first, search, important)}
      />
    );
    const quote = message.quote && typeof message.quote === "object" ? message.quote : null;

    return (
      <message
        class={classes.join(" ")}
        type={textOf(message.type)}
        status={textOf(message.status)}
        continuation={continuation ? "" : undefined}
        minimized={this.minimized ? "" : undefined}
        attachments={attachments.length ? "" : undefined}
        selected={this.selected ? "" : undefined}
        attendee_chat={this.attendeeChat ? "" : undefined}
        editing={editing ? "" : undefined}
        meeting={facts.meeting ? "" : undefined}
        sms={message.isSMS ? "" : undefined}
      >
        {caption}
        <div class="message_row">
          <div class="bubble">
            {message.private ? (
              <div class="private_title">
                {mine ? _("to") + " " + textOf((message.receiver || {}).name) : _("to me")}
              </div>
            ) : null}
            {quote ? (
              <div class="quote">
                <div class="quote_author">{textOf((quote.author || {}).name)}</div>
                <div class="quote_text" dir={textDirection(quote.text)} html={renderMarkup(textOf(quote.text), search, false)} />
              </div>
            ) : null}
            {body}
            {attachments.length ? (
              <div class="attachments">{attachments.map((a) => this.renderAttachment(a, mine))}</div>
            ) : null}
            {message.links_preview_data ? <LinkPreviewContainer data={message.links_preview_data} /> : null}
          </div>
          {deleted ? null : (
            // The list opens the message menu from the actions button.
            <div class="message_buttons">
              {facts.reactions ? <button class="reaction_button" title={_("React")} /> : null}
              <button class="actions_button message-actions" title={_("More")} />
            </div>
          )}
        </div>
        {pending ? <div class="message_state">{_("Sending...")}</div> : null}
        {message.reactions ? <ReactionsContainer reactions={message.reactions} /> : null}
        {facts.conference ? null : (
          <ReaderContainer chat={chat} message={message} readers={readersIn(facts, message)} avatars={facts.avatars} />
        )}
      </message>
    );
  }

  renderAttachment(attachment, mine) {
    const sid = textOf(attachment.sid);
    if (attachmentForm(attachment) === "picture") {
      const downloading = Number(attachment.status) === AttachmentStatusDownloading;
      return (
        <div class="attachment_picture" key={sid} sid={sid} draggable="true">
          <PictureThumbnail
            key={sid}
            fileName={textOf(attachment.name)}
            title={downloading ? _("Cancel download") : undefined}
            thumbnail={attachment.thumbnail}
          />
        </div>
      );
    }
    return <Attachment key={sid} attachment={attachment} mine={mine} />;
  }

  ["on focusout"](evt) {
    if (this.contains(evt.relatedTarget)) return;
    const selection = window.getSelection();
    if (selection && selection.rangeCount && this.contains(selection.anchorNode)) selection.collapseToStart();
  }

  ["on click at .sender_avatar"]() {
    const chat = this.chat || {};
    if (chat.isPrivate) return true;
    if (Backend.chats && typeof Backend.chats.startPrivateChat === "function")
      Backend.chats.startPrivateChat(textOf(this.message.from));
    return true;
  }

  ["on click at .sender_name"]() {
    this.choosePeer();
    return true;
  }

  ["on click at .private_title"]() {
    this.choosePeer();
    return true;
  }

  // The addressee of private messages in the meeting chat becomes this message's peer.
  choosePeer() {
    const chat = this.chat;
    const peer = peerOf(this.message);
    if (!chat || peer.id === undefined || peer.id === "") return;
    if (peer.guest) chat.selectAttendee(textOf(peer.id));
    else chat.selectAttendeeByUID(textOf(peer.id));
  }

  ["on mouseup"](evt) {
    if (evt.button !== 0) return false;
    const ring = evt.target.closest && evt.target.closest("file_progress");
    if (ring && this.contains(ring)) {
      if (ring.hasAttribute("download")) cancelDownload(ring.getAttribute("sid"), this.chat);
      return true;
    }
    const picture = evt.target.closest && evt.target.closest(".attachment_picture");
    if (picture && this.contains(picture)) return launchAttachment(picture.getAttribute("sid"), this.chat);
    const tile = evt.target.closest && evt.target.closest(".file_tile");
    if (tile && this.contains(tile) && tile.getAttribute("ready_to_tap") === "true")
      return launchAttachment(tile.getAttribute("sid"), this.chat);
    return false;
  }

  // Only a file the client holds leaves by dragging, as a copy of the local file.
  ["on dragstart"](evt) {
    const holder = evt.target.closest && evt.target.closest("[sid]");
    const sid = holder && this.contains(holder) ? holder.getAttribute("sid") : "";
    const root = globalThis.ScriptOM;
    const state = sid && root && typeof root.fetchData === "function"
      ? root.fetchData({ type_id: "attachment", object_id: sid })
      : undefined;
    if (!state || Number(state.status) !== AttachmentStatusReady || !textOf(state.path)) {
      evt.preventDefault();
      return true;
    }
    holder.startDrag(evt, { files: [textOf(state.path)] }, "copy");
    return false;
  }

  ["on click at .reaction_button"](evt, button) {
    this.openReactionPicker(button);
    return true;
  }

  openReactionPicker(button) {
    const own = textOf(this.message.my_reaction);
    const picker = button.popup(
      <div class="reaction_picker">
        {offeredReactions().map((r) => (
          <div class="reaction_choice" key={r.code} code={r.code} mine={r.code === own ? "" : undefined}>
            <Emoji key={r.shortName} />
          </div>
        ))}
      </div>,
      { anchorAt: 8, popupAt: 2 }
    );
    picker.addEventListener("click", (evt) => {
      const choice = evt.target.closest && evt.target.closest(".reaction_choice");
      if (!choice) return;
      const code = choice.getAttribute("code");
      this.chat.reactToMessage(this.message, code === own ? "0" : code);
      picker.closePopup();
    });
  }
}
