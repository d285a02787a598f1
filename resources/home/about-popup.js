// The about box: name, version and the support page.
import { BoxButton, BoxPage, boxFrame, closeDialog } from "../dialogs/dialog-frame.js";
import { launch, screen } from "../backend.js";

function escapeAttribute(text) {
  return String(text || "").replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/</g, "&lt;");
}

export class AboutPopup extends BoxPage {
  render(props) {
    const about = (props.modalBox && props.modalBox.aboutData) || {};
    const support = _('Questions? Visit our <a class="support_link" href="%1%">Support Center</a>').format(
      escapeAttribute(about.url)
    );
    return (
      boxFrame({ id: "about", styleset: "modal-box about-popup", caption: about.appName, captionClass: "about_header", buttons: [BoxButton({ id: "host", label: _("OK") })] }, <div class="brand_logo" />,
        <div class="text">
          <div class="app_name">{about.appName}</div>
          <div class="version">{_("Version: %1%").format(about.appVersion || "")}</div>
          <div class="support" data-html={support} />
        </div>)
    );
  }

  ["on click at .version"]() {
    closeDialog(this, true);
    if (screen) screen.showSettings("updates");
    return true;
  }

  ["on click at a.support_link"](event, link) {
    launch(link.getAttribute("href"));
    return true;
  }
}

export default AboutPopup;
