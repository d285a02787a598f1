// The messages screen: the chat list with the own presence, search, sort and favourites; the open chat with its
// header on the right, and the gallery of that chat beside it while asked for.
import * as Backend from "../backend.js";
import { InputSearch, MayBePhoneNumber } from "../libs/controls.js";
import { VirtualList } from "../libs/virtual-select/virtual-select.js";
import { UserAvatar } from "../users.js";
import { showFrontendDialog } from "../libs/dialog/dialog.js";
import { Chat } from "./chat/chat.js";
import { ChatGallery } from "./chat/gallery.js";
import {
  OnlineStatusActive,
  OnlineStatusAppearOffline,
  OnlineStatusAway,
  OnlineStatusDisconnected,
  OnlineStatusDoNotDisturb,
  formatMessageContent,
} from "./chat/common.js";
import { formatDate } from "./date-formatter.js";

export const ONLINE_STATUS = {
  [OnlineStatusActive]: "Active",
  [OnlineStatusDoNotDisturb]: "Do not disturb",
  [OnlineStatusAway]: "Away",
  [OnlineStatusAppearOffline]: "Appear offline",
  [OnlineStatusDisconnected]: "Disconnected",
};

export const ONLINE_STATUS_MENU = [
  { status: OnlineStatusActive, label: "Active" },
  { status: OnlineStatusDoNotDisturb, label: "Do not disturb" },
  { status: OnlineStatusAway, label: "Away" },
  { status: OnlineStatusAppearOffline, label: "Appear offline" },
  { status: OnlineStatusDisconnected, label: "Disconnect" },
];

export const FETCH_CHATS_COUNT = 400;

const SORT_MODES = { time: "Time", unread: "Unread", name: "Name" };
const SORT_CALLS = { time: "sortByTime", unread: "sortByUnread", name: "sortByName" };

// Kept while the application runs; the view clears the open chat and the list when it goes.
export const state = {
  recentChats: [],
  recentChatsSortOrder: "time",
  currentChat: null,
  searchMode: false,
  searchCategory: "all",
  isFavoritesCollapsed: false,
  isRecentsCollapsed: false,
};

const chats = () => Backend.chats;
const meetingObject = () => Backend.meeting;

export function onlineStatusText(status) {
  if (status < OnlineStatusDisconnected) return _("Connecting...");
  const name = ONLINE_STATUS[status];
  return name ? _(name) : "";
}

function connectionDown() {
  const c = chats();
  return !c || c.getOnlineStatus() === OnlineStatusDisconnected;
}

// A user's status as a status line shows it: disconnected while the chat connection is down.
export function shownStatus(user) {
  if (connectionDown()) return OnlineStatusDisconnected;
  return user && user.onlineStatus !== undefined ? user.onlineStatus : OnlineStatusDisconnected;
}

function signedIn() {
  const home = Backend.screen && Backend.screen.home;
  const s = home && typeof home.getState === "function" ? home.getState() : null;
  return !!(s && s.loggedIn);
}

function attendeeChat() {
  const m = meetingObject();
  return m ? m.attendeeChat : undefined;
}

function inMeeting() {
  const m = meetingObject();
  return !!(m && m.inMeeting);
}

export function unreadText(count) {
  return count > 999 ? "999+" : String(count);
}

// The chat selected by id: the meeting's attendee chat first, then the list's; none found keeps the open chat.
export function selectChatById(id) {
  const attendee = attendeeChat();
  if (attendee && attendee.id === id) {
    state.currentChat = attendee;
    return;
  }
  const found = state.recentChats.find((c) => c.id === id);
  if (found) state.currentChat = found;
}

function firstId() {
  return state.recentChats.length ? state.recentChats[0].id : undefined;
}

// Reads the recent list; with an id ("" for the first chat) the chat is selected and stored as the last one.
export function queryRecentChats(selectId) {
  const c = chats();
  state.recentChats = (c && c.recentChats()) || [];
  if (selectId === undefined) return;
  const id = selectId === "" ? firstId() : selectId;
  state.currentChat = null;
  if (id === undefined || id === null) return;
  selectChatById(id);
  c.setRecentChatById(state.currentChat ? state.currentChat.id : "");
}

function findChats(text) {
  const c = chats();
  return (c && c.findChats(text, "", state.searchCategory)) || [];
}

export function refresh(selectId) {
  if (!signedIn()) state.currentChat = null;
  if (state.searchMode) {
    state.recentChats = findChats(state.searchMode);
    if (selectId !== undefined) {
      const id = selectId === "" ? firstId() : selectId;
      if (id !== undefined) selectChatById(id);
    }
  } else {
    queryRecentChats(selectId);
  }
}

function applySortOrder() {
  const c = chats();
  const call = SORT_CALLS[state.recentChatsSortOrder] || SORT_CALLS.time;
  if (c) c[call]();
}

// The contacts dialog comes with the contacts pages; until then its openers show nothing.
// The contacts dialog: a new message, or a chat's members and title.
export function showContactsDialog(mode, params) {
  return showFrontendDialog({ path: "contacts/contacts-dialog.js", params: { mode, chat: params ? params.chat : undefined } });
}

function chatKindAttributes(chat) {
  const atts = {};
  if (chat.isGroup) atts.group = "";
  if (chat.isPrivate) atts.private = "";
  if (chat.isSMS) atts.sms = "";
  return atts;
}

function lastMessageText(chat) {
  const members = chat.members || [];
  if (members.some((m) => m && m.typing)) return "";
  if (chat.draft && chat.draft.message) return _("[Draft] ") + chat.draft.message;
  if (!chat.recentMessage) return "";
  const { first, second } = formatMessageContent(chat.recentMessage);
  return second ? first + " " + second : first || "";
}

function typing(chat) {
  return !chat.isConference && (chat.members || []).some((m) => m && m.typing);
}

function mainName(chat) {
  return (chat.name && chat.name.main) || "";
}

// The items of a chat's context menu, opened from the list or the header.
export function chatContextMenu(chat, where) {
  const items = [];
  const item = (action, label) => items.push({ action, label: _(label) });
  if (chat.isSMS) {
    if (where === "list" && !inMeeting() && !phoneCallInProgress()) item("call-number", "Call");
    item("copy-number", "Copy Number");
    if (chat.blocked) item("unblock-number", "Unblock Number");
    else item("block-number", "Block Number");
    item("delete-chat", "Delete Conversation");
    return items;
  }
  if (where === "header") {
    if (!chat.isMe && chat.isInChat) item("manage-chat", "Manage/Invite");
    item("search", "Search");
    item("gallery", "Gallery");
    if (!chat.isMe) chat.isMuted ? item("unmute-chat", "Unmute Conversation") : item("mute-chat", "Mute Conversation");
    if (chat.isGroup && chat.isInChat) item("leave-chat", "Leave Conversation");
    return items;
  }
  if (chat.isFavorite) item("remove-from-favorites", "Remove from Favorites");
  else item("add-to-favorites", "Add to Favorites");
  if (!chat.isContact) item("delete-chat", "Delete Conversation");
  if (!chat.isContact && !chat.isMe) {
    chat.isMuted ? item("unmute-chat", "Unmute Conversation") : item("mute-chat", "Mute Conversation");
  }
  if (chat.isGroup && chat.isInChat) item("leave-chat", "Leave Conversation");
  return items;
}

function phoneCallInProgress() {
  const phone = Backend.phone;
  return !!(phone && phone.callInProgress);
}

function runChatAction(action, chat, from) {
  const phoneContacts = Backend.contacts && Backend.contacts.phone;
  switch (action) {
    case "delete-chat":
      chat.drop(true);
      break;
    case "call-number":
      chat.startCall();
      break;
    case "copy-number":
      Clipboard.writeText(chat.phoneNumber || "");
      break;
    case "block-number":
      if (phoneContacts) phoneContacts.blockNumber(chat.phoneNumber, true, true);
      break;
    case "unblock-number":
      if (phoneContacts) phoneContacts.unblockNumber(chat.phoneNumber);
      break;
    case "remove-from-favorites":
      chat.removeFromFavorites();
      break;
    case "add-to-favorites":
      chat.addToFavorites();
      break;
    case "mute-chat":
      chat.mute();
      break;
    case "unmute-chat":
      chat.unmute();
      break;
    case "leave-chat":
      chat.leave();
      break;
    case "manage-chat":
      showContactsDialog("chat", { chat });
      break;
    case "search":
      from.post(new Event("open-chat-search", { bubbles: true, data: chat }));
      break;
    case "gallery":
      from.post(new Event("open-chat-gallery", { bubbles: true, data: chat }));
      break;
  }
}

function menuNode(items) {
  return (
    <menu class="popup chat-action-menu">
      {items.map((i) => (
        <li key={i.action} chat-action={i.action}>
          {i.label}
        </li>
      ))}
    </menu>
  );
}

// Shows a chat's menu at the pointer; the chosen item acts on that chat.
function openChatMenu(owner, evt, chat, where) {
  const items = chatContextMenu(chat, where);
  const popup = owner.popup(menuNode(items), { x: evt.clientX, y: evt.clientY, popupAt: 7 });
  popup.addEventListener("click", (e) => {
    const li = e.target.closest ? e.target.closest("li[chat-action]") : null;
    if (!li) return;
    popup.closePopup();
    runChatAction(li.getAttribute("chat-action"), chat, owner);
  });
  return popup;
}

// The own user: the name and, with presence, the status, whose click opens the status menu.
export class MyselfView extends Element {
  this(props) {
    this.props = props;
  }
  render() {
    if (!signedIn()) return <div id="myself" class="user" />;
    const contacts = Backend.contacts;
    const me = contacts ? contacts.thisUser : undefined;
    const presence = !!(Backend.account && Backend.account.presenceEnabled);
    const status = chats() ? chats().getOnlineStatus() : OnlineStatusDisconnected;
    return (
      <div id="myself" class="user">
        <span class="name">{(me && (me.name || me.display_name)) || ""}</span>
        {presence ? (
          <button class="status" status={String(status)}>
            <i class="status_icon" status={String(status)} />
            <span class="status-name">{onlineStatusText(status)}</span>
          </button>
        ) : (
          []
        )}
      </div>
    );
  }
  ["on click at button.status"](evt, button) {
    const popup = button.popup(
      <menu class="popup status-menu">
        {ONLINE_STATUS_MENU.map((s) => (
          <li key={"s" + s.status} status={String(s.status)}>
            <i class="status_icon" status={String(s.status)} />
            {_(s.label)}
          </li>
        ))}
      </menu>,
      { anchorAt: 1, popupAt: 7 },
    );
    popup.addEventListener("click", (e) => {
      const li = e.target.closest ? e.target.closest("li[status]") : null;
      if (!li) return;
      popup.closePopup();
      if (chats()) chats().setOnlineStatus(Number(li.getAttribute("status")));
      this.componentUpdate();
    });
    return true;
  }
}

// One row of the list: a group header where the group changes, then the chat unless its group is collapsed.
export class ChatInList extends Element {
  this(props) {
    this.props = props;
  }
  render() {
    const { chat, header, collapsed } = this.props;
    const atts = chatKindAttributes(chat);
    if (state.currentChat && state.currentChat.id === chat.id) atts["state-current"] = "";
    if (chat.isMuted) atts.muted = "";
    if (chat.peerUser && chat.peerUser.id !== undefined) atts.user_id = String(chat.peerUser.id);
    const groupHeader = header ? <group-header>{header.toUpperCase()}</group-header> : [];
    if (collapsed) {
      return (
        <div role="option" class="chat provider" key={chat.id} chat-id={chat.id} collapsed="" {...atts}>
          {groupHeader}
        </div>
      );
    }
    const unread = chat.unreadMessagesCount | 0;
    const text = lastMessageText(chat);
    const footer = typing(chat) || text || unread > 0 || chat.isMuted;
    const date = chat.isContact || !chat.lastUpdateSeconds ? "" : formatDate(chat.lastUpdateSeconds * 1000, true);
    return (
      <div role="option" class="chat provider" key={chat.id} chat-id={chat.id} {...atts}>
        {groupHeader}
        <div class="row">
          {this.renderAvatar(chat)}
          <div class="details">
            <div class="name-line">
              <span class="name">
                <MayBePhoneNumber phone={mainName(chat)} />
              </span>
              <span class="date">{date}</span>
            </div>
            {footer ? (
              <div class="footer">
                {typing(chat) ? <div class="typing" /> : []}
                <span class="last-message">{text}</span>
                {unread > 0 ? <span class="unread">{unreadText(unread)}</span> : chat.isMuted ? <i class="muted" /> : []}
              </div>
            ) : (
              []
            )}
          </div>
        </div>
      </div>
    );
  }
  renderAvatar(chat) {
    if (chat.isSMS) {
      return (
        <div class="avatar sms">
          <img src={Backend.mapAvatarUrl("avatar:sms")} alt="" />
          <span class="sms-badge">SMS</span>
        </div>
      );
    }
    const c = chats();
    const initials = !!chat.isGroup || !(c && c.showAvatars);
    if (chat.isGroup) return <UserAvatar key={chat.id} name={mainName(chat)} initials={initials} />;
    return (
      <UserAvatar
        user={chat.peerUser}
        initials={initials}
        conference={!!chat.isConference}
        status={!!chat.isPrivate && !connectionDown()}
      />
    );
  }
  ["on mouseidle"]() {
    return true;
  }
}

// Group headers for one row: where the favourite (or group) flag differs from the previous row's.
export function groupHeaderOf(list, index, grouping) {
  const chat = list[index];
  const previous = index > 0 ? list[index - 1] : null;
  if (grouping === "f-m") {
    const fav = !!chat.isFavorite;
    if (previous && !!previous.isFavorite === fav) return null;
    const c = chats();
    if (fav) return format("Favorites %1%", state.isFavoritesCollapsed ? "(" + (c ? c.favoriteChatsCount : 0) + ")" : "");
    return format("Messages %1%", state.isRecentsCollapsed ? "(" + (c ? c.recentChatsCount : 0) + ")" : "");
  }
  const group = !!chat.isGroup;
  if (previous && !!previous.isGroup === group) return null;
  return group ? _("Messages") : _("People");
}

function format(text, value) {
  return Backend.format(_(text), value).trim();
}

// The chat list over the module's recentChats.
export class ChatsList extends VirtualList {
  this(props) {
    super.this(props);
  }
  get grouping() {
    return state.searchMode ? "m-p" : "f-m";
  }
  itemAt(index) {
    return state.recentChats[index];
  }
  totalItems() {
    return state.recentChats.length;
  }
  indexOf(item) {
    return item ? state.recentChats.findIndex((c) => c.id === item.id) : -1;
  }
  renderItem(chat, isCurrent, isSelected, index) {
    if (!chat) return <div role="option" class="chat provider empty" />;
    const header = groupHeaderOf(state.recentChats, index, this.grouping);
    const collapsedGroup =
      this.grouping === "f-m" && (chat.isFavorite ? state.isFavoritesCollapsed : state.isRecentsCollapsed);
    if (collapsedGroup && !header) return <div role="option" class="chat provider" key={chat.id} chat-id={chat.id} hidden="" />;
    return <ChatInList key={chat.id} chat={chat} header={header} collapsed={collapsedGroup} />;
  }
  renderList(items) {
    return (
      <virtual-select id="chats-list" behavior="virtual-list" tabindex="0" role="listbox">
        {items}
      </virtual-select>
    );
  }
  oncontentrequired(evt) {
    const answer = super.oncontentrequired(evt);
    const { start, where } = evt.data;
    if (where > 0 && (start | 0) > state.recentChats.length / 2 && chats()) chats().fetchMoreChats(FETCH_CHATS_COUNT);
    return answer;
  }
  // Clicks open the chat; a press on a group header folds its group instead.
  ["on mousedown"](evt) {
    if (evt.button !== 0) return false;
    const header = evt.target.closest ? evt.target.closest("group-header") : null;
    const row = evt.target.closest ? evt.target.closest(".chat[chat-id]") : null;
    if (!row) return false;
    const chat = state.recentChats.find((c) => c.id === row.getAttribute("chat-id"));
    if (!chat) return false;
    if (header) {
      if (this.grouping !== "f-m") return true;
      if (chat.isFavorite) state.isFavoritesCollapsed = !state.isFavoritesCollapsed;
      else state.isRecentsCollapsed = !state.isRecentsCollapsed;
      this.componentUpdate();
      return true;
    }
    this.post(new Event("chat-clicked", { bubbles: true, data: chat }));
    return true;
  }
  ["on contextmenu"](evt) {
    evt.preventDefault();
    const target = evt.target;
    if (!target.closest || target.closest("group-header")) return true;
    const row = target.closest(".chat[chat-id]");
    if (!row) return true;
    const chat = state.recentChats.find((c) => c.id === row.getAttribute("chat-id"));
    if (chat) openChatMenu(this, evt, chat, "list");
    return true;
  }
  // The rows that show this chat, or the peer user's.
  redrawWhere(test) {
    for (const row of this.children) if (row.props && row.props.chat && test(row.props.chat)) row.componentUpdate();
  }
}

// The meeting's attendee chat as one row under its own header.
export class ActiveCallGroup extends Element {
  this(props) {
    this.props = props;
    if (this.collapsed === undefined) this.collapsed = false;
  }
  render() {
    const chat = this.props.chat;
    return (
      <active-call-group collapsed={this.collapsed ? "" : undefined}>
        <group-header>{format("ACTIVE CALL %1%", this.collapsed ? "(1)" : "").toUpperCase()}</group-header>
        {this.collapsed ? [] : <ChatInList key={chat.id} chat={chat} />}
      </active-call-group>
    );
  }
  ["on mousedown at group-header"](evt) {
    if (evt.button !== 0) return;
    this.componentUpdate({ collapsed: !this.collapsed });
    return true;
  }
  ["on mousedown at .chat[role=option]"](evt) {
    if (evt.button !== 0) return;
    this.post(new Event("chat-clicked", { bubbles: true, data: this.props.chat }));
    return true;
  }
  ["on contextmenu"](evt) {
    evt.preventDefault();
    return true;
  }
}

export class ChatsSortSelector extends Element {
  render() {
    const mode = SORT_MODES[state.recentChatsSortOrder] ? state.recentChatsSortOrder : "time";
    return (
      <button id="sort-order" class="sort-order">
        {_(SORT_MODES[mode])}
      </button>
    );
  }
  ["on click"]() {
    const popup = this.popup(
      <menu class="popup sort-menu">
        <li class="header">{_("Sort by:")}</li>
        {Object.entries(SORT_MODES).map(([key, label]) => (
          <li key={key} chats-sort={key} checked={key === state.recentChatsSortOrder ? "" : undefined}>
            {_(label)}
          </li>
        ))}
        <hr />
        <li key="read" mark-read="">
          {_("Mark all as read")}
        </li>
      </menu>,
      { anchorAt: 1, popupAt: 7 },
    );
    popup.addEventListener("click", (e) => {
      const li = e.target.closest ? e.target.closest("li[chats-sort], li[mark-read]") : null;
      if (!li) return;
      popup.closePopup();
      if (li.hasAttribute("mark-read")) {
        if (chats()) chats().resetUnreadChats();
        return;
      }
      state.recentChatsSortOrder = li.getAttribute("chats-sort");
      applySortOrder();
      this.componentUpdate();
    });
    return true;
  }
}

const CATEGORIES = [
  { key: "all", label: "All" },
  { key: "group", label: "Messages" },
  { key: "private", label: "People" },
];

export class ChatsPanel extends Element {
  this(props) {
    this.props = props;
  }
  render() {
    const attendee = attendeeChat();
    const empty = state.searchMode
      ? [<p class="no-results">{_("No results found")}</p>]
      : [
          <p class="no-messages">{_("There are no messages now.")}</p>,
          <p class="begin">{_("Tap ") + "\u201C" + _("New message") + "\u201D" + _(" to begin a new conversation.")}</p>,
        ];
    return (
      <chats-panel>
        <MyselfView />
        <InputSearch value={state.searchMode || ""} />
        {state.searchMode ? (
          <div class="categories">
            {CATEGORIES.map((c) => (
              <label key={c.key}>
                <input type="radio" name="chats-category" value={c.key} checked={state.searchCategory === c.key} />
                {_(c.label)}
              </label>
            ))}
          </div>
        ) : (
          <div class="tools">
            <ChatsSortSelector />
            <button class="new-message">{_("New message")}</button>
          </div>
        )}
        {attendee ? <ActiveCallGroup chat={attendee} /> : []}
        {state.recentChats.length ? (
          <ChatsList key={state.searchMode ? "search" : "recent"} />
        ) : (
          <section class="chats-empty">{empty}</section>
        )}
      </chats-panel>
    );
  }
  componentWillUnmount() {
    state.searchMode = false;
  }
  search(text) {
    state.searchMode = text ? text : false;
    if (text) state.recentChats = findChats(text);
    else queryRecentChats();
    this.componentUpdate();
    const list = this.$("#chats-list");
    if (list) list.componentUpdate();
  }
  ["on input at input.search"](evt, field) {
    this.search(field.value);
    return true;
  }
  ["on change at input[name=chats-category]"](evt, radio) {
    state.searchCategory = radio.value;
    this.search(state.searchMode || "");
    return true;
  }
  ["on click at button.new-message"](evt, button) {
    showContactsDialog("message", { anchor: button });
    return true;
  }
  redrawList() {
    const list = this.$("#chats-list");
    if (list) list.componentUpdate();
  }
}

function UserView({ user }) {
  const status = shownStatus(user);
  return (
    <div class="user status-line">
      <i class="status_icon" status={String(status)} />
      <span class="status-name">{onlineStatusText(status)}</span>
    </div>
  );
}

export class ChatHeader extends Element {
  this(props) {
    this.props = props;
  }
  render() {
    const { chat, attendee } = this.props;
    const me = chat.isMe;
    const extendable = !chat.isSMS && !chat.isConference && !me && chat.isInChat && !attendee;
    const privateLines = chat.isPrivate && !chat.isConference && !chat.isSMS && !attendee;
    const peers = privateLines ? (chat.members || []).filter((m) => m && !m.isSelf && m.id !== undefined) : [];
    const subtitle = !attendee && chat.name && chat.name.additional;
    const callOpen = chat.call && !chat.call.joined;
    const callButtons = (chat.isPrivate || chat.isRoom) && !me && !attendee;
    const callsOff = !!chat.call || !chat.isInChat;
    return (
      <header class="chat provider" {...chatKindAttributes(chat)}>
        <div class="caption">
          <h1 extendable={extendable ? "" : undefined}>
            {attendee ? _("Chat") : <MayBePhoneNumber phone={mainName(chat)} />}
          </h1>
          {peers.map((u) => (
            <UserView key={"u" + u.id} user={u} />
          ))}
          {subtitle ? <h2 extendable={extendable ? "" : undefined}>{subtitle}</h2> : []}
        </div>
        <div class="controls">
          {callOpen && !me ? <button class="join-call">{_("Join call")}</button> : []}
          {callButtons && !chat.isSMS ? <button class="video-call" disabled={callsOff} title={_("Video call")} /> : []}
          {callButtons ? <button class="audio-call" disabled={callsOff} title={_("Audio call")} /> : []}
          {!chat.isConference && !attendee ? <button class="chat-actions" title={_("More")} /> : []}
          {attendee ? <button class="close" title={_("Close")} /> : []}
        </div>
      </header>
    );
  }
  ["on click at [extendable]"]() {
    showContactsDialog("chat", { chat: this.props.chat });
    return true;
  }
  ["on click at button.audio-call"]() {
    this.props.chat.startCall(true);
    return true;
  }
  ["on click at button.video-call"]() {
    this.props.chat.startCall(true, true);
    return true;
  }
  ["on click at button.join-call"]() {
    this.props.chat.joinCall(true);
    return true;
  }
  ["on click at button.close"]() {
    const m = meetingObject();
    if (m && inMeeting()) m.toggleAttendeeChat(false);
    return true;
  }
  ["on click at button.chat-actions"](evt) {
    openChatMenu(this, evt, this.props.chat, "header");
    return true;
  }
  ["on contextmenu"](evt) {
    evt.preventDefault();
    openChatMenu(this, evt, this.props.chat, "header");
    return true;
  }
}

function incomingCallShownFor(chat) {
  const s = Backend.screen && typeof Backend.screen.getState === "function" ? Backend.screen.getState() : null;
  const c = chats();
  const incoming = c ? c.incomingCallChat : undefined;
  return !!(s && s.chatIncomingCall && incoming && incoming.id === chat.id);
}

// The header and the open chat; the meeting page shows the attendee chat through it too.
export function CurrentChat(props) {
  const { chat, compact, attendee_chat } = props;
  const header = compact || incomingCallShownFor(chat) ? [] : <ChatHeader chat={chat} attendee={!!attendee_chat} />;
  return (
    <chat-panel>
      {header}
      <div class="chat-area" chat-id={chat.id} compact={inMeeting() ? "" : undefined}>
        <Chat chat={chat} compact={inMeeting()} attendee_chat={!!attendee_chat} />
      </div>
    </chat-panel>
  );
}

function Welcome() {
  return (
    <section class="welcome">
      <img src={new URL("images/welcome.svg", import.meta.url).href} alt="" />
      <h1>{_("Welcome") + "."}</h1>
      <p>{_("Your teammates has been waiting for you for a while to chat all together.")}</p>
    </section>
  );
}

export class ChatsView extends Element {
  this(props) {
    this.props = props;
    if (!this.built) {
      this.built = true;
      const c = chats();
      queryRecentChats(c ? c.recentChatId : undefined);
    }
  }

  render() {
    const chat = state.currentChat || state.recentChats[0];
    const right = chat ? <CurrentChat key={"c" + chat.id} chat={chat} /> : <Welcome />;
    const columns = this.galleryShown && chat ? "14em,*,*" : "14em,*";
    return (
      <div id="chats-view" class="chats-view" screen="messages" cols={columns}>
        <ChatsPanel />
        <div class="splitter" />
        {right}
        {this.galleryShown && chat ? [<div class="splitter" />, <ChatGallery key={"g" + chat.id} chat={chat} />] : []}
      </div>
    );
  }

  componentDidMount() {
    this.wasInMeeting = inMeeting();
    const c = chats();
    this.onChange(state.currentChat ? state.currentChat.id : c ? c.recentChatId : undefined);
    this.handlers = {
      "chats-change": () => {
        const open = state.currentChat ? state.currentChat.id : chats() ? chats().recentChatId : undefined;
        this.onChange(open);
      },
      "more-chats-available": () => {
        queryRecentChats();
        this.redrawList();
      },
      "chat-add": (evt) => {
        const d = evt.data || {};
        this.onChange(d.started && d.chat ? d.chat.id : undefined);
      },
      "chat-remove": (evt) => {
        const removed = evt.data && evt.data.chatId;
        const open = state.currentChat ? state.currentChat.id : undefined;
        this.onChange(open && open !== removed ? open : "");
      },
      "chat-change": (evt) => {
        const id = evt.data && evt.data.chat && evt.data.chat.id;
        this.redrawRows((c) => c.id === id);
        this.redrawHeader(id);
      },
      "chat-draft-change": () => applySortOrder(),
      "chat-user-change": (evt) => {
        const uid = String(evt.data);
        const me = this.$("#myself");
        if (me) me.componentUpdate();
        this.redrawRows((c) => c.peerUser && String(c.peerUser.id) === uid);
        this.redrawHeader();
      },
      "chat-connection-changed": () => {
        const me = this.$("#myself");
        if (me) me.componentUpdate();
        this.redrawRows(() => true);
      },
      "home-screen-change": () => {
        this.onChange();
        const me = this.$("#myself");
        if (me) me.componentUpdate();
      },
      "phone-contacts-change": () => this.componentUpdate(),
      "phone-contacts-blocked-change": () => this.redrawHeader(),
      "unread-messages-count-change": (evt) => {
        const id = evt.data && evt.data.id;
        this.redrawRows((c) => c.id === id);
      },
      "unread-chats-count-change": () => {
        this.redrawList();
        const open = state.currentChat;
        if (open && state.recentChats.length && !state.recentChats.some((c) => c.id === open.id)) {
          this.openChat(state.recentChats[0]);
        }
      },
      "chat-message-recent-change": (evt) => {
        const id = evt.data && evt.data.chatId;
        this.redrawRows((c) => c.id === id);
      },
      "chat-open": (evt) => {
        const id = evt.data && evt.data.chat && evt.data.chat.id;
        if (id) this.openChatById(id);
      },
      "meeting-changed": () => {
        const now = inMeeting();
        if (now === this.wasInMeeting) return;
        this.wasInMeeting = now;
        const open = state.currentChat;
        this.onChange(open && !open.isConference ? open.id : "");
      },
      "screen-change": () => this.post(() => this.redrawList()),
    };
    for (const [name, handler] of Object.entries(this.handlers)) onGlobalEvent(name, handler);
  }

  componentWillUnmount() {
    for (const [name, handler] of Object.entries(this.handlers || {})) offGlobalEvent(name, handler);
    state.currentChat = null;
    state.recentChats = [];
  }

  onChange(selectId) {
    refresh(selectId);
    this.componentUpdate();
    const panel = this.$("chats-panel");
    if (panel) panel.componentUpdate();
    this.redrawList();
  }

  redrawList() {
    const list = this.$("#chats-list");
    if (list) list.componentUpdate();
  }

  redrawRows(test) {
    const list = this.$("#chats-list");
    if (list) list.redrawWhere(test);
  }

  redrawHeader(id) {
    const header = this.$("header.chat");
    if (header && (id === undefined || (header.props && header.props.chat.id === id))) header.componentUpdate();
  }

  openChat(chat) {
    state.currentChat = chat;
    const c = chats();
    if (c) c.setRecentChatById(chat.id);
    this.galleryShown = false;
    this.componentUpdate();
    this.redrawRows(() => true);
  }

  openChatById(id) {
    selectChatById(id);
    if (state.currentChat) this.openChat(state.currentChat);
  }

  ["on chat-clicked"](evt) {
    const chat = evt.data;
    if (!chat) return true;
    if (!state.currentChat || state.currentChat.id !== chat.id) {
      if (chat.isContact) {
        if (chats()) chats().startChat([chat.id]);
      } else {
        this.openChat(chat);
      }
    }
    this.post(() => {
      const editor = this.$("chat-panel [contenteditable], chat-panel textarea");
      if (editor) editor.focus();
    });
    return true;
  }

  ["on open-chat-gallery"]() {
    this.componentUpdate({ galleryShown: true });
    return true;
  }

  ["on close-chat-gallery"]() {
    this.componentUpdate({ galleryShown: false });
    return true;
  }
}
