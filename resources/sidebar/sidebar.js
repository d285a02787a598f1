// The navigation strip on the left of the main window's screens.
import * as Backend from "../backend.js";
import { RoundNumber } from "../libs/helpers.js";

function homeState() {
  const home = Backend.screen ? Backend.screen.home : undefined;
  return home ? home.getState() : {};
}

function phoneState() {
  return Backend.phone ? Backend.phone.getState() : {};
}

function phoneCounter() {
  const counters = Backend.phone && Backend.phone.screen ? Backend.phone.screen.getCounters() : undefined;
  return counters ? counters.all : 0;
}

function shown(counter) {
  if (typeof counter === "string") return counter !== "";
  return Number.parseInt(counter, 10) > 0;
}

export class Sidebar extends Element {
  this(props) {
    this.props = props;
    this.currentScreen = props.screen || "home";
    this.phoneEventsCounter = phoneCounter();
    this.unreadChatsCount = Backend.chats ? Backend.chats.unreadChatsCount : 0;
    this.readState();
  }

  readState() {
    const home = homeState();
    const phone = phoneState();
    const account = Backend.account || {};
    this.progress = !!home.progress;
    this.loggedIn = !!home.loggedIn;
    this.phoneEnabled = !!phone.phoneEnabled;
    this.messagesEnabled = !!phone.smsEnabled || !!account.presenceEnabled;
    this.contactsEnabled = !!account.presenceEnabled;
    this.contactsVisible = !!account.contactsVisible;
  }

  componentDidMount() {
    const reread = () => {
      this.readState();
      this.componentUpdate();
    };
    this.listeners = {
      "home-screen-change": reread,
      "phone-change": reread,
      "account-change": reread,
      "phone-counters-change": () => this.componentUpdate({ phoneEventsCounter: phoneCounter() }),
      "unread-chats-count-change": () =>
        this.componentUpdate({ unreadChatsCount: Backend.chats ? Backend.chats.unreadChatsCount : 0 }),
      "chat-user-change": (event) => {
        const me = Backend.contacts && Backend.contacts.users ? Backend.contacts.users.thisUser() : undefined;
        if (me && event.data === me.id) this.componentUpdate();
      },
    };
    for (const [name, handler] of Object.entries(this.listeners)) onGlobalEvent(name, handler);
  }

  componentWillUnmount() {
    for (const [name, handler] of Object.entries(this.listeners || {})) offGlobalEvent(name, handler);
  }

  entry(id, label, { counter, disabled } = {}) {
    return (
      <li id={id} class={this.currentScreen === id ? "current" : undefined} disabled={disabled ? "" : undefined}
        aria-disabled={disabled ? "true" : undefined}
      >
        <i class="icon" />
        {counter !== undefined && shown(counter) ? <var class="counter">{String(counter)}</var> : null}
        <label class="ellipsis">{label}</label>
      </li>
    );
  }

  profile() {
    const me = Backend.contacts && Backend.contacts.users ? Backend.contacts.users.thisUser() : undefined;
    if (!this.loggedIn || !me) return <li id="profile"><div class="brand_logo" /></li>;
    const status = this.contactsEnabled ? <div class="status_icon" status={String(me.onlineStatus)} /> : null;
    return (
      <li id="profile">
        <div class="user avatar">
          <img src={Backend.mapAvatarUrl(me.avatarPath || "avatar:default")} alt="" />
          {status}
        </div>
      </li>
    );
  }

  render(props) {
    if (props && props.screen && props.screen !== this.currentScreen) this.currentScreen = props.screen;
    return (
      <sidebar class="sidebar" disabled={this.progress ? "" : undefined}>
        <ul>
          {this.profile()}
          {this.entry("home", _("Home"))}
          {this.entry("phone", _("Phone"), { counter: this.phoneEventsCounter, disabled: !this.phoneEnabled })}
          {this.entry("messages", _("Messages"), {
            counter: RoundNumber(this.unreadChatsCount, 999, "999+"),
            disabled: !this.messagesEnabled,
          })}
          {this.contactsVisible ? this.entry("contacts", _("Contacts"), { disabled: !this.contactsEnabled }) : null}
          {this.entry("settings", _("Settings"))}
        </ul>
      </sidebar>
    );
  }

  ["on click at li"](event, li) {
    if (this.progress || li.hasAttribute("disabled")) return true;
    const screen = Backend.screen;
    if (!screen) return true;
    switch (li.id) {
      case "profile":
        screen.showSettings("profile");
        break;
      case "settings":
        screen.showSettings("general");
        break;
      default:
        screen.goToScreen(li.id);
    }
    return true;
  }

  ["on click at [not-available]"](event, el) {
    if (Backend.screen) Backend.screen.notAvailable(el.firstChild ? el.firstChild.textContent : "");
    return true;
  }
}
