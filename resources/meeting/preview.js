// The preview window beside the share selection: the live picture of the monitor whose items are chosen.
import * as Backend from "../backend.js";
import { previewMonitor, previewSource } from "./si2s/rules.js";

function selection() {
  const meeting = Backend.acquireMeeting();
  return meeting && meeting.screenSharing && meeting.screenSharing.si2s;
}

class PreviewWindow extends Element {
  componentDidMount() {
    onGlobalEvent("meeting-screensharing-si2s-change", () => this.componentUpdate({}));
  }
  render() {
    const s = selection();
    const state = s ? s.getState() : undefined;
    const id = previewMonitor(state, (o) => s.getShareObject({ type: "monitor", id: o.id }));
    return (
      <div class="preview-window">
        {id === undefined ? (
          <div class="preview-area placeholder">{_("Selected apps will be previewed here")}</div>
        ) : (
          <div class="preview-area video-stream contain" key={"p" + id} behavior="video ucc-video-stream" src={String(previewSource(id))} />
        )}
      </div>
    );
  }
}

document.body.append(<PreviewWindow />);
// A window the main window opens appears only once its page shows it.
if (Window.this) Window.this.state = Window.WINDOW_SHOWN;
