// The page runtime: what the pages expect of their kit, on a standard web engine. Loaded as a classic script in each
// page's head, before the page's modules; it defines globals only.
(function () {
  "use strict";

  const NativeElement = globalThis.Element;
  const NativeEvent = globalThis.Event;

  // Timers go through one clock so that a test can replace it and step time.
  const realClock = {
    now: () => Date.now(),
    setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
    clearTimeout: (id) => globalThis.clearTimeout(id),
  };
  let clock = realClock;

  // ---- Markup: JSX(tag, attributes, ...children) gives a node [tag, attributes, children].

  function flatten(items, out) {
    for (const item of items) {
      if (item === null || item === undefined || item === false || item === true) continue;
      if (Array.isArray(item) && !isVNode(item)) flatten(item, out);
      else out.push(typeof item === "number" ? String(item) : item);
    }
    return out;
  }

  const VNODE = Symbol("vnode");
  function isVNode(v) {
    return Array.isArray(v) && v[VNODE] === true;
  }
  function vnode(tag, atts, kids) {
    const node = [tag, atts, kids];
    Object.defineProperty(node, VNODE, { value: true });
    return node;
  }

  function JSX(tag, atts, ...kids) {
    if (tag === JSX.Fragment) return flatten(kids, []);
    return vnode(tag, atts ? { ...atts } : {}, flatten(kids, []));
  }
  JSX.Fragment = function Fragment() {};
  JSX.isNode = isVNode;

  // ---- Components: classes derived from Element. The element on screen is the component: it takes the class's
  // members over its own element type's, so an input component is still an input.

  const COMPONENT = Symbol("component");
  const mixed = new WeakMap(); // class -> Map(native prototype -> mixed prototype)

  class Element {
    static [Symbol.hasInstance](obj) {
      if (obj === null || typeof obj !== "object") return false;
      if (this === Element) return NativeElement.prototype.isPrototypeOf(obj);
      const classes = obj[COMPONENT];
      return !!classes && classes.includes(this);
    }
  }
  Object.setPrototypeOf(Element.prototype, HTMLElement.prototype);
  // An element made from a node, not yet in the document; mount it by inserting it and calling Element.mounted.
  Element.create = (node, parent) => create(node, parent || document.body);
  Element.mounted = (el) => mounted(el);
  Element.unmounting = (el) => unmounting(el);

  function componentChain(cls) {
    const chain = [];
    for (let c = cls; c && c !== Element && c !== Function.prototype; c = Object.getPrototypeOf(c)) chain.push(c);
    return chain;
  }

  function prototypeFor(cls, native) {
    let byNative = mixed.get(cls);
    if (!byNative) mixed.set(cls, (byNative = new Map()));
    let proto = byNative.get(native);
    if (proto) return proto;
    proto = Object.create(native);
    const chain = componentChain(cls);
    // The base first, so that a subclass's members win.
    for (const c of chain.slice().reverse()) {
      for (const key of Reflect.ownKeys(c.prototype)) {
        if (key === "constructor") continue;
        Object.defineProperty(proto, key, Object.getOwnPropertyDescriptor(c.prototype, key));
      }
    }
    Object.defineProperty(proto, "constructor", { value: cls, configurable: true, writable: true });
    Object.defineProperty(proto, COMPONENT, { value: chain });
    byNative.set(native, proto);
    return proto;
  }

  const plainTargets = new WeakMap();
  function plainTarget(cls) {
    let target = plainTargets.get(cls);
    if (!target) {
      target = function () {};
      target.prototype = prototypeFor(cls, Object.prototype);
      plainTargets.set(cls, target);
    }
    return target;
  }

  function isComponentClass(tag) {
    return typeof tag === "function" && (tag === Element || Element.prototype.isPrototypeOf(tag.prototype));
  }

  // Class members named "on <event>" or "on <event> at <selector>" handle that event on the component, the
  // second only for targets inside it that match the selector.
  const HANDLER_NAME = /^on\s+(\^?[\w:-]+)(?:\s+at\s+(.+))?$/;

  // By a class's chain: its handler members, found once for all the elements the class makes.
  const handlerMembers = new WeakMap();
  function handlersOf(chain) {
    let found = handlerMembers.get(chain);
    if (found) return found;
    found = [];
    const seen = new Set();
    for (const c of chain) {
      for (const key of Object.getOwnPropertyNames(c.prototype)) {
        const m = HANDLER_NAME.exec(key);
        if (!m || seen.has(key)) continue;
        seen.add(key);
        found.push([key, m[1], m[2] || null]);
      }
    }
    handlerMembers.set(chain, found);
    return found;
  }

  function bindClassHandlers(el) {
    for (const [key, name, selector] of handlersOf(el[COMPONENT])) {
      const fn = el[key];
      if (typeof fn === "function") el.on(name, selector, fn);
    }
  }

  // ---- Rendering and patching.

  function isSvg(tag, parent) {
    return tag === "svg" || (parent && parent.namespaceURI === "http://www.w3.org/2000/svg" && tag !== "foreignObject");
  }

  function renderOf(el) {
    const out = el.render(el.props, el.kids);
    if (!isVNode(out)) throw new TypeError(el.constructor.name + ".render() must give one element");
    return out;
  }

  function initComponent(el, props, kids) {
    if (typeof el.this === "function") el.this(props, kids);
    else {
      el.props = props;
      el.kids = kids;
    }
  }

  function create(node, parent) {
    if (!isVNode(node)) return document.createTextNode(String(node));
    const [tag, atts, kids] = node;
    if (isComponentClass(tag)) {
      // The class is constructed over its own members only (fields, constructor, `this`): what they store is
      // plain data until the element exists, then moves to it.
      const probe = Reflect.construct(tag, [atts, kids], plainTarget(tag));
      initComponent(probe, atts, kids);
      const top = renderOf(probe);
      const el = create(vnode(top[0], {}, []), parent);
      Object.setPrototypeOf(el, prototypeFor(tag, Object.getPrototypeOf(el)));
      // What the constructor-like method stored moves to the element.
      for (const key of Reflect.ownKeys(probe)) {
        try {
          el[key] = probe[key];
        } catch {
          Object.defineProperty(el, key, { value: probe[key], writable: true, configurable: true });
        }
      }
      el[KEY] = atts.key;
      el[RENDERED] = top;
      bindClassHandlers(el);
      applyAtts(el, top[1], {});
      if (top[1]["state-html"] === undefined && top[1].html === undefined) patchKids(el, top[2]);
      return el;
    }
    if (typeof tag === "function") return create(tag(atts, kids), parent);
    const el = isSvg(tag, parent)
      ? document.createElementNS("http://www.w3.org/2000/svg", tag)
      : document.createElement(tag);
    el[KEY] = atts.key;
    applyAtts(el, atts, {});
    // Markup set as HTML is the element's content; patching the (empty) children would remove it.
    if (atts["state-html"] === undefined && atts.html === undefined) patchKids(el, kids);
    return el;
  }

  const KEY = Symbol("key");
  const ATTS = Symbol("atts");
  const LISTENERS = Symbol("listeners");
  const ON_LIST = Symbol("on");

  function setProperty(el, name, value) {
    if (name === "value" || name === "checked" || name === "selected") {
      // A list item's value is its ordinal number, kept in the attribute: written as a property, a text such as a
      // menu entry's choice would turn the attribute into "0".
      if (name === "value" && el instanceof HTMLLIElement) return true;
      if (name in el && el[name] !== value) el[name] = value;
      return true;
    }
    return false;
  }

  function applyAtts(el, atts, old) {
    old = el[ATTS] || old;
    const next = {};
    for (const [name, value] of Object.entries(atts)) {
      if (name === "key") continue;
      next[name] = value;
      if (old[name] === value && typeof value !== "object") continue;
      if (typeof value === "function" && name.startsWith("on")) {
        setListener(el, name.slice(2), value);
      } else if (name === "state-html" || name === "html") {
        el.innerHTML = value === undefined || value === null ? "" : String(value);
      } else if (name === "style" && value && typeof value === "object") {
        el.removeAttribute("style");
        for (const [p, v] of Object.entries(value)) el.style.setProperty(p, String(v));
      } else if (value === undefined || value === null || value === false) {
        el.removeAttribute(name);
        setProperty(el, name, name === "value" ? "" : false);
      } else {
        el.setAttribute(name, value === true ? "" : String(value));
        setProperty(el, name, value === true ? true : name === "value" ? String(value) : value);
      }
    }
    for (const name of Object.keys(old)) {
      if (name in next) continue;
      if (name.startsWith("on") && typeof old[name] === "function") setListener(el, name.slice(2), null);
      else el.removeAttribute(name);
    }
    el[ATTS] = next;
  }

  function setListener(el, type, fn) {
    const map = el[LISTENERS] || (el[LISTENERS] = {});
    if (map[type]) el.removeEventListener(type, map[type]);
    delete map[type];
    if (!fn) return;
    map[type] = (evt) => {
      if (fn.call(el, evt, el) === true) consume(evt);
    };
    el.addEventListener(type, map[type]);
  }

  function sameKind(dom, node) {
    if (!isVNode(node)) return dom.nodeType === Node.TEXT_NODE;
    if (dom.nodeType !== Node.ELEMENT_NODE) return false;
    const tag = node[0];
    if (isComponentClass(tag)) return dom.constructor === tag && dom[COMPONENT] !== undefined;
    if (typeof tag === "function") return false;
    return dom[COMPONENT] === undefined && dom.localName === String(tag).toLowerCase();
  }

  function keyOf(node) {
    return isVNode(node) && node[1].key !== undefined && node[1].key !== null ? String(node[1].key) : undefined;
  }

  function update(dom, node) {
    if (!isVNode(node)) {
      if (dom.data !== String(node)) dom.data = String(node);
      return;
    }
    const [tag, atts, kids] = node;
    if (isComponentClass(tag)) {
      initComponent(dom, atts, kids);
      rerender(dom);
      return;
    }
    applyAtts(dom, atts, {});
    if (atts["state-html"] === undefined && atts.html === undefined) patchKids(dom, kids);
  }

  function unmounting(node) {
    if (node.nodeType !== Node.ELEMENT_NODE) return;
    for (const child of node.children) unmounting(child);
    if (node[COMPONENT] && typeof node.componentWillUnmount === "function") node.componentWillUnmount();
    stopTimers(node);
  }

  function mounted(node) {
    if (node.nodeType !== Node.ELEMENT_NODE || !node.isConnected) return;
    for (const child of node.children) mounted(child);
    if (node[COMPONENT] && !node[MOUNTED]) {
      node[MOUNTED] = true;
      if (typeof node.componentDidMount === "function") node.componentDidMount();
    }
    node[TREE_MOUNTED] = true;
  }
  const MOUNTED = Symbol("mounted");
  // Marks an element whose whole tree was seen in the document: what a patch adds under it later is mounted by that
  // patch, so a patch that keeps the element need not walk its tree again.
  const TREE_MOUNTED = Symbol("tree-mounted");
  // Marks a node that a kit behaviour added to its element (the video canvas): a patch of the element's children
  // leaves it in place, after them.
  const KIT_OWNED = Symbol("kit-owned");

  // Children are matched by key first, then in order by kind; unmatched old ones go, new ones are made.
  function patchKids(parent, kids) {
    kids = flatten(kids, []);
    const old = Array.from(parent.childNodes).filter((dom) => !dom[KIT_OWNED]);
    const byKey = new Map();
    for (const dom of old) if (dom[KEY] !== undefined && dom[KEY] !== null) byKey.set(String(dom[KEY]), dom);
    const used = new Set();
    let cursor = 0;
    const doms = kids.map((node) => {
      const key = keyOf(node);
      let dom;
      if (key !== undefined) {
        dom = byKey.get(key);
        if (dom && (used.has(dom) || !sameKind(dom, node))) dom = undefined;
      } else {
        while (cursor < old.length && (used.has(old[cursor]) || old[cursor][KEY] != null)) ++cursor;
        if (cursor < old.length && sameKind(old[cursor], node)) dom = old[cursor++];
      }
      if (dom) {
        used.add(dom);
        update(dom, node);
        return dom;
      }
      return create(node, parent);
    });
    for (const dom of old) {
      if (used.has(dom)) continue;
      unmounting(dom);
      dom.remove();
    }
    doms.forEach((dom, i) => {
      if (parent.childNodes[i] !== dom) parent.insertBefore(dom, parent.childNodes[i] || null);
    });
    if (parent.isConnected) for (const dom of doms) if (!used.has(dom) || !dom[TREE_MOUNTED]) mounted(dom);
  }

  // What a component's render gave last; the very same node again says that nothing it draws changed, and its
  // element is left as it is.
  const RENDERED = Symbol("rendered");

  function rerender(el) {
    const top = renderOf(el);
    if (top === el[RENDERED]) return;
    // Patched onto the element it was made as, another tag would leave that element under the new one's class and
    // children (a button holding a button).
    if (typeof top[0] === "string" && top[0].toLowerCase() !== el.localName) {
      throw new TypeError(el.constructor.name + ".render() gave <" + top[0] + "> for its <" + el.localName + ">");
    }
    el[RENDERED] = top;
    applyAtts(el, top[1], {});
    if (top[1]["state-html"] === undefined && top[1].html === undefined) patchKids(el, top[2]);
  }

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

  // ---- Events: `data` travels with any event; named events from the host arrive as window events.

  class Event extends NativeEvent {
    constructor(type, init) {
      super(type, init);
      if (init && "data" in init) Object.defineProperty(this, "data", { value: init.data });
      if (init && "source" in init) Object.defineProperty(this, "source", { value: init.source });
    }
  }
  Object.defineProperty(CustomEvent.prototype, "data", {
    configurable: true,
    get() {
      return this.detail;
    },
  });

  // Subscribes a handler to a named event of the host; it gets the event (its value in `data`).
  function onGlobalEvent(name, handler) {
    window.addEventListener(name, handler);
    return handler;
  }
  function offGlobalEvent(name, handler) {
    window.removeEventListener(name, handler);
  }

  // ---- Translation marks: texts pass through the page's translation hooks when those are installed.

  // Where a marked text stands, for the translators' collecting mode: the first caller outside the runtime, as a
  // path of the page's origin and a line number.
  function callerPlace() {
    for (const frame of String(new Error().stack || "").split("\n")) {
      const m = /([a-z][a-z0-9+.-]*:\/\/[^\s()]*?):(\d+):\d+\)?\s*$/i.exec(frame);
      if (!m || /\/uikit\/runtime\.js$/.test(m[1])) continue;
      let fileName = m[1];
      try {
        fileName = new URL(m[1]).pathname.replace(/^\//, "");
      } catch {
        // Not a URL the page can parse: kept as the stack gives it.
      }
      return [fileName, Number(m[2])];
    }
    return [undefined, undefined];
  }

  function translate(text, context) {
    const hook = globalThis.JSX_translateText;
    if (typeof hook !== "function") return text;
    const saved = [globalThis.JSX_translationContext, globalThis.JSX_translationFileName, globalThis.JSX_translationLineNo];
    globalThis.JSX_translationContext = context;
    if (globalThis.instrumentalMode) [globalThis.JSX_translationFileName, globalThis.JSX_translationLineNo] = callerPlace();
    try {
      return hook(text, null, null);
    } finally {
      [globalThis.JSX_translationContext, globalThis.JSX_translationFileName, globalThis.JSX_translationLineNo] = saved;
    }
  }
  const _ = (text) => translate(text, undefined);
  const _p = (context, text) => translate(text, context);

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
    Object.defineProperty(el, VIDEO, { value: v, configurable: true });
    videoOwners.add(el);
    Object.defineProperty(el, "bindImage", { value: (name) => namedImages.set(String(name), canvas), configurable: true });
    // After the element's other behaviours of this pass have been attached.
    queueMicrotask(() => {
      const n = globalThis.UIKitNative;
      if (!el.isConnected || !n || typeof n.videoBind !== "function" || !n.videoBind(v.id)) return;
      videoElements.add(el);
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

  // ---- Ending a page: components unmount, timers stop.

  let unloaded = false;
  window.addEventListener("pagehide", () => {
    unloaded = true;
    if (document.documentElement) unmounting(document.documentElement);
  });

  // ---- The kit's window, links, clipboard and folders, over the kit's native object.

  const native = () => {
    const n = globalThis.UIKitNative;
    if (!n) throw new TypeError("the kit is not available in this page");
    return n;
  };

  const windowListeners = new Map(); // kit event name -> [{handler, listener}]
  const WINDOW_EVENTS = { move: "uikit-configure", size: "uikit-configure", statechange: "uikit-statechange" };

  // Windows this page opened, with the parameters each was given: the pages share one script process, so the
  // parameters (functions included) reach the other page as live values.
  const opened = new Map(); // WindowProxy -> parameters

  class KitWindow {
    // Whether the page's transparent parts show the desktop beneath: asked by a root with the frame "transparent",
    // granted only on a compositing desktop.
    seeThrough = false;
    static FRAME_WINDOW = 1;
    static DIALOG_WINDOW = 2;
    static POPUP_WINDOW = 3;
    static WINDOW_SHOWN = 1;
    static WINDOW_MINIMIZED = 2;
    static WINDOW_MAXIMIZED = 3;
    static WINDOW_HIDDEN = 4;
    static WINDOW_FULL_SCREEN = 5;

    // With options, opens a window of the page at options.url (relative to this page), above this window and in
    // the same script process; its page reads options.parameters as Window.this.parameters.
    constructor(options) {
      if (!options) return;
      const features = ["popup"];
      if (options.width) features.push("width=" + Math.round(options.width));
      if (options.height) features.push("height=" + Math.round(options.height));
      const proxy = window.open(new URL(options.url, document.baseURI).href, "_blank", features.join(","));
      if (!proxy) throw new TypeError("the window could not be opened: " + options.url);
      opened.set(proxy, options.parameters);
      this.proxy = proxy;
      this.type = options.type || KitWindow.FRAME_WINDOW;
    }
    // What the opener gave this window.
    get parameters() {
      if (this.proxy) return opened.get(this.proxy);
      const opener = window.opener;
      return opener && opener.uikit ? opener.uikit.parametersOf(window) : undefined;
    }
    get parent() {
      const opener = window.opener;
      return opener && opener.Window ? opener.Window.this : null;
    }
    get isAlive() {
      return this.proxy ? !this.proxy.closed : true;
    }
    // A modal window takes the input away from its opener while it is shown.
    setModal(on) {
      return native().windowSetModal(!!on);
    }
    // A rectangle of the window, the screen or its work area: part "xywh" (default), "rect", "position",
    // "dimension", "width", "height" or "left"/"top"; of "border" or "client"; in screen pixels.
    box(part = "xywh", edge = "border") {
      const info = native().windowInfo();
      let r = info.frame;
      if (edge === "client") r = { x: r.x, y: r.y, width: window.innerWidth, height: window.innerHeight };
      return pick(r, part);
    }
    // The monitor's whole area ("frame") or work area ("workarea") of the window's monitor.
    screenBox(what = "frame", part = "xywh") {
      const info = native().windowInfo();
      return pick(what === "workarea" ? info.workarea : info.screen, part);
    }
    get monitor() {
      return native().windowInfo().monitor;
    }
    get devicePixelRatio() {
      return window.devicePixelRatio;
    }
    move(x, y, width, height) {
      return native().windowMove(Math.round(x), Math.round(y), Math.round(width || 0), Math.round(height || 0));
    }
    moveTo(monitor, x, y, width, height) {
      return this.move(x, y, width, height);
    }
    get state() {
      return native().windowInfo().state;
    }
    set state(value) {
      // A window that may not be minimized or maximized stays as it is.
      if (value === KitWindow.WINDOW_MINIMIZED && this._minimizable === false) return;
      if (value === KitWindow.WINDOW_MAXIMIZED && this._maximizable === false) return;
      native().windowSetState(value);
    }
    get caption() {
      return document.title;
    }
    set caption(text) {
      document.title = text;
    }
    set isResizable(on) {
      native().windowSetResizable(!!on);
      // Maximizing follows resizing.
      if (this._minimizable !== undefined || this._maximizable !== undefined)
        native().windowSetFunctions(this.isMinimizable, this.isMaximizable);
    }
    // Whether the window manager offers to minimize and to maximize the window (both by default).
    get isMinimizable() {
      return this._minimizable !== false;
    }
    set isMinimizable(on) {
      this._minimizable = !!on;
      native().windowSetFunctions(this.isMinimizable, this.isMaximizable);
    }
    get isMaximizable() {
      return this._maximizable !== false;
    }
    set isMaximizable(on) {
      this._maximizable = !!on;
      native().windowSetFunctions(this.isMinimizable, this.isMaximizable);
    }
    // Whether the window stays above the others.
    get isTopmost() {
      return this._topmost === true;
    }
    set isTopmost(on) {
      this._topmost = !!on;
      native().windowSetTopmost(this._topmost);
    }
    set minSize([width, height]) {
      this._min = [width, height];
      native().windowSetLimits(width, height, ...(this._max || [0, 0]));
    }
    set maxSize([width, height]) {
      this._max = [width, height];
      native().windowSetLimits(...(this._min || [0, 0]), width, height);
    }
    activate() {
      return native().windowActivate();
    }
    close(value) {
      this.closeValue = value;
      if (this.proxy) {
        if (!this.proxy.closed) this.proxy.close();
        opened.delete(this.proxy);
        return true;
      }
      return native().windowClose();
    }
    // Media variables the style sheets select on, kept as attributes of the root element.
    mediaVars(vars) {
      const root = document.documentElement;
      if (vars === undefined) {
        const out = {};
        for (const a of root.attributes) out[a.name] = a.value;
        return out;
      }
      for (const [name, value] of Object.entries(vars)) {
        if (value === undefined || value === null || value === false) root.removeAttribute(name);
        else root.setAttribute(name, value === true ? "" : String(value));
      }
      return true;
    }
    mediaVar(name, value) {
      if (value === undefined) return document.documentElement.getAttribute(name);
      return this.mediaVars({ [name]: value });
    }
    // "move", "size" and "statechange" of the window, besides the page's own events.
    on(name, handler) {
      const kitName = WINDOW_EVENTS[name];
      const type = kitName || name;
      const listener = (evt) => handler.call(this, evt);
      if (!windowListeners.has(type)) windowListeners.set(type, []);
      windowListeners.get(type).push({ handler, listener });
      window.addEventListener(type, listener);
      return this;
    }
    off(handler) {
      for (const [type, list] of windowListeners) {
        for (const l of list.filter((l) => l.handler === handler)) window.removeEventListener(type, l.listener);
        windowListeners.set(type, list.filter((l) => l.handler !== handler));
      }
      return this;
    }
    timer(ms, callback, name) {
      return document.timer(ms, callback, name);
    }
    // Asks the user for a file: options mode ("open", "open-multiple", "save", "folder"), filter ("Label|*.a;*.b|
    // ..."), caption and path. Resolves to the file's URL (an array of them for "open-multiple"), or null when the
    // user cancelled.
    selectFile(options = {}) {
      const mode = String(options.mode || "open");
      const token = native().selectFile(mode, String(options.filter || ""), String(options.caption || ""), String(options.path || ""));
      if (!token) return Promise.resolve(null);
      return new Promise((resolve) => pendingFiles.set(token, { resolve, multiple: mode === "open-multiple" }));
    }
  }
  KitWindow.this = new KitWindow();
  // A transparent frame: no frame at all (see below), and the page's transparent parts show the desktop beneath,
  // known before the page's own scripts run.
  if (document.documentElement && document.documentElement.getAttribute("window-frame") === "transparent" &&
      globalThis.UIKitNative)
    KitWindow.this.seeThrough = !!native().windowSetSeeThrough();

  const pendingFiles = new Map(); // token -> {resolve, multiple}
  window.addEventListener("uikit-fileselected", (evt) => {
    const pending = pendingFiles.get(evt.detail.token);
    if (!pending) return;
    pendingFiles.delete(evt.detail.token);
    const urls = (evt.detail.files || []).map((path) => URL.fromPath(path));
    pending.resolve(urls.length === 0 ? null : pending.multiple ? urls : urls[0]);
  });

  // Files dropped on the window, as the kit checked them: a "drop" event at the element under the point, carrying
  // their file URLs as an open dialog's answer gives them.
  window.addEventListener("uikit-filesdropped", (evt) => {
    const { x, y, files } = evt.detail || {};
    const urls = (files || []).map((path) => URL.fromPath(path));
    if (urls.length === 0) return;
    const target = document.elementFromPoint(Number(x) || 0, Number(y) || 0) || document.body || document.documentElement;
    target.dispatchEvent(new CustomEvent("drop", { bubbles: true, cancelable: true, detail: { files: urls } }));
  });

  function pick(r, part) {
    switch (part) {
      case "rect":
        return [r.x, r.y, r.x + r.width, r.y + r.height];
      case "position":
        return [r.x, r.y];
      case "dimension":
        return [r.width, r.height];
      case "width":
        return r.width;
      case "height":
        return r.height;
      case "left":
        return r.x;
      case "top":
        return r.y;
      default:
        return [r.x, r.y, r.width, r.height];
    }
  }

  const LAUNCHABLE = /^(https?|mailto):/i;
  const Env = {
    PLATFORM: "Linux",
    OS: "Linux",
    // Opens a web or mail link with the system; anything else is refused.
    launch(url) {
      url = String(url);
      if (!LAUNCHABLE.test(url)) {
        console.warn("Env.launch refused a link that is not http, https or mailto");
        return false;
      }
      return native().launch(url);
    },
    // A folder of the app by its kit name ("USER_APPDATA", "downloads"), or undefined.
    path(name) {
      return native().folders()[name];
    },
    // The modifier keys held at this moment: {control, shift, alt}; null without the kit.
    modifierKeys() {
      return globalThis.UIKitNative ? native().modifierKeys() : null;
    },
  };

  const Clipboard = {
    readText: () => native().clipboardText(),
    writeText: (text) => native().setClipboardText(String(text)),
    read: () => ({ text: native().clipboardText() }),
    write: (data) => native().setClipboardText(String(typeof data === "string" ? data : (data && data.text) || "")),
    hasPicture: () => !!globalThis.UIKitNative && native().clipboardHasPicture(),
    // Saves the clipboard's picture as a new PNG file in one of the app's folders; false when there is none.
    savePicture: (path) => native().clipboardSavePicture(String(path)),
  };

  // A file URL of a local path, and back.
  URL.fromPath = (path) =>
    "file://" + String(path).split("/").map((part) => encodeURIComponent(part)).join("/");
  // A local picture as an element's source: WebKit shows no file URL on the app's pages, so the kit reads it.
  URL.localPicture = (path) => "this://app/.uikit-file/" + encodeURIComponent(URL.fromPath(path));
  URL.toPath = (url) => {
    const u = new URL(url);
    if (u.protocol !== "file:") throw new TypeError("not a file URL: " + url);
    return decodeURIComponent(u.pathname);
  };

  const uikit = {
    isUnloaded: () => unloaded,
    parametersOf: (proxy) => opened.get(proxy),
    // The windows this page opened that are still open.
    windows() {
      for (const proxy of opened.keys()) if (proxy.closed) opened.delete(proxy);
      return Array.from(opened.keys());
    },
    clock: () => clock,
    // Replaces the clock of the runtime's timers (tests); null restores the real one.
    setClockForTesting(c) {
      clock = c || realClock;
    },
    realClock,
  };

  Object.assign(globalThis, {
    JSX,
    Element,
    Event,
    Window: KitWindow,
    Env,
    Clipboard,
    onGlobalEvent,
    offGlobalEvent,
    _,
    _p,
    uikit,
  });
  if (globalThis.__uikitExtensions) for (const extend of globalThis.__uikitExtensions) extend(uikit);
})();
