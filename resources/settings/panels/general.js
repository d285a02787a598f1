// The General tab: the session identity, the language and the global shortcuts.
import { meeting } from "../../backend.js";
import { PanelBase } from "../panel-base.js";

const LANGUAGE_NAMES = {
  en: "English",
  en_rtl: "English - Right To Left",
  da: "Dansk",
  de: "Deutsch",
  fr: "Français",
  es: "Español",
  it: "Italiano",
  nl: "Nederlands",
  no: "Norsk",
  ar: "اللغة العربية",
  pl: "Polski",
  pt: "Português",
  ru: "Русский",
  sv: "Svenska",
  fi: "Suomi",
  tr: "Türkçe",
  zh: "中文",
  ja: "日本語",
  id: "Indonesian",
  he: "עִבְרִית",
};

const SHORTCUTS = [
  { id: 150, label: () => _("Change mute state") },
  { id: 151, label: () => _("Use pen to annotate (presenter only)") },
  { id: 152, label: () => _("Erase all annotations (presenter only)") },
];

function modifiersOf(event) {
  return (event.metaKey ? 1 : 0) | (event.altKey ? 2 : 0) | (event.ctrlKey ? 4 : 0) | (event.shiftKey ? 8 : 0);
}

export class GeneralPanelView extends PanelBase {
  refreshOnPanelChange = true;

  fetchState() {
    const p = this.panel;
    if (!p) return;
    this.name = p.name;
    this.email = p.email;
    this.languages = p.languages || [];
    this.language = p.language;
    this.isNewLanguage = p.isNewLanguage;
    this.errors = p.errors || {};
    this.shortcutsEnabled = p.shortcutsEnabled;
    this.rows = this.rows || {};
    for (const s of SHORTCUTS) if (!this.rows[s.id]) this.rows[s.id] = { label: p.getShortcutKeyLabel(s.id) };
  }

  componentDidMount() {
    super.componentDidMount();
    // A call started from a team chat locks the identity while it runs.
    this.onMeetingChange = () => this.componentUpdate();
    onGlobalEvent("meeting-changed", this.onMeetingChange);
  }

  componentWillUnmount() {
    super.componentWillUnmount();
    offGlobalEvent("meeting-changed", this.onMeetingChange);
  }

  // Only the flags are read again: the inputs keep what the user typed.
  panelChanged() {
    if (this.panel) this.errors = this.panel.errors || {};
  }

  chatCallRunning() {
    const s = meeting && typeof meeting.getState === "function" ? meeting.getState() || {} : {};
    return !!s.chatCall;
  }

  render() {
    const e = this.errors || {};
    const locked = this.chatCallRunning();
    return (
      <div class="panel general-panel">
        <h2>{_("Session identity")}</h2>
        <label for="name">{_("Name")}</label>
        <input type="text" name="name" id="name" maxlength="64" placeholder={_("Enter your name")} value={this.name} disabled={locked} />
        {e.name ? <div class="error" for="name">{_("Invalid name")}</div> : null}
        <label for="email">{_("Email address")}</label>
        <input type="text" name="email" id="email" maxlength="64" placeholder={_("Enter email")} value={this.email} disabled={locked} />
        {e.email ? <div class="error" for="email">{_("Invalid email")}</div> : null}
        <label for="lang">{_("Language")}</label>
        <select name="lang" id="lang">
          {(this.languages || []).map((code) => (
            <option value={code} key={code} selected={code === this.language}>
              {LANGUAGE_NAMES[code] || code}
            </option>
          ))}
        </select>
        {this.isNewLanguage ? (
          <a href="#" class="apply-language">
            {_("Click here to apply a new language")}
          </a>
        ) : null}
        <h2>{_("Keyboard shortcuts")}</h2>
        <label class="check">
          <input type="checkbox" class="shortcuts-enabled" checked={!!this.shortcutsEnabled} />
          {_("Enable shortcuts")}
        </label>
        {SHORTCUTS.map((s) => this.shortcutRow(s))}
      </div>
    );
  }

  shortcutRow(s) {
    const row = this.rows[s.id] || {};
    return (
      <div class="shortcut-row" key={"shortcut-" + s.id} shortcut={s.id}>
        <label>{s.label()}</label>
        <input type="text" class="shortcut" shortcut={s.id} aria-label={s.label()} maxlength="70" value={row.shown !== undefined ? row.shown : row.label} disabled={!this.shortcutsEnabled} />
        {row.error ? <div class="error">{row.error}</div> : null}
        {row.unsafe ? (
          <div class="warning">
            {_("This shortcut conflicts with system shortcut.")} <a href="#" class="keep" shortcut={s.id}>{_("Keep")}</a>{" "}
            <a href="#" class="reset" shortcut={s.id}>{_("Reset")}</a>
          </div>
        ) : null}
      </div>
    );
  }

  restoreRow(id) {
    this.rows[id] = { label: this.panel.getShortcutKeyLabel(id) };
  }

  ["on change at select[name=lang]"](event, select) {
    this.panel.selectLanguage(select.value);
    this.language = this.panel.language;
    this.isNewLanguage = this.panel.isNewLanguage;
    this.componentUpdate();
    return true;
  }

  ["on click at a.apply-language"]() {
    const panel = this.panel;
    this.dispatchEvent(new CustomEvent("close-dialog", { bubbles: true, detail: null }));
    setTimeout(() => panel.switchLanguage(), 0);
    return true;
  }

  ["on change at input.shortcuts-enabled"](event, box) {
    this.panel.setShortcutsEnabled(box.checked);
    this.shortcutsEnabled = this.panel.shortcutsEnabled;
    if (!box.checked) for (const s of SHORTCUTS) this.restoreRow(s.id);
    this.componentUpdate();
    return true;
  }

  ["on focusin at input.shortcut"]() {
    this.panel.setConfigurationProgress(true);
  }

  ["on focusout at input.shortcut"]() {
    this.panel.setConfigurationProgress(false);
  }

  ["on keydown at input.shortcut"](event, input) {
    if (event.key === "Tab") return false;
    const id = Number(input.getAttribute("shortcut"));
    event.preventDefault();
    if (event.key === "Backspace") {
      const row = this.rows[id] || {};
      if (row.error) this.restoreRow(id);
      else this.rows[id] = { label: row.label, shown: "" };
      this.componentUpdate();
      return true;
    }
    const answer = this.panel.assignShortcutKey(id, event.keyCode, modifiersOf(event), false) || {};
    const row = this.rows[id] || {};
    switch (answer.result) {
      case "valid":
        this.rows[id] = { label: answer.keyLabel };
        break;
      case "not_supported":
        this.rows[id] = { label: row.label, shown: row.shown, error: _("This combination is not supported") };
        break;
      case "unsafe":
        this.rows[id] = { label: row.label, shown: answer.keyLabel, unsafe: { keyCode: event.keyCode, modifiers: modifiersOf(event) } };
        break;
      case "missing_modifiers":
        this.rows[id] = {
          label: row.label,
          shown: row.shown,
          error:
            Env.PLATFORM === "Windows"
              ? _("At least one modifier is required: Alt or Ctrl or Win")
              : _("At least one modifier is required: Control, Option or Command"),
        };
        break;
      default:
        return true;
    }
    this.componentUpdate();
    return true;
  }

  ["on click at a.keep"](event, link) {
    const id = Number(link.getAttribute("shortcut"));
    const unsafe = (this.rows[id] || {}).unsafe;
    if (unsafe) this.panel.assignShortcutKey(id, unsafe.keyCode, unsafe.modifiers, true);
    this.restoreRow(id);
    this.componentUpdate();
    return true;
  }

  ["on click at a.reset"](event, link) {
    this.restoreRow(Number(link.getAttribute("shortcut")));
    this.componentUpdate();
    return true;
  }
}
