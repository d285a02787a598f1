import { test } from "node:test";
import assert from "node:assert/strict";
import { pageModule } from "./page-module.mjs";

const view = await pageModule("meeting/view-state.js");

test("the end notice rounds the seconds left to 10, 5, 1 or 0 minutes", () => {
  const cases = [
    [601, 0],
    [600, 10],
    [400, 10],
    [301, 10],
    [300, 5],
    [90, 5],
    [61, 5],
    [60, 1],
    [45, 1],
    [1, 1],
    [0.5, 0],
    [0, 0],
    [-20, 0],
    [undefined, 0],
  ];
  for (const [seconds, minutes] of cases) assert.equal(view.roundedMinutes(seconds), minutes, String(seconds));
});

test("the share button opens the selection with no share, and a menu of what fits while watching or presenting", () => {
  const methods = (state) => {
    const menu = view.shareMenu(state);
    return menu && menu.map((e) => e.method);
  };
  const cases = [
    [undefined, null],
    [{ mode: "none" }, null],
    [{ mode: "watching-screen" }, ["showSi2s", "stopRemotePresenting"]],
    [{ mode: "watching-whiteboard" }, ["showSi2s", "stopRemotePresenting"]],
    [{ mode: "presenting-screen" }, ["showSi2s", "pausePresenting", "stopPresenting"]],
    [{ mode: "presenting-screen", paused: true }, ["showSi2s", "resumePresenting", "stopPresenting"]],
    [{ mode: "presenting-whiteboard" }, ["showSi2s", "pausePresenting", "stopPresenting"]],
  ];
  for (const [state, expected] of cases) assert.deepEqual(methods(state), expected, JSON.stringify(state));
  // The entries' own texts.
  const labels = (state) => view.shareMenu(state).map((e) => e.label);
  assert.deepEqual(labels({ mode: "watching-screen" }), ["Select items to share", "Stop remote screen sharing"]);
  assert.deepEqual(labels({ mode: "presenting-screen" }), [
    "Select items to share",
    "Pause screen sharing",
    "Stop screen sharing",
  ]);
  assert.deepEqual(labels({ mode: "presenting-screen", paused: true })[1], "Resume screen sharing");
});

test("the share button is pressed while presenting and looks paused only over a paused screen", () => {
  const cases = [
    [undefined, false, false, "Share my screen"],
    [{ mode: "none", paused: true }, false, false, "Share my screen"],
    [{ mode: "presenting-screen" }, true, false, "Share my screen"],
    [{ mode: "presenting-screen", paused: true }, true, true, "Share my screen"],
    [{ mode: "presenting-whiteboard", paused: true }, true, false, "Share my screen"],
    [{ mode: "watching-screen", paused: true }, false, false, "Take control back"],
    [{ mode: "watching-whiteboard" }, false, false, "Take control back"],
  ];
  for (const [state, toggled, paused, title] of cases)
    assert.deepEqual(view.shareButtonLook(state), { toggled, paused, title }, JSON.stringify(state));
});

test("counts above 999 and the meeting clock", () => {
  assert.deepEqual([999, 1000, 0, undefined].map(view.countText), ["999", "999+", "0", "0"]);
  // The Chat button's badge: nothing while all is read.
  assert.deepEqual([1000, 7, 0, -1, undefined].map(view.unreadBadge), ["999+", "7", "", "", ""]);
  assert.deepEqual([0, 59, 61, 3725].map(view.clockText), ["00:00", "00:59", "01:01", "62:05"]);
  // Fewer than ten whole minutes left of forty: a warning.
  assert.deepEqual([0, 1800, 1801, 2399].map((e) => view.timerMode(e, 2400)), ["normal", "normal", "warning", "warning"]);
});

test("the lobby coming up brings the main window back only from the proxy window", () => {
  const cases = [
    [{ shown: true }, { proxyWindowShown: true }, true],
    [{ shown: true }, { proxyWindowShown: false }, false],
    [{ shown: false }, { proxyWindowShown: true }, false],
    [undefined, { proxyWindowShown: true }, false],
    [{ shown: true }, undefined, false],
  ];
  for (const [lobby, screen, back] of cases)
    assert.equal(view.lobbyCallsMainWindow(lobby, screen), back, JSON.stringify([lobby, screen]));
});

// A meeting object whose states the test sets, and the window's model switches it hears.
function meetingWith({ meeting, lobby, layout, video = true }) {
  const m = {
    getState: () => meeting,
    lobby: { getState: () => lobby },
  };
  if (video) m.video = { getState: () => ({ mode: layout && layout.mode }), getSlotsLayout2: () => layout };
  return m;
}
function windowLog() {
  const calls = [];
  return { calls, setCompactModel: () => calls.push("compact"), setNormalModel: () => calls.push("normal") };
}
function reset() {
  view.endMeeting();
  view.state.preCompactVideoMode = "";
}

test("view modes follow the meeting and lobby states", () => {
  const layout = { mode: "gallery" };
  const cases = [
    ["no meeting", null, { shown: false }, "", ""],
    ["joining", { joining: true }, { shown: false }, "", "joining"],
    ["in the meeting", { inMeeting: true }, { shown: false }, "", "video"],
    ["waiting for the host", { lobbyShown: true, inMeeting: true }, { panelId: "waiting" }, "", "waiting"],
    ["lobby popup, viewer not ready", { lobbyShown: true }, { panelId: "choose-audio-option" }, "", "meeting-stub"],
    ["lobby popup over a ready viewer", { lobbyShown: true }, { panelId: "dial-out", viewerReady: true }, "", "video"],
    ["nothing decides: the mode stays", { joining: false }, { shown: false }, "waiting", "waiting"],
  ];
  for (const [name, meeting, lobby, before, after] of cases) {
    reset();
    view.state.viewMode = before;
    view.readStates(meeting === null ? null : meetingWith({ meeting, lobby, layout }));
    view.applyModes(windowLog());
    assert.equal(view.state.viewMode, after, name);
    assert.equal(view.lobbyPopupVisible(meeting, lobby), !!(meeting && meeting.lobbyShown && lobby.panelId !== "waiting"), name);
  }
});

test("a voice meeting without a video object gets the active-speaker stage; a missing layout empties the view", () => {
  reset();
  view.readStates(meetingWith({ meeting: { inMeeting: true }, lobby: { shown: false }, video: false }));
  view.applyModes(windowLog());
  assert.equal(view.state.viewMode, "video");
  assert.equal(view.state.videoMode, "as");
  assert.deepEqual(view.state.slotsLayout.slots, []);

  reset();
  view.readStates(meetingWith({ meeting: { inMeeting: true }, lobby: { shown: false }, layout: undefined }));
  view.applyModes(windowLog());
  assert.equal(view.state.viewMode, "");
});

test("compact view turns the window compact, never while the lobby shows, and back on a new view mode", () => {
  reset();
  const win = windowLog();
  const step = (meeting, layout) => {
    view.readStates(meetingWith({ meeting, lobby: { panelId: "dial-out", viewerReady: true }, layout }));
    view.applyModes(win);
  };
  step({ inMeeting: true }, { mode: "gallery" });
  assert.equal(view.state.videoMode, "gallery");
  view.state.reportedMaxSlots = 6;
  step({ inMeeting: true }, { mode: "compact" });
  assert.equal(view.state.videoMode, "compact");
  assert.equal(view.state.preCompactVideoMode, "gallery");
  assert.equal(view.state.reportedMaxSlots, -1, "a new mode asks for slots again");
  assert.deepEqual(win.calls, ["normal", "compact"]);

  // The lobby's popup over a ready viewer: still "video", but the window is whole first and stays whole.
  step({ inMeeting: true, lobbyShown: true }, { mode: "as" });
  step({ inMeeting: true, lobbyShown: true }, { mode: "compact" });
  assert.equal(view.state.videoMode, "as");
  assert.deepEqual(win.calls, ["normal", "compact", "normal"]);

  // Leaving compact by a change of view mode returns the window to normal first.
  reset();
  const win2 = windowLog();
  view.readStates(meetingWith({ meeting: { inMeeting: true }, lobby: {}, layout: { mode: "compact" } }));
  view.applyModes(win2);
  view.readStates(meetingWith({ meeting: { joining: true }, lobby: {}, layout: { mode: "compact" } }));
  view.applyModes(win2);
  assert.deepEqual(win2.calls, ["compact", "normal"]);
  assert.equal(view.state.viewMode, "joining");
  assert.equal(view.state.videoMode, "");
});

// An audio object that allows the temporary unmute while muted, as the native side does.
function mutedLine() {
  const line = {
    muted: true,
    temporarilyUnmuted: false,
    calls: 0,
    isTemporarilyUnmuteAllowed: () => line.muted && !line.temporarilyUnmuted,
    toggleTemporarilyUnmute() {
      ++line.calls;
      line.temporarilyUnmuted = !line.temporarilyUnmuted;
    },
    getState: () => ({ temporarilyUnmuted: line.temporarilyUnmuted, muted: line.muted && !line.temporarilyUnmuted }),
  };
  return line;
}

test("push-to-talk: held Space unmutes from its first repeat, release mutes again, text fields keep the key", () => {
  // Events: ["down", time, focus in a text field] or ["up"] or ["blur"]; then whether unmuted, the calls and which
  // key-downs and releases were consumed. A press once taken keeps its repeats and its release, also once the line
  // is open and no longer allows the unmute: left to the page they would click the focused (mute) button.
  const cases = [
    ["a single press calls nothing", [["down", 100], ["up"]], false, 0, [true, true]],
    ["held: unmuted from the first repeat", [["down", 100], ["down", 130], ["down", 160]], true, 1, [true, true, true]],
    ["held and released", [["down", 100], ["down", 130], ["down", 160], ["up"]], false, 2, [true, true, true, true]],
    ["focus lost while held", [["down", 100], ["down", 130], ["blur"]], false, 2, [true, true]],
    [
      "in a text field nothing happens",
      [["down", 100, true], ["down", 130, true], ["up"]],
      false,
      0,
      [false, false, false],
    ],
    [
      "two presses each start afresh",
      [["down", 100], ["up"], ["down", 500], ["up"]],
      false,
      0,
      [true, true, true, true],
    ],
    ["a release of no press is left alone", [["up"]], false, 0, [false]],
  ];
  for (const [name, events, unmuted, calls, consumedAsExpected] of cases) {
    reset();
    view.state.unmutePressStart = null;
    const line = mutedLine();
    const consumed = [];
    for (const [kind, time, text] of events) {
      if (kind === "down") consumed.push(view.spaceDown(line, !!text, time));
      else if (kind === "up") consumed.push(view.spaceUp(line));
      else view.spaceUp(line);
    }
    assert.equal(line.temporarilyUnmuted, unmuted, name);
    assert.equal(line.calls, calls, name);
    assert.deepEqual(consumed, consumedAsExpected, name);
  }
  // Not allowed (say, strictly muted): the key is left alone.
  const strict = { ...mutedLine(), isTemporarilyUnmuteAllowed: () => false };
  assert.equal(view.spaceDown(strict, false, 1), false);
  assert.equal(view.spaceDown(undefined, false, 1), false);
});

test("a compact group with room for four of nine shows three and More; the menu has the six by menu order", () => {
  const nine = view.compactGroupButtons({
    shareVisible: true,
    whiteboardVisible: false,
    host: true,
    chatEnabled: true,
    proxyShown: false,
  });
  assert.equal(nine.length, 9);
  const names = (list) => list.map((b) => b.name);
  const four = view.foldGroup(nine, 4 * 30 + 29, undefined);
  assert.deepEqual(names(four.shown), ["share", "record", "view", "more"]);
  assert.deepEqual(names(four.hidden), ["video", "attendees", "chat", "settings", "reactions", "invite"]);
  // Room for all: every button, by visual order; a wider button takes more room.
  assert.deepEqual(names(view.foldGroup(nine, 9 * 30, 30).shown), [
    "video",
    "share",
    "record",
    "attendees",
    "chat",
    "view",
    "settings",
    "reactions",
    "invite",
  ]);
  assert.equal(view.foldGroup(nine, 9 * 30, 40).hidden.length, 4);
  assert.deepEqual(names(view.foldGroup(nine, 10, 30).shown), ["more"]);
  // The proxy window hides attendees and chat.
  const proxied = view.compactGroupButtons({ host: false, chatEnabled: true, proxyShown: true });
  assert.deepEqual(names(proxied).sort(), ["invite", "reactions", "settings", "video", "view"]);
});

test("the audio button's caption, title and lock follow the audio state", () => {
  const cases = [
    [{ mode: "audio" }, false, ["Audio", "Start call", false, false]],
    [{ mode: "mute", muted: true, qaState: "none" }, false, ["Mute", "Unmute your line", false, true]],
    [{ mode: "mute", muted: false, softMuteState: "microphone" }, false, ["Mute", "Unmute your line", false, true]],
    [{ mode: "mute", muted: false, softMuteState: "none" }, false, ["Mute", "Mute your line", false, true]],
    [{ mode: "mute", qaState: "enabled" }, false, ["Q&A", "Ask a question", false, true]],
    [{ mode: "mute", qaState: "active" }, false, ["Q&A", "Remove your question", false, true]],
    [{ mode: "mute", qaState: "enabled" }, true, ["Q&A", "Ask a question", true, true]],
    [{ mode: "audio", audioCallInProgress: true }, false, ["Audio", "Start call", true, false]],
    [{ mode: "mute", muteInProgress: true }, false, ["Mute", "Mute your line", true, true]],
    [{ mode: "mute", dialoutInProgress: true }, false, ["Mute", "Mute your line", true, true]],
  ];
  for (const [audio, lobby, [caption, title, disabled, chevron]] of cases) {
    const look = view.audioButtonLook(audio, lobby, false);
    assert.deepEqual([look.caption, look.title, look.disabled, look.chevron], [caption, title, disabled, chevron],
                     JSON.stringify(audio) + " lobby " + lobby);
  }
  // Without a microphone the line shows muted and takes no clicks; a call can still start to listen.
  const noMic = { recordDevicesList: [], playoutDevicesList: ["Same as System", "Speakers"] };
  const withMic = { recordDevicesList: ["Same as System", "Headset"] };
  const devices = [
    [{ mode: "mute", muted: false }, noMic, ["Mute", "No record device detected", true, true, true]],
    [{ mode: "mute", muted: false }, withMic, ["Mute", "Mute your line", false, true, false]],
    [{ mode: "mute", muted: false }, undefined, ["Mute", "Mute your line", false, true, false]],
    [{ mode: "mute", muted: false }, {}, ["Mute", "Mute your line", false, true, false]],
    [{ mode: "audio" }, noMic, ["Audio", "Start call", false, false, false]],
    [{ mode: "mute", qaState: "enabled" }, noMic, ["Q&A", "Ask a question", true, true, true]],
  ];
  for (const [audio, list, expected] of devices) {
    const look = view.audioButtonLook(audio, false, false, list);
    assert.deepEqual([look.caption, look.title, look.disabled, look.chevron, look.muted], expected,
                     JSON.stringify([audio, list]));
  }
  assert.equal(view.audioButtonLook({ mode: "mute", qaState: "active" }, false, true).caption, "Question added");
  assert.equal(view.audioButtonLook(undefined, false, false).disabled, true);
});

test("the audio chevron lists the devices by the names the device state gives and checks the current ones", () => {
  const t = (text) => text;
  const menu = view.deviceMenuEntries(
    {
      recordDevicesList: ["Same as System", "AnnMicrophone", "BenMicrophone"],
      currentRecordDevice: "BenMicrophone",
      playoutDevicesList: [],
      currentPlayoutDevice: "Same as System",
    },
    t,
    (name) => (name === "Same as System" ? "System" : name),
  );
  assert.deepEqual(
    menu.microphones.slice(1).map((e) => [e.label, e.value, !!e.checked]),
    [
      ["System", "mic:Same as System", false],
      ["AnnMicrophone", "mic:AnnMicrophone", false],
      ["BenMicrophone", "mic:BenMicrophone", true],
    ],
  );
  assert.deepEqual(
    menu.speakers.map((e) => [e.label, !!e.disabled]),
    [
      ["Select a Speaker", false],
      ["No playback device detected", true],
    ],
  );
  assert.equal(view.deviceMenuEntries(undefined, t, (n) => n).microphones[1].label, "No record device detected");
});

test("the record button says when the meeting is recorded, to those who may not stop it too", () => {
  const cases = [
    // recording state, disabled by the toolbar, [caption, disabled, toggled, shown to one who may not stop it]
    [{ on: false, allowed: true }, false, ["Record", false, false, false]],
    [{ on: true, allowed: true }, false, ["Stop recording", false, true, false]],
    [{ on: true, allowed: false }, false, ["Stop recording", true, true, true]],
    [{ on: false, allowed: false }, false, ["Record", true, false, false]],
    [{ on: false, allowed: true, progress: true }, false, ["Record", true, false, false]],
    [{ on: true, allowed: true }, true, ["Stop recording", true, true, false]],
    [undefined, false, ["Record", false, false, false]],
  ];
  for (const [recording, off, [caption, disabled, toggled, shown]] of cases) {
    const look = view.recordButtonLook(recording, off);
    assert.deepEqual([look.caption, look.disabled, look.toggled, look.shown], [caption, disabled, toggled, shown], JSON.stringify(recording));
  }
});

test("the video button's title and the Disable All Video offer", () => {
  const cases = [
    [{ disabledReason: "no-device" }, "Video - no webcam detected", true],
    [{ disabledReason: "by-host" }, "The host has disabled videos for attendees to this meeting.", true],
    [{ disabledReason: "by-administrator" }, "Video currently unavailable.<br/>Please contact your Administrator.", false],
    [{ disabledReason: "by-service" }, "Video currently unavailable.<br/>Please contact customer support.", false],
    [{ disabledReason: "toString" }, "Start video", true],
    [{ selfVideoStarted: true }, "Stop video", true],
    [{ audioOnly: true }, "Start video", false],
  ];
  for (const [call, title, offered] of cases) {
    assert.equal(view.videoButtonTitle(call), title, JSON.stringify(call));
    assert.equal(view.videoSwitchOffered(call), offered, JSON.stringify(call));
  }
  const held = [
    [undefined, false, true],
    [{}, false, false],
    [{}, true, true],
    [{ disabled: true }, false, true],
    [{ videoInProgress: true }, false, true],
    [{ videoStarted: true, selfVideoStarted: true }, false, false],
  ];
  for (const [call, parent, disabled] of held)
    assert.equal(view.videoButtonDisabled(call, parent), disabled, JSON.stringify([call, parent]));
});

test("the share chevron offers who may share, the organization only to a managed account", () => {
  const cases = [
    [{}, null],
    [{ withChevron: false, managed: true }, null],
    [{ withChevron: true, ssPolicy: "all" }, [["host", false], ["all", true]]],
    [{ withChevron: true, ssPolicy: "", managed: true }, [["host", false], ["all", false], ["team", false]]],
    [{ withChevron: true, ssPolicy: "team", managed: true }, [["host", false], ["all", false], ["team", true]]],
  ];
  for (const [state, choices] of cases) {
    const menu = view.shareAccessMenu(state);
    if (choices === null) {
      assert.equal(menu, null, JSON.stringify(state));
      continue;
    }
    assert.equal(menu[0].label, "Select Screensharing Access");
    assert.ok(menu[0].header);
    assert.deepEqual(menu.slice(1).map((e) => [e.value, e.checked]), choices, JSON.stringify(state));
  }
  assert.deepEqual(view.shareAccessMenu({ withChevron: true, managed: true }).slice(1).map((e) => e.label), [
    "Allow only host(s) to share",
    "Allow attendees to share",
    "Allow anyone inside of my organization",
  ]);
});

test("each toolbar button carries the bubbles its state shows, with their actions and texts", () => {
  const texts = (bubbles) =>
    bubbles.map((b) => [b.action, b.title || "", b.messages.map((m) => (m.count ? "#count" : m.text))]);
  const mute = "Mute or unmute yourself at any time by pressing %1%.";
  const video = "Click %1% to join with video.";
  const qa = "Dial *6 or click %1% button to ask a question.";
  const security =
    "Security code has been enabled and is required by attendees before joining. You can view the security code under preferences.";
  const all = {
    audioBubble: { muteShown: true, videoShown: true },
    qaBubbleShown: true,
    waitingListBubbleShown: true,
    waitingListBubbleMessage: "Ann is waiting",
    securityCodeBubbleShown: true,
  };
  const cases = [
    ["audio", undefined, []],
    ["audio", { audioBubble: { muteShown: true } }, [["audio", "", [mute]]]],
    ["audio", { audioBubble: { videoShown: true } }, [["audio", "", ["#count", video]]]],
    ["audio", { qaBubbleShown: true }, [["qa", "Q&A started.", [qa]]]],
    ["audio", all, [["audio", "", [mute, "#count", video]], ["qa", "Q&A started.", [qa]]]],
    ["attendees", { waitingListBubbleShown: false, waitingListBubbleMessage: "x" }, []],
    ["attendees", all, [["waiting-list", "", ["Ann is waiting"]]]],
    ["settings", all, [["security-code", "", [security]]]],
    ["settings", { qaBubbleShown: true }, []],
    ["video", all, []],
  ];
  for (const [name, state, expected] of cases)
    assert.deepEqual(texts(view.toolbarBubbles(name, state)), expected, name + " " + JSON.stringify(state));
  // The icon takes the place of %1% in each message that has one.
  for (const b of view.toolbarBubbles("audio", all))
    for (const m of b.messages) assert.equal(!m.count, !!m.icon && m.text.includes("%1%"));
});

test("broadcaster notices by type and the back-to-messages strip", () => {
  const cases = [
    [{ type: "success", progress: 100 }, { title: "Your upload is ready!", playable: true, progress: null }],
    [{ type: "uploading", progress: 42 }, { title: "File uploading!", playable: false, progress: 42 }],
    [{ type: "processing", progress: 250 }, { title: "File processing!", playable: false, progress: 100 }],
    [{ type: "fail", progress: 10 }, { title: "Oops, something\u2019s wrong!", playable: false, progress: null }],
    [{ type: "none" }, null],
    [undefined, null],
  ];
  for (const [n, look] of cases) assert.deepEqual(view.notificationLook(n), look, JSON.stringify(n));

  const strip = [
    [true, "gallery", { loggedIn: true }, true],
    [true, "compact", { loggedIn: true }, false],
    [false, "as", { loggedIn: true }, false],
    [true, "as", { loggedIn: false }, false],
    [true, undefined, null, false],
  ];
  for (const [presence, mode, home, shown] of strip)
    assert.equal(view.backToMessagesShown(presence, mode, home), shown, JSON.stringify([presence, mode, home]));
});

test("the broadcaster control steps a presentation's pages and plays or pauses a recording", () => {
  const slides = { media: { document: true } };
  const film = { media: { video: true } };
  const pick = (l) => [l.document, l.playing, l.disabled, l.previous, l.next, l.share, l.page];
  const cases = [
    [slides, "playing", 0, 4, [true, true, false, false, true, 0.25, "1 / 4"]],
    [slides, "playing", 3, 4, [true, true, false, true, false, 1, "4 / 4"]],
    [slides, "seeking", 1, 4, [true, false, true, true, true, 0.5, "2 / 4"]],
    [film, "playing", 30, 120, [false, true, false, false, false, 0.25, ""]],
    [film, "paused", 30, 0, [false, false, false, false, false, 0, ""]],
    [film, "error", 0, 10, [false, false, true, false, false, 0, ""]],
    [undefined, "idle", undefined, undefined, [false, false, false, false, false, 0, ""]],
  ];
  for (const [resource, state, progress, duration, look] of cases)
    assert.deepEqual(pick(view.broadcasterLook(resource, state, progress, duration)), look, JSON.stringify([state, progress, duration]));
});
