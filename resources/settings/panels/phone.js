// The Phone tab: the virtual number, whether this device rings, the plan and its countries, the upgrade offer and
// the phone's policies. The blocked-numbers and add views need the phone contacts object and show only with it.
import { contacts } from "../../backend.js";
import { PanelBase, Toggle, openURL } from "../panel-base.js";

const TYPES = {
  all: () => [_("All"), _("You are able to dial all numbers in the specific country.")],
  fixed: () => [_("Fixed"), _("You are only able to dial fixed or landline numbers in the specific country.")],
  mobile: () => [_("Mobile"), _("You are only able to dial mobile or cellphone numbers in the specific country.")],
};

const FEATURES = [
  [() => _("Virtual number"), () => _("Keep your temporary phone number or receive a new dedicated ") + '"Virtual Number".'],
  [() => _("SMS messaging"), () => _("Call or text any domestic US phone number from your desktop or mobile app.")],
  [() => _("Voicemails"), () => _("Listen to and download voicemails from your mobile or desktop application.")],
  [() => _("Call forwarding enabled"), () => _("Perfect for businesses or for those wanting a second phone number.")],
];

function phoneList() {
  return contacts ? contacts.phone : undefined;
}

// By name, by character codes so that every machine sorts alike; a typed number stays last.
function byName(a, b) {
  if (a.id === "number" || b.id === "number") return (a.id === "number") - (b.id === "number");
  const x = String(a.display_name || "");
  const y = String(b.display_name || "");
  return x < y ? -1 : x > y ? 1 : 0;
}

function shownNumber(entry) {
  if (entry.id === "number") return "";
  const primary = entry.primary || {};
  return String(primary.international_format_phone_number || primary.phone_number || "");
}

function escapeAttribute(text) {
  return String(text || "").replace(/[&<>"]/g, (c) => "&#" + c.charCodeAt(0) + ";");
}

export class PhonePanelView extends PanelBase {
  componentDidMount() {
    super.componentDidMount();
    // A finished block reloads the open list; one of the user's own also clears the search and the choice.
    this.onBlockedChange = (evt) => {
      const status = (evt && evt.data) || {};
      if (!status.blocking && this.isContactsView()) {
        if (!status.load) {
          this.search = "";
          this.selected = undefined;
        }
        this.loadEntries(false);
      }
      this.componentUpdate();
    };
    onGlobalEvent("phone-contacts-blocked-change", this.onBlockedChange);
  }

  componentWillUnmount() {
    offGlobalEvent("phone-contacts-blocked-change", this.onBlockedChange);
    super.componentWillUnmount();
  }

  isContactsView() {
    return this.view === "blocked_numbers_panel" || this.view === "add_phone_panel";
  }

  // The open view's entries for the search text; after a search the only entry left is the chosen one.
  loadEntries(searched) {
    const list = phoneList();
    const text = String(this.search || "").trim();
    let entries = [];
    if (list && this.view === "blocked_numbers_panel")
      entries = text ? list.findBlocked(text, true, true, false) : list.blocked;
    else if (list) entries = text ? list.findNotBlocked(text, true, true, true) : list.notBlocked;
    this.entries = Array.from(entries || []).sort(byName);
    if (searched) this.selected = this.entries.length === 1 ? this.entries[0].id : undefined;
  }

  fetchState() {
    const p = this.panel;
    if (!p) return;
    this.number = p.phoneNumber;
    this.level = p.level | 0;
    this.rate = p.rate;
    this.ringing = !!p.ringingEnabled;
    this.countries = p.countryList;
    if (this.view === undefined) this.view = "phone_panel";
  }

  ["on click at button.copy-number"]() {
    this.panel.copyNumberToClipboard();
    this.copied = true;
    this.componentUpdate();
    this.timer(2000, () => {
      this.copied = false;
      this.componentUpdate();
    }, "copied");
    return true;
  }
  ["on change at input[name=enable_ringing]"](evt, box) {
    this.panel.enableRinging(!!box.checked);
    this.ringing = !!box.checked;
    return true;
  }
  ["on click at button.upgrade-phone"]() {
    this.panel.upgradePhone();
    return true;
  }
  ["on click at button.view-countries"]() {
    this.panel.loadCountryList();
    this.show("countries_panel");
    return true;
  }
  ["on click at button.manage-blocked"]() {
    this.showContacts("blocked_numbers_panel");
    return true;
  }
  ["on click at button.add-contact"]() {
    this.showContacts("add_phone_panel");
    return true;
  }
  ["on click at button.back-to-blocked"]() {
    this.showContacts("blocked_numbers_panel");
    return true;
  }
  ["on input at input.contacts-search"](evt, input) {
    this.search = input.value;
    this.loadEntries(true);
    this.componentUpdate();
    return true;
  }
  ["on click at li.contact"](evt, row) {
    if (this.view !== "add_phone_panel") return false;
    this.selected = row.getAttribute("entry-id");
    this.componentUpdate();
    return true;
  }
  ["on click at button.block"]() {
    const list = phoneList();
    const entry = (this.entries || []).find((e) => e.id === this.selected);
    if (!list || !entry) return true;
    // A typed number goes as its text; the panel blocks without asking.
    if (entry.id === "number") list.blockNumber(entry.display_name);
    else list.blockContact(entry.id);
    return true;
  }
  ["on click at button.back"]() {
    this.show("phone_panel");
    return true;
  }
  ["on click at a[href]"](evt, link) {
    evt.preventDefault();
    openURL(link.getAttribute("href"));
    return true;
  }

  show(view) {
    this.view = view;
    this.fetchState();
    this.componentUpdate();
  }

  showContacts(view) {
    this.view = view;
    this.search = "";
    this.selected = undefined;
    this.loadEntries(false);
    this.componentUpdate();
  }

  renderEntries(choosing) {
    return (
      <ul class="contacts">
        {(this.entries || []).map((entry) => {
          const chosen = choosing && entry.id === this.selected;
          return (
            <li class="contact" entry-id={String(entry.id)} selected={chosen ? "" : undefined}>
              <span class="name">{String(entry.display_name || "")}</span>
              <span class="contact-number" dir="ltr">{shownNumber(entry)}</span>
              {chosen ? <i class="check" /> : null}
            </li>
          );
        })}
      </ul>
    );
  }

  renderContacts() {
    const list = phoneList();
    const busy = !!(list && list.blocking);
    const adding = this.view === "add_phone_panel";
    const search = (
      <input class="contacts-search" type="text" placeholder={_("Search")} value={String(this.search || "")} />
    );
    if (!adding)
      return (
        <div class="panel phone-panel" view="blocked_numbers_panel" disabled={busy ? "" : undefined}>
          <button class="common back">{_("Back")}</button>
          <h2>{_("Blocked numbers")}</h2>
          <button class="common primary add-contact">{_("+ Add a contact")}</button>
          {search}
          {this.renderEntries(false)}
        </div>
      );
    return (
      <div class="panel phone-panel" view="add_phone_panel" disabled={busy ? "" : undefined}>
        <button class="common back-to-blocked">{_("Back")}</button>
        <h2>{_("Add a contact")}</h2>
        {search}
        {this.renderEntries(true)}
        <button class="common primary block" disabled={this.selected === undefined || busy ? "" : undefined}>
          {_("Block")}
        </button>
      </div>
    );
  }

  renderCountries() {
    const list = this.countries && this.countries.international ? this.countries.international : [];
    return (
      <div class="panel phone-panel" view="countries_panel">
        <button class="common back">{_("Back")}</button>
        <h2>{_("Countries list")}</h2>
        <p>{_("The International plan allows you to call mobile and fixed phone lines in the following countries.")}</p>
        <ul class="countries">
          {list.map((entry) => {
            const type = TYPES[entry.type] ? TYPES[entry.type]() : [String(entry.type || ""), ""];
            const code = String((entry.country && entry.country.code) || "").toLowerCase();
            return (
              <li class="country">
                <i class={"flag flag-" + code} />
                <span class="name">{_(String((entry.country && entry.country.name) || ""))}</span>
                <span class="type" title={type[1]}>
                  {type[0]}
                </span>
              </li>
            );
          })}
        </ul>
      </div>
    );
  }

  render() {
    if (this.view === "countries_panel") return this.renderCountries();
    if (this.isContactsView()) return this.renderContacts();
    const level = this.level | 0;
    const temporary = level <= 2;
    const settingURL = this.panel ? this.panel.settingURL : "";
    const policy = this.panel ? this.panel.userPolicyURL : "";
    const terms = this.panel ? this.panel.termsOfServiceURL : "";
    return (
      <div class="panel phone-panel" view="phone_panel">
        <h2>{_("Phone")}</h2>
        <section class="virtual-number">
          <h3>{_("Virtual Number")}</h3>
          <p>
            {temporary
              ? _("Use your temporary Virtual Number to receive calls to your mobile and desktop app. Your number may change if your account becomes inactive after 14 days.")
              : _("This is your virtual number. You can send and receive calls and SMS messages with this number.")}
          </p>
          <span class="number" dir="ltr">{this.number || ""}</span>
          <button class="common primary copy-number">{this.copied ? _("Copied") : _("Copy to clipboard")}</button>
        </section>
        <section class="ringing">
          <h3>{_("Enable ringing")}</h3>
          <p>{_("Enable this device to ring when someone calls your virtual number.")}</p>
          {Toggle({ name: "enable_ringing", checked: this.ringing, label: "", ariaLabel: _("Enable ringing") })}
        </section>
        {level > 1 ? (
          <section class="blocked-numbers">
            <h3>{_("Blocked numbers")}</h3>
            <p>{_("You will not receive phone calls or sms messages from phone numbers on your blocked numbers list.")}</p>
            {contacts && contacts.phone ? <button class="common manage-blocked">{_("Manage")}</button> : null}
          </section>
        ) : null}
        {temporary ? (
          <section class="upgrade">
            <h3>{_("Upgrade your Virtual Phone")}</h3>
            <p>{_("Enjoy the advanced features of your phone.")}</p>
            <h3>{_("What does the full version include?")}</h3>
            <ul class="features">
              {FEATURES.map(([title, body]) => (
                <li>
                  <b>{title()}</b>
                  <span>{body()}</span>
                </li>
              ))}
            </ul>
            <button class="common primary upgrade-phone">{_("Upgrade Phone")}</button>
          </section>
        ) : null}
        {this.rate === "domestic" || this.rate === "international" ? (
          <section class="plan">
            <h3>{_("Your plan")}</h3>
            <span class="plan-name">{this.rate === "domestic" ? _("US Unlimited") : _("International Unlimited")}</span>
            {this.rate === "international" ? <button class="common primary view-countries">{_("View countries")}</button> : null}
            {this.rate === "international" ? (
              <p>{_("The international plan includes outbound calling to the following countries and type of phone numbers.")}</p>
            ) : null}
          </section>
        ) : null}
        {level > 1 ? (
          <section class="additional-settings">
            <h3>{_("Additional Settings")}</h3>
            <p
              state-html={_('Go to your <a class="settings_link" href="%1%">account settings</a> to:').replace(
                "%1%",
                escapeAttribute(settingURL),
              )}
            />
            <ul>
              <li>{_("Change your virtual number")}</li>
              <li>{_("Set up a voicemail greeting")}</li>
              <li>{_("Set up call forwarding")}</li>
              <li>{_("Set up business hours")}</li>
            </ul>
          </section>
        ) : null}
        <section class="emergency">
          <h3>{_("Emergency Services Disclaimer")}</h3>
          <p>
            {_("Emergency service numbers and 911 calling are not accessible or available via the Virtual Phone. Do not rely on the Virtual Phone for contacting emergency services. To make emergency calls, you must make alternative communication agreements.")}
          </p>
        </section>
        <section class="links">
          <a class="policy" href={policy || ""}>{_("Acceptable Use Policy")}</a>
          <a class="terms" href={terms || ""}>{_("Terms and Conditions")}</a>
        </section>
      </div>
    );
  }
}
