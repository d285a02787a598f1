// The whiteboard object as page script meets it, outside a meeting and then in one with the presenter's painter;
// each check is reported as "ok:<name>" or "fail:<name>: why".
import { check, expect, probe, waitFor } from "./page-checks.js";

const wb = () => ScriptOM.meeting.screenSharing.whiteboard;
const KEYS = "tool,presenting,visible,hostControls,toolbarVisible,watchingAnnotationsAllowed," +
  "presentingAnnotationsAllowed,color";

async function step(name) {
  probe().note("step:" + name);
  await waitFor(() => probe().shotTaken(name), "the test's step " + name, 2400);
}

async function run() {
  await check("outside a meeting every call gives undefined", async () => {
    expect(wb().getState() === undefined, "state: " + JSON.stringify(wb().getState()));
    const calls = [["setTool", "pen"], ["setColor", "#FF0000"], ["clear", true], ["deleteArrows", true], ["undo"],
      ["getWhiteboardSnapshot"], ["setAnnotationsAllowed", true], ["showToolbar", true], ["setSize", 800, 600],
      ["setFileReady", "", ""], ["saveTool"], ["restoreTool"]];
    for (const [name, ...args] of calls) expect(wb()[name](...args) === undefined, name);
  });
  await step("outside");
  await check("in a meeting the state has the eight keys in order", async () => {
    const s = wb().getState();
    expect(Object.keys(s).join() === KEYS, "keys: " + Object.keys(s).join());
    expect(s.tool === "none" && s.presenting === true && s.color === "#2773a7", JSON.stringify(s));
  });
  await check("tool names are exact", async () => {
    const rows = [["pen", "pen"], ["Pen", "none"], ["arrow", "arrow"], [3, "none"], ["eraser", "eraser"], ["", "none"]];
    for (const [given, tool] of rows) {
      expect(wb().setTool(given) === undefined, "setTool answers undefined");
      expect(wb().getState().tool === tool, JSON.stringify(given) + " gave " + wb().getState().tool);
    }
  });
  await check("saving the tool twice then restoring leaves none", async () => {
    wb().setTool("pen");
    wb().saveTool();
    wb().saveTool();
    wb().restoreTool();
    expect(wb().getState().tool === "none", wb().getState().tool);
  });
  await check("a colour is kept as given, and the toolbar stays closed for the presenter", async () => {
    wb().setColor("#00FF00");
    wb().setColor("#00FF00");
    wb().showToolbar(true);
    const s = wb().getState();
    expect(s.color === "#00FF00" && s.toolbarVisible === false, JSON.stringify(s));
  });
  await check("sizes with a zero side are ignored", async () => {
    wb().setSize(0, 300);
    wb().setSize(700, 0);
    wb().setSize(700, 500);
  });
  await check("a snapshot is asked for and the call returns at once", async () => {
    expect(wb().getWhiteboardSnapshot() === undefined, "undefined");
    expect(wb().getWhiteboardSnapshot() === undefined, "undefined again");
  });
  probe().note("done");
}

run().catch((e) => probe().note("fail:run: " + (e && e.message ? e.message : String(e))));
