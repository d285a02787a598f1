// Why the meeting ended unexpectedly; "Try Again" enters it again, the link reports a problem.
import { BoxButton, boxFrame, BoxPage, closeDialog } from "../../dialogs/dialog-frame.js";

const REPORT_LINE =
  'If problem persists please <a href="#" return="report">report</a> a problem or contact customer support.';

export class UnexpectedTermination extends BoxPage {
  ["on click at a[return]"](event, link) {
    closeDialog(this, link.getAttribute("return"));
    return true;
  }

  render(props) {
    const box = props.modalBox || {};
    const buttons = [
      BoxButton({ id: "ok", label: _("Quit"), accent: true }),
      BoxButton({ id: "try-again", label: _("Try Again") }),
    ];
    return boxFrame(
      { id: "unexpected-termination", styleset: "modal-box post-meeting-popup", caption: box.title, buttons },
      <div class="message">{box.message}</div>,
      <div class="report" data-html={_(REPORT_LINE)} />
    );
  }
}

export default UnexpectedTermination;
