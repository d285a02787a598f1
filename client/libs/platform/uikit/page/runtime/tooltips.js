// ---- Tooltips: the page draws the tooltip of an element with a title itself, in place of the view's own. The
// view's follows the pointer, so at a toolbar along the window's foot it lay over the very button it explained,
// and it stayed until the pointer moved again, long after its element had gone. This one is placed by the
// element's box, on the side of it with more room, and goes as soon as its element is pressed, left, hidden,
// untitled or removed. The title stays on the element for assistive technology.

const TOOLTIP_DELAY_MS = 500;
// Moving on to another titled element within this time after a tooltip shows the next one at once.
const TOOLTIP_BROWSE_MS = 500;
const TOOLTIP_GAP = 6;
// The pointer's own height below its hot spot, for an element too tall to place a tooltip beside.
const TOOLTIP_CURSOR = 16;

const tooltip = {
  owner: null, // the titled element under the pointer, its tooltip shown or due
  shown: false,
  timer: 0,
  node: null,
  observer: null,
  dismissed: null, // pressed while under the pointer: no tooltip again until the pointer goes elsewhere
  pointer: null,
  hiddenAt: -Infinity,
  recheck: 0, // the frame that looks at the element again after the page changed
};

// The element whose title the pointer shows: the nearest with a title; an empty title there means none.
function titledAt(target) {
  for (let el = target; el && el.nodeType === 1; el = el.parentElement) {
    if (!el.hasAttribute("title")) continue;
    return el.getAttribute("title").trim() ? el : null;
  }
  return null;
}

function showable(el) {
  if (!el.isConnected || !el.hasAttribute("title") || !el.getAttribute("title").trim()) return false;
  if (el.getClientRects().length === 0) return false;
  return getComputedStyle(el).visibility !== "hidden";
}

function hideTooltip() {
  if (tooltip.timer) clock.clearTimeout(tooltip.timer);
  tooltip.timer = 0;
  if (tooltip.observer) tooltip.observer.disconnect();
  if (tooltip.recheck) cancelAnimationFrame(tooltip.recheck);
  tooltip.recheck = 0;
  if (tooltip.shown) tooltip.hiddenAt = Date.now();
  tooltip.shown = false;
  tooltip.owner = null;
  if (tooltip.node) tooltip.node.remove();
}

function dismissTooltip(evt) {
  tooltip.dismissed = tooltip.owner || titledAt(evt.target);
  hideTooltip();
}

function tooltipNode() {
  if (tooltip.node) return tooltip.node;
  const node = document.createElement("div");
  node.className = "uikit-tooltip";
  node.setAttribute("role", "tooltip");
  // The title on the element already gives its text to assistive technology.
  node.setAttribute("aria-hidden", "true");
  node.style.cssText =
    "all: initial; position: fixed; z-index: 2147483647; pointer-events: none; box-sizing: border-box;" +
    "padding: 4px 8px; border-radius: 5px; background: rgb(40, 40, 40); color: rgb(255, 255, 255);" +
    "font: 13px sans-serif; line-height: 1.35; white-space: pre-line; overflow-wrap: break-word;" +
    "box-shadow: 0 1px 4px rgba(0, 0, 0, 0.35);";
  tooltip.node = node;
  return node;
}

// On the side of the element (or, for one too tall, of the pointer) with more room, inside the window.
function placeTooltip(node, owner) {
  const box = owner.getBoundingClientRect();
  const vw = window.innerWidth;
  const vh = window.innerHeight;
  node.style.maxWidth = Math.max(40, Math.min(360, vw - 4)) + "px";
  node.style.left = node.style.top = "0px";
  const w = node.offsetWidth;
  const h = node.offsetHeight;
  const p = tooltip.pointer;
  const anchor =
    box.height > vh / 3 && p
      ? { left: p.x, right: p.x, top: p.y, bottom: p.y + TOOLTIP_CURSOR }
      : { left: box.left, right: box.right, top: box.top, bottom: box.bottom };
  const below = anchor.bottom + TOOLTIP_GAP;
  const above = anchor.top - TOOLTIP_GAP - h;
  const fitsBelow = below + h <= vh;
  const fitsAbove = above >= 0;
  const roomier = vh - anchor.bottom >= anchor.top ? "below" : "above";
  let top;
  if (fitsBelow && (roomier === "below" || !fitsAbove)) top = below;
  else if (fitsAbove) top = above;
  else top = roomier === "below" ? vh - h : 0;
  const centre = (anchor.left + anchor.right) / 2;
  const left = Math.min(Math.max(2, centre - w / 2), Math.max(2, vw - w - 2));
  node.style.left = Math.round(left) + "px";
  node.style.top = Math.round(Math.max(0, top)) + "px";
}

function showTooltip() {
  tooltip.timer = 0;
  const owner = tooltip.owner;
  if (!owner || !showable(owner)) return hideTooltip();
  const node = tooltipNode();
  node.textContent = owner.getAttribute("title");
  const parent = document.body || document.documentElement;
  if (node.parentNode !== parent) parent.append(node);
  placeTooltip(node, owner);
  tooltip.shown = true;
}

function recheckTooltip() {
  tooltip.recheck = 0;
  const owner = tooltip.owner;
  if (!owner) return;
  if (!showable(owner)) return hideTooltip();
  if (!tooltip.shown) return;
  const node = tooltip.node;
  if (node.textContent !== owner.getAttribute("title")) node.textContent = owner.getAttribute("title");
  placeTooltip(node, owner);
}

// While a tooltip is shown or due, any change of the page may take its element away or change its text.
function watchTooltipOwner() {
  if (!tooltip.observer) {
    tooltip.observer = new MutationObserver((records) => {
      const node = tooltip.node;
      // Placing the tooltip changes its own style: that is no change of the page.
      if (node && records.every((r) => r.target === node || node.contains(r.target))) return;
      // Looked at once a frame, before it is drawn: a busy page (a meeting's stage) changes many times a frame.
      if (!tooltip.owner || tooltip.recheck) return;
      tooltip.recheck = requestAnimationFrame(recheckTooltip);
    });
  }
  tooltip.observer.observe(document.documentElement, {
    subtree: true,
    childList: true,
    attributes: true,
    attributeFilter: ["title", "class", "style", "hidden"],
  });
}

document.addEventListener(
  "mouseover",
  (evt) => {
    // Only the pointer's own moves: a script's made-up hover never showed the view's tooltip either.
    if (!evt.isTrusted) return;
    tooltip.pointer = { x: evt.clientX, y: evt.clientY };
    const owner = titledAt(evt.target);
    if (owner === tooltip.owner) return;
    const browsing = tooltip.shown || Date.now() - tooltip.hiddenAt < TOOLTIP_BROWSE_MS;
    hideTooltip();
    if (owner !== tooltip.dismissed) tooltip.dismissed = null;
    if (!owner || owner === tooltip.dismissed) return;
    tooltip.owner = owner;
    watchTooltipOwner();
    tooltip.timer = clock.setTimeout(showTooltip, browsing ? 0 : TOOLTIP_DELAY_MS);
  },
  true,
);
document.addEventListener(
  "mousemove",
  (evt) => {
    tooltip.pointer = { x: evt.clientX, y: evt.clientY };
  },
  { capture: true, passive: true },
);
document.addEventListener(
  "mouseout",
  (evt) => {
    // Out of the window.
    if (evt.relatedTarget) return;
    tooltip.dismissed = null;
    hideTooltip();
  },
  true,
);
for (const type of ["mousedown", "keydown", "wheel", "dragstart", "contextmenu"])
  document.addEventListener(type, dismissTooltip, { capture: true, passive: true });
document.addEventListener("scroll", hideTooltip, { capture: true, passive: true });
window.addEventListener("resize", hideTooltip);
window.addEventListener("blur", hideTooltip);
window.addEventListener("pagehide", hideTooltip);
