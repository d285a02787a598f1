// The Updates tab as a user sees it through a check and what it found (an update and its download, nothing to do,
// or a failure; the test names its case as the probe's "case:<name>"), reported to the test through ScriptOM.probe as
// "ok:<name>" or "fail:<name>: why"; each screenshot waits for the test with probe.shot(points).
import { lookAtPage } from "./page-look.js";
import { SettingsWindow } from "./settings/settings.js";

const probe = () => ScriptOM.probe;
const settle = (ms = 0) => new Promise((resolve) => setTimeout(resolve, ms));
const q = (selector) => document.querySelector(selector);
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
  throw new Error("timed out waiting for " + what + "; view: " + document.body.innerHTML.slice(0, 800));
}

// The element's box as "left,top,right,bottom".
function box(selector) {
  const r = q(selector).getBoundingClientRect();
  return [r.left, r.top, r.right, r.bottom].map(Math.round).join(",");
}

async function shot(name, points) {
  await settle(50);
  await lookAtPage(name);
  probe().note("shot:" + name + ":" + Object.entries(points).map(([k, v]) => k + "=" + v).join(";"));
  await waitFor(() => probe().shotTaken(name), "the screenshot " + name, 8000);
}

async function run() {
  document.body.patch([<SettingsWindow />]);
  await waitFor(() => q(".updates-panel"), "the Updates panel");
  await document.fonts.ready;

  await check("opening the tab checks, with a spinner", async () => {
    expect(q("button.settings-tab.current").getAttribute("panel") === "updates", "the Updates tab current");
    await waitFor(() => q(".updates-panel .spinner"), "the spinner");
    expect(/^Corvana version \d+\.\d+\.\d+$/.test(text(".current-version")), "the version line " + text(".current-version"));
    expect(!q(".new-version") && !q(".up-to-date") && !q(".check-failed"), "no outcome while checking");
    await shot("checking", { spinner: box(".updates-panel .spinner") });
  });

  const outcome = ["offered", "up-to-date", "check-failed"].find((name) => probe().act("case:" + name));
  // The check's end shows one outcome, and only one.
  const ended = () => !q(".updates-panel .spinner") && (q(".new-version") || q(".up-to-date") || q(".check-failed"));
  const shown = () => [".new-version", ".up-to-date", ".check-failed"].filter((s) => q(s)).join(" ");

  if (outcome === "up-to-date") {
    await check("a check without an update says the program is up to date", async () => {
      await waitFor(ended, "the check's end");
      expect(shown() === ".up-to-date", "only up to date shown: " + shown());
      expect(text(".up-to-date") === "Corvana is up to date.", "the line " + text(".up-to-date"));
      expect(/^Corvana version \d+\.\d+\.\d+$/.test(text(".current-version")), "the version line " + text(".current-version"));
      await shot("up-to-date", { line: box(".up-to-date") });
    });
    probe().note("done");
    return;
  }
  if (outcome === "check-failed") {
    await check("a check that failed says so and why", async () => {
      await waitFor(ended, "the check's end");
      expect(shown() === ".check-failed", "only the failure shown: " + shown());
      expect(text(".check-failed-title") === "Could not check for updates.", "the title " + text(".check-failed-title"));
      expect(text(".check-failed-reason") === "The server answered 404", "the reason " + text(".check-failed-reason"));
      await shot("check-failed", { title: box(".check-failed-title"), reason: box(".check-failed-reason") });
    });
    probe().note("done");
    return;
  }

  await check("the offered version with its changelog as Markdown", async () => {
    await waitFor(() => q(".new-version"), "the offered version");
    expect(!q(".updates-panel .spinner"), "the spinner gone");
    expect(shown() === ".new-version", "only the offer shown: " + shown());
    expect(text(".new-version h3") === "New version is available", "the heading " + text(".new-version h3"));
    expect(text(".offered-version") === "Version 9.0.0", "the version " + text(".offered-version"));
    await waitFor(() => q(".whats-new .changelog strong"), "what's new");
    expect(text(".whats-new .changelog strong") === "Faster", "bold " + text(".whats-new .changelog strong"));
    expect(document.querySelectorAll(".whats-new .changelog li").length === 2, "two items of what's new");
    expect(text(".previous-versions .changelog h4") === "Version 8.0.0", "the earlier version's header");
    expect(!text(".previous-versions").includes("Faster"), "the new version's notes not among the earlier ones");
    expect(text(".update-button") === "Update", "the button " + text(".update-button"));
    await shot("offered", { heading: box(".new-version h3"), button: box(".update-button"), bold: box(".whats-new strong") });
  });

  await check("the update shows its download's progress", async () => {
    q(".update-button").click();
    await waitFor(() => probe().act("held"), "the package held half-way");
    await waitFor(() => /^Loading [1-9][0-9]?%$/.test(text(".update-button") || ""), "Loading N%");
    expect(q(".update-button").disabled, "the button disabled while loading");
    probe().note("seen:" + text(".update-button"));
    await shot("loading", { button: box(".update-button") });
  });

  await check("a package that cannot be installed gives the button back", async () => {
    probe().act("release");
    await waitFor(() => text(".update-button") === "Update" && !q(".update-button").disabled, "the button back", 6000);
    expect(probe().act("refused"), "the download ended and nothing ran");
  });

  probe().note("done");
}

run().catch((e) => probe().note("fail:run: " + (e && e.message ? e.message : String(e))));
