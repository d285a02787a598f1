// The line above the editor that tells why messaging is limited in a meeting's chat.
import { isMessagesForbiddenF, isMessagesRestrictedF } from "./common.js";

export function restrictionText(chat) {
  if (isMessagesForbiddenF(chat.policy)) return _("The host disabled messaging for this meeting");
  if (isMessagesRestrictedF(chat.policy)) return _("The host has limited who can receive your messages");
  return "";
}

export function RestrictedPanel(props) {
  const text = props && props.chat ? restrictionText(props.chat) : "";
  return <div class="restricted-panel">{text}</div>;
}
