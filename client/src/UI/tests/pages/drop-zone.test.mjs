import { test } from "node:test";
import assert from "node:assert/strict";
import { pageModule } from "./page-module.mjs";

globalThis.Element = class {};
const { maskPattern } = await pageModule("libs/drop-zone.js");

test("file masks: * and ? are wildcards, anything else is literal, matched anywhere", () => {
  const cases = [
    ["*", "anything", true],
    ["*.png", "photo.png", true],
    ["*.png", "photo.png.exe", true], // anywhere in the name
    ["*.png", "photoXpng", false], // the dot is a dot
    ["report-??.txt", "report-07.txt", true],
    ["report-??.txt", "report-7.txt", true], // "?" may match nothing
    ["report-??.txt", "report-.txt", true],
    ["report-??.txt", "report-123.txt", false],
    ["a+b(1).[x]", "a+b(1).[x]", true],
    ["a+b(1).[x]", "aab1x", false],
    ["\\", "back\\slash", true],
    ["$^", "$^", true],
  ];
  for (const [mask, name, matches] of cases) assert.equal(maskPattern(mask).test(name), matches, mask + " ~ " + name);
});
