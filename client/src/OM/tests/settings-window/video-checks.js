// The Video tab's background choices as a user sees them: the tiles, blur, a picture of the user's own, the add-on's
// errors and its installation, reported to the test through ScriptOM.probe as "ok:<name>" or "fail:<name>: why";
// each screenshot waits for the test with probe.shot(boxes).
import { lookAtPage } from "./page-look.js";
import { VideoPanelView } from "./settings/panels/video.js";

const probe = () => ScriptOM.probe;
const vb = () => ScriptOM.virtualBackground;
const settle = (ms = 0) => new Promise((resolve) => setTimeout(resolve, ms));
const q = (selector) => document.querySelector(selector);
const all = (selector) => Array.from(document.querySelectorAll(selector));
const text = (selector) => (q(selector) ? q(selector).textContent.replace(/\s+/g, " ").trim() : undefined);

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
const box = (selector) => boxOf(q(selector));

async function shot(name, boxes) {
  await settle(50);
  await lookAtPage(name);
  probe().note("shot:" + name + ":" + Object.entries(boxes).map(([k, v]) => k + "=" + v).join(";"));
  await waitFor(() => probe().shotTaken(name), "the screenshot " + name, 8000);
}

const tileOf = (effect) => all(".vb-tile[effect]").find((t) => t.getAttribute("effect") === effect);
const named = (suffix) => all(".vb-tile.image").find((t) => t.getAttribute("effect").endsWith(suffix));
const imagesShown = () => all(".vb-tile img").every((img) => img.complete && img.naturalWidth > 0);
const selected = () => all(".vb-tile.selected").map((t) => t.getAttribute("effect") || "custom");

async function run() {
  document.body.patch([<div class="settings-window"><section class="panel-view"><VideoPanelView /></section></div>]);
  await waitFor(() => q(".video-panel .vb-tiles"), "the background tiles");
  await document.fonts.ready;

  await check("none, blur, the built-in pictures and Custom, none chosen", async () => {
    const effects = all(".vb-tiles > .vb-tile").map((t) => t.getAttribute("effect") || "custom");
    expect(effects.length === 6 && effects[0] === "none" && effects[1] === "blur" && effects[5] === "custom",
           "tiles " + effects.join());
    expect(named("/default/dawn.png") && named("/default/lagoon.png") && named("/default/studio.png"),
           "the three built-in pictures");
    expect(text(".vb-heading") === "Virtual Background", "the heading " + text(".vb-heading"));
    expect(tileOf("none").title === "None" && tileOf("blur").title === "Blur", "the tiles' names");
    expect(!q(".vb-remove"), "built-in pictures cannot be removed");
    expect(!q(".vb-error") && !q(".vb-installing") && !q(".not-supported"), "no error, no installation");
    expect(selected().join() === "none", "chosen " + selected().join());
    await waitFor(imagesShown, "the pictures drawn");
    await shot("choices", {
      none: boxOf(tileOf("none")),
      blur: boxOf(tileOf("blur")),
      dawn: boxOf(named("/dawn.png")),
      lagoon: boxOf(named("/lagoon.png")),
    });
  });

  await check("blur is chosen and marked", async () => {
    tileOf("blur").click();
    await waitFor(() => selected().join() === "blur", "blur marked");
    expect(probe().act("applied-blur"), "the add-on asked for blur");
    await shot("blur", { none: boxOf(tileOf("none")), blur: boxOf(tileOf("blur")) });
  });

  await check("a picture of the user's own is added, shown, chosen and marked", async () => {
    q(".vb-custom").click();
    await waitFor(() => all(".vb-tile.image").length === 4, "the user's picture among the tiles");
    expect(probe().act("chooser-asked"), "the file chooser's caption and types");
    const mine = all(".vb-tile.image").find((t) => q(".vb-remove") && t.contains(q(".vb-remove")));
    expect(mine && /\/\d+\.png$/.test(mine.getAttribute("effect")), "the user's tile " + (mine && mine.getAttribute("effect")));
    expect(selected().join() === "blur", "adding chooses nothing: " + selected().join());
    mine.click();
    await waitFor(() => selected().join() === mine.getAttribute("effect"), "the picture marked");
    expect(probe().act("applied-picture"), "the add-on asked for the picture");
    await waitFor(imagesShown, "the picture drawn");
    await shot("picture", { picture: boxOf(mine), remove: box(".vb-remove"), blur: boxOf(tileOf("blur")) });
  });

  await check("an add-on that cannot run shows its words and drops the choice", async () => {
    expect(probe().act("addon-no-more-tries"), "the add-on's report");
    await waitFor(() => q(".vb-error"), "the error");
    expect(text(".vb-error").startsWith("Virtual Background doesn’t seem to be compatible with your hardware"),
           "the words " + text(".vb-error"));
    expect(!q(".vb-reinstall"), "no reinstall for this error");
    await waitFor(() => selected().join() === "none", "none chosen");
    await shot("error", { error: box(".vb-error") });
  });

  await check("a broken installation offers Reinstall, which installs with progress and can be cancelled", async () => {
    expect(probe().act("addon-launch-failed"), "the add-on's report");
    await waitFor(() => q(".vb-reinstall"), "Reinstall");
    expect(text(".vb-inconsistent .vb-error").startsWith("Something went wrong. Please reinstall"),
           "the words " + text(".vb-inconsistent .vb-error"));
    expect(text(".vb-inconsistent .vb-cancel") === "Cancel", "Cancel beside it");
    q(".vb-reinstall").click();
    await waitFor(() => text(".vb-progress") === "Installing 1%", "the installation started " + text(".vb-progress"));
    expect(!q(".vb-error"), "the error gone");
    expect(text(".vb-heading") === "Virtual Background:", "the heading while installing " + text(".vb-heading"));
    expect(all(".vb-tile").every((t) => t.classList.contains("disabled")), "the tiles disabled while installing");
    expect(probe().act("download-half"), "the download's progress");
    await waitFor(() => text(".vb-progress") === "Installing 51%", "51% " + text(".vb-progress"));
    await shot("installing", { progress: box(".vb-progress"), none: boxOf(tileOf("none")) });
    q(".vb-installing .vb-cancel").click();
    await waitFor(() => !q(".vb-installing"), "the installation gone");
    expect(probe().act("cancelled"), "the installer cancelled");
    expect(all(".vb-tile.disabled").length === 0, "the tiles usable again");
  });

  await check("removing the user's picture takes its file and its tile away", async () => {
    q(".vb-remove").click();
    await waitFor(() => all(".vb-tile.image").length === 3, "three pictures left");
    expect(!q(".vb-remove"), "no removable tile");
    expect(probe().act("picture-file-gone"), "the file removed");
  });

  await check("five pictures of the user's own are the limit", async () => {
    expect(!q(".vb-custom").classList.contains("disabled") && q(".vb-custom").title === "", "Custom open below five");
    expect(probe().act("five-pictures"), "five pictures in the folder");
    await waitFor(() => all(".vb-remove").length === 5, "five removable tiles");
    expect(q(".vb-custom").classList.contains("disabled"), "Custom disabled");
    expect(q(".vb-custom").title === "Please delete some background images before uploading the new one",
           "the tooltip " + q(".vb-custom").title);
    q(".vb-custom").click();
    await settle(100);
    expect(probe().act("chooser-asked-once"), "no file chooser at the limit");
  });

  await check("an unsupported system says so and offers no choice", async () => {
    expect(probe().act("unsupported"), "the add-on not allowed");
    await waitFor(() => q(".not-supported"), "the marker");
    expect(text(".not-supported .vb-popup").startsWith("Your system is not supported"), "the popup " + text(".vb-popup"));
    // The page alone has no panel object, so no web site to link to.
    expect(!q(".not-supported a"), "no link without a web site");
    expect(all(".vb-tile").every((t) => t.classList.contains("disabled")), "every tile disabled");
    tileOf("blur").click();
    await settle(50);
    expect(selected().join() === "none", "a click on a disabled tile chooses nothing: " + selected().join());
  });

  probe().note("done");
}

run().catch((e) => probe().note("fail:run: " + (e && e.message ? e.message : String(e))));
