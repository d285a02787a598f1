// The program's Preferences window opened on its Video tab, over the program's settings, camera and background
// objects: the tab is offered and current, the cameras are listed with the chosen one selected, the background
// choices are shown, and choosing another camera reaches the cameras controller. Reported through ScriptOM.probe as
// "ok:<name>" or "fail:<name>: why"; each screenshot waits for the test with probe.shot(boxes).
import { lookAtPage } from "./page-look.js";
import { SettingsWindow } from "./settings/settings.js";

const probe = () => ScriptOM.probe;
const settle = (ms = 0) => new Promise((resolve) => setTimeout(resolve, ms));
const q = (selector) => document.querySelector(selector);
const all = (selector) => Array.from(document.querySelectorAll(selector));

async function check(name, body) {
  try {
    await body();
    probe().note("ok:" + name);
  } catch (e) {
    probe().note("fail:" + name + ": " + (e && e.message ? e.message : String(e)));
  }
}

function expect(cond, what) {
  if (!cond) throw new Error(what);
}

async function waitFor(condition, what, tries = 2400) {
  for (let i = 0; i < tries; ++i) {
    if (condition()) return;
    await settle(25);
  }
  throw new Error("timed out waiting for " + what + "; view: " + document.body.innerHTML.slice(0, 1200));
}

function boxOf(element) {
  const r = element.getBoundingClientRect();
  return [r.left, r.top, r.right, r.bottom].map(Math.round).join(",");
}

async function shot(name, boxes) {
  await settle(50);
  await lookAtPage(name);
  probe().note("shot:" + name + ":" + Object.entries(boxes).map(([k, v]) => k + "=" + v).join(";"));
  await waitFor(() => probe().shotTaken(name), "the screenshot " + name, 8000);
}

const tileOf = (effect) => all(".vb-tile[effect]").find((t) => t.getAttribute("effect") === effect);
const options = () => all("select[name=video_devices] option").map((o) => o.value + "=" + o.textContent.trim());

async function run() {
  // The dialog's window takes the size its component asks for.
  const [x, y] = Window.this.box("xywh");
  Window.this.move(x, y, 760, 560);
  await waitFor(() => window.innerWidth === 760 && window.innerHeight === 560, "the dialog's size");
  document.body.patch([<SettingsWindow />]);
  await waitFor(() => q(".video-panel select[name=video_devices] option[value=cam-b]"), "the camera list");
  await waitFor(() => q(".video-panel .vb-tiles") && all(".vb-tile img").every((i) => i.complete),
                "the background choices");
  await document.fonts.ready;

  await check("the Video tab is offered and current", async () => {
    const current = q("button.settings-tab.current");
    expect(current && current.getAttribute("panel") === "video", "current tab " + (current && current.getAttribute("panel")));
    expect(current.textContent.trim() === "Video", "caption " + current.textContent);
  });

  await check("the cameras are listed with the automatic choice selected", async () => {
    const listed = options();
    expect(listed.join("|") === "auto=Automatically selected - Synthetic test camera|cam-a=Synthetic test camera|cam-b=Camera B",
           "options " + listed.join("|"));
    const select = q("select[name=video_devices]");
    expect(!select.disabled && select.value === "auto", "selection " + select.value);
    expect(probe().act("capturing"), "the shown tab holds one capture request");
  });

  await check("the background choices are shown", async () => {
    expect(tileOf("none") && tileOf("blur") && q(".vb-custom"), "none, blur and Custom");
    expect(q(".vb-tile.selected") === tileOf("none"), "none chosen");
  });

  const picture = () => {
    const canvas = q(".camera-preview.self-view canvas");
    return canvas && canvas.width > 0;
  };
  await check("the preview shows the camera's live picture", async () => {
    await waitFor(picture, "the camera's picture in the preview");
  });

  await shot("video", {
    preview: boxOf(q(".camera-preview.self-view")),
    select: boxOf(q("select[name=video_devices]")),
    none: boxOf(tileOf("none")),
    blur: boxOf(tileOf("blur")),
    tab: boxOf(q("button.settings-tab.current")),
  });

  await check("choosing another camera reaches the cameras controller", async () => {
    const select = q("select[name=video_devices]");
    select.value = "cam-b";
    select.dispatchEvent(new Event("change", { bubbles: true }));
    await waitFor(() => probe().act("chose-b"), "Camera B chosen");
    await waitFor(() => q("select[name=video_devices]").value === "cam-b", "Camera B shown as chosen");
  });

  await check("the preview shows the chosen camera's picture", async () => {
    await waitFor(picture, "Camera B's picture in the preview");
    await shot("cam-b", { preview: boxOf(q(".camera-preview.self-view")) });
  });

  await check("a camera that fails to start shows the error until Refresh", async () => {
    expect(probe().act("refuse"), "the camera's failure reported");
    await waitFor(() => q(".camera-error"), "the error");
    expect(q(".camera-error .error").textContent.trim() === "Unable to receive video feed", "error words");
    expect(q(".camera-preview.black"), "a black picture");
    await shot("refused", { error: boxOf(q(".camera-error .error")), refresh: boxOf(q("button.refresh-capture")) });
    q("button.refresh-capture").click();
    await waitFor(() => !q(".camera-error"), "the error gone after Refresh");
    expect(probe().act("capturing"), "Refresh takes the request again");
    await waitFor(picture, "the picture back after Refresh");
    await shot("refreshed", { preview: boxOf(q(".camera-preview.self-view")) });
  });

  await check("leaving the tab or the window gives the camera back", async () => {
    q("button.settings-tab[panel=general]").click();
    await waitFor(() => q(".settings-tab.current[panel=general]"), "the General tab");
    expect(probe().act("released"), "a request still held after General was chosen");
    q("button.settings-tab[panel=video]").click();
    await waitFor(() => q(".video-panel select[name=video_devices]"), "the Video tab again");
    expect(probe().act("capturing"), "the tab shown again holds one request");
    // As the dialog does when it closes.
    q(".settings-window").onclose(null);
    expect(probe().act("released"), "a request still held after the window closed");
  });

  probe().note("done");
}

run().catch((e) => probe().note("fail:run: " + (e && e.message ? e.message : String(e))));
