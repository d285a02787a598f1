// The low-revenue plan's offer: reactivate an expired trial or upgrade before it expires; the button opens the cart.
import * as Backend from "../../backend.js";
import { boxFrame, BoxPage, closeDialog } from "../../dialogs/dialog-frame.js";

// The state by its name; a number is looked up here too.
const STATES = ["none", "audio_only", "reactivation_needed", "expire_x_days"];

function daysTitle(days) {
  const text = Backend.i18n && Backend.i18n.getFreeTrialExpiresDays ? Backend.i18n.getFreeTrialExpiresDays(days) : "";
  return String(text || "").replace(/<[^>]*>/g, "");
}

function texts(info) {
  const state = typeof info.lowARPUState === "number" ? STATES[info.lowARPUState] : info.lowARPUState;
  switch (state) {
    case "reactivation_needed":
      return {
        title: _("Your Free Trial has Expired"),
        text: _(
          "Reactivate your account to gain access to video, screen sharing, and other award-winning features. Best of all your subscription help others who can't pay, communicate for free."
        ),
        button: _("Reactivate"),
      };
    case "expire_x_days":
      return {
        title: daysTitle(Number(info.days) || 0),
        text: _(
          "Upgrade your account to gain access to video, screen sharing, and other award-winning features. Best of all your subscription helps others who can't pay, communicate for free."
        ),
        button: _("Upgrade"),
      };
    default:
      return { title: "", text: "", button: "" };
  }
}

export class LowArpuPopup extends BoxPage {
  ["on click at button#cart"]() {
    const home = Backend.screen ? Backend.screen.home : undefined;
    if (home && typeof home.cart === "function") home.cart();
    closeDialog(this, true);
    return true;
  }

  render(props) {
    const box = props.modalBox || {};
    const t = texts(box.lowARPUInfo || {});
    return boxFrame(
      { id: "low-arpu-popup", styleset: "modal-box post-meeting-popup", caption: "", buttons: [] },
      <div class="title">{t.title}</div>,
      <img class="banner" src="meeting/post-meeting-popup/low-arpu-banner.svg" alt="" />,
      <div class="message">{t.text}</div>,
      <button id="cart" class="common wide" type="button">
        {t.button}
      </button>
    );
  }
}

export default LowArpuPopup;
