// How was the meeting: "Positive" sends the positive answer, "Negative" leads to the form and sends nothing.
import { boxFrame, BoxPage, closeDialog } from "../../dialogs/dialog-frame.js";
import { popups } from "./popup-state.js";

export class SurveyPopup extends BoxPage {
  ["on click at button#positive"]() {
    const p = popups();
    if (p) p.sendPositiveFeedback();
    closeDialog(this, "positive");
    return true;
  }

  ["on click at button#negative"]() {
    closeDialog(this, "feedback");
    return true;
  }

  render() {
    return boxFrame(
      { id: "survey-popup", styleset: "modal-box post-meeting-popup", caption: "", buttons: [] },
      <div class="title">{_("How was your meeting?")}</div>,
      <div class="message">{_("Fill out our survey and help us learn how we can improve your conferencing experience.")}</div>,
      <div class="choices">
        <button id="positive" class="common" type="button">
          {_("Positive")}
        </button>
        <button id="negative" class="common neutral" type="button">
          {_("Negative")}
        </button>
      </div>
    );
  }
}

export default SurveyPopup;
