// ---- Behaviours: named by an element's "behavior" attribute or by the style property --behavior (a list
// separated by spaces), looked at when the element enters the document or its attribute changes. The runtime's own
// behaviours run in the page; any other name goes to the kit.

if (globalThis.CSS && CSS.registerProperty) {
  try {
    CSS.registerProperty({ name: "--behavior", syntax: "*", inherits: false });
  } catch {
    // Already registered by an earlier copy of the runtime.
  }
}
const builtinBehaviors = new Map();
const ATTACHED = Symbol("behaviors");

function behaviorNames(el) {
  const names = (el.getAttribute("behavior") || "") + " " + getComputedStyle(el).getPropertyValue("--behavior");
  return names.split(/\s+/).filter((n) => n && n !== "none");
}

function attachBehaviors(el) {
  if (!el.isConnected) return;
  const names = behaviorNames(el);
  if (!names.length) return;
  const done = el[ATTACHED] || (el[ATTACHED] = new Set());
  for (const name of names) {
    if (done.has(name)) continue;
    done.add(name);
    const builtin = builtinBehaviors.get(name);
    if (builtin) builtin(el);
    else attachKitBehavior(el, name);
  }
}

function scanBehaviors(node) {
  if (node.nodeType !== Node.ELEMENT_NODE) return;
  attachBehaviors(node);
  for (const el of node.querySelectorAll("*")) attachBehaviors(el);
}

function detachBehaviors(node) {
  if (node.nodeType !== Node.ELEMENT_NODE || node.isConnected) return;
  for (const el of [node, ...node.querySelectorAll("*")]) {
    if (el[KIT_BEHAVIORS]) detachKitBehaviors(el);
    if (el[VIDEO]) releaseVideo(el);
  }
}

new MutationObserver((records) => {
  for (const r of records) {
    if (r.type === "attributes") attachBehaviors(r.target);
    for (const n of r.removedNodes) detachBehaviors(n);
    for (const n of r.addedNodes) scanBehaviors(n);
  }
}).observe(document.documentElement, { childList: true, subtree: true, attributes: true, attributeFilter: ["behavior"] });
// The root and what was parsed before the style sheets had loaded.
document.addEventListener("DOMContentLoaded", () => scanBehaviors(document.documentElement));
window.addEventListener("load", () => scanBehaviors(document.documentElement));

// Elements the kit's native behaviours are attached to, by the id the kit knows them by.
const KIT_BEHAVIORS = Symbol("kit-behaviors");
const kitElements = new Map(); // id -> element
let nextElementId = 1;

function kitElementId(el) {
  if (el === document.documentElement) return 0;
  if (!el[KIT_ID]) {
    el[KIT_ID] = nextElementId++;
    kitElements.set(el[KIT_ID], el);
  }
  return el[KIT_ID];
}
const KIT_ID = Symbol("kit-id");

function attachKitBehavior(el, name) {
  const n = globalThis.UIKitNative;
  if (!n || typeof n.attachBehavior !== "function") return;
  const attributes = (e) => Object.fromEntries(Array.from(e.attributes, (a) => [a.name, a.value]));
  if (n.attachBehavior(kitElementId(el), name, attributes(el), attributes(document.documentElement))) {
    (el[KIT_BEHAVIORS] || (el[KIT_BEHAVIORS] = new Set())).add(name);
    if (!el[KIT_MOUSE] && el !== document.documentElement && n.elementTakesMouse(kitElementId(el))) forwardMouse(el);
    if (!el[KIT_KEYS] && el !== document.documentElement && n.elementTakesKeys(kitElementId(el))) forwardKeys(el);
    if (el !== document.documentElement) exposeKitObjects(el, kitElementId(el));
  }
}

// Pointer, wheel and key events go to the element's native behaviours that take them, positions in CSS pixels from
// the element's corner. Kit codes: mouse 2 move, 3 up, 4 down, 5 double click, 6 wheel; keys 0 down, 1 up,
// 2 character, each with the sinking flag 0x8000. Buttons: 1 main, 2 right, 4 middle; modifiers: 1 control,
// 2 shift, 4 alt. A wheel event carries one step per axis (horizontal in the upper 16 bits, vertical in the lower,
// positive to the right and up).
const KIT_MOUSE = Symbol("kit-mouse");
const KIT_KEYS = Symbol("kit-keys");
const KIT_POINTER = Symbol("kit-pointer");
const SINKING = 0x8000;
const kitModifiers = (evt) => (evt.ctrlKey ? 1 : 0) | (evt.shiftKey ? 2 : 0) | (evt.altKey ? 4 : 0);
const kitButton = (button) => [1, 4, 2][button] || 0;
function forwardMouse(el) {
  el[KIT_MOUSE] = true;
  const send = (cmd, evt, buttons) => {
    const n = globalThis.UIKitNative;
    const r = el.getBoundingClientRect();
    if (!n || !el[KIT_ID]) return false;
    return n.elementMouse(el[KIT_ID], cmd, Math.round(evt.clientX - r.left), Math.round(evt.clientY - r.top),
      buttons, kitModifiers(evt));
  };
  el.addEventListener("pointerdown", (evt) => {
    el[KIT_POINTER] = evt.pointerId;
    try {
      el.setPointerCapture(evt.pointerId);
    } catch {
      // A pointer the page cannot capture still reaches the element while it stays over it.
    }
    if (send(4, evt, kitButton(evt.button))) evt.preventDefault();
  });
  el.addEventListener("pointermove", (evt) => {
    send(2, evt, evt.buttons & 7);
  });
  const release = (evt) => send(3, evt, kitButton(evt.button));
  el.addEventListener("pointerup", release);
  el.addEventListener("pointercancel", release);
  el.addEventListener("dblclick", (evt) => {
    if (send(5, evt, kitButton(evt.button))) evt.preventDefault();
  });
  el.addEventListener("contextmenu", (evt) => {
    if (el[KIT_ID] && globalThis.UIKitNative && globalThis.UIKitNative.elementTakesKeys(el[KIT_ID])) evt.preventDefault();
  });
  el.addEventListener("wheel", (evt) => {
    const h = Math.sign(evt.deltaX) & 0xffff;
    const v = -Math.sign(evt.deltaY) & 0xffff;
    if (send(6, evt, ((h << 16) | v) >>> 0)) evt.preventDefault();
  }, { passive: false });
}

// The kit's key codes by the DOM's physical key.
const KIT_KEY_CODES = (() => {
  const m = {
    Space: 32, Quote: 39, Comma: 44, Minus: 45, Period: 46, Slash: 47, Semicolon: 59, Equal: 61,
    BracketLeft: 91, Backslash: 92, BracketRight: 93, Backquote: 96,
    Escape: 256, Enter: 257, Tab: 258, Backspace: 259, Insert: 260, Delete: 261,
    ArrowRight: 262, ArrowLeft: 263, ArrowDown: 264, ArrowUp: 265, PageUp: 266, PageDown: 267, Home: 268, End: 269,
    CapsLock: 280, ScrollLock: 281, NumLock: 282, PrintScreen: 283, Pause: 284,
    NumpadDecimal: 330, NumpadDivide: 331, NumpadMultiply: 332, NumpadSubtract: 333, NumpadAdd: 334,
    NumpadEnter: 335, NumpadEqual: 336,
    ShiftLeft: 340, ControlLeft: 341, AltLeft: 342, MetaLeft: 343, OSLeft: 343,
    ShiftRight: 344, ControlRight: 345, AltRight: 346, MetaRight: 347, OSRight: 347, ContextMenu: 348,
  };
  for (let i = 0; i < 26; ++i) m["Key" + String.fromCharCode(65 + i)] = 65 + i;
  for (let i = 0; i < 10; ++i) {
    m["Digit" + i] = 48 + i;
    m["Numpad" + i] = 320 + i;
  }
  for (let i = 1; i <= 12; ++i) m["F" + i] = 289 + i;
  return m;
})();
const kitKeyCode = (evt) => {
  const code = KIT_KEY_CODES[evt.code];
  if (code !== undefined) return code;
  // No physical key named: a letter or digit by its character.
  const k = evt.key && evt.key.length === 1 ? evt.key.toUpperCase().charCodeAt(0) : 0;
  return (k >= 65 && k <= 90) || (k >= 48 && k <= 57) ? k : 0;
};
function forwardKeys(el) {
  el[KIT_KEYS] = true;
  const send = (cmd, code, evt) => {
    const n = globalThis.UIKitNative;
    return !!(n && el[KIT_ID] && n.elementKey(el[KIT_ID], cmd | SINKING, code, kitModifiers(evt)));
  };
  el.addEventListener("keydown", (evt) => {
    let handled = send(0, kitKeyCode(evt), evt);
    // The typed character follows its key; a control shortcut types none.
    const chars = Array.from(evt.key || "");
    if (chars.length === 1 && !evt.ctrlKey && !evt.metaKey) handled = send(2, chars[0].codePointAt(0), evt) || handled;
    if (handled) {
      evt.preventDefault();
      evt.stopPropagation();
    }
  }, true);
  el.addEventListener("keyup", (evt) => {
    if (send(1, kitKeyCode(evt), evt)) {
      evt.preventDefault();
      evt.stopPropagation();
    }
  }, true);
}

// The kit's element calls: the keyboard focus, and the capture of the pointer that pressed last.
Object.defineProperty(globalThis, "__uikitElementFocus", {
  value: (id) => {
    const el = kitElements.get(id);
    if (!el || !el.isConnected) return;
    if (!el.hasAttribute("tabindex")) el.setAttribute("tabindex", "-1");
    el.focus({ preventScroll: true });
  },
});
Object.defineProperty(globalThis, "__uikitElementCapture", {
  value: (id, on) => {
    const el = kitElements.get(id);
    if (!el || el[KIT_POINTER] === undefined) return;
    try {
      if (on) el.setPointerCapture(el[KIT_POINTER]);
      else el.releasePointerCapture(el[KIT_POINTER]);
    } catch {
      // The pointer is up already.
    }
  },
});

// The script objects of an element's behaviours appear on it under their class names.
function exposeKitObjects(el, id) {
  const n = globalThis.UIKitNative;
  if (!n || typeof n.elementObjects !== "function") return;
  const objects = n.elementObjects(id) || {};
  for (const name of Object.keys(objects)) {
    Object.defineProperty(el, name, { value: objects[name], configurable: true, writable: true });
  }
}

// The box of a kit element in the view, "x,y,width,height" in CSS pixels, for the kit's rendering of it.
Object.defineProperty(globalThis, "__uikitElementBox", {
  value: (id) => {
    const el = kitElements.get(id);
    if (!el || !el.isConnected) return null;
    const r = el.getBoundingClientRect();
    return [r.left, r.top, r.width, r.height].join(",");
  },
});

function detachKitBehaviors(el) {
  const n = globalThis.UIKitNative;
  const id = kitElementId(el);
  delete el[KIT_BEHAVIORS];
  if (el[ATTACHED]) el[ATTACHED].clear();
  kitElements.delete(id);
  if (n) n.detachBehaviors(id);
}

// The kit's behaviours hear when the document has completed, and go with the page.
window.addEventListener("load", () => {
  const n = globalThis.UIKitNative;
  if (n && typeof n.documentComplete === "function") n.documentComplete();
});
window.addEventListener("pagehide", () => {
  const n = globalThis.UIKitNative;
  if (!n || typeof n.detachBehaviors !== "function") return;
  for (const id of kitElements.keys()) n.detachBehaviors(id);
  n.detachBehaviors(0);
  kitElements.clear();
});

// The virtual list: the element holds a sliding window of a long list (its children) and asks its
// oncontentrequired({data: {start, length, where}}) for more while it scrolls. where > 0 appends the items from
// start and answers {moreafter}, where < 0 prepends items counting down from start (the last item when start is
// undefined) and answers {morebefore}, where 0 replaces the window from start and answers both. The items before
// and after the window are stood for by blocks of the average row's height, so that the scroll bar shows the
// whole list.
class VirtualListKit {
  constructor(el) {
    this.el = el;
    this.before = 0;
    this.after = 0;
    this.rowHeight = 0;
    this.windowSize = 0;
    this.requesting = false;
    el.addEventListener("scroll", () => this.fill(), { passive: true });
    if (globalThis.ResizeObserver) new ResizeObserver(() => this.fill()).observe(el);
  }
  get firstBufferIndex() {
    return this.before;
  }
  get lastBufferIndex() {
    return this.before + this.el.children.length - 1;
  }
  get totalItems() {
    return this.before + this.el.children.length + this.after;
  }
  get itemsBefore() {
    return this.before;
  }
  set itemsBefore(n) {
    this.before = Math.max(0, n | 0);
    this.space();
    this.fillSoon();
  }
  get itemsAfter() {
    return this.after;
  }
  set itemsAfter(n) {
    this.after = Math.max(0, n | 0);
    this.space();
    this.fillSoon();
  }
  get slidingWindowSize() {
    return this.windowSize || Math.max(20, 3 * this.visibleCount());
  }
  set slidingWindowSize(n) {
    this.windowSize = Math.max(1, n | 0);
  }
  // The index of an item element of the window, or -1.
  indexOf(child) {
    const i = Array.prototype.indexOf.call(this.el.children, child);
    return i < 0 ? -1 : this.before + i;
  }
  itemElement(index) {
    return this.el.children[index - this.before] || null;
  }
  get firstVisibleItem() {
    return this.visible()[0];
  }
  get lastVisibleItem() {
    return this.visible()[1];
  }
  // With an empty window, where the scroll position says the list stands.
  get firstVisibleIndex() {
    const first = this.firstVisibleItem;
    return first ? this.indexOf(first) : Math.floor(this.el.scrollTop / this.row());
  }
  get lastVisibleIndex() {
    const last = this.lastVisibleItem;
    return last ? this.indexOf(last) : this.firstVisibleIndex + this.visibleCount() - 1;
  }
  // "start", "end", "itemnext", "itemprior", "pagenext", "pageprior". Runs after the current script step, so a
  // component may call it while it renders.
  navigate(where) {
    queueMicrotask(() => {
      switch (where) {
        case "start":
          this.jump(0);
          this.el.scrollTop = 0;
          break;
        case "end":
          this.clear();
          this.request(undefined, this.slidingWindowSize, -1);
          this.el.scrollTop = this.el.scrollHeight;
          break;
        case "itemnext":
        case "itemprior":
        case "pagenext":
        case "pageprior": {
          const step = where.startsWith("item") ? this.row() : this.el.clientHeight;
          this.el.scrollTop += where.endsWith("next") ? step : -step;
          this.fill();
          break;
        }
      }
    });
  }
  // Brings the item into the window and into view.
  advanceTo(index) {
    index = index | 0;
    if (index < this.before || index > this.lastBufferIndex) {
      const start = Math.max(0, index - Math.floor(this.slidingWindowSize / 2));
      this.jump(start);
    }
    const child = this.itemElement(index);
    if (!child) return false;
    const box = this.el.getBoundingClientRect();
    const r = child.getBoundingClientRect();
    const top = box.top + this.el.clientTop;
    if (r.top < top) this.el.scrollTop -= top - r.top;
    else if (r.bottom > top + this.el.clientHeight) this.el.scrollTop += r.bottom - (top + this.el.clientHeight);
    return true;
  }

  row() {
    if (!this.rowHeight && this.el.children.length) {
      const first = this.el.children[0].getBoundingClientRect();
      const last = this.el.lastElementChild.getBoundingClientRect();
      this.rowHeight = (last.bottom - first.top) / this.el.children.length || 0;
    }
    return this.rowHeight || 20;
  }
  visibleCount() {
    return Math.max(1, Math.ceil(this.el.clientHeight / this.row()));
  }
  visible() {
    const box = this.el.getBoundingClientRect();
    const top = box.top + this.el.clientTop;
    const bottom = top + this.el.clientHeight;
    let first = null;
    let last = null;
    for (const child of this.el.children) {
      const r = child.getBoundingClientRect();
      if (r.bottom <= top || r.height === 0) continue;
      if (r.top >= bottom) break;
      if (!first) first = child;
      last = child;
    }
    return [first, last];
  }
  space() {
    const h = this.row();
    this.el.style.setProperty("--uikit-vlist-before", Math.round(this.before * h) + "px");
    this.el.style.setProperty("--uikit-vlist-after", Math.round(this.after * h) + "px");
  }
  clear() {
    for (const child of Array.from(this.el.children)) {
      unmounting(child);
      child.remove();
    }
    this.before = 0;
    this.after = 0;
  }
  // Replaces the window, keeping the scroll position, which the empty list in between would clamp.
  jump(start) {
    const size = this.slidingWindowSize;
    const top = this.el.scrollTop;
    this.clear();
    this.request(start, size, 0);
    this.el.scrollTop = top;
  }
  // Asks the element for content and keeps the window within its size.
  request(start, length, where) {
    const handler = this.el.oncontentrequired;
    if (typeof handler !== "function" || this.requesting) return;
    this.requesting = true;
    try {
      const evt = { data: { start, length, where } };
      const answer = handler.call(this.el, evt) || {};
      const data = answer === true ? evt.data : answer;
      const excess = this.el.children.length - this.slidingWindowSize;
      if (where > 0) {
        this.after = Math.max(0, data.moreafter | 0);
        for (let i = 0; i < excess; ++i) this.drop(this.el.firstElementChild, true);
      } else if (where < 0) {
        this.before = Math.max(0, data.morebefore | 0);
        if (start === undefined || start === null) this.after = 0;
        for (let i = 0; i < excess; ++i) this.drop(this.el.lastElementChild, false);
      } else {
        this.before = Math.max(0, data.morebefore | 0);
        this.after = Math.max(0, data.moreafter | 0);
      }
      this.space();
    } finally {
      this.requesting = false;
    }
  }
  drop(child, front) {
    if (!child) return;
    unmounting(child);
    child.remove();
    if (front) ++this.before;
    else ++this.after;
  }
  // New estimates can put the space of missing items in view with no scroll to follow: a window shorter than
  // the view, or one already scrolled to its end. Once the caller's step is done, the view is filled as a scroll
  // would fill it.
  fillSoon() {
    if (this.fillQueued) return;
    this.fillQueued = true;
    queueMicrotask(() => {
      this.fillQueued = false;
      if (this.el.isConnected) this.fill();
    });
  }
  // Fills the part in view: a little past the window's ends appends or prepends, further away jumps.
  fill() {
    if (this.requesting) return;
    const n = this.el.children.length;
    const h = this.row();
    const want = Math.max(0, Math.floor(this.el.scrollTop / h));
    const visible = this.visibleCount() + 1;
    const total = this.totalItems;
    const first = this.before;
    const last = this.before + n - 1;
    if (n && want >= first && Math.min(want + visible - 1, total - 1) <= last) return;
    if (n === 0 && total === 0) {
      this.request(0, this.slidingWindowSize, 0);
    } else if (n && want > last - visible && want <= last + visible) {
      if (this.after > 0) this.request(last + 1, Math.min(this.slidingWindowSize, want + 2 * visible - last), 1);
    } else if (n && want < first && want + visible >= first - visible) {
      if (this.before > 0) this.request(first - 1, Math.min(this.slidingWindowSize, first - want + visible), -1);
    } else {
      const start = Math.max(0, Math.min(want - visible, total - this.slidingWindowSize));
      this.jump(start);
    }
  }
}

// The space of the items outside the window: blocks before and after the rows, inside the scrolled content.
let spacerSheet = null;
function addSpacers(el) {
  if (!spacerSheet) {
    spacerSheet = new CSSStyleSheet();
    spacerSheet.replaceSync(
      "[uikit-vlist]::before{content:'';display:block;height:var(--uikit-vlist-before,0px)}" +
        "[uikit-vlist]::after{content:'';display:block;height:var(--uikit-vlist-after,0px)}"
    );
    document.adoptedStyleSheets = [...document.adoptedStyleSheets, spacerSheet];
  }
  el.setAttribute("uikit-vlist", "");
}

builtinBehaviors.set("virtual-list", (el) => {
  if (el.vlist) return;
  addSpacers(el);
  const kit = new VirtualListKit(el);
  Object.defineProperty(el, "vlist", { value: kit, configurable: true });
  // The element asks for its first content, then renders again over the window it now has.
  kit.request(0, kit.slidingWindowSize, 0);
  if (typeof el.componentUpdate === "function" && el[COMPONENT]) el.componentUpdate();
});

// The kit's video behaviour: the element gets a canvas, and once its native behaviours take the bind request
// one animation-frame loop per page paints each bound element's newest frame into its canvas. A size change
// raises "statechange" on the element; el.bindImage(name) makes its current frame the named image that
// namedImage(name) gives (a canvas to draw from).
const VIDEO = Symbol("video");
const videoElements = new Set();
const videoOwners = new Set(); // every element with a video behaviour, until it gives up its frames
const namedImages = new Map();
let videoLoopRunning = false;

function paintVideo(el) {
  const v = el[VIDEO];
  const frame = globalThis.__uikitVideoFrame;
  if (!v || typeof frame !== "function") return;
  let r = frame(v.id, v.image ? v.image.data : null);
  if (!r) return;
  if (!r[2]) {
    v.canvas.width = r[0];
    v.canvas.height = r[1];
    v.image = v.context.createImageData(r[0], r[1]);
    r = frame(v.id, v.image.data);
    el.dispatchEvent(new Event("statechange"));
  }
  if (r && r[2]) v.context.putImageData(v.image, 0, 0);
  tellVideoBox(v);
}

// The native side sends pictures no larger than the canvas shows them: it is told the canvas's box in device pixels
// and whether its picture covers the box or is contained in it, whenever either changes. Any other fit takes the
// whole picture.
function tellVideoBox(v) {
  const n = globalThis.UIKitNative;
  if (!v.box || !n || typeof n.videoSize !== "function") return;
  const fit = v.style.objectFit;
  const known = fit === "contain" || fit === "scale-down" || fit === "cover" || fit === "fill";
  const ratio = window.devicePixelRatio || 1;
  const width = known ? Math.round(v.box.width * ratio) : 0;
  const height = known ? Math.round(v.box.height * ratio) : 0;
  const cover = fit === "cover" || fit === "fill" ? 1 : 0;
  const told = width + "x" + height + "/" + cover;
  if (told === v.told) return;
  v.told = told;
  n.videoSize(v.id, width, height, cover);
}

// An element gone from its page gives up its frames at once: the mapping in this process, its pixels, its
// canvas and the names it was bound under.
function releaseVideo(el) {
  const v = el[VIDEO];
  if (!v) return;
  videoElements.delete(el);
  videoOwners.delete(el);
  if (typeof globalThis.__uikitVideoRelease === "function") globalThis.__uikitVideoRelease(v.id);
  for (const [name, canvas] of namedImages) if (canvas === v.canvas) namedImages.delete(name);
  v.image = null;
  v.resized.disconnect();
  v.canvas.width = v.canvas.height = 0;
}

function videoLoop() {
  for (const el of videoElements) {
    if (!el.isConnected) releaseVideo(el);
    else paintVideo(el);
  }
  videoLoopRunning = videoElements.size > 0;
  if (videoLoopRunning) requestAnimationFrame(videoLoop);
}

builtinBehaviors.set("video", (el) => {
  if (el[VIDEO]) return;
  const canvas = document.createElement("canvas");
  canvas[KIT_OWNED] = true;
  canvas.width = canvas.height = 0;
  canvas.style.cssText = "display:block;width:100%;height:100%;object-fit:contain";
  el.appendChild(canvas);
  const v = { id: kitElementId(el), canvas, context: canvas.getContext("2d"), image: null };
  v.style = getComputedStyle(canvas);
  v.box = null;
  v.told = null;
  v.resized = new ResizeObserver((entries) => {
    const r = entries[entries.length - 1].contentRect;
    v.box = { width: r.width, height: r.height };
    if (videoElements.has(el)) tellVideoBox(v);
  });
  v.resized.observe(canvas);
  Object.defineProperty(el, VIDEO, { value: v, configurable: true });
  videoOwners.add(el);
  Object.defineProperty(el, "bindImage", { value: (name) => namedImages.set(String(name), canvas), configurable: true });
  // After the element's other behaviours of this pass have been attached.
  queueMicrotask(() => {
    const n = globalThis.UIKitNative;
    if (!el.isConnected || !n || typeof n.videoBind !== "function" || !n.videoBind(v.id)) return;
    // A new binding has a new destination, which knows no box yet.
    v.told = null;
    videoElements.add(el);
    tellVideoBox(v);
    if (!videoLoopRunning) {
      videoLoopRunning = true;
      requestAnimationFrame(videoLoop);
    }
  });
});
globalThis.namedImage = (name) => namedImages.get(String(name)) || null;
globalThis.releaseNamedImage = (name) => namedImages.delete(String(name));
// A page that ends gives up its frames even while something still holds its elements (its opener holds the
// window, and through it the document).
window.addEventListener("pagehide", () => {
  for (const el of videoOwners) releaseVideo(el);
});

// Events the kit's behaviours post to their element (the remote cursor, for one): bubbling custom events.
Object.defineProperty(globalThis, "__uikitElementEvent", {
  value: (id, name, detail) => {
    const el = kitElements.get(id);
    if (el) el.dispatchEvent(new CustomEvent(name, { detail, bubbles: true }));
  },
});

// A page whose root asks for an extended frame draws its own caption, buttons and border.
document.addEventListener("DOMContentLoaded", () => {
  const root = document.documentElement;
  const frame = root.getAttribute("window-frame");
  if ((frame === "extended" || frame === "transparent") && globalThis.UIKitNative) native().windowSetDecorated(false);
  // The root may forbid minimizing or maximizing its window with the text "false".
  if (globalThis.UIKitNative) {
    if (root.getAttribute("window-minimizable") === "false") KitWindow.this.isMinimizable = false;
    if (root.getAttribute("window-maximizable") === "false") KitWindow.this.isMaximizable = false;
    if (root.getAttribute("window-topmost") === "true") KitWindow.this.isTopmost = true;
    // A hollow window keeps only a band this many pixels wide along its edges (a frame around something).
    const hollow = parseInt(root.getAttribute("window-hollow"), 10);
    if (hollow > 0) native().windowSetHollow(hollow);
  }
});
