import { test } from "node:test";
import assert from "node:assert/strict";
import { pageModule } from "./page-module.mjs";

const { cellPosition, cellOf, spriteStyle, addCategoryEntries } = await pageModule("libs/emoji/emoji-index.js");

test("cells are 32 pixels, 86 to a row", () => {
  const cases = [
    [0, 0, 0],
    [1, 32, 0],
    [85, 85 * 32, 0],
    [86, 0, 32],
    [87, 32, 32],
    [86 * 30 + 85, 85 * 32, 30 * 32],
  ];
  for (const [index, x, y] of cases) assert.deepEqual(cellPosition(index), { x, y }, `cell ${index}`);
});

test("a cell is found by base code points, then full ones", () => {
  const map = { "1f44d": { code: "1f44d", index: 3 }, "2764-fe0f": { code: "2764-fe0f", index: 9 } };
  assert.equal(cellOf(map, { uc_base: "1f44d", uc_full: "1f44d" }), 3);
  assert.equal(cellOf(map, { uc_base: "2764", uc_full: "2764-fe0f" }), 9);
  assert.equal(cellOf(map, { uc_base: "1f600", uc_full: "1f600" }), undefined);
  assert.equal(cellOf(null, { uc_base: "1f44d" }), undefined);
  assert.equal(cellOf({ x: { index: "3" } }, { uc_base: "x" }), undefined);
});

test("the sprite scales the sheet so that one cell fills the box", () => {
  assert.equal(spriteStyle(0, 31, "s.webp").backgroundPosition, "0% 0%");
  assert.equal(spriteStyle(87, 31, "s.webp").backgroundPosition, `${100 / 85}% ${100 / 30}%`);
  assert.equal(spriteStyle(86 * 31 - 1, 31, "s.webp").backgroundPosition, "100% 100%");
  assert.equal(spriteStyle(5, 1, "s.webp").backgroundPosition, `${500 / 85}% 0%`);
  assert.equal(spriteStyle(0, 31, "s.webp").backgroundSize, "8600% 3100%");
});

test("tones are grouped under their base; a tone before its base is dropped", () => {
  const icons = addCategoryEntries(
    [],
    [
      { shortname: ":wave_tone1:" },
      { shortname: ":wave:" },
      { shortname: ":wave_tone2:" },
      { shortname: ":thumbsup:" },
      { shortname: ":thumbsup_tone1:" },
      { shortname: ":thumbsup_tone5:" },
      { shortname: ":_tone:" },
      { shortname: ":kiss_mm_tone1_tone2:" },
      { shortname: ":thumbsup:" },
      {},
      null,
    ]
  );
  assert.deepEqual(icons, [
    { shortname: ":wave:", tones: [":wave_tone2:"] },
    { shortname: ":thumbsup:", tones: [":thumbsup_tone1:", ":thumbsup_tone5:"] },
  ]);
});

test("every category file of the built tree groups its tones under bases listed before them", async () => {
  const fs = await import("node:fs");
  const path = await import("node:path");
  for (const name of ["people", "nature", "food", "activity", "travel", "objects", "symbols", "flags"]) {
    const file = path.join(process.env.CVN_PAGES_DIR, "libs/emoji/categories", name + ".json");
    const entries = JSON.parse(fs.readFileSync(file, "utf8"));
    const icons = addCategoryEntries([], entries);
    assert.ok(icons.length > 20, name);
    if (name === "people") {
      const thumbs = icons.find((i) => i.shortname === ":thumbsup:");
      assert.deepEqual(thumbs && thumbs.tones, [1, 2, 3, 4, 5].map((n) => `:thumbsup_tone${n}:`));
    }
  }
});
