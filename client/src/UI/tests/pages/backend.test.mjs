import { test, mock } from "node:test";
import assert from "node:assert/strict";
import { pageModule } from "./page-module.mjs";

// The root object as a page of this build sees it: a screen, translations, no meeting until one starts.
const volumes = [];
const meeting = {
  getVolumes(ids) {
    volumes.push(ids);
    return ids.flatMap((id) => (id === "gone" ? [] : [id, id.length * 10]));
  },
};
globalThis.ScriptOM = {
  appTag: "plenaro",
  appName: "Corvana",
  meeting,
  i18n: { gettext: (t) => "«" + t + "»", pgettext: (c, t) => c + ":" + t },
};
mock.timers.enable({ apis: ["setTimeout"] });
const backend = await pageModule("backend.js");
const hooks = await pageModule("i18n/setup-hooks.js");

test("translated texts are filled by position and split around nodes", () => {
  const cases = [
    ["%1% of %2%", [3, 7], "3 of 7"],
    ["%2%, then %1%", ["a", "b"], "b, then a"],
    ["%3% stays", ["x"], "%3% stays"],
    ["100%", [], "100%"],
    ["%1%%1%", ["z"], "zz"],
  ];
  for (const [text, values, expected] of cases) assert.equal(text.format(...values), expected, text);
  const input = { node: "input" };
  assert.deepEqual("Create %1% rooms".vformat(input), ["Create ", input, " rooms"]);
  assert.deepEqual("%2% stays".vformat(input), ["", "2", " stays"]);
});

test("avatars, logo, device names and launchable addresses", () => {
  assert.match(backend.mapAvatarUrl("avatar:sms"), /images\/avatars\/mobile-phone\.svg$/);
  assert.match(backend.mapAvatarUrl("avatar:headset"), /images\/avatars\/voip\.svg$/);
  assert.equal(backend.mapAvatarUrl("/home/u/a b.png"), "file:///home/u/a%20b.png");
  assert.match(backend.getBrandLogoBallUrl(), /images\/logo\/plenaro-logo-ball\.svg$/);
  assert.equal(backend.deviceName("Same as System"), "«Same as System»");
  assert.equal(backend.deviceName("USB Mic"), "USB Mic");
  const launchable = [
    ["https://corvana.example/help", true],
    ["HTTP://x.example", true],
    ["mailto:help@corvana.example", true],
    ["javascript:alert(1)", false],
    ["file:///etc/passwd", false],
    ["settings/general", false],
    ["", false],
  ];
  for (const [address, expected] of launchable) assert.equal(backend.isLaunchable(address), expected, address);
});

test("translation hooks use the context when the runtime gives one", () => {
  hooks.installTranslationHooks();
  assert.equal(globalThis.JSX_translateText("Home"), "«Home»");
  globalThis.JSX_translationContext = "Country name";
  assert.equal(globalThis.JSX_translateText("Germany"), "Country name:Germany");
  delete globalThis.JSX_translationContext;
  const node = {};
  assert.equal(globalThis.JSX_translateNode(node), node);
});

test("volume observers are told their attendee's volume every 400 ms until none is left", () => {
  const updates = [];
  const observer = (id) => ({ attendeeId: id, componentUpdate: (c) => updates.push([id, c.soundVolume]) });
  const a = observer("ab");
  const b = observer("ab");
  const c = observer("gone");
  backend.addVolumeObserver(a);
  backend.addVolumeObserver(b);
  backend.addVolumeObserver(c);
  mock.timers.tick(399);
  assert.deepEqual(volumes, []);
  mock.timers.tick(1);
  assert.deepEqual(volumes, [["ab", "gone"]]);
  assert.deepEqual(updates, [["ab", 20], ["ab", 20]]);
  backend.removeVolumeObserver(a);
  backend.removeVolumeObserver(b);
  backend.removeVolumeObserver(c);
  mock.timers.tick(400);
  mock.timers.tick(400);
  assert.equal(volumes.length, 1);  // the next tick found no observer and stopped
  assert.equal(backend.acquireMeeting(), meeting);
});
