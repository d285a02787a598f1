// The feedback form: the issues and two comments go to the service with "Submit feedback".
import { boxFrame, BoxPage, closeDialog } from "../../dialogs/dialog-frame.js";
import { popupState, popups } from "./popup-state.js";

const GROUPS = [
  [
    "Audio issues",
    [
      ["issue_audio_not_hear_me", "Others could not hear me"],
      ["issue_audio_not_hear_others", "I could not hear others"],
      ["issue_audio_poor_quality", "Poor audio quality"],
    ],
  ],
  [
    "Video issues",
    [
      ["issue_video_not_see_me", "Others could not see me"],
      ["issue_video_not_see_others", "I could not see others"],
      ["issue_video_poor_quality", "Poor video quality"],
    ],
  ],
];

export class FeedbackPopup extends BoxPage {
  constructor(props) {
    super();
    this.busy = !!popupState().busy;
  }

  // The form as the native side reads it: the toggles as flags, the two texts as typed.
  formValue() {
    const value = {};
    for (const [, toggles] of GROUPS) {
      for (const [name] of toggles) {
        const box = this.querySelector('input[name="' + name + '"]');
        value[name] = !!(box && box.checked);
      }
    }
    for (const name of ["missing_features", "additional_comment"]) {
      const input = this.querySelector('input[name="' + name + '"]');
      value[name] = input ? input.value : "";
    }
    return value;
  }

  ["on click at button#submit"]() {
    const p = popups();
    if (p) p.sendNegativeFeedback(this.formValue());
    closeDialog(this, "submit");
    return true;
  }

  ["on click at button#later"]() {
    closeDialog(this, true);
    return true;
  }

  render() {
    const disabled = this.busy ? "" : undefined;
    return boxFrame(
      { id: "feedback-popup", styleset: "modal-box post-meeting-popup", caption: "", buttons: [] },
      <div class="title">{_("Your feedback is important")}</div>,
      <div class="message">{_("Fill out our quick survey and help us learn how we can improve your conferencing experience.")}</div>,
      ...GROUPS.map(([group, toggles]) => (
        <fieldset class="issues" disabled={disabled}>
          <legend>{_(group)}</legend>
          {toggles.map(([name, label]) => (
            <label>
              <input type="checkbox" name={name} disabled={disabled} /> {_(label)}
            </label>
          ))}
        </fieldset>
      )),
      <label class="comment">
        {_("any missing features you would like to see?")}
        <input type="text" name="missing_features" placeholder={_("Optional")} disabled={disabled} />
      </label>,
      <label class="comment">
        {_("any additional comments you would like to share?")}
        <input type="text" name="additional_comment" placeholder={_("Optional")} disabled={disabled} />
      </label>,
      <div class="choices">
        <button id="submit" class="common" type="button" disabled={disabled}>
          {_("Submit feedback")}
        </button>
        <button id="later" class="common neutral" type="button" disabled={disabled}>
          {_("Maybe later")}
        </button>
      </div>
    );
  }
}

export default FeedbackPopup;
