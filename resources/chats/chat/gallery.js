// The gallery of one chat: the media, files and links shared in it, each with the message that carried it.
import * as Backend from "../../backend.js";
import { InputSearch, PictureThumbnail } from "../../libs/controls.js";
import { getFileType } from "../../libs/helpers.js";
import { render as renderMarkdown } from "../../libs/teamsmd.js";
import { formatDate, formatTime } from "../date-formatter.js";
import {
  AttachmentStatusDownloading,
  AttachmentStatusFailed,
  IMAGES,
  askAndSaveFile,
  formatSize,
  launchAttachment,
} from "./common.js";

export const FETCH_MESSAGE_COUNT = 100;
// Elements the list keeps present at most.
const LIST_WINDOW = 48;
const SEARCH_DELAY_MS = 500;

const MEDIA_EXTENSIONS = "jpg|jpeg|png|bmp|tif|tiff|gif|svg|webp|webm|avi|mpeg|mov|mpg|mkv|mp4|wmv|flv|swf|mp3|wav";

export const GALLERY_TABS = [
  { key: "media", caption: "Media", content: "file", parameter: MEDIA_EXTENSIONS },
  { key: "files", caption: "Files", content: "file", parameter: "!" + MEDIA_EXTENSIONS },
  { key: "links", caption: "Links", content: "url", parameter: "" },
];

export function galleryTab(key) {
  return GALLERY_TABS.find((t) => t.key === key) || GALLERY_TABS[0];
}

const EMPTY_TEXTS = {
  media: "There are no media yet",
  files: "There are no files yet",
  links: "There are no links yet",
};

// What the page says when the list is empty.
export function notFoundText(searchError, searchText, format) {
  if (searchError) return _("An error occurred during the search");
  if (!searchText) return _(EMPTY_TEXTS[galleryTab(format).key]);
  return _("No results found");
}

// A picture is drawn only from a local file, and not once its transfer broke off under way.
export function showsAsPicture(attachment) {
  if (!attachment || !IMAGES.includes(attachment.type) || !attachment.path) return false;
  return !(attachment.status === AttachmentStatusFailed && attachment.progress > 0);
}

// The line under a file's name.
export function fileStatusText(attachment) {
  if (attachment.status === AttachmentStatusFailed) return _("Failed to load file");
  if (attachment.status === AttachmentStatusDownloading) return (Number(attachment.progress) * 100).toFixed(2) + "%";
  return formatSize(attachment.size);
}

function fetchAttachment(sid) {
  const root = globalThis.ScriptOM;
  if (!root || typeof root.fetchData !== "function") return undefined;
  return root.fetchData({ type_id: "attachment", object_id: sid }) || undefined;
}

function readState(result) {
  if (!result) return undefined;
  return typeof result.getState === "function" ? result.getState() : result;
}

// The file menu's entries: the save items give way to "Cancel download" while the file is being fetched.
export function fileMenuEntries(message, attachment) {
  const downloading = attachment && attachment.status === AttachmentStatusDownloading;
  const entries = [{ action: "view-in-chat", label: _("View in Chat") }];
  if (!downloading) {
    entries.push({ action: "save-to-downloads", label: _("Save to Downloads") });
    entries.push({ action: "save-as", label: _("Save as") });
  } else {
    entries.push({ action: "cancel-download", label: _("Cancel download") });
  }
  entries.push({ action: "copy-link", label: _("Copy link") });
  if (message.mine) {
    entries.push({ separator: true });
    entries.push({ action: "delete-file", label: _("Delete file") });
  }
  return entries;
}

export function linkMenuEntries(message) {
  const entries = [
    { action: "view-in-chat", label: _("View in Chat") },
    { action: "copy", label: _("Copy") },
  ];
  if (message.mine) {
    entries.push({ separator: true });
    entries.push({ action: "delete", label: _("Delete") });
  }
  return entries;
}

function menuNode(entries) {
  return (
    <menu class="popup gallery-menu">
      {entries.map((e, i) =>
        e.separator ? <hr key={"s" + i} /> : <li key={e.action} gallery-action={e.action}>{e.label}</li>,
      )}
    </menu>
  );
}

// One found item: the day, the sender and time, the files or the text, and the link previews.
export class GalleryMessage extends Element {
  this(props) {
    this.props = props;
  }

  render() {
    const { message } = this.props;
    const atts = {};
    const attachments = Array.isArray(message.attachments) ? message.attachments : [];
    if (message.status) atts.status = message.status;
    if (message.isContinuation) atts.continuation = "";
    if (attachments.length) atts.attachments = "";
    if (attachments.some(showsAsPicture)) atts.pictures = "";
    const sender = message.mine ? _("You") : (message.sender && message.sender.name) || "";
    const pending = message.status === "pending";
    return (
      <gallery-message {...atts} timestamp={message.timestamp}>
        {message.isNewDay ? <div class="day">{formatDate(message.date, false)}</div> : []}
        {message.isContinuation ? (
          []
        ) : (
          <div class="sender">
            <span class="name">{sender}</span> {_("at")} <span class="time">{formatTime(message.date)}</span>
          </div>
        )}
        <div class="content">
          {attachments.map((a) => this.renderAttachment(a))}
          {pending ? <div class="spinner" /> : []}
          {message.quote ? this.renderQuote(message.quote) : []}
          {attachments.length ? [] : this.renderText(message)}
          {this.renderLinks(message)}
        </div>
      </gallery-message>
    );
  }

  renderAttachment(a) {
    if (showsAsPicture(a)) {
      return (
        <div class="picture" key={a.sid} sid={a.sid}>
          <PictureThumbnail key={a.sid} fileName={a.name} title={a.name} thumbnail={a.thumbnail} />
        </div>
      );
    }
    const failed = a.status === AttachmentStatusFailed;
    return (
      <div class="file" key={a.sid} sid={a.sid} file-type={failed ? "error" : getFileType(a.name)}>
        <i class="file-icon" />
        <div class="file-info">
          <div class="file-name">{a.name}</div>
          <div class="file-status" failed={failed ? "" : undefined}>
            {fileStatusText(a)}
          </div>
        </div>
      </div>
    );
  }

  renderQuote(quote) {
    const author = (quote.sender && quote.sender.name) || quote.author || "";
    const html = renderMarkdown(String(quote.text || ""), "");
    return (
      <div class="quote">
        <div class="author">{author}</div>
        <div class="quoted" state-html={html} />
      </div>
    );
  }

  renderText(message) {
    const text = message.text ? message.text : message.alt_text || "";
    if (!text) return [];
    return <div class="text" state-html={renderMarkdown(String(text), "")} />;
  }

  renderLinks(message) {
    const data = message.links_preview_data;
    const urls = data && Array.isArray(data.urls) ? data.urls : [];
    return urls.map((u, i) => (
      <div class="link-preview" key={"l" + i}>
        {u.title ? <div class="title">{u.title}</div> : []}
        {u.description ? <div class="description">{u.description}</div> : []}
      </div>
    ));
  }
}

// The found items as a windowed list over the gallery object's records.
export class GalleryMessageList extends Element {
  this(props) {
    this.props = props;
  }

  get gallery() {
    return this.props.gallery;
  }

  // The window the kit holds, drawn again as it stands.
  render() {
    const vlist = this.vlist;
    const rows = [];
    if (vlist) for (let i = vlist.firstBufferIndex; i <= vlist.lastBufferIndex; ++i) rows.push(this.item(i));
    return (
      <gallery-message-list behavior="virtual-list" tabindex="0">
        {rows.filter((r) => r)}
      </gallery-message-list>
    );
  }

  componentDidMount() {
    this.onSearchChange = () => this.vlist && this.vlist.navigate("start");
    this.onMessageChange = (evt) => {
      const m = evt.data;
      if (!m || m.chatId !== this.props.chat.id) return;
      this.gallery.updateMessageList();
      this.componentUpdate();
    };
    this.onProgress = (evt) => {
      const m = evt.data;
      if (!m || m.chatId !== this.props.chat.id) return;
      for (const el of this.children) {
        const shown = el.props && el.props.message;
        if (shown && shown.timestamp === m.timestamp) el.componentUpdate({ props: { ...el.props, message: m } });
      }
    };
    onGlobalEvent("chat-search-change", this.onSearchChange);
    onGlobalEvent("chat-message-change", this.onMessageChange);
    onGlobalEvent("chat-message-attachment-progress", this.onProgress);
    if (this.vlist) {
      this.vlist.slidingWindowSize = LIST_WINDOW;
      this.vlist.navigate("start");
    }
  }

  componentWillUnmount() {
    offGlobalEvent("chat-search-change", this.onSearchChange);
    offGlobalEvent("chat-message-change", this.onMessageChange);
    offGlobalEvent("chat-message-attachment-progress", this.onProgress);
  }

  count() {
    return this.gallery.messageCount | 0;
  }

  item(index) {
    const message = index >= 0 ? this.gallery.messageAt(index) : undefined;
    if (!message) return null;
    return <GalleryMessage key={message.id} message={message} format={this.props.format} />;
  }

  // Down from start; past the middle of what the gallery holds it is asked for more.
  appendFrom(start, length) {
    const nodes = [];
    let index = start;
    for (; index < this.count() && nodes.length < length; ++index) {
      const node = this.item(index);
      if (!node) break;
      nodes.push(node);
    }
    if (index > this.count() / 2) this.gallery.fetchRecords(FETCH_MESSAGE_COUNT);
    this.append(nodes);
    return { moreafter: Math.max(0, this.count() - index) };
  }

  // Up from start, in order before the present items.
  prependFrom(start, length) {
    const nodes = [];
    let index = start;
    for (; index >= 0 && nodes.length < length; --index) {
      const node = this.item(index);
      if (!node) break;
      nodes.unshift(node);
    }
    this.prepend(nodes);
    return { morebefore: Math.max(0, index + 1) };
  }

  // A jump: a chunk that would run past the end starts earlier, so the window stays full.
  replaceFrom(position, length) {
    const total = this.count();
    const start = total - position < length ? Math.max(0, total - length + 1) : position;
    const nodes = [];
    let index = start;
    for (; index < total && nodes.length < length; ++index) {
      const node = this.item(index);
      if (!node) break;
      nodes.push(node);
    }
    this.patch(nodes);
    this.post(() => this.vlist && this.vlist.advanceTo(position));
    return { morebefore: start, moreafter: Math.max(0, total - index) };
  }

  oncontentrequired(evt) {
    const { length, start, where } = evt.data;
    this.closePopup();
    if (where > 0) return this.appendFrom(start === undefined ? 0 : start, length);
    if (where < 0) return this.prependFrom(start === undefined ? this.count() - 1 : start, length);
    return this.replaceFrom(Math.max(0, start | 0), length);
  }

  messageOf(el) {
    const item = el && el.closest("gallery-message");
    return item && item.props ? item.props.message : undefined;
  }

  ["on click at .file"](evt, el) {
    const message = this.messageOf(el);
    if (!message || message.status === "pending") return;
    return launchAttachment(el.getAttribute("sid"), this.props.chat);
  }

  ["on click at .picture"](evt, el) {
    const message = this.messageOf(el);
    if (this.props.format !== "media" || !message || message.status === "pending") return;
    return launchAttachment(el.getAttribute("sid"), this.props.chat);
  }

  ["on contextmenu"](evt) {
    const target = evt.target instanceof Element ? evt.target : null;
    if (!target) return;
    evt.preventDefault();
    const message = this.messageOf(target);
    if (!message) return true;
    if (this.props.format === "links") {
      if (target.closest("a")) return true;
      if (!target.closest(".content")) return true;
      this.showMenu(evt, linkMenuEntries(message), (action) => this.onLinkAction(action, message));
      return true;
    }
    if (message.status === "pending") return true;
    const file = target.closest(".file") || (this.props.format === "media" ? target.closest(".picture") : null);
    if (!file) return true;
    const sid = file.getAttribute("sid");
    const attachment = readState(fetchAttachment(sid));
    this.showMenu(evt, fileMenuEntries(message, attachment), (action) => this.onFileAction(action, message, sid));
    return true;
  }

  showMenu(evt, entries, onChoice) {
    const popup = this.popup(menuNode(entries), { x: evt.clientX, y: evt.clientY, popupAt: 7 });
    popup.addEventListener("click", (e) => {
      const li = e.target.closest ? e.target.closest("li[gallery-action]") : null;
      if (!li) return;
      popup.closePopup();
      onChoice(li.getAttribute("gallery-action"));
    });
  }

  onLinkAction(action, message) {
    const { chat, format } = this.props;
    switch (action) {
      case "view-in-chat":
        this.gallery.openSearchHistory(galleryTab(format).content, message.timestamp);
        break;
      case "copy":
        Clipboard.writeText(message.text || "");
        break;
      case "delete":
        chat.deleteMessage(message.timestamp);
        break;
    }
  }

  onFileAction(action, message, sid) {
    const { chat, format } = this.props;
    if (action === "view-in-chat") {
      this.gallery.openSearchHistory(galleryTab(format).content, message.timestamp);
      return;
    }
    const attachment = readState(fetchAttachment(sid));
    if (!attachment) return;
    switch (action) {
      case "save-to-downloads":
        askAndSaveFile(sid, attachment.name, chat, Env.path("downloads"));
        break;
      case "save-as":
        askAndSaveFile(sid, attachment.name, chat);
        break;
      case "cancel-download":
        chat.cancelAttachment(sid);
        break;
      case "copy-link":
        Clipboard.writeText(attachment.url || "");
        break;
      case "delete-file":
        chat.deleteMessage(message.timestamp);
        break;
    }
  }
}

export class ChatGallery extends Element {
  this(props) {
    this.props = props;
    this.chat = props.chat;
    if (this.format === undefined) this.format = "media";
    if (this.searchText === undefined) this.searchText = "";
  }

  get gallery() {
    return this.chat ? this.chat.gallery : undefined;
  }

  render() {
    const tabs = GALLERY_TABS.map((t) => (
      <li key={t.key} tab={t.key} current={t.key === this.format ? "" : undefined}>
        {_(t.caption)}
      </li>
    ));
    let body;
    if (this.loading) body = <div class="loading" />;
    else if (this.messagesFound)
      body = <GalleryMessageList key={"list" + this.generation} chat={this.chat} gallery={this.gallery} format={this.format} />;
    else body = <div class="not-found">{notFoundText(this.searchError, this.searchText, this.format)}</div>;
    return (
      <gallery-panel>
        <header>
          <InputSearch value={this.searchText} />
          <button class="close" title={_("Close")} />
        </header>
        <ul class="tabs">{tabs}</ul>
        {body}
      </gallery-panel>
    );
  }

  componentDidMount() {
    this.generation = 0;
    this.onSearchChange = (evt) => this.searchOver(evt.data, false);
    this.onSearchFail = (evt) => this.searchOver(evt.data, true);
    onGlobalEvent("chat-search-change", this.onSearchChange);
    onGlobalEvent("chat-search-fail", this.onSearchFail);
    this.search();
    const field = this.$("input.search");
    if (field) field.focus();
  }

  componentWillUnmount() {
    offGlobalEvent("chat-search-change", this.onSearchChange);
    offGlobalEvent("chat-search-fail", this.onSearchFail);
    this.timer(0, this.searchLater);
    const gallery = this.gallery;
    if (gallery) gallery.searchClose(galleryTab(this.format).content);
  }

  searchOver(data, failed) {
    if (!data || !this.chat || data.id !== this.chat.id) return;
    if (data.content !== galleryTab(this.format).content) return;
    this.loading = false;
    this.messagesFound = !failed && data.count > 0;
    this.searchError = failed && data.code > 0;
    this.generation += 1;
    this.componentUpdate();
  }

  search() {
    const gallery = this.gallery;
    if (!gallery) return;
    const tab = galleryTab(this.format);
    this.loading = true;
    this.searchError = false;
    this.generation += 1;
    this.componentUpdate();
    gallery.searchInChat(this.searchText, FETCH_MESSAGE_COUNT, tab.content, tab.parameter);
  }

  searchLater() {
    this.search();
  }

  close() {
    this.post(new Event("close-chat-gallery", { bubbles: true, data: this.chat }));
  }

  ["on input at input.search"](evt, field) {
    this.searchText = field.value;
    this.timer(SEARCH_DELAY_MS, this.searchLater);
  }

  ["on click at ul.tabs > li"](evt, li) {
    const key = li.getAttribute("tab");
    if (key === this.format) return true;
    this.format = key;
    this.search();
    return true;
  }

  ["on click at header > button.close"]() {
    if (this.searchText) {
      this.searchText = "";
      const field = this.$("input.search");
      if (field) field.value = "";
      this.timer(0, this.searchLater);
      this.search();
    } else {
      this.close();
    }
    return true;
  }

  ["on keydown"](evt) {
    if (evt.key !== "Escape" && evt.code !== "Escape") return;
    this.close();
    return true;
  }
}
