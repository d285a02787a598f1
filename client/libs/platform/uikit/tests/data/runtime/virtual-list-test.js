import { check, expect, equal, settle, note } from "./checks.js";
import { VirtualSelect } from "/libs/virtual-select/virtual-select.js";
import { AttendeesList } from "/meeting/attendee-list/attendees-list.js";

const many = Array.from({ length: 5000 }, (_, i) => ({ label: "item " + i }));
const renderItem = (item, current, selected, index) => <div index={index}>{item.label}</div>;
const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));

async function until(condition, what) {
  for (let i = 0; i < 300; ++i) {
    if (condition()) return;
    await frame();
  }
  throw new Error("timed out: " + (typeof what === "function" ? what() : what));
}

function mount(props) {
  const host = document.body.appendChild(document.createElement("div"));
  host.patch([<VirtualSelect renderItem={renderItem} {...props} />]);
  return host.firstElementChild;
}

const labels = (list) => list.$$(":scope > div").map((d) => d.textContent);
const inView = (list) => {
  const box = list.getBoundingClientRect();
  return list.$$(":scope > div").filter((d) => {
    const r = d.getBoundingClientRect();
    return r.bottom > box.top + 1 && r.top < box.bottom - 1;
  });
};
const key = (list, name) => list.dispatchEvent(new KeyboardEvent("keydown", { key: name, bubbles: true, cancelable: true }));
const press = (el, button = 0) => el.dispatchEvent(new MouseEvent("mousedown", { button, bubbles: true, cancelable: true }));

async function scrollTo(list, top) {
  list.scrollTop = top;
  await until(
    () => inView(list).length >= 9 && Math.abs(list.scrollTop - top) < 1,
    () => `scrolled to ${top}: row ${list.vlist.rowHeight} size ${list.vlist.slidingWindowSize} client ${list.clientHeight} at ${list.scrollTop} of ${list.scrollHeight}, rows ${labels(list)[0]}.. ${list.children.length}`
  );
  await frame();
}

async function run() {
  const list = mount({ items: many });
  let inputs = 0;
  list.addEventListener("input", () => ++inputs);

  await check("only the window of a long list is in the document", async () => {
    await until(() => list.vlist && list.children.length > 0, "first rows");
    const size = list.vlist.slidingWindowSize;
    expect(list.children.length <= size && list.children.length >= 10, "rows " + list.children.length + " of " + size);
    equal(labels(list).slice(0, 2), ["item 0", "item 1"], "from the start");
    equal(list.vlist.totalItems, 5000, "total");
    expect(Math.abs(list.scrollHeight - 5000 * 20) < 40, "the scroll bar spans the list: " + list.scrollHeight);
  });

  await check("scrolling renders only the rows in view", async () => {
    const size = list.vlist.slidingWindowSize;
    for (const [top, first] of [
      [2500 * 20, 2500], // a jump
      [2510 * 20, 2510], // a little further: appended
      [2490 * 20, 2490], // a little back: prepended
      [4990 * 20, 4990], // the end
      [0, 0],
    ]) {
      await scrollTo(list, top);
      const shown = inView(list).map((d) => d.textContent);
      equal(shown[0], "item " + first, "first row in view at " + top);
      expect(shown.length >= 10, "a full view at " + top);
      expect(list.children.length <= size, "window at " + top + ": " + list.children.length);
      equal(list.vlist.firstVisibleIndex, first, "first visible index at " + top);
      equal(list.vlist.totalItems, 5000, "total at " + top);
    }
  });

  await check("keys move the current item in single selection", async () => {
    await scrollTo(list, 100 * 20);
    const cases = [
      ["ArrowDown", "item 100"], // none current: the first visible
      ["ArrowDown", "item 101"],
      ["ArrowUp", "item 100"],
      ["End", "item 4999"],
      ["ArrowUp", "item 4998"],
      ["Home", "item 0"],
      ["ArrowUp", "item 0"],
    ];
    for (const [name, want] of cases) {
      const before = inputs;
      key(list, name);
      await until(() => inputs > before, "input after " + name);
      equal(list.value && list.value.label, want, name);
      await until(() => list.$(":scope > [current]"), "current row shown after " + name);
      equal(list.$(":scope > [current]").textContent, want, "marked row after " + name);
      expect(inView(list).includes(list.$(":scope > [current]")), "in view after " + name);
    }
    const before = inputs;
    expect(key(list, "PageDown"), "other keys are not consumed");
    await settle();
    equal(inputs, before, "no input for other keys");
  });

  await check("a press makes a row current and a second one resets it when allowed", async () => {
    const resettable = mount({ items: many.slice(0, 50), resettable_selection: true });
    await until(() => resettable.children.length > 0, "rows");
    const row = () => resettable.children[3];
    press(row());
    equal(resettable.value.label, "item 3", "current");
    press(row(), 2);
    equal(resettable.value.label, "item 3", "other buttons do nothing");
    press(row());
    equal(resettable.value, null, "reset");
    press(list.children[2]);
    press(list.children[2]);
    expect(list.value === list.itemAt(list.vlist.firstBufferIndex + 2), "not resettable: stays current");
  });

  await check("multiple selection toggles and keys only scroll", async () => {
    const multi = mount({ items: many, multi_select: true });
    await until(() => multi.children.length > 0, "rows");
    press(multi.children[1]);
    press(multi.children[4]);
    press(multi.children[1]);
    equal([...multi.value].map((i) => i.label), ["item 4"], "selected");
    equal(multi.selectedCount, 1, "count");
    key(multi, "ArrowDown");
    equal(multi.currentItem, null, "down changes nothing");
    key(multi, "End");
    await until(() => inView(multi).some((d) => d.textContent === "item 4999"), "end in view");
    equal([...multi.value].map((i) => i.label), ["item 4"], "selection kept");
    multi.clearSelection();
    equal(multi.selectedCount, 0, "cleared");
  });

  await check("a new items array starts from the top", async () => {
    await scrollTo(list, 3000 * 20);
    const fresh = Array.from({ length: 100 }, (_, i) => ({ label: "new " + i }));
    list.parentElement.patch([<VirtualSelect renderItem={renderItem} items={fresh} />]);
    await until(() => labels(list)[0] === "new 0", () => "new rows: " + labels(list).slice(0, 3) + " " + list.vlist.totalItems);
    equal(list.scrollTop, 0, "scrolled to the start");
    equal(list.vlist.totalItems, 100, "total");
  });

  // A window shorter than its view cannot scroll, so nothing but the new estimate tells the list to fill the rest.
  await check("items said to follow a short window are asked for at once", async () => {
    const rows = ["row 0"];
    const short = document.createElement("div");
    short.className = "virtual-select";
    short.style.overflowY = "auto";
    const row = (i) => Object.assign(document.createElement("div"), { textContent: rows[i] });
    short.oncontentrequired = (evt) => {
      const { start, length, where } = evt.data;
      const from = Math.max(0, start | 0);
      const to = Math.min(rows.length, from + length);
      if (where === 0) short.replaceChildren();
      for (let i = from; i < to; ++i) short.append(row(i));
      return { morebefore: where === 0 ? from : 0, moreafter: rows.length - to };
    };
    short.setAttribute("behavior", "virtual-list");
    document.body.append(short);
    await until(() => short.vlist && short.children.length === 1, "the first row");
    rows.push("row 1", "row 2");
    short.vlist.itemsAfter = 2;
    await until(() => short.children.length === 3, () => "rows " + labels(short) + ", after " + short.vlist.itemsAfter);
    equal(labels(short), rows, "rows in order");
    equal(short.vlist.itemsAfter, 0, "none left after");
    short.remove();
  });

  // The attendee panel's list over a list object that counts its calls: the rows of a window come in one call, a
  // redraw of the list draws again only the rows whose values changed, and no row asks for its attendee object.
  await check("attendee rows come a window at a time and draw again only when their values change", async () => {
    const keys = ["objectId", "primaryIdentifier", "secondaryIdentifier", "muted", "locked", "avatar", "hasHold",
      "conferenceRoom", "hasQARequest", "hasQATalk", "hasStrictMute", "isSelf", "isHost", "isParticipantExtraRole",
      "isHostExtraRole", "isCoHostExtraRole", "isPanelistExtraRole", "isScreenSharingPresenter", "hasCustomizedName",
      "hasSpeakerControl", "proposed", "director", "reaction", "showHeartBadge"];
    const muted = new Set();
    const calls = { getRows: 0, itemAt: 0, objects: 0 };
    const avatar = { status: "missing", progress: 0, path: "", show_heart_badge: false };
    const rowValues = (id) => keys.map((k) =>
      k === "objectId" ? String(id) : k === "primaryIdentifier" ? "Guest " + id : k === "secondaryIdentifier" ? ""
        : k === "avatar" ? avatar : k === "conferenceRoom" ? -1 : k === "reaction" ? null : k === "muted" ? muted.has(id)
        : false);
    const source = {
      totalItems: () => 500,
      itemAt: (i) => (++calls.itemAt, { type: 0, id: 1000 + i }),
      indexOf: () => 0,
      getRows(first, count) {
        ++calls.getRows;
        const rows = [];
        for (let i = first; i < Math.min(first + count, 500); ++i) rows.push({ type: 0, id: 1000 + i, values: rowValues(1000 + i) });
        return { keys, rows };
      },
      getConferenceAttendee: () => (++calls.objects, undefined),
    };
    const style = document.head.appendChild(document.createElement("style"));
    style.textContent = ".attendees-list { height: 300px; width: 300px; overflow-y: auto; } .attendee-row { height: 30px; }";
    const host = document.body.appendChild(document.createElement("div"));
    host.patch([<AttendeesList attendeeList={source} />]);
    const list = host.firstElementChild;
    await until(() => list.vlist && list.$$(".attendee-row").length >= 10, "first rows");
    await frame();
    const names = () => list.$$(".attendee-row .name");
    equal(names().slice(0, 2).map((n) => n.textContent), ["Guest 1000", "Guest 1001"], "from the start");
    expect(calls.itemAt === 0 && calls.objects === 0, "rows asked one by one: " + JSON.stringify(calls));
    // Only a row that draws again puts its name back.
    for (const n of names()) n.firstChild.data = "kept";
    calls.getRows = 0;
    list.componentUpdate();
    await settle();
    equal(calls, { getRows: 1, itemAt: 0, objects: 0 }, "calls for a redraw");
    expect(names().every((n) => n.textContent === "kept"), "a row drew again with its values unchanged");
    muted.add(1003);
    list.componentUpdate();
    await settle();
    const rows = list.$$(".attendee-row");
    equal(rows[3].getAttribute("status"), "muted", "the muted row's status");
    equal(names().map((n, i) => (i === 3 ? n.textContent : n.textContent === "kept")).slice(0, 5),
      [true, true, true, "Guest 1003", true], "only the changed row drew again");
    host.remove();
    style.remove();
  });

  // Over a list object that hands values the list holds already as marks, as the program's list does: a redraw
  // takes the window and the list's length in one call, the held values are the very ones the rows drew, a changed
  // one comes whole, and marks the list cannot resolve have it ask again for everything.
  await check("attendee values held from earlier windows come as marks and draw as before", async () => {
    const keys = ["objectId", "primaryIdentifier", "secondaryIdentifier", "muted", "avatar", "conferenceRoom", "reaction"];
    const muted = new Set();
    const calls = { getRows: 0, totalItems: 0, objects: 0, known: [] };
    const rowValues = (id) => [String(id), "Guest " + id, "", muted.has(id), { status: "missing", progress: 0, path: "" }, -1, null];
    let serial = 0;
    let held = new Map();
    const source = {
      totalItems: () => (++calls.totalItems, 500),
      itemAt: (i) => ({ type: 0, id: 1000 + i }),
      indexOf: () => 0,
      getRows(first, count, known) {
        ++calls.getRows;
        calls.known.push(known === undefined ? "none" : known === serial ? "held" : "other");
        if (known !== serial || serial === 0) {
          held = new Map();
          ++serial;
        }
        const rows = [];
        for (let i = first; i < Math.min(first + count, 500); ++i) {
          const id = 1000 + i;
          const text = JSON.stringify(rowValues(id));
          if (held.get(id) === text) rows.push({ type: 0, id, held: true });
          else {
            held.set(id, text);
            rows.push({ type: 0, id, values: rowValues(id) });
          }
        }
        return { keys, rows, total: 500, serial };
      },
      getConferenceAttendee: () => (++calls.objects, undefined),
    };
    const style = document.head.appendChild(document.createElement("style"));
    style.textContent = ".attendees-list { height: 300px; width: 300px; overflow-y: auto; } .attendee-row { height: 30px; }";
    const host = document.body.appendChild(document.createElement("div"));
    host.patch([<AttendeesList attendeeList={source} />]);
    const list = host.firstElementChild;
    await until(() => list.vlist && list.$$(".attendee-row").length >= 10, "first rows");
    await frame();
    const names = () => list.$$(".attendee-row .name");
    const redraw = async () => {
      Object.assign(calls, { getRows: 0, totalItems: 0, known: [] });
      list.componentUpdate();
      await settle();
    };
    equal(names().slice(0, 2).map((n) => n.textContent), ["Guest 1000", "Guest 1001"], "from the start");
    const drawn = list.$$(".attendee-row")[2].props.values;
    for (const n of names()) n.firstChild.data = "kept";
    await redraw();
    equal([calls.getRows, calls.totalItems, calls.known], [1, 0, ["held"]], "one call for a redraw, asked as held");
    expect(names().every((n) => n.textContent === "kept"), "a row drew again with its values held");
    expect(list.$$(".attendee-row")[2].props.values === drawn, "a held row's values are the ones it drew");
    muted.add(1003);
    await redraw();
    equal(list.$$(".attendee-row")[3].getAttribute("status"), "muted", "the muted row's status");
    equal(names().map((n, i) => (i === 3 ? n.textContent : n.textContent === "kept")).slice(0, 5),
      [true, true, true, "Guest 1003", true], "only the changed row drew again");
    // The list lost what it held: asked again for everything, and the rows still draw what they drew.
    list.heldValues.clear();
    await redraw();
    equal([calls.getRows, calls.known], [2, ["held", "none"]], "asked again for everything");
    equal(list.$$(".attendee-row")[3].getAttribute("status"), "muted", "the muted row's status, still");
    expect(list.$$(".attendee-row").every((r, i) => r.props.values.primaryIdentifier === "Guest " + (1000 + i)), "each row's values");
    expect(calls.objects === 0, "no row asked for its attendee object");
    host.remove();
    style.remove();
  });

  note("done");
}

run();
