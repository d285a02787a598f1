// The manage-room dialog: a room's attendees, each with Remove, and the attendees that can be added, picked with
// check boxes and moved in on "Done".
import * as Backend from "../../backend.js";
import { closeDialog } from "../../dialogs/dialog-frame.js";
import { AttendeesList, ItemType } from "./attendees-list.js";
import { RoomSelection } from "./rooms-rules.js";

// One selection for the module: the rows and the footer read it.
export const selection = new RoomSelection();

class ManagedAttendee extends Element {
  this(props) {
    this.props = props;
    if (this.attendee === undefined) {
      this.attendee = props.list ? props.list.getConferenceAttendee(props.number) || null : null;
    }
  }
  refresh() {
    this.attendee = this.props.list ? this.props.list.getConferenceAttendee(this.props.number) || null : null;
    this.componentUpdate();
  }
  render() {
    const a = this.attendee;
    if (!a) return <div class="manage-room-row empty" />;
    const avatar = a.avatar && a.avatar.path ? a.avatar.path : "avatar:default";
    const number = this.props.number;
    return (
      <div class="manage-room-row">
        <div class="avatar">
          <img src={Backend.mapAvatarUrl(avatar)} alt="" />
        </div>
        <span class="name">{a.primaryIdentifier || ""}</span>
        {selection.inRoom ? (
          <button class="common remove">{_("Remove")}</button>
        ) : (
          <input type="checkbox" class="pick" checked={selection.isSelected(number)} />
        )}
      </div>
    );
  }
  ["on click at button.remove"]() {
    if (this.attendee) this.attendee.moveToRoom(0);
    return true;
  }
  ["on change at input.pick"](evt, input) {
    selection.set(this.props.number, !!input.checked);
    return true;
  }
}

class ManagedList extends AttendeesList {
  renderItem(item) {
    if (!item || item.type !== ItemType.Conference) return <div class="row unknown" />;
    return <ManagedAttendee key={"m:" + item.id} list={this.list} number={item.id} />;
  }
}

export class ManageRoomDialog extends Element {
  this(props) {
    this.props = props || {};
    if (this.attendees === undefined) {
      selection.setMode(true);
      const meeting = Backend.meeting;
      const list = meeting ? meeting.attendeeList : null;
      const rooms = meeting ? meeting.rooms : null;
      this.attendees = list ? list.getRoomAttendeeList() || null : null;
      this.room = rooms ? rooms.getRoom(Number(this.props.room_number)) || null : null;
    }
  }
  componentDidMount() {
    this.onSelection = () => this.componentUpdate();
    this.onAttendees = () => this.componentUpdate();
    selection.register(this.onSelection);
    onGlobalEvent("room-attendees-change", this.onAttendees);
  }
  componentWillUnmount() {
    selection.unregister(this.onSelection);
    offGlobalEvent("room-attendees-change", this.onAttendees);
    selection.clear();
  }
  render() {
    const inRoom = selection.inRoom;
    return (
      <dialog id="manage-room" class="dialog manage-room" open="" width="350" height="480">
        <header>
          <caption>{this.room ? this.room.name || "" : ""}</caption>
          <div class="close-control" role="window-close" />
        </header>
        <form>
          <input type="search" class="search" placeholder={_("Search attendees")} />
          {inRoom ? <a class="add-attendee">{_("Add attendee")}</a> : null}
          <ManagedList key={"list:" + inRoom} attendeeList={this.attendees} />
        </form>
        {inRoom ? null : (
          <footer>
            <button id="done" class="common" disabled={selection.count > 0 ? undefined : ""}>
              {_("Done")}
            </button>
          </footer>
        )}
      </dialog>
    );
  }
  ["on click at a.add-attendee"]() {
    if (this.attendees) this.attendees.setFilter({ in_room: false });
    selection.setMode(false);
    this.componentUpdate();
    return true;
  }
  ["on input at input.search"](evt, input) {
    if (this.attendees) this.attendees.setFilter({ name: input.value.trim() });
    return true;
  }
  ["on ^click at footer button"](evt, button) {
    if (button.id === "done") {
      if (!button.hasAttribute("disabled")) {
        if (this.room) this.room.moveAttendees(selection.selected());
        closeDialog(this, true);
      }
    } else {
      closeDialog(this, null);
    }
    evt.preventDefault();
    return true;
  }
}

export default ManageRoomDialog;
