// The share-selection window: the tiles of what can be shared, the chosen tile's options and the step to
// presenting; the chooser view lists each monitor's applications.
import * as Backend from "../backend.js";
import { ChooseAppView } from "./si2s/choose-apps-view.js";
import { ContinueButton } from "./si2s/continue-button.js";
import {
  chosenOption,
  continueDisabled,
  continueShown,
  continueStep,
  optionsBoxesShown,
  previewSource,
  tileChoice,
} from "./si2s/rules.js";

function sharing() {
  const meeting = Backend.acquireMeeting();
  return meeting && meeting.screenSharing;
}

function si2s() {
  const s = sharing();
  return s && s.si2s;
}

function read(object) {
  const state = object && typeof object.getState === "function" ? object.getState() : undefined;
  return state || {};
}

function tileLabel(option) {
  switch (option.type) {
    case "monitor":
      return _("Desktop %1%").replace("%1%", String(Number(option.id) + 1));
    case "broadcaster":
      return _("Broadcaster");
    case "choose_apps":
      return _("Choose apps");
    case "whiteboard":
      return _("Whiteboard");
    default:
      return "";
  }
}

function optionOf(el) {
  return { type: el.getAttribute("tile-type"), id: Number(el.getAttribute("tile-id")) };
}

export class Si2sWindow extends Element {
  this() {
    this.readAll();
  }
  readAll() {
    this.si2sState = read(si2s());
    this.sharingState = read(sharing());
    this.soundState = read(sharing() && sharing().soundSharing);
  }
  componentDidMount() {
    const refresh = () => {
      this.readAll();
      this.componentUpdate({});
    };
    for (const name of ["meeting-screensharing-si2s-change", "meeting-screensharing-change", "meeting-screensharing-sound-change"])
      onGlobalEvent(name, refresh);
    // A change between the first reading and the subscription raised its event before anyone listened.
    refresh();
  }
  render() {
    const s = this.si2sState;
    if (s.view === "choose_apps") {
      const selection = si2s();
      const monitors = (s.shareOptions || [])
        .filter((o) => o.type === "monitor")
        .map((o) => selection && selection.getShareObject({ type: "monitor", id: o.id }))
        .filter((m) => !!m);
      return (
        <div class="si2s-window choose-apps">
          <ChooseAppView monitors={monitors} />
        </div>
      );
    }
    if (s.view === "broadcaster") {
      return (
        <div class="si2s-window broadcaster">
          <div class="buttons">
            <button class="back" si2s_action="open" action_param="main">
              {_("Back")}
            </button>
          </div>
        </div>
      );
    }
    return this.renderMain(s);
  }
  renderMain(s) {
    const chosen = chosenOption(s);
    const mode = s.mode || "none";
    const buttons = [];
    if (mode === "transfer" || mode === "remote") {
      buttons.push(
        <button class="decline" si2s_action="cancel">
          {_("Decline")}
        </button>,
      );
    }
    if (mode === "change") {
      buttons.push(
        <button class="stop" si2s_action="stop">
          {_("Stop sharing")}
        </button>,
      );
      buttons.push(
        s.paused ? (
          <button class="resume" si2s_action="resume">
            {_("Resume")}
          </button>
        ) : (
          <button class="pause" si2s_action="pause">
            {_("Pause")}
          </button>
        ),
      );
    }
    if (continueShown(s)) buttons.push(<ContinueButton class="main-continue" disabled={continueDisabled(s)} />);
    return (
      <div class="si2s-window main">
        {mode === "remote" ? <div class="remote">{_("%1% asks to share your screen").replace("%1%", s.remoteName || "")}</div> : []}
        <div class="tiles">
          {(s.shareOptions || []).map((o) => (
            <div
              class={o.selected ? "tile selected" : "tile"}
              key={o.type + "/" + o.id}
              tile-type={o.type}
              tile-id={String(o.id)}
            >
              {o.type === "monitor" ? (
                <div class="tile-picture video-stream contain" behavior="video ucc-video-stream" src={String(previewSource(o.id))} />
              ) : (
                <div class={"tile-picture icon " + o.type} />
              )}
              <div class="tile-label">{tileLabel(o)}</div>
            </div>
          ))}
        </div>
        {optionsBoxesShown(chosen) ? (
          <div class="share-boxes">
            {this.soundState.supported ? (
              <label>
                <input type="checkbox" class="share-sound" checked={s.soundSharingEnabled ? "" : undefined} />
                {_("Share computer sound")}
              </label>
            ) : (
              []
            )}
            <label>
              <input type="checkbox" class="auto-share" checked={s.autoSharingEnabled ? "" : undefined} />
              {_("Autoshare new items")}
            </label>
            <label>
              <input type="checkbox" class="show-preview" checked={this.sharingState.previewEnabled ? "" : undefined} />
              {_("Show preview")}
            </label>
          </div>
        ) : (
          []
        )}
        <div class="buttons">{buttons}</div>
      </div>
    );
  }

  ["on click at .tile"](evt, el) {
    const selection = si2s();
    if (!selection) return true;
    const option = optionOf(el);
    selection.selectOption(option, tileChoice(read(selection), option));
    return true;
  }
  ["on dblclick at .tile"](evt, el) {
    const selection = si2s();
    if (!selection) return true;
    const option = optionOf(el);
    selection.selectOption(option, true);
    const step = continueStep(option);
    this.post(() => (step.openView ? selection.openView(step.openView) : selection.action(step.action)));
    return true;
  }
  ["on click at button.main-continue"]() {
    const selection = si2s();
    if (!selection || continueDisabled(this.si2sState)) return true;
    const step = continueStep(chosenOption(this.si2sState));
    if (step.openView) selection.openView(step.openView);
    else selection.action(step.action);
    return true;
  }
  ["on click at button[si2s_action]"](evt, el) {
    const selection = si2s();
    if (!selection || el.hasAttribute("disabled")) return true;
    const action = el.getAttribute("si2s_action");
    if (action === "open") selection.openView(el.getAttribute("action_param") || "main");
    else selection.action(action);
    return true;
  }
  ["on change at input.select_monitor"](evt, el) {
    const selection = si2s();
    if (selection) selection.selectShareObject({ type: "monitor", id: Number(el.getAttribute("monitorId")) }, !!el.checked);
    return true;
  }
  ["on click at .select_app"](evt, el) {
    const selection = si2s();
    if (!selection) return true;
    selection.selectShareObjectItem(
      { type: "monitor", id: Number(el.getAttribute("monitorId")) },
      Number(el.getAttribute("appId")),
      !el.hasAttribute("checked"),
    );
    return true;
  }
  ["on change at input.share-sound"](evt, el) {
    const selection = si2s();
    if (selection) selection.setSoundSharingEnabled(!!el.checked);
    return true;
  }
  ["on change at input.auto-share"](evt, el) {
    const selection = si2s();
    if (selection) selection.setAutoSharingEnabled(!!el.checked);
    return true;
  }
  ["on change at input.show-preview"](evt, el) {
    const s = sharing();
    if (s && typeof s.enablePreview === "function") s.enablePreview(!!el.checked);
    return true;
  }
}

// Closing the window in any way declines; after an action the selection is closed already and ignores it.
function cancel() {
  const selection = si2s();
  if (selection) selection.action("cancel");
}
document.addEventListener("keyup", (evt) => {
  if (evt.key === "Escape") cancel();
});
window.addEventListener("closerequest", cancel);
window.addEventListener("pagehide", cancel);

document.body.append(<Si2sWindow />);
// A window the main window opens appears only once its page shows it.
if (Window.this) Window.this.state = Window.WINDOW_SHOWN;
