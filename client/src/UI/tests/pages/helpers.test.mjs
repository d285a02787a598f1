import { test } from "node:test";
import assert from "node:assert/strict";
import { pageModule } from "./page-module.mjs";

// What the module needs of the page runtime and the kit; files are a small table.
const files = new Map([
  ["/data/a.png", { isFile: true, isDirectory: false, size: 10 }],
  ["/data/empty.txt", { isFile: true, isDirectory: false, size: 0 }],
  ["/data/folder", { isFile: false, isDirectory: true, size: 4096 }],
]);
globalThis.Element = class {};
globalThis.UIKitNative = {
  fileStat: (p) => {
    if (!p.startsWith("/data/")) throw new TypeError("not an app folder: " + p);
    return files.get(p);
  },
};
URL.toPath = (url) => decodeURIComponent(new URL(url).pathname);

const helpers = await pageModule("libs/helpers.js");

test("numbers, times and sizes", () => {
  assert.equal(helpers.RoundNumber(1200, 999, "999+"), "999+");
  assert.equal(helpers.RoundNumber(999, 999, "999+"), 999);
  const times = [
    [3725, "01:02:05"],
    [0, "00:00:00"],
    [59.9, "00:00:59"],
    [360000, "100:00:00"],
    ["3725", ""],
    [NaN, ""],
    [undefined, ""],
  ];
  for (const [seconds, text] of times) assert.equal(helpers.formatTimeHHMMSS(seconds), text, String(seconds));
  const sizes = [
    [[1536], "1.5 KiB"],
    [[1000, true, true], "1 kB"],
    [[1023], "1023 B"],
    [[999, true], "999 B"],
    [[1048575], "1 MiB"],
    [[1536, false, false, 0], "2 KiB"],
    [[2 ** 90], "1024 YiB"],
  ];
  for (const [args, text] of sizes) assert.equal(helpers.humanFileSize(...args), text, JSON.stringify(args));
});

test("file types by the exact extension", () => {
  const cases = [
    ["photo.jpeg", "image"],
    ["clip.MOV", "generic"],
    ["report.PDF", "generic"],
    ["report.pdf", "pdf"],
    ["slides.pptx", "mspowerpoint"],
    ["a.tar.zip", "archive"],
    ["noextension", "generic"],
    ["trailingdot.", "generic"],
    ["song.wav", "audio"],
  ];
  for (const [name, type] of cases) assert.equal(helpers.getFileType(name), type, name);
  const exts = helpers.broadcasterAvailableExtensions();
  assert.equal(exts.length, 36);
  assert.deepEqual([exts[0], exts[3], exts[35]], ["wav", "pdf", "mov"]);
});

test("attachments are existing, non-empty regular files", () => {
  const cases = [
    ["file:///data/a.png", true],
    ["file:///data/empty.txt", false],
    ["file:///data/folder", false],
    ["file:///data/missing", false],
    ["file:///etc/passwd", false],
    ["not a url", false],
  ];
  for (const [url, ok] of cases) assert.equal(helpers.isAttachmentSuitable(url), ok, url);
});

test("media resolution by pixel ratio", () => {
  const media = { media_file: "x1", media_file_x2: "x2", media_file_x4: "x4" };
  const cases = [
    [1, "x1"],
    [1.5, "x2"],
    [2, "x2"],
    [3, "x4"],
  ];
  for (const [ratio, file] of cases) {
    globalThis.devicePixelRatio = ratio;
    assert.equal(helpers.getMediaFile(media), file, String(ratio));
  }
  globalThis.devicePixelRatio = 3;
  assert.equal(helpers.getMediaFile({ media_file: "x1" }), "x1");
});
