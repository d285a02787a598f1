// What the box pages share: the frame of a box (caption, close control, form, buttons) and its answer, a bubbling
// "close-dialog" event, whose data is the answer; the dialog window showing the box closes with it.
export function closeDialog(element, answer) {
  element.dispatchEvent(new CustomEvent("close-dialog", { bubbles: true, detail: answer }));
}

// One button of a box: the accent one answers Enter.
export function BoxButton({ id, label, accent, extra, attrs }) {
  const classes = "common wide" + (accent ? "" : " neutral") + (extra ? " " + extra : "");
  return (
    <button id={id} class={classes} accesskey={accent ? "!Enter" : undefined} {...(attrs || {})}>
      {label}
    </button>
  );
}

// The frame of a box: header with the caption and a close control, the form and the buttons.
export function boxFrame({ id, caption, captionClass, styleset, buttons }, ...content) {
  return (
    <dialog id={id} class={styleset || "modal-box"} open="">
      <header>
        <caption class={captionClass}>{caption}</caption>
        <div class="close-control" role="window-close" />
      </header>
      <form>{content}</form>
      <footer>{buttons}</footer>
    </dialog>
  );
}

// A box page: its buttons answer with their action or id, the close control and Escape with "cancel", Enter with
// the accent button.
export class BoxPage extends Element {
  this(props) {
    this.props = props;
  }

  // Rendered HTML (Markdown, marked-up labels) is put in once the box is on screen.
  componentDidMount() {
    for (const el of this.querySelectorAll("[data-html]")) el.innerHTML = el.getAttribute("data-html");
  }

  ["on click at .close-control"]() {
    closeDialog(this, "cancel");
    return true;
  }

  ["on click at footer > button"](event, button) {
    closeDialog(this, button.getAttribute("action") || button.id);
    return true;
  }

  ["on keydown"](event) {
    if (event.key === "Escape") {
      closeDialog(this, "cancel");
      return true;
    }
    if (event.key !== "Enter") return false;
    const accent = this.querySelector('footer > button[accesskey="!Enter"]');
    if (!accent) return false;
    closeDialog(this, accent.getAttribute("action") || accent.id);
    return true;
  }
}
