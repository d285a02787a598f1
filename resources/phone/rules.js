// The phone pages' rules that need no page: which accept choices a call offers, the error popups' texts, the sign
// of a history entry and the characters a number may hold.

export const ACCEPT = 1;
export const ACCEPT_AND_LEAVE = 2;
export const ACCEPT_AND_MERGE = 4;

// The menu's entries for a call's options: [accept type, label], each only when its bit is set.
export function acceptChoices(options) {
  const type = (options && options.acceptType) | 0;
  if (type <= ACCEPT) return [];
  const inMeeting = !options || options.context !== "call";
  const choices = [];
  if (type & ACCEPT_AND_LEAVE) {
    choices.push([ACCEPT_AND_LEAVE, inMeeting ? _("Accept Call and Leave Meeting") : _("End and Accept")]);
  }
  if (type & ACCEPT_AND_MERGE) {
    choices.push([ACCEPT_AND_MERGE, inMeeting ? _("Merge Call and Meeting") : _("Merge calls into a meeting")]);
  }
  return choices;
}

const TEXTS = {
  "pstn-error": () => [_("Call failed."), _("Please check the number you are calling and try again.")],
  invalid_number: () => [_("The number is not recognized."), _("Please check the number you are calling and try again.")],
  "bad-number": () => [_("The number is not recognized."), _("Please check the number you are calling and try again.")],
  "unknown-call-start-fail": () => [_("Call failed."), _("Please check the number you are calling and try again.")],
  "call-impossible": () => [_("Call Failed"), _("Calls to international numbers are not supported.")],
  "pstn-forbiden": () => [_("Forbidden PSTN calls"), _("Please try another number")],
  "fraud-detected": () => [
    _("Security Warning:"),
    _("Your account has been flagged with suspicious activity. Please contact customer service to resolve this issue."),
  ],
  audio_not_enabled: () => [
    _("Unable to start a phone call. Recording or playback devices are missing."),
    _("Open devices"),
  ],
  voip_restricted: () => [undefined, _("We are sorry, virtual phone calling is not available in your country")],
  "sms-invalid_number": () => [_("Invalid number."), _("Please check the number you are trying to message and try again.")],
};

// [title, message] of an error id; an unknown id takes the call's or the text message's general failure.
export function errorTexts(id, isSMS) {
  const key = (isSMS ? "sms-" : "") + String(id);
  const row = Object.prototype.hasOwnProperty.call(TEXTS, key) ? TEXTS[key] : undefined;
  if (row) return row();
  return TEXTS[isSMS ? "sms-invalid_number" : "unknown-call-start-fail"]();
}

export const DIRECTION_INCOMING = 1;
export const DIRECTION_OUTGOING = 2;
export const STATUS_NOT_ANSWERED = 2;

export function shortDateTime(date) {
  if (!(date instanceof Date) || isNaN(date.getTime())) return "";
  return date.toLocaleString(undefined, { dateStyle: "short", timeStyle: "short" });
}

// The sign beside an entry: an outgoing call, a missed call (incoming and not answered), or none.
export function callSign(item) {
  if (item.direction === DIRECTION_OUTGOING) return "outgoing";
  if (item.direction === DIRECTION_INCOMING && item.status === STATUS_NOT_ANSWERED) return "missed";
  return undefined;
}

const ALLOWED = /[^ .()+\-0-9#*]/g;
export const DIAL_KEY = /^[0-9#*+]$/;

export function cleanNumber(text) {
  return String(text || "").replace(ALLOWED, "");
}

// The call's Mute from its mute state and the audio devices' state: without a microphone (an empty record list)
// nothing records, so it shows muted, takes no clicks and says why.
export function muteControlLook(muteState, devices) {
  const s = muteState || {};
  const noMicrophone = !!devices && Array.isArray(devices.recordDevicesList) && devices.recordDevicesList.length === 0;
  const muted = noMicrophone || !!s.muted;
  return {
    muted,
    disabled: noMicrophone || !!s.progress || s.hasAudio === false,
    caption: muted ? "Unmute" : "Mute",
    title: noMicrophone ? _("No record device detected") : undefined,
  };
}
