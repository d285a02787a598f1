import { check, expect, equal, note } from "./checks.js";
import { downloads, home, picked, refused } from "./files-paths.js";
import { isAttachmentSuitable } from "./libs/helpers.js";
import * as sys from "@sys";

const stat = (path) => sys.fs.sync.stat(path);

async function run() {
  await check("the user's downloads folder", async () => {
    expect(typeof downloads === "string" && downloads.endsWith("/Fetched"), "downloads: " + downloads);
    sys.fs.sync.writeFile(downloads + "/saved.txt", "kept");
    equal(stat(downloads + "/saved.txt").size, 4, "saved there");
    expect(refused(() => stat(home + "/.config/user-dirs.dirs")), "the rest of the home stays closed");
  });

  await check("picked files give their details, nothing beside them does", async () => {
    expect(refused(() => stat(picked + "/a.txt")), "not before it is picked");
    equal(isAttachmentSuitable(URL.fromPath(picked + "/a.txt")), false, "not suitable before");
    const url = await Window.this.selectFile({ mode: "open" });
    equal(URL.toPath(url), picked + "/a.txt", "picked");
    equal([stat(picked + "/a.txt").isFile, stat(picked + "/a.txt").size], [true, 5], "details");
    equal(isAttachmentSuitable(url), true, "suitable");
    const beside = [
      picked + "/other.txt",
      picked + "/a.txt/../other.txt",
      picked + "/../picked/other.txt",
      picked + "/./a.txt",
      picked + "//a.txt",
      picked + "/to-other.txt", // a link beside the picked file
      picked,
    ];
    for (const path of beside) expect(refused(() => stat(path)), "refused: " + path);
    equal(isAttachmentSuitable(URL.fromPath(picked + "/other.txt")), false, "the other file");
    // Details only: the page neither reads nor writes the user's file.
    expect(refused(() => sys.fs.sync.readFile(picked + "/a.txt")), "not read");
    expect(refused(() => sys.fs.sync.writeFile(picked + "/a.txt", "x")), "not written");
  });

  await check("every file of a multiple pick, none of a save dialog's", async () => {
    equal(await Window.this.selectFile({ mode: "open-multiple" }), [URL.fromPath(picked + "/b.txt")], "picked");
    equal(stat(picked + "/b.txt").size, 3, "the second file");
    equal(await Window.this.selectFile({ mode: "save" }), URL.fromPath(picked + "/other.txt"), "save target");
    expect(refused(() => stat(picked + "/other.txt")), "a save target stays closed");
  });

  // Answered once this page has gone.
  Window.this.selectFile({ mode: "open", caption: "held" });
  note("done");
}

run();
