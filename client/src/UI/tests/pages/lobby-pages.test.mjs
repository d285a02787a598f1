import { test } from "node:test";
import assert from "node:assert/strict";
import { pageModule } from "./page-module.mjs";

const rules = await pageModule("meeting/lobby/rules.js");

test("each known panel draws its page; any other id draws none", () => {
  for (const id of ["choose-audio-option", "choose-video-options", "dial-in", "dial-out", "waiting", "audio-devices"])
    assert.equal(rules.pageOf(id), id);
  for (const id of ["", "lobby", undefined, null, "Waiting"]) assert.equal(rules.pageOf(id), "", String(id));
});

test("Continue waits for an audio option; a pending join holds the lobby", () => {
  assert.equal(rules.continueDisabled({ audioOption: "" }), true);
  assert.equal(rules.continueDisabled({}), true);
  assert.equal(rules.continueDisabled(undefined), true);
  assert.equal(rules.continueDisabled({ audioOption: "voip" }), false);
  assert.equal(rules.continueDisabled({ audioOption: "pstn" }), false);
  const busy = [
    [{}, false],
    [{ noAudioInProgress: true }, true],
    [{ voipInProgress: true }, true],
    [{ noAudioInProgress: false, voipInProgress: false }, false],
  ];
  for (const [lobby, held] of busy) assert.equal(rules.lobbyBusy(lobby), held, JSON.stringify(lobby));
});

test("the PIN is step 3 after an access code and step 2 without one", () => {
  assert.deepEqual(rules.dialInSteps({ accessCodeShown: true }), [
    ["1.", "number"],
    ["2.", "access-code"],
    ["3.", "pin"],
  ]);
  // A one-number dial-in number: no access code to enter.
  assert.deepEqual(rules.dialInSteps({ accessCodeShown: false, accessCode: "123" }), [
    ["1.", "number"],
    ["2.", "pin"],
  ]);
});

test("the camera preview: loading, then the avatar until the capture starts, then an error or the picture", () => {
  const cam = [{ id: "c1", name: "Camera" }];
  const failed = { videoErrors: { capture_already_used: true } };
  const cases = [
    ["capture starting", { devicesList: cam, captureInProgress: true, captureStarted: false }, failed, "loading"],
    ["held elsewhere, not started", { devicesList: cam, captureStarted: false }, failed, "avatar"],
    ["not started", { devicesList: cam, captureStarted: false }, {}, "avatar"],
    ["started, then failed", { devicesList: cam, captureStarted: true }, failed, "error"],
    ["unknown failure", { devicesList: cam, captureStarted: true }, { videoErrors: { capture_unknown: true } }, "error"],
    ["running", { devicesList: cam, captureStarted: true }, { videoErrors: {} }, "video"],
    ["no camera at all", { devicesList: [], captureInProgress: true }, failed, "video"],
  ];
  for (const [name, devices, lobby, kind] of cases) assert.equal(rules.previewKind(devices, lobby), kind, name);
});

test("the video button is held while a camera starts or fails, never without a camera", () => {
  const cam = [{ id: "c1", name: "Camera" }];
  const cases = [
    [{ devicesList: cam }, {}, false],
    [{ devicesList: cam, captureInProgress: true }, {}, true],
    [{ devicesList: cam, captureStarted: false }, { videoErrors: { capture_already_used: true } }, true],
    [{ devicesList: cam }, { videoErrors: { capture_unknown: true } }, true],
    [{ devicesList: [] }, { videoErrors: { capture_unknown: true } }, false],
    [{}, {}, false],
  ];
  for (const [devices, lobby, held] of cases)
    assert.equal(rules.videoButtonDisabled(devices, lobby), held, JSON.stringify([devices, lobby]));
});

test("the camera menu lists the cameras with the current one ticked, or says there is none", () => {
  const devices = { devicesList: [{ id: "a", name: "Front" }, { id: "b", name: "USB" }], currentDeviceId: "b" };
  const entries = rules.cameraMenu(devices, { disabled: true });
  assert.deepEqual(
    entries.map((e) => (e.separator ? "-" : e.label + (e.checked ? "*" : "") + (e.disabled ? "!" : ""))),
    ["Select a Camera", "Front", "USB*", "-", "Choose Virtual Background!", "Video settings"],
  );
  assert.deepEqual(entries.filter((e) => e.device).map((e) => e.value), ["camera:a", "camera:b"]);
  const none = rules.cameraMenu({ devicesList: [] }, {});
  assert.deepEqual(none.slice(0, 2).map((e) => [e.label, !!e.disabled]), [
    ["Select a Camera", false],
    ["No video device detected", true],
  ]);
  assert.equal(none.find((e) => e.value === "background").disabled, false);
});
