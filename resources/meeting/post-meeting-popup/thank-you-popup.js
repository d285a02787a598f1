// Thanks for the feedback.
import { boxFrame, BoxPage, closeDialog } from "../../dialogs/dialog-frame.js";

export class ThankYouPopup extends BoxPage {
  ["on click at button#thanks-ok"]() {
    closeDialog(this, true);
    return true;
  }

  render() {
    return boxFrame(
      { id: "thank-you-popup", styleset: "modal-box post-meeting-popup", caption: "", buttons: [] },
      <img class="banner" src="meeting/post-meeting-popup/thank-you.svg" alt="" />,
      <div class="title">{_("Thank you for your feedback! ")}</div>,
      <div class="message">
        {_("You’re helping to bring high-quality communication tools to charities, nonprofits and students all around the world.")}
      </div>,
      <button id="thanks-ok" class="common wide" type="button">
        {_("Ok")}
      </button>
    );
  }
}

export default ThankYouPopup;
