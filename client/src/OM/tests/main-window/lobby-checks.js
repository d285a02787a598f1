// Checks of the lobby's popup, the waiting view and the invitation box in the main window, reported to the test
// through ScriptOM.probe; "shot:<name>" hands the window to the test's screenshot with the boxes it looks at,
// reported as "box:<name>=x,y,w,h".
import { lightboxAsync } from "./libs/lightbox/lightbox.js";
import { InMeetingInvite } from "./meeting/in-meeting-invite.js";
import { check, expect, lookAtPage, probe, settle, waitFor } from "./page-checks.js";

const q = (selector) => document.querySelector(selector);
const qq = (selector) => [...document.querySelectorAll(selector)];
const text = (el) => (el ? el.textContent.replace(/\s+/g, " ").trim() : "");

function box(name, el, inset) {
  const r = el.getBoundingClientRect();
  const b = inset ? inset(r) : [r.left, r.top, r.width, r.height];
  probe().note("box:" + name + "=" + b.map(Math.round).join());
}
// A small box just inside the element's top-left corner.
const corner = (r) => [r.left + 5, r.top + 5, 2, 2];
const leftEdge = (r) => [r.left + 3, r.top + r.height / 2 - 1, 2, 2];

async function shot(name, measure) {
  await waitFor(() => Math.abs(window.innerWidth - Window.this.box("xywh")[2]) <= 1, "the page at the window's size");
  // The popup fades in.
  await settle(500);
  measure();
  await lookAtPage(name);
  probe().note("shot:" + name);
  await waitFor(() => probe().shotTaken(name), "the screenshot " + name, 8000);
}

function key(type, code, target = document.activeElement || document.body) {
  const evt = new KeyboardEvent(type, { key: code, code, bubbles: true, cancelable: true });
  target.dispatchEvent(evt);
  return evt;
}

const popup = () => q(".lightbox-popup .lobby");
const page = (panel) => q(".lightbox-popup .lobby > .page." + panel);

async function lobbyPages() {
  await waitFor(() => page("choose-audio-option"), "the lobby popup on the audio choice");

  await check("the audio choice: two options, Continue held until one is chosen", async () => {
    expect(q("meeting.meeting[mode=meeting-stub] .meeting-stub"), "the stub behind the popup");
    expect(text(q(".lobby .lobby-head h2")) === "Choose an audio option", "title " + text(q(".lobby-head h2")));
    const options = qq(".lobby .audio-option").map((o) => o.id + ":" + text(o));
    expect(
      options.join("|") === "voip:Join with computer audio|pstn:Dial in or get called into the meeting",
      "options " + options.join("|"),
    );
    expect(!q(".lobby .audio-option[current]"), "none current");
    expect(q(".lobby button.continue").hasAttribute("disabled"), "Continue held");
    expect(text(q(".lobby button.no-audio")) === "Join without audio", "Join without audio");
    expect(q(".lobby .lobby-head .close") && !q(".lobby .lobby-head .back"), "a close control and no Back");
  });
  await shot("audio-choice", () => {
    box("stub", q(".meeting-stub"), corner);
    box("voip", q(".audio-option#voip"), corner);
    box("pstn", q(".audio-option#pstn"), corner);
  });

  await check("a chosen option enables Continue, which reaches the lobby", async () => {
    q(".audio-option#voip").click();
    await waitFor(() => q(".audio-option#voip[current]"), "computer audio current");
    expect(!q(".lobby button.continue").hasAttribute("disabled"), "Continue usable");
  });
  await shot("voip-chosen", () => {
    box("voip", q(".audio-option#voip"), corner);
    box("pstn", q(".audio-option#pstn"), corner);
    box("continue", q(".lobby button.continue"), leftEdge);
  });
  q(".lobby button.continue").click();

  await check("the dial-in page numbers its steps, picks and copies the number once and offers the call-me form", async () => {
    probe().act("dial-in");
    await waitFor(() => page("dial-in"), "the dial-in page");
    const steps = qq(".dial-in .step").map((s) => text(s.querySelector(".step-no")) + text(s.querySelector(".step-text")));
    expect(
      steps.join("|") === "1.Dial this number|2.Enter the access code|3.Enter the pin code",
      "steps " + steps.join("|"),
    );
    expect(text(q(".dial-in .access-code b.value")) === "123456" && text(q(".dial-in .pin b.value")) === "42#", "values");
    expect(text(q(".dial-in .access-code p")) === "Access code: 123456", text(q(".dial-in .access-code p")));
    const select = q(".dial-in select[name=phone-numbers]");
    const options = [...select.querySelectorAll("option")].map((o) => o.value + (o.selected ? "*" : ""));
    expect(options.join() === "1*,2,3", "numbers " + options.join());
    expect(select.querySelectorAll("optgroup").length === 1, "the two-number country as a group");
    expect(text(select.querySelector("option[value='3']")) === "United Kingdom Toll free +44 800 000 0000", "tag");
    select.value = "3";
    select.dispatchEvent(new Event("change", { bubbles: true }));
    expect(q(".dial-in .copy-number").title === "Copy number to clipboard", "the copy icon's title");
    expect(text(q(".dial-in .divider")) === "OR", "the divider");
    expect(text(q(".dial-in .call-me h3")) === "Call me into the meeting", "the call-me section");
    expect(text(q(".dial-in form.dialout button.dial")) === "Call me", "Call me");
    expect(!q(".dial-in form.dialout .prefix") && !q(".dial-in input.phone").placeholder, "no prefix or placeholder");
    expect(q(".dial-in .back"), "Back");
  });
  await shot("dial-in", () => {
    box("page", page("dial-in"), (r) => [r.right - 12, r.top + 80, 2, 2]);
    box("call-me", q(".dial-in button.dial"), leftEdge);
  });
  q(".dial-in .copy-number").click();
  await waitFor(() => q(".dial-in .copy-number[copied]"), "the icon marked copied");
  q(".dial-in .copy-number").click();
  q(".dial-in a.back").click();

  await check("without an access code the PIN is step 2", async () => {
    probe().act("one-number");
    await waitFor(() => !q(".dial-in .access-code"), "no access-code step");
    const steps = qq(".dial-in .step .step-no").map(text);
    expect(steps.join() === "1.,2." && q(".dial-in .step.pin .step-no") === qq(".dial-in .step-no")[1], steps.join());
    expect(!q(".dial-in .call-me") && !q(".dial-in .divider"), "no call-me form without dial-out");
  });

  await check("the call-from page names the number and its button joins without audio", async () => {
    probe().act("call-from");
    await waitFor(() => page("dial-out"), "the call-from page");
    const lines = qq(".dial-out .call-from p").map(text);
    expect(
      lines.join("|") === "Check your phone for a call from us.|You should receive a call from +1 202 555 0199",
      lines.join("|"),
    );
    q(".dial-out button.close").click();
    await waitFor(() => probe().act("requested-close"), "Continue with the meeting asking to join without audio");
  });

  await check("the camera page without a camera: the preview, the menu saying so and Join", async () => {
    probe().act("camera");
    await waitFor(() => page("choose-video-options"), "the camera page");
    expect(text(q(".lobby-head h2")) === "Choose options" && q(".lobby-head .back"), "title and Back");
    const preview = q(".choose-video-options .preview");
    expect(preview.classList.contains("self-view") && preview.getAttribute("src") === "256", "the self view");
    const r = preview.getBoundingClientRect();
    expect(Math.round(r.width) === 355 && Math.round(r.height) === 250, "355 x 250, " + r.width + " x " + r.height);
    expect(q(".camera-toolbar .audio-button") && q(".camera-toolbar .video-button"), "the audio and video buttons");
    const video = q(".camera-toolbar button.video");
    expect(video.title === "Start video" && text(video.querySelector("caption")) === "Video", "Start video");
    q(".camera-toolbar .video-button .chevron").click();
    await waitFor(() => q("menu.toolbar-menu"), "the camera menu");
    const entries = qq("menu.toolbar-menu li").map((li) => text(li) + (li.hasAttribute("disabled") ? "!" : ""));
    expect(
      entries.join("|") === "Select a Camera|No video device detected!|Choose Virtual Background|Video settings",
      entries.join("|"),
    );
    key("keydown", "Escape", document);
    await waitFor(() => !q("menu.toolbar-menu"), "the menu closed");
    expect(page("choose-video-options"), "the lobby stays");
    expect(text(q(".choose-video-options button.join")) === "Join the meeting", "Join the meeting");
  });
  await shot("camera", () => {
    box("preview", q(".choose-video-options .preview"), corner);
    box("camera-toolbar", q(".camera-toolbar"), (r) => [r.left + 5, r.top + 5, 2, 2]);
  });
  q(".choose-video-options button.join").click();

  await check("a pending join holds the lobby's clicks", async () => {
    probe().act("joining");
    await waitFor(() => q(".lobby[disabled]"), "the lobby held");
    expect(q(".choose-video-options button.join[progress]"), "Join shows its progress");
    q(".choose-video-options button.join").click();
    q(".lobby-head .close").click();
    probe().act("joined");
    await waitFor(() => !q(".lobby[disabled]"), "the lobby free");
  });

  await check("Escape and the close control join without audio", async () => {
    expect(!probe().act("requested-close"), "nothing asked while the join was pending");
    key("keyup", "Escape", document.body);
    await waitFor(() => probe().act("requested-close"), "Escape asking to join without audio");
    const close = q(".lobby-head .close");
    close.click();
    await waitFor(() => probe().act("requested-close"), "the close control asking to join without audio");
  });

  await check("the audio devices page and its Cancel", async () => {
    probe().act("audio-devices");
    await waitFor(() => page("audio-devices"), "the audio devices page");
    expect(text(q(".lobby-head h2")) === "Audio Devices", "its title");
    expect(q(".audio-devices .audio-devices.compact select[name=record_device]"), "the microphone choice");
    q(".audio-devices button.cancel").click();
  });

  await check("an unknown panel is named", async () => {
    probe().act("bogus");
    await waitFor(() => q(".lobby > .page.undefined"), "the unknown page");
    expect(text(q(".lobby > .page.undefined")) === "Undefined panelId=bogus", text(q(".lobby > .page.undefined")));
  });

  await check("the waiting view names the meeting and the popup is gone", async () => {
    probe().act("waiting");
    await waitFor(() => q("meeting.meeting[mode=waiting] .lobby-waiting") && !popup(), "the waiting view alone");
    const w = q(".lobby-waiting");
    expect(text(w.querySelector("h2")) === "Wait for the host to let you into the meeting", text(w.querySelector("h2")));
    expect(
      text(w.querySelector(".joining")) === "You are joining the following meeting: https://meet.example/ada",
      text(w.querySelector(".joining")),
    );
    expect(text(w.querySelector(".meeting-url")) === "https://meet.example/ada", "the address in its own span");
    expect(text(w.querySelector(".host-hint")) === "You can also start the meeting by signing in as the host", "hint");
    expect(q("toolbar.conference-controls button.leave"), "the toolbar");
  });
  await shot("waiting", () => {
    box("waiting", q(".lobby-waiting"), corner);
    box("toolbar", q("toolbar.conference-controls > .spring"));
  });

  await check("the lobby closes once the user is in", async () => {
    probe().act("admitted");
    await waitFor(() => q("meeting.meeting[mode=video] .videos.stage"), "the meeting view");
    expect(!popup() && !q(".lobby-waiting"), "no lobby left");
  });
}

async function invitation() {
  const handle = lightboxAsync(<InMeetingInvite />);
  await check("the invitation box: access rows, actions and numbers", async () => {
    await waitFor(() => q("dialog#in-meeting-invite[mode=numbers]"), "the invitation on its numbers");
    const d = q("dialog#in-meeting-invite");
    expect(text(d.querySelector("header caption")) === "Invite", "header");
    const rows = qq(".meeting-access .access-row").map((r) => text(r.querySelector(".label")) + "=" + text(r.querySelector(".value")));
    expect(
      rows.join("|") === "Dial-in number=+1 202 555 0100|Access code=123456|Online meeting ID=ada",
      "rows " + rows.join("|"),
    );
    expect(q(".meeting-access .dial-in .flag.us"), "the dial-in number's flag");
    const actions = qq("dialog .actions button").map(text);
    expect(actions.join("|") === "Copy to clipboard|Invite by email|Invite by phone number", actions.join("|"));
    await waitFor(() => document.activeElement === q("input.numbers-search"), "the search field focused");
    expect(qq(".phone-numbers.list .phone-number").length === 3, "three numbers");
  });
  await shot("invitation", () => {
    box("access", q(".meeting-access"), corner);
    box("copy", q("dialog .actions button.copy"), corner);
    box("stage", q(".videos.stage"), (r) => [r.left + 10, r.top + 10, 2, 2]);
  });
  const d = q("dialog#in-meeting-invite");
  await check("the invitation box: copying, mail and the searches", async () => {
    d.querySelector("button.copy").click();
    await waitFor(() => text(d.querySelector("button.copy")) === "Copied", "Copied");
    d.querySelector("button.copy").click();
    d.querySelector("button.email").click();
    const search = d.querySelector("input.numbers-search");
    search.value = "uni";
    search.dispatchEvent(new Event("input", { bubbles: true }));
    await settle(300);
    expect(qq(".phone-numbers.list .phone-number").length === 3, "not before 700 ms");
    search.value = "800";
    search.dispatchEvent(new Event("input", { bubbles: true }));
    await waitFor(() => qq(".phone-numbers.list .phone-number").length === 1, "one number holds 800", 120);
    const only = q(".phone-numbers.list .phone-number");
    expect(only.getAttribute("number") === "+44 800 000 0000", "the toll-free number");
    only.click();
    await waitFor(() => q(".phone-numbers.list .phone-number[copied]"), "the number marked Copied");
    q(".phone-numbers.list .phone-number").click();
    d.querySelector("button.by-phone").click();
    await waitFor(() => q("dialog#in-meeting-invite[mode=dialout] form.dialout.invite"), "the dial-out page");
    expect(text(d.querySelector("header caption")) === "Invite by phone number (beta)", "dial-out header");
    const field = d.querySelector("input.phone");
    expect(field.placeholder === "Enter participant's phone number", "placeholder");
    expect(text(d.querySelector(".prefix")) === "+1" && d.querySelector(".flag.us"), "the +1 prefix and its flag");
    field.value = "ab(202) 555";
    field.dispatchEvent(new Event("input", { bubbles: true }));
    expect(field.value === "(202) 555", "letters dropped: " + field.value);
  });
  await check("the dial-out form checks the number and shows the dial-out's refusal", async () => {
    const field = d.querySelector("input.phone");
    const submit = () => d.querySelector("form.dialout button.dial").click();
    const error = () => text(d.querySelector("form.dialout .error"));
    field.value = "   ";
    field.dispatchEvent(new Event("input", { bubbles: true }));
    submit();
    await settle(50);
    expect(!d.querySelector("form.dialout .error"), "an empty field does nothing");
    field.value = "12";
    field.dispatchEvent(new Event("input", { bubbles: true }));
    submit();
    await waitFor(() => error() === "Invalid phone number", "the invalid number's error");
    field.value = "12 ";
    field.dispatchEvent(new Event("input", { bubbles: true }));
    await waitFor(() => !d.querySelector("form.dialout .error"), "typing clears the error");
    field.value = " 202 555 0100 ";
    field.dispatchEvent(new Event("input", { bubbles: true }));
    submit();
    probe().act("dialout-changed");
    await waitFor(() => error() === "Dialout is not allowed", "the refusal: " + error());
    d.querySelector("button.back").click();
    await waitFor(() => q("dialog#in-meeting-invite[mode=numbers]"), "back on the numbers");
    // The meeting asks the box to call a number.
    probe().act("dialer");
    await waitFor(() => q("dialog#in-meeting-invite[mode=dialout] input.phone"), "the dial-out page again");
    expect(d.querySelector("input.phone").value === "2025550123", "the number filled in: " + d.querySelector("input.phone").value);
    d.querySelector("button.back").click();
    await waitFor(() => q("dialog#in-meeting-invite[mode=numbers]"), "back on the numbers");
    d.querySelector(".close-control").click();
    await waitFor(() => !q("dialog#in-meeting-invite"), "the box closed");
  });
  handle.close();

  probe().act("presence-on");
  const team = lightboxAsync(<InMeetingInvite />);
  await check("with presence the invitation opens on the team members; Invite waits for a choice", async () => {
    await waitFor(() => q("dialog#in-meeting-invite[mode=team-members]"), "the invitation on its team members");
    const box = q("dialog#in-meeting-invite");
    const names = qq(".members .member .name").map(text);
    expect(names.join("|") === "Alan Turing|Grace Hopper", "members " + names.join("|"));
    const actions = qq("dialog .actions button").map(text);
    expect(
      actions.join("|") === "Copy to clipboard|Invite by email|View dial-in numbers|Invite by phone number",
      actions.join("|"),
    );
    const invite = () => box.querySelector("button.invite-members");
    expect(invite().hasAttribute("disabled"), "Invite held with nobody chosen");
    q(".member[user='7']").click();
    await waitFor(() => q(".chips .chip[user='7']"), "Grace's chip");
    expect(text(q(".chip .first-name")) === "Grace" && q(".member[user='7'][checked]"), "her first name, ticked");
    expect(!invite().hasAttribute("disabled"), "Invite usable");
    q(".chip[user='7']").click();
    await waitFor(() => !q(".chips") && invite().hasAttribute("disabled"), "the chip gone, Invite held again");
    const search = box.querySelector("input.members-search");
    search.value = " alan ";
    search.dispatchEvent(new Event("input", { bubbles: true }));
    await waitFor(() => qq(".members .member").length === 1, "only Alan found", 120);
    expect(text(q(".members .member .name")) === "Alan Turing", "Alan");
    box.querySelector("button.view-numbers").click();
    await waitFor(() => q("dialog#in-meeting-invite[mode=team-numbers]"), "the international numbers");
    expect(text(box.querySelector("header caption")) === "International dial-in numbers", "its header");
    const rows = qq(".meeting-access .access-row").map(text);
    expect(rows.join("|") === "Access code123456", "the access code alone: " + rows.join("|"));
    box.querySelector("button.copy").click();
    box.querySelector("button.back").click();
    await waitFor(() => q("dialog#in-meeting-invite[mode=team-members]"), "back on the team members");
    // Invite, a button of the box's footer, rings the chosen people and closes the box.
    q(".member[user='9']").click();
    await waitFor(() => !invite().hasAttribute("disabled"), "Alan chosen");
    invite().click();
    await waitFor(() => !q("dialog#in-meeting-invite"), "the box closed");
  });
  team.close();
}

async function run() {
  await lobbyPages();
  await invitation();
  probe().note("done");
}

run().catch((e) => probe().note("fail:run: " + (e && e.message ? e.message : String(e))));
