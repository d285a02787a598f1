// One entry of the call history: who, which way, when, and its menu.
import { chats, contacts, phone } from "../backend.js";
import { callSign, shortDateTime } from "./rules.js";

// The menu's entries for an entry: [action, label] by what the phone allows.
export function historyMenu(item, state) {
  const entries = [];
  if (state.canStartCall) entries.push(["call", _("Call")]);
  if (state.smsEnabled && chats) entries.push(["sms", _("Send SMS")]);
  entries.push(["copy", _("Copy number")]);
  if (state.contactsEnabled && contacts && contacts.phone) {
    entries.push(item.blocked ? ["unblock", _("Unblock")] : ["block", _("Block")]);
  }
  entries.push(["delete", _("Delete")]);
  return entries;
}

export class HistoryItemPopup extends Element {
  this(props) {
    this.props = props;
  }
  render() {
    return (
      <menu class="history-item-popup">
        {this.props.entries.map(([action, label]) => (
          <li action={action}>{label}</li>
        ))}
      </menu>
    );
  }
}

export class HistoryItem extends Element {
  this(props) {
    this.props = props;
  }

  act(action) {
    const item = this.props.item;
    this.menuShown = false;
    this.componentUpdate();
    const list = contacts ? contacts.phone : undefined;
    switch (action) {
      case "call":
        item.callTo();
        break;
      case "sms":
        if (chats) chats.startSMSChat(item.phoneNumber);
        break;
      case "copy":
        Clipboard.writeText(item.phoneNumberFormatted || item.phoneNumber || "");
        break;
      case "block":
        // Asks first, and blocks the phone contact that has the number when there is one.
        if (list) list.blockNumber(item.phoneNumber, true, true);
        break;
      case "unblock":
        if (list) list.unblockNumber(item.phoneNumber);
        break;
      case "delete":
        item.deleteItem();
        break;
    }
  }

  ["on click at menu.history-item-popup li"](evt, el) {
    this.act(el.getAttribute("action"));
    return true;
  }
  ["on click at .names"]() {
    const item = this.props.item;
    document.dispatchEvent(new CustomEvent("phone-number-selected", { detail: item.phoneNumberFormatted }));
    item.useResource();
    return true;
  }
  ["on dblclick at .names"]() {
    this.props.item.callTo();
    return true;
  }
  ["on click at button.more"]() {
    this.menuShown = !this.menuShown;
    this.componentUpdate();
    return true;
  }

  render() {
    const item = this.props.item;
    const state = (phone && phone.getState()) || {};
    const count = item.totalCount | 0;
    const sign = callSign(item);
    return (
      <div class="history-item" resource-id={String(item.resourceId)} new={item.isNewUI ? "" : undefined}>
        {sign ? <i class={"sign " + sign} /> : <i class="sign" />}
        <div class="names">
          <div class="primary">
            {item.primaryIdentifier || ""}
            {count > 1 ? " (" + count + ")" : ""}
          </div>
          {item.isNewUI ? <div class="missed">{_("Missed")}</div> : null}
          <div class="secondary">{item.secondaryIdentifier || ""}</div>
        </div>
        <div class="time">{shortDateTime(item.startTime)}</div>
        {item.status === 1 && item.duration > 0 ? (
          <div class="duration">{item.formatDuration(item.duration)}</div>
        ) : null}
        <button class="more" title={_("More")} />
        {this.menuShown ? <HistoryItemPopup entries={historyMenu(item, state)} /> : null}
      </div>
    );
  }
}
