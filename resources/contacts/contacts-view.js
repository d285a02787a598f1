// The Contacts screen: the favourites, the filters and the list of the chosen one, searched from the header.
import * as Backend from "../backend.js";
import { ContactsSyncView, InputSearch } from "../libs/controls.js";
import { ContactsSource, fetchContacts, phoneContactsSynced, sortContactsByName } from "./contacts.js";
import { ContactsList } from "./contacts-list.js";

const FILTERS = [
  [ContactsSource.ALL, () => _("All")],
  [ContactsSource.ONLINE, () => _("Online")],
  [ContactsSource.PHONE, () => _("Address book")],
];

function asArray(list) {
  return list && typeof list.length === "number" ? Array.from(list) : [];
}

function screenState() {
  const screen = Backend.screen;
  return (screen && typeof screen.getState === "function" && screen.getState()) || {};
}

function meetingRuns() {
  const meeting = Backend.meeting;
  return !!(meeting && meeting.inMeeting);
}

// What a search of the source finds; a typed number makes no entry here.
export function searchContacts(source, text) {
  const contacts = Backend.contacts;
  if (!contacts) return [];
  if (source === ContactsSource.ONLINE) return contacts.users ? asArray(contacts.users.find(text, true, true, true)) : [];
  if (source === ContactsSource.PHONE) return contacts.phone ? asArray(contacts.phone.find(text, true, true, false)) : [];
  return asArray(contacts.find(text, true, true, true));
}

export class ContactsView extends Element {
  this() {
    if (this.source !== undefined) return;
    this.source = ContactsSource.ALL;
    this.search = "";
    this.synced = phoneContactsSynced();
    this.list = fetchContacts(this.source);
    this.favorites = fetchContacts(ContactsSource.FAVORITES);
  }

  componentDidMount() {
    this.onPhoneContacts = () => {
      this.synced = phoneContactsSynced();
      if (!this.search) this.list = fetchContacts(this.source);
      this.componentUpdate();
    };
    this.onUsers = () => {
      if (!this.search) {
        const list = fetchContacts(this.source);
        if (list.length !== this.list.length) this.list = list;
        const favorites = fetchContacts(ContactsSource.FAVORITES);
        if (favorites.length !== this.favorites.length) this.favorites = favorites;
      }
      this.componentUpdate();
    };
    // The status dots follow the connection in both lists.
    this.onConnection = () => {
      for (const list of this.$$(".contacts-list")) list.componentUpdate();
    };
    this.onScreen = () => this.componentUpdate();
    onGlobalEvent("phone-contacts-change", this.onPhoneContacts);
    onGlobalEvent("chat-user-change", this.onUsers);
    onGlobalEvent("chat-connection-changed", this.onConnection);
    onGlobalEvent("screen-change", this.onScreen);
  }
  componentWillUnmount() {
    offGlobalEvent("phone-contacts-change", this.onPhoneContacts);
    offGlobalEvent("chat-user-change", this.onUsers);
    offGlobalEvent("chat-connection-changed", this.onConnection);
    offGlobalEvent("screen-change", this.onScreen);
  }

  render() {
    const searching = this.search !== "";
    const phone = this.source === ContactsSource.PHONE;
    const favoritesShown = !searching && this.favorites.length > 0;
    let body;
    if (phone && !this.synced) {
      const reduced = favoritesShown || !!screenState().incomingCallShown || meetingRuns();
      body = (
        <div class={reduced ? "contacts-sync-panel reduced" : "contacts-sync-panel"}>
          <ContactsSyncView />
        </div>
      );
    } else {
      body = (
        <ContactsList
          id="contacts-main"
          items={this.list}
          with_selector={true}
          multi_select={!phone}
          with_context={true}
        />
      );
    }
    return (
      <div class="screen contacts-screen" id="contacts-view" screen="contacts">
        <header>
          <h1 class="title">
            {_("Contacts")}
            <span class="dot">.</span>
          </h1>
          <InputSearch id="contacts-search" value={this.search} />
        </header>
        {favoritesShown ? <h2 class="favorites-heading">{_("Favorites")}</h2> : null}
        {favoritesShown ? (
          <ContactsList
            id="contacts-favorites"
            items={this.favorites}
            multi_select={true}
            with_context={true}
            favorites={true}
          />
        ) : null}
        {searching ? null : (
          <div class="filters">
            {FILTERS.map(([source, text]) => (
              <button type="button" class="filter" source={source} current={source === this.source ? "" : undefined}>
                {text()}
              </button>
            ))}
          </div>
        )}
        {body}
      </div>
    );
  }

  clearSelections() {
    for (const id of ["#contacts-main", "#contacts-favorites"]) {
      const list = this.$(id);
      if (list && typeof list.clearSelection === "function") list.clearSelection();
    }
  }

  ["on click at button.filter"](evt, button) {
    this.source = button.getAttribute("source");
    this.search = "";
    const field = this.$("#contacts-search");
    if (field) field.value = "";
    this.clearSelections();
    this.list = fetchContacts(this.source);
    this.componentUpdate();
    return true;
  }

  ["on input at #contacts-search"](evt, field) {
    this.search = String(field.value || "").trim();
    this.list = this.search ? sortContactsByName(searchContacts(this.source, this.search)) : fetchContacts(this.source);
    this.componentUpdate();
    return true;
  }

  ["on dblclick at div.contact"](evt, row) {
    if (evt.button !== 0 || row.getAttribute("type") === "phone") return true;
    const chats = Backend.chats;
    if (chats) chats.startChat([row.getAttribute("value")]);
    return true;
  }
}
