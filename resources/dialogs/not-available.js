import { BoxButton, boxFrame, BoxPage } from "./dialog-frame.js";

export class NotAvailable extends BoxPage {
  render() {
    const buttons = [
      BoxButton({ id: "switch", label: _("Switch to the full version"), accent: true }),
      BoxButton({ id: "cancel", label: _("Cancel") }),
    ];
    return (
      boxFrame({ id: "not-available", caption: _("Not available"), buttons: buttons }, <div class="message">{_("This feature is not yet implemented")}</div>)
    );
  }
}

export default NotAvailable;
