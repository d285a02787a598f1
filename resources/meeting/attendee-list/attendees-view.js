// The attendee panel of the meeting window: its header, the conference controls, search and the list, redrawn from
// the attendee list object's state on each of its changes.
import * as Backend from "../../backend.js";
import { countText } from "../view-state.js";
import { AttendeesList, guardedPopup } from "./attendees-list.js";
import { PanelRooms } from "./panel-rooms.js";
import { muteModeLabel, muteModeMenu, panelSwitches, REACTION_FILTERS, roomsConfigMenu } from "./rules.js";

const cc = (text) => _p("Conference controls", text);

export class ConferenceControls extends Element {
  render() {
    const c = this.props.controls || {};
    const option = (name, on, label, title) => (
      <div class={"option " + name} on={on ? "" : undefined} title={title}>
        <i class="icon" />
        <label>{label}</label>
      </div>
    );
    return (
      <div class="conference-controls-bar" mute={c.mute || "off"}>
        {option("mode", c.muted || c.qa, cc(muteModeLabel(c.mute)), cc(muteModeLabel(c.mute)))}
        {option("hold", c.hold, cc(c.hold ? "Unhold" : "Hold"), cc(c.hold ? "Unhold Meeting" : "Hold Meeting"))}
        {option("lock", c.lock, cc(c.lock ? "Unlock" : "Lock"), cc(c.lock ? "Unlock Meeting" : "Lock Meeting"))}
        {option("rooms", c.rooms, cc("Rooms"), cc("Rooms"))}
      </div>
    );
  }
  ["on click at .option.mode"](evt, el) {
    const list = this.props.list;
    const current = (this.props.controls || {}).mute || "off";
    const menu = (
      <menu class="popup with_checks mute-mode-menu">
        {muteModeMenu(current).map(([mode, text, checked]) => (
          <li value={mode} checked={checked ? "" : undefined}>
            {cc(text)}
          </li>
        ))}
      </menu>
    );
    const popup = guardedPopup(el, menu, { anchorAt: 3, popupAt: 8 });
    if (popup && list)
      popup.addEventListener("click", (e) => {
        const li = e.target.closest("li");
        if (!li) return;
        popup.closePopup();
        const mode = li.getAttribute("value");
        list.setMuteMode(mode);
        if (mode === "qa") list.togglePanel("qa");
      });
    return true;
  }
  ["on click at .option.hold"]() {
    if (this.props.list) this.props.list.toggleHold();
    return true;
  }
  ["on click at .option.lock"]() {
    if (this.props.list) this.props.list.toggleLock();
    return true;
  }
  ["on click at .option.rooms"]() {
    if (this.props.list) this.props.list.togglePanel("rooms");
    return true;
  }
}

export class BatchStatus extends Element {
  render() {
    const s = this.props.status || {};
    const total = Number(s.total) || 1;
    const width = ((Number(s.complete) || 0) * 100) / total;
    return (
      <div class="batch-status">
        <span class="label">{this.props.label}</span>
        <a class="cancel">{_("Cancel")}</a>
        <div class="bar">
          <div class="done" style={"width:" + width + "%"} />
        </div>
      </div>
    );
  }
  ["on click at a.cancel"]() {
    if (this.props.cancel) this.props.cancel();
    return true;
  }
}

export class PanelAttendees extends Element {
  render() {
    const { state, list } = this.props;
    const batch = list ? list.getAdmitRejectBatch() : undefined;
    return (
      <div class="panel-attendees">
        {state.invite_button_visible ? <button class="invite">{_("Invite participants")}</button> : null}
        <AttendeesList
          attendeeList={list}
          rooms_label_visible={!!state.rooms_label_visible}
          host_label_visible={this.props.hostLabel}
        />
        {batch && batch.progress ? (
          <BatchStatus
            status={batch}
            label={batch.admit ? _("Admitting...") : _("Rejecting...")}
            cancel={() => list.cancelAdmitRejectBatch()}
          />
        ) : null}
      </div>
    );
  }
  ["on click at button.invite"]() {
    if (Backend.meeting) Backend.meeting.showInMeetingInvite("attendee_list");
    return true;
  }
}

export class PanelQA extends Element {
  render() {
    const { state, list } = this.props;
    const qa = (state && state.qa) || {};
    if (qa.mode === "qa_empty")
      return (
        <div class="panel-qa">
          <div class="qa-empty">
            <h3>{_("Q&A session is live") + "."}</h3>
            <p>
              {_(
                "All participants are muted. In order for them to speak they must join the queue and then be selected by you, the host. The queue is currently empty. Once participants start requesting to join they will appear here.",
              )}
            </p>
            <p>
              {_(
                'Please instruct your participants to join the queue by opening their app and selecting "Ask question" or by entering *6 on their dial-pad if they are calling via a phone line.',
              )}
            </p>
          </div>
        </div>
      );
    return (
      <div class="panel-qa">
        <AttendeesList id="qa" attendeeList={list} />
        <button class="clear-queue" title={_("Clear queue")}>
          <i class="icon trash" />
          {_("Clear queue")}
        </button>
      </div>
    );
  }
  ["on click at button.clear-queue"]() {
    if (this.props.list) this.props.list.qaClearQueue();
    return true;
  }
}

const chatCallOf = (meeting) => !!(meeting && (meeting.getState() || {}).chatCall);

export class AttendeesView extends Element {
  this(props) {
    this.props = props || {};
    if (this.list === undefined) {
      const meeting = Backend.meeting;
      this.list = meeting ? meeting.attendeeList || undefined : undefined;
      this.rooms = meeting ? meeting.rooms || undefined : undefined;
      this.panelState = this.list ? this.list.getState() || {} : {};
      this.count = meeting ? meeting.attendeesCount : 0;
      this.chatCall = chatCallOf(meeting);
    }
  }
  componentDidMount() {
    this.onState = () => this.componentUpdate({ panelState: this.list ? this.list.getState() || {} : {} });
    this.onCount = () => this.componentUpdate({ count: Backend.meeting ? Backend.meeting.attendeesCount : 0 });
    // Whether the meeting is a chat call changes only with the meeting's state, not with the list's.
    this.onMeeting = () => {
      const chatCall = chatCallOf(Backend.meeting);
      if (chatCall !== this.chatCall) this.componentUpdate({ chatCall });
    };
    onGlobalEvent("attendee-list-state-change", this.onState);
    onGlobalEvent("attendees-count-change", this.onCount);
    onGlobalEvent("meeting-changed", this.onMeeting);
  }
  componentWillUnmount() {
    offGlobalEvent("attendee-list-state-change", this.onState);
    offGlobalEvent("attendees-count-change", this.onCount);
    offGlobalEvent("meeting-changed", this.onMeeting);
  }
  header(s) {
    const title = s.title || {};
    let counter = null;
    if (title.number_visible)
      counter = <span class="counter">{"(" + (title.attendees_counter ? countText(this.count) : String(title.count || 0)) + ")"}</span>;
    return (
      <header class="attendees-header">
        <span class="title">{title.text || ""}</span>
        {counter}
        <i class="close" />
      </header>
    );
  }
  panel(s) {
    switch (s.panel) {
      case "attendees":
        return <PanelAttendees state={s} list={this.list} hostLabel={!this.chatCall} />;
      case "qa":
        return <PanelQA state={s} list={this.list} />;
      case "rooms":
        return <PanelRooms state={s} list={this.list} rooms={this.rooms} />;
      default:
        return <div class="panel-empty" />;
    }
  }
  switches(s) {
    const { qa, speakers } = panelSwitches(s);
    const tabs = (name, entries) => (
      <div class={"panel-switch " + name}>
        {entries.map(([value, label, current]) => (
          <div class="tab" value={String(value)} current={current ? "" : undefined}>
            {_(label)}
          </div>
        ))}
      </div>
    );
    return [qa ? tabs("qa-switch", qa) : null, speakers ? tabs("speakers-switch", speakers) : null];
  }
  render() {
    const s = this.panelState || {};
    const compact = !!this.props.compact;
    const controls = s.conference_controls || {};
    const filter = s.filter || {};
    const qa = s.qa || {};
    const rooms = s.rooms || {};
    const bar = controls.visible ? <ConferenceControls controls={controls} list={this.list} /> : null;
    return (
      <div class="attendees-view" styleset={compact ? "attendees-view-compact" : "attendees-view"}>
        {compact ? null : this.header(s)}
        {compact ? null : bar}
        {s.qa_controls_visible ? (
          <div class="qa-controls">
            <button class="next-question" title={_("Unmute next questioner in the queue")} disabled={qa.queue_length ? undefined : ""}>
              {_("Next question")}
            </button>
            <button class="end-qa" title={_("End Q&A")}>{_("End Q&A")}</button>
          </div>
        ) : null}
        {rooms.controls_visible ? (
          <div class="rooms-controls">
            <button class="add-room" title={_("Create another room")} disabled={rooms.add_new_enabled ? undefined : ""}>
              {_("Add new room")}
            </button>
            <button class="close-rooms" title={_("Close all rooms")}>{_("Close all rooms")}</button>
            <button class="rooms-settings" title={_("Manage rooms")} />
          </div>
        ) : null}
        {s.search_visible ? (
          <div class="search-bar">
            <input id="list_search" type="search" value={filter.name || ""} aria-label={_("Search")} />
            <button class="reaction-filter" reaction={String(filter.reaction || 0)}>
              {filter.reaction ? "" : _("All")}
            </button>
          </div>
        ) : null}
        {this.panel(s)}
        {this.switches(s)}
        {compact ? bar : null}
      </div>
    );
  }
  ["on click at header .close"]() {
    if (Backend.meeting) Backend.meeting.toggleAttendeeList(false);
    return true;
  }
  ["on input at #list_search"](evt, input) {
    if (this.list) this.list.setFilter({ name: input.value.trim() });
    return false;
  }
  ["on click at button.next-question"](evt, el) {
    if (!el.hasAttribute("disabled") && this.list) this.list.qaTalkNext();
    return true;
  }
  ["on click at button.end-qa"]() {
    if (this.list) this.list.toggleQA();
    return true;
  }
  ["on click at button.add-room"](evt, el) {
    if (!el.hasAttribute("disabled") && this.rooms) this.rooms.addNewRoom();
    return true;
  }
  ["on click at button.close-rooms"]() {
    if (this.rooms) this.rooms.closeAllRooms();
    return true;
  }
  ["on click at .qa-switch > .tab"](evt, el) {
    if (this.list) this.list.selectPanel(el.getAttribute("value"));
    return true;
  }
  ["on click at .speakers-switch > .tab"](evt, el) {
    if (this.list) this.list.setFilter({ all: el.getAttribute("value") === "true" });
    return true;
  }
  ["on click at button.rooms-settings"](evt, el) {
    const rooms = this.rooms;
    if (!rooms) return true;
    const conf = rooms.getDefaultOpenRoomsConfiguration() || {};
    const menu = (
      <menu class="popup with_checks rooms-config-menu">
        {roomsConfigMenu(conf).map(([name, text, checked]) => (
          <li value={name} checked={checked ? "" : undefined}>
            {_(text)}
          </li>
        ))}
      </menu>
    );
    const popup = guardedPopup(el, menu, { anchorAt: 1, popupAt: 7 });
    if (popup)
      popup.addEventListener("click", (e) => {
        const li = e.target.closest("li[value]");
        if (!li) return;
        popup.closePopup();
        if (li.getAttribute("value") === "allow_switch") rooms.allowSwitchRooms(!conf.allow_switch);
        else rooms.manageTimer();
      });
    return true;
  }
  ["on click at button.reaction-filter"](evt, el) {
    const list = this.list;
    if (!list) return true;
    const stats = list.getReactionsStat() || [];
    const menu = (
      <menu class="popup reactions-popup">
        <li class="header">{_("Filter Attendee List")}</li>
        <hr />
        {REACTION_FILTERS.map(([n, label]) => (
          <li value={String(n)} reaction={String(n)}>
            {_(label) + " (" + (stats[n] || 0) + ")"}
          </li>
        ))}
        <li value="0">{_("Display All Attendees")}</li>
      </menu>
    );
    const popup = guardedPopup(el, menu, { anchorAt: 1, popupAt: 7 });
    if (popup)
      popup.addEventListener("click", (e) => {
        const li = e.target.closest("li[value]");
        if (!li) return;
        popup.closePopup();
        list.setFilter({ reaction: Number(li.getAttribute("value")) });
      });
    return true;
  }
}
