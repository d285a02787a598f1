// The page of each native modal box kind, relative to this folder, and what it is given.

const GIVEN_THE_BOX = "box";
const ROOM = "room";
const NOTHING = "none";

const PAGES = {
  common: ["modal-box.js", GIVEN_THE_BOX],
  leave_meeting: ["leave-meeting.js", NOTHING],
  room_timer: ["../meeting/attendee-list/room-timer-dialog.js", ROOM],
  manage_room: ["../meeting/attendee-list/manage-room-dialog.js", ROOM],
  in_meeting_invite: ["../meeting/in-meeting-invite.js", NOTHING],
  not_available: ["not-available.js", GIVEN_THE_BOX],
  recording_ready: ["../meeting/post-meeting-popup/recording-ready.js", GIVEN_THE_BOX],
  meeting_unexpected_termination: ["../meeting/post-meeting-popup/unexpected-termination.js", GIVEN_THE_BOX],
  meeting_ended_auto_close: ["../meeting/post-meeting-popup/meeting-ended-auto-close.js", GIVEN_THE_BOX],
  "limited-upgrade": ["../meeting/post-meeting-popup/limited-upgrade.js", GIVEN_THE_BOX],
  adhoc: ["../home/adhoc-popup.js", GIVEN_THE_BOX],
  alert: ["alert.js", GIVEN_THE_BOX],
  about: ["../home/about-popup.js", GIVEN_THE_BOX],
  ads_popup: ["../meeting/post-meeting-popup/ads-popup.js", GIVEN_THE_BOX],
  free_audio_plan_upgrade_popup: ["../meeting/free-audio-plan-upgrade-popup.js", GIVEN_THE_BOX],
  contribution_popup: ["../meeting/post-meeting-popup/contribution-popup.js", GIVEN_THE_BOX],
  signup_popup: ["../home/signup-popup.js", GIVEN_THE_BOX],
  low_arpu_popup: ["../meeting/post-meeting-popup/low-arpu-popup.js", GIVEN_THE_BOX],
  survey_popup: ["../meeting/post-meeting-popup/survey-popup.js", GIVEN_THE_BOX],
  feedback_popup: ["../meeting/post-meeting-popup/feedback-popup.js", GIVEN_THE_BOX],
  thank_you_popup: ["../meeting/post-meeting-popup/thank-you-popup.js", GIVEN_THE_BOX],
  login_message: ["../home/login-message-popup.js", GIVEN_THE_BOX],
};

// The page and parameters for the box, or nothing for a kind without a page.
export function GetModalBox(modalBox) {
  const type = modalBox ? modalBox.type : undefined;
  const entry = Object.prototype.hasOwnProperty.call(PAGES, type) ? PAGES[type] : undefined;
  if (!entry) {
    console.log("ERROR: unknown dialog ID: " + type);
    return undefined;
  }
  const [path, kind] = entry;
  const params = kind === GIVEN_THE_BOX ? { modalBox } : kind === ROOM ? { room_number: modalBox.object_id } : {};
  return { path, params };
}

// Two boxes are the same box when kind, button set and message agree; a missing box is an empty one.
export function SameModal(a, b) {
  a = a || {};
  b = b || {};
  return a.type === b.type && a.commonBoxType === b.commonBoxType && a.message === b.message;
}
