// The question whether to host a new ad hoc meeting or go on with the ongoing one.
import { BoxButton, boxFrame, BoxPage } from "../dialogs/dialog-frame.js";

export class AdhocPopup extends BoxPage {
  render(props) {
    const box = props.modalBox || {};
    const buttons = [
      BoxButton({ id: "host", label: _("Host new meeting"), accent: true }),
      BoxButton({ id: "continue", label: _("Proceed with ongoing") }),
    ];
    return boxFrame(
      { id: "adhoc", styleset: "modal-box adhoc-popup", caption: box.title, buttons },
      <div class="message">{box.message}</div>
    );
  }
}

export default AdhocPopup;
