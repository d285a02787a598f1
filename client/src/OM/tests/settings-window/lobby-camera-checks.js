// Checks of the lobby window on its camera page over the program's cameras controller, reported through
// ScriptOM.probe as "ok:<name>" or "fail:<name>: why"; "shot:<name>" waits for the test's screenshot of the preview
// box it reported as "box:preview=x,y,w,h".
import { lookAtPage } from "./page-look.js";
const probe = () => ScriptOM.probe;
const settle = (ms = 0) => new Promise((resolve) => setTimeout(resolve, ms));
const q = (selector) => document.querySelector(selector);
const qq = (selector) => [...document.querySelectorAll(selector)];
const text = (el) => (el ? el.textContent.replace(/\s+/g, " ").trim() : "");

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

async function waitFor(condition, what, tries = 1200) {
  for (let i = 0; i < tries; ++i) {
    if (condition()) return;
    await settle(25);
  }
  throw new Error("timed out waiting for " + what + "; lobby: " + (q(".lobby") ? q(".lobby").outerHTML.slice(0, 600) : "none"));
}

async function shot(name, element) {
  await settle(100);
  const r = element.getBoundingClientRect();
  probe().note("box:preview=" + [r.left, r.top, r.width, r.height].map(Math.round).join());
  await lookAtPage(name);
  probe().note("shot:" + name);
  await waitFor(() => probe().shotTaken(name), "the screenshot " + name, 4000);
}

const videoButton = () => q(".camera-toolbar button.video");

async function run() {
  await waitFor(() => q(".lobby .page.choose-video-options"), "the camera page");

  await check("the lobby window has its fixed size, centred on the work area", async () => {
    const ratio = window.devicePixelRatio || 1;
    const [x, y, w, h] = Window.this.screenBox("workarea");
    const want = [Math.round(x + (w - 614 * ratio) / 2), Math.round(y + (h - 464 * ratio) / 2), 614 * ratio, 464 * ratio];
    await waitFor(() => Window.this.box("xywh").join() === want.join(), "the window at " + want.join());
    expect(!Window.this.isMaximizable, "not maximizable");
  });

  await check("the avatar and the name until the camera starts", async () => {
    expect(q(".preview.camera-off .user.avatar"), "the avatar");
    const name = text(q(".preview.camera-off .name"));
    expect(name === "Ada Lovelace", "the name " + name);
    expect(videoButton().title === "Start video" && !videoButton().hasAttribute("disabled"), "Start video");
  });
  await shot("camera-off", q(".choose-video-options .preview"));

  await check("Start video starts the camera and the preview shows its picture", async () => {
    videoButton().click();
    await waitFor(() => q(".preview.self-view"), "the self view");
    expect(q(".preview.self-view").getAttribute("src") === "256", "the self view's stream");
    await waitFor(() => videoButton().title === "Stop video", "Stop video");
    expect(q(".camera-toolbar .video-button[on]"), "the button drawn on");
  });
  await shot("live", q(".preview.self-view"));

  await check("the camera menu lists both cameras and a choice reaches the cameras controller", async () => {
    q(".camera-toolbar .video-button .chevron").click();
    await waitFor(() => q("menu.toolbar-menu"), "the camera menu");
    const entries = qq("menu.toolbar-menu li").map((li) => text(li) + (li.hasAttribute("checked") ? "*" : ""));
    expect(entries[0] === "Select a Camera", "header " + entries.join("|"));
    expect(entries.includes("Camera A") || entries.includes("Camera A*"), "Camera A in " + entries.join("|"));
    expect(entries.includes("Camera B"), "Camera B unticked in " + entries.join("|"));
    expect(entries.slice(-2).join("|") === "Choose Virtual Background|Video settings", entries.join("|"));
    const b = qq("menu.toolbar-menu li").find((li) => text(li) === "Camera B");
    b.click();
    await waitFor(() => probe().act("chose-b"), "Camera B chosen");
    await waitFor(() => !q("menu.toolbar-menu"), "the menu closed");
  });

  await check("a refused camera shows the avatar again and holds the video button", async () => {
    videoButton().click();
    await waitFor(() => q(".preview.camera-off") && videoButton().title === "Start video", "stopped: the avatar");
    videoButton().click();
    await waitFor(() => !q(".preview.camera-off"), "starting again");
    probe().act("refuse");
    const held = () => q(".preview.camera-off") && videoButton().hasAttribute("disabled");
    await waitFor(held, "the avatar and a held button");
    videoButton().click();
  });

  probe().note("done");
}

run().catch((e) => probe().note("fail:run: " + (e && e.message ? e.message : String(e))));
