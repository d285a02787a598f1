// The list of contacts every contacts page shows (the Contacts screen, the contacts dialog, the blocked numbers),
// and the strip of chips of the contacts chosen in it. Rows are divs with the option role: WebKit draws no option
// element outside a select.
import * as Backend from "../backend.js";
import { User, UserAvatar } from "../users.js";
import { VirtualSelect } from "../libs/virtual-select/virtual-select.js";

const DISCONNECTED = -1;

const isPhone = (entry) => !!entry && entry.type === "phone";
const idOf = (entry) => (entry && entry.id !== undefined && entry.id !== null ? String(entry.id) : undefined);

function numberOf(number) {
  return String((number && number.international_format_phone_number) || "");
}

function numbersOf(entry) {
  const numbers = entry && entry.contact_phone_numbers;
  return numbers && typeof numbers.length === "number" ? Array.from(numbers) : [];
}

function connectionDown() {
  const chats = Backend.chats;
  return !chats || typeof chats.getOnlineStatus !== "function" || chats.getOnlineStatus() === DISCONNECTED;
}

function avatarsShown() {
  const chats = Backend.chats;
  return !chats || chats.showAvatars !== false;
}

// What the menu's number actions dial: the shown form, or the E.164 one when the shown is empty.
function primaryOf(entry) {
  return (entry && entry.primary) || {};
}

export class ContactsList extends VirtualSelect {
  this(props) {
    super.this({ styleset: "contacts-list", ...props });
    // Selection by id, so that a list fetched again keeps what the user chose.
    if (!this.chosen) this.chosen = new Map();
  }

  componentDidMount() {
    this.onPhoneContact = (evt) => {
      const data = (evt && evt.data) || {};
      const entry = this.itemById(data.id);
      if (entry && data.primary) entry.primary = data.primary;
      this.componentUpdate();
    };
    this.onUser = () => this.componentUpdate();
    onGlobalEvent("phone-contact-change", this.onPhoneContact);
    onGlobalEvent("chat-user-change", this.onUser);
  }
  componentWillUnmount() {
    offGlobalEvent("phone-contact-change", this.onPhoneContact);
    offGlobalEvent("chat-user-change", this.onUser);
  }

  get value() {
    return this.multi_select ? Array.from(this.chosen.values()) : this.currentItem;
  }
  get selectedCount() {
    return this.multi_select ? this.chosen.size : this.currentItem === null ? 0 : 1;
  }
  isSelected(item) {
    const id = idOf(item);
    if (id === undefined) return false;
    return this.multi_select ? this.chosen.has(id) : idOf(this.currentItem) === id;
  }
  selectedById(id) {
    const key = String(id);
    if (this.multi_select) return this.chosen.get(key);
    return idOf(this.currentItem) === key ? this.currentItem : undefined;
  }
  addToSelected(item) {
    if (idOf(item) !== undefined) this.chosen.set(idOf(item), item);
  }
  removeFromSelected(item) {
    this.chosen.delete(idOf(item));
  }
  isPhoneContactSelected() {
    if (!this.multi_select) return isPhone(this.currentItem);
    for (const entry of this.chosen.values()) if (isPhone(entry)) return true;
    return false;
  }
  itemById(id) {
    const key = String(id);
    return (this.items || []).find((entry) => idOf(entry) === key);
  }
  unselect(item) {
    if (this.multi_select) this.removeFromSelected(item);
    else if (this.isSelected(item)) this.currentItem = null;
    this.changed();
  }
  clearSelection() {
    this.chosen.clear();
    this.currentItem = null;
    this.changed();
  }
  selectContact(item, resettable) {
    if (this.multi_select) {
      if (this.isSelected(item)) this.removeFromSelected(item);
      else this.addToSelected(item);
    } else if (this.isSelected(item) && resettable) {
      this.currentItem = null;
    } else {
      this.currentItem = item;
    }
    this.changed();
  }

  fixed(entry) {
    const fixed = this.props.fixed_users;
    return !!fixed && typeof fixed.has === "function" && fixed.has(idOf(entry));
  }
  checkable(entry) {
    return !(isPhone(entry) && (this.props.with_context || this.props.manage_contacts));
  }

  renderList(rows) {
    return (
      <div id={this.props.id} class="contacts-list" behavior="virtual-list" tabindex="0" role="listbox">
        {rows}
      </div>
    );
  }

  renderRow(index, item = this.itemAt(index)) {
    const selected = this.isSelected(item);
    return this.renderItem(item, !this.multi_select && selected, selected, index);
  }

  renderNumbers(entry) {
    const numbers = numbersOf(entry);
    const primary = numberOf(primaryOf(entry)) || (numbers[0] ? numberOf(numbers[0]) : "");
    if (numbers.length <= 1) return <span class="second">{primary}</span>;
    if (this.props.with_selector) {
      return (
        <span class="second">
          <span class="primary">{primary}</span>
          <button type="button" class="number-selector" aria-label={_("Phone numbers")} />
        </span>
      );
    }
    return (
      <ul class="second numbers">
        {numbers.map((n) => (
          <li>{numberOf(n)}</li>
        ))}
      </ul>
    );
  }

  renderItem(entry, current, selected) {
    const p = this.props;
    const phone = isPhone(entry);
    let action = null;
    if (p.blocked_contacts) action = <button type="button" class="unblock">{_("Unblock number")}</button>;
    else if (p.manage_contacts) {
      action = entry.isSelf ? (
        <button type="button" class="action leave">{_("Leave")}</button>
      ) : (
        <button type="button" class="action remove">{_("Remove")}</button>
      );
    } else if (p.with_check) action = <span class="check" />;
    return (
      <div
        class="contact"
        role="option"
        key={idOf(entry)}
        value={idOf(entry)}
        type={phone ? "phone" : "user"}
        disabled={this.fixed(entry) ? "" : undefined}
        aria-disabled={this.fixed(entry) ? "true" : undefined}
        current={current ? "" : undefined}
        checked={selected ? "" : undefined}
        checkable={this.checkable(entry) ? "" : undefined}
      >
        <UserAvatar
          user={entry}
          type={phone ? "phone" : undefined}
          status={!phone && !connectionDown()}
          initials={!avatarsShown()}
        />
        <div class="info">
          <span class="name">{String((phone ? entry.display_name : entry.name) || "")}</span>
          {phone ? this.renderNumbers(entry) : <span class="second">{String(entry.email || "")}</span>}
        </div>
        {action}
      </div>
    );
  }

  rowEntry(target) {
    const row = target && target.closest ? target.closest("div.contact") : null;
    return row && this.contains(row) ? [row, this.itemById(row.getAttribute("value"))] : [null, undefined];
  }

  // Presses do not select; clicks do.
  ["on mousedown"]() {
    return false;
  }

  ["on click"](evt) {
    const [row, entry] = this.rowEntry(evt.target);
    if (!row || !entry) return false;
    const p = this.props;
    if (evt.target.closest("button.action")) {
      if (typeof p.onActionButtonClick === "function") p.onActionButtonClick(row, entry);
      return true;
    }
    if (p.manage_contacts) return true;
    if (p.blocked_contacts) {
      const phone = Backend.contacts && Backend.contacts.phone;
      if (phone) phone.unblockContact(idOf(entry));
      return true;
    }
    if (evt.target.closest("button.number-selector")) {
      this.numbersPopup(evt.target.closest("button.number-selector"), entry);
      return true;
    }
    if (evt.button !== 0 || this.fixed(entry)) return true;
    if (isPhone(entry) && p.with_context) return true;
    this.selectContact(entry, true);
    return true;
  }

  numbersPopup(button, entry) {
    const menu = (
      <menu class="popup contact-numbers">
        {numbersOf(entry).map((n) => (
          <li>{numberOf(n)}</li>
        ))}
      </menu>
    );
    const popup = button.popup(menu, { anchorAt: 3, popupAt: 9 });
    popup.addEventListener("click", (evt) => {
      const li = evt.target.closest("li");
      if (!li) return;
      popup.closePopup();
      const phone = Backend.contacts && Backend.contacts.phone;
      if (phone) phone.setPrimaryPhoneNumberForContact(idOf(entry), li.textContent);
      if (this.props.with_check && !this.isSelected(entry)) this.selectContact(entry, false);
    });
  }

  ["on contextmenu"](evt) {
    if (!this.props.with_context) return false;
    evt.preventDefault();
    const [row, clicked] = this.rowEntry(evt.target);
    if (!row || !clicked) return true;
    const several = this.selectedCount > 1 && this.isSelected(clicked);
    if (several && this.isPhoneContactSelected()) return true;
    if (!this.isSelected(clicked) || this.selectedCount <= 1) this.clearSelection();
    let entries;
    if (several) entries = this.value;
    else if (isPhone(clicked)) {
      const phone = Backend.contacts && Backend.contacts.phone;
      entries = [(phone && phone.byID(idOf(clicked))) || clicked];
    } else entries = [User.byId(idOf(clicked))];
    const menu = this.menuOf(entries);
    if (menu) this.popup(menu, { x: evt.clientX, y: evt.clientY });
    return true;
  }

  menuOf(entries) {
    const ids = entries.map(idOf);
    const item = (name, text, action, bold) => (
      <li name={name} class={bold ? "bold" : undefined} onclick={(evt) => this.menuAction(evt, action)}>
        {text}
      </li>
    );
    if (entries.length === 1 && isPhone(entries[0])) {
      // No telephone calls or SMS without the phone.
      const phone = Backend.phone;
      if (!phone) return null;
      const primary = primaryOf(entries[0]);
      const e164 = String(primary.e164_phone_number || "");
      return (
        <menu class="context contacts-menu">
          {item("copy", _("Copy number"), () => phone.copyPhoneNumber(numberOf(primary) || e164))}
          {item("sms", _("Send SMS"), () => Backend.chats && Backend.chats.startSMSChat(e164))}
          {item("call", _("Call contact"), () => phone.startCall(e164))}
        </menu>
      );
    }
    const favourite = (on) => () => {
      this.clearSelection();
      const users = Backend.contacts && Backend.contacts.users;
      if (users) for (const id of ids) users.makeFavorite(id, on);
    };
    return (
      <menu class="context contacts-menu">
        {item("message", _("Send message"), () => Backend.chats && Backend.chats.startChat(ids), entries.length === 1)}
        {this.props.favorites
          ? item("unfavorite", _("Remove from Favorites"), favourite(false))
          : item("favorite", _("Add to Favorites"), favourite(true))}
      </menu>
    );
  }

  menuAction(evt, action) {
    const menu = evt.target.closest("menu");
    if (menu && typeof menu.closePopup === "function") menu.closePopup();
    action();
  }
}

// The chips of the chosen contacts, above the list that chose them.
export function SelectedContactsList(props, kids) {
  return <div class="selected-contacts">{kids}</div>;
}
