// User records shared by every page of the process, and the avatar and name components that show them.
import * as Backend from "./backend.js";
import { MayBePhoneNumber } from "./libs/controls.js";

const cache = new Map(); // user id (text) -> User

function contactRecord(userId) {
  const users = Backend.contacts && Backend.contacts.users;
  if (!users || typeof users.byID !== "function") return undefined;
  const record = users.byID(userId);
  return record && typeof record === "object" ? record : undefined;
}

// The hue of a name: the same name always gets the same pale colour.
export function nameColour(name) {
  let hash = 0;
  for (const ch of String(name)) hash = ch.charCodeAt(0) + ((hash << 5) - hash);
  return "hsl(" + (hash % 360) + ", 95%, 97%)";
}

// Initials of a name: the first letter of its first word and of its second, when it has one.
export function initialsOf(name) {
  const words = String(name || "").split(" ");
  const first = words[0] ? Array.from(words[0])[0] : "";
  const second = words.length > 1 && words[1] ? Array.from(words[1])[0] : "";
  return first + second;
}

export class User {
  constructor(id, data) {
    if (data) Object.assign(this, data);
    this.id = id;
    this.resetCached();
  }

  resetCached() {
    this.cachedAvatarUrl = undefined;
    this.cachedColour = undefined;
  }

  static byId(userId, update = false) {
    const key = String(userId);
    let user = cache.get(key);
    if (user) {
      if (update) {
        const record = contactRecord(userId);
        if (record) Object.assign(user, record, { id: user.id });
        user.resetCached();
      }
      return user;
    }
    user = new User(userId, contactRecord(userId));
    cache.set(key, user);
    return user;
  }

  static fromData(data) {
    const key = String(data.id);
    let user = cache.get(key);
    if (!user) {
      user = new User(data.id, data);
      cache.set(key, user);
    }
    return user;
  }

  // The file of the avatar once the client has it; the default avatar until then, asked again at every use.
  get avatarUrl() {
    if (this.cachedAvatarUrl) return this.cachedAvatarUrl;
    const root = globalThis.ScriptOM;
    const answer = root && typeof root.fetchData === "function"
      ? root.fetchData({ type_id: "avatar", object_id: String(this.id) })
      : undefined;
    if (answer && answer.path) {
      this.cachedAvatarUrl = URL.fromPath(answer.path);
      return this.cachedAvatarUrl;
    }
    return Backend.mapAvatarUrl("avatar:default");
  }

  get colour() {
    if (this.cachedColour === undefined && this.name) this.cachedColour = nameColour(this.name);
    return this.cachedColour;
  }

  static clearForTesting() {
    cache.clear();
  }
}

if (typeof onGlobalEvent === "function") onGlobalEvent("chat-user-change", (evt) => User.byId(evt.data, true));

function userOf(props) {
  const given = props.user;
  if (given instanceof User) return given.guest ? undefined : given;
  if (given && typeof given === "object") return given.guest ? undefined : User.fromData(given);
  const id = given !== undefined && given !== null ? given : props.userId;
  return id !== undefined && id !== null && id !== "" ? User.byId(id) : undefined;
}

// What an avatar shows, from its properties.
export function avatarModel(props) {
  const record = props.user && typeof props.user === "object" ? props.user : {};
  const type = props.type !== undefined ? props.type : record.type;
  if (type === "phone") return { url: Backend.mapAvatarUrl("avatar:phone") };
  if (type === "pstn") return { url: Backend.mapAvatarUrl("avatar:pstn") };
  if (props.conference || props.logo) return { url: Backend.getBrandLogoBallUrl(), status: !!props.status };
  const user = userOf(props);
  let initials = "";
  if (props.initials) {
    if (props.name) initials = initialsOf(props.name);
    else if (props.firstName && props.lastName) {
      initials = Array.from(String(props.firstName))[0] + Array.from(String(props.lastName))[0];
    } else if (user && user.name) initials = initialsOf(user.name);
    else if (user && user.display_name) initials = Array.from(String(user.display_name))[0] || "";
  }
  return {
    user,
    url: user ? user.avatarUrl : Backend.mapAvatarUrl("avatar:default"),
    initials,
    status: !!props.status,
  };
}

export class UserAvatar extends Element {
  this(props) {
    this.props = props;
  }
  render() {
    const model = avatarModel(this.props);
    const key = this.props.key !== undefined ? this.props.key : model.user ? model.user.id : undefined;
    return (
      <div class="user avatar" key={key}>
        {model.initials ? (
          <span>{model.initials}</span>
        ) : (
          <picture>
            <img src={model.url} alt="" />
          </picture>
        )}
        {model.status ? <div class="status_icon" status={model.user ? model.user.onlineStatus : undefined} /> : null}
      </div>
    );
  }
  onChange() {
    this.componentUpdate();
  }
}

export class UserName extends Element {
  this(props) {
    this.props = props;
  }
  render() {
    const user = userOf(this.props);
    const name = this.props.name !== undefined ? this.props.name : user ? user.name || user.display_name : "";
    return (
      <span class="user name">
        <MayBePhoneNumber phone={name} />
      </span>
    );
  }
  onChange() {
    this.componentUpdate();
  }
}
