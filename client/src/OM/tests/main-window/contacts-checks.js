// Checks of the Contacts screen over the real contacts and chats objects, reported through ScriptOM.probe; the test
// photographs each "shot:<name>" at the boxes noted before it.
import { ContactsView } from "./contacts/contacts-view.js";
import { box, check, expect, probe, settle, shot, waitFor } from "./page-checks.js";

const q = (selector) => document.querySelector(selector);
const text = (el) => (el ? el.textContent.replace(/\s+/g, " ").trim() : "");
const rows = (list = "#contacts-main") => Array.from(document.querySelectorAll(list + " > div.contact"));
const names = (list) => rows(list).map((r) => text(r.querySelector(".name")));
const row = (name, list) => rows(list).find((r) => text(r.querySelector(".name")) === name);
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
const rowBox = (r) => [r.right - 30, r.top + r.height / 2 - 1, 2, 2];

function mouse(el, type, button = 0) {
  const r = el.getBoundingClientRect();
  const init = { bubbles: true, cancelable: true, button, clientX: r.left + 60, clientY: r.top + r.height / 2 };
  el.dispatchEvent(new MouseEvent(type, init));
}
function search(value) {
  const field = q("#contacts-search");
  field.value = value;
  field.dispatchEvent(new Event("input", { bubbles: true }));
}
const menuItems = () => Array.from(document.querySelectorAll("menu.contacts-menu li")).map((li) => text(li));
const closeMenu = () => {
  const menu = q("menu.contacts-menu");
  if (menu) menu.closePopup();
};
const filter = (source) => q('button.filter[source="' + source + '"]');

async function run() {
  const view = Element.create(<ContactsView />, document.body);
  document.body.appendChild(view);
  Element.mounted(view);

  await check("the users sort by character codes, with status dots, no favourites yet", async () => {
    // Ann's own entry is one of the users, named from her profile.
    await waitFor(() => names().length === 4, "four users");
    expect(same(names(), ["Ann Example", "Bob Peer", "Dave Stone", "carol lane"]), names().join());
    expect(text(row("Bob Peer").querySelector(".second")) === "bob@example.net", "Bob's e-mail");
    expect(rows().every((r) => r.querySelector(".status_icon")), "a row without its dot");
    // Each avatar's picture keeps within its round frame, and the rows stack without covering each other.
    const inside = (inner, outer) =>
      inner.left >= outer.left - 0.5 && inner.right <= outer.right + 0.5 &&
      inner.top >= outer.top - 0.5 && inner.bottom <= outer.bottom + 0.5;
    for (const r of rows()) {
      const frame = r.querySelector(".avatar").getBoundingClientRect();
      const image = r.querySelector(".avatar img");
      const shown = image ? image.getBoundingClientRect() : frame;
      const where = (b) => [b.left, b.top, b.width, b.height].map(Math.round).join(",");
      expect(inside(shown, frame), "an avatar's picture overflows its frame: " + where(shown) + " in " + where(frame));
      expect(inside(frame, r.getBoundingClientRect()), "an avatar overflows its row");
    }
    const tops = rows().map((r) => r.getBoundingClientRect());
    expect(tops.every((b, i) => i === 0 || b.top >= tops[i - 1].bottom - 0.5), "rows cover each other");
    expect(!q(".favorites-heading") && !q("#contacts-favorites"), "favourites shown");
    const filters = Array.from(document.querySelectorAll("button.filter"));
    expect(same(filters.map(text), ["All", "Online", "Address book"]), filters.map(text).join());
    expect(filter("all").hasAttribute("current") && !filter("online").hasAttribute("current"), "current filter");
    expect(text(q("#contacts-view .title")) === "Contacts.", text(q("#contacts-view .title")));
    expect(q("#contacts-search").placeholder === "Search", "placeholder");
  });

  await check("clicks choose several users; a right click on one of them sends the message to all", async () => {
    row("Bob Peer").click();
    row("carol lane").click();
    await waitFor(() => row("carol lane").hasAttribute("checked"), "carol chosen");
    expect(row("Bob Peer").hasAttribute("checked") && !row("Dave Stone").hasAttribute("checked"), "the choice");
    mouse(row("carol lane"), "contextmenu", 2);
    await waitFor(() => q("menu.contacts-menu"), "the menu");
    expect(same(menuItems(), ["Send message", "Add to Favorites"]), menuItems().join());
    expect(!q("menu.contacts-menu li.bold"), "bold for several");
    expect(row("Bob Peer").hasAttribute("checked") && row("carol lane").hasAttribute("checked"), "choice kept");
    q('menu.contacts-menu li[name="message"]').click();
    await waitFor(() => probe().act("room-bob-carol"), "the room with both");
    await waitFor(() => !q("menu.contacts-menu"), "the menu closed");
  });
  await shot("chosen", () => {
    box("row-bob", row("Bob Peer"), rowBox);
    box("row-carol", row("carol lane"), rowBox);
    box("row-dave", row("Dave Stone"), rowBox);
    box("filter-all", filter("all"), (r) => [r.left + 4, r.top + r.height / 2 - 1, 2, 2]);
  });

  await check("a right click on an unchosen user clears the choice; Add to Favorites marks him", async () => {
    mouse(row("Dave Stone"), "contextmenu", 2);
    await waitFor(() => q("menu.contacts-menu"), "the menu");
    await settle(50);
    expect(rows().every((r) => !r.hasAttribute("checked")), "a row still chosen");
    expect(same(menuItems(), ["Send message", "Add to Favorites"]), menuItems().join());
    expect(text(q("menu.contacts-menu li.bold")) === "Send message", "bold for one");
    q('menu.contacts-menu li[name="favorite"]').click();
    await waitFor(() => probe().act("dave-favourite"), "Dave a favourite");
    await waitFor(() => !q("menu.contacts-menu"), "the menu closed");
  });

  await check("the next user change shows the favourites", async () => {
    probe().act("user-change");
    await waitFor(() => q(".favorites-heading"), "the favourites heading");
    expect(text(q(".favorites-heading")) === "Favorites", text(q(".favorites-heading")));
    await waitFor(() => names("#contacts-favorites").length === 1, "the favourites list");
    expect(same(names("#contacts-favorites"), ["Dave Stone"]), names("#contacts-favorites").join());
    await waitFor(() => names().length === 3, "the main list without the favourite");
    expect(same(names(), ["Ann Example", "Bob Peer", "carol lane"]), names().join());
    mouse(row("Dave Stone", "#contacts-favorites"), "contextmenu", 2);
    await waitFor(() => q("menu.contacts-menu"), "the favourites' menu");
    expect(same(menuItems(), ["Send message", "Remove from Favorites"]), menuItems().join());
    closeMenu();
  });
  await shot("favourites", () => {
    box("favourite-row", row("Dave Stone", "#contacts-favorites"), rowBox);
    box("filter-all-2", filter("all"), (r) => [r.left + 4, r.top + r.height / 2 - 1, 2, 2]);
  });

  await check("a search hides the favourites and the filters; clearing it brings back the full list", async () => {
    search("  STONE ");
    await waitFor(() => !q("button.filter"), "the filters hidden");
    expect(!q(".favorites-heading") && !q("#contacts-favorites"), "favourites shown while searching");
    await waitFor(() => same(names(), ["Dave Stone"]), "the search's result, not " + names().join());
    search("");
    await waitFor(() => q("button.filter") && q(".favorites-heading"), "the filters and favourites back");
    await waitFor(() => same(names(), ["Ann Example", "Bob Peer", "carol lane"]), "the full list, not " + names().join());
  });

  await check("the address book without synchronised contacts shows the synchronisation panel", async () => {
    filter("phone").click();
    await waitFor(() => q(".contacts-sync"), "the synchronisation panel");
    expect(!q("#contacts-main"), "a list beside the panel");
    // Reduced while the favourites take their place above it.
    expect(q(".contacts-sync-panel").classList.contains("reduced"), "the full panel under favourites");
    expect(filter("phone").hasAttribute("current"), "current filter");
  });
  await shot("sync", () => {
    box("filter-phone", filter("phone"), (r) => [r.left + 4, r.top + r.height / 2 - 1, 2, 2]);
    box("sync-page", q(".contacts-sync-panel"), (r) => [r.left + 4, r.top + 4, 2, 2]);
  });

  await check("a synchronised phone contact shows but cannot be chosen by a click", async () => {
    probe().act("phone-synced");
    await waitFor(() => row("Erin Phone"), "the phone contact");
    const erin = row("Erin Phone");
    expect(erin.getAttribute("type") === "phone" && !erin.hasAttribute("checkable"), "checkable");
    expect(text(erin.querySelector(".second")) === "+1 555-123-4567", text(erin.querySelector(".second")));
    expect(!erin.querySelector(".status_icon"), "a dot on a phone contact");
    erin.click();
    mouse(erin, "dblclick");
    await settle(100);
    expect(!row("Erin Phone").hasAttribute("checked") && !row("Erin Phone").hasAttribute("current"), "chosen");
  });

  await check("while the chat connection is down no status dots show", async () => {
    filter("all").click();
    await waitFor(() => row("Bob Peer"), "the users again");
    expect(row("Bob Peer").querySelector(".status_icon"), "no dot while connected");
    probe().act("disconnect");
    await waitFor(() => row("Bob Peer") && !document.querySelector("div.contact .status_icon"), "the dots gone");
    expect(row("Erin Phone") && row("carol lane"), "the list kept");
  });
  probe().note("done");
}

run().catch((e) => probe().note("fail:run: " + e.message));
