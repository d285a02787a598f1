// The Messages tab: how chat messages are announced and shown.
import { PanelBase, Toggle } from "../panel-base.js";

const MODES = [
  { value: "All", label: () => _("Show All") },
  { value: "First", label: () => _("Show First") },
  { value: "None", label: () => _("Do Not Show") },
];

export class MessagesPanelView extends PanelBase {
  refreshOnPanelChange = true;

  fetchState() {
    const p = this.panel;
    if (!p) return;
    this.mode = p.chatNotification;
    this.mute = p.inMeetingAudioNotification;
    this.avatars = p.userAvatarsShown;
    this.previews = p.linkPreviewShown;
  }

  render() {
    return (
      <div class="panel messages-panel">
        <h2>{_("Notification")}</h2>
        <label for="notification_mode">{_("Show message notification:")}</label>
        <select name="notification_mode" id="notification_mode">
          {MODES.map((m) => (
            <option value={m.value} key={m.value} selected={m.value === this.mode}>
              {m.label()}
            </option>
          ))}
        </select>
        {Toggle({ name: "audio_notification", checked: this.mute, label: _("Mute audio notifications while in a meeting") })}
        <h2>{_("Appearance")}</h2>
        {Toggle({ name: "user_avatars", checked: this.avatars, label: _("Show user profile pictures") })}
        {Toggle({ name: "link_preview", checked: this.previews, label: _("Show previews of linked websites") })}
      </div>
    );
  }

  checked(name) {
    const box = this.querySelector("input[name=" + name + "]");
    return !!(box && box.checked);
  }

  // A change of one control sends the others as they show now: the values read when the panel opened may be old.
  send() {
    const select = this.querySelector("select[name=notification_mode]");
    const mode = select ? select.value : this.mode;
    this.panel.updateMessagesAttribute(mode, this.checked("audio_notification"), this.checked("user_avatars"), this.checked("link_preview"));
  }

  ["on change at input.toggle"]() {
    this.send();
    return true;
  }

  ["on change at select[name=notification_mode]"]() {
    this.send();
    return true;
  }
}
