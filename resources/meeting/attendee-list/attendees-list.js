// The attendee panel's virtual list and its rows: attendees, lobby headers and outgoing calls not joined yet.
// Names and other conference texts go in as text, never as markup.
import * as Backend from "../../backend.js";
import { VirtualList } from "../../libs/virtual-select/virtual-select.js";
import { User, UserAvatar } from "../../users.js";
import { Volume } from "../volume.js";
import { AttendeeContextMenu } from "./attendee-context-menu.js";
import { attendeeStatus, captionLabels, captionLines, dialoutBadge, hoverActions, ItemType } from "./rules.js";

export { ItemType };

// One value each for all rows.
const rowSettings = { roomsLabelVisible: false, hostLabelVisible: true };

// Opens `node` as a popup of `owner` unless one is up or closed less than 400 ms ago.
export function guardedPopup(owner, node, options) {
  if (owner.popupShown) return null;
  owner.popupShown = true;
  const popup = owner.popup(node, options);
  const dismissed = (evt) => {
    if (evt.data !== popup) return;
    owner.removeEventListener("popupdismissed", dismissed);
    setTimeout(() => {
      owner.popupShown = false;
    }, 400);
  };
  owner.addEventListener("popupdismissed", dismissed);
  return popup;
}

// Whether two row values maps (or avatar maps inside them) hold the same values.
function sameValues(a, b) {
  if (a === b) return true;
  if (!a || !b || typeof a !== "object" || typeof b !== "object") return false;
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  return keys.every((k) => (typeof a[k] === "object" && a[k] !== null ? sameValues(a[k], b[k]) : a[k] === b[k]));
}

// Whether two property maps hold the same values, but for the one named `except`.
function sameProps(a, b, except) {
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  return keys.every((k) => k === except || (k in b && a[k] === b[k]));
}

// One attendee's row. It draws the values its list hands it with the window's rows (props.values, named as the
// attendee object's properties), and draws again only when they, its hover or the rows' settings changed; the
// attendee object itself is asked for when the row acts on it.
export class ConferenceAttendee extends Element {
  this(props) {
    this.props = props;
    if (this.hovered === undefined) {
      this.hovered = false;
      this.editing = false;
      this.editText = "";
      this.permissions = null;
      this.attendeeObject = undefined;
    }
  }
  get attendee() {
    if (this.attendeeObject === undefined)
      this.attendeeObject = this.props.list ? this.props.list.getConferenceAttendee(this.props.number) : undefined;
    return this.attendeeObject;
  }
  // What the row draws from: the values handed in, or the object's own properties from a list that hands none.
  get values() {
    return this.props.values || this.attendee;
  }
  // The second line becomes an input holding its text; it takes the focus once the list has settled.
  startNameEdit() {
    const a = this.values;
    if (!a) return;
    this.editText = captionLines(a, true).second;
    this.drawn = undefined;
    this.componentUpdate({ editing: true });
    setTimeout(() => {
      const input = this.$("input.second");
      if (!this.editing || !input) return;
      input.focus();
      const end = String(input.value || "").length;
      if (typeof input.setSelectionRange === "function") input.setSelectionRange(end, end);
    }, 400);
  }
  endNameEdit() {
    if (!this.editing) return;
    this.drawn = undefined;
    this.componentUpdate({ editing: false });
  }
  ["on input at input.second"](evt, input) {
    if (this.editing) this.editText = input.value;
    return true;
  }
  ["on keydown at input.second"](evt, input) {
    if (!this.editing) return false;
    if (evt.key === "Enter") {
      const text = input.value;
      if (this.attendee) this.attendee.setCustomName(text);
      this.endNameEdit();
      return true;
    }
    if (evt.key === "Escape") {
      this.endNameEdit();
      return true;
    }
    return false;
  }
  ["on focusout at input.second"]() {
    this.endNameEdit();
  }
  // The attendee changed: forget its object and permissions; the list draws the row again with its new values.
  refresh() {
    this.attendeeObject = undefined;
    this.permissions = null;
    this.drawn = undefined;
    if (!this.props.values) this.componentUpdate();
  }
  ["on mouseenter"]() {
    if (this.permissions === null && this.attendee) this.permissions = this.attendee.permissions || {};
    this.componentUpdate({ hovered: true });
  }
  ["on mouseleave"]() {
    this.componentUpdate({ hovered: false });
  }
  // Whether drawing these values now would give the node drawn last.
  drawsAsBefore(values) {
    const d = this.drawn;
    return (
      !!values &&
      !!d &&
      !this.editing &&
      d.hovered === this.hovered &&
      d.permissions === this.permissions &&
      d.hostLabel === rowSettings.hostLabelVisible &&
      d.roomLabel === rowSettings.roomsLabelVisible &&
      sameValues(d.values, values)
    );
  }
  render() {
    const values = this.props.values;
    if (this.drawsAsBefore(values)) return this.drawn.node;
    const node = this.draw();
    this.drawn =
      values && !this.editing
      ? {
          node,
          values,
          hovered: this.hovered,
          permissions: this.permissions,
          hostLabel: rowSettings.hostLabelVisible,
          roomLabel: rowSettings.roomsLabelVisible,
        }
      : undefined;
    return node;
  }
  draw() {
    const a = this.values;
    if (!a) return <div class="attendee-row empty" />;
    const { status, strict, myQARequest } = attendeeStatus(a);
    const lines = captionLines(a, this.editing);
    const labels = captionLabels(a, {
      hovered: this.hovered,
      hostLabel: rowSettings.hostLabelVisible,
      roomLabel: rowSettings.roomsLabelVisible,
    });
    const actions = this.hovered ? hoverActions(this.permissions, a) : { icons: [], contextMenu: false };
    const avatar = a.avatar && a.avatar.path ? a.avatar.path : "avatar:default";
    const icons = actions.icons.map((name) => {
      switch (name) {
        case "chat":
          return <i class="action chat" title={_("Send private message")} />;
        case "mute":
          return <i class="action microphone" title={_("Mute")} />;
        case "unmute":
          return <i class="action muted" title={_("Unmute")} />;
        case "pick":
          return <i class="action pick" title={_("Pick this question")} />;
        case "actions":
          return <i class="action actions" title={_("Actions")} />;
        case "admit":
          return <button class="admit" title={_("Allow the attendee to enter")}>{_("Admit")}</button>;
        default:
          return <button class="deny" title={_("Reject the attendee to enter")}>{_("Deny")}</button>;
      }
    });
    // Without hover actions: the status icon, or with no status the speech level of an attendee who can speak.
    let statusIcon = null;
    if (actions.icons.length === 0 && status) {
      statusIcon = <i class="status" status={status} disabled={strict && status === "muted" ? "" : undefined} />;
    } else if (actions.icons.length === 0 && a.hasSpeakerControl) {
      // The volume polling asks by the attendee's session id: the object id, or its id part when it comes as a map.
      const id = Number(a.objectId !== null && typeof a.objectId === "object" ? a.objectId.id : a.objectId);
      if (Number.isFinite(id)) statusIcon = <Volume attendeeId={id} key={"volume-" + id} />;
    }
    return (
      <div
        class="attendee-row"
        key={String(a.objectId)}
        qa_talk={a.hasQATalk ? "" : undefined}
        my_qa_request={myQARequest ? "" : undefined}
        strict={a.muted && a.hasStrictMute ? "" : undefined}
        status={status || undefined}
        has_context_menu={actions.contextMenu ? "" : undefined}
      >
        <div class="avatar">
          <img src={Backend.mapAvatarUrl(avatar)} alt="" />
          {a.reaction ? <i class="reaction" reaction={String(a.reaction)} /> : null}
          {a.showHeartBadge ? <i class="pwyc_heart" /> : null}
        </div>
        <div class="caption">
          <div class="line">
            <span class="name">{lines.first}</span>
            {labels.map(([text, kind]) =>
              kind === "room" ? (
                <span class="label room">{_("Room") + " #" + a.conferenceRoom}</span>
              ) : (
                <span class={"label " + kind}>{_(text)}</span>
              ),
            )}
          </div>
          <input
            class="second"
            name="email"
            aria-label={lines.first}
            maxlength="64"
            disabled={this.editing ? undefined : ""}
            value={this.editing ? this.editText : lines.second}
          />
        </div>
        <div class="actions">
          {icons}
          {statusIcon}
        </div>
      </div>
    );
  }
  openMenu(withArrow) {
    if (!this.attendee) return;
    const node = <AttendeeContextMenu attendee={this.attendee} with_arrow={withArrow} />;
    const anchor = withArrow ? this.$(".action.actions") || this : this;
    const options = withArrow ? { anchorAt: 3, popupAt: 9 } : { anchorAt: 1, popupAt: 7 };
    guardedPopup(anchor, node, options);
  }
  ["on click at .action.actions"]() {
    this.openMenu(true);
    return true;
  }
  ["on contextmenu"](evt) {
    if (!this.hasAttribute("has_context_menu")) return false;
    this.openMenu(false);
    evt.preventDefault();
    return true;
  }
  ["on click at .action.microphone, .action.muted"]() {
    if (this.attendee) this.attendee.toggleMute();
    return true;
  }
  ["on click at .action.pick"]() {
    if (this.attendee) this.attendee.pickQuestion();
    return true;
  }
  ["on click at .action.chat"]() {
    const meeting = Backend.meeting;
    if (!meeting) return true;
    meeting.toggleAttendeeChat(true);
    if (meeting.attendeeChat) meeting.attendeeChat.selectAttendee(this.props.number);
    return true;
  }
  ["on click at button.admit"]() {
    if (this.attendee) this.attendee.lobbyAdmit();
    return true;
  }
  ["on click at button.deny"]() {
    if (this.attendee) this.attendee.lobbyReject();
    return true;
  }
}

export class LobbyHeader extends Element {
  this(props) {
    this.props = props;
    if (this.header === undefined) this.header = props.list ? props.list.getLobbyHeader(props.number) : undefined;
  }
  render() {
    const h = this.header;
    if (!h) return <div class="lobby-header empty" />;
    return (
      <div class="lobby-header" expanded={h.isExpanded ? "" : undefined}>
        <i class="marker" />
        <span class="name">{h.name || ""}</span>
        <span class="count">{"(" + (h.count || 0) + ")"}</span>
        {h.isWaitingList ? <button class="admit-all">{_("Admit all")}</button> : null}
        {h.isWaitingList ? <button class="deny-all">{_("Deny all")}</button> : null}
      </div>
    );
  }
  ["on click at .marker, .name"]() {
    if (this.header) this.header.toggleExpanded();
    return true;
  }
  ["on click at button.admit-all"]() {
    if (this.header) this.header.admitAll();
    return true;
  }
  ["on click at button.deny-all"]() {
    if (this.header) this.header.rejectAll();
    return true;
  }
}

export class DialoutStub extends Element {
  this(props) {
    this.props = props;
    if (this.stub === undefined) {
      const list = props.list;
      this.stub = !list
        ? undefined
        : props.kind === "pstn"
        ? list.getPSTNDialoutStub(props.number)
        : list.getTeamChatDialoutStub(props.number);
      this.hovered = false;
    }
  }
  ["on mouseenter"]() {
    this.componentUpdate({ hovered: true });
  }
  ["on mouseleave"]() {
    this.componentUpdate({ hovered: false });
  }
  render() {
    const s = this.stub;
    if (!s) return <div class="dialout-row empty" />;
    const [label, colour, translated] = dialoutBadge(s.state);
    // A called team-chat user shows as the chats show users: with initials where the chats show no pictures.
    const chats = Backend.chats;
    const avatar =
      this.props.kind === "pstn" ? (
        <div class="avatar">
          <img src={Backend.mapAvatarUrl("avatar:pstn")} alt="" />
        </div>
      ) : (
        <UserAvatar user={User.byId(this.props.number)} initials={!!chats && chats.showAvatars === false} />
      );
    return (
      <div class="dialout-row" kind={this.props.kind}>
        {avatar}
        <span class="name">{s.name || ""}</span>
        {this.hovered ? (
          <i class="action actions" title="Actions" />
        ) : (
          <span class="badge" style={"background-color:" + colour}>
            {translated ? _p("Dialout", label) : label}
          </span>
        )}
      </div>
    );
  }
  openMenu() {
    const stub = this.stub;
    if (!stub) return;
    const menu = (
      <menu class="popup dialout-menu">
        <li class="drop">Drop</li>
      </menu>
    );
    const popup = guardedPopup(this, menu, { anchorAt: 3, popupAt: 9 });
    if (popup)
      popup.addEventListener("click", (evt) => {
        if (!evt.target.closest("li.drop")) return;
        popup.closePopup();
        stub.drop();
      });
  }
  ["on click at .action.actions"]() {
    this.openMenu();
    return true;
  }
  ["on contextmenu"](evt) {
    this.openMenu();
    evt.preventDefault();
    return true;
  }
}

// The list object's rows in a virtual list; only the buffered window is in the document.
export class AttendeesList extends VirtualList {
  this(props) {
    super.this({ ...props, styleset: "attendees-list" });
    this.list = props.attendeeList;
    if (props.rooms_label_visible !== undefined) rowSettings.roomsLabelVisible = !!props.rooms_label_visible;
    if (props.host_label_visible !== undefined) rowSettings.hostLabelVisible = !!props.host_label_visible;
  }
  itemAt(index) {
    return this.list ? this.list.itemAt(index) : undefined;
  }
  // The buffered window and the list's length come in one call when the list object offers it.
  render() {
    const vlist = this.vlist;
    if (!vlist || !this.list || typeof this.list.getRows !== "function") return super.render();
    const first = vlist.firstBufferIndex;
    const last = Math.max(first - 1, vlist.lastBufferIndex);
    this.window = { first, last, ...this.fetchRows(first, last) };
    if (this.unchangedWindow(this.window)) {
      this.window = undefined;
      return this.drawnList;
    }
    let node;
    try {
      node = super.render();
    } finally {
      this.window = undefined;
    }
    if (this.keepRows(node)) return this.drawnList;
    this.drawnList = node;
    return node;
  }
  // Whether the list's rows are the window's attendees in order, each drawing what it drew: then nothing of the list
  // is drawn again.
  unchangedWindow(w) {
    const rows = this.children;
    const items = w.items;
    if (!this.drawnList || this.vlist.totalItems !== w.total || items.length === 0 || items.length !== rows.length)
      return false;
    if (this.childNodes.length !== rows.length) return false;
    for (let i = 0; i < rows.length; ++i) {
      const item = items[i];
      const row = rows[i];
      const p = row.props;
      if (!item || item.type !== ItemType.Conference || !item.values || !(row instanceof ConferenceAttendee) || !p)
        return false;
      if (p.key !== item.type + ":" + item.id || p.list !== this.list || p.number !== item.id || p.current || p.selected)
        return false;
      if (!row.drawsAsBefore(item.values)) return false;
    }
    return true;
  }
  // Where the window holds the rows in place, in the same order, only the rows that would draw something else are
  // patched, and the list gives its last node again: the runtime leaves the list and the other rows as they are.
  keepRows(node) {
    const last = this.drawnList;
    const kids = node[2];
    const rows = this.children;
    if (!last || kids.length === 0 || kids.length !== rows.length || this.childNodes.length !== rows.length) return false;
    if (last[0] !== node[0] || !sameProps(last[1], node[1])) return false;
    for (let i = 0; i < kids.length; ++i) {
      const kid = kids[i];
      const row = rows[i];
      if (!JSX.isNode(kid) || typeof kid[0] !== "function" || row.constructor !== kid[0] || !row.props) return false;
      if (String(row.props.key) !== String(kid[1].key)) return false;
    }
    kids.forEach((kid, i) => {
      const row = rows[i];
      const props = kid[1];
      // As the runtime's update of the row would leave it: the new properties, the same drawing.
      if (typeof row.drawsAsBefore === "function" && sameProps(row.props, props, "values") && row.drawsAsBefore(props.values))
        row.props = props;
      else row.patch(kid);
    });
    return true;
  }
  itemsIn(first, last) {
    if (!this.list || typeof this.list.getRows !== "function") return super.itemsIn(first, last);
    const w = this.window;
    if (w && first >= w.first && last <= w.last) return w.items.slice(first - w.first, last - w.first + 1);
    return this.fetchRows(first, last).items;
  }
  // Rows first to last with their attendees' values, and the list's length. Each row's values come as a list under
  // the answer's names, a null standing for what the attendee object reads as undefined; values the list was handed
  // before come marked as held, and are the very ones it holds.
  fetchRows(first, last) {
    const ask = (known) => this.list.getRows(Math.max(0, first), Math.max(0, last - first + 1), known) || {};
    let answer = ask(this.heldSerial);
    if (answer.serial !== this.heldSerial || !this.heldValues) this.heldValues = new Map();
    // Marked as held but not held here: asked again, to be handed everything afresh.
    if ((answer.rows || []).some((row) => row && row.held && !this.heldValues.has(String(row.id)))) {
      answer = ask(undefined);
      this.heldValues = new Map();
    }
    this.heldSerial = answer.serial;
    const keys = answer.keys || [];
    const rows = answer.rows || [];
    const items = [];
    for (let i = first; i <= last; ++i) {
      const row = rows[i - first];
      if (row && row.held) {
        row.values = this.heldValues.get(String(row.id));
        delete row.held;
      } else if (row && Array.isArray(row.values)) {
        const values = {};
        keys.forEach((key, k) => {
          if (row.values[k] !== null && row.values[k] !== undefined) values[key] = row.values[k];
        });
        row.values = values;
        this.heldValues.set(String(row.id), values);
      }
      items.push(row);
    }
    return { items, total: typeof answer.total === "number" ? answer.total : this.list.totalItems() };
  }
  totalItems() {
    if (this.window) return this.window.total;
    return this.list ? this.list.totalItems() : 0;
  }
  indexOf(item) {
    return this.list ? this.list.indexOf(item) : -1;
  }
  renderItem(item) {
    if (!item) return <div class="row unknown" />;
    const key = item.type + ":" + item.id;
    switch (item.type) {
      case ItemType.Conference:
        return <ConferenceAttendee key={key} list={this.list} number={item.id} values={item.values} />;
      case ItemType.PSTNDialOut:
        return <DialoutStub key={key} list={this.list} number={item.id} kind="pstn" />;
      case ItemType.TeamChatDialOut:
        return <DialoutStub key={key} list={this.list} number={item.id} kind="team-chat" />;
      case ItemType.LobbyHeader:
        return <LobbyHeader key={key} list={this.list} number={item.id} />;
      default:
        return <div class="row unknown" key={key}>{"Unknown record type: " + item.type}</div>;
    }
  }
  componentDidMount() {
    // The row is found by the values it drew; it draws again with the list, which hands it the new ones.
    this.onAttendeeChange = (evt) => {
      for (const el of this.children) {
        const shown = "values" in el ? el.values : el.attendee;
        if (shown && String(shown.objectId) === String(evt.data)) {
          el.refresh();
          if (el.props && el.props.values) this.componentUpdate();
        }
      }
    };
    this.onNameEditStart = (evt) => {
      for (const el of this.children) {
        const shown = "values" in el ? el.values : undefined;
        if (shown && String(shown.objectId) === String(evt.data) && typeof el.startNameEdit === "function") el.startNameEdit();
      }
    };
    onGlobalEvent("conference-attendee-change", this.onAttendeeChange);
    onGlobalEvent("name-edit-start", this.onNameEditStart);
    this.post(() => this.componentUpdate());
  }
  componentWillUnmount() {
    offGlobalEvent("conference-attendee-change", this.onAttendeeChange);
    offGlobalEvent("name-edit-start", this.onNameEditStart);
  }
}
