// What a joiner sees in the meeting window while the host has not let them in yet.
import * as Backend from "../../backend.js";

export class LobbyWaiting extends Element {
  render() {
    const parts = _("You are joining the following meeting: %1%").split("%1%");
    const address = Backend.meeting ? String(Backend.meeting.meetingURL || "") : "";
    return (
      <div class="lobby-waiting" styleset="waiting">
        <h2>{_("Wait for the host to let you into the meeting")}</h2>
        <p class="joining">
          {parts[0]}
          <span class="accent meeting-url">{address}</span>
          {parts.slice(1).join("%1%")}
        </p>
        <p class="host-hint">{_("You can also start the meeting by signing in as the host")}</p>
      </div>
    );
  }
}
