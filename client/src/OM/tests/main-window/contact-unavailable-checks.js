// Checks of the screen of a contact who did not answer, reported through ScriptOM.probe; the test photographs
// each "shot:<name>" at the boxes noted before it and shows the screen again for the later rounds.
import { box, check, expect, probe, settle, shot, waitFor } from "./page-checks.js";

const q = (selector) => document.querySelector(selector);
const text = (el) => (el ? el.textContent.replace(/\s+/g, " ").trim() : "");
const inside = (dx) => (r) => [r.left + dx, r.top + r.height / 2 - 1, 2, 2];

function type(value) {
  const area = q("#contact-unavailable textarea");
  area.value = value;
  area.dispatchEvent(new Event("input", { bubbles: true }));
}
function key(name) {
  const area = q("#contact-unavailable textarea");
  area.dispatchEvent(new KeyboardEvent("keydown", { key: name, code: name, bubbles: true, cancelable: true }));
}
const shown = () => waitFor(() => q("main > .view #contact-unavailable"), "the contact-unavailable screen");
const gone = () => waitFor(() => probe().act("on-messages") && !q("#contact-unavailable"), "the messages screen");

async function run() {
  await shown();
  await check("the screen names the contact and offers the prepared message", async () => {
    expect(text(q("#contact-unavailable .title")) === "Bob Stone is unavailble", text(q(".title")));
    expect(text(q("#contact-unavailable .message")) === "Do you want to send a message?", text(q(".message")));
    expect(q("#contact-unavailable textarea").value === "Please give me a call when you are back", "the text");
    expect(text(q("button.cancel")) === "Cancel" && text(q("button.send")) === "Send", "the buttons");
  });
  await shot("screen", () => {
    box("page", q("#contact-unavailable"), (r) => [r.left + 20, r.top + r.height - 20, 2, 2]);
    box("send", q("button.send"), inside(4));
    box("area", q("#contact-unavailable textarea"), (r) => [r.right - 12, r.bottom - 12, 2, 2]);
  });

  await check("Send with only blanks sends nothing and stays", async () => {
    type("  \n  ");
    q("button.send").click();
    await settle(300);
    expect(probe().act("nothing-sent"), "a message went out");
    expect(q("#contact-unavailable") && probe().act("still-unavailable"), "the screen was left");
  });
  await check("Enter sends the typed text, trimmed, in the contact's chat", async () => {
    type("  Call me at five  ");
    key("Enter");
    await waitFor(() => probe().act("sent"), "the message on the wire");
    await gone();
  });

  expect(probe().act("again-long-name"), "shown again");
  await shown();
  await check("a long name is cut with an ellipsis and Cancel sends nothing", async () => {
    const title = q("#contact-unavailable .title");
    expect(getComputedStyle(title).textOverflow === "ellipsis" && title.scrollWidth > title.clientWidth, "not cut");
    expect(title.getBoundingClientRect().width <= 471, "wider than its column");
    q("button.cancel").click();
    await gone();
    expect(probe().act("one-sent"), "a second message went out");
  });

  expect(probe().act("again"), "shown again");
  await shown();
  await check("Escape leaves without a message", async () => {
    key("Escape");
    await gone();
    expect(probe().act("one-sent"), "a second message went out");
  });
  probe().note("done");
}

run().catch((e) => probe().note("fail:run: " + e.message));
