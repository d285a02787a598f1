// The screen shown when a call started from a chat rang out unanswered: it offers to leave a message in that chat.
import * as Backend from "../backend.js";

function readCase() {
  const state = Backend.screen ? Backend.screen.getState() || {} : {};
  return state.contactUnavailable && typeof state.contactUnavailable === "object" ? state.contactUnavailable : {};
}

export class ContactUnavailable extends Element {
  // The case is read once; the native side leaves the screen after either button.
  this(props) {
    this.props = props;
    if (this.contactUnavailable === undefined) {
      this.contactUnavailable = readCase();
      this.message = _("Please give me a call when you are back");
    }
  }
  componentDidMount() {
    const area = this.$("textarea");
    if (area) area.focus();
  }
  render() {
    const name = String(this.contactUnavailable.contactName ?? "");
    return (
      <div class="input-screen screen-placeholder contact-unavailable" id="contact-unavailable" screen="contact_unavailable">
        <header>
          <i class="close" />
        </header>
        <div class="content">
          <div class="title">{Backend.format(_("%1% is unavailble"), name)}</div>
          <div class="message">{_("Do you want to send a message?")}</div>
          <textarea class="common" aria-label={_("Do you want to send a message?")}>
            {this.message}
          </textarea>
          <div class="buttons">
            <button class="cancel">{_("Cancel")}</button>
            <button class="send default">{_("Send")}</button>
          </div>
        </div>
      </div>
    );
  }
  cancel() {
    if (Backend.chats) Backend.chats.sendContactUnavailableMessage("");
  }
  send() {
    if (this.message && Backend.chats) Backend.chats.sendContactUnavailableMessage(this.message);
  }
  ["on input at textarea"](evt, area) {
    this.message = area.value.trim();
  }
  ["on click at button.cancel, i.close"]() {
    this.cancel();
    return true;
  }
  ["on click at button.send"]() {
    this.send();
    return true;
  }
  ["on keydown"](evt) {
    if (evt.key === "Escape") this.cancel();
    else if (evt.key === "Enter" && !evt.shiftKey) this.send();
    else return false;
    return true;
  }
}
