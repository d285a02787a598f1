// The chat page over a chat the user has just started, empty when it opens: the user's own messages and the
// peer's answer that follow are each drawn where the user sees them, the list staying at its end. Reports
// "ok:<name>" or "fail:<name>: <why>", boxes for the screenshots as "box:<name>=x,y,w,h", "shot:<name>" when one
// is due, and "done".
import { lookAtPage } from "./page-look.js";
import { Chat } from "./chats/chat/chat.js";
import {
  check,
  errors,
  expect,
  list,
  messageWith,
  messages,
  painted,
  point,
  probe,
  q,
  settle,
  textOf,
} from "./chat-page-checks.js";

// Polls every 25 ms, at most `tries` times; a failure says what the list holds.
async function waitFor(condition, what, tries = 800) {
  for (let i = 0; i < tries; ++i) {
    if (condition()) return;
    await settle(25);
  }
  throw new Error("timed out waiting for " + what + "; " + state());
}
function state() {
  const l = list();
  if (!l) return "no list";
  return `${probe.chat.messageCount} records, drawn [${messages().map((m) => textOf(m.querySelector(".message_text")))
    .join("|")}], after ${l.style.getPropertyValue("--uikit-vlist-after") || "0px"}` +
    (l.hasAttribute("atend") ? ", at the end" : ", not at the end") + (q(".jump-to-end") ? ", jump shown" : "");
}
// Whole in the list's view.
function inSight(el) {
  const v = list().getBoundingClientRect();
  const r = el.getBoundingClientRect();
  return r.top >= v.top && r.bottom <= v.bottom && r.height > 0;
}
const shownWith = (text) => {
  const m = messageWith(text);
  return m && inSight(m) ? m : null;
};
async function shot(name) {
  await painted();
  await lookAtPage(name);
  probe.note("shot:" + name);
  await waitFor(() => probe.shotTaken(name), "the screenshot " + name, 8000);
}
// As the editor hands a written message to the chat page.
function send(text) {
  q("chat").dispatchEvent(
    new CustomEvent("send-message", { bubbles: true, detail: { text, attachments: [], status: "new", mine: true } })
  );
}

async function run() {
  q("#host").append(<Chat chat={probe.chat} />);
  try {
    await check("opened empty", async () => {
      await waitFor(() => list() && list().vlist, "the list");
      await painted();
      expect(messages().length === 0, state());
    });
    // The first message has the service make the chat known; the records after it come into a known chat.
    await check("drawn: hello bob", async () => {
      send("hello bob");
      await waitFor(() => shownWith("hello bob"), "hello bob in sight");
    });
    await check("known to the service", async () => {
      await waitFor(() => probe.act("resolved"), "the service's answer");
    });
    await check("drawn: are you there?", async () => {
      send("are you there?");
      await waitFor(() => shownWith("are you there?"), "are you there? in sight");
    });
    await check("the answer drawn", async () => {
      expect(probe.act("answer"), "no answer sent");
      await waitFor(() => shownWith("yes, here"), "the answer in sight");
      await waitFor(() => list().hasAttribute("atend") && !q(".jump-to-end"), "the list at its end");
      expect(shownWith("hello bob") && shownWith("are you there?"), "the first messages out of sight; " + state());
    });
    const theirs = shownWith("yes, here");
    const mine = shownWith("are you there?");
    if (theirs && mine) {
      const t = theirs.querySelector(".bubble").getBoundingClientRect();
      const m = mine.querySelector(".bubble").getBoundingClientRect();
      point("theirs", t.left + 12, t.top + 2);
      point("mine", m.left + 12, m.top + 2);
    }
    await shot("answered");
  } catch (e) {
    probe.note("fail:run: " + (e && e.message ? e.message : String(e)));
  }
  await check("no script error", async () => expect(errors.length === 0, errors.join(" | ")));
  probe.note("done");
}

run();
