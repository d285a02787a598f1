// What the meeting view decides without drawing: its modes, held across rebuilds of the view, the push-to-talk key,
// the folding compact toolbar group and the texts of counts and timers. No components here, so node can load it.

// What the share button does in each screen-sharing mode: with no share, the selection at once (null); while
// watching or presenting, a menu of the screen-sharing object's methods ({method, label} each; labels untranslated).
export function shareMenu(sharingState) {
  const s = sharingState || {};
  const mode = s.mode || "none";
  if (mode.startsWith("watching-")) {
    return [
      { method: "showSi2s", label: "Select items to share" },
      { method: "stopRemotePresenting", label: "Stop remote screen sharing" },
    ];
  }
  if (mode.startsWith("presenting-")) {
    return [
      { method: "showSi2s", label: "Select items to share" },
      s.paused
        ? { method: "resumePresenting", label: "Resume screen sharing" }
        : { method: "pausePresenting", label: "Pause screen sharing" },
      { method: "stopPresenting", label: "Stop screen sharing" },
    ];
  }
  return null;
}

// How the share button looks: pressed in both presenting modes, paused only while a paused screen is presented
// (a paused whiteboard shows nothing different), and a take-back title while watching.
export function shareButtonLook(sharingState) {
  const s = sharingState || {};
  const mode = s.mode || "none";
  return {
    toggled: mode.startsWith("presenting-"),
    paused: mode === "presenting-screen" && !!s.paused,
    title: mode.startsWith("watching-") ? "Take control back" : "Share my screen",
  };
}

// Shown as "999+" above 999.
export function countText(n) {
  const count = Number(n) || 0;
  return count > 999 ? "999+" : String(count);
}

// The Chat button's badge: the meeting chat's unread count; none while everything is read.
export function unreadBadge(count) {
  const n = Number(count) || 0;
  return n > 0 ? countText(n) : "";
}

// The lobby comes up while the meeting runs in the proxy window: the user is taken back to the main window, where
// the lobby is answered.
export function lobbyCallsMainWindow(lobbyState, screenState) {
  return !!(lobbyState && lobbyState.shown && screenState && screenState.proxyWindowShown);
}

// The minutes an end notice shows for the seconds left.
export function roundedMinutes(seconds) {
  const s = Number(seconds);
  if (s > 300 && s <= 600) return 10;
  if (s > 60 && s <= 300) return 5;
  if (s >= 1 && s <= 60) return 1;
  return 0;
}

// Elapsed time as minutes and seconds, two digits each at least.
export function clockText(seconds) {
  const s = Math.max(0, Math.floor(Number(seconds) || 0));
  const two = (n) => String(n).padStart(2, "0");
  return two(Math.floor(s / 60)) + ":" + two(s % 60);
}

// "warning" while fewer than ten whole minutes remain.
export function timerMode(elapsed, total) {
  return Math.floor((Number(total) - Number(elapsed)) / 60) < 10 ? "warning" : "normal";
}

export function lobbyPopupVisible(meetingState, lobbyState) {
  return !!(meetingState && meetingState.lobbyShown && lobbyState && lobbyState.panelId !== "waiting");
}

// The view mode the states ask for; `current` stays when nothing decides.
export function requiredViewMode(meetingState, lobbyState, current) {
  if (!meetingState) return "";
  if (meetingState.lobbyShown) {
    if (lobbyPopupVisible(meetingState, lobbyState)) return lobbyState.viewerReady ? "video" : "meeting-stub";
    return "waiting";
  }
  if (meetingState.joining) return "joining";
  if (meetingState.inMeeting) return "video";
  return current;
}

// Until the meeting has a video object, a voice meeting still gets the active-speaker stage, with no slots.
const VOICE_LAYOUT = Object.freeze({ mode: "as", slots: [] });

// The view's states, module-wide: the normal and the compact view share them, and a reload keeps them.
export const state = {
  viewMode: "",
  videoMode: "",
  preCompactVideoMode: "",
  meetingState: { joining: false },
  lobbyState: { shown: false },
  videoState: null,
  slotsLayout: null,
  compactWindow: null,
  unmutePressStart: null,
  audioStatusPopup: null,
  lobbyDialog: null,
  reportedMaxSlots: -1,
};

// Reads the states again from the meeting object (null or undefined: no meeting).
export function readStates(meeting) {
  if (!meeting) {
    state.meetingState = null;
    state.videoState = null;
    state.slotsLayout = null;
    state.lobbyState = { shown: false };
    return;
  }
  state.meetingState = meeting.getState() || null;
  // A video object without a controller behind it answers no state: the meeting then shows the voice layout, as
  // one without a video object does. One with a state but no layout empties the view.
  const video = meeting.video;
  const videoState = video ? video.getState() : undefined;
  if (videoState) {
    state.videoState = videoState;
    state.slotsLayout = video.getSlotsLayout2() || null;
  } else {
    state.videoState = { mode: VOICE_LAYOUT.mode };
    state.slotsLayout = state.meetingState ? VOICE_LAYOUT : null;
  }
  state.lobbyState = (meeting.lobby && meeting.lobby.getState()) || { shown: false };
}

// Applies the modes the states ask for. `win` has the window's setCompactModel and setNormalModel.
export function applyModes(win) {
  const wanted = requiredViewMode(state.meetingState, state.lobbyState, state.viewMode);
  if (wanted !== state.viewMode) {
    if (state.videoMode === "compact" && win) win.setNormalModel();
    state.viewMode = wanted;
    state.videoMode = "";
    state.reportedMaxSlots = -1;
  }
  if (state.viewMode !== "video") return;
  if (!state.slotsLayout) {
    state.viewMode = "";
    return;
  }
  const mode = state.slotsLayout.mode || "";
  if (mode === state.videoMode) return;
  if (mode === "compact") {
    // The lobby keeps the window whole.
    if (state.meetingState && state.meetingState.lobbyShown) return;
    state.preCompactVideoMode = state.videoMode;
    state.videoMode = mode;
    if (win) win.setCompactModel();
  } else {
    state.videoMode = mode;
    if (win) win.setNormalModel();
  }
  state.reportedMaxSlots = -1;
}

export function endMeeting() {
  state.meetingState = null;
  state.videoState = null;
  state.slotsLayout = null;
  state.viewMode = "";
  state.videoMode = "";
  state.reportedMaxSlots = -1;
}

// Push-to-talk on the space bar. `focusTakesText`: the focus is in an input, an editor or a plain-text element.
// Returns true when the key is consumed. A press once taken keeps all its repeats, also while the line is open or
// on its way to open: a repeat left to the page arms the focused button (the mute button clicked a moment ago),
// which the release would then click, opening the line again just after the release closed it.
export function spaceDown(audio, focusTakesText, now) {
  if (state.unmutePressStart === null) {
    if (focusTakesText || !audio || !audio.isTemporarilyUnmuteAllowed()) return false;
    state.unmutePressStart = now;
    return true;
  }
  if (audio && now - state.unmutePressStart > 0 && audio.isTemporarilyUnmuteAllowed()) audio.toggleTemporarilyUnmute();
  return true;
}

// Space released, or the focus gone from the document. Returns true when it ends a press spaceDown took: its release
// is consumed with it.
export function spaceUp(audio) {
  const pressed = state.unmutePressStart !== null;
  state.unmutePressStart = null;
  if (!audio) return pressed;
  const s = audio.getState();
  if (s && s.temporarilyUnmuted) audio.toggleTemporarilyUnmute();
  return pressed;
}

// Which of the compact group's buttons show and which go to its "More" menu. Buttons are {name, order, menuOrder}
// in declaration order; the result's `shown` are by visual order (with "more" when any is hidden), `hidden` by menu
// order.
export const MORE = Object.freeze({ name: "more", order: 100, menuOrder: 100 });

export function foldGroup(buttons, innerWidth, buttonWidth) {
  const width = Number(buttonWidth) > 0 ? Number(buttonWidth) : 30;
  const fit = Math.floor(Math.max(0, innerWidth) / width);
  if (fit >= buttons.length) return { shown: [...buttons].sort((a, b) => a.order - b.order), hidden: [] };
  const keep = Math.max(0, fit - 1);
  const shown = buttons.slice(0, keep).concat([MORE]);
  const hidden = buttons.slice(keep).sort((a, b) => a.menuOrder - b.menuOrder);
  return { shown: shown.sort((a, b) => a.order - b.order), hidden };
}

export const LABELLESS_LANGUAGES = ["da", "sv", "de", "es"];

// The compact group's buttons, with their visual and menu orders, for the states given.
export function compactGroupButtons({ shareVisible, whiteboardVisible, host, chatEnabled, proxyShown }) {
  const all = [
    ["view", 6, 3, true],
    ["share", 1, 1, shareVisible],
    ["whiteboard", 2, 2, whiteboardVisible],
    ["record", 3, 4, host],
    ["chat", 5, 6, chatEnabled && !proxyShown],
    ["attendees", 4, 5, !proxyShown],
    ["video", 0, 0, true],
    ["settings", 6, 7, true],
    ["reactions", 7, 8, true],
    ["invite", 8, 9, true],
  ];
  return all.filter((b) => b[3]).map(([name, order, menuOrder]) => ({ name, order, menuOrder }));
}

// The audio button's look: its attributes, caption and title, and whether it takes clicks.
// Without a microphone (an empty record list) the line's button shows it muted and takes no clicks: nothing records,
// and a live Mute would pretend otherwise; its chevron still offers the devices.
export function audioButtonLook(audio, lobbyShown, banner, devices) {
  const s = audio || {};
  const qa = s.qaState || "none";
  const noMicrophone = s.mode === "mute" && hasNoMicrophone(devices);
  const muted = noMicrophone || !!s.muted || (!!s.softMuteState && s.softMuteState !== "none");
  let caption = "Audio";
  let title = "Start call";
  if (s.mode === "mute") {
    if (qa === "enabled") [caption, title] = [banner ? "Add question" : "Q&A", "Ask a question"];
    else if (qa === "active") [caption, title] = [banner ? "Question added" : "Q&A", "Remove your question"];
    else if (noMicrophone) [caption, title] = ["Mute", "No record device detected"];
    else [caption, title] = ["Mute", muted ? "Unmute your line" : "Mute your line"];
  }
  const disabled =
    !audio ||
    noMicrophone ||
    !!s.audioCallInProgress ||
    !!s.muteInProgress ||
    !!s.dialoutInProgress ||
    (qa !== "none" && !!lobbyShown);
  return { mode: s.mode || "audio", muted, qa, caption, title, disabled, chevron: s.mode === "mute" && !banner };
}

// Whether the audio devices' state (getState of audioDevices) lists no microphone; unknown state says nothing.
export function hasNoMicrophone(devices) {
  return !!devices && Array.isArray(devices.recordDevicesList) && devices.recordDevicesList.length === 0;
}

// The audio chevron's device part from the audio devices' state: each list's names ("Same as System" first), the
// current one checked, as "mic:<name>" and "spk:<name>" for setRecordDevice and setPlayoutDevice.
export function deviceMenuEntries(devices, t, displayName) {
  const d = devices || {};
  const part = (header, empty, list, current, prefix) => {
    const entries = [{ label: t(header), header: true, value: "" }];
    if (!list || !list.length) entries.push({ label: t(empty), disabled: true, value: "" });
    for (const name of list || [])
      entries.push({ label: displayName(name), value: prefix + name, checked: name === current });
    return entries;
  };
  return {
    microphones: part("Select a Microphone", "No record device detected", d.recordDevicesList, d.currentRecordDevice, "mic:"),
    speakers: part("Select a Speaker", "No playback device detected", d.playoutDevicesList, d.currentPlayoutDevice, "spk:"),
  };
}

const VIDEO_TITLES = {
  "no-device": "Video - no webcam detected",
  "by-user": "To use video, please switch off 'Disable All Video' mode.",
  "by-host": "The host has disabled videos for attendees to this meeting.",
  "by-administrator": "Video currently unavailable.<br/>Please contact your Administrator.",
  "by-service": "Video currently unavailable.<br/>Please contact customer support.",
};

// The record button by the recording state: "Stop recording" while the meeting is recorded, held while a request is
// on its way or the user may not record; a recording that runs shows as such to those who may not stop it too
// (`shown`).
export function recordButtonLook(recording, disabledByParent) {
  const r = recording || {};
  const on = !!r.on;
  return {
    caption: on ? "Stop recording" : "Record",
    disabled: !!disabledByParent || !!r.progress || r.allowed === false,
    toggled: on,
    shown: on && r.allowed === false,
  };
}

export function videoButtonTitle(videoCall) {
  const s = videoCall || {};
  if (Object.prototype.hasOwnProperty.call(VIDEO_TITLES, s.disabledReason)) return VIDEO_TITLES[s.disabledReason];
  return s.selfVideoStarted ? "Stop video" : "Start video";
}

// The video button takes no clicks without a state, when its parent holds it, when the state says so, or while the
// video is being switched.
export function videoButtonDisabled(videoCall, parentDisabled) {
  return !videoCall || !!parentDisabled || !!videoCall.disabled || !!videoCall.videoInProgress;
}

// Whether "Disable All Video" is offered.
export function videoSwitchOffered(videoCall) {
  const s = videoCall || {};
  return s.disabledReason !== "by-administrator" && s.disabledReason !== "by-service" && !s.audioOnly;
}

// The share button's chevron menu: who may share, the current policy checked; the organization choice only for a
// managed account. Null without a chevron.
export function shareAccessMenu(sharingState) {
  const s = sharingState || {};
  if (!s.withChevron) return null;
  const choices = [
    ["Allow only host(s) to share", "host"],
    ["Allow attendees to share", "all"],
  ];
  if (s.managed) choices.push(["Allow anyone inside of my organization", "team"]);
  return [{ label: "Select Screensharing Access", header: true, value: "" }].concat(
    choices.map(([label, value]) => ({ label, value, checked: s.ssPolicy === value })),
  );
}

// The bubbles a button of the main toolbar carries for the bubble state: {action, messages} each, where a message is
// {text, icon} and the icon (if any) takes the place of "%1%"; `count` marks the attendee-count sentence.
export function toolbarBubbles(buttonName, bubbleState) {
  const s = bubbleState || {};
  const out = [];
  if (buttonName === "audio") {
    const a = s.audioBubble || {};
    const messages = [];
    if (a.muteShown) messages.push({ text: "Mute or unmute yourself at any time by pressing %1%.", icon: "mute" });
    if (a.videoShown) messages.push({ count: true }, { text: "Click %1% to join with video.", icon: "video" });
    if (messages.length) out.push({ action: "audio", messages });
    if (s.qaBubbleShown)
      out.push({
        action: "qa",
        title: "Q&A started.",
        messages: [{ text: "Dial *6 or click %1% button to ask a question.", icon: "qa" }],
      });
  } else if (buttonName === "attendees") {
    if (s.waitingListBubbleShown)
      out.push({ action: "waiting-list", messages: [{ text: String(s.waitingListBubbleMessage || ""), raw: true }] });
  } else if (buttonName === "settings") {
    if (s.securityCodeBubbleShown)
      out.push({
        action: "security-code",
        messages: [
          {
            text:
              "Security code has been enabled and is required by attendees before joining. " +
              "You can view the security code under preferences.",
          },
        ],
      });
  }
  return out;
}

const NOTIFICATION_TITLES = {
  success: "Your upload is ready!",
  uploading: "File uploading!",
  processing: "File processing!",
  fail: "Oops, something\u2019s wrong!",
};

// One broadcaster notification as the stack shows it: its title, whether it offers "Play Now", and its progress
// (a percentage while the file is uploaded or processed, else null). Null for a type the stack does not know.
export function notificationLook(notification) {
  const n = notification || {};
  if (!Object.prototype.hasOwnProperty.call(NOTIFICATION_TITLES, n.type)) return null;
  const busy = n.type === "uploading" || n.type === "processing";
  return {
    title: NOTIFICATION_TITLES[n.type],
    playable: n.type === "success",
    progress: busy ? Math.max(0, Math.min(100, Number(n.progress) || 0)) : null,
  };
}

// The "Back to messages" strip: for an account with presence, signed in, outside the compact view.
export function backToMessagesShown(presenceEnabled, layoutMode, homeState) {
  return !!presenceEnabled && layoutMode !== "compact" && !!(homeState && homeState.loggedIn);
}

// The broadcaster control over the stage for the player's state: a presentation steps through its pages, a
// recording plays and pauses; both stop. `share` is the part played (0 to 1).
export function broadcasterLook(resource, playerState, progress, duration) {
  const media = (resource && resource.media) || {};
  const document = !!media.document;
  const total = Math.max(0, Number(duration) || 0);
  const at = Math.max(0, Number(progress) || 0);
  const busy = playerState === "preparing" || playerState === "seeking";
  return {
    document,
    playing: playerState === "playing",
    disabled: busy || playerState === "error",
    previous: document && at > 0,
    next: document && at + 1 < total,
    share: total > 0 ? Math.min(1, (document ? at + 1 : at) / total) : 0,
    page: document && total > 0 ? String(Math.min(at + 1, total)) + " / " + String(total) : "",
  };
}
