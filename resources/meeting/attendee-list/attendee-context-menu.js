// The menu of actions on one attendee, from its row or its video slot; its entries follow the permissions read when
// it opens.
import * as Backend from "../../backend.js";
import { contextMenuEntries, Roles, roomMenuEntries } from "./rules.js";

const t = (text) => _p("Attendee context menu", text);

function checkMenu(entries) {
  return (
    <menu class="popup with_checks attendee-submenu">
      {entries.map(([value, label, checked]) => (
        <li value={String(value)} checked={checked ? "" : undefined}>
          {label}
        </li>
      ))}
    </menu>
  );
}

function listShown() {
  const m = Backend.meeting ? Backend.meeting.getState() || {} : {};
  const compact = typeof Window.this.isCompact === "function" && Window.this.isCompact();
  return compact ? !!m.attendeeListShownCompact : !!m.attendeeListShownViewer;
}

export class AttendeeContextMenu extends Element {
  this(props) {
    this.props = props;
    if (this.permissions === undefined) this.permissions = (props.attendee && props.attendee.permissions) || {};
  }
  render() {
    const a = this.props.attendee || {};
    const slot = !!this.props.slot_menu;
    const classes = ["popup", "attendee-context-menu"];
    if (!slot) classes.push("with_icons");
    if (this.props.with_arrow) classes.push("with_arrow");
    return (
      <menu class={classes.join(" ")}>
        {contextMenuEntries(this.permissions, a, slot).map(([name, text]) => (
          <li name={name} class={name === "role" || name === "move" ? "submenu" : undefined}>
            {text ? t(text) : ""}
          </li>
        ))}
      </menu>
    );
  }
  close() {
    if (this.closePopup) this.closePopup();
  }
  // A submenu beside its entry; the choice goes to `choose`.
  submenu(li, entries, choose) {
    if (this.submenuShown) return;
    const popup = li.popup(checkMenu(entries), { anchorAt: 1, popupAt: 7 });
    this.submenuShown = popup;
    popup.addEventListener("click", (evt) => {
      const item = evt.target.closest("li");
      if (!item) return;
      popup.closePopup();
      choose(Number(item.getAttribute("value")));
      this.close();
    });
    li.addEventListener("popupdismissed", () => setTimeout(() => (this.submenuShown = null), 400), { once: true });
  }
  ["on click at li"](evt, li) {
    const a = this.props.attendee;
    const meeting = Backend.meeting;
    if (!a) return true;
    switch (li.getAttribute("name")) {
      case "presenter":
        a.makePresenter();
        break;
      case "role":
        this.submenu(
          li,
          [
            [Roles.RoleSpeaker, t("Participant"), !!a.isParticipantExtraRole],
            [Roles.RoleCoHost, t("Co-Host"), !!a.isCoHostExtraRole],
            [Roles.RolePanelist, t("Panelist"), !!a.isPanelistExtraRole],
          ],
          (role) => a.setExtraRole(role),
        );
        return true;
      case "move": {
        const rooms = meeting ? meeting.rooms : undefined;
        const entries = roomMenuEntries(rooms, a.conferenceRoom).map(([n, label, checked]) => [
          n,
          n === -1 || (rooms && n === rooms.NEW_ROOM_NUMBER) ? t(label) : label,
          checked,
        ]);
        this.submenu(li, entries, (room) => {
          if (room !== a.conferenceRoom) a.moveToRoom(room);
        });
        return true;
      }
      case "drop":
        a.drop();
        break;
      case "request_control":
        a.requestControl();
        break;
      case "allow_control":
        a.allowControl();
        break;
      case "stop_control":
        a.stopControl();
        break;
      case "mute":
        a.toggleMute();
        break;
      case "lock":
        a.toggleLock();
        break;
      case "hold":
        a.toggleHold();
        break;
      case "remove_question":
        a.removeQuestion();
        break;
      case "chat":
        if (meeting) {
          meeting.toggleAttendeeChat(true);
          if (meeting.attendeeChat) meeting.attendeeChat.selectAttendee(a.objectId);
        }
        break;
      case "set_name": {
        const id = a.objectId;
        const start = () => window.dispatchEvent(new Event("name-edit-start", { data: id }));
        if (listShown()) start();
        else {
          if (meeting) meeting.toggleAttendeeList(true);
          setTimeout(start, 400);
        }
        break;
      }
    }
    this.close();
    return true;
  }
}
