// The audio-device choices over ScriptOM.audioDevices: the speaker and microphone lists, their volumes and the
// automatic level. Shared by the settings window's Audio tab and the lobby. Without the audio-devices object the
// lists are empty.
import { audioDevices, deviceName } from "../backend.js";

function readState() {
  return audioDevices ? audioDevices.getState() : {};
}

// Called as a function, not as markup.
function DeviceSelect({ name, list, current, disabled, label }) {
  const devices = Array.isArray(list) ? list : [];
  return (
    <select name={name} class="device-select" disabled={!!disabled || devices.length === 0} aria-label={label}>
      {devices.map((d) => (
        <option value={d} selected={d === current} key={d}>
          {deviceName(d)}
        </option>
      ))}
    </select>
  );
}

export class AudioDevices extends Element {
  this(props) {
    this.props = props || {};
    if (this.state_ === undefined) this.state_ = readState();
  }

  componentDidMount() {
    this.onDevices = () => {
      this.state_ = readState();
      this.componentUpdate();
    };
    onGlobalEvent("audio-devices-change", this.onDevices);
    if (audioDevices) audioDevices.enableAuxEvents(true);
  }

  componentWillUnmount() {
    offGlobalEvent("audio-devices-change", this.onDevices);
    if (audioDevices) audioDevices.enableAuxEvents(false);
  }

  render() {
    const s = this.state_;
    const none = !audioDevices;
    return (
      <div class={"audio-devices" + (this.props.compact ? " compact" : "")}>
        <label>{_("Speakers")}</label>
        {DeviceSelect({
          name: "playout_device",
          list: s.playoutDevicesList,
          current: s.currentPlayoutDevice,
          disabled: none,
          label: _("Speakers"),
        })}
        <label>{_("Microphone")}</label>
        {DeviceSelect({
          name: "record_device",
          list: s.recordDevicesList,
          current: s.currentRecordDevice,
          disabled: none,
          label: _("Microphone"),
        })}
        <label class="check">
          <input type="checkbox" name="auto_adjust_level" checked={!!s.autoAdjustLevel} disabled={none} />
          {_("Automatically adjust microphone volume")}
        </label>
        {none || (s.playoutDevicesList || []).length + (s.recordDevicesList || []).length === 0 ? (
          <p class="hint no-devices">{_("No audio devices found")}</p>
        ) : (s.recordDevicesList || []).length === 0 ? (
          <p class="hint no-devices">{_("No record device detected")}</p>
        ) : null}
      </div>
    );
  }

  ["on change at select[name=playout_device]"](event, select) {
    if (audioDevices) audioDevices.setPlayoutDevice(select.value);
    return true;
  }

  ["on change at select[name=record_device]"](event, select) {
    if (audioDevices) audioDevices.setRecordDevice(select.value);
    return true;
  }

  ["on change at input[name=auto_adjust_level]"](event, box) {
    if (audioDevices) audioDevices.setAutoAdjustLevel(box.checked);
    return true;
  }
}

// The lobby's form of the same choices.
export class LobbyAudioDevices extends AudioDevices {
  this(props) {
    super.this({ ...(props || {}), compact: true });
  }
}
