// The application chooser: monitor by monitor, the applications whose windows are shared, beside a live preview
// of the selected monitor.
import { ContinueButton } from "./continue-button.js";
import { previewSource } from "./rules.js";

export class MonitorItem extends Element {
  this(props) {
    this.props = props || {};
  }
  render() {
    const m = this.props.monitor || {};
    const title = _("Desktop %1% - Select all apps.").replace("%1%", String(Number(m.id) + 1));
    return (
      <div class="monitor-item">
        <label class="monitor-title">
          <input type="checkbox" class="select_monitor" monitorId={String(m.id)} checked={m.selectedAll ? "" : undefined} />
          <span>{title}</span>
        </label>
        {(m.sharedItems || []).map((item) => (
          <div
            class={item.selected ? "select_app checked" : "select_app"}
            key={String(item.id)}
            appId={String(item.id)}
            monitorId={String(m.id)}
            checked={item.selected ? "" : undefined}
            hidden={item.name === "Desktop" ? "" : undefined}
            title={item.filename || ""}
          >
            <span class="box" />
            <span class="app-name">{item.name}</span>
          </div>
        ))}
      </div>
    );
  }
}

export class ChooseAppView extends Element {
  this(props) {
    this.props = props || {};
  }
  render() {
    const monitors = this.props.monitors || [];
    const selected = monitors.find((m) => m && m.selected);
    return (
      <div class="choose-apps-view">
        <div class="choose-apps-body">
          <div class="preview-column">
            <div class="preview-label">{_("Preview your apps before you share:")}</div>
            {selected ? (
              <div
                class="preview-area video-stream contain"
                key={"preview" + selected.id}
                behavior="video ucc-video-stream"
                src={String(previewSource(selected.id))}
              />
            ) : (
              <div class="preview-area placeholder">{_("Selected apps will be previewed here")}</div>
            )}
          </div>
          <div class="monitors-column">
            {monitors.map((m) => (
              <MonitorItem key={"m" + m.id} monitor={m} />
            ))}
          </div>
        </div>
        <div class="buttons">
          <button class="back" si2s_action="open" action_param="main">
            {_("Back")}
          </button>
          <ContinueButton si2s_action="start" disabled={!selected} />
        </div>
      </div>
    );
  }
}
