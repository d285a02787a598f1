// The rename dialog of a broadcaster file: the name is edited without its known extension, which is put back.
import * as Backend from "../../../backend.js";
import { renamedFileName, splitFileName } from "./rules.js";

export default class BroadcasterRenameFilePopup extends Element {
  this(props) {
    this.props = props || {};
    const { edit, extension } = splitFileName(this.props.fileName);
    this.edit = edit;
    this.extension = extension;
  }
  render() {
    const empty = !renamedFileName(this.edit, this.extension);
    return (
      <div class="broadcaster-rename" styleset="broadcaster-rename-file-popup.css">
        <div class="caption">
          <span>{_("Rename")}</span>
          <i class="close" />
        </div>
        <input type="text" class="file-name" placeholder={_("Enter file name")} maxlength="255" dir="ltr" value={this.edit} />
        <div class="buttons">
          <button class="no" role="cancel-button">
            {_("No")}
          </button>
          <button class="yes" role="default-button" disabled={empty ? "" : undefined}>
            {_("Yes")}
          </button>
        </div>
      </div>
    );
  }
  ["on input at input.file-name"](evt, el) {
    this.componentUpdate({ edit: el.value });
    return true;
  }
  ["on click at button.no, .caption > .close"]() {
    this.dispatchEvent(new CustomEvent("close-dialog", { bubbles: true, detail: null }));
    return true;
  }
  ["on keydown"](evt) {
    if (evt.key !== "Enter") return false;
    this.$("button.yes").click();
    return true;
  }
  ["on click at button.yes"]() {
    const name = renamedFileName(this.edit, this.extension);
    if (!name) return true;
    const broadcaster = Backend.meeting && Backend.meeting.broadcaster;
    if (broadcaster) broadcaster.updateFile({ id: this.props.fileId, description: name });
    this.dispatchEvent(new CustomEvent("close-dialog", { bubbles: true, detail: name }));
    return true;
  }
}
