// The invitation box of a running meeting: its access data and dial-in numbers to copy, the invitation by e-mail,
// team members to ring into the meeting, and a telephone number to call into it.
import * as Backend from "../backend.js";
import { closeDialog } from "../dialogs/dialog-frame.js";
import { UserAvatar } from "../users.js";
import { Dialout } from "./dialout.js";
import { filterNumbers, numberGroups } from "./invite-rules.js";
import { MeetingAccess } from "./meeting-access.js";
import { PhoneNumberSelect } from "./phone-numbers-select.js";

const COPIED_MS = 2000;
const SEARCH_DELAY_MS = 700;

function inviteObject() {
  return Backend.meeting ? Backend.meeting.invite : undefined;
}

function lobbyState() {
  const lobby = Backend.meeting ? Backend.meeting.lobby : undefined;
  return (lobby && lobby.getState()) || {};
}

function users() {
  return Backend.contacts ? Backend.contacts.users : undefined;
}

function presence() {
  return !!(users() && Backend.account && Backend.account.presenceEnabled);
}

function byName(list) {
  return [...(list || [])].sort((a, b) => String(a.name || "").localeCompare(String(b.name || "")));
}

function allMembers() {
  const u = users();
  return u ? byName(u.all(true, true)) : [];
}

function firstName(user) {
  return String(user.first_name || user.firstName || String(user.name || "").split(" ")[0] || "");
}

export class InMeetingInvite extends Element {
  this(props) {
    this.props = props || {};
    if (this.mode !== undefined) return;
    this.mode = presence() ? "team-members" : "numbers";
    this.invite = inviteObject();
    this.numbers = lobbyState();
    this.groups = numberGroups(this.numbers.phoneNumbersInfo);
    this.filteredNumbers = this.groups;
    this.numbersFilter = "";
    this.membersFilter = "";
    this.list = this.mode === "team-members" ? allMembers() : [];
    this.selected = [];
    this.phone = "";
    this.copied = "";
    this.copiedNumber = undefined;
  }
  componentDidMount() {
    // The meeting asks to call a number: the dial-out page with it filled in.
    this.onDialer = (evt) => {
      if (!evt.data) return;
      this.componentUpdate({ mode: "dialout", phone: String(evt.data) });
    };
    onGlobalEvent("phone-dialer-change", this.onDialer);
    this.timer(20, () => {
      const field = this.$("input");
      if (field) field.focus();
    });
  }
  componentWillUnmount() {
    offGlobalEvent("phone-dialer-change", this.onDialer);
  }
  state_() {
    return (this.invite && this.invite.getState()) || {};
  }
  header(title, back) {
    return (
      <header>
        {back ? <button class="back">{_("Back")}</button> : null}
        <caption>{title}</caption>
        <div class="close-control" />
      </header>
    );
  }
  copyAction(what, label) {
    return (
      <button class="action copy" what={what} copied={this.copied === what ? "" : undefined}>
        {this.copied === what ? _("Copied") : label}
      </button>
    );
  }
  actions(s, withNumbers) {
    return (
      <div class="actions">
        {this.copyAction("invitation", _("Copy to clipboard"))}
        <button class="action email">{_("Invite by email")}</button>
        {withNumbers ? <button class="action view-numbers">{_("View dial-in numbers")}</button> : null}
        {s.dialout_available ? <button class="action by-phone">{_("Invite by phone number")}</button> : null}
      </div>
    );
  }
  numbersList() {
    return [
      <input
        class="search numbers-search"
        type="search"
        dir="ltr"
        value={this.numbersFilter}
        key="numbers-search"
        aria-label={_("View dial-in numbers")}
      />,
      PhoneNumberSelect({
        list: true,
        groups: this.filteredNumbers,
        selectedId: this.numbers.dialNumberId,
        copied: this.copiedNumber,
      }),
    ];
  }
  members() {
    const chips = this.selected.length ? (
      <div class="chips">
        {this.selected.map((u) => (
          <span class="chip" user={String(u.id)} disabled={u.fixed ? "" : undefined} key={"c" + u.id}>
            <UserAvatar user={u} />
            <span class="first-name">{firstName(u)}</span>
            <i class="remove" />
          </span>
        ))}
      </div>
    ) : null;
    const chosen = new Set(this.selected.map((u) => String(u.id)));
    return [
      <input class="search members-search" type="search" value={this.membersFilter} key="members-search" />,
      chips,
      <div class="members" multiple="" key="members">
        {this.list.map((u) => (
          <div class="member" user={String(u.id)} checked={chosen.has(String(u.id)) ? "" : undefined} key={"m" + u.id}>
            <UserAvatar user={u} />
            <span class="name">{String(u.name || "")}</span>
            <i class="check" />
          </div>
        ))}
      </div>,
      <footer key="footer">
        <button class="common primary invite-members" disabled={this.selected.length ? undefined : ""}>
          {_("Invite")}
        </button>
      </footer>,
    ];
  }
  content() {
    const s = this.state_();
    const info = s.meeting_access_info;
    switch (this.mode) {
      case "team-members":
        return [this.header(_("Invite")), MeetingAccess({ info }), this.actions(s, true), ...this.members()];
      case "team-numbers":
        return [
          this.header(_("International dial-in numbers"), true),
          MeetingAccess({ info, accessCodeOnly: true }),
          <div class="actions">{this.copyAction("access-code", _("Copy to clipboard"))}</div>,
          ...this.numbersList(),
        ];
      case "dialout":
        return [
          this.header(_("Invite by phone number (beta)"), true),
          <i class="dialout-picture" />,
          <p class="dialout-text">
            {_(
              "Enter the phone number of your participant. Selecting submit will call their phone directly. If your participant answers the call, they will be joined directly into the meeting without dial-in numbers or access codes.",
            )}
          </p>,
          <p class="dialout-beta">{_("This advanced feature is free to all hosts and participants while in beta.")}</p>,
          <Dialout invite={true} phone={this.phone} />,
        ];
      default:
        return [this.header(_("Invite")), MeetingAccess({ info, flag: true }), this.actions(s, false), ...this.numbersList()];
    }
  }
  render() {
    return (
      <dialog id="in-meeting-invite" class="in-meeting-invite" mode={this.mode} width="600" height="600" open="">
        {this.content()}
      </dialog>
    );
  }

  mark(field, value) {
    this.componentUpdate({ [field]: value });
    this.timer(COPIED_MS, () => {
      this.componentUpdate({ [field]: field === "copied" ? "" : undefined });
    }, "copied-" + field);
  }
  ["on click at button.copy"](evt, el) {
    const what = el.getAttribute("what");
    if (this.copied === what || !this.invite) return true;
    if (what === "access-code") this.invite.copyAccessCodeToClipboard();
    else this.invite.copyToClipboard();
    this.mark("copied", what);
    return true;
  }
  ["on click at .phone-number"](evt, el) {
    const number = el.getAttribute("number");
    if (this.copiedNumber === number || !this.invite) return true;
    this.invite.copyNumberToClipboard(number);
    this.mark("copiedNumber", number);
    return true;
  }
  ["on click at button.email"]() {
    if (this.invite) this.invite.inviteByEmail();
    return true;
  }
  ["on click at button.view-numbers"]() {
    this.componentUpdate({ mode: "team-numbers" });
    return true;
  }
  ["on click at button.by-phone"]() {
    this.componentUpdate({ mode: "dialout", phone: "" });
    return true;
  }
  ["on click at button.back"]() {
    const mode = presence() ? "team-members" : "numbers";
    if (mode === "team-members") this.componentUpdate({ mode, list: allMembers(), membersFilter: "" });
    else this.componentUpdate({ mode });
    return true;
  }
  ["on click at .close-control"]() {
    closeDialog(this, "cancel");
    return true;
  }
  ["on click at .chip"](evt, el) {
    if (el.hasAttribute("disabled")) return true;
    const id = el.getAttribute("user");
    this.componentUpdate({ selected: this.selected.filter((u) => String(u.id) !== id) });
    return true;
  }
  ["on click at .member"](evt, el) {
    const id = el.getAttribute("user");
    const user = this.list.find((u) => String(u.id) === id);
    if (!user) return true;
    const on = this.selected.some((u) => String(u.id) === id);
    const selected = on ? this.selected.filter((u) => String(u.id) !== id) : [...this.selected, user];
    this.componentUpdate({ selected });
    return true;
  }
  inviteSelected() {
    if (!this.selected.length || !this.invite) return;
    this.invite.inviteToMeeting(this.selected.map((u) => String(u.id)));
  }
  ["on click at button.invite-members"](evt, el) {
    if (!el.hasAttribute("disabled")) this.inviteSelected();
    return true;
  }
  ["on keydown"](evt) {
    if (evt.key === "Escape") {
      closeDialog(this, "cancel");
      return true;
    }
    if (evt.key === "Enter" && this.mode === "team-members" && evt.target && evt.target.closest && !evt.target.closest("form")) {
      this.inviteSelected();
      return true;
    }
    return false;
  }
  ["on input at input.numbers-search"](evt, field) {
    this.numbersFilter = field.value;
    this.timer(SEARCH_DELAY_MS, () => {
      this.componentUpdate({
        filteredNumbers: filterNumbers(this.groups, this.numbersFilter, () => lobbyState().phoneNumbersInfo),
      });
    }, "numbers-search");
    return true;
  }
  ["on input at input.members-search"](evt, field) {
    this.membersFilter = field.value;
    this.timer(SEARCH_DELAY_MS, () => {
      const text = this.membersFilter.trim();
      const u = users();
      const list = !text ? allMembers() : u ? byName(u.find(text, true, true, false, true)) : [];
      this.componentUpdate({ list });
    }, "members-search");
    return true;
  }
}

export default InMeetingInvite;
