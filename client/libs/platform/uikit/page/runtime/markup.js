// The platform's own classes, which the runtime's Element and Event extend.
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
