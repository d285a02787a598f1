// The popup of a phone error in the main window. The phone module fills in its texts; until then the popup names the
// error and offers its close button.
export class PhoneErrorPopup extends Element {
  this(props) {
    this.props = props;
  }

  ["on click at button.close"]() {
    this.closePopup();
    return true;
  }

  render() {
    const { level, managed, id, autoClose, isSMS } = this.props;
    return (
      <div
        class="phone-error-popup"
        error={id}
        level={level === undefined ? undefined : String(level)}
        managed={managed ? "" : undefined}
        sms={isSMS ? "" : undefined}
        auto-close={autoClose ? "" : undefined}
      >
        <span class="message">{String(id)}</span>
        <button class="close">{_("Close")}</button>
      </div>
    );
  }
}
