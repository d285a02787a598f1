// The dialog that picks contacts for one purpose: a new chat or SMS conversation, a call, the meeting's invitations,
// or a chat's members and title. It does what it was opened for itself and closes; the caller hears nothing back.
import * as Backend from "../backend.js";
import { ContactsSyncView, InputSearch } from "../libs/controls.js";
import { UserAvatar } from "../users.js";
import { ContactsSource, fetchContacts, phoneContactsSynced, sortContactsByName } from "./contacts.js";
import { ContactsList, SelectedContactsList } from "./contacts-list.js";

export const ContactsMode = Object.freeze({ CALL: "call", MESSAGE: "message", CHAT: "chat", INVITE: "invite" });

const VIEW_CONTACTS = "contacts";
const VIEW_SYNC = "sync";
const VIEW_MEMBERS = "members";
const VIEW_NOT_MEMBERS = "not_members";

function asArray(list) {
  return list && typeof list.length === "number" ? Array.from(list) : [];
}

function presenceEnabled() {
  return !!(Backend.account && Backend.account.presenceEnabled);
}

function smsEnabled() {
  const phone = Backend.phone;
  const state = phone && typeof phone.getState === "function" ? phone.getState() : undefined;
  return !!(state && state.smsEnabled);
}

const sameChat = (a, b) => !!a && !!b && String(a.id) === String(b.id);
const idText = (entry) => String(entry.id);

// Where the dialog starts, from its mode and chat.
export function startOf(mode, chat, presence, synced) {
  if (mode === ContactsMode.CHAT && chat && chat.isGroup) return { source: ContactsSource.MEMBERS, view: VIEW_MEMBERS };
  if (mode !== ContactsMode.CALL && presence) return { source: ContactsSource.USERS, view: VIEW_CONTACTS };
  const sync = mode === ContactsMode.CALL && !synced;
  return { source: ContactsSource.PHONE, view: sync ? VIEW_SYNC : VIEW_CONTACTS };
}

export function captionOf(mode, chat) {
  if (mode === ContactsMode.MESSAGE) return _("New message");
  if (mode === ContactsMode.INVITE) return _("Invite contacts");
  if (mode === ContactsMode.CALL) return _("Contacts");
  if (chat && chat.isGroup) return String((chat.name && chat.name.main) || "");
  return _("Add to the conversation");
}

export function confirmTextOf(mode, view) {
  if (mode === ContactsMode.MESSAGE) return _("New message");
  if (mode === ContactsMode.INVITE) return _("Add to invite");
  if (mode === ContactsMode.CALL) return _("Call contact");
  return view === VIEW_MEMBERS ? undefined : _("Done");
}

export default class ContactsDialog extends Element {
  this(props) {
    if (this.mode !== undefined) return;
    this.mode = props.mode;
    this.chat = props.chat;
    this.phoneContactsSynced = phoneContactsSynced();
    const start = startOf(this.mode, this.chat, presenceEnabled(), this.phoneContactsSynced);
    this.view = start.view;
    this.source = start.source;
    this.search = "";
    this.captionEditing = false;
    this.fixedUsersIds = new Set();
    this.list = fetchContacts(this.source, this.chat);
  }

  get isGroupChat() {
    return this.mode === ContactsMode.CHAT && !!this.chat && !!this.chat.isGroup;
  }
  get multiSelect() {
    return this.source === ContactsSource.USERS || this.source === ContactsSource.NOT_MEMBERS;
  }
  // None before the first render has made the element's children.
  get contactsList() {
    return typeof this.querySelector === "function" ? this.querySelector("#dialog-contacts") : null;
  }

  componentDidMount() {
    if (this.mode === ContactsMode.CHAT && this.chat && !this.chat.isGroup) {
      const peer = this.chat.peerUser;
      if (peer && peer.id !== undefined) {
        this.fixedUsersIds.add(idText(peer));
        this.post(() => {
          const list = this.contactsList;
          const entry = list && (list.itemById(peer.id) || peer);
          if (list && entry) list.addToSelected(entry);
          this.componentUpdate();
        });
      }
    }
    this.onPhoneContacts = () => {
      this.phoneContactsSynced = phoneContactsSynced();
      if (!this.search) this.list = fetchContacts(this.source, this.chat);
      this.componentUpdate();
    };
    this.onParticipants = (evt) => {
      if (this.isGroupChat && sameChat(evt && evt.data && evt.data.chat, this.chat)) this.setSource(this.source);
    };
    this.onTitle = (evt) => {
      if (this.mode === ContactsMode.CHAT && sameChat(evt && evt.data && evt.data.chat, this.chat)) {
        this.componentUpdate();
      }
    };
    onGlobalEvent("phone-contacts-change", this.onPhoneContacts);
    onGlobalEvent("chat-participants-change", this.onParticipants);
    onGlobalEvent("chat-title-change", this.onTitle);
  }
  componentWillUnmount() {
    offGlobalEvent("phone-contacts-change", this.onPhoneContacts);
    offGlobalEvent("chat-participants-change", this.onParticipants);
    offGlobalEvent("chat-title-change", this.onTitle);
  }

  renderHeader(caption) {
    const group = this.isGroupChat;
    return (
      <header>
        {this.view === VIEW_NOT_MEMBERS ? <button type="button" class="back" aria-label={_("Back")} /> : null}
        {this.captionEditing ? (
          <input type="text" class="caption-edit" value={caption} />
        ) : (
          <caption>{caption}</caption>
        )}
        {group && this.view !== VIEW_SYNC ? (
          this.captionEditing ? (
            <button type="button" class="save-caption" title={_("Save")} />
          ) : (
            <button type="button" class="edit-caption" title={_("Edit text")} />
          )
        ) : null}
        <button type="button" class="close" title={_("Close")} />
      </header>
    );
  }

  renderSync() {
    return (
      <div class="contacts-dialog" id="contacts-dialog" width="479" height="574" view="sync">
        <header>
          {this.mode !== ContactsMode.CALL ? <button type="button" class="back-to-contacts" aria-label={_("Back")} /> : null}
          <caption>{_("Add your phone contacts")}</caption>
          <button type="button" class="close" title={_("Close")} />
        </header>
        <ContactsSyncView />
      </div>
    );
  }

  renderChips(list) {
    if (!this.multiSelect || !list || list.selectedCount === 0) return null;
    return (
      <SelectedContactsList>
        {list.value.map((entry) => (
          <div class="chip" value={idText(entry)} disabled={this.fixedUsersIds.has(idText(entry)) ? "" : undefined}>
            <UserAvatar user={entry} />
            <span class="unselect" role="button" aria-label={_("Remove")} />
            <span class="first-name">{String(entry.firstName || entry.name || entry.display_name || "")}</span>
          </div>
        ))}
      </SelectedContactsList>
    );
  }

  render() {
    if (this.view === VIEW_SYNC) return this.renderSync();
    const caption = captionOf(this.mode, this.chat);
    const phone = this.source === ContactsSource.PHONE;
    const noPhoneContacts = phone && !this.phoneContactsSynced;
    const tabs =
      this.mode === ContactsMode.MESSAGE && presenceEnabled() && smsEnabled() ? (
        <div class="tabs">
          <button type="button" class="tab" source="users" current={!phone ? "" : undefined}>
            {_("Messages")}
          </button>
          <button type="button" class="tab" source="phone" current={phone ? "" : undefined}>
            {_("SMS")}
          </button>
        </div>
      ) : null;
    const list = this.contactsList;
    const confirm = confirmTextOf(this.mode, this.view);
    const nothing = !list || list.selectedCount === 0;
    return (
      <div class="contacts-dialog" id="contacts-dialog" width="479" height="574" view={this.view}>
        {this.renderHeader(caption)}
        {noPhoneContacts ? (
          <button type="button" class="add-phone-contacts">
            {_("Add your phone contacts")}
          </button>
        ) : null}
        {tabs}
        <InputSearch
          id="dialog-search"
          key={"search-" + this.source}
          placeholder={phone ? _("Search/enter phone number") : _("Search")}
        />
        {this.view === VIEW_MEMBERS ? (
          <button type="button" class="add-participant">
            <span class="plus">+</span>
            {_("Add participant")}
          </button>
        ) : null}
        {this.renderChips(list)}
        {noPhoneContacts && !this.search ? (
          <p class="no-contacts">{_("You don't have synced contacts here. Please enter the number manually.")}</p>
        ) : (
          <ContactsList
            id="dialog-contacts"
            key={"list-" + this.source}
            items={this.list}
            with_selector={true}
            multi_select={this.multiSelect}
            with_check={this.view !== VIEW_MEMBERS}
            manage_contacts={this.view === VIEW_MEMBERS}
            fixed_users={this.fixedUsersIds}
            onActionButtonClick={(row, entry) => this.removeMember(entry)}
          />
        )}
        {confirm !== undefined ? (
          <footer>
            <button type="button" id="confirm" class="common primary" disabled={nothing ? "" : undefined}>
              {confirm}
            </button>
          </footer>
        ) : null}
      </div>
    );
  }

  setSource(source) {
    this.source = source;
    this.search = "";
    const field = this.$("#dialog-search");
    if (field) field.value = "";
    const list = this.contactsList;
    if (list) list.clearSelection();
    this.list = fetchContacts(source, this.chat);
    this.componentUpdate();
  }

  removeMember(entry) {
    if (this.chat && entry) this.chat.removeUser(idText(entry));
  }

  // What the chosen entries lead to; false when nothing is chosen and the dialog stays.
  confirm() {
    const list = this.contactsList;
    if (!list || list.selectedCount === 0) return false;
    const chats = Backend.chats;
    if (!this.multiSelect) {
      const entry = list.value;
      if (entry && entry.type === "phone") {
        const primary = entry.primary || {};
        const number = String(primary.international_format_phone_number || entry.display_name || "");
        if (this.mode === ContactsMode.MESSAGE && chats) chats.startSMSChat(number);
        else if (this.mode === ContactsMode.CALL && Backend.phone) Backend.phone.startCall(number);
        return true;
      }
    }
    const users = this.multiSelect ? list.value : [list.value];
    const ids = users.map(idText);
    if (this.mode === ContactsMode.CHAT && this.chat) this.chat.addUsers(ids);
    else if (this.mode === ContactsMode.INVITE) {
      const home = Backend.screen && Backend.screen.home;
      if (home) home.schedule(users.map((u) => ({ id: idText(u), name: u.name, email: u.email })));
    } else if (chats) chats.startChat(ids);
    return true;
  }

  saveCaption() {
    const field = this.$("input.caption-edit");
    const title = field ? String(field.value) : "";
    this.captionEditing = false;
    if (this.chat) this.chat.setTitle(title);
    this.componentUpdate();
  }

  ["on input at #dialog-contacts"]() {
    this.componentUpdate();
  }

  ["on input at #dialog-search"](evt, field) {
    this.search = String(field.value || "").trim();
    const text = this.search;
    const contacts = Backend.contacts;
    let found;
    if (!text) found = fetchContacts(this.source, this.chat);
    else if (this.source === ContactsSource.PHONE) {
      found = contacts && contacts.phone ? asArray(contacts.phone.find(text, true, true, true)) : [];
    } else if (this.source === ContactsSource.USERS) {
      found = contacts && contacts.users ? asArray(contacts.users.find(text, true, true, false)) : [];
    } else {
      const notMembers = this.source === ContactsSource.NOT_MEMBERS;
      found = this.chat ? asArray(this.chat.findUsers(text, false, true, notMembers)) : [];
    }
    this.list = text ? sortContactsByName(found) : found;
    this.componentUpdate();
    if (this.source === ContactsSource.PHONE) {
      // A search down to one entry chooses it, a typed number's entry included.
      this.post(() => {
        const list = this.contactsList;
        if (!list) return;
        if (text && this.list.length === 1) list.setCurrentItem(this.list[0]);
        else list.clearSelection();
        this.componentUpdate();
      });
    }
    return true;
  }

  ["on click at button.tab"](evt, button) {
    const source = button.getAttribute("source");
    if (source !== this.source) this.setSource(source);
    return true;
  }
  ["on click at button.add-participant"]() {
    this.view = VIEW_NOT_MEMBERS;
    this.setSource(ContactsSource.NOT_MEMBERS);
    return true;
  }
  ["on click at button.back"]() {
    this.view = VIEW_MEMBERS;
    this.setSource(ContactsSource.MEMBERS);
    return true;
  }
  ["on click at button.add-phone-contacts"]() {
    this.componentUpdate({ view: VIEW_SYNC });
    return true;
  }
  ["on click at button.back-to-contacts"]() {
    this.componentUpdate({ view: VIEW_CONTACTS });
    return true;
  }
  ["on click at header button.close"]() {
    this.post(new CustomEvent("close-dialog", { bubbles: true, data: "cancel" }));
    return true;
  }
  ["on click at .chip"](evt, chip) {
    if (chip.hasAttribute("disabled")) return true;
    const list = this.contactsList;
    const entry = list && list.selectedById(chip.getAttribute("value"));
    if (entry) list.unselect(entry);
    return true;
  }
  ["on click at button.edit-caption"]() {
    this.captionEditing = true;
    this.componentUpdate();
    this.timer(200, () => {
      const field = this.$("input.caption-edit");
      if (field) field.focus();
    });
    return true;
  }
  ["on click at button.save-caption"]() {
    this.saveCaption();
    return true;
  }
  // Pressed by the dialog library's footer rule too, which closes the window after this.
  ["on click at button#confirm"]() {
    if (!this.confirm()) return true;
    return false;
  }
  ["on keydown"](evt) {
    if (evt.key !== "Enter") return false;
    if (evt.target && evt.target.matches && evt.target.matches("input.caption-edit")) {
      this.saveCaption();
      return true;
    }
    if (this.confirm()) this.post(new CustomEvent("close-dialog", { bubbles: true, data: "confirm" }));
    return true;
  }
}
