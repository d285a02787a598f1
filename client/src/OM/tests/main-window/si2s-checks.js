// Checks of the share-selection window as a user meets it, reported to the test through ScriptOM.probe; the test
// compares the window's pixels at the boxes noted before each "shot:<name>".
import { check, expect, lookAtPage, probe, waitFor } from "./page-checks.js";

const q = (selector) => document.querySelector(selector);
const qa = (selector) => [...document.querySelectorAll(selector)];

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

async function run() {
  await waitFor(() => qa(".tile").length === 4, "the four tiles");
  await check("both monitors, the chooser and the whiteboard are offered; Continue waits for a choice", async () => {
    const labels = qa(".tile .tile-label").map((el) => el.textContent);
    expect(labels.join("|") === "Desktop 1|Desktop 2|Choose apps|Whiteboard", "tiles: " + labels.join("|"));
    const sources = qa(".tile .tile-picture.video-stream").map((el) => el.getAttribute("src"));
    expect(sources.join() === "350,351", "each monitor's live picture: " + sources.join());
    expect(q("button.continue").hasAttribute("disabled"), "Continue disabled");
    expect(!q(".share-boxes"), "no options before a choice");
  });
  noteBox("continue", q("button.continue"));
  noteBox("tile-edge", qa(".tile")[1], 1, 50);
  await shot("nothing-chosen");

  qa(".tile")[1].click();
  await waitFor(() => !q("button.continue").hasAttribute("disabled"), "Continue enabled");
  await check("choosing the second monitor marks its tile and enables Continue", async () => {
    expect(qa(".tile")[1].classList.contains("selected"), "the tile marked");
    expect(qa(".tile.selected").length === 1, "one tile marked");
    expect(!!q("input.auto-share"), "the automatic-sharing box");
    const label = q("input.auto-share").parentElement.textContent.trim();
    expect(label === "Autoshare new items", "its label: " + label);
  });
  noteBox("continue", q("button.continue"));
  noteBox("tile-edge", qa(".tile")[1], 1, 50);
  await shot("monitor-chosen");

  // The chooser: each monitor's windows, the desktop entry hidden.
  qa(".tile")[2].click();
  await waitFor(() => qa(".tile.selected").length === 1 && qa(".tile")[2].classList.contains("selected"), "the chooser tile");
  q("button.continue").click();
  await waitFor(() => qa(".monitor-item").length === 2, "the chooser's monitors");
  await check("the chooser lists the test windows under their monitors", async () => {
    const names = (i) => qa(".monitor-item")[i].querySelectorAll(".select_app:not([hidden]) .app-name");
    const left = [...names(0)].map((el) => el.textContent).join("|");
    const right = [...names(1)].map((el) => el.textContent).join("|");
    expect(left === "Editor", "first monitor: " + left);
    expect(right === "Notes|Viewer", "second monitor: " + right);
    expect(qa(".select_app[hidden]").length === 2, "the desktop entries hidden");
    const titles = qa(".monitor-title span").map((el) => el.textContent);
    expect(titles[1] === "Desktop 2 - Select all apps.", "title: " + titles[1]);
    expect(!!q(".preview-area.placeholder"), "the placeholder before a monitor is chosen");
    expect(q(".choose-apps-view button.continue").hasAttribute("disabled"), "Continue disabled");
  });
  noteBox("preview", q(".preview-area"), 20, 20);
  await shot("chooser");

  const box = qa("input.select_monitor")[1];
  box.checked = true;
  box.dispatchEvent(new Event("change", { bubbles: true }));
  await waitFor(() => !!q(".preview-area.video-stream"), "the preview of the chosen monitor");
  await check("choosing a monitor in the chooser previews it and enables Continue", async () => {
    expect(q(".preview-area.video-stream").getAttribute("src") === "351", "the second monitor's live picture");
    expect(!q(".choose-apps-view button.continue").hasAttribute("disabled"), "Continue enabled");
    expect(qa(".monitor-item")[1].querySelectorAll(".select_app.checked").length === 3, "all its items chosen");
  });
  q(".choose-apps-view button.continue").click();
  probe().note("done");
}

run().catch((e) => probe().note("fail:run: " + (e && e.message ? e.message : String(e))));
