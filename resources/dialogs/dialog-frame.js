// What the box pages share: the frame of a box (caption, close control, form, buttons) and its answer, a bubbling
// "close-dialog" event that the window showing the box turns into the box's response.
export function closeDialog(element, answer) {
  element.dispatchEvent(new CustomEvent("close-dialog", { bubbles: true, detail: { answer } }));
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

export class BoxFrame extends Element {
  this(props, kids) {
    this.props = props;
    this.kids = kids;
  }

  render(props, kids) {
    const { id, caption, styleset, buttons } = props;
    return (
      <dialog id={id} class={styleset || "modal-box"} open="">
        <header>
          <caption>{caption}</caption>
          <div class="close-control" role="window-close" />
        </header>
        <form>{kids}</form>
        <footer>{buttons}</footer>
      </dialog>
    );
  }

  ["on click at .close-control"](event) {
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
    if (event.key === "Enter") {
      const accent = this.querySelector('footer > button[accesskey="!Enter"]');
      if (accent) {
        closeDialog(this, accent.getAttribute("action") || accent.id);
        return true;
      }
    }
    return false;
  }
}
