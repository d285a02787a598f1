// The Updates tab: the running version, a check for a newer one when the tab opens, its outcome (the offered version
// with what is new in it and the button that starts the update with its download's progress, up to date, or why the
// check failed), then the earlier versions' notes.
import { PanelBase } from "../panel-base.js";
import { Remarkable } from "../../libs/remarkable/remarkable.js";

// The changelog comes from the service: its HTML stays text.
const markdown = new Remarkable({ html: false, linkify: false });

function buttonText(p) {
  if (p.installerLoading) return _("Loading") + " " + p.installerLoadingProgress + "%";
  if (p.addonInstallerLoading) return _("Loading") + " " + _("addon") + " " + p.addonInstallerLoadingProgress + "%";
  if (p.installerLaunching || p.addonInstallerLaunching) return _("Loading");
  return _("Update");
}

export class UpdatesPanelView extends PanelBase {
  fetchState() {
    const p = this.panel;
    if (!p) return;
    this.view = {
      appFullName: p.appFullName,
      appVersion: p.appVersion,
      checking: p.checkingUpdates,
      hasUpdate: p.hasUpdate,
      failure: p.updateCheckFailure,
      // An outcome is this tab's own check's: none is told before it has asked.
      asked: !!this.asked,
      newVersion: p.newAppVersion,
      whatsNew: p.newAppChangelogContent,
      previous: p.previousChangelogContent,
      busy: p.installerLoading || p.installerLaunching || p.addonInstallerLoading || p.addonInstallerLaunching,
      button: buttonText(p),
    };
  }

  componentDidMount() {
    super.componentDidMount();
    this.onUpdateChange = () => {
      this.fetchState();
      this.componentUpdate();
    };
    onGlobalEvent("update-change", this.onUpdateChange);
    if (this.panel) {
      this.panel.checkUpdates();
      this.asked = true;
    }
    this.onUpdateChange();
  }

  componentWillUnmount() {
    super.componentWillUnmount();
    offGlobalEvent("update-change", this.onUpdateChange);
  }

  render() {
    const v = this.view || {};
    const offered = !v.checking && v.hasUpdate;
    // Up to date only after a check that got its answer; a failed one says so and why.
    const ended = v.asked && !v.checking && !v.hasUpdate;
    const failed = ended && !!v.failure;
    const upToDate = ended && !v.failure;
    return (
      <div class="panel updates-panel">
        <h2>{_("Updates")}</h2>
        <div class="current-version">
          {v.appFullName} {_("version")} {v.appVersion}
          {v.checking ? <span class="spinner" /> : null}
        </div>
        {upToDate ? <div class="up-to-date">{_("%s is up to date.").replace("%s", v.appFullName)}</div> : null}
        {failed ? (
          <div class="check-failed">
            <div class="check-failed-title">{_("Could not check for updates.")}</div>
            <div class="check-failed-reason">{v.failure}</div>
          </div>
        ) : null}
        {offered ? (
          <div class="new-version">
            <h3>{_("New version is available")}</h3>
            <div class="offered-version">
              {_("Version")} {v.newVersion}
            </div>
            <button class="common primary update-button" disabled={v.busy}>
              {v.button}
            </button>
          </div>
        ) : null}
        {offered && v.whatsNew ? (
          <div class="whats-new">
            <h3>{_("What's new:")}</h3>
            <div class="changelog" state-html={markdown.render(v.whatsNew)} />
          </div>
        ) : null}
        {v.previous ? (
          <div class="previous-versions">
            <h3>{_("Previous versions")}</h3>
            <div class="changelog" state-html={markdown.render(v.previous)} />
          </div>
        ) : null}
      </div>
    );
  }

  ["on click at button.update-button"]() {
    if (this.panel) this.panel.update();
    return true;
  }
}
