// Where the contacts pages take their lists from, and the one order every list shows.
import * as Backend from "../backend.js";
import { User } from "../users.js";

export const ContactsSource = Object.freeze({
  ALL: "all",
  USERS: "users",
  ONLINE: "online",
  FAVORITES: "favorites",
  PHONE: "phone",
  MEMBERS: "members",
  NOT_MEMBERS: "not_members",
});

function asArray(list) {
  return list && typeof list.length === "number" ? Array.from(list) : [];
}

function nameOf(entry) {
  return String((entry && (entry.name || entry.display_name)) || "");
}

// By character codes, so that "Zed" comes before "ann" on every machine whatever its locale.
export function sortContactsByName(list) {
  return list.sort((a, b) => {
    const x = nameOf(a);
    const y = nameOf(b);
    return x < y ? -1 : x > y ? 1 : 0;
  });
}

// One object per user id for every page: a user already cached stays the object the pages hold.
function cached(list) {
  return list.map((entry) => (entry && entry.type !== "phone" && entry.id !== undefined ? User.fromData(entry) : entry));
}

export function fetchContacts(source, chat) {
  const contacts = Backend.contacts;
  const users = contacts && contacts.users;
  let list = [];
  switch (source) {
    case ContactsSource.ALL:
      list = contacts ? cached(asArray(contacts.all(false))) : [];
      break;
    case ContactsSource.USERS:
      list = users ? cached(asArray(users.all(true))) : [];
      break;
    case ContactsSource.ONLINE:
      list = users ? cached(asArray(users.online(false))) : [];
      break;
    case ContactsSource.FAVORITES:
      list = users ? cached(asArray(users.favorites())) : [];
      break;
    case ContactsSource.PHONE:
      list = contacts && contacts.phone ? asArray(contacts.phone.all) : [];
      break;
    case ContactsSource.MEMBERS:
      list = chat ? cached(asArray(chat.members)) : [];
      break;
    case ContactsSource.NOT_MEMBERS:
      list = chat ? cached(asArray(chat.notMembers)) : [];
      break;
  }
  return sortContactsByName(list);
}

// The phone contacts are synchronised once the mobile app has sent any.
export function phoneContactsSynced() {
  const phone = Backend.contacts && Backend.contacts.phone;
  return !!phone && asArray(phone.all).length > 0;
}
