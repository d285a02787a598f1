// Video or screen sharing asked for on a plan that carries audio only: the box says so. "ok" is the answer that the
// screen controller turns into the upgrade offer for a host.
import { BoxButton, boxFrame, BoxPage } from "../dialogs/dialog-frame.js";

export class FreeAudioPlanUpgradePopup extends BoxPage {
  render(props) {
    const box = (props && props.modalBox) || {};
    const buttons = [BoxButton({ id: "ok", label: _("OK"), accent: true })];
    return boxFrame(
      {
        id: "free-audio-plan-upgrade-popup",
        caption: box.title || _("Video is not available"),
        buttons,
      },
      <div class="message">
        {box.message || _("This meeting's plan carries audio only: video and screen sharing are not part of it.")}
      </div>
    );
  }
}

export default FreeAudioPlanUpgradePopup;
