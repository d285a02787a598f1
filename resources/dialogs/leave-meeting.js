import { BoxButton, boxFrame, BoxPage } from "./dialog-frame.js";

export class LeaveMeeting extends BoxPage {
  render() {
    const buttons = [
      BoxButton({ id: "leave", label: _("Leave meeting"), accent: true }),
      <button id="end" class="common wide red ellipsis">{_("End meeting for all")}</button>,
      BoxButton({ id: "cancel", label: _("Cancel") }),
    ];
    return boxFrame({ id: "leave-meeting", caption: _("Leave Meeting"), buttons: buttons });
  }
}

export default LeaveMeeting;
