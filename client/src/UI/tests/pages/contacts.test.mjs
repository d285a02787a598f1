import { test } from "node:test";
import assert from "node:assert/strict";
import { pageModule } from "./page-module.mjs";

// The page runtime's pieces the modules use, and a contacts object that records how it was asked.
const NODE = Symbol("node");
const flatten = (items) =>
  items.flatMap((k) => (Array.isArray(k) && !k[NODE] ? flatten(k) : k === null || k === undefined ? [] : [k]));
globalThis.JSX = (tag, atts, ...kids) => Object.assign([tag, atts || {}, flatten(kids)], { [NODE]: true });
globalThis.Element = class {};
globalThis._ = (text) => text;
globalThis.onGlobalEvent = () => {};

const asked = [];
const record = (name, list) => (...args) => {
  asked.push(name + " " + JSON.stringify(args));
  return list.map((e) => ({ ...e }));
};
const bob = { id: "2002", name: "bob Peer", email: "bob@example.net" };
const zed = { id: "2003", name: "Zed Lane", email: "zed@example.net" };
const amy = { id: "2004", name: "Amy Stone", email: "amy@example.net" };
const phoneAnn = { id: 5, type: "phone", display_name: "ann Phone" };
const phoneList = [phoneAnn, { id: 6, type: "phone", display_name: "Ömer" }, { id: 7, type: "phone", display_name: "Ben" }];
globalThis.ScriptOM = {
  contacts: {
    all: record("all", [phoneAnn, bob, zed]),
    find: record("find", [bob, amy]),
    users: {
      all: record("users.all", [bob, zed, amy]),
      online: record("users.online", [amy]),
      favorites: record("users.favorites", [bob]),
      find: record("users.find", [zed]),
      byID: () => null,
    },
    phone: {
      get all() {
        return phoneList;
      },
      find: record("phone.find", [phoneAnn]),
    },
  },
};

const { ContactsSource, fetchContacts, phoneContactsSynced, sortContactsByName } =
  await pageModule("contacts/contacts.js");
const { searchContacts } = await pageModule("contacts/contacts-view.js");
const { User } = await pageModule("users.js");
const names = (list) => list.map((e) => ("name" in e ? e.name : e.display_name));

test("names sort by character codes: upper case before lower case, others after both", () => {
  const rows = [
    [["ann", "Zed", "Bob"], ["Bob", "Zed", "ann"]],
    [["émile", "Eve", "eve"], ["Eve", "eve", "émile"]],
    [["b", "", "B"], ["", "B", "b"]],
  ];
  for (const [given, sorted] of rows) {
    assert.deepEqual(names(sortContactsByName(given.map((name) => ({ name })))), sorted, given.join());
  }
  // A phone contact sorts by its display name, which it has instead of a name.
  assert.deepEqual(
    names(sortContactsByName([{ display_name: "b" }, { name: "C" }, { display_name: "A" }])),
    ["A", "C", "b"],
  );
});

test("each source reads its list as the contacts object names it, sorted by name", () => {
  const chat = { members: [amy, bob], notMembers: [zed] };
  const rows = [
    [ContactsSource.ALL, "all [false]", ["Zed Lane", "ann Phone", "bob Peer"]],
    [ContactsSource.USERS, "users.all [true]", ["Amy Stone", "Zed Lane", "bob Peer"]],
    [ContactsSource.ONLINE, "users.online [false]", ["Amy Stone"]],
    [ContactsSource.FAVORITES, "users.favorites []", ["bob Peer"]],
    [ContactsSource.PHONE, undefined, ["Ben", "ann Phone", "Ömer"]],
    [ContactsSource.MEMBERS, undefined, ["Amy Stone", "bob Peer"]],
    [ContactsSource.NOT_MEMBERS, undefined, ["Zed Lane"]],
  ];
  for (const [source, call, shown] of rows) {
    asked.length = 0;
    assert.deepEqual(names(fetchContacts(source, chat)), shown, source);
    assert.deepEqual(asked, call ? [call] : [], source);
  }
  assert.deepEqual(fetchContacts(ContactsSource.MEMBERS), []);
  assert.deepEqual(fetchContacts("nothing-like-it"), []);
});

test("users of a list are the cached objects; phone contacts stay as read", () => {
  User.clearForTesting();
  const first = fetchContacts(ContactsSource.ALL);
  const again = fetchContacts(ContactsSource.USERS);
  const bobFirst = first.find((e) => e.id === "2002");
  assert.ok(bobFirst instanceof User);
  assert.equal(again.find((e) => e.id === "2002"), bobFirst);
  assert.equal(User.byId("2002"), bobFirst);
  const phone = first.find((e) => e.type === "phone");
  assert.ok(!(phone instanceof User));
  assert.equal(phone.display_name, "ann Phone");
});

test("the Contacts screen searches each filter's list, a typed number making no entry of the phone book", () => {
  const rows = [
    [ContactsSource.ALL, 'find ["ann",true,true,true]'],
    [ContactsSource.ONLINE, 'users.find ["ann",true,true,true]'],
    [ContactsSource.PHONE, 'phone.find ["ann",true,true,false]'],
  ];
  for (const [source, call] of rows) {
    asked.length = 0;
    searchContacts(source, "ann");
    assert.deepEqual(asked, [call], source);
  }
});

test("the phone contacts count as synchronised once the phone book holds any", () => {
  assert.equal(phoneContactsSynced(), true);
  phoneList.length = 0;
  assert.equal(phoneContactsSynced(), false);
  assert.deepEqual(fetchContacts(ContactsSource.PHONE), []);
});
