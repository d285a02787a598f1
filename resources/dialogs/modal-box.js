// The common box: a title, a Markdown message and the buttons of its button set.
import { mboxmd_render } from "../libs/mboxmd.js";
import { BoxButton, boxFrame, BoxPage } from "./dialog-frame.js";

function buttonsOf(kind) {
  switch (kind) {
    case "ok":
      return [BoxButton({ id: "ok", label: _("OK"), accent: true })];
    case "yes_no":
      return [BoxButton({ id: "yes", label: _("Yes"), accent: true }), BoxButton({ id: "no", label: _("No") })];
    case "yes_cancel":
      return [BoxButton({ id: "yes", label: _("Yes"), accent: true }), BoxButton({ id: "cancel", label: _("Cancel") })];
    case "cancel":
      return [BoxButton({ id: "cancel", label: _("Cancel"), accent: true })];
    case "restart_application":
      return [BoxButton({ id: "restart_application", label: _("Restart Application"), accent: true })];
    default:
      return [];
  }
}

export class ModalBox extends BoxPage {
  render(props) {
    const box = props.modalBox || {};
    return (
      boxFrame({ id: "message-box", caption: box.title, buttons: buttonsOf(box.commonBoxType) }, <div class="message" data-html={mboxmd_render(box.message || "")} />)
    );
  }
}

export default ModalBox;
