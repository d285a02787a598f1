import { test } from "node:test";
import assert from "node:assert/strict";
import { pageModule } from "./page-module.mjs";

// The rules' texts as the translation hook gives them untranslated.
globalThis._ = (text) => text;
const rules = await pageModule("phone/rules.js");

test("the accept menu offers the entries whose bits the call's type sets", () => {
  const rows = [
    [{ acceptType: 1, context: "meeting" }, []],
    [{ acceptType: 0, context: "meeting" }, []],
    [{ acceptType: 2, context: "meeting" }, ["Accept Call and Leave Meeting"]],
    [{ acceptType: 4, context: "meeting" }, ["Merge Call and Meeting"]],
    [{ acceptType: 6, context: "meeting" }, ["Accept Call and Leave Meeting", "Merge Call and Meeting"]],
    [{ acceptType: 6, context: "call" }, ["End and Accept", "Merge calls into a meeting"]],
    [{ acceptType: 3, context: "call" }, ["End and Accept"]],
    [undefined, []],
  ];
  for (const [options, labels] of rows) {
    assert.deepEqual(
      rules.acceptChoices(options).map(([, label]) => label),
      labels,
      JSON.stringify(options),
    );
  }
  assert.deepEqual(
    rules.acceptChoices({ acceptType: 6, context: "meeting" }).map(([type]) => type),
    [2, 4],
  );
});

test("an error id picks its texts; an unknown one the call's or the message's general failure", () => {
  const rows = [
    ["pstn-error", false, "Call failed."],
    ["bad-number", false, "The number is not recognized."],
    ["call-impossible", false, "Call Failed"],
    ["fraud-detected", false, "Security Warning:"],
    ["voip_restricted", false, undefined],
    ["nothing-like-it", false, "Call failed."],
    ["invalid_number", true, "Invalid number."],
    ["pstn-error", true, "Invalid number."],
    ["constructor", false, "Call failed."],
    ["toString", true, "Invalid number."],
  ];
  for (const [id, sms, title] of rows) assert.equal(rules.errorTexts(id, sms)[0], title, id + (sms ? " sms" : ""));
  assert.equal(rules.errorTexts("voip_restricted", false)[1], "We are sorry, virtual phone calling is not available in your country");
});

test("a history entry's sign: outgoing, missed (incoming, not answered) or none", () => {
  const rows = [
    [2, 1, "outgoing"],
    [2, 2, "outgoing"],
    [1, 2, "missed"],
    [1, 1, undefined],
    [0, 2, undefined],
  ];
  for (const [direction, status, sign] of rows) assert.equal(rules.callSign({ direction, status }), sign, direction + "/" + status);
});

test("a typed number keeps only blanks, digits and the dial signs", () => {
  assert.equal(rules.cleanNumber("+1 (555) 010-0.1#*"), "+1 (555) 010-0.1#*");
  assert.equal(rules.cleanNumber("abc5;5<b>5"), "555");
  assert.equal(rules.cleanNumber(undefined), "");
});

test("the call's Mute shows muted and takes no clicks while no microphone is listed", () => {
  const rows = [
    [{ muted: false }, { recordDevicesList: [] }, [true, true, "Unmute", "No record device detected"]],
    [{ muted: false }, { recordDevicesList: ["Same as System", "Headset"] }, [false, false, "Mute", undefined]],
    [{ muted: true }, undefined, [true, false, "Unmute", undefined]],
    [{ progress: true }, {}, [false, true, "Mute", undefined]],
    [{ hasAudio: false }, null, [false, true, "Mute", undefined]],
    [undefined, undefined, [false, false, "Mute", undefined]],
  ];
  for (const [mute, devices, expected] of rows) {
    const look = rules.muteControlLook(mute, devices);
    assert.deepEqual([look.muted, look.disabled, look.caption, look.title], expected, JSON.stringify([mute, devices]));
  }
});
