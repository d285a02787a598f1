// Checks of the contacts dialog over the real contacts and chats objects, reported through ScriptOM.probe; the
// dialog is mounted in the page as the dialog window's page mounts it.
import ContactsDialog from "./contacts/contacts-dialog.js";
import { box, check, expect, probe, settle, shot, waitFor } from "./page-checks.js";

const q = (selector) => document.querySelector(selector);
const text = (el) => (el ? el.textContent.replace(/\s+/g, " ").trim() : "");
const rows = () => Array.from(document.querySelectorAll("#dialog-contacts > div.contact"));
const row = (name) => rows().find((r) => text(r.querySelector(".name")) === name);
const chips = () => Array.from(document.querySelectorAll(".selected-contacts .chip"));
const chipNames = () => chips().map((c) => text(c.querySelector(".first-name")));
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
const confirmButton = () => q("button#confirm");

function open(props) {
  const old = q("#contacts-dialog");
  if (old) {
    Element.unmounting(old);
    old.remove();
  }
  const el = Element.create(<ContactsDialog {...props} />, document.body);
  document.body.appendChild(el);
  Element.mounted(el);
  return el;
}

async function run() {
  await check("New message with two users starts one chat with both; a chip unselects its user", async () => {
    open({ mode: "message" });
    // Ann herself among them, as a chat with oneself can be started.
    await waitFor(() => rows().length === 4, "four users");
    const names = rows().map((r) => text(r.querySelector(".name")));
    expect(same(names, ["Ann Example", "Bob Peer", "Dave Stone", "carol lane"]), names.join());
    expect(text(q("#contacts-dialog caption")) === "New message", text(q("caption")));
    expect(text(confirmButton()) === "New message" && confirmButton().disabled, "the confirm button");
    expect(q("#dialog-search").placeholder === "Search" && !q(".tabs"), "the search and no SMS tab");
    expect(rows().every((r) => r.querySelector(".check")), "check marks");
    row("Dave Stone").click();
    row("carol lane").click();
    await waitFor(() => chips().length === 2, "two chips");
    expect(same(chipNames(), ["Dave", "carol"]), chipNames().join());
    expect(!confirmButton().disabled, "disabled with users chosen");
    chips()[0].click();
    await waitFor(() => chips().length === 1, "Dave's chip gone");
    expect(!row("Dave Stone").hasAttribute("checked") && same(chipNames(), ["carol"]), chipNames().join());
    row("Dave Stone").click();
    await waitFor(() => chips().length === 2, "Dave chosen again");
    confirmButton().click();
    await waitFor(() => probe().act("room-dave-carol"), "the room with Dave and carol");
  });

  await check("New message with one user and Enter starts the private chat with that user", async () => {
    const dialog = open({ mode: "message" });
    await waitFor(() => row("carol lane"), "carol");
    // Enter with nothing chosen does nothing.
    dialog.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
    row("carol lane").click();
    await waitFor(() => !confirmButton().disabled, "the confirm button enabled");
    dialog.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
    await waitFor(() => probe().act("private-carol"), "the private chat with carol");
  });

  await check("managing a private chat shows the peer chosen and fixed", async () => {
    const chat = ScriptOM.chats.byId(probe().chatId);
    expect(chat && !chat.isGroup, "no private chat with Bob");
    open({ mode: "chat", chat });
    await waitFor(() => row("Bob Peer") && row("Bob Peer").hasAttribute("checked"), "Bob chosen");
    expect(text(q("#contacts-dialog caption")) === "Add to the conversation", text(q("caption")));
    expect(text(confirmButton()) === "Done", text(confirmButton()));
    expect(row("Bob Peer").hasAttribute("disabled"), "Bob's row enabled");
    await waitFor(() => chips().length === 1, "Bob's chip");
    expect(chips()[0].hasAttribute("disabled"), "Bob's chip enabled");
    chips()[0].click();
    row("Bob Peer").click();
    await settle(100);
    expect(row("Bob Peer").hasAttribute("checked") && chips().length === 1, "the fixed user unselected");
    row("carol lane").click();
    await waitFor(() => chips().length === 2, "carol's chip");
  });
  await shot("dialog", () => {
    box("chosen-row", row("carol lane"), (r) => [r.left + r.width / 2, r.top + 4, 2, 2]);
    box("chosen-check", row("carol lane").querySelector(".check"));
  });
  await check("Done on a private chat with a third user makes a room of the three", async () => {
    confirmButton().click();
    await waitFor(() => probe().act("room-bob-carol"), "the room with Bob and carol");
  });

  const room = ScriptOM.chats.byId(probe().roomId);
  await check("a room's members view: Leave and Remove, no confirm; Add participant lists the others with Done", async () => {
    expect(room && room.isGroup, "no room");
    open({ mode: "chat", chat: room });
    await waitFor(() => rows().length === 3, "three members, not " + rows().length);
    expect(text(q("#contacts-dialog caption")) === "Design", text(q("caption")));
    expect(!confirmButton() && !q(".selected-contacts"), "a confirm button or chips in the members view");
    const actions = rows().map((r) => text(r.querySelector("button.action")));
    const who = rows().map((r) => text(r.querySelector(".name")));
    expect(same(actions, ["Leave", "Remove", "Remove"]), actions.join() + " for " + who.join());
    expect(rows().every((r) => !r.querySelector(".check")), "check marks in the members view");
    q("button.add-participant").click();
    await waitFor(() => row("carol lane"), "carol among the non-members");
    const members = ["Ann Example", "Bob Peer", "Dave Stone"];
    expect(!members.some((name) => row(name)), "a member among the others");
    expect(row("carol lane").querySelector(".check") && text(confirmButton()) === "Done", "checks and Done");
    expect(q("header button.back"), "the back button");
    q("header button.back").click();
    await waitFor(() => rows().length === 3 && !confirmButton(), "the members again");
  });

  await check("a removed member leaves the list when the room reports it", async () => {
    // The service holds the removal: the row stays until the room reports it.
    expect(probe().act("hold-room-changes"), "the hold");
    try {
      row("Dave Stone").querySelector("button.action").click();
      await waitFor(() => probe().act("dave-removal-asked"), "the removal asked of the service", 800);
      await settle(100);
      expect(row("Dave Stone"), "gone before the room reported it");
    } finally {
      probe().act("release-room-changes");
    }
    await waitFor(() => !row("Dave Stone") && rows().length === 2, "Dave gone from the list", 800);
    expect(probe().act("dave-removed"), "one removal applied by the service");
    const left = rows().map((r) => text(r.querySelector(".name")));
    expect(same(left, ["Ann Example", "Bob Peer"]), left.join());
  });

  await check("Enter in the title field saves the title; the caption shows the new name", async () => {
    q("header button.edit-caption").click();
    await waitFor(() => q("input.caption-edit"), "the title field");
    const field = q("input.caption-edit");
    expect(field.value === "Design" && q("header button.save-caption"), "the field and the save button");
    await waitFor(() => document.activeElement === field, "the field focused");
    field.value = "Roadmap";
    field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
    await waitFor(() => probe().act("title-roadmap"), "the title set");
    await waitFor(() => text(q("#contacts-dialog caption")) === "Roadmap", "the caption " + text(q("caption")));
    expect(!q("input.caption-edit"), "still editing");
  });
  probe().note("done");
}

run().catch((e) => probe().note("fail:run: " + e.message));
