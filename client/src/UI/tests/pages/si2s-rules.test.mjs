import { test } from "node:test";
import assert from "node:assert/strict";
import { pageModule } from "./page-module.mjs";

// The page library the rules take the known extensions from defines components too.
globalThis.Element = class {};
const rules = await pageModule("meeting/si2s/rules.js");
const windows = await pageModule("meeting/selection-windows.js");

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

test("Continue waits for a tile unless a share runs, and opens the broadcaster and chooser views", () => {
  const monitor = { type: "monitor", id: 1, selected: true };
  const unchosen = { type: "monitor", id: 0, selected: false };
  const cases = [
    // state, Continue shown, Continue held
    [{ mode: "start", shareOptions: [] }, true, true],
    [{ mode: "start", shareOptions: [unchosen] }, true, true],
    [{ mode: "start", shareOptions: [monitor] }, true, false],
    [{ mode: "change", shareOptions: [] }, true, false],
    [{ mode: "start" }, true, true],
    // Presenting handed over or asked for: Continue beside Decline, once a tile is chosen.
    [{ mode: "transfer", shareOptions: [unchosen] }, true, true],
    [{ mode: "transfer", shareOptions: [unchosen, monitor] }, true, false],
    [{ mode: "remote", shareOptions: [monitor] }, true, false],
    [{ mode: "none", shareOptions: [monitor] }, false, false],
    [undefined, false, false],
  ];
  for (const [state, shown, disabled] of cases) {
    assert.equal(rules.continueShown(state), shown, "shown " + JSON.stringify(state));
    assert.equal(rules.continueDisabled(state), disabled, "held " + JSON.stringify(state));
  }
  assert.deepEqual(rules.continueStep({ type: "broadcaster" }), { openView: "broadcaster" });
  assert.deepEqual(rules.continueStep({ type: "choose_apps" }), { openView: "choose_apps" });
  for (const type of ["monitor", "whiteboard", undefined])
    assert.deepEqual(rules.continueStep(type && { type }), { action: "start" }, String(type));
  assert.equal(rules.optionsBoxesShown(monitor), true);
  assert.equal(rules.optionsBoxesShown({ type: "whiteboard" }), false);
  assert.equal(rules.previewSource(1), 351);
});

test("a click on a tile chooses it unless the selection has it chosen now, whatever the tile shows", () => {
  const state = {
    shareOptions: [
      { type: "monitor", id: 0, selected: true },
      { type: "monitor", id: 1, selected: false },
      { type: "whiteboard", id: 0, selected: false },
    ],
  };
  const cases = [
    [{ type: "monitor", id: 0 }, false],
    [{ type: "monitor", id: 1 }, true],
    [{ type: "whiteboard", id: 0 }, true],
    // An option the selection no longer lists, or no state yet: the click chooses.
    [{ type: "monitor", id: 7 }, true],
  ];
  for (const [option, chosen] of cases) assert.equal(rules.tileChoice(state, option), chosen, JSON.stringify(option));
  assert.equal(rules.tileChoice(undefined, { type: "monitor", id: 0 }), true);
});

test("the preview shows the chosen monitor, else the first monitor with chosen items", () => {
  const objects = { 0: { id: 0, selected: false }, 1: { id: 1, selected: true } };
  const shareObject = (o) => objects[o.id];
  const tiles = (chosen) =>
    ["monitor/0", "monitor/1", "choose_apps/0"].map((key) => {
      const [type, id] = key.split("/");
      return { type, id: Number(id), selected: key === chosen };
    });
  assert.equal(rules.previewMonitor({ shareOptions: tiles("monitor/0") }, shareObject), 0);
  assert.equal(rules.previewMonitor({ shareOptions: tiles("choose_apps/0") }, shareObject), 1);
  assert.equal(rules.previewMonitor({ shareOptions: tiles("") }, () => undefined), undefined);
  assert.equal(rules.previewMonitor(undefined, shareObject), undefined);
});

test("each window follows its own flag", () => {
  assert.deepEqual(windows.wantedWindows({ si2sWindowShown: true }, { previewWindowShown: false }), {
    si2s: true,
    preview: false,
  });
  assert.deepEqual(windows.wantedWindows({}, { previewWindowShown: true }), { si2s: false, preview: true });
  assert.deepEqual(windows.wantedWindows(undefined, undefined), { si2s: false, preview: false });
});
