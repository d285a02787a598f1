// What every view of a record shares: its message value, its chat and the list's facts of the record; keeping the
// newest record in sight while sizes change.
const SCROLL_DELAY_MS = 20;

// One observer for every view: an observer each cost a list of hundreds of views dearly as it scrolled.
let sizes = null;
function sizeObserver() {
  if (!sizes && typeof ResizeObserver === "function") {
    sizes = new ResizeObserver((entries) => {
      for (const entry of entries) if (typeof entry.target.sizeChanged === "function") entry.target.sizeChanged();
    });
  }
  return sizes;
}

export class MessageBase extends Element {
  this(props) {
    this.props = props;
    this.message = props.message;
    this.chat = props.chat;
    this.index = props.index;
    this.selected = !!props.selected;
    this.attendeeChat = !!props.attendeeChat;
    this.minimized = !!props.minimized;
    this.facts = props.facts || null;
    this.sizeSeen = this.sizeSeen || false;
    if (typeof this.setAttribute === "function") this.markKey();
  }

  // A new value of the same message: drawn again in place.
  update(message) {
    this.componentUpdate({ message });
  }

  // The list finds a record's element by its key attribute.
  markKey() {
    const id = this.message && this.message.id;
    if (id !== undefined && id !== null) this.setAttribute("key", String(id));
  }

  // The list's last view: the list shows its end and nothing follows this record.
  isLast() {
    const list = this.closest("message-list");
    if (!list || !list.hasAttribute("atend")) return false;
    const item = this.parentElement && this.parentElement.localName === "message-plus" ? this.parentElement : this;
    return !item.nextElementSibling;
  }

  componentDidMount() {
    this.markKey();
    this.keepInSightIfLast();
    const observer = sizeObserver();
    if (observer) {
      this.sizeObserver = observer;
      observer.observe(this);
    }
  }

  keepInSightIfLast() {
    this.timer(SCROLL_DELAY_MS, () => {
      if (this.isLast()) this.scrollIntoView({ block: "end" });
      return false;
    }, "scroll-if-last");
  }

  // The list drew this view again for another record: from here on it behaves as a view just made for it, whose
  // first size is the one it is born with.
  restart() {
    this.sizeSeen = false;
    this.keepInSightIfLast();
    if (this.sizeObserver) {
      this.sizeObserver.unobserve(this);
      this.sizeObserver.observe(this);
    }
  }

  componentWillUnmount() {
    if (this.sizeObserver) this.sizeObserver.unobserve(this);
    this.sizeObserver = null;
  }

  sizeChanged() {
    // The observer reports the size the view was born with; only later changes count.
    if (!this.sizeSeen) {
      this.sizeSeen = true;
      return;
    }
    if (this.isLast()) this.scrollIntoView({ block: "end" });
    else this.post(new Event("message-size-changed", { bubbles: true, data: this.message }));
  }
}

// The send time of a message (a date, or milliseconds since 1970), or undefined.
export function dateOf(message) {
  const value = message && message.date;
  if (value === undefined || value === null || value === "") return undefined;
  const date = value instanceof Date ? value : new Date(value);
  return Number.isNaN(date.getTime()) ? undefined : date;
}

export function textOf(value) {
  return typeof value === "string" ? value : value === undefined || value === null ? "" : String(value);
}
