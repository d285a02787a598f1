// What the lobby pages decide without drawing, so that node can load it: the page for a panel, the "Continue" rule,
// the dial-in steps and the camera page's preview and video button.

export const PANELS = ["choose-audio-option", "choose-video-options", "dial-in", "dial-out", "waiting", "audio-devices"];

// The page a panel id draws; "" for an id the pages do not know.
export function pageOf(panelId) {
  return PANELS.includes(panelId) ? panelId : "";
}

// The whole lobby is held while a join is on its way.
export function lobbyBusy(lobby) {
  return !!(lobby && (lobby.noAudioInProgress || lobby.voipInProgress));
}

export function continueDisabled(lobby) {
  return !(lobby && lobby.audioOption);
}

// The dial-in page's steps in order, each [number, what]; the access code only when the lobby shows one.
export function dialInSteps(lobby) {
  const steps = [["1.", "number"]];
  if (lobby && lobby.accessCodeShown) steps.push(["2.", "access-code"]);
  steps.push([String(steps.length + 1) + ".", "pin"]);
  return steps;
}

function deviceCount(devices) {
  return devices && Array.isArray(devices.devicesList) ? devices.devicesList.length : 0;
}

function captureFailed(lobby) {
  const e = (lobby && lobby.videoErrors) || {};
  return !!(e.capture_unknown || e.capture_already_used);
}

// What the camera page's preview shows: "loading", "avatar", "error" or "video", in that order of precedence.
export function previewKind(devices, lobby) {
  const d = devices || {};
  const some = deviceCount(d) > 0;
  if (some && d.captureInProgress) return "loading";
  if (some && !d.captureStarted) return "avatar";
  if (some && captureFailed(lobby)) return "error";
  return "video";
}

export function videoButtonDisabled(devices, lobby) {
  const d = devices || {};
  return deviceCount(d) > 0 && (!!d.captureInProgress || captureFailed(lobby));
}

// The camera menu's entries: the header, one per device or the disabled "no device" entry, the background and the
// settings. Labels are the untranslated keys; values say what a choice does.
export function cameraMenu(devices, background) {
  const d = devices || {};
  const list = Array.isArray(d.devicesList) ? d.devicesList : [];
  const entries = [{ label: "Select a Camera", header: true, value: "" }];
  if (!list.length) entries.push({ label: "No video device detected", disabled: true, value: "" });
  for (const c of list)
    entries.push({ label: c.name, value: "camera:" + c.id, checked: c.id === d.currentDeviceId, device: true });
  entries.push({ separator: true });
  entries.push({
    label: "Choose Virtual Background",
    value: "background",
    disabled: !!(background && background.disabled),
  });
  entries.push({ label: "Video settings", value: "settings" });
  return entries;
}
