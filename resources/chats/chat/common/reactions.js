// The reactions under a message: one emoji per reaction code with the number of users when more than one, and on
// hover the list of those users. Codes the chat does not offer are counted but show no picture.
import * as Backend from "../../../backend.js";
import { Emoji } from "../../../libs/emoji/emojis.js";
import { User, UserAvatar, UserName } from "../../../users.js";
import { DEFAULT_REACTIONS } from "../common.js";
import { HoverPopup } from "./hover-popup.js";

// The offered reactions as [{code, shortName}], in their order.
export function offeredReactions() {
  return DEFAULT_REACTIONS.map((r) => ({ code: r.code, shortName: r.name }));
}

export function reactionShortName(code) {
  const hit = offeredReactions().find((r) => r.code === String(code));
  return hit ? hit.shortName : undefined;
}

// The reaction map of a message value as [code, user ids], keeping the value's order; anything that is not a
// list of ids counts as nobody.
export function reactionEntries(reactions) {
  if (!reactions || typeof reactions !== "object") return [];
  return Object.entries(reactions).map(([code, users]) => [code, Array.isArray(users) ? users.map(String) : []]);
}

function showAvatars() {
  return !(Backend.chats && Backend.chats.showAvatars === false);
}

export class Reaction extends Element {
  this(props) {
    this.props = props;
    this.hover = this.hover || null;
  }
  render() {
    const { code, users } = this.props;
    const shortName = reactionShortName(code);
    return (
      <div class="reaction" code={code}>
        {shortName ? <Emoji key={shortName} /> : <span class="reaction-unknown" />}
        {users.length > 1 ? <span class="reaction-count">{users.length}</span> : null}
      </div>
    );
  }
  ["on mouseenter"]() {
    if (!this.hover) this.hover = new HoverPopup(this, () => this.renderPopup());
    this.hover.enter();
  }
  ["on mouseleave"]() {
    if (this.hover) this.hover.leave();
  }
  renderPopup() {
    const initials = !showAvatars();
    return (
      <div class="reaction-users">
        {this.props.users.map((id) => (
          <div class="reaction-user" key={id}>
            <UserAvatar user={User.byId(id)} initials={initials} />
            <UserName user={User.byId(id)} />
          </div>
        ))}
      </div>
    );
  }
  componentWillUnmount() {
    if (this.hover) this.hover.close();
  }
}

export class ReactionsContainer extends Element {
  this(props) {
    this.props = props;
  }
  render() {
    const entries = reactionEntries(this.props.reactions);
    return (
      <reactions>
        {entries.map(([code, users]) => (
          <Reaction key={code} code={code} users={users} />
        ))}
      </reactions>
    );
  }
}
