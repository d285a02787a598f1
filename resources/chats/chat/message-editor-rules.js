// The message editor's rules that need no page: when sending is possible, the text's direction, which files may
// be attached, the reply's quote and the addressee order.

export const MAXIMUM_FILES_TO_ATTACH = 10;
export const TYPING_TIMEOUT = 3;
export const SELECT_ATTENDEE_TEXT = "Select attendee";

export const RoleUndefined = 0;
export const RoleModerator = 1;
export const RoleSpeaker = 2;
export const RoleListener = 4;
export const RoleTeamMember = 5;
export const RoleCoHost = 129;
export const RolePanelist = 130;

const ROLE_LABELS = { [RoleModerator]: "Host", [RoleCoHost]: "Co-Host", [RolePanelist]: "Panelist" };

// The label an attendee's meeting role shows in the addressee menu, or "" for none.
export function roleLabel(extraRole) {
  return ROLE_LABELS[extraRole] || "";
}

export const RLI = "\u2067";
export const LRI = "\u2066";

// Letters of the right-to-left scripts (Hebrew, Arabic, Syriac, Thaana, NKo and their neighbours, the
// presentation forms) and the marks that open right-to-left runs.
const RTL = /[\u0590-\u08ff\ufb1d-\ufdff\ufe70-\ufefc\u200f\u202b\u202e\u2067]|[\u{10800}-\u{10fff}\u{1e800}-\u{1efff}]/u;

export function hasRtl(text) {
  return RTL.test(String(text ?? ""));
}

// The text as sent: when its direction differs from the page's, an isolate mark of the editor's direction
// first, so that every reader draws it as the writer did.
export function markDirection(text, editorRtl, pageRtl) {
  if (hasRtl(text) === !!pageRtl) return text;
  return (editorRtl ? RLI : LRI) + text;
}

export function newDraft(now = new Date()) {
  return { text: "", attachments: [], status: "new", mine: true, date: now };
}

export function isEdit(draft) {
  return !!draft && draft.status !== "new";
}

// Whether the send button is enabled after a change of the text or the attachments.
export function canSend(draft, text, attachments, textModified) {
  const blank = String(text ?? "").trim() === "";
  if (!isEdit(draft)) return !blank || attachments.length > 0;
  const before = Array.isArray(draft.attachments) ? draft.attachments.length : 0;
  return (textModified && !blank) || attachments.length !== before;
}

// The first line of a text that holds more than blanks.
export function firstLine(text) {
  for (const line of String(text ?? "").split(/\r\n|\r|\n/)) if (line.trim() !== "") return line;
  return "";
}

// The quote of a reply: the fragment the user picked, else the message's first non-empty line.
export function quoteOf(message, fragment) {
  const picked = typeof fragment === "string" && fragment !== "";
  return {
    author: message.sender,
    text: picked ? fragment : firstLine(message.text),
    textFull: picked ? fragment : String(message.text ?? ""),
    id: message.id,
    timestamp: message.timestamp,
  };
}

// The quote of a stored draft whose replied message the chat still has.
export function quoteOfDraft(draft, messageBy) {
  const ts = draft && draft.replyMessageTimestamp;
  if (!ts || /^0*$/.test(String(ts))) return undefined;
  const message = messageBy(String(ts));
  if (!message) return undefined;
  const fragment = String(draft.replyMessageFragment ?? "");
  return { author: message.sender, text: fragment, textFull: fragment, id: message.id, timestamp: message.timestamp };
}

export function extensionOf(url) {
  const name = String(url).split(/[?#]/)[0].split("/").pop() || "";
  const dot = name.lastIndexOf(".");
  return dot <= 0 ? "" : name.slice(dot + 1).toLowerCase();
}

// What a list of offered files adds to the present attachments: {tooMany} when the limit would be passed (and
// nothing is added), else {added}. statOf(url) gives {path, size, isFile} of a file URL, or null. Already made
// attachments (a pasted picture) are taken as they are; a file whose path is present, or offered twice, once.
export function admitFiles(present, offered, statOf) {
  if (present.length + offered.length > MAXIMUM_FILES_TO_ATTACH) return { tooMany: true, added: [] };
  const paths = new Set(present.map((a) => a.path));
  const added = [];
  for (const entry of offered) {
    if (entry && typeof entry === "object") {
      if (paths.has(entry.path)) continue;
      paths.add(entry.path);
      added.push(entry);
      continue;
    }
    const stat = statOf(String(entry));
    if (!stat || !stat.isFile || !(stat.size > 0) || paths.has(stat.path)) continue;
    paths.add(stat.path);
    added.push({ path: stat.path, url: String(entry), type: extensionOf(entry), size: stat.size });
  }
  return { tooMany: false, added };
}

// The editor's placeholder and whether its input is disabled.
export function placeholderOf({ isInChat, combined, chatEnabled, addresseeSelected, publicAllowed }) {
  if (!isInChat) return ["You left the chat", true];
  if (combined && chatEnabled === false) return ["Chat is disabled", true];
  if (!addresseeSelected && !publicAllowed) return ["Select attendee to start messaging", true];
  return ["Type a message here", false];
}

// A chat shown inside the running meeting: the meeting's own chat, or a private or room chat whose call the
// user has joined.
export function isCombinedChat(chat, meetingState) {
  if (!chat || !meetingState || !meetingState.inMeeting) return false;
  if (chat.isConference) return true;
  const call = chat.call;
  return !!(chat.isPrivate || chat.isRoom) && !!call && !!call.joined;
}

const outsideAscii = (name) => /[^\u0020-\u007f]/.test(name);
const rank = (a) => [
  a.session_id === "" || a.session_id === undefined ? 0 : 1,
  a.extraRole === RoleModerator ? 0 : 1,
  a.extraRole === RoleCoHost ? 0 : 1,
  a.extraRole === RolePanelist ? 0 : 1,
  outsideAscii(String(a.name ?? "")) ? 0 : 1,
];

// The addressee menu's order: everyone, hosts, co-hosts, panelists, names with other than plain ASCII, then by
// the lower-case name's character codes.
export function compareAttendees(a, b) {
  const ra = rank(a);
  const rb = rank(b);
  for (let i = 0; i < ra.length; ++i) if (ra[i] !== rb[i]) return ra[i] - rb[i];
  const na = String(a.name ?? "").toLowerCase();
  const nb = String(b.name ?? "").toLowerCase();
  return na < nb ? -1 : na > nb ? 1 : 0;
}
