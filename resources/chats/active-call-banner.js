// The banner of a meeting that runs while the main window shows another screen: what it is, how long it has run,
// and the ways back to it or out of it.
import * as Backend from "../backend.js";
import { ConferenceDuration } from "../libs/controls.js";
import { AudioButton } from "../meeting/toolbar.js";

// The attendee chat's main name, else the meeting link; empty without a meeting.
export function captionOf(meeting) {
  if (!meeting) return "";
  const chat = meeting.attendeeChat;
  if (chat) return String((chat.name && chat.name.main) ?? "");
  const link = meeting.meetingURL;
  return link ? Backend.format(_("Meeting ID: %1%"), link) : "";
}

export class ActiveCallBanner extends Element {
  // The caption is read once: the banner lives only while the body shows it.
  this(props) {
    this.props = props;
    if (this.caption === undefined) this.caption = captionOf(Backend.acquireMeeting());
  }
  render() {
    return (
      <div class="active-call-banner" id="active-call">
        <div class="caption">
          <div class="name" dir="auto">{this.caption}</div>
          <div class="status">
            <ConferenceDuration />
          </div>
        </div>
        <div class="active-call-response">
          <button class="leave" name="leave">
            <i class="icon" />
            <caption>{_("Leave")}</caption>
          </button>
          <AudioButton banner />
          <button class="back-to-call" name="back-to-call">{_("Back to call")}</button>
        </div>
      </div>
    );
  }
  ["on click at button[name=leave]"]() {
    const meeting = Backend.acquireMeeting();
    if (meeting) meeting.stop();
    return true;
  }
  ["on click at button[name=back-to-call]"]() {
    const meeting = Backend.acquireMeeting();
    if (meeting && meeting.inMeeting && Backend.screen) Backend.screen.backToCall();
    return true;
  }
}
