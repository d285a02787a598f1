// The rooms page's list: the attendee list object hands out rooms and, under each open room, its attendees.
import { AttendeesList, ItemType } from "./attendees-list.js";
import { Room } from "./room.js";

export class RoomsList extends AttendeesList {
  renderItem(item) {
    if (item && item.type !== ItemType.Conference) {
      return <Room key={"room:" + item.id} list={this.list} number={item.id} />;
    }
    return super.renderItem(item);
  }
  componentDidMount() {
    super.componentDidMount();
    this.onRoomChange = (evt) => {
      for (const el of this.children) {
        if (el.room !== undefined && el.props && String(el.props.number) === String(evt.data)) el.refresh();
      }
    };
    onGlobalEvent("room-change", this.onRoomChange);
  }
  componentWillUnmount() {
    offGlobalEvent("room-change", this.onRoomChange);
    super.componentWillUnmount();
  }
}
