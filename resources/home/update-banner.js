// The banner above the view while an update is available.
import { screen } from "../backend.js";

export class UpdateBanner extends Element {
  render() {
    return (
      <div class="update_banner update-banner">
        <div class="spacer" />
        <div
          class="label"
          state-html={_("New version is available <label class=\"update_link\">Update</label>")}
        />
        <div class="spacer" />
        <div class="close_update_banner close-control" />
      </div>
    );
  }

  ["on click at .update_link"]() {
    screen.showSettings();
    return true;
  }

  ["on click at .close_update_banner"]() {
    screen.closeUpdateBanner();
    return true;
  }
}
