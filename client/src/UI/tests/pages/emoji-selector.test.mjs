import { test } from "node:test";
import assert from "node:assert/strict";
import { pageModule } from "./page-module.mjs";

const rules = await pageModule("chats/chat/emoji-selector-rules.js");

const names = (list) => list.map((e) => e.shortname);

test("the recent list keeps the last 32 distinct emojis chosen, oldest first", () => {
  let recent = [];
  for (let i = 0; i < 32; ++i) recent = rules.withRecent(recent, `:e${i}:`);
  assert.equal(recent.length, 32);
  const full = recent;
  assert.equal(rules.withRecent(full, ":e5:"), full, "an emoji already there keeps its place");
  recent = rules.withRecent(full, ":e32:");
  assert.equal(recent.length, 32);
  assert.equal(recent[0].shortname, ":e1:");
  assert.equal(recent[31].shortname, ":e32:");
  assert.equal(full.length, 32, "the old list is left as it was");
});

test("a stored recent list is taken when it is one, else the list starts empty", () => {
  const cases = [
    [undefined, []],
    ["nope", []],
    [{ shortname: ":a:" }, []],
    [[{ shortname: ":a:" }, null, { shortname: 5 }, { shortname: "<b>" }, { shortname: ":b_c:", x: 1 }], [":a:", ":b_c:"]],
  ];
  for (const [stored, expected] of cases) assert.deepEqual(names(rules.restoredRecent(stored)), expected, JSON.stringify(stored));
  const many = Array.from({ length: 40 }, (_, i) => ({ shortname: `:e${i}:` }));
  assert.deepEqual(names(rules.restoredRecent(many)), names(many.slice(8)));
});

test("columns: the width over 32 pixels, rounded down; 2 when that gives none", () => {
  const cases = [[0, 2], [20, 2], [31.9, 2], [32, 1], [63, 1], [64, 2], [95, 2], [96, 3], [320, 10], [undefined, 2]];
  for (const [width, columns] of cases) assert.equal(rules.columnsFor(width), columns, String(width));
});

test("the grid: a header per category, then rows keyed by their first and last emoji", () => {
  const icons = (prefix, n) => Array.from({ length: n }, (_, i) => ({ shortname: `:${prefix}${i}:` }));
  const categories = [
    { id: "recent", caption: "Recent", icons: [] },
    { id: "people", caption: "People", icons: icons("p", 5) },
    { id: "flags", caption: "Flags", icons: icons("f", 2) },
  ];
  const items = rules.gridItems(categories, 2);
  assert.deepEqual(
    items.map((i) => (i.header ? "#" + i.id : i.key)),
    ["#recent", "#people", ":p0::p1:", ":p2::p3:", ":p4::p4:", "#flags", ":f0::f1:"]
  );
  assert.deepEqual(names(items[4].icons), [":p4:"]);
  assert.equal(rules.headerIndex(items, "people"), 1);
  assert.equal(rules.headerIndex(items, "food"), -1);
  // The category shown is that of the nearest header at or above the first visible item.
  const at = [0, 1, 2, 4, 5, 6, 99].map((i) => rules.categoryAt(items, i));
  assert.deepEqual(at, ["recent", "people", "people", "people", "flags", "flags", "flags"]);
});
