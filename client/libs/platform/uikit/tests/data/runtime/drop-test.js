// A drop zone over the whole page: each dropped file it hands on is noted with the size the page can read of it.
import { note } from "./checks.js";
import * as sys from "@sys";

async function run() {
  const { DropZone } = await import("/libs/drop-zone.js");
  const zone = document.getElementById("zone");
  DropZone.call(zone, { filter: "*.txt" });
  zone.addEventListener("file-drop", (evt) => {
    for (const url of evt.detail || []) {
      const path = URL.toPath(url);
      let size = "refused";
      try {
        const st = sys.fs.sync.stat(path);
        size = st ? String(st.size) : "none";
      } catch (e) {
        // not readable for this page
      }
      note("dropped:" + path + "=" + size);
    }
    note("drop-done");
  });
  requestAnimationFrame(() => requestAnimationFrame(() => note("done")));
}

run();
