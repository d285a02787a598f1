// Checks of the meeting view in the main window, reported to the test through ScriptOM.probe; "shot:<name>" hands
// the window to the test's screenshot with the boxes it looks at, reported as "box:<name>=x,y,w,h".
import { check, expect, lookAtPage, probe, settle, waitFor } from "./page-checks.js";

const q = (selector) => document.querySelector(selector);
const qq = (selector) => [...document.querySelectorAll(selector)];
const text = (el) => (el ? el.textContent.replace(/\s+/g, " ").trim() : "");

function box(name, el, inset) {
  const r = el.getBoundingClientRect();
  const b = inset ? inset(r) : [r.left, r.top, r.width, r.height];
  probe().note("box:" + name + "=" + b.map(Math.round).join());
}
// A small box just inside the element's left edge, half way down.
const leftEdge = (r) => [r.left + 2, r.top + r.height / 2 - 1, 2, 2];

// The boxes are measured once the page has the window's size.
async function shot(name, measure) {
  await waitFor(() => Math.abs(window.innerWidth - Window.this.box("xywh")[2]) <= 1, "the page at the window's size");
  await settle(100);
  measure();
  await lookAtPage(name);
  probe().note("shot:" + name);
  await waitFor(() => probe().shotTaken(name), "the screenshot " + name, 8000);
}

function key(type, code, repeat, target = document.activeElement || document.body) {
  const evt = new KeyboardEvent(type, { key: code === "Space" ? " " : code, code, repeat, bubbles: true, cancelable: true });
  target.dispatchEvent(evt);
  return evt;
}

async function run() {
  await waitFor(() => q("meeting.meeting[mode=video] toolbar.conference-controls button.leave"), "the meeting view");

  await check("the meeting view shows the stage and the toolbar of a running meeting", async () => {
    const names = qq("toolbar.conference-controls button").map((b) => b.getAttribute("name"));
    expect(
      names.join() === "audio,video,invite,record,attendees,reactions,view,settings,leave",
      "buttons " + names.join(),
    );
    const audio = q(".audio-button");
    expect(audio.getAttribute("mode") === "mute" && audio.hasAttribute("muted"), "the audio button muted");
    expect(text(q("button.audio caption")) === "Mute" && q("button.audio").title === "Unmute your line", "Mute");
    expect(q(".audio-button .chevron"), "the audio chevron");
    expect(q("button.attendees .attendees_count"), "the attendee count");
    expect(!q("button.chat") && !q("button.share"), "no chat or share without their objects");
    expect(!q("button.leave").hasAttribute("disabled") && !q("button.invite").hasAttribute("disabled"), "enabled");
    expect(q(".videos.stage").getBoundingClientRect().width > 500, "the stage fills the row");
  });
  await shot("meeting", () => {
    box("stage", q(".videos.stage"));
    box("toolbar-gap", q("toolbar.conference-controls > .spring"));
    box("leave-edge", q("button.leave"), leftEdge);
  });
  // Each button's picture, as drawn, for the test to tell them apart.
  await shot("toolbar-icons", () => {
    for (const b of qq("toolbar.conference-controls button:not(.leave)")) box("icon:" + b.getAttribute("name"), b.querySelector(".icon"));
  });

  await check("toolbar buttons reach the meeting", async () => {
    q("button.invite").click();
    q("button.audio").click();
    q("button.attendees").click();
    q("button.view").click();
    await waitFor(() => q("menu.toolbar-menu"), "the view menu");
    const labels = qq("menu.toolbar-menu li").map(text);
    expect(
      labels.join("|") === "Active Speaker View|Gallery View|Compact View|Disable All Video",
      "view menu " + labels.join("|"),
    );
    expect(q("menu.toolbar-menu li[checked]") === qq("menu.toolbar-menu li")[0], "active speaker ticked");
    key("keydown", "Escape", false, document);
    await waitFor(() => !q("menu.toolbar-menu"), "the menu closed");
  });

  await check("space held unmutes and released mutes, and types in a text field", async () => {
    document.activeElement && document.activeElement.blur && document.activeElement.blur();
    const first = key("keydown", "Space", false);
    expect(first.defaultPrevented, "the first key-down is taken");
    expect(!probe().act("called-unmute"), "nothing on the first key-down");
    await settle(10);
    key("keydown", "Space", true);
    probe().act("audio-changed");
    await waitFor(() => q("#audio_status_popup"), "the unmuted popup");
    expect(text(q("#audio_status_popup")) === "You are temporarily unmuted.", "popup " + text(q("#audio_status_popup")));
    key("keyup", "Space", false);
    probe().act("audio-changed");
    await waitFor(() => !q("#audio_status_popup"), "the popup gone");
    const field = document.createElement("input");
    document.body.append(field);
    field.focus();
    const typed = key("keydown", "Space", false, field);
    expect(!typed.defaultPrevented, "a text field keeps its space");
    field.remove();
  });

  await check("the end notice says 10 minutes for 400 s and closes", async () => {
    probe().act("end-notice");
    await waitFor(() => q(".end-meeting-notification"), "the notice");
    const notice = q(".end-meeting-notification");
    expect(text(notice.querySelector(".message")) === "This meeting will end in 10 minutes.", text(notice));
    expect(text(notice.querySelector(".upgrade-now")) === "Upgrade now", "Upgrade now for the host");
    expect(notice.querySelector(".close"), "its close control");
  });
  await shot("end-notice", () => {
    box("notice-edge", q(".end-meeting-notification"), (r) => [r.left + 3, r.top + 3, 2, 2]);
    box("stage", q(".videos.stage"), (r) => [r.left + 10, r.bottom - 10, 2, 2]);
  });

  await check("the attendee panel opens beside the stage", async () => {
    const wide = q(".videos.stage").getBoundingClientRect().width;
    probe().act("attendee-panel");
    await waitFor(() => q("meeting .side-panel .attendees-view"), "the attendee panel");
    expect(q("button.attendees").hasAttribute("toggled"), "the Attendees button toggled");
    await waitFor(() => q(".videos.stage").getBoundingClientRect().width < wide, "a narrower stage");
  });
  await shot("attendee-panel", () => {
    box("panel", q(".attendees-view"), (r) => [r.left + 20, r.bottom - 40, 2, 2]);
    box("stage", q(".videos.stage"), (r) => [r.left + 10, r.bottom - 10, 2, 2]);
  });

  await check("the compact window folds its toolbar into More", async () => {
    Window.this.setCompactModel();
    await waitFor(() => q("meeting.meeting.compact toolbar button.more"), "the compact toolbar with More");
    await waitFor(() => Window.this.box("xywh")[2] === 300, "the compact size");
    const shown = qq("meeting.compact .collapsible > button, meeting.compact .collapsible > * > button");
    expect(shown.length >= 1 && shown.length < 9, "folded, " + shown.length + " shown");
    q("button.more").click();
    await waitFor(() => q("menu.toolbar-menu"), "the More menu");
    const hidden = qq("menu.toolbar-menu li").length;
    // No chat, share or whiteboard here: seven buttons in all.
    expect(hidden + shown.length - 1 === 7, "shown " + shown.length + " and " + hidden + " in More");
  });
  await shot("compact-more", () => box("more-menu", q("menu.toolbar-menu"), (r) => [r.left + 3, r.top + r.height / 2, 2, 2]));
  await check("the More menu closes", async () => {
    key("keydown", "Escape", false, document);
    await waitFor(() => !q("menu.toolbar-menu"), "the menu closed");
  });
  await shot("compact", () => {
    // Below the end notice, which stays up.
    box("compact-slot", q("meeting.compact .slot.main"), (r) => [r.left + 8, r.bottom - 10, 2, 2]);
    box("compact-toolbar-gap", q("meeting.compact toolbar"), leftEdge);
  });
  // Sharing offered: Share with its chevron between its neighbours in the narrow buttons.
  await check("the compact toolbar offers Share once sharing is", async () => {
    probe().act("sharing");
    await waitFor(() => q("meeting.compact .collapsible .share-button .chevron"), "Share in the compact toolbar");
    // Each label a button shows reads whole: "Sh…" is no word a person knows.
    const cut = qq("meeting.compact toolbar button.tb-button > caption")
      .filter((c) => getComputedStyle(c).display !== "none" && c.scrollWidth > c.clientWidth)
      .map((c) => c.textContent.trim() + " " + c.clientWidth + "/" + c.scrollWidth);
    expect(q("meeting.compact .share-button button.tb-button > caption"), "Share's label");
    expect(cut.length === 0, "labels cut: " + cut.join(", "));
  });
  await shot("compact-share", () => box("compact-toolbar-gap", q("meeting.compact toolbar"), leftEdge));
  q("meeting.compact button.leave").click();
  Window.this.setNormalModel();

  await check("the share chevron chooses who may share", async () => {
    await waitFor(() => q("meeting.meeting:not(.compact) .share-button .chevron"), "the share button with its chevron");
    q(".share-button .chevron").click();
    await waitFor(() => q("menu.toolbar-menu"), "the access menu");
    const labels = qq("menu.toolbar-menu li").map(text);
    expect(
      labels.join("|") ===
        "Select Screensharing Access|Allow only host(s) to share|Allow attendees to share|Allow anyone inside of my organization",
      "access menu " + labels.join("|"),
    );
    expect(q("menu.toolbar-menu li[checked]") === qq("menu.toolbar-menu li")[1], "the host's policy ticked");
    qq("menu.toolbar-menu li")[2].click();
    await waitFor(() => !q("menu.toolbar-menu"), "the menu closed");
  });
  await shot("share-chevron", () => box("toolbar-gap", q("toolbar.conference-controls > .spring")));

  // The host's toolbar, sharing offered, at the normal window's least width.
  await check("the toolbar keeps to the window at its least width", async () => {
    const [x, y] = Window.this.box("xywh");
    Window.this.move(x, y, 800, 600);
    await waitFor(() => Math.abs(window.innerWidth - 800) <= 1, "the window 800 wide, not " + window.innerWidth);
    const bar = q("toolbar.conference-controls").getBoundingClientRect();
    for (const b of qq("toolbar.conference-controls button")) {
      const r = b.getBoundingClientRect();
      expect(r.left >= bar.left - 1 && r.right <= bar.right + 1, b.getAttribute("name") + " at " + [r.left, r.right] + " outside " + [bar.left, bar.right]);
      const icon = b.querySelector(".icon");
      if (!b.classList.contains("leave")) expect(icon && icon.getBoundingClientRect().width >= 16, b.getAttribute("name") + " without its picture");
    }
  });
  await shot("narrow-toolbar", () => box("toolbar-gap", q("toolbar.conference-controls"), leftEdge));

  await check("the security-code page shows its error and is held while the code is checked", async () => {
    probe().act("security-code-error");
    await waitFor(() => q(".security-code p.error"), "the security-code page with its error");
    expect(text(q(".security-code h2")) === "Enter Security Code", "its title");
    expect(text(q(".security-code p.error")) === "Incorrect code. Please try again.", "its error");
    expect(q(".security-code input.code").placeholder === "Enter code", "the field's placeholder");
    expect(!q(".security-code").hasAttribute("disabled"), "usable");
  });
  await shot("security-code", () => {
    box("page", q(".security-code"), (r) => [r.left + 20, r.top + 60, 2, 2]);
    box("submit-edge", q(".security-code button.submit"), leftEdge);
  });
  probe().act("security-code-progress");
  await waitFor(() => q(".security-code[disabled]") && !q(".security-code p.error"), "held while checking");
  expect(q(".security-code button.submit").hasAttribute("loading"), "Submit loading");
  probe().note("done");
}

run().catch((e) => probe().note("fail:run: " + (e && e.message ? e.message : String(e))));
