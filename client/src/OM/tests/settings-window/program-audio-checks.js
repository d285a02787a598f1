// The program's Preferences window opened on its Audio tab, over the program's settings and audio-device objects
// and a private sound server: the server's speakers and microphone are listed under "Same as System", a speaker
// plugged in while the tab is open is offered at once, and choosing a speaker reaches the audio controller and the
// stored preferences. Reported through ScriptOM.probe as "ok:<name>" or "fail:<name>: why"; each screenshot waits
// for the test with probe.shot(boxes).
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

const listed = (name) => all("select[name=" + name + "] option").map((o) => o.value);
const chosen = (name) => {
  const select = q("select[name=" + name + "]");
  return select ? select.value : undefined;
};

async function run() {
  document.body.patch([<SettingsWindow />]);
  await waitFor(() => listed("playout_device").length > 0, "the speaker list");
  await document.fonts.ready;

  await check("the Audio tab is offered and current", async () => {
    const current = q("button.settings-tab.current");
    expect(current && current.getAttribute("panel") === "audio", "current tab " + (current && current.getAttribute("panel")));
    expect(q(".audio-panel h2").textContent.trim() === "Audio", "caption " + q(".audio-panel h2").textContent);
  });

  await check("the sound server's devices are listed under the system's entry", async () => {
    const speakers = listed("playout_device").join("|");
    expect(speakers === "Same as System|Speakers|Desk Phone", "speakers " + speakers);
    const mics = listed("record_device").join("|");
    expect(mics === "Same as System|Built-in Mic", "microphones " + mics);
    expect(chosen("playout_device") === "Same as System" && chosen("record_device") === "Same as System",
           "chosen " + chosen("playout_device") + " / " + chosen("record_device"));
    expect(!q("select[name=playout_device]").disabled && !q(".audio-panel .no-devices"), "the lists are usable");
  });

  await shot("audio", {
    speakers: boxOf(q("select[name=playout_device]")),
    mic: boxOf(q("select[name=record_device]")),
    tab: boxOf(q("button.settings-tab.current")),
  });

  await check("a speaker plugged in while the tab is open is offered at once", async () => {
    expect(probe().act("plug"), "the headset added to the sound server");
    await waitFor(() => listed("playout_device").includes("Headset"), "the headset in the list");
    expect(chosen("playout_device") === "Same as System", "the choice kept: " + chosen("playout_device"));
  });

  await check("choosing a speaker reaches the audio controller and the preferences", async () => {
    const select = q("select[name=playout_device]");
    select.value = "Desk Phone";
    select.dispatchEvent(new Event("change", { bubbles: true }));
    await waitFor(() => probe().act("chose-desk"), "Desk Phone applied");
    await waitFor(() => chosen("playout_device") === "Desk Phone", "Desk Phone shown as chosen");
    await shot("chosen", { speakers: boxOf(q("select[name=playout_device]")) });
  });

  await check("leaving the tab writes the choice to the stored preferences", async () => {
    q("button.settings-tab[panel=general]").click();
    await waitFor(() => q(".settings-tab.current[panel=general]"), "the General tab");
    expect(probe().act("stored"), "the stored preferences name Desk Phone");
  });

  probe().note("done");
}

run().catch((e) => probe().note("fail:run: " + (e && e.message ? e.message : String(e))));
