import { test } from "node:test";
import assert from "node:assert/strict";
import { pageModule } from "./page-module.mjs";

// The page runtime's pieces the module uses, and a root script object with a contact list and avatar files.
const NODE = Symbol("node");
const flatten = (items) =>
  items.flatMap((k) => (Array.isArray(k) && !k[NODE] ? flatten(k) : k === null || k === undefined ? [] : [k]));
globalThis.JSX = (tag, atts, ...kids) => Object.assign([tag, atts || {}, flatten(kids)], { [NODE]: true });
globalThis.Element = class {};
globalThis._ = (text) => text;
URL.fromPath = (path) => "file://" + path;
const handlers = new Map();
globalThis.onGlobalEvent = (name, handler) => handlers.set(name, handler);

const contacts = new Map([
  ["101", { name: "Jane Doe", onlineStatus: 1, type: "user" }],
  ["102", { firstName: "Ann", lastName: "Lee", display_name: "annie" }],
]);
const avatars = new Map();
const fetched = [];
globalThis.ScriptOM = {
  appTag: "plenaro",
  contacts: { users: { byID: (id) => contacts.get(String(id)) } },
  fetchData(request) {
    fetched.push(JSON.stringify(request));
    const path = avatars.get(request.object_id);
    return path ? { status: "ready", path } : { status: "pending" };
  },
};

const users = await pageModule("users.js");
const constants = await pageModule("common-constants.js");
const ueh = await pageModule("debug/ueh.js");
const controls = await pageModule("libs/controls.js");
const { User } = users;

test("one user per id: cached, merged from the contacts, refreshed on a change event", () => {
  User.clearForTesting();
  const jane = User.byId("101");
  assert.equal(jane.name, "Jane Doe");
  assert.equal(User.byId("101"), jane, "cached");
  assert.equal(User.byId(101), jane, "numbers and texts name the same user");
  const stranger = User.byId("999");
  assert.equal(stranger.name, undefined, "no contact record: a bare user");

  // fromData never updates a cached user; it creates one from the data when there is none.
  assert.equal(User.fromData({ id: "101", name: "Other" }).name, "Jane Doe");
  assert.equal(User.fromData({ id: "500", name: "Max" }).name, "Max");
  assert.equal(User.byId("500").name, "Max");

  const colour = jane.colour;
  contacts.set("101", { name: "Jane Roe", onlineStatus: 3 });
  assert.equal(User.byId("101").name, "Jane Doe", "no update without the flag");
  handlers.get("chat-user-change")({ data: "101" });
  assert.equal(jane.name, "Jane Roe");
  assert.equal(jane.onlineStatus, 3);
  assert.equal(jane.id, "101");
  assert.notEqual(jane.colour, colour, "cached colour reset");
  contacts.set("101", { name: "Jane Doe", onlineStatus: 1, type: "user" });
  User.byId("101", true);
});

test("colours by name", () => {
  const cases = [
    ["ab", "hsl(225, 95%, 97%)"], // 97, then 98 + (97 << 5) - 97 = 3105
    ["Jane Doe", "hsl(-192, 95%, 97%)"], // a negative remainder stays negative
    ["😀x", "hsl(67, 95%, 97%)"], // one step per code point, its first UTF-16 unit
  ];
  for (const [name, colour] of cases) assert.equal(users.nameColour(name), colour, name);
  User.clearForTesting();
  assert.equal(User.fromData({ id: "1", name: "Sam" }).colour, User.fromData({ id: "2", name: "Sam" }).colour);
  assert.equal(User.fromData({ id: "3" }).colour, undefined, "no name, no colour");
});

test("avatars: the client's file once it has one, the default until then", () => {
  User.clearForTesting();
  fetched.length = 0;
  const jane = User.byId("101");
  assert.match(jane.avatarUrl, /images\/avatars\/default\.svg$/);
  assert.match(jane.avatarUrl, /images\/avatars\/default\.svg$/);
  assert.equal(fetched.length, 2, "asked again while missing");
  assert.equal(fetched[0], JSON.stringify({ type_id: "avatar", object_id: "101" }));
  avatars.set("101", "/data/avatars/101.png");
  assert.equal(jane.avatarUrl, "file:///data/avatars/101.png");
  assert.equal(jane.avatarUrl, "file:///data/avatars/101.png");
  assert.equal(fetched.length, 3, "cached once known");
});

test("what an avatar shows", () => {
  User.clearForTesting();
  const cases = [
    // [properties, url pattern or null, initials, status]
    [{ type: "phone" }, /mobile-phone\.svg$/, undefined, undefined],
    [{ user: { id: "7", type: "pstn" } }, /pstn\.svg$/, undefined, undefined],
    [{ conference: true, status: true }, /plenaro-logo-ball\.svg$/, undefined, true],
    [{ logo: true }, /plenaro-logo-ball\.svg$/, undefined, false],
    [{ user: "101", initials: true }, /./, "JD", false],
    [{ user: "101", initials: true, name: "Cher" }, /./, "C", false],
    [{ user: "102", initials: true }, /./, "a", false], // no name: the display name's first letter
    [{ user: "102", initials: true, firstName: "Bo", lastName: "Ek" }, /./, "BE", false],
    [{ user: { id: "103", display_name: "zed" }, initials: true }, /./, "z", false],
    [{ user: "101", initials: false, status: true }, /avatars\/101\.png$/, "", true],
    [{ user: { id: "104", guest: true, name: "G H" }, initials: true }, /default\.svg$/, "", false],
    [{ initials: true, name: "Solo  Two" }, /default\.svg$/, "S", false], // words split at single spaces
  ];
  for (const [props, url, initials, status] of cases) {
    const what = JSON.stringify(props);
    const model = users.avatarModel(props);
    assert.match(String(model.url), url, what);
    assert.equal(model.initials, initials, what);
    assert.equal(model.status, status, what);
  }
  assert.equal(users.avatarModel({ user: { id: "104", guest: true } }).user, undefined, "guests are not cached users");
});

test("avatar and name components", () => {
  const avatar = new users.UserAvatar();
  avatar.this({ user: "101", initials: true, status: true });
  const node = avatar.render();
  assert.deepEqual([node[0], node[1].class, node[1].key], ["div", "user avatar", "101"]);
  assert.deepEqual(node[2][0][0], "span");
  assert.equal(node[2][0][2][0], "JD");
  assert.deepEqual([node[2][1][1].class, node[2][1][1].status], ["status_icon", 1]);
  avatar.this({ user: "101", key: "k" });
  assert.equal(avatar.render()[2][0][0], "picture", "the picture when no initials are wanted");
  assert.equal(avatar.render()[1].key, "k");

  const name = new users.UserName();
  name.this({ user: "101" });
  const shown = name.render();
  assert.equal(shown[1].class, "user name");
  assert.equal(shown[2][0][0], controls.MayBePhoneNumber, "through the phone-number control");
  assert.equal(shown[2][0][1].phone, "Jane Doe");
  name.this({ name: "+49 30 1234" });
  assert.equal(name.render()[2][0][1].phone, "+49 30 1234");
});

test("input limits", () => {
  assert.deepEqual(
    [constants.EMAIL_MAX_LENGTH, constants.ATTENDEE_NAME_MAX_LENGTH, constants.PASSWORD_MAX_LENGTH],
    ["64", "64", "64"]
  );
});

test("the unhandled-error text", () => {
  const error = new TypeError("bad thing");
  const text = ueh.describe(error);
  assert.ok(text.startsWith("bad thing\r\n"), text);
  assert.ok(text.includes(error.stack), "its stack");
  const value = ueh.describe({ code: 7, list: [1] });
  assert.ok(value.startsWith('{\n  "code": 7,\n  "list": [\n    1\n  ]\n}\r\n'), value);
  assert.ok(value.split("\r\n")[1].length > 0, "the current stack");
  const cyclic = {};
  cyclic.self = cyclic;
  assert.ok(ueh.describe(cyclic).startsWith("[object Object]\r\n"), "a value JSON cannot write");
  ueh.init("Corvana");
  assert.equal(ueh.captionForTesting(), "Corvana Error");
});
