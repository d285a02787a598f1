// The one-time contribution offer.
import { boxFrame, BoxPage, closeDialog } from "../../dialogs/dialog-frame.js";

export class ContributionPopup extends BoxPage {
  ["on click at button#contribute"]() {
    closeDialog(this, "contribute");
    return true;
  }

  render(props) {
    const box = props.modalBox || {};
    return boxFrame(
      { id: "limited-upgrade", styleset: "modal-box post-meeting-popup contribution", caption: box.title, buttons: [] },
      <img class="banner" src="meeting/post-meeting-popup/contribution-banner.svg" alt="" />,
      <div class="title">{_("Help us provide free communications")}</div>,
      <div class="message">
        {_(
          "It is our mission to make sure charities, volunteers, and students all over the world have access to world class communication tools. Your contributions help us do that."
        )}
      </div>,
      <button id="contribute" class="common wide" type="button">
        {_("Contribute")}
      </button>
    );
  }
}

export default ContributionPopup;
