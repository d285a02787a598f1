// The rooms page of the attendee panel: a start page, the set-up form that opens the rooms, and the list of rooms.
// The form keeps its configuration to itself until "Open Breakout Rooms" sends it.
import * as Backend from "../../backend.js";
import { BatchStatus } from "./attendees-view.js";
import { RoomsList } from "./rooms-list.js";
import { inputNumber, MAX_ROOMS, refusedFields, SETUP_MAX_MINUTES } from "./rooms-rules.js";

const i18n = () => Backend.i18n || null;

// A translated sentence of a template with the number's input in place of %1%.
function sentence(member, count, input) {
  const t = i18n();
  const template = t && typeof t[member] === "function" ? t[member](count) : "%1%";
  return Backend.vformat(template, input);
}

function toggleRow(name, checked, label, description, disabled, extra) {
  return (
    <div class={"rooms-option " + name} disabled={disabled ? "" : undefined}>
      <label class="std-toggle">
        <input type="checkbox" name={name} checked={!!checked} disabled={disabled ? "" : undefined} />
        <span class="label">{label}</span>
      </label>
      <div class="description">{description}</div>
      {extra}
    </div>
  );
}

export class RoomsSetup extends Element {
  this(props) {
    this.props = props || {};
    if (this.conf === undefined) {
      const rooms = this.props.rooms;
      this.conf = { ...((rooms && rooms.getDefaultOpenRoomsConfiguration()) || {}) };
      this.opening = (rooms && rooms.opening) || {};
      this.stat = (rooms && rooms.calcOpenRoomsStat(this.conf.nrooms)) || {};
      this.errors = {};
    }
  }
  componentDidMount() {
    this.onRooms = () => {
      const rooms = this.props.rooms;
      const opening = rooms ? rooms.opening || {} : {};
      if (opening.progress) {
        this.componentUpdate({ opening });
        return;
      }
      const input = this.$("input[name=nrooms]");
      const n = inputNumber(input ? input.value : "");
      this.componentUpdate({ stat: (rooms && rooms.calcOpenRoomsStat(n)) || {}, opening: {} });
    };
    onGlobalEvent("rooms-change", this.onRooms);
  }
  componentWillUnmount() {
    offGlobalEvent("rooms-change", this.onRooms);
  }
  render() {
    const t = i18n();
    const c = this.conf;
    const busy = !!this.opening.progress;
    const error = (name) => (this.errors[name] ? <div class={"error " + name}>{this.errors[name]}</div> : null);
    const number = (
      <input
        type="number"
        name="nrooms"
        min="1"
        max={String(MAX_ROOMS)}
        step="1"
        value={String(c.nrooms || 1)}
        disabled={busy ? "" : undefined}
        aria-labelledby="rooms-nrooms"
      />
    );
    const timeout = (
      <input
        type="number"
        name="timeout"
        aria-labelledby="rooms-timeout"
        min="1"
        max={String(SETUP_MAX_MINUTES)}
        step="1"
        value={String(c.timeout === undefined ? "" : c.timeout)}
        disabled={busy || !c.has_timeout ? "" : undefined}
      />
    );
    const timerSentence = (
      <span class="sentence" id="rooms-timeout" disabled={c.has_timeout && !busy ? undefined : ""}>
        {sentence("getSetRoomTimerForNMinTemplate", Number(c.timeout) || 0, timeout)}
      </span>
    );
    return (
      <div class="rooms-setup">
        <h2>{_("Setup Breakout rooms")}</h2>
        <p class="participants">{t ? t.getCurrentParticipantsCount(this.stat.participnats) : ""}</p>
        <div class="sentence nrooms" id="rooms-nrooms" disabled={busy ? "" : undefined}>
          {sentence("getCreateNRoomsTemplate", Number(c.nrooms) || 0, number)}
        </div>
        {error("nrooms")}
        <div class="additional" disabled={busy ? "" : undefined}>
          <h3>{_("Additional Settings")}</h3>
          {toggleRow(
            "allow_switch",
            c.allow_switch,
            _("Allow attendees to switch rooms"),
            _("Attendees can have ability to jump to a different room on their own."),
            busy,
          )}
          {toggleRow(
            "has_timeout",
            c.has_timeout,
            timerSentence,
            _("Rooms are closed after the timer ends and attendees are returned to main room."),
            busy,
            error("timeout"),
          )}
          {toggleRow(
            "assign",
            c.assign_participants,
            _("Randomly assign attendees"),
            t ? t.getAssignParticipantsPerRoomCount(this.stat.participants_per_room || 0) : "",
            busy,
          )}
        </div>
        <button id="open_rooms" class="common" disabled={busy ? "" : undefined}>
          {_("Open Breakout Rooms")}
        </button>
        {busy ? (
          <BatchStatus status={this.opening} label={_("Opening...")} cancel={() => this.props.rooms && this.props.rooms.cancelOpenRooms()} />
        ) : null}
      </div>
    );
  }
  ["on input at input[name=nrooms]"](evt, input) {
    const n = inputNumber(input.value);
    if (n === undefined) return true;
    const rooms = this.props.rooms;
    this.conf.nrooms = n;
    const errors = { ...this.errors };
    delete errors.nrooms;
    this.componentUpdate({ stat: (rooms && rooms.calcOpenRoomsStat(n)) || {}, errors });
    return true;
  }
  ["on input at input[name=timeout]"](evt, input) {
    this.conf.timeout = inputNumber(input.value);
    const errors = { ...this.errors };
    delete errors.timeout;
    this.componentUpdate({ errors });
    return true;
  }
  ["on change at input[name=has_timeout]"](evt, input) {
    this.conf.has_timeout = !!input.checked;
    this.componentUpdate();
    return true;
  }
  ["on change at input[name=allow_switch]"](evt, input) {
    this.conf.allow_switch = !!input.checked;
    return true;
  }
  ["on change at input[name=assign]"](evt, input) {
    this.conf.assign_participants = !!input.checked;
    return true;
  }
  ["on click at button#open_rooms"](evt, button) {
    const rooms = this.props.rooms;
    if (button.hasAttribute("disabled") || !rooms) return true;
    const conf = { ...this.conf };
    // An emptied timer input sends 0, which the rooms object refuses while the timer is on.
    if (conf.timeout === undefined) conf.timeout = 0;
    this.componentUpdate({ errors: refusedFields(rooms.openRooms(conf)) });
    return true;
  }
}

export class PanelRooms extends Element {
  render() {
    const { state, list, rooms } = this.props;
    const index = ((state && state.rooms) || {}).panel_index;
    let content;
    switch (index) {
      case "start":
        content = (
          <div class="rooms-start">
            <h2>{_("Breakout rooms")}</h2>
            <p>{_("Use breakout rooms to create smaller meeting groups with your attendees.")}</p>
            <button class="common setup-rooms">{_("Setup breakout rooms")}</button>
          </div>
        );
        break;
      case "setup":
        content = <RoomsSetup rooms={rooms} />;
        break;
      case "rooms":
        content = <RoomsList attendeeList={list} />;
        break;
      default:
        content = <div class="rooms-unknown">{"Unknown rooms: " + index}</div>;
    }
    return (
      <div id="panel-rooms" class="panel-rooms">
        {content}
      </div>
    );
  }
  ["on click at button.setup-rooms"]() {
    if (this.props.list) this.props.list.selectRoomsPanel("setup");
    return true;
  }
}
