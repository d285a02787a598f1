// The Advanced tab: the proxy, and on Windows the screen-capture method.
import { PanelBase } from "../panel-base.js";

const PROXY_TYPES = [
  { value: 0, label: () => _("Automatic proxy configuration") },
  { value: 1, label: () => _("Manual proxy configuration") },
  { value: 2, label: () => _("Direct connect") },
];

const CAPTURE_METHODS = [
  {
    value: "default",
    label: () => _("Default"),
    hint: () =>
      _("Default is the best option for screen sharing. Only the documents and applications you choose to share can be seen by praticipants"),
  },
  {
    value: "dup",
    label: () => _("DUP"),
    hint: () =>
      _("DUP is ideal for full-screen sharing documents and applications on your entire monitor. Any open documents and applications you don't choose to share will be grayed out for participants."),
  },
  {
    value: "gdi",
    label: () => _("GDI"),
    hint: () =>
      _("GDI is the most reliable screen sharing method but can be slow. Any open documents and applications you don't choose to share will be grayed out for participants."),
  },
];

export class AdvancedPanelView extends PanelBase {
  refreshOnPanelChange = true;

  fetchState() {
    const p = this.panel;
    if (!p) return;
    this.proxyType = p.proxyType;
    this.host = p.proxyHost;
    this.port = p.proxyPort ? String(p.proxyPort) : "";
    this.errors = p.errors || {};
    this.captureMethod = p.captureMethod;
  }

  // The inputs keep what the user typed.
  panelChanged() {
    const p = this.panel;
    if (!p) return;
    this.proxyType = p.proxyType;
    this.errors = p.errors || {};
    this.captureMethod = p.captureMethod;
  }

  render() {
    const e = this.errors || {};
    const manual = this.proxyType === 1;
    const windows = globalThis.Env && Env.PLATFORM === "Windows";
    const method = CAPTURE_METHODS.find((m) => m.value === this.captureMethod);
    return (
      <div class="panel advanced-panel">
        <h2>{_("Advanced")}</h2>
        <label for="proxy_type">{_("Proxy settings")}</label>
        <select name="proxy_type" id="proxy_type">
          {PROXY_TYPES.map((t) => (
            <option value={String(t.value)} key={"proxy-" + t.value} selected={t.value === this.proxyType}>
              {t.label()}
            </option>
          ))}
        </select>
        <div class="proxy-address">
          <input type="text" name="host" placeholder={_("Host")} value={this.host} disabled={!manual} />
          {e.host ? <div class="error" for="host">{_("Invalid host")}</div> : null}
          <input type="number" name="port" placeholder={_("Port")} min="1" max="65535" value={this.port} disabled={!manual} />
          {e.port ? <div class="error" for="port">{_("Invalid port")}</div> : null}
        </div>
        {windows ? <label for="capture_method">{_("Capture methods")}</label> : null}
        {windows ? (
          <select name="capture_method" id="capture_method">
            {CAPTURE_METHODS.map((m) => (
              <option value={m.value} key={m.value} selected={m.value === this.captureMethod}>
                {m.label()}
              </option>
            ))}
          </select>
        ) : null}
        {windows && method ? <p class="hint">{method.hint()}</p> : null}
      </div>
    );
  }

  ["on change at select[name=proxy_type]"](event, select) {
    this.panel.setProxyType(parseInt(select.value, 10));
    return true;
  }

  ["on change at select[name=capture_method]"](event, select) {
    this.panel.setCaptureMethod(select.value);
    return true;
  }
}
