// The room timer dialog: a timer for one breakout room or for all of them, added anew or extended. A refused
// timer keeps the dialog open with its message, so the footer's buttons are handled here before the host sees them.
import * as Backend from "../../backend.js";
import { closeDialog } from "../../dialogs/dialog-frame.js";
import { dialogMaxMinutes, inputNumber, refusedFields, timerForm } from "./rooms-rules.js";

const rooms = () => (Backend.meeting ? Backend.meeting.rooms || null : null);

function template(member, count, input) {
  const t = Backend.i18n;
  return Backend.vformat(t && typeof t[member] === "function" ? t[member](count) : "%1%", input);
}

export class RoomTimerDialog extends Element {
  this(props) {
    this.props = props || {};
    if (this.form === undefined) {
      const r = rooms();
      const chosen = timerForm(r, this.props.room_number);
      this.form = chosen.form;
      this.room = chosen.room;
      this.all = chosen.all;
      const defaults = (r && r.getDefaultOpenRoomsConfiguration()) || {};
      this.minutes = this.form === "edit" ? defaults.default_add_timeout : defaults.timeout;
      this.errors = {};
    }
  }
  componentDidMount() {
    this.onRoom = (evt) => {
      if (this.form !== "edit" || !this.room) return;
      if (String(evt.data) !== String(this.room.id)) return;
      const r = rooms();
      const again = this.all ? r && r.lowestTimeRemainRoom : r && r.getRoom(this.room.id);
      if (again) this.room = again;
      this.componentUpdate();
    };
    onGlobalEvent("room-change", this.onRoom);
  }
  componentWillUnmount() {
    offGlobalEvent("room-change", this.onRoom);
  }
  timerInput() {
    return (
      <input
        type="number"
        name="timer"
        min="1"
        max={String(dialogMaxMinutes(rooms()))}
        step="1"
        value={this.minutes === undefined ? "" : String(this.minutes)}
      />
    );
  }
  error() {
    return this.errors.timeout ? <div class="error timeout">{this.errors.timeout}</div> : null;
  }
  header(caption) {
    return (
      <header>
        <caption>{caption}</caption>
        <div class="close-control" role="window-close" />
      </header>
    );
  }
  renderAdd() {
    const name = this.room ? this.room.name || "" : "";
    const heading = this.all
      ? _("Setup timer for all breakout rooms")
      : Backend.vformat(_("Setup timer for breakout room %1%"), name);
    const comment = this.all
      ? _("After the timer ends all attendees are returned to main room")
      : Backend.vformat(_("After the timer ends all attendees from the breakout room %1% are returned to main room"), name);
    return (
      <dialog id="rooms-timer-add" class="dialog room-timer" open="" width="350">
        {this.header(_("Add timer"))}
        <form>
          <h3 class="heading">{heading}</h3>
          <div class="sentence">{template("getSetTimerForTemplate", Number(this.minutes) || 0, this.timerInput())}</div>
          {this.error()}
          <p class="comment">{comment}</p>
        </form>
        <footer>
          <button id="cancel" class="common neutral">{_("Cancel")}</button>
          <button id="add_timer" class="common" accesskey="!Enter">{_("Add Timer")}</button>
        </footer>
      </dialog>
    );
  }
  renderEdit() {
    const r = this.room;
    return (
      <dialog id="rooms-timer-edit" class="dialog room-timer" open="" width="350">
        {this.header(_("Edit timer"))}
        <form>
          {r && r.hasTimer ? (
            <div class="current">
              {_("Current timer:")} <b class="value">{r.remainTimeFormatted || ""}</b>
            </div>
          ) : null}
          <div class="sentence">{template("getAddMoreTimeTemplate", Number(this.minutes) || 0, this.timerInput())}</div>
          {this.error()}
          <p class="comment">{_("New timer will plus to current timer. After the timer ends all attendees are returned to main room.")}</p>
        </form>
        <footer class="grid">
          <button id="turn_off" class="common neutral">{_("Turn off timer")}</button>
          <button id="add_more" class="common" accesskey="!Enter">{_("Add more time")}</button>
          <p class="comment">{_("After turning off the timer, you can only close the room manually.")}</p>
        </footer>
      </dialog>
    );
  }
  render() {
    return this.form === "edit" ? this.renderEdit() : this.renderAdd();
  }
  ["on input at input[name=timer]"](evt, input) {
    this.minutes = inputNumber(input.value);
    this.componentUpdate({ errors: {} });
    return true;
  }
  // Answers the call's result: a valid one closes the dialog, a refused one shows its messages.
  settle(result) {
    const errors = refusedFields(result);
    if (result && result.valid !== false) closeDialog(this, true);
    else this.componentUpdate({ errors });
  }
  ["on ^click at footer button"](evt, button) {
    const r = rooms();
    const minutes = this.minutes === undefined ? 0 : this.minutes;
    switch (button.id) {
      case "add_timer":
        if (r) this.settle(r.setRoomTimeout(this.all || !this.room ? 0 : this.room.id, minutes));
        break;
      case "add_more":
        if (this.all) {
          if (r) this.settle(r.addRoomTimeoutMinutes(0, minutes));
        } else if (this.room) {
          this.settle(this.room.addRoomTimeoutMinutes(minutes));
        }
        break;
      case "turn_off":
        if (this.all) {
          if (r) r.removeTimer();
        } else if (this.room) {
          this.room.removeTimer();
        }
        closeDialog(this, true);
        break;
      default:
        closeDialog(this, null);
    }
    evt.preventDefault();
    return true;
  }
}

export default RoomTimerDialog;
