// The Preferences window's Phone tab at levels 3 and 1 and its countries view, reported to the test through
// ScriptOM.probe; "shot:<name>" hands the window to the test's screenshot with the boxes it looks at.
import { SettingsWindow } from "./settings/settings.js";
import { check, expect, probe, settle, waitFor } from "./page-checks.js";

const q = (selector) => document.querySelector(selector);
const qq = (selector) => [...document.querySelectorAll(selector)];
const text = (el) => (typeof el === "string" ? text(q(el)) : el ? el.textContent.replace(/\s+/g, " ").trim() : "");
const headings = () => qq(".phone-panel h2").map(text).join("|");

function box(name, el, inset) {
  const r = el.getBoundingClientRect();
  const b = inset ? inset(r) : [r.left + r.width / 2 - 1, r.top + r.height / 2 - 1, 2, 2];
  probe().note("box:" + name + "=" + b.map(Math.round).join());
}

async function shot(name, measure) {
  await settle(100);
  measure();
  probe().note("shot:" + name);
  await waitFor(() => probe().shotTaken(name), "the screenshot " + name, 8000);
}

async function run() {
  document.body.patch([<SettingsWindow />]);
  await waitFor(() => q(".phone-panel"), "the Phone tab");

  await check("level 3 international: the plan, its countries button, blocked numbers and account settings", async () => {
    expect(q("button.settings-tab.current").getAttribute("panel") === "phone", "the Phone tab current");
    expect(
      headings() ===
        "Virtual Number|Enable ringing|Blocked numbers|Your plan|Additional Settings|Emergency Services Disclaimer",
      "sections " + headings(),
    );
    expect(text(".phone-panel .number") === "+1 (555) 100-0199", "number " + text(".phone-panel .number"));
    expect(text(".phone-panel .plan-name") === "International Unlimited", "plan " + text(".phone-panel .plan-name"));
    expect(q("button.view-countries"), "View countries");
    expect(!q("button.manage-blocked"), "no Manage without the phone contacts");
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
