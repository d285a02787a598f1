// What the attendee panel decides without drawing: a row's status and labels, its hover actions, the context
// menu's entries by permissions, the mute modes and the dial-out badges. No components here, so node can load it.

export const ItemType = Object.freeze({ Conference: 0, PSTNDialOut: 1, TeamChatDialOut: 2, LobbyHeader: 3, Room: 4 });

// "qa_request", "muted", "pause" or "" for an attendee object.
export function attendeeStatus(a) {
  if (!a) return { status: "", strict: false, myQARequest: false };
  if (a.hasHold) return { status: "pause", strict: false, myQARequest: false };
  const pending = !!a.hasQARequest && !a.hasQATalk && a.conferenceRoom === -1;
  const strict = !!a.hasStrictMute;
  let status = "";
  if (a.muted) status = pending && !strict ? "qa_request" : "muted";
  return { status, strict: !!a.muted && strict, myQARequest: pending && !!a.isSelf };
}

// The first line's labels after the name, as [text, kind] pairs; `hovered` hides all but "(You)".
export function captionLabels(a, { hovered, hostLabel, roomLabel }) {
  const out = [];
  if (!hovered && a.proposed) out.push([" (becoming presenter...)", "proposed"]);
  if (a.isSelf) out.push(["(You)", "self"]);
  if (hovered) return out;
  if (a.isHostExtraRole && hostLabel) out.push(["Host", "role"]);
  if (a.isCoHostExtraRole) out.push(["Co-Host", "role"]);
  if (a.isPanelistExtraRole) out.push(["Panelist", "role"]);
  if (a.isScreenSharingPresenter) out.push(["Presenter", "role"]);
  if (a.director) out.push(["Controller", "role"]);
  if (roomLabel && a.conferenceRoom > 0) out.push(["Room", "room"]);
  return out;
}

// A row's two caption lines: while a customised name is edited they swap, so that the input holds that name.
export function captionLines(a, editing) {
  const swap = !!editing && !!a.hasCustomizedName;
  const primary = a.primaryIdentifier || "";
  const secondary = a.secondaryIdentifier || "";
  return swap ? { first: secondary, second: primary } : { first: primary, second: secondary };
}

const MENU_PERMISSIONS = ["hold", "make_presenter", "allow_control", "request_control", "stop_control", "drop", "lock", "set_subconference"];

// The icons a hovered row shows, in order, and whether it has a context menu.
export function hoverActions(perms, a) {
  const p = perms || {};
  const menu = MENU_PERMISSIONS.some((k) => !!p[k]);
  if (p.chat || p.mute || p.pick_question || menu) {
    const pending = !!a.hasQARequest && !a.hasQATalk && a.conferenceRoom === -1;
    const icons = [];
    if (p.chat && !pending) icons.push("chat");
    if (p.mute) icons.push(a.muted ? "unmute" : "mute");
    if (p.pick_question) icons.push("pick");
    if (menu) icons.push("actions");
    return { icons, contextMenu: menu };
  }
  if (p.lobby_admit_deny) return { icons: ["admit", "deny"], contextMenu: false };
  return { icons: [], contextMenu: false };
}

export function presenterLabel(perm) {
  const rooms = { switch_presenter: "Switch presenter", assign_presenter: "Assign presenter" };
  const plain = { switch_presenter: "Switch presenter", cancel: "Cancel presenter request", stop_presenter: "Stop presenter" };
  const has = (map, key) => Object.prototype.hasOwnProperty.call(map, key);
  if (perm && perm.context_rooms) return has(rooms, perm.context_rooms) ? rooms[perm.context_rooms] : "";
  return perm && has(plain, perm.context) ? plain[perm.context] : "";
}

// The context menu's entries: [name, text] in order, by the permissions read once and the attendee's flags.
export function contextMenuEntries(perms, a, slotMenu) {
  const p = perms || {};
  const out = [];
  if (p.make_presenter) out.push(["presenter", presenterLabel(p.make_presenter)]);
  if (p.set_extra_role) out.push(["role", "Change role"]);
  if (p.drop && slotMenu) out.push(["drop", "Remove"]);
  if (p.request_control) out.push(["request_control", "Request control"]);
  if (p.allow_control) out.push(["allow_control", "Allow control"]);
  if (p.stop_control) out.push(["stop_control", "Stop control"]);
  if (p.mute && slotMenu) out.push(["mute", a.muted ? "Unmute" : "Mute"]);
  if (p.lock) out.push(["lock", a.locked ? "Unlock View" : "Lock View"]);
  if (p.hold) out.push(["hold", a.hasHold ? "Unhold" : "Hold"]);
  if (p.set_custom_name) out.push(["set_name", "Set name"]);
  if (p.chat && slotMenu) out.push(["chat", "Send private message"]);
  if (p.remove_question) out.push(["remove_question", "Remove question"]);
  if (p.drop && !slotMenu) out.push(["drop", "Remove"]);
  if (p.set_subconference) out.push(["move", "Move to"]);
  return out;
}

export const Roles = Object.freeze({
  RoleUndefined: 0,
  RoleModerator: 1,
  RoleSpeaker: 2,
  RoleListener: 4,
  RoleTeamMember: 5,
  RoleCoHost: 129,
  RolePanelist: 130,
});

// The room menu: [room, label, checked]; rooms gives openedRooms, getRoom, canAddNew and NEW_ROOM_NUMBER.
export function roomMenuEntries(rooms, current) {
  const out = [[-1, "Main room", current === -1]];
  const opened = (rooms && rooms.openedRooms) || [];
  for (const n of opened) {
    const room = rooms.getRoom(n);
    out.push([n, room ? room.name : String(n), n === current]);
  }
  if (rooms && rooms.canAddNew) out.push([rooms.NEW_ROOM_NUMBER, "Add to new room", false]);
  return out;
}

const MUTE_MODES = { off: "Open", qa: "Q&A", muted: "Muted", lecture: "Lecture" };

export function muteModeLabel(mode) {
  return Object.prototype.hasOwnProperty.call(MUTE_MODES, mode) ? MUTE_MODES[mode] : "Open";
}

// The mute-mode menu: [mode, text, checked].
export function muteModeMenu(current) {
  const out = [["off", "Open Mode", current === "off"]];
  if (current !== "muted") out.push(["muted", "Mute All", false]);
  if (current !== "lecture") out.push(["lecture", "Lecture mode", false]);
  if (current !== "qa") out.push(["qa", "Q&A mode", false]);
  return out;
}

const BADGES = {
  ringing: ["Ringing...", "#29ab4f"],
  answer: ["Answer", "#29ab4f"],
  rejected: ["Rejected", "#f24032"],
  busy: ["Busy", "#838486"],
  failed: ["Failed", "#f24032"],
  no_answer: ["No answer", "#838486"],
  expired: ["Expired", "#f24032"],
};

// [label, colour, translated].
export function dialoutBadge(state) {
  if (Object.prototype.hasOwnProperty.call(BADGES, state)) return [...BADGES[state], true];
  return ["Unknown", "#838486", false];
}

export const REACTION_FILTERS = [
  [1, "Raise hand"],
  [2, "Like"],
  [3, "Dislike"],
  [4, "Laugh"],
  [5, "Encourage"],
  [6, "Agree"],
];

// The switches under the panel: [[value, label, current]] for each one shown, null for one hidden. The Q&A switch
// selects a panel, the speakers switch filters the attendees by "all".
export function panelSwitches(state) {
  const s = state || {};
  const qa = s.qa_switch_visible
    ? [
        ["qa", "Q&A Queue", s.panel === "qa"],
        ["attendees", "Attendees", s.panel === "attendees"],
      ]
    : null;
  const showAll = !!(s.attendees && s.attendees.showAll);
  const speakers =
    s.panel === "attendees" && s.active_speakers_switch_visible
      ? [
          [true, "All", showAll],
          [false, "Active Speakers", !showAll],
        ]
      : null;
  return { qa, speakers };
}

// The rooms configuration menu: [name, text, checked], by the rooms object's default configuration.
export function roomsConfigMenu(conf) {
  return [
    ["allow_switch", "Allow attendees to switch rooms", !!(conf && conf.allow_switch)],
    ["timer", "Manage rooms timer", false],
  ];
}
