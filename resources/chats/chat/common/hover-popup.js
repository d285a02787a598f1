// A popup that follows the pointer over an element: made on the first hover, shown while the pointer is over the
// element or the popup, and dropped 300 ms after the pointer has left both.
const CLOSE_DELAY_MS = 300;

export class HoverPopup {
  // owner: the element hovered; content: a function giving the popup's markup when it opens.
  constructor(owner, content) {
    this.owner = owner;
    this.content = content;
    this.popup = null;
    this.overPopup = false;
    this.closeTimer = "hover-popup-close";
  }

  enter() {
    this.owner.timer(0, null, this.closeTimer);
    if (this.popup) return;
    const popup = this.owner.popup(this.content(), { anchorAt: 8, popupAt: 2, autoClose: true });
    popup.addEventListener("mouseenter", () => {
      this.overPopup = true;
      this.owner.timer(0, null, this.closeTimer);
    });
    popup.addEventListener("mouseleave", () => {
      this.overPopup = false;
      this.leave();
    });
    popup.addEventListener("popupdismissed", () => this.forget(popup));
    this.owner.addEventListener("popupdismissed", () => this.forget(popup), { once: true });
    this.popup = popup;
  }

  leave() {
    if (!this.popup) return;
    this.owner.timer(
      CLOSE_DELAY_MS,
      () => {
        if (!this.overPopup) this.close();
        return false;
      },
      this.closeTimer
    );
  }

  close() {
    const popup = this.popup;
    this.popup = null;
    this.overPopup = false;
    if (popup && typeof popup.closePopup === "function") popup.closePopup();
  }

  forget(popup) {
    if (this.popup === popup) {
      this.popup = null;
      this.overPopup = false;
    }
  }
}
