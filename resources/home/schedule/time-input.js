// A time of day without seconds, with a clock button that pops up a second time input below the field.
import { showPopup } from "../popup.js";

const DISMISS_GRACE_MS = 400;

function hhmm(date) {
  return String(date.getHours()).padStart(2, "0") + ":" + String(date.getMinutes()).padStart(2, "0");
}

export class TimeInput extends Element {
  constructor(props) {
    super();
    this.popupShown = false;
    this.popup = null;
    this.dateValue = props.value ? new Date(props.value.getTime()) : new Date();
    this.systemLang = props.lang || "en";
  }

  get value() {
    return this.dateValue;
  }

  componentWillUnmount() {
    if (this.popup) this.popup.close();
  }

  render() {
    return (
      <div class="time-input">
        <input type="time" name="time" step="60" value={hhmm(this.dateValue)} lang={this.systemLang} />
        <button type="button" class="clock" id="time-popup" />
      </div>
    );
  }

  setTime(text) {
    const m = /^(\d{1,2}):(\d{2})/.exec(text || "");
    if (!m) return;
    const next = new Date(this.dateValue.getTime());
    next.setHours(Number(m[1]), Number(m[2]));
    this.dateValue = next;
    if (this.popupShown) {
      this.componentUpdate();
      const other = this.popup && this.popup.element.querySelector("input");
      if (other) other.value = hhmm(next);
    }
    this.dispatchEvent(new Event("change", { bubbles: true }));
  }

  ["on input at input[name=time]"](event, input) {
    this.setTime(input.value);
    return true;
  }

  ["on change at input[name=time]"]() {
    return true;
  }

  ["on wheel at input"]() {
    return true;
  }

  ["on click at button#time-popup"](event, button) {
    if (this.popupShown) return true;
    const popup = showPopup(
      this.querySelector("input"),
      <div class="time-popup">
        <input type="time" step="60" value={hhmm(this.dateValue)} />
      </div>,
      {
        popupAt: 7,
        anchorAt: 1,
        onready: () => (this.popupShown = true),
        ondismiss: () => {
          this.popup = null;
          this.timer(DISMISS_GRACE_MS, () => {
            this.popupShown = false;
          }, "dismissed");
        },
      }
    );
    popup.element.addEventListener("input", (evt) => this.setTime(evt.target.value));
    this.popup = popup;
    return true;
  }
}
