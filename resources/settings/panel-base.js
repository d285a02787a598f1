// What every panel component of the settings window shares: its panel object, the map of its named inputs, and the
// check-then-save the window runs when the user leaves the panel.
export class PanelBase extends Element {
  this(props) {
    this.props = props || {};
    this.panel = this.props.panel;
    if (!this.fetched) {
      this.fetched = true;
      this.fetchState();
    }
  }

  // Panels that show native values read them here; the window calls it on "settings-change".
  fetchState() {}

  componentDidMount() {
    if (!this.refreshOnPanelChange) return;
    this.onPanelChange = () => {
      this.panelChanged();
      this.componentUpdate();
    };
    onGlobalEvent("settings-panel-change", this.onPanelChange);
  }

  componentWillUnmount() {
    if (this.onPanelChange) offGlobalEvent("settings-panel-change", this.onPanelChange);
  }

  // The panel's working values or error flags changed.
  panelChanged() {
    this.fetchState();
  }

  // The named inputs of the panel: check boxes as booleans, everything else as text.
  get value() {
    const out = {};
    for (const el of this.querySelectorAll("input[name], select[name], textarea[name]")) {
      out[el.name] = el.type === "checkbox" ? el.checked : el.value;
    }
    return out;
  }

  // True when the panel's input passed its check and was saved; a panel without an object passes.
  saveValid() {
    if (!this.panel) return true;
    const values = this.value;
    if (!this.panel.isValid(values)) {
      this.fetchState();
      this.componentUpdate();
      return false;
    }
    this.panel.save(values);
    return true;
  }

  clearErrors() {
    if (this.panel && typeof this.panel.clearErrors === "function") this.panel.clearErrors();
  }
}

// A labelled on/off switch, called as a function; one without a label of its own takes its name from ariaLabel.
export function Toggle({ name, checked, disabled, label, ariaLabel }) {
  return (
    <label class="toggle-row" key={"toggle-" + name}>
      <span class="toggle-label">{label}</span>
      <input
        type="checkbox"
        class="toggle"
        name={name}
        checked={!!checked}
        disabled={!!disabled}
        aria-label={label ? undefined : ariaLabel}
      />
    </label>
  );
}

export function openURL(address) {
  if (!address) return;
  if (globalThis.Env && typeof Env.launch === "function") Env.launch(address);
}
