// One room of the rooms list: its caption, the join or leave action and, for a breakout room, its menu.
import { guardedPopup } from "./attendees-list.js";
import { roomRowActions } from "./rooms-rules.js";

export class Room extends Element {
  this(props) {
    this.props = props;
    if (this.room === undefined) this.room = props.list ? props.list.getRoom(props.number) || null : null;
  }
  refresh() {
    this.room = this.props.list ? this.props.list.getRoom(this.props.number) || null : null;
    this.componentUpdate();
  }
  render() {
    const r = this.room;
    if (!r) return <div class="room-row empty" />;
    const { join, menu } = roomRowActions(r);
    return (
      <div class="room-row" expanded={r.isExpanded ? "" : undefined} my_room={r.isMyRoom ? "" : undefined}>
        <i class="marker" />
        <span class="name">{r.name || ""}</span>
        <span class="count">{"(" + (r.count || 0) + ")"}</span>
        {r.hasTimer ? <span class="remain">{r.remainTimeFormatted || ""}</span> : null}
        {join ? <a class="join">{_(join)}</a> : null}
        {menu ? <i class="action room-menu" title={_("Actions")} /> : null}
      </div>
    );
  }
  ["on click at .marker, .name"]() {
    if (this.room) this.room.toggleExpanded();
    return true;
  }
  ["on click at a.join"]() {
    const r = this.room;
    if (!r) return true;
    const expanded = !!r.isExpanded;
    const mine = !!r.isMyRoom;
    r.joinMe();
    // A joined room opens in the list.
    if (!expanded && !mine) r.toggleExpanded();
    return true;
  }
  ["on click at .remain"]() {
    if (this.room) this.room.showTimerDialog();
    return true;
  }
  ["on click at .room-menu"](evt, icon) {
    const r = this.room;
    if (!r) return true;
    const menu = (
      <menu class="popup room-menu-popup">
        <li name="manage">{_("Manage room")}</li>
        <li name="timer">{_("Manage room timer")}</li>
        <li name="close">{_("Close room")}</li>
      </menu>
    );
    const popup = guardedPopup(icon, menu, { anchorAt: 1, popupAt: 7 });
    if (popup)
      popup.addEventListener("click", (e) => {
        const li = e.target.closest("li[name]");
        if (!li) return;
        popup.closePopup();
        const name = li.getAttribute("name");
        if (name === "manage") r.showManageRoomDialog();
        else if (name === "timer") r.showTimerDialog();
        else r.close();
      });
    return true;
  }
}
