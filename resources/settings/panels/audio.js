// The Audio tab: the shared audio-device choices; the panel object only writes the preferences when it is saved.
import { AudioDevices } from "../../audio/audio-devices.js";
import { PanelBase } from "../panel-base.js";

export class AudioPanelView extends PanelBase {
  render() {
    return (
      <div class="panel audio-panel">
        <h2>{_("Audio")}</h2>
        <AudioDevices />
      </div>
    );
  }

  // The device choices act at once through the audio-devices object; nothing here is handed to save.
  get value() {
    return {};
  }
}
