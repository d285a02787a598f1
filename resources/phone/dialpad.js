// The phone's twelve keys with the contacts, call, end and backspace buttons around them.
export const PHONE_KEYS = [
  ["1", ""],
  ["2", "ABC"],
  ["3", "DEF"],
  ["4", "GHI"],
  ["5", "JKL"],
  ["6", "MNO"],
  ["7", "PQRS"],
  ["8", "TUV"],
  ["9", "WXYZ"],
  ["*", ""],
  ["0", "+"],
  ["#", ""],
];

// props: inCall, contactsEnabled. The pad tells its container by the bubbling event "dialpad-action" with
// {action: "key" (and digit), "plus", "call", "end", "backspace" or "contacts"}; a container that takes the "+" of a
// held "0" sets the event's `taken`. Holding "0" (the mouse's repeat tick) asks for "+" once per press; a release
// outside the key forgets the hold.
export class Dialpad extends Element {
  this(props) {
    this.props = props;
  }

  tell(action, digit) {
    const detail = { action, digit, taken: false };
    this.dispatchEvent(new CustomEvent("dialpad-action", { bubbles: true, detail }));
    return detail.taken;
  }

  ["on mousedown at button.key"](evt, el) {
    this.pressed = el.getAttribute("value");
    this.plusGiven = false;
    // The release may come anywhere: one outside the pressed key forgets the hold.
    const release = (up) => {
      document.removeEventListener("mouseup", release, true);
      const key = up.target && up.target.closest ? up.target.closest("button.key") : null;
      if (!key || !this.contains(key) || key.getAttribute("value") !== this.pressed) this.plusGiven = false;
      this.pressed = undefined;
    };
    document.addEventListener("mouseup", release, true);
    if (this.pressed === "0") {
      this.timer(600, () => {
        if (this.pressed === "0" && !this.plusGiven && this.tell("plus")) this.plusGiven = true;
      }, "plus");
    }
    return false;
  }

  ["on click at button.key"](evt, el) {
    if (this.plusGiven) {
      this.plusGiven = false;
      return true;
    }
    this.tell("key", el.getAttribute("value"));
    return true;
  }

  ["on click at button.start-call"]() {
    this.tell("call");
    return true;
  }

  ["on click at button.end-call"]() {
    this.tell("end");
    return true;
  }

  ["on click at button.backspace"]() {
    this.tell("backspace");
    return true;
  }

  ["on click at button.contacts"]() {
    this.tell("contacts");
    return true;
  }

  render() {
    const { inCall, contactsEnabled } = this.props;
    return (
      <div class="phone-dialpad">
        <div class="keys">
          {PHONE_KEYS.map(([key, letters]) => (
            <button class="key" value={key}>
              <span class="digit">{key}</span>
              <span class="letters">{letters}</span>
            </button>
          ))}
        </div>
        <div class="actions">
          {inCall ? (
            <button class="end-call" title={_("End call")} />
          ) : (
            [
              <button class="contacts" title={_("Contacts")} hidden={contactsEnabled ? undefined : ""} />,
              <button class="start-call" title={_("Start call")} />,
              <button class="backspace" aria-label={_("Delete")} />,
            ]
          )}
        </div>
      </div>
    );
  }
}
