import { test } from "node:test";
import assert from "node:assert/strict";
import { pageModule } from "./page-module.mjs";

// The page library the rules take the known extensions from defines components too.
globalThis.Element = class {};
const rules = await pageModule("meeting/si2s/rules.js");

test("a known extension is split off the name to edit and put back after it", () => {
  const cases = [
    // file name, first text of the field, what the user types, the name saved
    ["Quarterly.pdf", "Quarterly", "Q3 review", "Q3 review.pdf"],
    ["talk.final.pptx", "talk.final", "  talk  ", "talk.pptx"],
    ["notes.xyz", "notes.xyz", "notes2.xyz", "notes2.xyz"],
    ["README", "README", "read me", "read me"],
    ["movie.MP4", "movie.MP4", "clip.MP4", "clip.MP4"],
    [".mov", "", "intro", "intro.mov"],
    ["archive.", "archive.", "archive", "archive"],
  ];
  for (const [file, first, typed, saved] of cases) {
    const { edit, extension } = rules.splitFileName(file);
    assert.equal(edit, first, file);
    assert.equal(rules.renamedFileName(typed, extension), saved, file);
  }
});

test("white space alone saves nothing", () => {
  for (const typed of ["", "   ", "\t \n", undefined, null]) {
    assert.equal(rules.renamedFileName(typed, "pdf"), "", String(typed));
    assert.equal(rules.renamedFileName(typed, ""), "", String(typed));
  }
  assert.deepEqual(rules.splitFileName(undefined), { edit: "", extension: "" });
});

test("Continue waits for a tile only when starting, and opens the broadcaster and chooser views", () => {
  const monitor = { type: "monitor", id: 1, selected: true };
  const cases = [
    [{ mode: "start", shareOptions: [] }, true],
    [{ mode: "start", shareOptions: [{ type: "monitor", id: 0, selected: false }] }, true],
    [{ mode: "start", shareOptions: [monitor] }, false],
    [{ mode: "change", shareOptions: [] }, false],
    [{ mode: "start" }, true],
    [undefined, false],
  ];
  for (const [state, disabled] of cases) assert.equal(rules.continueDisabled(state), disabled, JSON.stringify(state));
  assert.deepEqual(rules.continueStep({ type: "broadcaster" }), { openView: "broadcaster" });
  assert.deepEqual(rules.continueStep({ type: "choose_apps" }), { openView: "choose_apps" });
  for (const type of ["monitor", "whiteboard", undefined])
    assert.deepEqual(rules.continueStep(type && { type }), { action: "start" }, String(type));
  assert.equal(rules.optionsBoxesShown(monitor), true);
  assert.equal(rules.optionsBoxesShown({ type: "whiteboard" }), false);
  assert.equal(rules.previewSource(1), 351);
});
