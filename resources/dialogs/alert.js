// A box of the web configuration: caption, text and its own buttons, each answering with its action.
import { BoxButton, boxFrame, BoxPage } from "./dialog-frame.js";
import { i18n } from "../backend.js";

const tr = (text) => (i18n && text ? i18n.gettext(text) : text || "");

export class Alert extends BoxPage {
  render(props) {
    const alert = (props.modalBox && props.modalBox.alert) || {};
    const buttons = (alert.buttons || []).map((b) =>
      BoxButton({ label: tr(b.text), accent: !!b.is_default, attrs: { action: b.action } })
    );
    return (
      boxFrame({ id: "alert", caption: tr(alert.caption), buttons: buttons }, <div class="message">{tr(alert.text)}</div>)
    );
  }
}

export default Alert;
