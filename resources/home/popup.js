// Popups over the window: an element placed with one of its points (the keypad numbers: 7 top-left, 9 top-right,
// 5 centre, 1 bottom-left, 3 bottom-right) on a point of its anchor, dismissed by a press outside it or Escape.

const POINTS = {
  1: [0, 1],
  2: [0.5, 1],
  3: [1, 1],
  4: [0, 0.5],
  5: [0.5, 0.5],
  6: [1, 0.5],
  7: [0, 0],
  8: [0.5, 0],
  9: [1, 0],
};

function point(n) {
  return POINTS[n] || POINTS[7];
}

// Shows the node as a popup; onready runs once it is placed, ondismiss once it is gone. Returns the handle
// { element, close }.
export function showPopup(anchor, node, { popupAt = 7, anchorAt = 1, onready, ondismiss } = {}) {
  const el = Element.create(node);
  el.classList.add("popup");
  el.style.position = "fixed";
  el.style.left = "0px";
  el.style.top = "0px";
  el.style.zIndex = "20";
  document.body.append(el);
  Element.mounted(el);

  const place = () => {
    const a = anchor.getBoundingClientRect();
    const p = el.getBoundingClientRect();
    const [ax, ay] = point(anchorAt);
    const [px, py] = point(popupAt);
    const x = Math.max(0, Math.min(window.innerWidth - p.width, a.left + ax * a.width - px * p.width));
    const y = Math.max(0, Math.min(window.innerHeight - p.height, a.top + ay * a.height - py * p.height));
    el.style.left = Math.round(x) + "px";
    el.style.top = Math.round(y) + "px";
  };
  place();

  let closed = false;
  const onDown = (evt) => {
    if (!el.contains(evt.target)) close();
  };
  const onKey = (evt) => {
    if (evt.key === "Escape") close();
  };
  function close() {
    if (closed) return;
    closed = true;
    document.removeEventListener("mousedown", onDown, true);
    document.removeEventListener("keydown", onKey, true);
    Element.unmounting(el);
    el.remove();
    if (ondismiss) ondismiss();
  }
  document.addEventListener("mousedown", onDown, true);
  document.addEventListener("keydown", onKey, true);
  if (onready) onready();
  return { element: el, close, place };
}
