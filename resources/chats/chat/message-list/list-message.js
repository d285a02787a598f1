// The view of one record of the message list, by its type; a record that opens a day comes after its date marker.
import { MT_CALL, MT_JOIN, MT_LEAVE, MT_TEXT } from "../common.js";
import { DateMarker } from "./date-marker.js";
import { Message } from "./message.js";
import { CallMessage, JoinMessage, LeaveMessage } from "./system-messages.js";

const VIEWS = { [MT_TEXT]: Message, [MT_CALL]: CallMessage, [MT_JOIN]: JoinMessage, [MT_LEAVE]: LeaveMessage };

export function viewOf(message) {
  const type = message && typeof message === "object" ? message.type : undefined;
  return Object.prototype.hasOwnProperty.call(VIEWS, type) ? VIEWS[type] : undefined;
}

// props: message, chat, index, selected, attendeeChat, minimized. A record of another type draws nothing but its
// date marker.
export function ListMessage(props) {
  const message = props.message || {};
  const View = viewOf(message);
  const view = View ? <View {...props} key={message.id} /> : null;
  if (message.isNewDay) {
    return (
      <message-plus key={message.id}>
        <DateMarker message={message} />
        {view}
      </message-plus>
    );
  }
  return view || <message-plus key={message.id} empty="" />;
}
