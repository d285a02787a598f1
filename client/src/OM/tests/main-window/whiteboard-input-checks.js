// The whiteboard surface under real pointer and key input: the page reports where the surface lies and hands the
// test each step; the test moves, clicks, scrolls and types with the X test extension and reads what the
// whiteboard and the remote control received. Keys that reach the page are noted as "page-key:<key>".
import { probe, settle, waitFor } from "./page-checks.js";
import { reportBoardPosition } from "./meeting/whiteboard/board.js";

async function step(name) {
  probe().note("step:" + name);
  await waitFor(() => probe().shotTaken(name), "the test's step " + name, 2400);
}

async function run() {
  document.addEventListener("keydown", (evt) => probe().note("page-key:" + evt.key));
  let board = document.getElementById("board");
  await waitFor(() => !!board.nativeWhiteboard, "the surface's script object");
  reportBoardPosition(board);
  // The report follows 200 ms after mounting.
  await settle(400);
  const r = board.getBoundingClientRect();
  probe().note("board=" + [r.left, r.top, r.width, r.height].map(Math.round).join());
  await step("input");
  // The surface goes while the test holds the button down, and comes back.
  const parent = board.parentElement;
  board.remove();
  // The behaviour goes with the document's change, after this script's turn.
  await settle(50);
  probe().note("removed");
  await step("removed");
  board = document.createElement("div");
  board.id = "board";
  board.setAttribute("behavior", "whiteboard");
  parent.appendChild(board);
  await waitFor(() => !!board.nativeWhiteboard, "the new surface's script object");
  reportBoardPosition(board);
  await settle(400);
  probe().note("back");
  await step("back");
  probe().note("done");
}

run().catch((e) => probe().note("fail:run: " + (e && e.message ? e.message : String(e))));
