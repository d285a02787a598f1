// The decision service's picture ad: a click opens its link and closes the box; the hidden pixel counts the view.
import * as Backend from "../../backend.js";
import { boxFrame, BoxPage, closeDialog } from "../../dialogs/dialog-frame.js";
import { popupState } from "./popup-state.js";

// The picture for the screen: the double-size file up to a scale of 2, the plain one above, the plain one when the
// chosen file has no address.
export function adPicture(entry, scale) {
  const plain = (entry && entry.media_file) || {};
  const chosen = scale > 2 ? plain : (entry && entry.media_file_x2) || {};
  return { url: chosen.url || plain.url || "", width: plain.width, height: plain.height };
}

export class AdsPopup extends BoxPage {
  constructor(props) {
    super();
    const content = popupState().content || {};
    this.entry = (content.image && content.image.desktop_vertical) || {};
  }

  ["on click at img.ad"]() {
    if (this.entry.link) Backend.launch(this.entry.link);
    closeDialog(this, "open-url");
    return true;
  }

  render() {
    const picture = adPicture(this.entry, globalThis.devicePixelRatio || 1);
    return boxFrame(
      { id: "ads-popup", styleset: "modal-box post-meeting-popup ads-popup", caption: "", buttons: [] },
      picture.url ? <img class="ad" src={picture.url} width={picture.width} height={picture.height} alt="" /> : <div class="ad empty" />,
      this.entry.impression_pixel ? <img class="impression" src={this.entry.impression_pixel} width="1" height="1" alt="" /> : null
    );
  }
}

export default AdsPopup;
