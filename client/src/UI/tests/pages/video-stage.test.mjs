import { test } from "node:test";
import assert from "node:assert/strict";
import { pageModule } from "./page-module.mjs";

const stage = await pageModule("video/layout.js");

test("the gallery fits slots into rows by the area's shape", () => {
  const cases = [
    // total, width, height, rows, placed
    [25, 1280, 720, [5, 5, 5, 5, 5], 25],
    [9, 1280, 720, [3, 3, 3], 9],
    [4, 1280, 720, [2, 2], 4],
    [25, 800, 600, [4, 4, 4, 4, 4], 20],
    [25, 1280, 170, [5], 5],
    [1, 1280, 720, [1], 1],
    // A strip lower than a slot counts as 120 high; a narrow one keeps one cell per row.
    [25, 1280, 40, [7], 7],
    [3, 100, 720, [1, 1, 1], 3],
    [0, 1280, 720, [], 0],
  ];
  for (const [total, w, h, rows, slots] of cases) {
    assert.deepEqual(stage.fitGallery(total, w, h), { rows, slots }, `${total} in ${w}x${h}`);
  }
});

test("rows holding an extra cell come last", () => {
  const { rows, slots } = stage.fitGallery(7, 1280, 720);
  assert.equal(rows.reduce((a, b) => a + b, 0), slots);
  assert.deepEqual(rows, [...rows].sort((a, b) => a - b));
  assert.ok(Math.max(...rows) - Math.min(...rows) <= 1);
});

test("the layout's mode chooses the stage", () => {
  const main = { type: "video" };
  const preview = { type: "avatar" };
  const cases = [
    ["gallery", { mode: "gallery", gallery: { slots: [main] } }, "grid"],
    ["as with a strip", { mode: "as", as: { gallery: { slots: [main] }, main } }, "as"],
    ["as, strip closed", { mode: "as", as: { gallery: { slots: [], hasMore: true }, main, preview } }, "main"],
    ["compact", { mode: "compact", compact: { main } }, "main"],
    ["as with nobody to show, a voice meeting", { mode: "as", slots: [] }, "off"],
    ["as with an empty strip and no main slot", { mode: "as", as: { gallery: { slots: [] } } }, "off"],
    ["none", { mode: "" }, "off"],
    ["no layout", null, "off"],
    ["unknown mode", { mode: "AS" }, "off"],
  ];
  for (const [name, layout, kind] of cases) assert.equal(stage.chooseStage(layout).kind, kind, name);

  const closed = stage.chooseStage(cases[2][1]);
  assert.deepEqual(
    [closed.main, closed.preview, closed.standalone, closed.hasMore, closed.mainOnly],
    [main, preview, true, true, true]
  );
  const compact = stage.chooseStage(cases[3][1]);
  assert.equal(compact.main, main);
  assert.equal(compact.preview, undefined);
});

test("a shared screen in the preview stays at the bottom", () => {
  for (const [q, screen, other] of [
    [0, 2, 0],
    [1, 3, 1],
    [2, 2, 2],
    [3, 3, 3],
  ]) {
    assert.equal(stage.correctQuadrant(q, "screen-sharing"), screen, `screen from ${q}`);
    assert.equal(stage.correctQuadrant(q, "video"), other, `video from ${q}`);
  }
  const rect = { x: 100, y: 50, width: 400, height: 200 };
  assert.deepEqual(
    [
      [150, 60],
      [450, 60],
      [150, 240],
      [450, 240],
    ].map(([x, y]) => stage.quadrantAt(x, y, rect)),
    [0, 1, 2, 3]
  );
});

test("the strip fades below 170 pixels and closes at 85 or less", () => {
  const cases = [
    // height, opacity, variable, closes on release, height kept
    [200, 1, 1, false, 200],
    [170, 1, 1, false, 170],
    [119, 0.7, 1, false, 119],
    [86, 86 / 170, 1, false, 86],
    [85, 0.5, 0.5, true, 85],
    [34, 0.2, 0.2, true, 85],
    [0, 0, 0, true, 85],
  ];
  for (const [h, opacity, variable, closes, kept] of cases) {
    assert.ok(Math.abs(stage.stripOpacity(h) - opacity) < 1e-9, `opacity at ${h}`);
    assert.ok(Math.abs(stage.barOpacityVariable(stage.stripOpacity(h)) - variable) < 1e-9, `variable at ${h}`);
    assert.equal(stage.stripClosesAt(h), closes, `close at ${h}`);
    assert.equal(stage.keptBarHeight(h), kept, `kept at ${h}`);
  }
});

test("the main slot's lock button by the lock value", () => {
  assert.equal(stage.lockButton(0), null);
  assert.equal(stage.lockButton(undefined), null);
  assert.deepEqual(stage.lockButton(40), { locked: false, lockstatus: "40%" });
  assert.deepEqual(stage.lockButton(99), { locked: false, lockstatus: "99%" });
  assert.deepEqual(stage.lockButton(100), { locked: true, lockstatus: "100%" });
});

test("a video is cropped only between the two ratios, never a broadcaster's", () => {
  const cases = [
    [1280, 720, false, true],
    [1280, 1024, false, true], // 1.25
    [1000, 1000, false, false], // square: letterboxed over its blurred frame
    [1280, 610, false, true], // 2.10
    [1280, 600, false, false], // 2.133: the upper bound itself letterboxes
    [1280, 500, false, false],
    [1280, 720, true, false],
    [1280, 0, false, false],
  ];
  for (const [w, h, broadcaster, cover] of cases) {
    assert.equal(stage.useCover(w, h, broadcaster), cover, `${w}x${h} ${broadcaster}`);
  }
});

test("slot sizes are at least 120 each way", () => {
  assert.deepEqual(stage.slotSizes(null), { min: { width: 120, height: 120 }, max: { width: 120, height: 120 } });
  assert.deepEqual(stage.slotSizes({ width: 300.7, height: 90 }).max, { width: 300, height: 120 });
  assert.deepEqual(stage.gallerySizes([{ width: 250, height: 100 }, { width: 200, height: 140 }]), {
    min: { width: 250, height: 140 },
    max: { width: 250, height: 140 },
  });
  assert.deepEqual(stage.gallerySizes([]).max, { width: 120, height: 120 });
});

test("captions by slot type and the statistics panel", () => {
  const slot = { streamId: 7, primaryIdentifier: "Ann", secondaryIdentifier: "" };
  const named = { ...slot, secondaryIdentifier: "Guest" };
  const cases = [
    [slot, "video", false, ["Ann"]],
    [named, "video", false, ["Ann", "Guest"]],
    [slot, "avatar", false, ["Ann", "\u00a0"]],
    [named, "avatar", false, ["Ann", "Guest"]],
    [{ ...slot, primaryIdentifier: "" }, "video", false, ["unknown"]],
    [named, "screen-sharing", false, ["Ann"]],
    [named, "video", true, ["7"]],
    [undefined, "fake", false, []],
  ];
  for (const [s, type, stats, lines] of cases) assert.deepEqual(stage.captionLines(s, type, stats), lines, type);
  assert.deepEqual([-1, 0, 3, "4", undefined].map(stage.soundVolumeAttr), ["0", "0", "3", "4", "0"]);
});

test("the backdrop's copy keeps the frame's shape at a quarter of the size it shows at", () => {
  const cases = [
    // frame, backdrop, copy
    [[1280, 720], [240, 240], { width: 107, height: 60 }],
    [[320, 180], [240, 240], { width: 107, height: 60 }],
    [[640, 360], [400, 900], { width: 400, height: 225 }],
    // Not laid out yet: a quarter of the frame; a tiny one at least a pixel.
    [[640, 360], [0, 0], { width: 160, height: 90 }],
    [[2, 1], [4, 4], { width: 2, height: 1 }],
  ];
  for (const [[fw, fh], [w, h], copy] of cases) {
    assert.deepEqual(stage.backdropSize(fw, fh, w, h), copy, `${fw}x${fh} over ${w}x${h}`);
  }
  for (const [fw, fh] of [[0, 720], [1280, 0], [NaN, 720], [undefined, undefined]]) {
    assert.equal(stage.backdropSize(fw, fh, 240, 240), null, `${fw}x${fh}`);
  }
});

test("blurring mixes two halves where they meet and leaves flat parts and the edges' colours", () => {
  const width = 60;
  const height = 8;
  const picture = () => {
    const data = new Uint8ClampedArray(width * height * 4);
    for (let y = 0; y < height; ++y)
      for (let x = 0; x < width; ++x) data.set(x < width / 2 ? [255, 0, 0, 255] : [0, 0, 255, 255], (y * width + x) * 4);
    return data;
  };
  const data = picture();
  stage.blurPixels(data, width, height, 3.75);
  const at = (x, y) => Array.from(data.subarray((y * width + x) * 4, (y * width + x) * 4 + 4));
  for (let y = 0; y < height; ++y) {
    // Far from the seam and at the picture's own edges, as it was (no darkening from outside the picture).
    assert.deepEqual(at(0, y), [255, 0, 0, 255], `left edge, row ${y}`);
    assert.deepEqual(at(width - 1, y), [0, 0, 255, 255], `right edge, row ${y}`);
    // Beside the seam, both colours; moving right, less red and more blue.
    const [r1, , b1, a1] = at(width / 2 - 1, y);
    const [r2, , b2] = at(width / 2, y);
    assert.ok(r1 > 100 && b1 > 70 && r2 > 70 && b2 > 100, `seam ${r1},${b1} | ${r2},${b2}`);
    assert.ok(r1 > r2 && b1 < b2 && a1 === 255, `order ${r1},${b1} | ${r2},${b2}`);
    for (let x = 1; x < width; ++x) assert.ok(at(x, y)[0] <= at(x - 1, y)[0], `red falls at ${x}`);
  }
  // Rows stay alike: the picture changes only across.
  assert.deepEqual(Array.from(data.subarray(0, width * 4)), Array.from(data.subarray(width * 4 * 7, width * 4 * 8)));

  // Nothing to do, or too few pixels for the size given: left as it is, no throw.
  for (const [w, h, sigma, length] of [[width, height, 0, width * height * 4], [width, height, -1, width * height * 4],
                                       [width, height, 3, 10], [0, 0, 3, 0]]) {
    const same = picture().subarray(0, length);
    const copy = Uint8ClampedArray.from(same);
    stage.blurPixels(same, w, h, sigma);
    assert.deepEqual(same, copy, `${w}x${h} by ${sigma} over ${length}`);
  }
  // A single pixel keeps its colour.
  const one = new Uint8ClampedArray([10, 20, 30, 255]);
  stage.blurPixels(one, 1, 1, 5);
  assert.deepEqual(Array.from(one), [10, 20, 30, 255]);
});
