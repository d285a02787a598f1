// The Preferences window as a new user goes through it, signing in on its Profile tab, reported to the test through ScriptOM.probe as
// "ok:<name>" or "fail:<name>: why"; the test's side of a step is asked for with probe.act(name), and each
// screenshot waits for the test with probe.shot(points).
import { lookAtPage } from "./page-look.js";
import { SettingsWindow } from "./settings/settings.js";

const probe = () => ScriptOM.probe;
const settle = (ms = 0) => new Promise((resolve) => setTimeout(resolve, ms));
const q = (selector) => document.querySelector(selector);
const text = (selector) => (q(selector) ? q(selector).textContent.trim() : undefined);
const tabs = () => [...document.querySelectorAll("button.settings-tab")].map((b) => b.getAttribute("panel"));
const current = () => (q("button.settings-tab.current") || { getAttribute: () => null }).getAttribute("panel");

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
  throw new Error("timed out waiting for " + what + "; view: " + document.body.innerHTML.slice(0, 800));
}

function type(input, value) {
  input.value = value;
  input.dispatchEvent(new Event("input", { bubbles: true }));
}

function choose(select, value) {
  select.value = value;
  select.dispatchEvent(new Event("change", { bubbles: true }));
}

function centre(selector) {
  const r = q(selector).getBoundingClientRect();
  return Math.round(r.left + 8) + "," + Math.round(r.top + r.height / 2);
}

// Hands the points to the test and waits until it has seen them on screen.
async function shot(name, points) {
  await settle(50);
  await lookAtPage(name);
  probe().note("shot:" + name + ":" + Object.entries(points).map(([k, v]) => k + "=" + v).join(";"));
  await waitFor(() => probe().shotTaken(name), "the screenshot " + name, 8000);
}

async function tab(id) {
  q("button.settings-tab[panel=" + id + "]").click();
  await settle(50);
}

async function run() {
  // The dialog's window takes the size its component asks for.
  const [x, y] = Window.this.box("xywh");
  Window.this.move(x, y, 760, 560);
  await waitFor(() => window.innerWidth === 760 && window.innerHeight === 560, "the dialog's size");
  document.body.patch([<SettingsWindow />]);
  await waitFor(() => q(".general-panel"), "the General panel");
  await document.fonts.ready;

  await check("signed out: General, Profile, Audio, Video, Advanced and Updates", async () => {
    expect(tabs().join(",") === "general,profile,audio,video,advanced,updates", "tabs " + tabs().join(","));
    expect(current() === "general", "General first, not " + current());
    expect(q("input[name=name]").value === "Ann", "the stored name, not " + q("input[name=name]").value);
    expect(q("select[name=lang]").options.length > 1, "languages offered");
    expect(text(".general-panel h2") === "Session identity", "section caption");
    await shot("general", { tab: centre("button.settings-tab[panel=general]"), other: centre("button.settings-tab[panel=audio]") });
  });

  await check("leaving General with a new name writes the preferences once", async () => {
    type(q("input[name=name]"), "  Ann Lee ");
    await tab("profile");
    await waitFor(() => current() === "profile", "the Profile tab");
    expect(probe().act("name-saved-once"), "one write with the trimmed name");
  });

  await check("Profile signed out shows the sign-in form", async () => {
    expect(q("input[name=login]") && q("input[name=password]"), "login and password inputs");
    expect(text("#settings-login-button") === "Log in", "the button " + text("#settings-login-button"));
    type(q("input[name=login]"), " new@user.example ");
    q("input[name=password]").value = "pw";
    q("#settings-login-button").click();
    await waitFor(() => probe().act("signed-in-with-typed"), "the typed login at the service");
    await shot("profile", { tab: centre("button.settings-tab[panel=profile]"), button: centre("#settings-login-button") });
  });

  await check("Audio lists no devices without the devices object", async () => {
    await tab("audio");
    await waitFor(() => q(".audio-panel"), "the Audio panel");
    expect(text(".audio-panel h2") === "Audio", "caption");
    expect(q(".audio-devices .no-devices"), "the no-devices line");
  });

  await check("an invalid proxy port keeps the user on Advanced", async () => {
    await tab("advanced");
    await waitFor(() => q(".advanced-panel"), "the Advanced panel");
    choose(q("select[name=proxy_type]"), "1");
    await waitFor(() => !q("input[name=host]").disabled, "the address inputs enabled");
    type(q("input[name=host]"), "proxy.example");
    type(q("input[name=port]"), "70000");
    await tab("general");
    await waitFor(() => text(".advanced-panel .error[for=port]") === "Invalid port", "the port error");
    expect(current() === "advanced", "still on Advanced, not " + current());
    expect(!q(".advanced-panel .error[for=host]"), "no host error");
    expect(q("input[name=port]").value === "70000", "the typed port kept");
    await shot("advanced", { tab: centre("button.settings-tab[panel=advanced]"), error: centre(".advanced-panel .error[for=port]") });
    type(q("input[name=port]"), "8080");
    await tab("general");
    await waitFor(() => current() === "general", "General after a valid port");
    expect(probe().act("proxy-saved"), "the proxy stored");
  });

  await check("signed in: Meeting settings and Security", async () => {
    expect(probe().act("sign-in"), "sign-in");
    await waitFor(() => tabs().includes("security"), "the signed-in tabs");
    expect(tabs().join(",") === "general,profile,audio,video,meeting_settings,security,advanced,updates", "tabs " + tabs().join(","));
    await tab("meeting_settings");
    await waitFor(() => q(".meeting-settings-panel"), "the Meeting settings panel");
    expect(text(".meeting-settings-panel h2") === "Meeting settings", "header " + text(".meeting-settings-panel h2"));
    expect(q("select[name=wait_for_host]").value === "5m", "wait for host " + q("select[name=wait_for_host]").value);
    const lobby = [...q("select[name=conference_lobby]").options].filter((o) => !o.hidden).map((o) => o.value).join(",");
    expect(lobby === "off,wait", "no team option without teammates: " + lobby);
    expect(q("select[name=conference_lobby]").value === "", "no choice shown for an unset policy");
    await shot("meeting", { tab: centre("button.settings-tab[panel=meeting_settings]") });
    await tab("security");
    await waitFor(() => q(".security-panel"), "the Security panel");
    expect(q("input.security-code").value === "246810", "the code " + q("input.security-code").value);
    expect(q("input.toggle[name=meeting]").checked, "the conference protected");
    expect(!q("input.toggle[name=radio]").checked, "the radio panel open");
    // The code field stays a field of the panel: the tabs beside it are still there to be clicked.
    const field = q("input.security-code").getBoundingClientRect();
    const nav = q("nav.settings-tabs").getBoundingClientRect();
    expect(field.left >= nav.right && field.height < 60, "the code field at " + [field.left, field.top, field.width, field.height].join(","));
    const meetingTab = q("button.settings-tab[panel=meeting_settings]").getBoundingClientRect();
    const hit = document.elementFromPoint(meetingTab.left + meetingTab.width / 2, meetingTab.top + meetingTab.height / 2);
    expect(hit && hit.closest("button.settings-tab[panel=meeting_settings]"), "the Meeting settings tab under the pointer: " + (hit ? hit.outerHTML.slice(0, 80) : "nothing"));
    // Editing the code shows Save and Cancel beside the field.
    type(q("input.security-code"), "2468101");
    await waitFor(() => q("button.save-code"), "the code's Save");
    await shot("security", { tab: centre("button.settings-tab[panel=security]") });
    q("button.cancel-code").click();
    await waitFor(() => !q("button.save-code"), "the code's editing ended");
  });

  await check("Profile signed in: the user, the meeting's details and Copy invite", async () => {
    await tab("profile");
    await waitFor(() => q(".profile-panel .meeting-info"), "the signed-in profile");
    expect(text(".profile-panel .full-name") === "Ann Lee", "name " + text(".profile-panel .full-name"));
    // The name and the e-mail read as two lines, not as one run of text.
    const nameBox = q(".profile-panel .full-name").getBoundingClientRect();
    const emailBox = q(".profile-panel .user .email").getBoundingClientRect();
    expect(emailBox.top >= nameBox.bottom - 1, "the e-mail below the name: " + nameBox.bottom + " / " + emailBox.top);
    expect(text(".profile-panel .meeting-id") === "ann", "meeting id " + text(".profile-panel .meeting-id"));
    expect(q("input.pin").type === "password", "the PIN masked");
    q("button.copy-invite").click();
    await settle(20);
    expect(probe().act("invite-copied"), "the copy asked for the profile");
    await shot("signed-in-profile", { tab: centre("button.settings-tab[panel=profile]") });
    await tab("video");
    await waitFor(() => q(".video-panel"), "the Video panel");
    await shot("video", { tab: centre("button.settings-tab[panel=video]") });
  });

  await check("the window is disabled while an update runs", async () => {
    await tab("meeting_settings");
    await waitFor(() => q(".meeting-settings-panel"), "the Meeting settings panel");
    choose(q("select[name=wait_for_host]"), "10m");
    await waitFor(() => q("fieldset.settings-body").disabled, "the window disabled");
    await waitFor(() => probe().act("update-sent"), "the change at the service");
    await shot("disabled", { tab: centre("button.settings-tab[panel=meeting_settings]") });
    expect(probe().act("finish-update"), "update finished");
    await waitFor(() => !q("fieldset.settings-body").disabled, "the window enabled again");
    await waitFor(() => q("select[name=wait_for_host]").value === "10m", "the service's answer shown");
  });

  await check("every tab opens under its heading, drawn as the others", async () => {
    await tab("general");
    const size = (h) => getComputedStyle(h).fontSize;
    const first = () => q(".panel").querySelector("h1, h2, h3, h4");
    const expected = size(first());
    for (const id of tabs()) {
      await tab(id);
      await waitFor(() => q(".panel") && current() === id, "the " + id + " tab");
      const heading = first();
      expect(heading && heading.tagName === "H2" && !q(".panel h1"), id + ": first heading " + (heading ? heading.outerHTML.slice(0, 80) : "none"));
      expect(size(heading) === expected, id + ": heading drawn at " + size(heading) + ", not " + expected);
    }
  });

  probe().note("done");
}

run().catch((e) => probe().note("fail:run: " + (e && e.message ? e.message : String(e))));
