import { check, expect, note } from "./checks.js";
import { picked, refused } from "./files-paths.js";
import * as sys from "@sys";

async function run() {
  await check("the next page has none of the last page's picks", async () => {
    for (const name of ["a.txt", "b.txt"]) {
      expect(refused(() => sys.fs.sync.stat(picked + "/" + name)), "refused: " + name);
    }
  });
  note("done");
}

run();
