import { test } from "node:test";
import assert from "node:assert/strict";
import { pageModule } from "./page-module.mjs";

const rules = await pageModule("meeting/whiteboard/rules.js");

test("each share window follows its flag", () => {
  const cases = [
    [undefined, false, false],
    [{}, false, false],
    [{ shareWindowsShown: true }, true, false],
    [{ whiteboardWindowShown: true }, false, true],
    [{ shareWindowsShown: true, whiteboardWindowShown: true }, true, true],
  ];
  for (const [state, share, whiteboard] of cases) {
    assert.deepEqual(rules.wantedShareWindows(state), { share, whiteboard }, JSON.stringify(state));
  }
});

test("the drawing layer covers the reported area and waits for one", () => {
  const area = (left, top, right, bottom) => ({ shareWindowsArea: { left, top, right, bottom } });
  assert.deepEqual(rules.sharePlacement(area(1000, 0, 2000, 800)), { x: 1000, y: 0, width: 1000, height: 800 });
  assert.deepEqual(rules.sharePlacement(area(-1920, -10, 0, 1070)), { x: -1920, y: -10, width: 1920, height: 1080 });
  for (const state of [undefined, {}, area(0, 0, 0, 0), area(10, 10, 5, 20), area(0, 0, 100, 0)]) {
    assert.equal(rules.sharePlacement(state), null, JSON.stringify(state));
  }
});

test("the toolbar shows for the presenter, and for a watcher only when asked for", () => {
  const cases = [
    // visible, presenting, toolbarVisible, shown
    [false, true, true, false],
    [true, true, false, true],
    [true, false, false, false],
    [true, false, true, true],
  ];
  for (const [visible, presenting, toolbarVisible, shown] of cases) {
    const view = rules.toolbarView({ visible, presenting, toolbarVisible, tool: "none" });
    assert.equal(view.shown, shown, JSON.stringify({ visible, presenting, toolbarVisible }));
  }
});

test("the chosen tool and colour are marked; an unknown tool reads as none", () => {
  const view = rules.toolbarView({ visible: true, presenting: true, tool: "pen", color: "#ff0000" });
  assert.equal(view.tool, "pen");
  assert.deepEqual(view.colors.filter((c) => c.chosen).map((c) => c.color), ["#FF0000"]);
  assert.equal(rules.toolbarView({ tool: "brush" }).tool, "none");
  // A watcher's own colour from the table is none of the offered ones.
  assert.equal(rules.toolbarView({ tool: "pen", color: "#003399" }).colors.some((c) => c.chosen), false);
  assert.equal(rules.toolbarView({ hostControls: true }).clearAll, true);
  assert.equal(rules.toolbarView({}).clearAll, false);
});

test("whether others may draw is offered to the presenter and to a watching host", () => {
  const cases = [
    [{ presenting: true }, { allowed: false }],
    [{ presenting: true, presentingAnnotationsAllowed: true, watchingAnnotationsAllowed: false }, { allowed: true }],
    [{ hostControls: true, watchingAnnotationsAllowed: true, presentingAnnotationsAllowed: false }, { allowed: true }],
    [{ hostControls: true }, { allowed: false }],
    [{ watchingAnnotationsAllowed: true }, null],
    [{}, null],
  ];
  for (const [state, permission] of cases) {
    assert.deepEqual(rules.drawingPermission(state), permission, JSON.stringify(state));
    assert.deepEqual(rules.toolbarView(state).permission, permission, JSON.stringify(state));
  }
});

test("a saved picture is asked in the chosen file's extension in lower case, offered as a screenshot of a screen", () => {
  const cases = [
    ["/tmp/board.png", "png"],
    ["/tmp/board.jpeg", "jpeg"],
    ["/tmp/Board.JPG", "jpg"],
    ["/tmp/Board.Png", "png"],
    ["/tmp/my.board.jpg", "jpg"],
    ["/tmp/board", ""],
    ["/tmp/.hidden", ""],
    ["/tmp.d/board", ""],
    ["", ""],
  ];
  for (const [path, format] of cases) assert.equal(rules.fileFormat(path), format, path);
  const names = [
    ["presenting-screen", "Screenshot.jpg"],
    ["watching-screen", "Screenshot.jpg"],
    ["presenting-whiteboard", "Whiteboard.jpg"],
    ["watching-whiteboard", "Whiteboard.jpg"],
    ["none", "Whiteboard.jpg"],
    [undefined, "Whiteboard.jpg"],
  ];
  for (const [mode, name] of names) assert.equal(rules.savedPictureName(mode), name, String(mode));
});

test("the whiteboard's size is the surface's in whole pixels", () => {
  assert.deepEqual(rules.boardSize(640.7, 480.2), { width: 640, height: 480 });
  for (const [w, h] of [[0, 480], [640, 0], [0.5, 10], [NaN, 10], [-5, 10]]) {
    assert.equal(rules.boardSize(w, h), null, `${w}x${h}`);
  }
});

test("the whiteboard button: a watcher toggles the toolbar, leaving compact view first; the presenter's press does nothing", () => {
  const cases = [
    // whiteboard state, video state, view switched to, showToolbar
    [{ visible: true, toolbarVisible: false }, { mode: "compact", before_compact_mode: "gallery" }, "gallery", true],
    [{ visible: true, toolbarVisible: true }, { mode: "compact", before_compact_mode: "as" }, "as", false],
    [{ visible: true, toolbarVisible: false }, { mode: "as", before_compact_mode: "gallery" }, null, true],
    [{ visible: true, toolbarVisible: true }, { mode: "gallery" }, null, false],
    // Compact view without a mode it replaced stays.
    [{ visible: true }, { mode: "compact" }, null, true],
    [{ visible: true }, undefined, null, true],
    [{ visible: true, presenting: true }, { mode: "compact", before_compact_mode: "gallery" }, null, null],
    [{ visible: true, presenting: true, toolbarVisible: true }, { mode: "as" }, null, null],
  ];
  for (const [board, video, view, showToolbar] of cases) {
    assert.deepEqual(rules.whiteboardButtonPress(board, video), { view, showToolbar }, JSON.stringify({ board, video }));
  }
});

test("the main slot's drawing toolbar needs the whiteboard shown and the toolbar asked for", () => {
  const cases = [
    [undefined, false],
    [{ visible: true }, false],
    [{ toolbarVisible: true }, false],
    [{ visible: true, toolbarVisible: true }, true],
  ];
  for (const [state, shown] of cases) assert.equal(rules.slotToolbarShown(state), shown, JSON.stringify(state));
});

test("the watcher's drawing layer lies over the screen while the whiteboard shows and the user does not present", () => {
  const cases = [
    [undefined, false],
    [{}, false],
    [{ visible: false, presenting: false }, false],
    [{ visible: true, presenting: false }, true],
    [{ visible: true, presenting: false, toolbarVisible: false, tool: "none" }, true],
    [{ visible: true, presenting: true }, false],
    [{ visible: false, presenting: true }, false],
  ];
  for (const [state, shown] of cases) assert.equal(rules.watchingLayerShown(state), shown, JSON.stringify(state));
});
