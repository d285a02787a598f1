// The one-line records of a chat: a call with its duration and recording, a member joining or leaving.
import * as Backend from "../../../backend.js";
import { formatTime } from "../../date-formatter.js";
import { formatMessageContent } from "../common.js";
import { ReaderContainer } from "../common/readers.js";
import { MessageBase, dateOf, textOf } from "./message-base.js";
import { readersIn } from "./message.js";

// The readers the list read with its facts for the render it asked for; a render of the view alone asks the chat.
function readersOf(view, message) {
  const readers = readersIn(view.facts, message);
  view.facts = null;
  return readers;
}

function lineAttributes(view) {
  return { class: "chat_message", attendee_chat: view.attendeeChat ? "" : undefined };
}

function timeOf(message) {
  const date = dateOf(message);
  return <span class="time">{date ? formatTime(date) : ""}</span>;
}

// The first recording's player, when the call has one.
export function recordingURL(message) {
  const info = message && message.call_info;
  const recordings = info && Array.isArray(info.recordings) ? info.recordings : [];
  const first = recordings[0];
  return first && typeof first === "object" ? textOf(first.player_url) : undefined;
}

export class CallMessage extends MessageBase {
  render() {
    const message = this.message || {};
    const summary = formatMessageContent(message);
    const recording = recordingURL(message);
    return (
      <callmessage {...lineAttributes(this)}>
        <div class="line">
          <span class="summary">{textOf(summary.first)}</span>
          {summary.second ? <span class="duration">{textOf(summary.second)}</span> : null}
          {timeOf(message)}
        </div>
        {recording !== undefined ? (
          <div class="recording">
            {_("Click") + " "}
            {Backend.isLaunchable(recording) ? (
              <a class="recording_link" href={recording}>
                {_("here")}
              </a>
            ) : (
              <span class="recording_link">{_("here")}</span>
            )}
            {" " + _("to open recording")}
          </div>
        ) : null}
        <ReaderContainer chat={this.chat} message={message} readers={readersOf(this, message)} />
      </callmessage>
    );
  }
}

function memberLine(tag, view) {
  const message = view.message || {};
  return JSX(
    tag,
    lineAttributes(view),
    <div class="line">
      <span class="summary">{textOf(formatMessageContent(message).first)}</span>
      {timeOf(message)}
    </div>,
    <ReaderContainer chat={view.chat} message={message} readers={readersOf(view, message)} />
  );
}

export class JoinMessage extends MessageBase {
  render() {
    return memberLine("joinmessage", this);
  }
}

export class LeaveMessage extends MessageBase {
  render() {
    return memberLine("leavemessage", this);
  }
}
