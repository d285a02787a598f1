// Checks of the home screen's schedule view opening the contacts dialog, over the real screen, home, contacts and
// chats objects; the test clicks as a user does, where the page reports its controls, and looks at the dialog's
// window on the screen.
import { Schedule } from "./home/schedule/schedule.js";
import { box, check, expect, probe, waitFor } from "./page-checks.js";

const q = (selector) => document.querySelector(selector);
const text = (el) => (el ? el.textContent.replace(/\s+/g, " ").trim() : "");
const tags = () => Array.from(document.querySelectorAll(".schedule .tag-list .tag")).map(text);

async function run() {
  const home = ScriptOM.screen.home;
  let opened = false;
  const el = Element.create(<Schedule home={home} />, document.body);
  document.body.appendChild(el);
  Element.mounted(el);

  await check("with chat users and presence the schedule view offers Add contacts", async () => {
    await waitFor(() => q("button#add-contacts"), "the Add contacts button");
    expect(text(q("button#add-contacts")) === "Add contacts", text(q("button#add-contacts")));
  });

  await check("a click on Add contacts opens the contacts dialog for invitations", async () => {
    const button = q("button#add-contacts");
    button.scrollIntoView();
    await waitFor(() => button.getBoundingClientRect().height > 0, "the button laid out");
    box("add-contacts", button, (r) => [r.left, r.top, r.width, r.height]);
    expect(probe().act("click-add-contacts"), "the click");
    await waitFor(() => ScriptOM.screen.getState().frontendModalShown, "the screen's dialog flag", 2400);
    expect(document.documentElement.classList.contains("dialog-shown"), "the page's dialog mark");
    opened = true;
    probe().note("dialog-opened");
  });
  if (!opened) {
    probe().note("done");
    return;
  }

  await check("the dialog's choice comes back as a participant; the dialog flag is cleared", async () => {
    await waitFor(() => tags().length === 1, "a participant from the dialog", 4800);
    expect(tags()[0] === "carol lane", tags().join());
    await waitFor(() => !ScriptOM.screen.getState().frontendModalShown, "the dialog flag cleared", 2400);
  });
  probe().note("done");
}

run().catch((e) => probe().note("fail:run: " + e.message));
