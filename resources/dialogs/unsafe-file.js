// Asked before a chat attachment of a risky type is kept.
import { mboxmd_render } from "../libs/mboxmd.js";
import { BoxButton, boxFrame, BoxPage } from "./dialog-frame.js";

// The name goes into Markdown between bold marks: its own marks and brackets must stay text.
function markdownText(text) {
  return String(text || "").replace(/[\\`*_{}\[\]()#+\-.!<>&~|]/g, (c) => "\\" + c);
}

export class UnsafeFile extends BoxPage {
  render(props) {
    const text = _("This type of file can harm your computer. Do you want to keep **%1%** anyway?").format(
      markdownText(props.fileName)
    );
    const buttons = [BoxButton({ id: "ok", label: _("Yes"), accent: true }), BoxButton({ id: "cancel", label: _("No") })];
    return (
      boxFrame({ id: "unsafe-file", styleset: "modal-box unsafe-file", caption: _("Save file"), buttons: buttons }, <div class="message" data-html={mboxmd_render(text)} />)
    );
  }
}

export default UnsafeFile;
