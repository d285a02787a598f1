import { check, expect, equal, note } from "./checks.js";
import * as sys from "@sys";

// Resolves on the window's next event of that name.
function next(name) {
  return new Promise((resolve) => {
    const handler = (evt) => {
      Window.this.off(handler);
      resolve(evt);
    };
    Window.this.on(name, handler);
  });
}

async function run() {
  await check("window geometry follows moves", async () => {
    const [width, height] = Window.this.box("dimension");
    expect(width > 0 && height > 0, "a size");
    const [, , sw, sh] = Window.this.screenBox("frame");
    equal([sw, sh], [1024, 768], "screen");
    const moved = next("size");
    Window.this.move(10, 20, 640, 480);
    await moved;
    for (let i = 0; i < 50 && Window.this.box("dimension")[0] !== 640; ++i) await next("size");
    equal(Window.this.box("xywh"), [10, 20, 640, 480], "moved and sized");
    equal(Window.this.box("dimension", "client"), [window.innerWidth, window.innerHeight], "client");
  });

  await check("media variables select styles", async () => {
    const probe = document.getElementById("probe");
    Window.this.mediaVars({ "window-size": "small" });
    equal(getComputedStyle(probe).color, "rgb(1, 2, 3)", "small");
    Window.this.mediaVars({ "window-size": "normal" });
    equal(getComputedStyle(probe).color, "rgb(0, 0, 0)", "normal");
    equal(Window.this.mediaVar("window-size"), "normal", "read back");
  });

  await check("only web and mail links launch", async () => {
    const cases = [
      ["https://example.com/a?b=1", true],
      ["http://example.com/", true],
      ["mailto:someone@example.com", true],
      ["HTTPS://EXAMPLE.COM/", true],
      ["javascript:alert(1)", false],
      ["file:///etc/passwd", false],
      ["data:text/html,hi", false],
      ["ftp://example.com/", false],
      ["//example.com/", false],
      [" https://example.com/", false],
    ];
    for (const [url, launched] of cases) equal(Env.launch(url), launched, url);
    // The kit refuses on its own too, whatever a page sends it.
    equal(UIKitNative.launch("file:///etc/passwd"), false, "native refusal");
    note("launched-all");
  });

  await check("clipboard text round trip", async () => {
    Clipboard.writeText("copied ✓");
    equal(Clipboard.readText(), "copied ✓", "text");
  });

  await check("files only in the app's folders", async () => {
    const appData = Env.path("USER_APPDATA");
    expect(typeof appData === "string" && appData.startsWith("/"), "app data folder");
    const file = appData + "/state.json";
    const out = await sys.fs.open(file, "w", 0o666);
    await out.write('{"a":1}');
    await out.close();
    equal(new TextDecoder().decode(await sys.fs.readFile(file)), '{"a":1}', "written and read");
    equal(sys.fs.sync.stat(file).size, 7, "size");
    equal(sys.fs.sync.stat(appData + "/missing.json"), null, "missing");
    const refused = [
      appData + "/../outside.json",
      "/etc/passwd",
      "relative.json",
      appData + "/escape/file.json", // a link to a folder outside
      appData + "/link.json", // a link to a file outside
    ];
    for (const path of refused) {
      let threw = false;
      try {
        sys.fs.sync.writeFile(path, "x");
      } catch (e) {
        threw = true;
      }
      expect(threw, "write refused: " + path);
      threw = false;
      try {
        sys.fs.sync.readFile(path);
      } catch (e) {
        threw = true;
      }
      expect(threw, "read refused: " + path);
    }
  });

  await check("file URLs of paths", async () => {
    equal(URL.fromPath("/a b/c#d.png"), "file:///a%20b/c%23d.png", "to URL");
    equal(URL.toPath("file:///a%20b/c%23d.png"), "/a b/c#d.png", "back");
  });

  await check("file dialogs answer without holding the page", async () => {
    let settled = false;
    const chosen = Window.this.selectFile({ mode: "open", filter: "Text (*.txt)|*.txt", caption: "Open a text", path: "/tmp" });
    chosen.then(() => (settled = true));
    expect(!settled, "the call returns before the answer");
    equal(await chosen, "file:///tmp/a%20b.txt", "one file");
    equal(await Window.this.selectFile({ mode: "open-multiple" }), ["file:///tmp/one.png", "file:///tmp/two.png"], "many");
    equal(await Window.this.selectFile({ mode: "save", caption: "Save as", path: "/tmp/out.txt" }), null, "cancelled");
  });

  note("done");
}

run();
