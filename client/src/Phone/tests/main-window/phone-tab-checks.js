// The Preferences window's Phone tab at levels 3 and 1, its countries view and its blocked-numbers and add views over
// the phone book, reported to the test through ScriptOM.probe; "shot:<name>" hands the window to the test's screenshot with the boxes it looks at.
import { SettingsWindow } from "./settings/settings.js";
import { check, expect, lookAtPage, probe, settle, switchOff, waitFor } from "./page-checks.js";

switchOff("duplicate-id", "the phone view and its sidebar entry share the id the window gives them");

const q = (selector) => document.querySelector(selector);
const qq = (selector) => [...document.querySelectorAll(selector)];
const text = (el) => (typeof el === "string" ? text(q(el)) : el ? el.textContent.replace(/\s+/g, " ").trim() : "");
const headings = () => qq(".phone-panel section > h3:first-child").map(text).join("|");
const rows = () => qq("li.contact").map((li) => text(li.querySelector(".name")) + ":" + text(li.querySelector(".contact-number"))).join("|");
const chosen = () => qq("li.contact[selected]").map((li) => text(li.querySelector(".name"))).join("|");

function type(value) {
  const field = q("input.contacts-search");
  field.value = value;
  field.dispatchEvent(new Event("input", { bubbles: true }));
}

// What reached our REST service since the last look, collected until it holds the expected text.
async function reached(expected, what) {
  let seen = "";
  await waitFor(() => {
    const more = probe().calls();
    if (more) seen += (seen ? "|" : "") + more;
    return seen === expected;
  }, what + " (seen: " + seen + ")");
}

function box(name, el, inset) {
  const r = el.getBoundingClientRect();
  const b = inset ? inset(r) : [r.left + r.width / 2 - 1, r.top + r.height / 2 - 1, 2, 2];
  probe().note("box:" + name + "=" + b.map(Math.round).join());
}

async function shot(name, measure) {
  await settle(100);
  measure();
  await lookAtPage(name);
  probe().note("shot:" + name);
  await waitFor(() => probe().shotTaken(name), "the screenshot " + name, 8000);
}

async function run() {
  document.body.patch([<SettingsWindow />]);
  await waitFor(() => q(".phone-panel"), "the Phone tab");

  await check("level 3 international: the plan, its countries button, blocked numbers and account settings", async () => {
    expect(q("button.settings-tab.current").getAttribute("panel") === "phone", "the Phone tab current");
    // The tab opens under its heading, drawn as every other tab's; its sections under smaller ones.
    const heading = q(".phone-panel > h2:first-child");
    expect(text(heading) === "Phone" && !q(".phone-panel h1"), "the page's heading " + (heading ? text(heading) : "none"));
    expect(getComputedStyle(heading).fontSize === "18px", "the heading's size " + getComputedStyle(heading).fontSize);
    expect(
      headings() ===
        "Virtual Number|Enable ringing|Blocked numbers|Your plan|Additional Settings|Emergency Services Disclaimer",
      "sections " + headings(),
    );
    expect(text(".phone-panel .number") === "+1 (555) 100-0199", "number " + text(".phone-panel .number"));
    expect(text(".phone-panel .plan-name") === "International Unlimited", "plan " + text(".phone-panel .plan-name"));
    expect(q("button.view-countries"), "View countries");
    expect(text("button.manage-blocked") === "Manage", "Manage over the phone contacts");
    expect(q("a.settings_link").getAttribute("href") === "https://signed.example/profile/settings?anchor=softphone&tab=upgrades", "the account link");
    expect(q("a.policy").getAttribute("href") === "https://www.site.example/phone/acceptableuse", "the policy link");
    expect(q("input[name=enable_ringing]").checked, "ringing on");
  });
  await shot("level-3", () => {
    box("tab", q("button.settings-tab.current"), (r) => [r.left + 4, r.top + r.height / 2, 2, 2]);
    box("copy", q("button.copy-number"), (r) => [r.left + 4, r.top + r.height / 2, 2, 2]);
    box("page", q(".phone-panel"), (r) => [r.right - 8, r.top + 2, 2, 2]);
  });

  await check("copying the number and turning ringing off reach the phone", async () => {
    probe().calls();
    q("button.copy-number").click();
    await waitFor(() => text("button.copy-number") === "Copied", "Copied");
    q("input[name=enable_ringing]").click();
    const calls = probe().calls();
    expect(calls === "copy +1 (555) 100-0199|ringing off", "calls " + calls);
  });

  await check("the countries view lists the international plan's countries", async () => {
    q("button.view-countries").click();
    await waitFor(() => q('.phone-panel[view="countries_panel"]'), "the countries view");
    // The request leaves on the library's own thread.
    let asked = "";
    await waitFor(() => (asked += probe().calls()) === "GET /api/v4/softphone_countries", "the lists asked for");
    expect(text(".phone-panel h2") === "Countries list", "heading");
    expect(qq("li.country").length === 0, "no rows before the lists arrive");
    probe().act("countries-loaded");
    await waitFor(() => qq("li.country").length === 2, "the rows once the lists arrived");
    const rows = qq("li.country").map((li) => text(li.querySelector(".name")) + ":" + text(li.querySelector(".type")));
    expect(rows.join("|") === "Germany:All|United Kingdom:Mobile", "rows " + rows.join("|"));
    expect(
      q("li.country .type").title === "You are able to dial all numbers in the specific country.",
      "tooltip " + q("li.country .type").title,
    );
    q("button.back").click();
    await waitFor(() => q('.phone-panel[view="phone_panel"]'), "the settings view again");
  });

  await check("the blocked-numbers and add views block a chosen contact and a typed number", async () => {
    probe().calls();
    q("button.manage-blocked").click();
    await waitFor(() => q('.phone-panel[view="blocked_numbers_panel"]'), "the blocked-numbers view");
    expect(text(".phone-panel h2") === "Blocked numbers", "heading " + text(".phone-panel h2"));
    expect(text("button.add-contact") === "+ Add a contact", "the add button");
    expect(q("input.contacts-search").placeholder === "Search", "the search field");
    expect(rows() === "Carl:+1 555-987-6543", "blocked " + rows());
    q("button.add-contact").click();
    await waitFor(() => q('.phone-panel[view="add_phone_panel"]'), "the add view");
    expect(text(".phone-panel h2") === "Add a contact", "heading " + text(".phone-panel h2"));
    // By character codes: capitals first.
    expect(rows() === "Bob Stone:+1 555-010-0142|Zed:|ann Lee:+1 555-010-0100", "not blocked " + rows());
    expect(q("button.block").hasAttribute("disabled"), "Block waits for a choice");
    type("ANN");
    await waitFor(() => rows() === "ann Lee:+1 555-010-0100", "the search by name");
    expect(chosen() === "ann Lee", "the only entry chosen: " + chosen());
    expect(!q("button.block").hasAttribute("disabled"), "Block with a choice");
  });
  await shot("contacts-add", () => {
    box("chosen", q("li.contact[selected]"), (r) => [r.left + 40, r.top + 2, 2, 2]);
    box("check", q("li.contact[selected] .check"));
    box("block", q("button.block"), (r) => [r.left + 4, r.top + r.height / 2, 2, 2]);
  });
  await check("blocking reaches the service and the views follow the phone book", async () => {
    q("button.block").click();
    await reached("PATCH /api/v4/contacts/7", "the contact's block");
    // The answer reloads the list and clears the search.
    await waitFor(() => rows() === "Bob Stone:+1 555-010-0142|Zed:" && q("input.contacts-search").value === "", "ann blocked");
    type("+1 (555) 010-0199");
    await waitFor(() => rows() === "+15550100199:", "the typed number as the only entry");
    expect(chosen() === "+15550100199", "the typed number chosen: " + chosen());
    q("button.block").click();
    await reached("POST /api/v4/contacts/blocked", "the number's block");
    await waitFor(() => q("input.contacts-search").value === "" && chosen() === "", "the choice dropped");
    q("button.back-to-blocked").click();
    await waitFor(() => q('.phone-panel[view="blocked_numbers_panel"]'), "the blocked-numbers view again");
    expect(rows() === ":+1 555-010-0199|Carl:+1 555-987-6543|ann Lee:+1 555-010-0100", "blocked " + rows());
    q("button.back").click();
    await waitFor(() => q('.phone-panel[view="phone_panel"]'), "the settings view again");
  });

  await check("level 1: the upgrade offer, no blocked numbers nor account settings", async () => {
    probe().act("level-1");
    await waitFor(() => q(".phone-panel .upgrade"), "the upgrade offer");
    expect(
      headings() === "Virtual Number|Enable ringing|Upgrade your Virtual Phone|Emergency Services Disclaimer",
      "sections " + headings(),
    );
    const features = qq(".phone-panel ul.features b").map(text);
    expect(features.join("|") === "Virtual number|SMS messaging|Voicemails|Call forwarding enabled", features.join("|"));
    expect(
      text(qq(".phone-panel ul.features span")[0]) ===
        'Keep your temporary phone number or receive a new dedicated "Virtual Number".',
      "the first feature",
    );
    q("button.upgrade-phone").click();
    const upgrade = probe().calls();
    expect(upgrade === "open https://signed.example/profile/settings?tab=upgrades&anchor=softphone", "upgrade " + upgrade);
  });
  q("button.upgrade-phone").scrollIntoView();
  await shot("level-1", () => {
    box("upgrade", q("button.upgrade-phone"), (r) => [r.left + 4, r.top + r.height / 2, 2, 2]);
  });

  probe().note("done");
}

run().catch((e) => probe().note("fail:run: " + (e && e.message ? e.message : String(e))));
