// The main window's page while a meeting is joined, waited for or running, and its small form for the compact
// window. The states live in view-state.js, so a rebuilt view carries on where the last one was.
import * as Backend from "../backend.js";
import { lightboxPopup } from "../libs/lightbox/lightbox.js";
import { BroadcasterControl } from "./broadcaster.js";
import { CurrentChat } from "../chats/chats.js";
import { AttendeesView } from "./attendee-list/attendees-view.js";
import { Lobby } from "./lobby/lobby.js";
import { MeetingStub } from "./lobby/meeting-stub.js";
import { LobbyWaiting } from "./lobby/waiting.js";
import { CompactToolbar, chooseVideoMode, Toolbar } from "./toolbar.js";
import { pressWhiteboardButton } from "./whiteboard.js";
import { Slot, VideoAS, Videos } from "../video/videos.js";
import { UserAvatar } from "../users.js";
import {
  applyModes,
  backToMessagesShown,
  clockText,
  endMeeting,
  lobbyCallsMainWindow,
  lobbyPopupVisible,
  notificationLook,
  readStates,
  roundedMinutes,
  spaceDown,
  spaceUp,
  state,
  timerMode,
} from "./view-state.js";

const CTX = "Conference controls";
const t = (text) => _p(CTX, text);

function audio() {
  return Backend.meeting ? Backend.meeting.audio : undefined;
}

function takesText(el) {
  if (!el || el === document.body) return false;
  const tag = (el.tagName || "").toLowerCase();
  return tag === "input" || tag === "textarea" || tag === "plaintext" || tag === "editor" || !!el.isContentEditable;
}

function windowOps() {
  const kit = Window.this;
  return kit && typeof kit.setCompactModel === "function" ? kit : null;
}

// The avatar of the chat the user was last in: the peer's, or a group's initials.
function recentChatAvatar() {
  const chats = Backend.chats;
  const id = chats ? chats.recentChatId : undefined;
  const chat = id !== undefined && id !== null && id !== "" && typeof chats.byId === "function" ? chats.byId(id) : undefined;
  if (!chat) return null;
  if (chat.isGroup) return <UserAvatar key={chat.id} name={(chat.name && chat.name.main) || ""} initials={true} />;
  return <UserAvatar user={chat.peerUser} />;
}

export class EndMeetingTimer extends Element {
  this(props) {
    this.props = props;
    if (this.elapsed === undefined) this.elapsed = Number(props.currentTime) || 0;
  }
  componentDidMount() {
    this.timer(1000, () => {
      this.componentUpdate({ elapsed: this.elapsed + 1 });
      return true;
    });
  }
  render() {
    return (
      <div class="end-meeting-timer" mode={timerMode(this.elapsed, this.props.totalTime)}>
        {clockText(this.elapsed)}
      </div>
    );
  }
  ["on click"]() {
    const minutes = Math.max(0, Math.floor(((Number(this.props.totalTime) || 0) - this.elapsed) / 60));
    const node = (
      <div class="timer-popup end-meeting-popup">
        <p>{Backend.format(t("This meeting will end in %1% minutes."), minutes)}</p>
        {this.props.host ? <p class="upgrade">{t("Upgrade now to remove the 40-minute time limit.")}</p> : null}
        {this.props.host ? <button class="upgrade-now">{t("Upgrade now")}</button> : null}
      </div>
    );
    const popup = this.popup(node, { anchorAt: 2, popupAt: 8 });
    popup.addEventListener("click", (evt) => {
      if (!evt.target.closest || !evt.target.closest(".upgrade-now")) return;
      const home = Backend.screen ? Backend.screen.home : undefined;
      if (home) home.openWebLimitedUpgrade();
      popup.closePopup();
    });
    return true;
  }
}

export class EndMeetingNotification extends Element {
  render() {
    const minutes = roundedMinutes(this.props.remaining);
    const host = !!this.props.host && minutes > 0;
    return (
      <div class="end-meeting-notification" compact={this.props.compact ? "" : undefined} minutes={String(minutes)}>
        {minutes > 0 ? (
          <p class="message">
            {t("This meeting will end in")} <b>{String(minutes)}</b> {t("minutes.")}
          </p>
        ) : (
          <p class="message">{t("The time limit has been removed from this meeting.")}</p>
        )}
        {host ? <p class="upgrade">{t("Upgrade now to remove the 40-minute time limit.")}</p> : null}
        {host ? <button class="upgrade-now">{t("Upgrade now")}</button> : null}
        {minutes === 1 ? null : <span class="close" />}
      </div>
    );
  }
  ["on click at .close"]() {
    this.dispatchEvent(new Event("notification-close", { bubbles: true }));
    return true;
  }
  ["on click at .upgrade-now"]() {
    const home = Backend.screen ? Backend.screen.home : undefined;
    if (home) home.openWebLimitedUpgrade();
    this.dispatchEvent(new Event("notification-close", { bubbles: true }));
    return true;
  }
}

export class RoomTimer extends Element {
  this(props) {
    this.props = props;
    this.room = this.readRoom();
  }
  readRoom() {
    const rooms = Backend.meeting ? Backend.meeting.rooms : undefined;
    return rooms ? rooms.myRoom : undefined;
  }
  componentDidMount() {
    this.onRoom = () => this.componentUpdate({ room: this.readRoom() });
    onGlobalEvent("my-room-change", this.onRoom);
  }
  componentWillUnmount() {
    offGlobalEvent("my-room-change", this.onRoom);
  }
  render() {
    const room = this.room;
    const text = room && typeof room.timeLeft === "string" ? room.timeLeft : "";
    return <div class="room-timer">{text}</div>;
  }
  ["on click"]() {
    this.popup(
      <div class="timer-popup room-timer-popup">
        <p class="title">{t("Breakout room timer")}</p>
        <p state-html={t("Once done, this room will close and <br/> you will return to the main lobby")} />
      </div>,
      { anchorAt: 2, popupAt: 8 },
    );
    return true;
  }
}

function broadcaster() {
  return Backend.meeting ? Backend.meeting.broadcaster : undefined;
}

function notifications() {
  const b = broadcaster();
  const list = b ? b.notifications : undefined;
  return Array.isArray(list) ? list : [];
}

// The broadcaster's notices over the stage: one per upload, newest state first as the controller lists them.
export class NotificationStack extends Element {
  this(props) {
    this.props = props;
    this.items = notifications();
  }
  componentDidMount() {
    this.onChange = () => this.componentUpdate({ items: notifications() });
    onGlobalEvent("broadcaster-notifications-change", this.onChange);
  }
  componentWillUnmount() {
    offGlobalEvent("broadcaster-notifications-change", this.onChange);
  }
  notice(n) {
    const look = notificationLook(n);
    if (!look) return null;
    return (
      <div class="notification" key={String(n.id)} nid={String(n.id)} type={n.type}>
        <p class="title">{t(look.title)}</p>
        <p class="file">{String(n.filename || "")}</p>
        <a class="check-files">{t("Check my files and recordings")}</a>
        {look.playable ? <button class="play-now">{t("Play Now")}</button> : null}
        {look.progress !== null ? (
          <div class="progress">
            <div class="bar" style={"width:" + look.progress + "%"} />
            <span>{look.progress + "%"}</span>
          </div>
        ) : null}
        <span class="close" />
      </div>
    );
  }
  render() {
    return <div class="notification-stack">{this.items.map((n) => this.notice(n))}</div>;
  }
  idOf(el) {
    const notice = el.closest(".notification");
    return notice ? notice.getAttribute("nid") : null;
  }
  ["on click at .notification .close"](evt, el) {
    const id = this.idOf(el);
    const b = broadcaster();
    if (b && id !== null) b.closeNotification(id);
    return true;
  }
  ["on click at .notification .check-files"](evt, el) {
    const id = this.idOf(el);
    const sharing = Backend.meeting ? Backend.meeting.screenSharing : undefined;
    if (sharing && sharing.si2s) sharing.si2s.openView("broadcaster");
    const b = broadcaster();
    if (b && id !== null) b.closeNotification(id);
    return true;
  }
  ["on click at .notification .play-now"](evt, el) {
    const id = this.idOf(el);
    const b = broadcaster();
    if (!b || id === null) return true;
    const resource = b.resourceByID(id);
    if (resource) b.start(resource);
    b.closeNotification(id);
    return true;
  }
}

// A strip over the meeting, shown on hover: the way back to the messages, with the meeting's running time.
export class BackToMessages extends Element {
  componentDidMount() {
    this.timer(1000, () => {
      this.componentUpdate();
      return true;
    });
  }
  render() {
    const duration = Backend.meeting ? Number(Backend.meeting.duration) || 0 : 0;
    return (
      <div class="back-to-messages">
        <span class="label">{t("Back to messages")}</span>
        <span class="duration">{clockText(duration)}</span>
      </div>
    );
  }
  ["on click"]() {
    if (Backend.chats) Backend.chats.backToMessages();
    return true;
  }
}

// The lobby's popup over the full view while the lobby shows a page other than the waiting one; the compact views
// never show the lobby (it keeps the window whole).
export function syncLobbyPopup() {
  const wanted = lobbyPopupVisible(state.meetingState, state.lobbyState);
  if (wanted && !state.lobbyDialog) {
    state.lobbyDialog = lightboxPopup(<Lobby />);
    state.lobbyDialog.onclose = () => {
      state.lobbyDialog = null;
    };
  } else if (!wanted && state.lobbyDialog) {
    const dialog = state.lobbyDialog;
    state.lobbyDialog = null;
    dialog.close();
  }
}

// The video stage in its dark area under the overlays.
function stage(layout) {
  return (
    <div class="videos stage" mode={layout ? layout.mode : ""}>
      <Videos slotsLayout={layout} />
    </div>
  );
}

// The stage's wishes reach the video object: slot sizes, then the slot count when it changed since the last mode
// change. Only a video object with a layout behind it (one that answers its state) takes them: a count told to none
// would count as told.
const geometry = { reportedMaxSlots: -1, modes: "" };
function reportGeometry(view) {
  const video = Backend.meeting ? Backend.meeting.video : undefined;
  if (!video || !video.getState()) return;
  const modes = state.viewMode + "/" + state.videoMode;
  if (modes !== geometry.modes) {
    geometry.modes = modes;
    geometry.reportedMaxSlots = -1;
  }
  const first = view.querySelector(".videos.stage > .videos");
  const sizer = first || view.querySelector(".videos.stage .slot");
  if (sizer && typeof sizer.getSlotSizes === "function") {
    const { min, max } = sizer.getSlotSizes();
    video.setSlotSize(min.width, min.height, max.width, max.height);
  }
  const answered = first ? first.maxSlots : undefined;
  const maxSlots = typeof answered === "number" ? answered : 1;
  if (maxSlots !== geometry.reportedMaxSlots) {
    geometry.reportedMaxSlots = maxSlots;
    video.changeView({ requestedSlots: maxSlots });
  }
}

// A video area shown whose slot count has not gone out since the last mode change. Its stage reports its size once
// it draws something, but a speaker's view with nobody laid out yet draws nothing, and the layout lays nobody out
// before it hears the count: such a view asks by itself.
function slotsUnreported() {
  const modes = state.viewMode + "/" + state.videoMode;
  return state.viewMode === "video" && (geometry.reportedMaxSlots === -1 || modes !== geometry.modes);
}

export class MeetingView extends Element {
  this(props) {
    this.props = props;
    if (!this.built) {
      this.built = true;
      Backend.acquireMeeting();
      readStates(Backend.meeting);
      applyModes(windowOps());
      if (!this.isCompactView) syncLobbyPopup();
      // A full view built in compact mode asks for the mode before it.
      if (!this.isCompactView && state.slotsLayout && state.slotsLayout.mode === "compact" && Backend.meeting) {
        const video = Backend.meeting.video;
        if (video) setTimeout(() => video.changeView({ mode: state.preCompactVideoMode || "as" }), 0);
      }
    }
  }

  get isCompactView() {
    return false;
  }

  componentDidMount() {
    const refresh = () => {
      readStates(Backend.meeting);
      applyModes(windowOps());
      if (!this.isCompactView) syncLobbyPopup();
      this.componentUpdate();
      if (slotsUnreported()) this.onGeometry();
    };
    const m = () => Backend.meeting;
    this.globals = {
      "meeting-changed": refresh,
      "meeting-video-change": refresh,
      "meeting-lobby-change": () => {
        refresh();
        const s = Backend.screen ? Backend.screen.getState() : {};
        if (lobbyCallsMainWindow(state.lobbyState, s)) Backend.screen.showMainWindow();
      },
      "broadcaster-notifications-change": refresh,
      "meeting-slot-change": () => this.timer(20, () => this.componentUpdate(), "slot-redraw"),
      "krisp-enable-change": () => {
        const on = Backend.audioDevices ? !!Backend.audioDevices.getKrispEnabled() : false;
        this.showAudioStatus("krisp", on ? t("Noise reduction by Krisp is ON") : t("Noise reduction by Krisp is OFF"));
        this.timer(2000, () => this.hideAudioStatus(), "krisp");
      },
      "meeting-audio-change": () => {
        const a = audio();
        const s = a ? a.getState() || {} : {};
        if (s.temporarilyUnmuted && !s.muted) {
          if (!state.audioStatusPopup) this.showAudioStatus("microphone", t("You are temporarily unmuted."));
        } else this.hideAudioStatus();
      },
      "meeting-end": () => {
        endMeeting();
        VideoAS.videoBarHeight = 170;
        geometry.reportedMaxSlots = -1;
        syncLobbyPopup();
        this.componentUpdate();
      },
      "toggle-attendee-list-request": () => this.toggleList(undefined),
      "toggle-attendee-chat-request": () => this.toggleChat(undefined),
      "set-attendee-chat-request": (evt) => {
        if (evt.data && evt.data.disabled && m()) this.chatsOff();
      },
      "screen-change": () => {
        const s = Backend.screen ? Backend.screen.getState() : {};
        if (s.proxyWindowShown && m()) {
          m().toggleAttendeeList(false);
          m().toggleAttendeeChat(false);
        }
      },
      "report-issue-change": () => this.backToMainWindow(),
    };
    for (const [name, handler] of Object.entries(this.globals)) onGlobalEvent(name, handler);
    this.onGeometry = () => this.timer(60, () => reportGeometry(this), "geometry");
    this.addEventListener("geometry-change", this.onGeometry);
    this.onResize = () => this.timer(400, () => reportGeometry(this), "resize-geometry");
    window.addEventListener("resize", this.onResize);
    if (slotsUnreported()) this.onGeometry();

    this.onKeyDown = (evt) => {
      if (evt.code !== "Space" && evt.key !== " ") return false;
      return spaceDown(audio(), takesText(document.activeElement), Date.now());
    };
    this.onKeyUp = (evt) => {
      if (evt.code === "Space" || evt.key === " ") return spaceUp(audio());
      if (evt.key === "Escape" && Window.this && Window.this.state === Window.WINDOW_FULL_SCREEN)
        Window.this.state = Window.WINDOW_SHOWN;
      return false;
    };
    this.onBlur = () => spaceUp(audio());
    document.on("keydown", this.onKeyDown);
    document.on("keyup", this.onKeyUp);
    window.addEventListener("blur", this.onBlur);
  }

  componentWillUnmount() {
    for (const [name, handler] of Object.entries(this.globals || {})) offGlobalEvent(name, handler);
    this.removeEventListener("geometry-change", this.onGeometry);
    window.removeEventListener("resize", this.onResize);
    document.off(this.onKeyDown);
    document.off(this.onKeyUp);
    window.removeEventListener("blur", this.onBlur);
    if (Window.this && Window.this.state === Window.WINDOW_FULL_SCREEN) Window.this.state = Window.WINDOW_SHOWN;
    this.hideAudioStatus();
    // A view rebuilt in its place keeps the lobby's popup; with no meeting view left the popup goes too.
    setTimeout(() => {
      if (state.lobbyDialog && !document.querySelector("meeting.meeting")) {
        const dialog = state.lobbyDialog;
        state.lobbyDialog = null;
        dialog.close();
      }
    }, 0);
  }

  backToMainWindow() {
    const s = Backend.screen ? Backend.screen.getState() : {};
    if (s.proxyWindowShown) Backend.screen.showMainWindow();
  }

  showAudioStatus(image, text) {
    this.hideAudioStatus();
    const node = (
      <div id="audio_status_popup" image={image}>
        <i class="icon" />
        <span>{text}</span>
      </div>
    );
    state.audioStatusPopup = this.popup(node, { anchorAt: 1, popupAt: 1, autoClose: false });
  }

  hideAudioStatus() {
    const popup = state.audioStatusPopup;
    state.audioStatusPopup = null;
    if (popup) popup.closePopup();
  }

  toggleList(on) {
    if (Backend.meeting) Backend.meeting.toggleAttendeeList(on);
  }

  chatsOff() {
    if (Backend.meeting) Backend.meeting.toggleAttendeeChatsOff();
  }

  toggleChat(on) {
    if (Backend.meeting) Backend.meeting.toggleAttendeeChat(on);
  }

  leave() {
    const meeting = Backend.meeting;
    if (state.compactWindow) {
      const compact = state.compactWindow;
      state.compactWindow = null;
      compact.close("forced");
    }
    if (!meeting) return;
    const chat = meeting.attendeeChat;
    if (chat && chat.hasUnsentMessage) meeting.stop(true);
    else meeting.stop();
  }

  overlays(layout) {
    const m = state.meetingState || {};
    const meeting = Backend.meeting;
    const compact = layout && layout.mode === "compact";
    const now = meeting ? Number(meeting.getCurrentTime()) || 0 : 0;
    const out = [];
    const home = Backend.screen && Backend.screen.home;
    const presence = !!(Backend.account && Backend.account.presenceEnabled);
    if (backToMessagesShown(presence, layout && layout.mode, home && home.getState ? home.getState() : null))
      out.push(<BackToMessages key="back-to-messages" />);
    if (!compact && m.roomTimerShown) out.push(<RoomTimer key="room-timer" />);
    if (!compact && m.endMeetingTimerShown)
      out.push(<EndMeetingTimer key="end-timer" currentTime={now} totalTime={m.totalTime} host={!!m.hostExtra} />);
    if (m.endMeetingNotificationShown)
      out.push(
        <EndMeetingNotification
          key="end-notice"
          host={!!m.hostExtra}
          remaining={(Number(m.totalTime) || 0) - now}
          compact={compact}
        />,
      );
    if (!compact && notifications().length) out.push(<NotificationStack key="notifications" />);
    if (m.broadcasterControlShown) {
      const b = broadcaster();
      out.push(<BroadcasterControl key="broadcaster" resource={b ? b.broadcastingResource : undefined} />);
    }
    return out;
  }

  sidePanel() {
    const m = state.meetingState || {};
    if (!m.attendeeListShownViewer && !m.attendeeChatShownViewer) return null;
    const chat = m.attendeeChatShownViewer && Backend.meeting ? Backend.meeting.attendeeChat : undefined;
    return (
      <div class="side-panel">
        {m.attendeeListShownViewer ? <AttendeesView /> : null}
        {m.attendeeListShownViewer && chat ? <div class="splitter" /> : null}
        {chat ? <CurrentChat chat={chat} attendee_chat={true} key={chat.id} /> : null}
      </div>
    );
  }

  content() {
    const m = state.meetingState;
    switch (state.viewMode) {
      case "joining":
        return (
          <div class="joining">
            <div class="circles">
              {[0, 1.0, 1.5, 2.0].map((d) => (
                <i style={"animation-delay:" + d + "s"} />
              ))}
              {recentChatAvatar()}
            </div>
            <p class="status">{m && m.chatCall && m.outgoingCall ? t("Ringing...") : t("Connecting...")}</p>
          </div>
        );
      case "meeting-stub":
        return [<MeetingStub />, <Toolbar />];
      case "waiting":
        return [<LobbyWaiting />, <Toolbar />];
      case "video": {
        const layout = state.slotsLayout;
        return [
          <div class="meeting-row" disabled={m && m.lobbyShown ? "" : undefined}>
            <div class="stage-area">
              {stage(layout)}
              {this.overlays(layout)}
            </div>
            {this.sidePanel()}
          </div>,
          <Toolbar />,
        ];
      }
      default:
        return <div class="viewer">{state.viewMode}</div>;
    }
  }

  render() {
    if (!state.meetingState) return <meeting class="meeting" styleset="meeting" />;
    return (
      <meeting class="meeting" styleset="meeting" mode={state.viewMode}>
        {this.content()}
      </meeting>
    );
  }

  ["on click at button.leave"]() {
    this.leave();
    return true;
  }
  ["on click at button.invite"](evt, el) {
    if (!el.hasAttribute("disabled") && Backend.meeting) Backend.meeting.showInMeetingInvite();
    return true;
  }
  ["on click at button.attendees"](evt, el) {
    if (!el.hasAttribute("disabled")) this.toggleList(undefined);
    return true;
  }
  ["on click at button.chat"](evt, el) {
    if (!el.hasAttribute("disabled")) this.toggleChat(undefined);
    return true;
  }
  ["on click at .switch-space"]() {
    this.backToMainWindow();
    return false;
  }
  ["on click at [not-available]"](evt, el) {
    if (Backend.screen) Backend.screen.notAvailable(el.getAttribute("title") || "");
    return true;
  }
  ["on show-settings"]() {
    if (Backend.screen) Backend.screen.showSettings("general");
    return true;
  }
  ["on show-statistic"]() {
    const statistic = Backend.meeting ? Backend.meeting.statistic : undefined;
    if (statistic) statistic.show();
    return true;
  }
  ["on notification-close"]() {
    if (Backend.meeting) Backend.meeting.closeEndMeetingNotification();
    return true;
  }
  ["on toolbar-action"](evt) {
    switch (evt.data) {
      case "attendees":
        this.toggleList(undefined);
        break;
      case "chat":
        this.toggleChat(undefined);
        break;
      case "invite":
        if (Backend.meeting) Backend.meeting.showInMeetingInvite();
        break;
      case "whiteboard":
        pressWhiteboardButton();
        break;
      case "record":
        if (Backend.meeting) Backend.meeting.toggleRecording();
        break;
      case "video":
        if (Backend.meeting && Backend.meeting.videoCall) Backend.meeting.videoCall.toggleCall();
        break;
    }
    return true;
  }
}

// The compact window's view: the main slot and the folded toolbar, with the list or chat below when open.
export class CompactMeetingView extends MeetingView {
  static videoHeight = 158;

  get isCompactView() {
    return true;
  }

  componentDidMount() {
    super.componentDidMount();
    const m = state.meetingState;
    if (m && m.attendeeChatShownCompact !== undefined && Backend.meeting)
      Backend.meeting.toggleAttendeeChat(!!m.attendeeChatShownCompact);
  }

  toggleList() {
    this.togglePanel("list");
  }

  toggleChat() {
    this.togglePanel("chat");
  }

  // The compact chat goes with the window's extra section.
  chatsOff() {
    const meeting = Backend.meeting;
    if (!meeting) return;
    const kit = Window.this;
    const shown = !!(state.meetingState && state.meetingState.attendeeChatShownCompact);
    if (shown && kit && kit.shrink) kit.shrink(() => meeting.toggleAttendeeChatsOff());
    else meeting.toggleAttendeeChatsOff();
  }

  // Opening a panel grows the window; closing one shrinks it first; the other panel swaps in place.
  togglePanel(which) {
    const meeting = Backend.meeting;
    if (!meeting) return;
    const m = state.meetingState || {};
    const kit = Window.this;
    const [mine, other] = which === "list" ? ["attendeeListShownCompact", "attendeeChatShownCompact"] : ["attendeeChatShownCompact", "attendeeListShownCompact"];
    const toggleMine = (on) => (which === "list" ? meeting.toggleAttendeeList(on) : meeting.toggleAttendeeChat(on));
    const toggleOther = (on) => (which === "list" ? meeting.toggleAttendeeChat(on) : meeting.toggleAttendeeList(on));
    if (m[mine]) {
      if (kit && kit.shrink) kit.shrink(() => toggleMine(false));
      else toggleMine(false);
    } else if (m[other]) {
      toggleOther(false);
      toggleMine(true);
    } else {
      toggleMine(true);
      if (kit && kit.expand) kit.expand();
    }
  }

  render() {
    if (!state.meetingState) return <meeting class="meeting compact" styleset="compact" />;
    const m = state.meetingState;
    const layout = state.slotsLayout;
    // Without a slot to show, the bare dark stage.
    const compactMain = layout && layout.compact ? layout.compact.main : undefined;
    const panel = m.attendeeListShownCompact || m.attendeeChatShownCompact;
    return (
      <meeting class="meeting compact" styleset="compact" mode={state.viewMode} extras={panel ? "" : undefined}>
        <div class="compact-top">
          <div class="slot main" role="window-caption">
            <div class="videos stage" mode="compact">
              {compactMain ? <Slot slot={compactMain} key="0" role="window-caption" compact={true} /> : null}
            </div>
            {m.endMeetingNotificationShown ? this.overlays({ mode: "compact" }) : null}
          </div>
          <CompactToolbar />
        </div>
        {panel ? <div class="compact-panel">{this.compactPanel(m)}</div> : null}
      </meeting>
    );
  }

  compactPanel(m) {
    if (m.attendeeListShownCompact) return <AttendeesView compact={true} />;
    const chat = Backend.meeting ? Backend.meeting.attendeeChat : undefined;
    return chat ? <CurrentChat chat={chat} compact={true} attendee_chat={true} key={chat.id} /> : null;
  }

  ["on dblclick at .slot.main"]() {
    if (Backend.screen) Backend.screen.showMainWindow();
    setTimeout(() => {
      const video = Backend.meeting ? Backend.meeting.video : undefined;
      if (!video) return;
      video.restoreFromCompact();
      video.trackChangeView(state.preCompactVideoMode || "as");
    }, 200);
    return true;
  }
}

export { chooseVideoMode };
