import { test } from "node:test";
import assert from "node:assert/strict";
import { pageModule } from "./page-module.mjs";

const rules = await pageModule("meeting/attendee-list/rooms-rules.js");

test("a room row's join action and menu: none in the main room while the user is there", () => {
  const cases = [
    ["main room, user there", { isMainRoom: true, isMyRoom: true }, null, false],
    ["main room, user elsewhere", { isMainRoom: true, isMyRoom: false }, "Join", false],
    ["the user's breakout room", { isMainRoom: false, isMyRoom: true }, "Leave", true],
    ["another breakout room", { isMainRoom: false, isMyRoom: false }, "Join", true],
  ];
  for (const [name, room, join, menu] of cases) {
    assert.deepEqual(rules.roomRowActions(room), { join, menu }, name);
  }
});

test("the timer dialog's form: all rooms by 0 or an unknown room, edit only where a timer runs", () => {
  const timed = { id: 2, hasTimer: true };
  const plain = { id: 3, hasTimer: false };
  const lowest = { id: 4, hasTimer: true };
  const roomsWith = (lowestRoom) => ({ lowestTimeRemainRoom: lowestRoom, getRoom: (n) => ({ 2: timed, 3: plain })[n] });
  const cases = [
    ["all rooms, no timer running", roomsWith(undefined), 0, "add", undefined, true],
    ["all rooms, timers running", roomsWith(lowest), 0, "edit", lowest, true],
    ["a room with a timer", roomsWith(lowest), 2, "edit", timed, false],
    ["a room without", roomsWith(lowest), 3, "add", plain, false],
    ["a room the rooms object cannot resolve", roomsWith(lowest), 7, "add", undefined, true],
    ["no rooms object", null, 2, "add", undefined, true],
  ];
  for (const [name, rooms, number, form, room, all] of cases) {
    assert.deepEqual(rules.timerForm(rooms, number), { form, room, all }, name);
  }
});

test("input ranges and readings: the set-up timer stops at 100, the dialogs at the rooms object's maximum", () => {
  assert.equal(rules.SETUP_MAX_MINUTES, 100);
  assert.equal(rules.MAX_ROOMS, 9);
  assert.deepEqual([{ maxRoomTime: 360 }, { maxRoomTime: 45 }, {}, null].map(rules.dialogMaxMinutes), [360, 45, 360, 360]);
  assert.deepEqual(["", "  ", "12", " 7 ", "1.5", "abc", undefined].map(rules.inputNumber), [
    undefined,
    undefined,
    12,
    7,
    undefined,
    undefined,
    undefined,
  ]);
  assert.deepEqual(rules.refusedFields({ valid: false, fields: { timeout: "Invalid time" } }), { timeout: "Invalid time" });
  assert.deepEqual([{ valid: true }, undefined, { valid: false }].map(rules.refusedFields), [{}, {}, {}]);
});

test("the manage-room selection: Done follows the count between zero and non-zero, a mode switch empties it", () => {
  const s = new rules.RoomSelection();
  const heard = [];
  const listener = (count) => heard.push(count);
  s.register(listener);
  s.setMode(false);
  s.toggle(7);
  s.toggle(3);
  s.set(3, true);
  assert.deepEqual(s.selected(), [7, 3]);
  assert.equal(s.count, 2);
  s.toggle(7);
  s.toggle(3);
  // Heard once on the first selection and once when the last went.
  assert.deepEqual(heard, [1, 0]);
  s.toggle(5);
  s.setMode(false);
  assert.deepEqual(s.selected(), [5], "the same mode keeps the selection");
  s.setMode(true);
  assert.deepEqual([s.selected(), s.count, s.inRoom], [[], 0, true]);
  assert.deepEqual(heard, [1, 0, 1, 0]);
  s.unregister(listener);
  s.toggle(1);
  assert.equal(heard.length, 4);
});
