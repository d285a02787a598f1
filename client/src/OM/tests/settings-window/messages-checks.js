// The Messages tab as the user drives it, reported to the test through ScriptOM.probe as "ok:<name>" or
// "fail:<name>: why"; after each step the native side checks the whole preferences record (probe.act).
import { lookAtPage } from "./page-look.js";
import { MessagesPanelView } from "./settings/panels/messages.js";

const probe = () => ScriptOM.probe;
const settle = (ms = 0) => new Promise((resolve) => setTimeout(resolve, ms));
const q = (selector) => document.querySelector(selector);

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

async function waitFor(condition, what, tries = 800) {
  for (let i = 0; i < tries; ++i) {
    if (condition()) return;
    await settle(25);
  }
  throw new Error("timed out waiting for " + what);
}

const panel = () => ScriptOM.settings.panel("messages");

async function mount(key) {
  document.body.patch([<MessagesPanelView panel={panel()} key={key} />]);
  await waitFor(() => q(".messages-panel"), "the Messages panel");
}

async function run() {
  await mount("first");
  await document.fonts.ready;
  await lookAtPage("messages");
  // What the page set, read back after the restart.
  const set = {};
  for (const name of ["audio_notification", "user_avatars", "link_preview"]) {
    await check("toggle " + name, async () => {
      const box = q("input.toggle[name=" + name + "]");
      expect(box, "the toggle");
      const before = box.checked;
      box.click();
      await waitFor(() => q("input.toggle[name=" + name + "]").checked !== before, "the toggle turned");
      await settle(20);
      set[name] = String(!before);
      expect(probe().act("set:" + name + "=" + set[name]), "the native side's record (see its note)");
    });
  }
  for (const mode of ["None", "First"]) {
    await check("choice notification_mode " + mode, async () => {
      const select = q("select[name=notification_mode]");
      expect(select, "the choice");
      select.value = mode;
      select.dispatchEvent(new Event("change", { bubbles: true }));
      await settle(20);
      set.notification_mode = mode;
      expect(probe().act("set:notification_mode=" + mode), "the native side's record (see its note)");
    });
  }
  // A toggle after a choice keeps the choice.
  await check("toggle link_preview after a choice", async () => {
    const box = q("input.toggle[name=link_preview]");
    const before = box.checked;
    box.click();
    await waitFor(() => q("input.toggle[name=link_preview]").checked !== before, "the toggle turned");
    await settle(20);
    set.link_preview = String(!before);
    expect(probe().act("set:link_preview=" + set.link_preview), "the native side's record (see its note)");
  });
  await check("read back after a restart", async () => {
    // Leaving the tab saves the panel.
    panel().save({});
    expect(probe().act("restart"), "the record read again (see its note)");
    await mount("again");
    for (const name of ["audio_notification", "user_avatars", "link_preview"]) {
      const box = q("input.toggle[name=" + name + "]");
      expect(box && String(box.checked) === set[name], name + " shows " + (box && box.checked) + ", not " + set[name]);
    }
    const select = q("select[name=notification_mode]");
    expect(select && select.value === set.notification_mode, "notification_mode shows " + (select && select.value));
  });
  probe().note("done");
}

run().catch((e) => probe().note("fail:run: " + (e && e.message ? e.message : String(e))));
