// What the chat pages share: attachment and presence states, the offered reactions, call texts, the messaging
// policy, a message's one-line summary, size texts, and saving and opening attachments.
import * as sys from "@sys";
import { format, screen } from "../../backend.js";
import { showFrontendDialog } from "../../libs/dialog/dialog.js";
import { User } from "../../users.js";

export const IMAGES = ["gif", "png", "jpg", "jpeg", "tiff", "webp", "bmp", "svg"];

export const AttachmentStatusNone = 0;
export const AttachmentStatusReadyForDownload = 1;
export const AttachmentStatusServerPending = 2;
export const AttachmentStatusReady = 3;
export const AttachmentStatusDownloading = 4;
export const AttachmentStatusUnsafe = 5;
export const AttachmentStatusTooBig = 6;
export const AttachmentStatusFailed = 7;

export const MAX_ATTACHMENT_MB = 300;
// A file is accepted only when strictly smaller.
export const MAX_ATTACHMENT_SIZE = MAX_ATTACHMENT_MB * 1024 * 1024;

export const MT_JOIN = "join";
export const MT_LEAVE = "leave";
export const MT_TEXT = "text";
export const MT_CALL = "call";

export const OnlineStatusConnecting = -2;
export const OnlineStatusDisconnected = -1;
export const OnlineStatusAppearOffline = 0;
export const OnlineStatusActive = 1;
export const OnlineStatusAway = 3;
export const OnlineStatusDoNotDisturb = 5;

// The reactions offered on a message, in menu order: the code a reaction is sent and stored under (the emoji's
// code point in hexadecimal) and the emoji's short name in the emoji data.
export const DEFAULT_REACTIONS = Object.freeze([
  Object.freeze({ code: "1f44d", name: ":thumbsup:" }),
  Object.freeze({ code: "2764", name: ":heart:" }),
  Object.freeze({ code: "1f606", name: ":laughing:" }),
  Object.freeze({ code: "1f632", name: ":astonished:" }),
  Object.freeze({ code: "1f622", name: ":cry:" }),
  Object.freeze({ code: "1f621", name: ":rage:" }),
]);

// By the `status` of a call message's `call_info`; kept untranslated so that the language can change at run time.
export const CALL_STATUS_TEXTS = Object.freeze([
  "",
  "Meeting failed",
  "Meeting started",
  "Meeting ended",
  "Meeting",
  "Missed call",
  "Call declined",
  "You declined a call",
  "No answer",
]);

export function callStatusText(status) {
  const text = Number.isInteger(status) ? CALL_STATUS_TEXTS[status] : undefined;
  return text ? _(text) : "";
}

const POLICY_KEYS = ["ParticipantPublicMessageToAll", "ParticipantPrivateMessageToAll", "ParticipantPrivateMessageToHost"];

// Given the chat's `policy`: some of the ways to write are closed.
export function isMessagesRestrictedF(policy) {
  return !!policy && POLICY_KEYS.some((key) => policy[key] === false);
}

// Given the chat's `policy`: every way to write is closed.
export function isMessagesForbiddenF(policy) {
  return !!policy && POLICY_KEYS.every((key) => policy[key] === false);
}

// "2m 5s", "2m", "45s"; nothing for no time.
export function formatDuration(seconds) {
  const total = Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0;
  const parts = [];
  if (total >= 60) parts.push(Math.floor(total / 60) + "m");
  if (total % 60) parts.push((total % 60) + "s");
  return parts.join(" ");
}

function partyName(party) {
  return party && party.name ? String(party.name) : "";
}

function sameParty(message) {
  const sender = message.sender || {};
  const receiver = message.receiver || {};
  return String(sender.id ?? message.from ?? "") === String(receiver.id ?? "");
}

// The one-line summary of a message value: `first` for the chat list and the system lines, `second` a call's
// length.
export function formatMessageContent(message) {
  const m = message && typeof message === "object" ? message : {};
  const sender = partyName(m.sender);
  switch (m.type) {
    case MT_JOIN:
      return {
        first: sameParty(m) ? sender + " " + _("joined the chat") : sender + " " + _("added") + " " + partyName(m.receiver),
        second: "",
      };
    case MT_LEAVE:
      return {
        first: sameParty(m)
          ? sender + " " + _("has left the chat")
          : sender + " " + _("has removed") + " " + partyName(m.receiver),
        second: "",
      };
    case MT_TEXT: {
      const files = Array.isArray(m.attachments) ? m.attachments : [];
      if (files.length) return { first: files.map((a) => String((a && a.name) || "")).join(" "), second: "" };
      if (m.status === "deleted") return { first: _("This message was deleted by the user"), second: "" };
      return { first: String(m.text ?? ""), second: "" };
    }
    case MT_CALL: {
      const info = m.call_info && typeof m.call_info === "object" ? m.call_info : {};
      let first = callStatusText(info.status);
      if (info.from) first += " " + _("from") + " " + (User.byId(info.from).name || "");
      return { first, second: formatDuration(info.duration) };
    }
    default:
      return { first: "", second: "" };
  }
}

// "3.00 GB", "1.50 MB", "1 KB", "500 Byte"; nothing for an empty or unknown size.
export function formatSize(size) {
  if (!Number.isFinite(size) || size <= 0) return "";
  const g = Math.floor(size / 2 ** 30);
  const m = Math.floor(size / 2 ** 20);
  const k = Math.floor(size / 2 ** 10);
  if (g >= 1) return (m / 1024).toFixed(2) + " GB";
  if (m >= 1) return (k / 1024).toFixed(2) + " MB";
  if (k >= 1) return k + " KB";
  return Math.floor(size) + " Byte";
}

// A file URL (its size on disk) or an attachment value (its `size`) that may be sent.
export function verifyAttachmentSize(fileOrAttachment) {
  let size;
  if (typeof fileOrAttachment === "string") {
    try {
      const stat = sys.fs.sync.stat(URL.toPath(fileOrAttachment));
      size = stat && stat.isFile ? stat.size : undefined;
    } catch (e) {
      return false;
    }
  } else if (fileOrAttachment && typeof fileOrAttachment === "object") {
    size = fileOrAttachment.size;
  }
  return Number.isFinite(size) && size >= 0 && size < MAX_ATTACHMENT_SIZE;
}

export function showFileLargePopup() {
  if (screen) screen.showModalBox(_("File transfer failed"), format(_("File is larger than %1% MB"), MAX_ATTACHMENT_MB));
}

// The name a peer gave, as one file name of a folder: no folder parts, no "." or "..", no leading dot.
export function safeFileName(name) {
  const last = String(name ?? "")
    .replace(/\0/g, "")
    .split(/[\\/]/)
    .filter((part) => part && part !== "." && part !== "..")
    .pop();
  const base = (last || "").replace(/^\.+/, "").trim();
  return base || "file";
}

function attachmentState(id) {
  const root = globalThis.ScriptOM;
  if (!id || !root || typeof root.fetchData !== "function") return undefined;
  const state = root.fetchData({ type_id: "attachment", object_id: String(id) });
  return state && typeof state === "object" ? state : undefined;
}

const EXTENSION = /\.\w+$/;

// Saves a downloaded attachment into the folder, or where the save dialog says. Resolves to whether the chat was
// asked to save it.
export async function saveAttachment(id, fileName, chat, folder) {
  const name = safeFileName(fileName);
  let target;
  if (folder) {
    // A folder target: the chat picks the name there, from the peer's base name, and never replaces a file
    // (the dialog has asked the user before a replacement; a folder save has not).
    target = String(folder).replace(/\/+$/, "") + "/";
  } else {
    const url = await Window.this.selectFile({ mode: "save", caption: _("Save file:"), path: "/" + name });
    if (!url) return false;
    target = URL.toPath(url);
    const chosen = target.slice(target.lastIndexOf("/") + 1);
    const own = EXTENSION.exec(name);
    if (!EXTENSION.test(chosen) && own) target += own[0];
  }
  if (!id || !target || !chat) return false;
  chat.saveAttachment(String(id), target);
  return true;
}

// Runs then() once the user agreed to keep an unsafe file; at once for any other file. Nothing for an unknown id.
function afterUnsafeCheck(id, then) {
  const state = attachmentState(id);
  if (!state) return;
  if (state.status !== AttachmentStatusUnsafe) {
    then(state);
    return;
  }
  const handle = showFrontendDialog({
    path: new URL("../../dialogs/unsafe-file.js", import.meta.url).href,
    params: { fileName: String(state.name ?? "") },
  });
  if (!handle) return;
  handle.onclose = (answer) => {
    if (answer === "ok") then(state);
  };
}

export function askAndSaveFile(id, fileName, chat, folder) {
  afterUnsafeCheck(id, (state) => {
    if (state.status === AttachmentStatusUnsafe) setTimeout(() => saveAttachment(id, fileName, chat, folder), 0);
    else saveAttachment(id, fileName, chat, folder);
  });
}

// Opens the attachment; the triggering event counts as handled.
export function launchAttachment(id, chat) {
  afterUnsafeCheck(id, () => chat.launchAttachment(String(id)));
  return true;
}

export function cancelDownload(id, chat) {
  const state = attachmentState(id);
  if (state && state.status === AttachmentStatusDownloading) chat.cancelAttachment(String(id));
}
