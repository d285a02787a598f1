// Who has read up to a message: the first three readers' avatars and "+ N" for the others; on hover the list of
// everybody who has read it. The props "readers" and "avatars" (pictures rather than initials), when given, hold
// what the list read of the chat and the application for this render.
import * as Backend from "../../../backend.js";
import { User, UserAvatar } from "../../../users.js";
import { HoverPopup } from "./hover-popup.js";

const SHOWN_READERS = 3;

function ids(list) {
  return Array.isArray(list) ? list.map(String) : [];
}

function showAvatars() {
  return !(Backend.chats && Backend.chats.showAvatars === false);
}

export class ReaderContainer extends Element {
  this(props) {
    // Drawn again for another message: the popup of the former one's readers goes.
    const before = this.props && this.props.message;
    if (this.hover && before && props.message && before.timestamp !== props.message.timestamp) this.hover.close();
    this.props = props;
    this.hover = this.hover || null;
  }
  readers() {
    const { chat, message } = this.props;
    if (!chat || typeof chat.lastMessageReaders !== "function") return [];
    // The chat finds the message by its key alone, which is all that need go over the bridge.
    const key = message && typeof message === "object" ? { timestamp: message.timestamp } : message;
    return ids(chat.lastMessageReaders(key));
  }
  render() {
    const given = this.props.readers;
    const readers = Array.isArray(given) ? ids(given) : this.readers();
    const avatars = this.props.avatars;
    const initials = readers.length > 0 && !(typeof avatars === "boolean" ? avatars : showAvatars());
    const more = readers.length - SHOWN_READERS;
    return (
      <readers count={readers.length}>
        {readers.slice(0, SHOWN_READERS).map((id) => (
          <UserAvatar key={id} user={User.byId(id)} initials={initials} />
        ))}
        {more > 0 ? <span class="readers-more">{"+ " + more}</span> : null}
      </readers>
    );
  }
  renderPopup() {
    const { chat, message } = this.props;
    const all = chat && typeof chat.messageReadMembers === "function" ? ids(chat.messageReadMembers(message)) : [];
    const names = all.map((id) => User.byId(id).name || "").join(", ");
    return (
      <div class="readers-popup">
        <div class="readers-header">{_("Seen by") + " " + all.length}</div>
        <div class="readers-names">{names}</div>
      </div>
    );
  }
  ["on mouseenter"]() {
    if (this.readers().length === 0) return;
    if (!this.hover) this.hover = new HoverPopup(this, () => this.renderPopup());
    this.hover.enter();
  }
  ["on mouseleave"]() {
    if (this.hover) this.hover.leave();
  }
  // The strip sits inside the scrolled list: turning the wheel over it scrolls nothing.
  ["on wheel"](evt) {
    evt.preventDefault();
    return true;
  }
  componentWillUnmount() {
    if (this.hover) this.hover.close();
  }
}
