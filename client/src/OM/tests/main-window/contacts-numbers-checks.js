// Checks of the contacts list's number selector and blocked-numbers mode over the real contacts object and the
// program's phone book at the REST service, reported through ScriptOM.probe.
import ContactsDialog from "./contacts/contacts-dialog.js";
import { ContactsList } from "./contacts/contacts-list.js";
import { box, check, expect, probe, shot, waitFor } from "./page-checks.js";

const q = (selector) => document.querySelector(selector);
const text = (el) => (el ? el.textContent.replace(/\s+/g, " ").trim() : "");
const rowIn = (list, name) =>
  Array.from(document.querySelectorAll(list + " > div.contact")).find((r) => text(r.querySelector(".name")) === name);
const gus = () => rowIn("#dialog-contacts", "Gus Two");

function mount(vnode) {
  const el = Element.create(vnode, document.body);
  document.body.appendChild(el);
  Element.mounted(el);
  return el;
}

async function run() {
  await check("a contact with two numbers shows its primary and a selector listing both", async () => {
    // Call mode lists the phone contacts with the selector.
    mount(<ContactsDialog mode="call" />);
    await waitFor(() => gus(), "Gus's row");
    expect(text(gus().querySelector(".primary")) === "+1 555-200-0001", text(gus().querySelector(".second")));
    expect(!gus().hasAttribute("checked"), "Gus chosen already");
    gus().querySelector("button.number-selector").click();
    await waitFor(() => q("menu.contact-numbers"), "the numbers popup");
    const items = Array.from(document.querySelectorAll("menu.contact-numbers li")).map(text);
    expect(items.join() === "+1 555-200-0001,+1 555-200-0002", items.join());
  });

  await check("a number picked from the selector becomes the primary at the service and in the row", async () => {
    const second = Array.from(document.querySelectorAll("menu.contact-numbers li"))[1];
    second.click();
    await waitFor(() => probe().act("gus-second-primary-at-service"), "the primary number at the service", 2400);
    await waitFor(() => text(gus().querySelector(".primary")) === "+1 555-200-0002", "the row's new primary");
    expect(gus().hasAttribute("checked") && !q("button#confirm").disabled, "Gus chosen by the pick");
  });
  await shot("numbers", () => box("gus-row", gus(), (r) => [r.left + r.width / 2, r.top + 4, 2, 2]));

  await check("a click on a blocked contact unblocks it at the service", async () => {
    const blocked = Array.from(ScriptOM.contacts.phone.blocked);
    expect(blocked.length === 1 && blocked[0].display_name === "Carl", JSON.stringify(blocked));
    mount(<ContactsList id="blocked-list" items={blocked} blocked_contacts={true} />);
    await waitFor(() => rowIn("#blocked-list", "Carl"), "Carl's row");
    const carl = rowIn("#blocked-list", "Carl");
    expect(text(carl.querySelector("button.unblock")) === "Unblock number", text(carl));
    carl.click();
    await waitFor(() => probe().act("carl-unblocked-at-service"), "Carl unblocked at the service", 2400);
    expect(Array.from(ScriptOM.contacts.phone.blocked).length === 0, "Carl still listed as blocked");
  });
  probe().note("done");
}

run().catch((e) => probe().note("fail:run: " + e.message));
