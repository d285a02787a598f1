// ---- What every element offers the pages.

const PENDING = Symbol("pending");
const extensions = {
  $(selector) {
    return this.querySelector(selector);
  },
  $$(selector) {
    return Array.from(this.querySelectorAll(selector));
  },
  // Makes this element what the node says (the same tag), keeping what matches.
  patch(node, onlyChildren) {
    if (Array.isArray(node) && !isVNode(node)) return patchKids(this, node);
    if (!isVNode(node)) return patchKids(this, [node]);
    if (onlyChildren) return patchKids(this, node[2]);
    if (isComponentClass(node[0]) || typeof node[0] === "function") {
      // The same component again takes the new properties in place; anything else replaces this element, whose
      // components unmount first.
      if (isComponentClass(node[0]) && sameKind(this, node)) {
        if (node[1].key !== undefined) this[KEY] = node[1].key;
        update(this, node);
        return this;
      }
      const dom = create(node, this.parentNode);
      unmounting(this);
      this.replaceWith(dom);
      mounted(dom);
      return dom;
    }
    // Another keyed node makes this element that node's, for the patches of its parent that follow.
    if (node[1].key !== undefined) this[KEY] = node[1].key;
    applyAtts(this, node[1], {});
    patchKids(this, node[2]);
    return this;
  },
  content(...nodes) {
    patchKids(this, []);
    patchKids(this, nodes);
  },
  // Changes members, then renders again once, after the current script step.
  componentUpdate(changes) {
    if (changes) Object.assign(this, changes);
    if (this[PENDING]) return this;
    this[PENDING] = true;
    queueMicrotask(() => {
      this[PENDING] = false;
      if (this[COMPONENT]) rerender(this);
    });
    return this;
  },
  on(name, selector, handler) {
    if (typeof selector === "function") {
      handler = selector;
      selector = null;
    }
    const sinking = name.startsWith("^");
    const type = name.replace(/^\^/, "").split(".")[0];
    const self = this;
    const listener = (evt) => {
      let target = self;
      if (selector) {
        target = evt.target instanceof NativeElement ? evt.target.closest(selector) : null;
        if (!target || (self !== document && !self.contains(target))) return;
      }
      if (handler.call(self, evt, target) === true) consume(evt);
    };
    const list = this[ON_LIST] || (this[ON_LIST] = []);
    list.push({ name, selector, handler, listener, sinking, type });
    this.addEventListener(type, listener, sinking);
    return this;
  },
  off(nameOrHandler, selector) {
    const list = this[ON_LIST] || [];
    const keep = [];
    for (const l of list) {
      const match =
        typeof nameOrHandler === "function"
          ? l.handler === nameOrHandler
          : sameEventName(l.name, nameOrHandler) && (selector === undefined || l.selector === selector);
      if (match) this.removeEventListener(l.type, l.listener, l.sinking);
      else keep.push(l);
    }
    this[ON_LIST] = keep;
    return this;
  },
  // Queues an event (or a function) to run after the current script step.
  post(what) {
    const self = this;
    clock.setTimeout(() => {
      if (typeof what === "function") what.call(self);
      else self.dispatchEvent(what);
    }, 0);
    return true;
  },
  // A one-shot timer that repeats while the callback returns true; a new timer with the same callback (or
  // name) replaces the old one, and 0 milliseconds stops it.
  timer(ms, callback, name) {
    const timers = this[TIMERS] || (this[TIMERS] = new Map());
    const id = name !== undefined ? name : callback;
    const old = timers.get(id);
    if (old) clock.clearTimeout(old);
    timers.delete(id);
    if (!ms) return true;
    const self = this;
    const fire = () => {
      timers.delete(id);
      if (callback.call(self) === true) timers.set(id, clock.setTimeout(fire, ms));
    };
    timers.set(id, clock.setTimeout(fire, ms));
    return true;
  },
  // From a "dragstart" handler: the drag carries data out of the page, {files: [local paths]} as their file
  // URLs (text/uri-list), with the effect the drag allows ("copy", "move" or "link").
  startDrag(evt, data, mode = "copy") {
    const transfer = evt && evt.dataTransfer;
    const files = data && Array.isArray(data.files) ? data.files.map(String).filter((p) => p.startsWith("/")) : [];
    if (!transfer || files.length === 0) return false;
    transfer.clearData();
    transfer.setData("text/uri-list", files.map((p) => URL.fromPath(p)).join("\r\n"));
    transfer.effectAllowed = mode;
    return true;
  },
  // Sends the event now; true when a handler took it.
  sendEvent(evt) {
    return !this.dispatchEvent(evt) || evt.consumed === true;
  },
  postEvent(evt) {
    return this.post(evt);
  },
  // Shows an element (or a node of markup) as a popup over the page, its point popupAt (1..9 as on a numeric
  // keypad: 7 top left, 5 centre, 3 bottom right) on this element's point anchorAt, or on options.x, options.y.
  // Escape or a press outside closes it unless options.autoClose is false. Returns the popup element.
  popup(what, options = {}) {
    // Opened at a point: what lies there (a row of the owner) shows no tooltip either.
    const under = options.x !== undefined ? document.elementFromPoint(options.x, options.y) : null;
    const popup = isVNode(what) ? create(what, document.body) : what;
    if (popup[POPUP]) popup[POPUP].close();
    popup.classList.add("uikit-popup");
    popup.style.position = "fixed";
    popup.style.zIndex = "1000";
    popup.style.margin = "0";
    if (popup.parentNode !== document.body) document.body.append(popup);
    mounted(popup);
    const anchor = this === document ? document.documentElement.getBoundingClientRect() : this.getBoundingClientRect();
    const [ax, ay] =
      options.x !== undefined ? [options.x, options.y] : pointAt(anchor, options.anchorAt || 1);
    fitInWindow(popup);
    const box = popup.getBoundingClientRect();
    const [px, py] = pointAt({ left: 0, top: 0, width: box.width, height: box.height }, options.popupAt || 7);
    const left = Math.min(Math.max(0, ax - px), Math.max(0, window.innerWidth - box.width));
    const top = Math.min(Math.max(0, ay - py), Math.max(0, window.innerHeight - box.height));
    popup.style.left = Math.round(left) + "px";
    popup.style.top = Math.round(top) + "px";
    const owner = this;
    const untitled = owner === document ? [] : untitle(owner);
    if (under && under !== popup && !popup.contains(under)) untitled.push(...untitle(under));
    const outside = (evt) => {
      if (!popup.contains(evt.target)) close();
    };
    const onKey = (evt) => {
      if (evt.key !== "Escape") return;
      evt.stopPropagation();
      close();
    };
    const close = () => {
      if (popup[POPUP] !== state) return;
      delete popup[POPUP];
      document.removeEventListener("mousedown", outside, true);
      document.removeEventListener("keydown", onKey, true);
      unmounting(popup);
      popup.remove();
      for (const [el, title] of untitled) if (!el.hasAttribute("title")) el.setAttribute("title", title);
      owner.dispatchEvent(new Event("popupdismissed", { bubbles: true, data: popup }));
    };
    const state = { close, owner };
    popup[POPUP] = state;
    if (options.autoClose !== false) {
      document.addEventListener("mousedown", outside, true);
      document.addEventListener("keydown", onKey, true);
    }
    popup.dispatchEvent(new Event("popupready", { bubbles: true }));
    return popup;
  },
  // On a popup: closes it. On an element that showed popups: closes those.
  closePopup() {
    if (this[POPUP]) return this[POPUP].close(), true;
    let closed = false;
    for (const el of document.querySelectorAll(".uikit-popup")) {
      if (el[POPUP] && el[POPUP].owner === this) {
        el[POPUP].close();
        closed = true;
      }
    }
    return closed;
  },
};
const POPUP = Symbol("popup");
const FITTED = Symbol("fitted");
// The owner of an open popup and its ancestors (and, for one opened at a point, what lies there) show no tooltip:
// the window's tooltip would lie over the popup's entries just below the pointer. Their titles come back when it
// closes.
function untitle(owner) {
  const taken = [];
  for (let el = owner; el && el.nodeType === 1; el = el.parentElement) {
    if (!el.hasAttribute("title")) continue;
    taken.push([el, el.getAttribute("title")]);
    el.removeAttribute("title");
  }
  return taken;
}
// A popup stays inside its window, which may be smaller than it (the compact meeting window's menus): one larger
// than the window is cut to the window's size and scrolls, so that each of its entries can still be reached.
function fitInWindow(popup) {
  if (popup[FITTED]) {
    popup.style.maxWidth = popup.style.maxHeight = popup.style.overflowX = popup.style.overflowY = "";
    popup.style.boxSizing = "";
    delete popup[FITTED];
  }
  const box = popup.getBoundingClientRect();
  const tall = box.height > window.innerHeight;
  const wide = box.width > window.innerWidth;
  if (!tall && !wide) return;
  popup[FITTED] = true;
  popup.style.boxSizing = "border-box";
  if (tall) {
    popup.style.maxHeight = window.innerHeight + "px";
    popup.style.overflowY = "auto";
  }
  if (wide) {
    popup.style.maxWidth = window.innerWidth + "px";
    popup.style.overflowX = "auto";
  }
}
function pointAt(rect, code) {
  const c = Math.min(9, Math.max(1, code | 0)) - 1;
  const col = c % 3;
  const row = 2 - Math.floor(c / 3);
  return [rect.left + (rect.width * col) / 2, rect.top + (rect.height * row) / 2];
}
const TIMERS = Symbol("timers");

function stopTimers(el) {
  const timers = el[TIMERS];
  if (!timers) return;
  for (const t of timers.values()) clock.clearTimeout(t);
  timers.clear();
}

for (const [name, fn] of Object.entries(extensions)) {
  for (const target of [NativeElement.prototype, Document.prototype]) {
    if (name === "content" && target === Document.prototype) continue;
    Object.defineProperty(target, name, { value: fn, configurable: true, writable: true });
  }
}
// append and prepend take nodes of markup too: they are made, inserted and mounted.
for (const name of ["append", "prepend"]) {
  const insert = NativeElement.prototype[name];
  Object.defineProperty(NativeElement.prototype, name, {
    configurable: true,
    writable: true,
    value(...items) {
      const made = flatten(items, []).map((item) => (isVNode(item) ? create(item, this) : item));
      insert.apply(this, made);
      if (this.isConnected) for (const m of made) if (m.nodeType === Node.ELEMENT_NODE) mounted(m);
    },
  });
}
Object.defineProperty(Window.prototype, "timer", { value: extensions.timer, configurable: true, writable: true });

// Element states the style sheets select on: kept as attributes ("state-<name>") and, where the platform has
// them, the element's own properties.
const STATES = ["expanded", "collapsed", "visited", "current", "checked", "disabled", "readonly", "busy", "focus"];
Object.defineProperty(NativeElement.prototype, "state", {
  configurable: true,
  get() {
    const el = this;
    const s = {};
    for (const name of STATES) {
      Object.defineProperty(s, name, {
        enumerable: true,
        get() {
          if (name === "focus") return document.activeElement === el;
          if ((name === "disabled" || name === "checked") && name in el) return !!el[name];
          return el.hasAttribute("state-" + name);
        },
        set(v) {
          if (name === "focus") return v ? el.focus() : el.blur();
          if ((name === "disabled" || name === "checked") && name in el) el[name] = !!v;
          el.toggleAttribute("state-" + name, !!v);
        },
      });
    }
    return s;
  },
});

// "click" names every click handler, "click.menu" one group of them and ".menu" that group for any event.
function sameEventName(name, asked) {
  if (asked.startsWith(".")) return name.endsWith(asked);
  return name === asked || name.startsWith(asked + ".");
}

function consume(evt) {
  evt.consumed = true;
  evt.stopPropagation();
  if (evt.cancelable) evt.preventDefault();
}
