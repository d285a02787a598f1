// Checks of the watcher's drawing layer on the main screen-share slot: reported through ScriptOM.probe, the test
// delivers the painter and picks the pen at "act:<name>", and compares the pixels at the boxes noted before each
// "shot:<name>".
import { box, check, expect, probe, shot, waitFor } from "./page-checks.js";
import { Slot } from "./video/videos.js";

const q = (selector) => document.querySelector(selector);
const layer = () => q(".slot .scroll > .wb-layer:not(.hidden)");
const screen = () => q(".slot .scroll > .video-stream.screen");
const whiteboard = () => ScriptOM.meeting.screenSharing.whiteboard;

const slot = { type: "screen-sharing", streamId: 300, primaryIdentifier: "Presenter" };

function act(name) {
  expect(probe().act(name), "the test's step " + name);
}

// The slot's middle and a point below it, where the stroke goes and where it does not.
function measureStage() {
  box("middle", q(".slot"));
  box("below", q(".slot"), (r) => [r.left + r.width / 2 - 1, r.top + r.height / 2 + 39, 2, 2]);
}

async function run() {
  document.body.append(
    <div class="videos" style="position:relative;width:640px;height:360px">
      <Slot slot={slot} key="0" ismain={true} mainOnly={true} cell="width:640px;height:360px" />
    </div>,
  );
  await waitFor(() => !!screen(), "the slot's screen");
  await check("without the whiteboard the screen has no drawing layer", async () => {
    expect(!layer(), "a layer before the whiteboard is there");
  });
  await shot("no-layer", measureStage);

  act("painter");
  await waitFor(() => !!layer(), "the drawing layer", 400);
  await check("the layer lies on the watched screen's box", async () => {
    const a = layer().getBoundingClientRect();
    const b = screen().getBoundingClientRect();
    expect(
      [a.left, a.top, a.width, a.height].join() === [b.left, b.top, b.width, b.height].join(),
      "layer " + [a.left, a.top, a.width, a.height] + " screen " + [b.left, b.top, b.width, b.height],
    );
    expect(layer().getAttribute("src") === "500", "the layer draws " + layer().getAttribute("src"));
  });
  box("layer", layer(), (r) => [r.left, r.top, r.width, r.height]);

  act("toolbar");
  await waitFor(() => !!q(".slot .wb-toolbar:not(.hidden) button[wb_tool=pen]"), "the drawing toolbar", 400);
  box("pen", q(".slot .wb-toolbar button[wb_tool=pen]"));
  probe().note("pen-shown");
  await check("the pen chosen on the slot's toolbar", async () => {
    await waitFor(() => whiteboard().getState().tool === "pen", "the pen", 400);
    await waitFor(() => !!q(".slot .wb-toolbar button.wb-tool.chosen[wb_tool=pen]"), "the pen marked", 400);
  });
  // The layer is still the topmost thing under the stroke's path: the toolbar lies along the bottom.
  await check("the stroke's path is on the layer", async () => {
    const r = q(".slot").getBoundingClientRect();
    const at = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    expect(!!at && layer().contains(at), "the middle hits " + (at ? at.tagName + "." + at.className : "nothing"));
  });
  await shot("pen", measureStage);

  // The watcher saves what the slot shows from its toolbar.
  await check("the slot's toolbar offers Save", async () => {
    expect(!!q(".slot .wb-toolbar button.wb-save"), "no Save on the slot's toolbar");
    expect(/image-provider/.test(screen().getAttribute("behavior") || ""), "the screen renders no picture");
  });
  box("save", q(".slot .wb-toolbar button.wb-save"));
  probe().note("save-shown");
  await waitFor(() => probe().shotTaken("saved"), "the test's saved picture", 2400);

  act("stopped");
  await waitFor(() => !layer(), "the layer gone", 400);
  await shot("gone", measureStage);
  probe().note("done");
}

run().catch((e) => probe().note("fail:run: " + (e && e.message ? e.message : String(e))));
