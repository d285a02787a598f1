import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { pageModule } from "./page-module.mjs";

const { GetModalBox, SameModal } = await pageModule("dialogs/get-modal-box.js");

test("each box kind has its page and parameters", () => {
  const box = (type) => ({ type, commonBoxType: "ok", title: "", message: "m", object_id: 7 });
  const cases = [
    ["common", "modal-box.js", "box"],
    ["leave_meeting", "leave-meeting.js", {}],
    ["room_timer", "../meeting/attendee-list/room-timer-dialog.js", { room_number: 7 }],
    ["manage_room", "../meeting/attendee-list/manage-room-dialog.js", { room_number: 7 }],
    ["in_meeting_invite", "../meeting/in-meeting-invite.js", {}],
    ["limited-upgrade", "../meeting/post-meeting-popup/limited-upgrade.js", "box"],
    ["about", "../home/about-popup.js", "box"],
    ["login_message", "../home/login-message-popup.js", "box"],
  ];
  for (const [type, path, params] of cases) {
    const b = box(type);
    assert.deepEqual(GetModalBox(b), { path, params: params === "box" ? { modalBox: b } : params }, type);
  }
});

test("every box kind's page is in the archive", () => {
  const kinds = ["common", "leave_meeting", "room_timer", "manage_room", "in_meeting_invite", "not_available",
    "recording_ready", "meeting_unexpected_termination", "meeting_ended_auto_close", "limited-upgrade", "adhoc",
    "alert", "about", "ads_popup", "free_audio_plan_upgrade_popup", "contribution_popup", "signup_popup",
    "low_arpu_popup", "survey_popup", "feedback_popup", "thank_you_popup", "login_message"];
  for (const type of kinds) {
    const page = GetModalBox({ type, object_id: 0 });
    assert.ok(page, type);
    const file = path.join(process.env.CVN_PAGES_DIR, "dialogs", page.path);
    assert.ok(fs.existsSync(file), type + ": " + page.path);
  }
});

test("an unknown kind logs and gives nothing", () => {
  const lines = [];
  const log = console.log;
  console.log = (line) => lines.push(line);
  try {
    for (const type of ["limited_upgrade", "toString", undefined]) assert.equal(GetModalBox({ type }), undefined);
    assert.equal(GetModalBox(undefined), undefined);
  } finally {
    console.log = log;
  }
  assert.equal(lines[0], "ERROR: unknown dialog ID: limited_upgrade");
  assert.equal(lines.length, 4);
});

test("boxes are the same by kind, button set and message", () => {
  const a = { type: "common", commonBoxType: "ok", message: "x", title: "A" };
  assert.ok(SameModal(a, { ...a, title: "B" }));
  assert.ok(!SameModal(a, { ...a, message: "y" }));
  assert.ok(!SameModal(a, { ...a, commonBoxType: "yes_no" }));
  assert.ok(SameModal(undefined, {}));
  assert.ok(!SameModal(undefined, a));
});
