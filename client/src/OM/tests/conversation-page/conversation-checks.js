// The chat page over a real chat object holding a scripted history, and a file it sends going up to the storage
// service, held there while its ring shows, then let through. Reports "ok:<name>" or "fail:<name>: <why>", boxes for the screenshots
// as "box:<name>=x,y,w,h", "shot:<name>" when one is due, and "done".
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

// Polls every 25 ms, at most `tries` times.
async function waitFor(condition, what, tries = 400) {
  for (let i = 0; i < tries; ++i) {
    if (condition()) return;
    await settle(25);
  }
  throw new Error("timed out waiting for " + what);
}
function centre(name, el) {
  const r = el.getBoundingClientRect();
  point(name, r.left + r.width / 2, r.top + r.height / 2);
}
// Whole in the list's view: a box outside it would be read from whatever is drawn there.
function inSight(el) {
  const v = list().getBoundingClientRect();
  const r = el.getBoundingClientRect();
  return r.top >= v.top && r.bottom <= v.bottom && r.height > 0;
}
// Scrolls the list itself until the element is whole in its view; the list may move it again as records settle. A
// getter is asked again each time, as the list may draw its record anew meanwhile.
async function bringIntoSight(target) {
  const get = typeof target === "function" ? target : () => target;
  for (let i = 0; i < 40 && !(get() && inSight(get())); ++i) {
    const el = get();
    if (el) {
      const v = list().getBoundingClientRect();
      const r = el.getBoundingClientRect();
      list().scrollTop += r.top < v.top ? r.top - v.top - 8 : r.bottom - v.bottom + 8;
    }
    await painted();
    await settle(25);
  }
  await settle(100);
  const el = get();
  const where = () => {
    const v = list().getBoundingClientRect();
    const r = el.getBoundingClientRect();
    return ` at ${Math.round(r.top)}..${Math.round(r.bottom)} in ${Math.round(v.top)}..${Math.round(v.bottom)}, ` +
      `scrolled ${Math.round(list().scrollTop)} of ${Math.round(list().scrollHeight)}` +
      (list().hasAttribute("atend") ? ", at the end" : "");
  };
  expect(el && inSight(el), "out of sight: " + (el ? el.outerHTML.slice(0, 80) + where() : "none"));
}

async function shot(name) {
  await painted();
  await lookAtPage(name);
  probe.note("shot:" + name);
  await waitFor(() => probe.shotTaken(name), "the screenshot " + name, 8000);
}

async function history() {
  await check("newest at the bottom", async () => {
    await waitFor(() => list() && messageWith("a new day"), "the history");
    await waitFor(() => Math.abs(list().scrollTop + list().clientHeight - list().scrollHeight) <= 2, "the end");
    expect(inSight(messageWith("a new day")), "the newest out of sight");
  });
  await check("day markers", async () => {
    const markers = Array.from(list().querySelectorAll("datemarker"));
    expect(markers.length === 2, markers.length + " markers");
    expect(messageWith("the first words").closest("message-plus").querySelector("datemarker") === markers[0],
      "the first day's marker is not on its first record");
    expect(messageWith("a new day").closest("message-plus").querySelector("datemarker") === markers[1],
      "the next day's marker is not on its record");
  });
  await check("quote", async () => {
    const quote = messageWith("a reply to it").querySelector(".quote");
    expect(quote && textOf(quote.querySelector(".quote_text")) === "the first words", textOf(quote));
  });
  await check("reactions", async () => {
    const m = messageWith("with reactions");
    const thumbs = m.querySelector('.reaction[code="1f44d"]');
    const heart = m.querySelector('.reaction[code="2764"]');
    expect(thumbs && textOf(thumbs) === "2" && heart, textOf(thumbs) + "|" + textOf(heart));
  });
  await check("call line", async () => {
    const call = list().querySelector("callmessage");
    expect(call && textOf(call.querySelector(".duration")) === "2m 5s", call ? call.outerHTML : "none");
  });
  await check("pdf tile", async () => {
    const tile = list().querySelector('.file_tile[kind="pdf"]');
    expect(tile && textOf(tile.querySelector(".file_name")) === "notes.pdf" &&
      textOf(tile.querySelector(".file_size")) === "1.50 MB", tile ? tile.outerHTML : "none");
  });

  // The received picture: its thumbnail is made and loaded, and the list draws it from the changes of its message
  // alone. Looked up each time: the record may be drawn anew, and an element it dropped has no place on the page.
  const picture = () => {
    const el = list().querySelector('.attachment_picture[sid="pic-1"] picture:not([icon]) img');
    return el && el.complete && el.naturalWidth > 0 ? el : null;
  };
  await check("picture", async () => {
    const tile = () => list().querySelector('.attachment_picture[sid="pic-1"]');
    expect(tile(), "no picture of pic-1");
    await waitFor(picture, "the thumbnail drawn", 1600).catch((e) => {
      throw new Error(e.message + ": " + (tile() ? tile().outerHTML.slice(0, 300) : "no tile"));
    });
    expect(!tile().closest("message").querySelector(".message_text"), tile().closest("message").innerHTML.slice(0, 300));
  });
  if (picture()) {
    await bringIntoSight(picture);
    const r = picture().getBoundingClientRect();
    point("picture-left", r.left + r.width / 4, r.top + r.height / 2);
    point("picture-right", r.left + (3 * r.width) / 4, r.top + r.height / 2);
  }
  await shot("picture");
  const icon = () => list().querySelector('.file_tile[kind="pdf"] .file_icon');
  await bringIntoSight(icon);
  centre("pdf", icon());
  await shot("pdf");

  const theirs = () => messageWith("the first words").querySelector(".bubble");
  const mine = () => messageWith("a reply to it").querySelector(".bubble");
  await bringIntoSight(theirs);
  await bringIntoSight(mine);
  expect(inSight(theirs()), "the first words out of sight beside the reply");
  const t = theirs().getBoundingClientRect();
  const m = mine().getBoundingClientRect();
  point("theirs", t.left + 12, t.top + 2);
  point("mine", m.left + 12, m.top + 2);
  await shot("talk");
}

async function upload() {
  const tiles = () =>
    Array.from(list().querySelectorAll(".file_tile")).filter(
      (t) => textOf(t.querySelector(".file_name")) === "report.pdf"
    );
  const tileOf = () => tiles()[0];
  // What the list shows of the sent file, for a failure: its tiles, else the last records.
  const shown = () => {
    const all = tiles();
    if (all.length > 0) return all.length + " tile(s): " + all.map((t) => t.outerHTML.slice(0, 300)).join(" | ");
    return "no tile; last records: " + messages().slice(-2).map((m) => m.outerHTML.slice(0, 300)).join(" | ");
  };
  await check("uploading", async () => {
    // As the editor hands a picked file to the view.
    const file = { path: probe.upload, name: "report.pdf", type: "pdf", size: 14 };
    q("chat").dispatchEvent(
      new CustomEvent("send-message", { bubbles: true, detail: { text: "", attachments: [file], status: "new", mine: true } })
    );
    try {
      await waitFor(() => tileOf() && tileOf().hasAttribute("sending"), "the file going up");
    } catch (e) {
      const last = messages().pop();
      throw new Error(e.message + "; last " + (last ? last.outerHTML.slice(0, 400) : ""));
    }
    const tile = tileOf();
    expect(textOf(tile.querySelector(".file_name")) === "report.pdf" &&
      textOf(tile.querySelector(".file_state")) === "Sending..." && tile.closest("message.mine"),
      tile.outerHTML.slice(0, 300));
    await waitFor(() => Math.abs(list().scrollTop + list().clientHeight - list().scrollHeight) <= 2, "the end");
  });
  await check("held at the service", async () => {
    await waitFor(() => probe.act("held"), "the upload held at the service");
    expect(tileOf() && tileOf().hasAttribute("sending") && tiles().length === 1,
      "no longer sending while held: " + shown());
    // The whole file is at the service: the ring's sector closes on itself.
    await waitFor(() => {
      const sector = tileOf() && tileOf().querySelector("file_progress path.sector");
      return sector && (sector.getAttribute("d").match(/A /g) || []).length === 2;
    }, "the full ring while held").catch((e) => {
      throw new Error(e.message + ": " + shown());
    });
  });
  if (tileOf() && tileOf().querySelector("file_progress svg")) {
    // The list ends just under the last tile: the ring's top, where it is read, is what must be in sight.
    await bringIntoSight(() => tileOf() && tileOf().querySelector(".file_name"));
    const r = tileOf().querySelector("file_progress svg").getBoundingClientRect();
    const v = list().getBoundingClientRect();
    expect(r.top + 3 > v.top && r.top + 3 < v.bottom, "the ring out of sight");
    point("ring", r.left + 16, r.top + 16 - 13);
  }
  await shot("uploading");

  await check("stored", async () => {
    probe.act("release");
    try {
      await waitFor(() => probe.act("stored"), "the upload stored");
    } catch (e) {
      throw new Error(e.message + "; " + shown());
    }
  });
  // The service has the file and confirmed the message: the tile turns into the file's own.
  await check("sent", async () => {
    try {
      await waitFor(() => tileOf() && !tileOf().hasAttribute("sending"), "the file sent");
    } catch (e) {
      throw new Error(e.message + "; " + shown());
    }
    const tile = tileOf();
    expect(tiles().length === 1, "more than the one record: " + shown());
    expect(!tile.querySelector("file_progress") && !tile.querySelector(".spinner"),
      "a ring left: " + tile.outerHTML.slice(0, 300));
    expect(!tile.querySelector(".file_state") && textOf(tile.querySelector(".file_size")) === "14 Byte",
      "not read as sent: " + tile.outerHTML.slice(0, 300));
    expect(tile.querySelector('.file_icon[kind="pdf"]') && tile.closest("message.mine"), tile.outerHTML.slice(0, 300));
  });
  const sentIcon = () => tileOf() && tileOf().querySelector(".file_icon");
  if (sentIcon()) {
    await bringIntoSight(sentIcon);
    centre("sent", sentIcon());
  }
  await shot("sent");
}

async function run() {
  q("#host").append(<Chat chat={probe.chat} />);
  try {
    await history();
    await upload();
  } catch (e) {
    probe.note("fail:run: " + (e && e.message ? e.message : String(e)));
  }
  await check("no script error", async () => expect(errors.length === 0, errors.join(" | ")));
  probe.note("done");
}

run();
