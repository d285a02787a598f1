// The recording's link once the native side has it; "Copy to clipboard" copies it and keeps the box open.
import * as Backend from "../../backend.js";
import { BoxButton, boxFrame, BoxPage } from "../../dialogs/dialog-frame.js";
import { popupState, popups } from "./popup-state.js";

export class RecordingReady extends BoxPage {
  constructor(props) {
    super();
    this.recording = popupState().recording || {};
    this.copied = false;
  }

  componentDidMount() {
    super.componentDidMount();
    this.onState = () => this.componentUpdate({ recording: popupState().recording || {} });
    onGlobalEvent("pmp-state-change", this.onState);
  }

  componentWillUnmount() {
    offGlobalEvent("pmp-state-change", this.onState);
  }

  // "Copy to clipboard" copies and keeps the box; the other footer buttons answer as in every box.
  ["on click at footer > button"](event, button) {
    if (button.id !== "copy") return super["on click at footer > button"](event, button);
    const p = popups();
    if (p) p.copyRecordingURL();
    this.componentUpdate({ copied: true });
    return true;
  }

  ["on click at a.recording-url"](event, link) {
    Backend.launch(link.getAttribute("href"));
    return true;
  }

  render() {
    const r = this.recording;
    const url = r.recordingUrl || "";
    const line = r.recordingUrlError ? _("Error obtaining recording URL") : url ? url : _("Please wait...");
    const buttons = [
      BoxButton({ id: "ok", label: _("OK"), accent: true }),
      <button id="copy" class="common wide neutral" type="button" disabled={url ? undefined : ""}>
        {this.copied ? _("Copied") : _("Copy to clipboard")}
      </button>,
    ];
    return boxFrame(
      { id: "recording-ready", styleset: "modal-box post-meeting-popup recording-ready", caption: _("Recording is Ready"), buttons },
      <div class="message">{_("This recording file is available in your History & Recordings")}</div>,
      <a class="recording-url" href={url || undefined} disabled={url ? undefined : ""}>
        {line}
      </a>
    );
  }
}

export default RecordingReady;
