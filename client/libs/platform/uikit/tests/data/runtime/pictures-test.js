import { check, expect, equal, note } from "./checks.js";
import { ScaledCursors } from "/scaled-cursors.js";
import * as sys from "@sys";

function load(path) {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error("cannot load " + path));
    image.src = path;
  });
}

function pixel(image, x, y) {
  const canvas = document.createElement("canvas");
  canvas.width = image.naturalWidth;
  canvas.height = image.naturalHeight;
  const g = canvas.getContext("2d");
  g.drawImage(image, 0, 0);
  return Array.from(g.getImageData(x, y, 1, 1).data);
}

async function run() {
  await check("the pictures have their sizes", async () => {
    const sizes = [
      ["/images/cursors/pen.png", 32, 32],
      ["/images/cursors/eraser.png", 32, 32],
      ["/images/cursors/arrow.png", 54, 30],
      ["/images/qr_code/phone_app_qr_code_plenaro.png", 258, 258],
      ["/images/all_flags.png", 1280, 960],
      ["/images/vb/blur.png", 160, 90],
      ["/images/logo/plenaro-icon.png", 256, 256],
      ["/ss-patterns/text.png", 256, 256],
      ["/ss-patterns/background.jpg", 256, 256],
    ];
    for (const [path, width, height] of sizes) {
      const image = await load(path);
      equal([image.naturalWidth, image.naturalHeight], [width, height], path);
    }
    // The blur tile's first block is the grey it was coded with.
    const [r, g, b] = pixel(await load("/ss-patterns/background.jpg"), 3, 3);
    expect(Math.abs(r - 150) <= 2 && r === g && g === b, "grey 150, got " + [r, g, b]);
  });

  await check("local pictures show by their path; other local files and missing ones do not", async () => {
    const appData = Env.path("USER_APPDATA");
    sys.fs.sync.writeFile(appData + "/dot 1.svg", '<svg xmlns="http://www.w3.org/2000/svg" width="12" height="7"/>');
    sys.fs.sync.writeFile(appData + "/notes.txt", "not a picture");
    const cases = [
      // [file, loads]
      ["dot 1.svg", true],
      ["notes.txt", false],
      ["missing.png", false],
    ];
    for (const [name, loads] of cases) {
      const url = URL.localPicture(appData + "/" + name);
      const loaded = await load(url).then(
        (image) => [image.naturalWidth, image.naturalHeight],
        () => null
      );
      equal(loaded, loads ? [12, 7] : null, name);
      // A script gets no more of a local file than the picture.
      const text = await fetch(url).then((r) => (r.ok ? r.text() : null), () => null);
      equal(text !== null && text.includes("<svg"), loads, name + " read by a script");
    }
  });

  await check("cursors are made once per ratio with scaled hot spots", async () => {
    const cursors = new ScaledCursors();
    await cursors.setup();
    const board = document.getElementById("board");
    let made = 0;
    const toDataURL = HTMLCanvasElement.prototype.toDataURL;
    HTMLCanvasElement.prototype.toDataURL = function (...args) {
      ++made;
      return toDataURL.apply(this, args);
    };
    cursors.set("pen", board, 2);
    const pen2 = board.style.cursor;
    expect(/^url\("?data:image\/png;base64,[^)]+\)\s+16\s+50,\s*auto$/.test(pen2), "pen at 2: " + pen2.slice(-40));
    cursors.set("pen", board, 2);
    equal([made, board.style.cursor === pen2], [1, true], "reused");
    cursors.set("arrow", board, 0);
    expect(/\s27\s+15,\s*auto$/.test(board.style.cursor), "arrow at the screen's ratio: " + board.style.cursor.slice(-20));
    cursors.set("eraser", board, 1.5);
    expect(/\s12\s+38,\s*auto$/.test(board.style.cursor), "eraser at 1.5: " + board.style.cursor.slice(-20));
    const before = board.style.cursor;
    cursors.set("brush", board, 2);
    equal([made, board.style.cursor === before], [3, true], "an unknown name changes nothing");
    HTMLCanvasElement.prototype.toDataURL = toDataURL;
  });

  note("done");
}

run();
