import { test } from "node:test";
import assert from "node:assert/strict";
import { pageModule } from "./page-module.mjs";

const rules = await pageModule("meeting/attendee-list/rules.js");

test("a row's status icon: hold before mute, a pending question only in the main room and without strict mute", () => {
  const base = { muted: true, hasHold: false, hasQARequest: false, hasQATalk: false, conferenceRoom: -1 };
  const cases = [
    ["muted", {}, "muted", false],
    ["on hold and muted", { hasHold: true }, "pause", false],
    ["pending question", { hasQARequest: true }, "qa_request", false],
    ["pending question under strict mute", { hasQARequest: true, hasStrictMute: true }, "muted", true],
    ["question in a breakout room", { hasQARequest: true, conferenceRoom: 2 }, "muted", false],
    ["talking", { hasQARequest: true, hasQATalk: true }, "muted", false],
    ["not muted", { muted: false, hasQARequest: true }, "", false],
  ];
  for (const [name, change, status, strict] of cases) {
    const got = rules.attendeeStatus({ ...base, ...change });
    assert.deepEqual([got.status, got.strict], [status, strict], name);
  }
  assert.equal(rules.attendeeStatus({ ...base, hasQARequest: true, isSelf: true }).myQARequest, true);
  assert.equal(rules.attendeeStatus(undefined).status, "");
});

test("caption labels: (You) stays on hover, roles and the becoming-presenter note hide; host and room by setting", () => {
  const a = { isSelf: true, proposed: true, isHostExtraRole: true, director: true, conferenceRoom: 3 };
  const texts = (opts, who = a) => rules.captionLabels(who, opts).map(([t]) => t);
  assert.deepEqual(texts({ hovered: false, hostLabel: true, roomLabel: true }), [
    " (becoming presenter...)",
    "(You)",
    "Host",
    "Controller",
    "Room",
  ]);
  assert.deepEqual(texts({ hovered: true, hostLabel: true, roomLabel: true }), ["(You)"]);
  // A chat call's meeting: no host label; rooms only above 0.
  assert.deepEqual(texts({ hovered: false, hostLabel: false, roomLabel: true }, { isHostExtraRole: true, conferenceRoom: 0 }), []);
});

test("hover actions by permissions", () => {
  const idle = { muted: false, hasQARequest: false, conferenceRoom: -1 };
  const cases = [
    ["nothing allowed", {}, idle, [], false],
    ["chat, mute and menu", { chat: true, mute: true, drop: true }, idle, ["chat", "mute", "actions"], true],
    ["muted attendee", { mute: true }, { ...idle, muted: true }, ["unmute"], false],
    ["pending question hides chat", { chat: true, pick_question: true }, { ...idle, hasQARequest: true }, ["pick"], false],
    ["waiting in the lobby", { lobby_admit_deny: true }, idle, ["admit", "deny"], false],
    ["lobby rights lose to row actions", { lobby_admit_deny: true, hold: true }, idle, ["actions"], true],
  ];
  for (const [name, perms, a, icons, menu] of cases) {
    const got = rules.hoverActions(perms, a);
    assert.deepEqual([got.icons, got.contextMenu], [icons, menu], name);
  }
});

test("context menu entries by permissions, from the list and from a video slot", () => {
  const all = {
    make_presenter: { context: "stop_presenter" },
    set_extra_role: true,
    drop: true,
    request_control: true,
    allow_control: true,
    stop_control: true,
    mute: true,
    lock: true,
    hold: true,
    set_custom_name: true,
    chat: true,
    remove_question: true,
    set_subconference: true,
  };
  const a = { muted: true, locked: false, hasHold: true };
  const names = (perms, slot) => rules.contextMenuEntries(perms, a, slot).map(([n]) => n);
  assert.deepEqual(names(all, false), [
    "presenter",
    "role",
    "request_control",
    "allow_control",
    "stop_control",
    "lock",
    "hold",
    "set_name",
    "remove_question",
    "drop",
    "move",
  ]);
  const slot = names(all, true);
  assert.ok(slot.indexOf("drop") <= 2, "Remove near the top of a slot menu");
  assert.ok(slot.includes("mute") && slot.includes("chat"));
  const texts = Object.fromEntries(rules.contextMenuEntries(all, a, true));
  assert.deepEqual([texts.mute, texts.lock, texts.hold, texts.presenter], ["Unmute", "Lock View", "Unhold", "Stop presenter"]);
  assert.deepEqual(names({ hold: true }, false), ["hold"]);
  assert.deepEqual(names({}, true), []);
  const labels = [
    [{}, ""],
    [{ context: "cancel" }, "Cancel presenter request"],
    [{ context: "switch_presenter", context_rooms: "assign_presenter" }, "Assign presenter"],
    [{ context_rooms: "switch_presenter" }, "Switch presenter"],
    [{ context: "toString" }, ""],
  ];
  for (const [perm, label] of labels) assert.equal(rules.presenterLabel(perm), label, JSON.stringify(perm));
});

test("the room menu: main room, open rooms by name, a new room only when allowed", () => {
  const rooms = { openedRooms: [2, 5], getRoom: (n) => ({ name: "Room " + n }), canAddNew: true, NEW_ROOM_NUMBER: 10 };
  assert.deepEqual(rules.roomMenuEntries(rooms, 5), [
    [-1, "Main room", false],
    [2, "Room 2", false],
    [5, "Room 5", true],
    [10, "Add to new room", false],
  ]);
  assert.deepEqual(rules.roomMenuEntries({ ...rooms, openedRooms: undefined, canAddNew: false }, -1), [[-1, "Main room", true]]);
});

test("mute modes, their menu and the dial-out badges", () => {
  assert.deepEqual(["off", "qa", "muted", "lecture", "other", undefined].map(rules.muteModeLabel), [
    "Open",
    "Q&A",
    "Muted",
    "Lecture",
    "Open",
    "Open",
  ]);
  assert.deepEqual(rules.muteModeMenu("muted").map(([m, , c]) => m + (c ? "*" : "")), ["off", "lecture", "qa"]);
  assert.deepEqual(rules.muteModeMenu("off").map(([m, , c]) => m + (c ? "*" : "")), ["off*", "muted", "lecture", "qa"]);
  assert.deepEqual(rules.dialoutBadge("busy"), ["Busy", "#838486", true]);
  assert.deepEqual(rules.dialoutBadge("expired"), ["Expired", "#f24032", true]);
  assert.deepEqual(rules.dialoutBadge("hasOwnProperty"), ["Unknown", "#838486", false]);
});

test("panel switches: the Q&A tabs by their flag, the speakers tabs only over the attendees panel", () => {
  const tabs = (entries) => entries && entries.map(([value, , current]) => (current ? "*" : "") + String(value));
  const cases = [
    ["nothing shown", { panel: "attendees" }, null, null],
    ["Q&A tabs on the queue", { panel: "qa", qa_switch_visible: true }, ["*qa", "attendees"], null],
    [
      "both over the attendees, showing all",
      { panel: "attendees", qa_switch_visible: true, active_speakers_switch_visible: true, attendees: { showAll: true } },
      ["qa", "*attendees"],
      ["*true", "false"],
    ],
    ["speakers only", { panel: "attendees", active_speakers_switch_visible: true, attendees: { showAll: false } }, null, ["true", "*false"]],
    ["speakers hidden over the queue", { panel: "qa", active_speakers_switch_visible: true }, null, null],
  ];
  for (const [name, state, qa, speakers] of cases) {
    const got = rules.panelSwitches(state);
    assert.deepEqual([tabs(got.qa), tabs(got.speakers)], [qa, speakers], name);
  }
  assert.deepEqual(
    rules.roomsConfigMenu({ allow_switch: true }).map(([n, , c]) => [n, c]),
    [
      ["allow_switch", true],
      ["timer", false],
    ],
  );
  assert.equal(rules.roomsConfigMenu(undefined)[0][2], false);
});

test("caption lines swap only while a customised name is edited, so the input holds that name", () => {
  const named = { primaryIdentifier: "Ann (desk)", secondaryIdentifier: "ann@example.org", hasCustomizedName: true };
  const plain = { ...named, hasCustomizedName: false };
  const cases = [
    ["customised, shown", named, false, ["Ann (desk)", "ann@example.org"]],
    ["customised, edited", named, true, ["ann@example.org", "Ann (desk)"]],
    ["not customised, edited", plain, true, ["Ann (desk)", "ann@example.org"]],
    ["no identifiers", {}, true, ["", ""]],
  ];
  for (const [name, a, editing, lines] of cases) {
    const got = rules.captionLines(a, editing);
    assert.deepEqual([got.first, got.second], lines, name);
  }
});
