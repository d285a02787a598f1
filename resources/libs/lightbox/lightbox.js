// Layers inside the current window: modal ones that hold the window's input until they close, and popups.

function valueOf(layer) {
  if (layer.value !== undefined) return layer.value;
  const form = layer.querySelector("form");
  if (!form) return undefined;
  const out = {};
  for (const [k, v] of new FormData(form)) out[k] = v;
  return out;
}

function compact() {
  return typeof Window.this.isCompact === "function" && Window.this.isCompact();
}

function show(jsxDialog, styleset, modal) {
  const layer = Element.create(jsxDialog);
  if (!layer.hasAttribute("styleset")) layer.classList.add(styleset);
  const root = document.documentElement;
  if (modal && compact()) {
    const [, , width, height] = Window.this.screenBox("workarea");
    const ratio = window.devicePixelRatio || 1;
    root.style.setProperty("--max-width-on-screen", Math.round((width * 3) / 4 / ratio) + "px");
    root.style.setProperty("--max-height-on-screen", Math.round((height * 3) / 4 / ratio) + "px");
    root.classList.add("compact");
  }
  root.classList.add("dialog-shown");
  document.body.append(layer);
  Element.mounted(layer);
  layer.state.expanded = true;
  layer.timer(20, () => {
    layer.state.visited = true;
  });

  const focus = document.activeElement;
  // Everything but the layer stops taking input while a modal layer is up.
  const held = modal ? Array.from(document.body.children).filter((el) => el !== layer && !el.inert) : [];
  for (const el of held) el.inert = true;

  let onclose = null;
  let closed = false;
  const close = (value) => {
    if (closed) return;
    closed = true;
    for (const el of held) el.inert = false;
    if (modal) document.removeEventListener("keydown", onKey, true);
    if (focus && focus.isConnected && typeof focus.focus === "function") focus.focus();
    Element.unmounting(layer);
    layer.remove();
    if (!document.querySelector(".lightbox-shown")) root.classList.remove("dialog-shown");
    if (onclose) onclose(value);
  };
  layer.classList.add("lightbox-shown");

  const onKey = (evt) => {
    if (evt.key !== "Escape") return;
    const cancel = layer.querySelector("#cancel");
    if (cancel) cancel.click();
    else console.warn("DIALOG: No button with id:", "cancel");
    evt.stopPropagation();
    evt.preventDefault();
  };
  if (modal) {
    document.addEventListener("keydown", onKey, true);
    layer.on("click", "footer button", (evt, button) => {
      close(button.id === "ok" && valueOf(layer) !== undefined ? valueOf(layer) : button.id);
      return true;
    });
    layer.on("close-dialog", (evt) => {
      close(evt.data);
      return true;
    });
  }
  return {
    close: () => close("cancel"),
    set onclose(fn) {
      onclose = fn;
    },
  };
}

export function lightboxAsync(jsxDialog) {
  return show(jsxDialog, "lightbox-dialog", true);
}

export function lightboxPopup(jsxDialog) {
  return show(<div>{jsxDialog}</div>, "lightbox-popup", false);
}

// The blocking form: the page waits for the value (a page engine cannot run a nested event loop).
export function lightbox(jsxDialog) {
  return new Promise((resolve) => {
    lightboxAsync(jsxDialog).onclose = resolve;
  });
}
