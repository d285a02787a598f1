// Checks of the meeting toolbar's whiteboard button as a watcher in compact view meets it, over the main screen-share
// slot: reported through ScriptOM.probe, the test compares the pixels at the boxes noted before each "shot:<name>".
import { check, expect, lookAtPage, probe, waitFor } from "./page-checks.js";
import { WhiteboardButton } from "./meeting/whiteboard.js";
import { Slot } from "./video/videos.js";

const q = (selector) => document.querySelector(selector);

function noteBox(name, el, dx, dy) {
  const r = el.getBoundingClientRect();
  const x = dx === undefined ? r.left + r.width / 2 : r.left + dx;
  const y = dy === undefined ? r.top + r.height / 2 : r.top + dy;
  probe().note("box:" + name + "=" + [x - 1, y - 1, 2, 2].map(Math.round).join());
}

async function shot(name) {
  await lookAtPage(name);
  probe().note("shot:" + name);
  await waitFor(() => probe().shotTaken(name), "the test's look at " + name, 4000);
}

const slot = { type: "screen-sharing", streamId: 300, primaryIdentifier: "Presenter" };

async function run() {
  document.body.append(
    <div style="width:640px">
      <div style="display:flex;height:64px;background:#2b3034">
        <WhiteboardButton />
      </div>
      <div class="videos" style="position:relative;width:640px;height:360px">
        <Slot slot={slot} key="0" ismain={true} mainOnly={true} cell="width:640px;height:360px" />
      </div>
    </div>,
  );
  const button = () => q("button.tb-button.whiteboard");
  // The box where the slot's drawing toolbar shows, in the slot's bottom band, right of its last button.
  const bandBox = () => {
    const r = q(".slot").getBoundingClientRect();
    probe().note("box:band=" + [r.right - 5, r.bottom - 12, 2, 2].map(Math.round).join());
  };
  await waitFor(() => !!button() && !!q(".slot"), "the button and the slot");
  await check("at first the button is up and the slot shows no drawing toolbar", async () => {
    expect(!button().hasAttribute("toggled"), "button toggled");
    expect(!q(".slot .wb-toolbar"), "a toolbar on the slot");
  });
  noteBox("button", button(), 4, 4);
  bandBox();
  await shot("up");

  button().click();
  await waitFor(() => !!q(".slot .wb-toolbar:not(.hidden)"), "the drawing toolbar on the slot");
  await check("a press shows the drawing toolbar on the slot and presses the button", async () => {
    await waitFor(() => button().hasAttribute("toggled"), "the button pressed");
  });
  noteBox("button", button(), 4, 4);
  bandBox();
  // Beside its icon.
  noteBox("mouse", q(".slot .wb-toolbar button[wb_tool=none]"), 3);
  await shot("toolbar-shown");

  button().click();
  await waitFor(() => !q(".slot .wb-toolbar"), "the drawing toolbar gone");
  await check("a second press hides it again and lifts the button", async () => {
    await waitFor(() => !button().hasAttribute("toggled"), "the button up");
  });
  noteBox("button", button(), 4, 4);
  bandBox();
  await shot("toolbar-hidden");
  probe().note("done");
}

run().catch((e) => probe().note("fail:run: " + (e && e.message ? e.message : String(e))));
