// Elements with the image provider: an 800 by 600 one, then a smaller one attached after it, which goes again. Each
// step waits for the test's pictures.
import { probe, settle, waitFor } from "./page-checks.js";
import { answerFileRequests } from "./meeting/whiteboard/board.js";

// Each picture the whiteboard takes is saved where the test's file dialog says.
answerFileRequests(() => ScriptOM.meeting.screenSharing.whiteboard);

async function step(name) {
  probe().note("step:" + name);
  await waitFor(() => probe().shotTaken(name), "the test's step " + name, 2400);
}

async function run() {
  Window.this.move(0, 0, 980, 640);
  await waitFor(() => window.innerWidth >= 960 && window.innerHeight >= 620, "the window's size");
  await step("large");
  const small = document.createElement("div");
  small.id = "small";
  small.setAttribute("behavior", "image-provider");
  document.body.appendChild(small);
  // Behaviours come and go with the document's changes, after this script's turn.
  await settle(50);
  await step("small");
  small.remove();
  await settle(50);
  await step("small-gone");
  probe().note("done");
}

run().catch((e) => probe().note("fail:run: " + (e && e.message ? e.message : String(e))));
