import { test, mock } from "node:test";
import assert from "node:assert/strict";
import { pageModule } from "./page-module.mjs";

// The zone and the language are the test's own (ctest gives LC_ALL too): a zone west of UTC, so that a day taken
// in UTC instead of local time shows.
process.env.TZ = "America/New_York";
globalThis._ = (text) => "T:" + text;

const dates = await pageModule("chats/date-formatter.js");

// Local wall-clock moments of the fixed zone.
const local = (y, m, d, h = 12, min = 0) => new Date(y, m - 1, d, h, min);
const at = (now, fn) => {
  mock.timers.enable({ apis: ["Date"], now: now.getTime() });
  try {
    return fn();
  } finally {
    mock.timers.reset();
  }
};
const spaces = (text) => text.replace(/\s/g, " ");

test("the fixture's zone and language are in force", () => {
  assert.equal(new Date(Date.UTC(2026, 11, 16, 3)).getDate(), 15);
  assert.equal(Intl.DateTimeFormat().resolvedOptions().locale, "en-US");
});

test("day texts", () => {
  // [now, date, for the chat list (time of today), for a day marker]
  const rows = [
    ["today at 09:05", local(2026, 12, 16, 15), local(2026, 12, 16, 9, 5), "9:05 AM", "T:Today"],
    ["yesterday in the same week", local(2026, 12, 16), local(2026, 12, 15, 23, 59), "T:Tuesday", "T:Tuesday"],
    ["late evening of yesterday in UTC", local(2026, 12, 16), new Date(Date.UTC(2026, 11, 16, 3)), "T:Tuesday", "T:Tuesday"],
    ["Sunday from Saturday", local(2026, 12, 19), local(2026, 12, 13), "T:Sunday", "T:Sunday"],
    ["the previous month's last day", local(2026, 12, 1), local(2026, 11, 30), "T:November 30", "T:November 30"],
    ["last Saturday from a Monday", local(2026, 12, 14), local(2026, 12, 12), "T:December 12", "T:December 12"],
    ["a week ago", local(2026, 12, 16), local(2026, 12, 9), "T:December 9", "T:December 9"],
    ["an earlier year", local(2026, 12, 16), local(2020, 3, 7), "T:March 7, 2020", "T:March 7, 2020"],
    ["the same day a year ago", local(2026, 12, 16), local(2025, 12, 16), "T:December 16, 2025", "T:December 16, 2025"],
    ["milliseconds", local(2026, 12, 16), local(2026, 1, 2).getTime(), "T:January 2", "T:January 2"],
    ["no date", local(2026, 12, 16), undefined, "", ""],
    ["not a date", local(2026, 12, 16), "soon", "", ""],
  ];
  for (const [name, now, date, list, marker] of rows) {
    at(now, () => {
      assert.equal(spaces(dates.formatDate(date)), list, name);
      assert.equal(dates.formatDate(date, false), marker, name);
    });
  }
});

test("times of day and the remembered today", () => {
  assert.equal(spaces(dates.formatTime(local(2026, 12, 16, 21, 7))), "9:07 PM");
  assert.equal(spaces(dates.formatTime(local(2026, 12, 16, 21, 7, 0), true)), "9:07:00 PM");
  assert.equal(dates.formatTime(null), "");

  at(local(2026, 12, 16), () => dates.formatDate(local(2026, 12, 16)));
  // Days later, isToday still compares with the moment formatDate last saw.
  at(local(2026, 12, 20), () => {
    assert.equal(dates.isToday(local(2026, 12, 16, 8)), true);
    assert.equal(dates.isToday(local(2026, 12, 20, 8)), false);
    dates.formatDate(local(2026, 12, 1));
    assert.equal(dates.isToday(local(2026, 12, 20, 8)), true);
  });
});

test("the week and year rules", () => {
  const cases = [
    [local(2026, 12, 13), local(2026, 12, 19), true],
    [local(2026, 12, 12), local(2026, 12, 13), false],
    [local(2026, 12, 6), local(2026, 12, 13), false],
    [local(2026, 11, 29), local(2026, 12, 1), false],
    [local(2025, 12, 15), local(2026, 12, 16), false],
  ];
  for (const [a, b, same] of cases) assert.equal(dates.isSameWeek(a, b), same, a + " / " + b);
  assert.equal(dates.isSameYear(local(2026, 1, 1, 0, 0), local(2026, 12, 31, 23, 59)), true);
  assert.equal(dates.isSameYear(local(2025, 12, 31, 23, 59), local(2026, 1, 1, 0, 0)), false);
});
