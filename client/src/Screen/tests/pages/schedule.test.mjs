import { test } from "node:test";
import assert from "node:assert/strict";
import { pageModule } from "../../../UI/tests/pages/page-module.mjs";

const { proposedStart, timezoneText, startSeconds } = await pageModule("home/schedule/schedule-time.js");
const { tagListValue, incorrectEmails, typedTag, suggestionsOf } = await pageModule(
  "home/schedule/tag-list/tag-value.js"
);
const { invitationOf } = await pageModule("home/schedule/invitation.js");

test("the proposed start is the next half hour", () => {
  const cases = [
    // [hours, minutes, seconds] -> [day offset, hours, minutes]
    [[9, 0, 5], [0, 9, 30]],
    [[9, 30, 59], [0, 9, 30]],
    [[9, 31, 0], [0, 10, 0]],
    [[23, 45, 1], [1, 0, 0]],
  ];
  for (const [[h, m, s], [day, eh, em]] of cases) {
    const now = new Date(2030, 4, 17, h, m, s, 250);
    const start = proposedStart(now);
    const name = `${h}:${m}:${s}`;
    assert.equal(start.getDate(), 17 + day, name);
    assert.equal(start.getHours(), eh, name);
    assert.equal(start.getMinutes(), em, name);
    assert.equal(start.getSeconds(), s, name + ": seconds stay");
    assert.equal(now.getMinutes(), m, name + ": now is not changed");
  }
});

test("the time-zone line", () => {
  const cases = [
    [-300, " GMT +05.00"],
    [0, " GMT 00.00"],
    [300, " GMT -5.00"],
    [-330, " GMT +05.00"],
    [600, " GMT -10.00"],
    [-720, " GMT +12.00"],
    [210, " GMT -3.00"],
  ];
  for (const [offset, text] of cases) assert.equal(timezoneText(offset), text, String(offset));
});

test("the start instant joins the date and the time of day", () => {
  const date = new Date(2030, 0, 31, 23, 59, 59);
  const time = new Date(2000, 5, 1, 8, 15, 0);
  assert.equal(startSeconds(date, time), new Date(2030, 0, 31, 8, 15, 0).getTime() / 1000);
});

test("the participants value", () => {
  const tags = [
    { id: "1", email: "a@b.cd", name: "Ann" },
    { id: "2", email: "", name: "Bo" },
  ];
  const cases = [
    ["", ["a@b.cd", "Bo"]],
    [" c@d.ef ", ["a@b.cd", "Bo", "c@d.ef"]],
    ["x, y ,", ["a@b.cd", "Bo", "x", "y", ""]],
  ];
  for (const [typed, value] of cases) assert.deepEqual(tagListValue(tags, typed), value, JSON.stringify(typed));
  assert.deepEqual(tagListValue(undefined, undefined), []);
});

test("refused addresses and typed tags", () => {
  const check = (v) => v.includes("@");
  assert.equal(incorrectEmails(["a@b.cd", "bad", "", "x@y"], check), "bad  ");
  assert.equal(incorrectEmails(["a@b.cd"], check), "");
  let n = 0;
  const id = () => `t${++n}`;
  assert.deepEqual(typedTag("  a@b.cd ", id), { id: "t1", email: "a@b.cd", name: "" });
  assert.equal(typedTag("   ", id), undefined);
  assert.equal(n, 1);
});

test("suggestions leave out chosen users and blank text", () => {
  const users = [
    { id: 1, email: "ann@x.example", name: "Ann" },
    { id: 2, email: "bo@x.example", name: "Bo" },
  ];
  const asked = [];
  const find = (text) => {
    asked.push(text);
    return users;
  };
  const cases = [
    ["", [], [], []],
    ["   ", [], [], []],
    [" an ", [], ["an"], [1, 2]],
    ["b", [{ id: "1" }], ["b"], [2]],
  ];
  for (const [text, tags, wantAsked, ids] of cases) {
    asked.length = 0;
    const got = suggestionsOf(find, text, tags);
    assert.deepEqual(asked, wantAsked, JSON.stringify(text));
    assert.deepEqual(got.map((s) => s.id), ids, JSON.stringify(text));
  }
  assert.deepEqual(suggestionsOf(find, "a", [])[0], { id: 1, email: "ann@x.example", name: "Ann", user: users[0] });
  assert.deepEqual(suggestionsOf(undefined, "a", []), [], "no contacts");
});

test("the invitation sent: default topic, joined participants, whole seconds", () => {
  const date = new Date(2030, 2, 4);
  const time = new Date(2000, 0, 1, 9, 30);
  const base = { date, time, duration: "1800", notes: "n", tags: ["a@b.cd", "x", "y"] };
  const cases = [
    ["", "New Event"],
    ["Board", "Board"],
  ];
  for (const [subject, sent] of cases) {
    const inv = invitationOf({ ...base, subject }, "New Event");
    assert.equal(inv.subject, sent);
    assert.equal(inv.emails, "a@b.cd,x,y");
    assert.equal(inv.duration, 1800);
    assert.equal(inv.date_time_utc, new Date(2030, 2, 4, 9, 30).getTime() / 1000);
  }
  assert.equal(invitationOf({ ...base, tags: [] }, "T").emails, "");
});
