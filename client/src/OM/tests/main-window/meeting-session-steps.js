import { AttendeeContextMenu } from "./meeting/attendee-list/attendee-context-menu.js";
import { lookFindings } from "./page-look.js";

// Steps the session test calls in the main window over the program's root object in a hosted meeting; each answers
// a JSON text of what a user would read or reach.
const q = (selector, from = document) => from.querySelector(selector);
const qq = (selector, from = document) => [...from.querySelectorAll(selector)];
const text = (el) => (el ? el.textContent.replace(/\s+/g, " ").trim() : "");
const rect = (el) => {
  const r = el.getBoundingClientRect();
  return [r.left, r.top, r.width, r.height].map(Math.round);
};
// An element's text as a person sees it: none while it or a box around it is hidden or fully transparent.
const seen = (el) => {
  for (let e = el; e && e.nodeType === 1; e = e.parentElement) {
    const cs = getComputedStyle(e);
    if (cs.display === "none" || cs.visibility === "hidden" || Number(cs.opacity) === 0) return "";
  }
  return text(el);
};
// The part of a slot its picture shows: above its caption when the caption lies over the picture.
const pictureRect = (slot) => {
  const [x, y, w, h] = rect(slot);
  const caption = q(".caption", slot);
  if (!caption || !seen(caption)) return [x, y, w, h];
  const top = Math.round(caption.getBoundingClientRect().top);
  return top > y && top < y + h ? [x, y, w, top - y] : [x, y, w, h];
};
const roomNamed = (name) => qq(".attendees-list .room-row").find((row) => text(q(".name", row)) === name);
const rowNamed = (name) => qq(".attendees-list .attendee-row").find((row) => text(q(".name", row)) === name);

let looking = null;

window.steps = {
  // What a person sees wrong on the page: look() starts looking, looked() answers the findings once there.
  look() {
    looking = { findings: null };
    const now = looking;
    lookFindings().then(
      (f) => (now.findings = f),
      (e) => (now.findings = ["the look failed: " + e])
    );
    return JSON.stringify({ ok: true });
  },
  looked() {
    return looking && looking.findings ? JSON.stringify(looking.findings) : "";
  },
  // The panel as drawn: each lobby header with its buttons and the rows under it (by name), a row's labels, status
  // icon and buttons.
  panel() {
    if (!q("meeting toolbar.conference-controls") || !q(".attendees-list")) return "";
    const groups = [];
    for (const el of q(".attendees-list").children) {
      if (el.classList.contains("lobby-header")) {
        groups.push({ title: text(q(".name", el)) + " " + text(q(".count", el)), buttons: qq("button", el).map(text), rows: [] });
      } else if (el.classList.contains("attendee-row")) {
        if (groups.length === 0) groups.push({ title: "", buttons: [], rows: [] });
        groups[groups.length - 1].rows.push({
          name: text(q(".name", el)),
          labels: qq(".label", el).map(text),
          status: q("i.status", el) ? q("i.status", el).getAttribute("status") : "",
          buttons: qq("button", el).map(text),
        });
      }
    }
    for (const g of groups) g.rows.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
    return JSON.stringify(groups);
  },
  // What the view was drawn from, for a failure's message.
  why() {
    const m = ScriptOM.meeting;
    const list = m && m.attendeeList;
    return JSON.stringify({
      state: m ? m.getState() : null,
      items: list ? list.totalItems : null,
      panel: !!q(".side-panel"),
      view: q("meeting") ? q("meeting").outerHTML.slice(0, 1500) : document.body.outerHTML.slice(0, 1500),
    });
  },
  // The pointer over a row (or off it, `away`), as the row hears it.
  hover(name, away) {
    const row = rowNamed(name);
    if (!row) return JSON.stringify({ error: "no row " + name });
    row.dispatchEvent(new MouseEvent(away ? "mouseleave" : "mouseenter"));
    return JSON.stringify({ ok: true });
  },
  // Where the test looks on screen: "name=x,y,w,h" for each named element.
  boxes() {
    const out = {};
    const put = (key, el) => {
      if (el) out[key] = rect(el);
    };
    put("stage", q(".videos.stage"));
    put("admit-all", q(".lobby-header button.admit-all"));
    put("deny-all", q(".lobby-header button.deny-all"));
    for (const row of qq(".attendees-list .attendee-row")) {
      const name = text(q(".name", row));
      put("status:" + name, q("i.status", row));
      put("admit:" + name, q("button.admit", row));
      put("deny:" + name, q("button.deny", row));
    }
    put("menu", q("menu.attendee-context-menu"));
    put("open-rooms", q("#panel-rooms button#open_rooms"));
    put("setup-rooms", q("#panel-rooms button.setup-rooms"));
    for (const row of qq(".attendees-list .room-row")) {
      const name = text(q(".name", row));
      put("room:" + name, row);
      put("join:" + name, q("a.join", row));
    }
    put("box", q(".modal-box, dialog, .dialog"));
    return JSON.stringify(out);
  },
  click(selector) {
    const el = q(selector);
    if (!el) return JSON.stringify({ error: "nothing at " + selector });
    el.click();
    return JSON.stringify({ ok: true });
  },
  // A click on something in a row (after the pointer came over it).
  rowClick(name, selector) {
    const row = rowNamed(name);
    const el = row && q(selector, row);
    if (!el) return JSON.stringify({ error: "nothing at " + selector + " in " + name });
    el.click();
    return JSON.stringify({ ok: true });
  },
  // The row's context menu, opened as a right click opens it; answers its entries.
  menu(name) {
    const row = rowNamed(name);
    if (!row) return JSON.stringify({ error: "no row " + name });
    // The row learns what it may offer when the pointer comes over it.
    if (!row.hasAttribute("has_context_menu")) {
      row.dispatchEvent(new MouseEvent("mouseenter"));
      return "null";
    }
    if (!q("menu.attendee-context-menu")) row.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true }));
    const menu = q("menu.attendee-context-menu");
    return JSON.stringify(menu ? qq(":scope > li", menu).map(text) : null);
  },
  pick(entry) {
    const li = qq("menu.attendee-context-menu > li").find((el) => text(el) === entry);
    if (!li) return JSON.stringify({ error: "no entry " + entry });
    li.click();
    return JSON.stringify({ ok: true });
  },
  // An entry of the submenu that a menu entry opened beside itself; answers the submenu's entries.
  pickSubmenu(entry) {
    const menu = q("menu.attendee-submenu");
    if (!menu) return JSON.stringify({ error: "no submenu" });
    const entries = qq(":scope > li", menu).map(text);
    const li = qq(":scope > li", menu).find((el) => text(el) === entry);
    if (!li) return JSON.stringify({ error: "no entry " + entry + " in " + entries.join(",") });
    li.click();
    return JSON.stringify({ ok: true, entries });
  },
  // The video stage as drawn: which stage it is and each slot's type, caption and box, in the order drawn.
  stage() {
    const stage = q(".videos.stage");
    if (!stage) return "";
    const first = stage.firstElementChild;
    const kind = !first
      ? ""
      : first.classList.contains("grid")
      ? "grid"
      : first.classList.contains("frames")
      ? "as"
      : first.classList.contains("off")
      ? "off"
      : "main";
    const slots = qq(".slot", stage).map((el) => ({
      type: el.getAttribute("type"),
      name: seen(q(".caption .name", el)),
      main: el.hasAttribute("main"),
      box: rect(el),
      picture: pictureRect(el),
    }));
    return JSON.stringify({ kind, slots });
  },
  // The video object's layout as the page reads it, for a failure's message.
  layout() {
    const video = ScriptOM.meeting && ScriptOM.meeting.video;
    const l = video ? video.getSlotsLayout2() : null;
    if (!l) return "null";
    const slots = (l.gallery && l.gallery.slots) || (l.as && l.as.gallery && l.as.gallery.slots) || [];
    return JSON.stringify({
      mode: l.mode,
      slots: slots.map((x) => (x ? [x.type, x.streamId, x.attendeeId, x.primaryIdentifier] : null)),
    });
  },
  // A double click on the named presenter's slot outside the main one, as a user's.
  dblclickSlot(name) {
    const el = qq(".videos.stage .slot").find((s) => !s.hasAttribute("main") && text(q(".caption .name", s)) === name);
    if (!el) return JSON.stringify({ error: "no slot " + name });
    el.dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
    return JSON.stringify({ ok: true });
  },
  // The main slot's lock button: null without one, else whether it shows locked and its progress.
  lock() {
    const b = q(".videos.stage .slot[main] button.lock");
    if (!b) return "null";
    return JSON.stringify({ locked: b.hasAttribute("locked"), status: b.style.getPropertyValue("--lockstatus").trim() });
  },
  // Picks an entry of the toolbar menu a button opened.
  toolbarPick(entry) {
    const li = qq("menu.toolbar-menu > li").find((el) => text(el) === entry);
    if (!li) return JSON.stringify({ error: "no entry " + entry, entries: qq("menu.toolbar-menu > li").map(text) });
    li.click();
    return JSON.stringify({ ok: true });
  },
  // The menu a video slot opens on the attendee of the named row, over the stage.
  slotMenu(name) {
    const row = rowNamed(name);
    if (!row || !row.attendee) return JSON.stringify({ error: "no attendee " + name });
    const old = q("menu.attendee-context-menu");
    if (old && old.closePopup) old.closePopup();
    const stage = q(".videos.stage") || document.body;
    stage.popup(JSX(AttendeeContextMenu, { attendee: row.attendee, slot_menu: true }), { anchorAt: 5, popupAt: 5 });
    const menu = q("menu.attendee-context-menu");
    return JSON.stringify(menu ? qq(":scope > li", menu).map(text) : null);
  },
  // The rooms page as drawn: headings, sentences (an input's value stands in its place), inputs, switches,
  // errors, buttons and room rows.
  rooms() {
    const panel = q("#panel-rooms");
    if (!panel) return "";
    const sentence = (el) =>
      [...el.childNodes].map((n) => (n.nodeType === 3 ? n.textContent : n.matches && n.matches("input") ? "[" + n.value + "]" : text(n))).join("").replace(/\s+/g, " ").trim();
    return JSON.stringify({
      headings: qq("h2, h3", panel).map(text),
      texts: qq(".rooms-start > p, p.participants, .rooms-option > .description", panel).map(text),
      sentences: qq(".sentence", panel).map(sentence),
      inputs: qq("input[type=number]", panel).map((i) => [i.name, i.min, i.max, i.disabled]),
      switches: qq("input[type=checkbox]", panel).map((i) => [i.name, i.checked]),
      errors: qq(".error", panel).map(text),
      buttons: qq("button", panel).map(text),
      rooms: qq(".room-row", panel).map((r) => ({
        name: text(q(".name", r)),
        count: text(q(".count", r)),
        timer: !!q(".remain", r),
        join: text(q("a.join", r)),
        menu: !!q(".room-menu", r),
      })),
    });
  },
  // Types into a field of the rooms page, or sets a switch, as the user would.
  setField(name, value) {
    const input = q("#panel-rooms input[name=" + name + "]");
    if (!input) return JSON.stringify({ error: "no field " + name });
    if (input.type === "checkbox") {
      input.checked = value === "on";
      input.dispatchEvent(new Event("change", { bubbles: true }));
    } else {
      input.value = value;
      input.dispatchEvent(new Event("input", { bubbles: true }));
    }
    return JSON.stringify({ ok: true });
  },
  // The rooms object's timer dialog for every room, as the rooms menu asks for it.
  manageTimer() {
    ScriptOM.meeting.rooms.manageTimer();
    return JSON.stringify({ ok: true });
  },
  // A click on a room row's join action.
  join(room) {
    const row = roomNamed(room);
    const link = row && q("a.join", row);
    if (!link) return JSON.stringify({ error: "no join on " + room });
    link.click();
    return JSON.stringify({ ok: true });
  },
  // A room row's menu entry.
  roomMenu(room, entry) {
    const row = roomNamed(room);
    const icon = row && q(".room-menu", row);
    if (!icon) return JSON.stringify({ error: "no menu on " + room });
    if (!q("menu.room-menu-popup")) icon.click();
    const li = qq("menu.room-menu-popup > li").find((el) => text(el) === entry);
    if (!li) return JSON.stringify({ error: "no entry " + entry });
    li.click();
    return JSON.stringify({ ok: true });
  },
  // The yes/no box the screen holds, and its message as the page draws it.
  modalBox() {
    const box = ScriptOM.screen.getState().modalBox;
    return JSON.stringify({ message: box ? box.message : null, shown: document.body.textContent.includes(box ? box.message : "\u0000") });
  },
  answer(response) {
    ScriptOM.screen.modalBoxResponse(response);
    return JSON.stringify({ open: ScriptOM.screen.getState().modalBox !== undefined });
  },
};
