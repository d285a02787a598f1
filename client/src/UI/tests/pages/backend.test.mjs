import { test, mock } from "node:test";
import assert from "node:assert/strict";
import { pageModule } from "./page-module.mjs";

globalThis.JSX = (tag, atts, ...kids) => [tag, atts || {}, kids];
globalThis.Element = class {};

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
const pageHooks = await pageModule("i18n/hooks.js");
const instrumental = await pageModule("i18n/instrumental.js");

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

test("a span's label is rendered as HTML", () => {
  const span = new backend.Span();
  span.this({ label: "Read <b>this</b>" });
  assert.deepEqual(span.render(), ["span", { "state-html": "Read <b>this</b>" }, []]);
});

test("collecting mode only for plain-file pages with Control and Shift held", () => {
  assert.equal(globalThis.instrumentalMode, false, "the hooks of a page of this build");
  const cases = [
    ["file:///home/dev/resources/", { control: true, shift: true }, true],
    ["file:///home/dev/resources/", { control: true, shift: false }, false],
    ["file:///home/dev/resources/", { control: false, shift: true }, false],
    ["file:///home/dev/resources/", null, false],
    ["this://app/", { control: true, shift: true }, false],
    ["http://127.0.0.1:8080/", { control: true, shift: true }, false],
  ];
  for (const [folder, keys, expected] of cases)
    assert.equal(pageHooks.collectingSwitch(folder, keys), expected, folder + " " + JSON.stringify(keys));
});

test("collecting mode keeps texts untranslated and lists them for the translators", () => {
  globalThis.instrumentalMode = true;
  try {
    hooks.installTranslationHooks();
    globalThis.JSX_translationFileName = "home/home.js";
    globalThis.JSX_translationLineNo = 12;
    globalThis.JSX_translationContext = "menu";
    assert.equal(globalThis.JSX_translateText("Open"), "Open");
    delete globalThis.JSX_translationContext;
    assert.equal(globalThis.JSX_translateText("Say \"hi\"", "p", true), 'Say "hi"');
    assert.equal(globalThis.JSX_translateText("Name", "placeholder", false), "Name");
    const table = globalThis.getTranslationTable();
    assert.deepEqual(table["Open"], {
      type: "string",
      text: "Open",
      attrOrTag: "string",
      fileName: "home/home.js",
      lineNo: 12,
      context: "menu",
    });
    assert.equal(table["Name"].type, "attribute");
    assert.equal(
      instrumental.translationTableText(table),
      [
        "{",
        "// text of <p>",
        "// home/home.js(12)",
        "// context: none",
        '"Say \\"hi\\"":"Say \\"hi\\"",',
        "// attribute placeholder",
        "// home/home.js(12)",
        "// context: none",
        '"Name":"Name"',
        "}",
        "// static texts: 2",
        "// dynamic nodes: 1",
        "// total: 3",
      ].join("\r\n")
    );
    assert.equal(instrumental.translationTableText({}), "{\r\n\r\n}\r\n// static texts: 0\r\n// dynamic nodes: 0\r\n// total: 0");
  } finally {
    globalThis.instrumentalMode = false;
    delete globalThis.JSX_translationFileName;
    delete globalThis.JSX_translationLineNo;
    hooks.installTranslationHooks();
  }
  assert.equal(globalThis.JSX_translateText("Home"), "«Home»", "normal mode again");
});
