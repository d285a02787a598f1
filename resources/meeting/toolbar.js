// The meeting's toolbars: the main window's row of controls and the compact window's, whose middle folds into a
// "More" menu when the window is narrow.
import * as Backend from "../backend.js";
import {
  audioButtonLook,
  recordButtonLook,
  compactGroupButtons,
  deviceMenuEntries,
  countText,
  foldGroup,
  shareButtonLook,
  LABELLESS_LANGUAGES,
  shareAccessMenu,
  shareMenu,
  state,
  toolbarBubbles,
  unreadBadge,
  videoButtonDisabled,
  videoButtonTitle,
  videoSwitchOffered,
} from "./view-state.js";
import { cameraMenu } from "./lobby/rules.js";
import { WhiteboardButton } from "./whiteboard.js";

const CTX = "Conference controls";
const t = (text) => _p(CTX, text);

function read(object, fallback = {}) {
  return (object && object.getState && object.getState()) || fallback;
}

// A menu of entries {label, value, checked, disabled, separator}; the choice goes to `onChoice`.
export function menuNode(entries) {
  return (
    <menu class="popup toolbar-menu">
      {entries.map((e, i) =>
        e.separator ? (
          <hr key={"s" + i} />
        ) : (
          <li
            key={"m" + i}
            value={String(e.value)}
            checked={e.checked ? "" : undefined}
            disabled={e.disabled ? "" : undefined}
            class={e.header ? "header" : undefined}
          >
            {e.label}
          </li>
        ),
      )}
    </menu>
  );
}

// Opens a menu below `owner`; one at a time, and none for 400 ms after one closed.
export function openMenu(owner, entries, onChoice) {
  if (owner.menuOpen || Date.now() - (owner.menuClosedAt || 0) < 400) return;
  const popup = owner.popup(menuNode(entries), { anchorAt: 1, popupAt: 7 });
  owner.menuOpen = popup;
  popup.addEventListener("click", (evt) => {
    const li = evt.target.closest ? evt.target.closest("li") : null;
    if (!li || li.hasAttribute("disabled") || li.classList.contains("header")) return;
    const entry = entries.filter((e) => !e.separator)[[...popup.querySelectorAll("li")].indexOf(li)];
    popup.closePopup();
    if (entry) onChoice(entry.value);
  });
  const dismissed = (evt) => {
    if (evt.data !== popup) return;
    owner.removeEventListener("popupdismissed", dismissed);
    owner.menuOpen = null;
    owner.menuClosedAt = Date.now();
  };
  owner.addEventListener("popupdismissed", dismissed);
}

export function button(name, caption, title, { disabled, toggled, paused, recording, videoMode, kids } = {}) {
  return (
    <button
      class={"tb-button " + name}
      name={name}
      title={title || caption}
      disabled={disabled ? "" : undefined}
      toggled={toggled ? "" : undefined}
      paused={paused ? "" : undefined}
      recording={recording ? "" : undefined}
      video-mode={videoMode}
    >
      <i class="icon" />
      <caption>{caption}</caption>
      {kids || null}
    </button>
  );
}

// A bubble above a toolbar button: a click on it presses it, its close control closes it.
class InMeetingBubble extends Element {
  this(props) {
    this.props = props;
  }
  message(m, i) {
    if (m.count) {
      const count = Backend.meeting ? Number(Backend.meeting.attendeesCount) || 0 : 0;
      return <p key={"m" + i}>{Backend.format(t("%1% attendees are in this meeting."), count)}</p>;
    }
    if (m.raw) return <p key={"m" + i}>{m.text}</p>;
    const icon = <i class="bubble-icon" icon={m.icon} />;
    return <p key={"m" + i}>{m.icon ? Backend.vformat(t(m.text), icon) : t(m.text)}</p>;
  }
  render() {
    const b = this.props.bubble;
    return (
      <div class="in_meeting_bubble" action={b.action}>
        <div class="messages">
          {b.title ? <p class="title">{t(b.title)}</p> : null}
          {b.messages.map((m, i) => this.message(m, i))}
        </div>
        <i class="close">{"\u00d7"}</i>
      </div>
    );
  }
  // A bubble stands over its button, but never over the side panel: in a narrow window the panel's chat editor lies
  // just above the toolbar buttons that the panel covers.
  componentDidMount() {
    this.keepClear = () => keepClearOfSidePanel(this);
    if (globalThis.ResizeObserver) {
      this.resized = new ResizeObserver(this.keepClear);
      this.resized.observe(this);
      const stage = document.querySelector("meeting.meeting .stage-area");
      if (stage) this.resized.observe(stage);
    }
    window.addEventListener("resize", this.keepClear);
    this.keepClear();
  }
  componentWillUnmount() {
    if (this.resized) this.resized.disconnect();
    window.removeEventListener("resize", this.keepClear);
  }
  ["on click"](evt) {
    const meeting = Backend.meeting;
    const bubbles = meeting && meeting.inMeetingBubble;
    if (!bubbles) return true;
    const closing = evt.target && evt.target.closest && evt.target.closest("i.close");
    bubbles.action(this.props.bubble.action, closing ? "close" : "press");
    return true;
  }
}
// Moves a bubble left until it is clear of the meeting's side panel, and never past the window's left edge; from
// its own place above its button each time, as the panel and the window change.
const BUBBLE_MARGIN = 4;
function keepClearOfSidePanel(bubble) {
  bubble.style.removeProperty("transform");
  const panel = document.querySelector("meeting.meeting .side-panel");
  const own = bubble.getBoundingClientRect();
  const side = panel ? panel.getBoundingClientRect() : null;
  let shift = 0;
  if (side && side.width > 0 && own.right > side.left - BUBBLE_MARGIN) shift = side.left - BUBBLE_MARGIN - own.right;
  if (own.left + shift < BUBBLE_MARGIN) shift = BUBBLE_MARGIN - own.left;
  if (shift) bubble.style.transform = `translateX(calc(-50% + ${Math.round(shift)}px))`;
}
export class InMeetingAudioBubble extends InMeetingBubble {}
export class InMeetingQABubble extends InMeetingBubble {}
export class InMeetingWaitingListBubble extends InMeetingBubble {}
export class InMeetingSecurityCodeBubble extends InMeetingBubble {}

const BUBBLE_KINDS = {
  audio: InMeetingAudioBubble,
  qa: InMeetingQABubble,
  "waiting-list": InMeetingWaitingListBubble,
  "security-code": InMeetingSecurityCodeBubble,
};

// `node` with the bubbles of the main toolbar's button `name` above it; the compact toolbar (`bubble` unset) has none.
// The anchor stays while no bubble shows: a component keeps the element it was made as, so a button that gained its
// anchor later would become the anchor itself, a button around a button.
function withBubbles(name, bubble, node) {
  if (!bubble) return node;
  const found = toolbarBubbles(name, read(Backend.meeting && Backend.meeting.inMeetingBubble, {}));
  return (
    <div class="bubble-anchor">
      {node}
      {found.map((b) => {
        const Kind = BUBBLE_KINDS[b.action];
        return <Kind key={b.action} bubble={b} />;
      })}
    </div>
  );
}

export class AudioButton extends Element {
  this(props) {
    this.props = props;
    this.audio = read(Backend.meeting && Backend.meeting.audio, null);
    this.devices = read(Backend.audioDevices, null);
  }
  componentDidMount() {
    this.onAudio = () =>
      this.componentUpdate({
        audio: read(Backend.meeting && Backend.meeting.audio, null),
        devices: read(Backend.audioDevices, null),
      });
    onGlobalEvent("meeting-audio-change", this.onAudio);
    onGlobalEvent("meeting-lobby-change", this.onAudio);
    onGlobalEvent("audio-devices-change", this.onAudio);
  }
  componentWillUnmount() {
    offGlobalEvent("meeting-audio-change", this.onAudio);
    offGlobalEvent("meeting-lobby-change", this.onAudio);
    offGlobalEvent("audio-devices-change", this.onAudio);
  }
  render() {
    const banner = !!(this.props && this.props.banner);
    const look = audioButtonLook(this.audio, state.lobbyState && state.lobbyState.shown, banner, this.devices);
    const disabled = look.disabled || (this.props && this.props.disabled);
    return withBubbles(
      "audio",
      this.props && this.props.bubble,
      <div class="chevron-button audio-button" mode={look.mode} muted={look.muted ? "" : undefined} qa={look.qa}>
        {button("audio", t(look.caption), t(look.title), { disabled })}
        {look.chevron ? <span class="chevron" disabled={disabled ? "" : undefined} /> : null}
      </div>,
    );
  }
  ["on click at button.audio"]() {
    const audio = Backend.meeting && Backend.meeting.audio;
    if (!audio || this.$("button.audio").hasAttribute("disabled")) return true;
    if (this.audio && this.audio.mode === "audio") audio.startAudioCall();
    else audio.toggleMute();
    return true;
  }
  ["on click at .chevron"]() {
    this.showMenu();
    return true;
  }
  ["on contextmenu at .audio-button"]() {
    this.showMenu();
    return true;
  }
  showMenu() {
    const audio = Backend.meeting && Backend.meeting.audio;
    if (!audio || !this.audio || this.audio.mode !== "mute") return;
    const devices = deviceMenuEntries(read(Backend.audioDevices, {}), t, Backend.deviceName);
    const entries = [...devices.microphones];
    entries.push({ separator: true });
    const krisp = Backend.audioDevices ? !!Backend.audioDevices.getKrispEnabled() : false;
    entries.push({ label: t("Noise reduction by krisp"), value: "krisp", checked: krisp });
    entries.push({ separator: true });
    entries.push(...devices.speakers);
    if (this.audio.soundSharingStarted) {
      entries.push({ separator: true }, { label: t("Mute options"), header: true, value: "" });
      for (const [label, value] of [
        ["Mute microphone only", "microphone"],
        ["Mute Shared Sound only", "soundsharing"],
        ["Mute all", "all"],
      ])
        entries.push({
          label: t(label),
          value: "soft:" + value,
          checked: this.audio.softMuteMode === value,
          disabled: !!this.audio.mutedStrict,
        });
    }
    entries.push({ separator: true });
    entries.push({ label: t("Leave computer audio"), value: "leave", disabled: !this.audio.audioCallStarted });
    entries.push({ label: t("Audio settings"), value: "settings" });
    openMenu(this, entries, (value) => {
      const v = String(value);
      if (v === "krisp" && Backend.audioDevices) Backend.audioDevices.setKrispEnabled(!krisp);
      else if (v.startsWith("mic:") && Backend.audioDevices) Backend.audioDevices.setRecordDevice(v.slice(4));
      else if (v.startsWith("spk:") && Backend.audioDevices) Backend.audioDevices.setPlayoutDevice(v.slice(4));
      else if (v.startsWith("soft:")) audio.setSoftMuteMode(v.slice(5));
      else if (v === "leave") audio.stopAudioCall();
      else if (v === "settings" && Backend.screen) Backend.screen.showSettings("audio", "audio");
    });
  }
}

export class VideoButton extends Element {
  this(props) {
    this.props = props;
    this.call = read(Backend.meeting && Backend.meeting.videoCall, null);
    // Under the default brand the virtual background state is read once at mount.
    this.background = Backend.appTag !== "cvn" ? read(Backend.virtualBackground, {}) : {};
  }
  componentDidMount() {
    this.onCall = () => this.componentUpdate({ call: read(Backend.meeting && Backend.meeting.videoCall, null) });
    this.onBackground = () => this.componentUpdate({ background: read(Backend.virtualBackground, {}) });
    onGlobalEvent("meeting-video-call-change", this.onCall);
    onGlobalEvent("virtual-background-change", this.onBackground);
  }
  componentWillUnmount() {
    offGlobalEvent("meeting-video-call-change", this.onCall);
    offGlobalEvent("virtual-background-change", this.onBackground);
  }
  render() {
    const s = this.call;
    const disabled = videoButtonDisabled(s, this.props && this.props.disabled);
    const title = t(videoButtonTitle(s));
    // The web view shows no tooltip over a disabled button: the greyed button lets the pointer through to its
    // frame, which carries the reason.
    return (
      <div
        class="chevron-button video-button"
        on={s && s.selfVideoStarted ? "" : undefined}
        title={disabled ? title : undefined}
      >
        {button("video", t("Video"), title, { disabled })}
        {s && s.withChevron ? <span class="chevron" /> : null}
      </div>
    );
  }
  ["on click at button.video"]() {
    const call = Backend.meeting && Backend.meeting.videoCall;
    if (call && !this.$("button").hasAttribute("disabled")) call.toggleCall();
    return true;
  }
  ["on click at .chevron"]() {
    this.showMenu();
    return true;
  }
  ["on contextmenu at .video-button"]() {
    this.showMenu();
    return true;
  }
  // The cameras to choose from, or that there is none, then the background and the settings.
  showMenu() {
    if (!this.call || !this.call.withChevron) return;
    const devices = read(Backend.videoDevices, {});
    const entries = cameraMenu(devices, this.background).map((e) =>
      e.separator || e.device ? e : { ...e, label: t(e.label) },
    );
    openMenu(this, entries, (value) => {
      const v = String(value);
      if (v.startsWith("camera:") && Backend.videoDevices) Backend.videoDevices.selectDevice(v.slice(7));
      else if (v === "background" && Backend.screen) Backend.screen.showSettings("video");
      else if (v === "settings" && Backend.screen) Backend.screen.showSettings("video", "video");
    });
  }
}

// The attendees button; on the main toolbar (`bubble`) it carries the waiting-list bubble while someone waits in the
// lobby.
export class AttendeesButton extends Element {
  this(props) {
    this.props = props;
    this.count = Backend.meeting ? Backend.meeting.attendeesCount : 0;
  }
  componentDidMount() {
    this.onCount = () => this.componentUpdate({ count: Backend.meeting ? Backend.meeting.attendeesCount : 0 });
    onGlobalEvent("attendees-count-change", this.onCount);
  }
  componentWillUnmount() {
    offGlobalEvent("attendees-count-change", this.onCount);
  }
  render() {
    const m = state.meetingState || {};
    const count =
      m.inMeeting && m.attendeeCountShown ? <span class="attendees_count">{countText(this.count)}</span> : null;
    const attendees = button("attendees", t("Attendees"), t("Attendees"), {
      disabled: this.props && this.props.disabled,
      toggled: m.attendeeListShownViewer,
      kids: count,
    });
    return withBubbles("attendees", this.props && this.props.bubble, attendees);
  }
}

const VIEW_MODES = [
  ["Active Speaker View", "as"],
  ["Gallery View", "gallery"],
  ["Compact View", "compact"],
];

export function chooseVideoMode(mode) {
  const video = Backend.meeting && Backend.meeting.video;
  if (!video) return;
  setTimeout(() => video.changeView({ mode }), 0);
  video.trackChangeView(mode);
}

// The view menu below `owner`: the three modes, then the switch that disables all video when offered.
function openViewMenu(owner) {
  const meeting = Backend.meeting;
  const call = read(meeting && meeting.videoCall, {});
  const sharing = !!(state.videoState && state.videoState.screen_sharing);
  const entries = VIEW_MODES.map(([label, value]) => ({
    label: t(label),
    value,
    checked: state.videoMode === value,
    disabled: value === "gallery" && sharing,
  }));
  if (videoSwitchOffered(call))
    entries.push({ separator: true }, { label: t("Disable All Video"), value: "off", checked: !!call.inMeetingVideoDisabled });
  openMenu(owner, entries, (value) => {
    if (value === "off") {
      if (meeting && meeting.videoCall) meeting.videoCall.disableInMeetingVideo(!call.inMeetingVideoDisabled);
    } else chooseVideoMode(value);
  });
}

export class VideoViewButton extends Element {
  render() {
    const mode = state.videoMode || "gallery";
    return button("view", t("View"), t("View"), {
      disabled: this.props && this.props.disabled,
      videoMode: mode,
    });
  }
  ["on click"]() {
    if (!this.hasAttribute("disabled")) openViewMenu(this);
    return true;
  }
}

export const REACTIONS = [
  ["raisehand", "Raise hand"],
  ["like", "Like"],
  ["dislike", "Dislike"],
  ["laugh", "Laugh"],
  ["encourage", "Encourage"],
  ["agree", "Agree"],
];

// The reactions menu below `owner`; the reaction the user shows now reads "Remove" and choosing it sends none.
function openReactionsMenu(owner) {
  const meeting = Backend.meeting;
  if (!meeting) return;
  const list = meeting.attendeeList;
  const self = list && list.getSelfConferenceAttendee ? list.getSelfConferenceAttendee() : undefined;
  const current = (self && self.reaction) || "";
  const entries = REACTIONS.map(([value, label]) => ({
    label: value === current ? t("Remove") : t(label),
    value,
  }));
  openMenu(owner, entries, (value) => meeting.reactWithEmoji(value === current ? "" : value));
}

export class ReactionsButton extends Element {
  render() {
    return button("reactions", t("Reactions"), t("Reactions"), { disabled: this.props && this.props.disabled });
  }
  ["on click"]() {
    if (!this.hasAttribute("disabled")) openReactionsMenu(this);
    return true;
  }
}

export class RecordButton extends Element {
  this(props) {
    this.props = props;
    this.recording = (Backend.meeting && Backend.meeting.recording) || {};
  }
  componentDidMount() {
    this.onRecording = () => this.componentUpdate({ recording: (Backend.meeting && Backend.meeting.recording) || {} });
    onGlobalEvent("recording-change", this.onRecording);
  }
  componentWillUnmount() {
    offGlobalEvent("recording-change", this.onRecording);
  }
  render() {
    const look = recordButtonLook(this.recording, this.props && this.props.disabled);
    return button("record", t(look.caption), t(look.caption), {
      disabled: look.disabled,
      toggled: look.toggled,
      recording: look.shown,
    });
  }
  ["on click"]() {
    if (!this.hasAttribute("disabled") && Backend.meeting) Backend.meeting.toggleRecording();
    return true;
  }
}

export class SettingsButton extends Element {
  render() {
    const node = button("settings", t("Preferences"), t("Preferences"), { disabled: this.props && this.props.disabled });
    return withBubbles("settings", this.props && this.props.bubble, node);
  }
  ["on click at button.settings"](evt, el) {
    if (el.hasAttribute("disabled")) return true;
    if (evt.altKey) {
      const entries = [
        { label: t("Preferences"), value: "settings" },
        { label: t("Video statistic"), value: "statistic" },
      ];
      openMenu(this, entries, (value) =>
        this.dispatchEvent(new Event(value === "settings" ? "show-settings" : "show-statistic", { bubbles: true })),
      );
    } else this.dispatchEvent(new Event("show-settings", { bubbles: true }));
    return true;
  }
}

// With no share, the item selection; while watching or presenting, a menu below `owner` of what fits.
function pressShare(owner) {
  const sharing = Backend.meeting && Backend.meeting.screenSharing;
  if (!sharing) return;
  const menu = shareMenu(read(sharing));
  if (!menu) {
    sharing.showSi2s();
    return;
  }
  const entries = menu.map((e) => ({ label: t(e.label), value: e.method }));
  openMenu(owner, entries, (method) => {
    if (typeof sharing[method] === "function") sharing[method]();
  });
}

// The share button shows while the meeting lets this user share.
export class ShareButton extends Element {
  this(props) {
    this.props = props;
    this.sharing = read(Backend.meeting && Backend.meeting.screenSharing, {});
  }
  render() {
    const look = shareButtonLook(this.sharing);
    const disabled = this.props && this.props.disabled;
    return (
      <div class="chevron-button share-button">
        {button("share", t("Share"), t(look.title), { disabled, toggled: look.toggled, paused: look.paused })}
        {this.sharing.withChevron ? <span class="chevron" disabled={disabled ? "" : undefined} /> : null}
      </div>
    );
  }
  ["on click at .chevron"]() {
    this.showMenu();
    return true;
  }
  ["on contextmenu at .share-button"]() {
    this.showMenu();
    return true;
  }
  // Who may share: the current policy checked.
  showMenu() {
    const sharing = Backend.meeting && Backend.meeting.screenSharing;
    const menu = shareAccessMenu(this.sharing);
    if (!sharing || !menu || (this.props && this.props.disabled)) return;
    const entries = menu.map((e) => ({ ...e, label: t(e.label) }));
    openMenu(this, entries, (policy) => sharing.setSSPolicy(String(policy)));
  }
  ["on click at button.share"](evt, el) {
    if (!el.hasAttribute("disabled")) pressShare(this);
    return true;
  }
}

function shareVisible() {
  const sharing = Backend.meeting && Backend.meeting.screenSharing;
  // Sharing waits for its item selection.
  return !!(sharing && sharing.si2s && read(sharing).visible);
}

function whiteboardVisible() {
  const sharing = Backend.meeting && Backend.meeting.screenSharing;
  return !!(sharing && sharing.si2s && sharing.whiteboard && read(sharing.whiteboard).visible);
}

function proxyShown() {
  return !!(Backend.screen && read(Backend.screen).proxyWindowShown);
}

function chatShown(m) {
  return !!(m.chatEnabled && Backend.meeting && Backend.meeting.attendeeChat);
}

// The meeting chat's unread count on the Chat button.
function chatBadge() {
  const chat = Backend.meeting ? Backend.meeting.attendeeChat : undefined;
  const text = unreadBadge(chat ? chat.unreadMessagesCount : 0);
  return text ? <span class="unread_count">{text}</span> : null;
}

export class Toolbar extends Element {
  componentDidMount() {
    this.onChange = () => this.componentUpdate();
    this.events = [
      "meeting-screensharing-change",
      "meeting-screensharing-whiteboard-change",
      "chat-change",
      "chat-message-arrival",
      "meeting-changed",
      "screen-change",
      "meeting-bubble-change",
    ];
    for (const name of this.events) onGlobalEvent(name, this.onChange);
  }
  componentWillUnmount() {
    for (const name of this.events || []) offGlobalEvent(name, this.onChange);
  }
  leave() {
    return button("leave", t("Leave"), t("Exit"));
  }
  render() {
    const m = state.meetingState || {};
    if (m.lobbyShown)
      return (
        <toolbar class="conference-controls" styleset="common-toolbar">
          <span class="spring" />
          {this.leave()}
        </toolbar>
      );
    const off = state.viewMode !== "video";
    return (
      <toolbar class="conference-controls" styleset="common-toolbar">
        <AudioButton disabled={off} bubble={true} />
        <VideoButton disabled={off} />
        <span class="spring" />
        {button("invite", t("Invite"), t("Invite"), { disabled: off })}
        {shareVisible() ? <ShareButton disabled={off} /> : null}
        {whiteboardVisible() ? <WhiteboardButton disabled={off} /> : null}
        {m.host ? <RecordButton disabled={off} /> : null}
        <AttendeesButton disabled={off} bubble={true} />
        {chatShown(m)
          ? button("chat", t("Chat"), t("Chat"), {
              disabled: off,
              toggled: m.attendeeChatShownViewer,
              kids: chatBadge(),
            })
          : null}
        <ReactionsButton disabled={off} />
        <span class="spring" />
        <VideoViewButton disabled={off} />
        <SettingsButton disabled={off} bubble={true} />
        {this.leave()}
      </toolbar>
    );
  }
}

const GROUP_PARTS = {
  view: (off) => <VideoViewButton key="view" disabled={off} />,
  share: (off) => <ShareButton key="share" disabled={off} />,
  record: (off) => <RecordButton key="record" disabled={off} />,
  chat: (off) => button("chat", t("Chat"), t("Chat"), { disabled: off, kids: chatBadge() }),
  attendees: (off) => <AttendeesButton key="attendees" disabled={off} />,
  video: (off) => <VideoButton key="video" disabled={off} />,
  settings: (off) => <SettingsButton key="settings" disabled={off} />,
  reactions: (off) => <ReactionsButton key="reactions" disabled={off} />,
  invite: (off) => button("invite", t("Invite"), t("Invite"), { disabled: off }),
  whiteboard: (off) => <WhiteboardButton key="whiteboard" disabled={off} />,
  more: () => button("more", t("More"), t("Show more items")),
};

const MENU_LABELS = {
  view: "View",
  share: "Share",
  whiteboard: "Whiteboard",
  record: "Record",
  chat: "Chat",
  attendees: "Attendees",
  video: "Video",
  settings: "Open preferences",
  reactions: "Reactions",
  invite: "Invite",
};

// The compact toolbar's middle: as many buttons as the width holds, the rest in the "More" menu.
export class ToolbarCollapsibleGroup extends Element {
  this(props) {
    this.props = props;
    if (this.innerWidth === undefined) {
      this.innerWidth = 1e6;
      this.buttonWidth = 30;
    }
  }
  componentDidMount() {
    this.observer = new ResizeObserver(() => {
      const width = this.clientWidth;
      const buttonWidth = parseFloat(getComputedStyle(this).getPropertyValue("--button-width")) || 30;
      if (width !== this.innerWidth || buttonWidth !== this.buttonWidth) this.componentUpdate({ innerWidth: width, buttonWidth });
    });
    this.observer.observe(this);
  }
  componentWillUnmount() {
    if (this.observer) this.observer.disconnect();
  }
  render() {
    const buttons = compactGroupButtons(this.props.states || {});
    const fold = foldGroup(buttons, this.innerWidth, this.buttonWidth);
    this.foldedButtons = fold.hidden;
    const off = state.viewMode !== "video";
    return <div class="collapsible">{fold.shown.map((b) => GROUP_PARTS[b.name](off))}</div>;
  }
  ["on click at button.more"](evt, more) {
    const recording = (Backend.meeting && Backend.meeting.recording) || {};
    const label = (name) => (name === "record" ? (recording.on ? "Stop recording" : "Start recording") : MENU_LABELS[name]);
    const locked = !!recording.progress || recording.allowed === false;
    const entries = (this.foldedButtons || []).map((b) => ({
      label: t(label(b.name)),
      value: b.name,
      disabled: b.name === "record" && locked,
    }));
    // A folded button that opens a menu of its own opens it below the group once this menu is gone.
    const menus = { view: openViewMenu, reactions: openReactionsMenu, share: pressShare };
    openMenu(more, entries, (name) => {
      if (name === "settings") this.dispatchEvent(new Event("show-settings", { bubbles: true }));
      else if (menus[name]) setTimeout(() => menus[name](this), 0);
      else this.dispatchEvent(new Event("toolbar-action", { bubbles: true, data: name }));
    });
    return true;
  }
}

export class CompactToolbar extends Toolbar {
  render() {
    const m = state.meetingState || {};
    const language = Backend.i18n && Backend.i18n.lang ? String(Backend.i18n.lang) : "";
    const labelless = LABELLESS_LANGUAGES.includes(language.slice(0, 2));
    const states = {
      shareVisible: shareVisible(),
      whiteboardVisible: whiteboardVisible(),
      host: !!m.host,
      chatEnabled: chatShown(m),
      proxyShown: proxyShown(),
    };
    return (
      <toolbar class="conference-controls" styleset="common-compact-toolbar" hide-labels={labelless ? "" : undefined}>
        <AudioButton disabled={state.viewMode !== "video"} />
        <ToolbarCollapsibleGroup states={states} />
        {this.leave()}
      </toolbar>
    );
  }
}
