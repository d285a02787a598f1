import { BoxButton, BoxFrame } from "./dialog-frame.js";

export class NotAvailable extends Element {
  render() {
    const buttons = [
      BoxButton({ id: "switch", label: _("Switch to the full version"), accent: true }),
      BoxButton({ id: "cancel", label: _("Cancel") }),
    ];
    return (
      <BoxFrame id="not-available" caption={_("Not available")} buttons={buttons}>
        <div class="message">{_("This feature is not yet implemented")}</div>
      </BoxFrame>
    );
  }
}

export default NotAvailable;
