// After a free meeting was cut off at its time limit: learn about upgrading, or not.
import { BoxButton, boxFrame, BoxPage } from "../../dialogs/dialog-frame.js";

export class LimitedUpgrade extends BoxPage {
  render(props) {
    const box = props.modalBox || {};
    const buttons = [
      BoxButton({ id: "learn_more", label: _("Learn more"), extra: "accent-button" }),
      BoxButton({ id: "close", label: _("No thanks"), accent: true }),
    ];
    return boxFrame(
      { id: "limited-upgrade", styleset: "modal-box post-meeting-popup", caption: box.title, buttons },
      <div class="message">{box.message}</div>
    );
  }
}

export default LimitedUpgrade;
