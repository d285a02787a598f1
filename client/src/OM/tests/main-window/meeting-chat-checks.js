// Checks of the meeting's own chat in the main window's side panel, over a real chat at the fake chat service,
// reported to the test through ScriptOM.probe.
import { box, check, expect, probe, settle, shot, waitFor } from "./page-checks.js";

const q = (selector) => document.querySelector(selector);

// The element a click at the middle of el reaches.
function hit(el) {
  const r = el.getBoundingClientRect();
  return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
}

async function run() {
  await waitFor(() => q("meeting.meeting[mode=video] toolbar.conference-controls button.leave"), "the meeting view");
  probe().act("side-chat");
  await waitFor(() => q("meeting .side-panel chat-panel textarea.message-text"), "the meeting's chat in the side panel");

  await check("the side panel holds the attendee list over the meeting's chat, clear of the toolbar", async () => {
    expect(q("meeting .side-panel .attendees-view"), "the attendee list");
    expect(q("meeting .side-panel .splitter"), "the splitter between them");
    const toolbar = q("toolbar.conference-controls").getBoundingClientRect();
    const editor = q(".side-panel textarea.message-text");
    const send = q(".side-panel button.send");
    expect(send, "the send button");
    for (const [name, el] of [["editor", editor], ["send", send]]) {
      const r = el.getBoundingClientRect();
      expect(r.width > 0 && r.height > 0, "the " + name + " drawn");
      expect(r.bottom <= toolbar.top + 1, "the " + name + " bottom " + r.bottom + " under the toolbar at " + toolbar.top);
      expect(r.bottom <= window.innerHeight, "the " + name + " below the window");
      expect(el.contains(hit(el)), "a click on the " + name + " reaches " + (hit(el) && hit(el).outerHTML.slice(0, 60)));
    }
    expect(q("meeting").scrollTop === 0 && document.scrollingElement.scrollTop === 0, "the window scrolled");
  });
  await shot("side-chat", () => {
    box("panel", q(".side-panel .attendees-view"), (r) => [r.left + 20, r.top + r.height / 2, 2, 2]);
    box("stage", q(".videos.stage"), (r) => [r.left + 10, r.bottom - 10, 2, 2]);
    box("toolbar-gap", q("toolbar.conference-controls > .spring"));
  });

  await check("what is typed in the meeting's chat goes to the chat service", async () => {
    const editor = q(".side-panel textarea.message-text");
    editor.focus();
    document.execCommand("insertText", false, "Hello from the side panel");
    await waitFor(() => editor.value === "Hello from the side panel", "the typed text in the editor, not " + JSON.stringify(editor.value));
    const send = q(".side-panel button.send");
    await waitFor(() => !send.hasAttribute("disabled") && !send.disabled, "the send button enabled");
    send.click();
    await waitFor(() => probe().act("received"), "the message at the chat service", 400);
    await waitFor(() => q(".side-panel textarea.message-text").value === "", "the editor emptied");
  });
  await check("in a narrow window the waiting-list bubble stays clear of the side panel's chat", async () => {
    Window.this.move(0, 0, 800, 640);
    await waitFor(() => window.innerWidth <= 810, "the window at 800 px");
    probe().act("waiting");
    await waitFor(() => q("toolbar .in_meeting_bubble[action=waiting-list]"), "the waiting-list bubble");
    const bubble = q("toolbar .in_meeting_bubble[action=waiting-list]");
    await settle(10);
    const panel = q("meeting .side-panel").getBoundingClientRect();
    const editor = q(".side-panel textarea.message-text");
    const b = bubble.getBoundingClientRect();
    const e = editor.getBoundingClientRect();
    expect(b.width > 0 && b.height > 0, "the bubble drawn");
    expect(b.right <= panel.left + 1, "the bubble's right edge " + b.right + " over the side panel from " + panel.left);
    expect(b.left >= 0, "the bubble's left edge " + b.left + " outside the window");
    expect(b.right <= e.left || b.bottom <= e.top || b.top >= e.bottom, "the bubble over the chat's editor");
    expect(editor.contains(hit(editor)), "a click on the editor reaches " + (hit(editor) && hit(editor).outerHTML.slice(0, 60)));
  });
  await settle(50);
  probe().note("done");
}

run().catch((e) => probe().note("fail:run: " + (e && e.message ? e.message : String(e))));
