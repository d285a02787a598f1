import { test } from "node:test";
import assert from "node:assert/strict";
import { pageModule } from "./page-module.mjs";

// The backend the module reads defines components too.
globalThis.Element = class {};
const frame = await pageModule("meeting/highlight-window.js");

test("the frame covers the reported area only while the share windows are shown and the area is not empty", () => {
  const area = (left, top, right, bottom) => ({ left, top, right, bottom });
  const cases = [
    // state, the frame's box (null: the frame window stays hidden)
    [{ shareWindowsShown: true, shareWindowsArea: area(1000, 0, 2920, 1080) }, { x: 1000, y: 0, width: 1920, height: 1080 }],
    [{ shareWindowsShown: true, shareWindowsArea: area(-1280, -200, 0, 824) }, { x: -1280, y: -200, width: 1280, height: 1024 }],
    [{ shareWindowsShown: false, shareWindowsArea: area(0, 0, 800, 600) }, null],
    // Zeroed while the next image is awaited.
    [{ shareWindowsShown: true, shareWindowsArea: area(0, 0, 0, 0) }, null],
    [{ shareWindowsShown: true, shareWindowsArea: area(800, 0, 0, 600) }, null],
    [{ shareWindowsShown: true, shareWindowsArea: area(0, 600, 800, 600) }, null],
    [{ shareWindowsShown: true }, null],
    [{}, null],
    [undefined, null],
  ];
  for (const [state, box] of cases) assert.deepEqual(frame.frameBox(state), box, JSON.stringify(state));
});
