// The conversation page beside plain elements: the same texts arriving, then a scroll through every record, each
// timed by the page (arrivals) or reported to the benchmark (scroll times in milliseconds).
import { Chat } from "./chats/chat/chat.js";

const probe = ScriptOM.probe;
const plain = document.getElementById("plain");
document.getElementById("chat").append(<Chat chat={probe.chat} />);
const list = () => document.querySelector("message-list");
const lastText = () => {
  const el = list() && list().lastElementChild;
  const t = el && el.querySelector(".message_text");
  return t ? t.textContent.trim() : "";
};
const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));

// Arrivals: the chat side is done when its last record shows the last text, the plain side when it holds them all.
let expected = "";
let plainWanted = 0;
new MutationObserver(() => {
  if (expected && lastText() === expected) {
    expected = "";
    probe.chatShown();
  }
}).observe(document.getElementById("chat"), { childList: true, subtree: true, characterData: true });
onGlobalEvent("bench-text", (evt) => {
  const div = document.createElement("div");
  div.textContent = evt.data;
  plain.append(div);
  if (plain.childElementCount === plainWanted) probe.plainShown();
});

globalThis.expectArrivals = (last, count) => {
  expected = String(last);
  plainWanted = plain.childElementCount + count;
  return "ok";
};

// Steps of one box height from the top to the bottom of a scrolled element, a frame each.
async function scrollThrough(el) {
  el.scrollTop = 0;
  await frame();
  const start = performance.now();
  let steps = 0;
  for (; steps < 100000 && el.scrollTop + el.clientHeight < el.scrollHeight - 1; ++steps) {
    el.scrollTop += el.clientHeight;
    await frame();
  }
  return [performance.now() - start, steps];
}

globalThis.scrollBoth = (count) => {
  plain.textContent = "";
  for (let i = 0; i < count; ++i) {
    const div = document.createElement("div");
    div.textContent = "h" + i;
    plain.append(div);
  }
  (async () => {
    const l = list();
    // The same viewport as the chat's list, under its header and above its editor.
    plain.style.height = l.clientHeight + "px";
    const chatScroll = async () => {
      l.vlist.navigate("start");
      await frame();
      await frame();
      return scrollThrough(l);
    };
    // The engine paces its frames faster at some times than at others, so each side scrolls twice, in the order
    // chat, plain, plain, chat: neither side is favoured by going first.
    const [chatMs1, chatSteps] = await chatScroll();
    const [plainMs1, plainSteps] = await scrollThrough(plain);
    const [plainMs2] = await scrollThrough(plain);
    const [chatMs2] = await chatScroll();
    const chatMs = (chatMs1 + chatMs2) / 2;
    const plainMs = (plainMs1 + plainMs2) / 2;
    probe.scrolled(Math.round(chatMs), Math.round(plainMs), chatSteps, plainSteps, l.vlist.totalItems, l.childElementCount);
  })();
  return "ok";
};
probe.ready();
