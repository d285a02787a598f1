// Checks of the contacts dialog's phone side over the real contacts, chats and phone objects, reported through
// ScriptOM.probe: the phone at the softphone service with text messages on, the team chat at the chat service.
import ContactsDialog from "./contacts/contacts-dialog.js";
import { box, check, expect, probe, shot, waitFor } from "./page-checks.js";

const q = (selector) => document.querySelector(selector);
const text = (el) => (el ? el.textContent.replace(/\s+/g, " ").trim() : "");
const rows = () => Array.from(document.querySelectorAll("#dialog-contacts > div.contact"));
const names = () => rows().map((r) => text(r.querySelector(".name")));
const confirmButton = () => q("button#confirm");
const tab = (source) => q('.tabs button.tab[source="' + source + '"]');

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

function search(value) {
  const field = q("#dialog-search");
  field.value = value;
  field.dispatchEvent(new Event("input", { bubbles: true }));
}

async function run() {
  await check("call mode without synchronised contacts shows only the synchronisation panel", async () => {
    open({ mode: "call" });
    await waitFor(() => q('#contacts-dialog[view="sync"]'), "the sync view");
    expect(text(q("#contacts-dialog caption")) === "Add your phone contacts", text(q("caption")));
    expect(!q("button.back-to-contacts") && !confirmButton() && !q("#dialog-contacts"), "a way back to a list");
  });

  await check("with text messages on, New message has the Messages and SMS tabs", async () => {
    expect(probe().act("phone-synced"), "the phone book synchronised");
    open({ mode: "message" });
    await waitFor(() => tab("users") && tab("phone"), "the two tabs");
    expect(text(tab("users")) === "Messages" && text(tab("phone")) === "SMS", text(q(".tabs")));
    expect(tab("users").hasAttribute("current") && q("#dialog-search").placeholder === "Search", "Messages current");
    tab("phone").click();
    await waitFor(() => tab("phone").hasAttribute("current"), "SMS current");
    await waitFor(() => names().join() === "Erin Phone", "the phone contacts, not " + names().join());
    expect(q("#dialog-search").placeholder === "Search/enter phone number", q("#dialog-search").placeholder);
    expect(confirmButton().disabled, "the confirm button enabled with nothing chosen");
  });

  await check("a typed number in the SMS tab is chosen and starts its text-message chat", async () => {
    search("+15550177");
    await waitFor(() => rows().length === 1 && rows()[0].hasAttribute("checked"), "the typed number chosen");
    expect(text(rows()[0].querySelector(".name")) !== "Erin Phone", "Erin matched the number");
    await waitFor(() => !confirmButton().disabled, "the confirm button enabled");
    await shot("sms-tab", () => {
      box("typed-row", rows()[0], (r) => [r.left + r.width / 2, r.top + 4, 2, 2]);
      box("typed-check", rows()[0].querySelector(".check"));
    });
    confirmButton().click();
    await waitFor(() => probe().act("sms-chat-15550177"), "the text-message chat of +1 555-0177", 2400);
  });

  await check("call mode lists the phone contacts and Call contact calls the chosen one", async () => {
    open({ mode: "call" });
    await waitFor(() => names().join() === "Erin Phone", "Erin, not " + names().join());
    expect(text(q("#contacts-dialog caption")) === "Contacts" && text(confirmButton()) === "Call contact", "texts");
    expect(!q(".tabs"), "tabs in call mode");
    rows()[0].click();
    await waitFor(() => !confirmButton().disabled, "Erin chosen");
    confirmButton().click();
    await waitFor(() => probe().act("call-erin"), "the call to Erin's number at the service", 2400);
  });
  probe().note("done");
}

run().catch((e) => probe().note("fail:run: " + e.message));
