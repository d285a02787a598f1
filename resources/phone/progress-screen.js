// The phone's progress screen in the main window, while the phone connects.
import { mapAvatarUrl } from "../backend.js";

export class ProgressScreen extends Element {
  render() {
    return (
      <div class="progress-screen" id="progress" screen="progress">
        <img class="avatar" src={mapAvatarUrl("avatar:phone")} alt="" />
        <div class="message">{_("Connecting ...")}</div>
      </div>
    );
  }
}
