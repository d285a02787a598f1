// Emoji as pictures cut from one sprite sheet: the Emoji element, the category table, and the loading of the sheet
// and its index. The toolkit (joypixels.js) gives the list of emoji, their shortnames and code points and the
// conversions between shortnames and Unicode text.
import joypixels from "./joypixels.js";
import { addCategoryEntries, cellOf, spriteStyle, CELL } from "./emoji-index.js";

const MAP_EVENT = "emoji-map-initialized";
const SHEET_URL = new URL("emojis.webp", import.meta.url).href;
const list = joypixels.emojiList || {};

function icon(name) {
  return new URL(`categories/${name}.svg`, import.meta.url).href;
}

export const categories = [
  { id: "recent", caption: "Recent", icon: icon("recent"), icons: [] },
  { id: "people", caption: "People", icon: icon("people"), icons: [] },
  { id: "nature", caption: "Nature", icon: icon("nature"), icons: [] },
  { id: "food", caption: "Food", icon: icon("food"), icons: [] },
  { id: "activity", caption: "Activity", icon: icon("activity"), icons: [] },
  { id: "travel", caption: "Travel", icon: icon("travel"), icons: [] },
  { id: "objects", caption: "Objects", icon: icon("objects"), icons: [] },
  { id: "symbols", caption: "Symbols", icon: icon("symbols"), icons: [] },
  { id: "flags", caption: "Flags", icon: icon("flags"), icons: [] },
];

// The index and the sheet's row count, once both are loaded.
let index = null;
let rows = 0;

async function loadJSON(relative) {
  const response = await fetch(new URL(relative, import.meta.url).href);
  if (!response.ok) throw new Error(`${relative}: ${response.status}`);
  return response.json();
}

function loadSheet() {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error("emojis.webp did not load"));
    image.src = SHEET_URL;
  });
}

for (const category of categories.slice(1)) {
  // A category that fails to load keeps an empty list.
  loadJSON(`categories/${category.id}.json`)
    .then((entries) => addCategoryEntries(category.icons, Array.isArray(entries) ? entries : []))
    .catch(() => {});
}

Promise.all([loadSheet(), loadJSON("emojis-webp-map.json")])
  .then(([image, map]) => {
    rows = Math.max(1, Math.round(image.naturalHeight / CELL));
    index = map && typeof map === "object" ? map : {};
    setTimeout(() => window.dispatchEvent(new Event(MAP_EVENT)), 0);
  })
  .catch((e) => console.error("emoji sheet:", e.message));

// The sheet's cell of a shortname; undefined while the index isn't loaded or the emoji isn't in it.
function cellFor(shortname) {
  const emoji = Object.prototype.hasOwnProperty.call(list, shortname) ? list[shortname] : null;
  return index && emoji ? cellOf(index, emoji) : undefined;
}

const PAINT = ["backgroundImage", "backgroundSize", "backgroundPosition", "backgroundOrigin", "backgroundClip"];

// Draws the cell into the element's own box, or nothing when there is none.
function paint(el, cell) {
  const style = cell === undefined ? null : spriteStyle(cell, rows, SHEET_URL);
  for (const name of PAINT) el.style[name] = style ? style[name] : "";
  el.style.backgroundRepeat = style ? style.backgroundRepeat : "";
}

// Paints the img.emoji elements written in markup (asHTML, toImages) under root: the shortname is the key or title.
function paintMarkup(root) {
  for (const el of (root || document).querySelectorAll("img.emoji")) {
    if (el instanceof Emoji) continue;
    paint(el, cellFor(el.getAttribute("key") || el.getAttribute("title") || ""));
  }
}

window.addEventListener(MAP_EVENT, () => paintMarkup(document));

function escapeHTML(text) {
  return String(text).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

export class Emoji extends Element {
  this(props) {
    this.props = props || {};
    // Written in markup, the element names its emoji by its key or title attribute.
    const attribute = (name) => (typeof this.getAttribute === "function" ? this.getAttribute(name) : null);
    this.shortcode = String(this.props.key || attribute("key") || attribute("title") || "");
    this.tones = Array.isArray(this.props.tones) ? this.props.tones : [];
    this.tooltip = !!this.props.tooltip;
    this.locate();
  }

  // Finds the sprite: x and y of the cell in the sheet, and whether there is one.
  locate() {
    const cell = cellFor(this.shortcode);
    this.valid = cell !== undefined;
    const x = this.valid ? (cell % 86) * CELL : 0;
    const y = this.valid ? Math.floor(cell / 86) * CELL : 0;
    this.x = x;
    this.y = y;
    this.cell = cell;
  }

  get unicode() {
    return joypixels.shortnameToUnicode(this.shortcode);
  }
  get code() {
    return Emoji.toCode(this.shortcode);
  }

  componentDidMount() {
    this.onMapInitialized = () => {
      this.locate();
      this.componentUpdate({});
      paint(this, this.cell);
    };
    window.addEventListener(MAP_EVENT, this.onMapInitialized);
    paint(this, this.cell);
  }
  componentWillUnmount() {
    window.removeEventListener(MAP_EVENT, this.onMapInitialized);
  }

  render() {
    const classes = this.tones.length ? "emoji has-tones" : "emoji";
    // The picture reads as the character it shows.
    const alt = Emoji.asString(this.shortcode);
    return this.tooltip ? (
      <img class={classes} key={this.shortcode} title={this.shortcode} alt={alt} />
    ) : (
      <img class={classes} key={this.shortcode} alt={alt} />
    );
  }

  ["on contextmenu"](evt) {
    if (!this.tones.length) return false;
    evt.preventDefault();
    const menu = Element.create(
      <menu class="context tones">
        {this.tones.map((tone) => (
          <li>
            <Emoji key={tone} tooltip={true} />
          </li>
        ))}
      </menu>,
      document.body
    );
    const r = this.getBoundingClientRect();
    menu.style.position = "fixed";
    menu.style.left = r.left + "px";
    menu.style.top = r.bottom + "px";
    document.body.appendChild(menu);
    Element.mounted(menu);
    const close = (e) => {
      if (menu.contains(e.target) && e.type !== "click") return;
      document.removeEventListener("mousedown", close, true);
      document.removeEventListener("click", close, true);
      Element.unmounting(menu);
      setTimeout(() => menu.remove(), 0);
    };
    document.addEventListener("mousedown", close, true);
    document.addEventListener("click", close, true);
    return true;
  }

  // A shortname's base code points (the toolkit's uc_base).
  static toCode(shortname) {
    const emoji = Object.prototype.hasOwnProperty.call(list, shortname) ? list[shortname] : null;
    return emoji ? emoji.uc_base : undefined;
  }

  static asString(shortname) {
    return joypixels.shortnameToUnicode(shortname);
  }

  static asHTML(shortname) {
    const name = escapeHTML(shortname);
    return `<img class="emoji inline" key="${name}" title="${name}" alt="${escapeHTML(Emoji.asString(shortname))}">`;
  }

  // The text (escaped as HTML) with each emoji, as Unicode or as a shortname, made an emoji image.
  static toImages(text) {
    const short = joypixels.toShort(String(text ?? ""));
    let out = "";
    let last = 0;
    for (const m of short.matchAll(/:[\w+-]+:/g)) {
      if (!Object.prototype.hasOwnProperty.call(list, m[0])) continue;
      out += escapeHTML(short.slice(last, m.index)) + Emoji.asHTML(m[0]);
      last = m.index + m[0].length;
    }
    return out + escapeHTML(short.slice(last));
  }

  // Paints the emoji images written in markup under root (after inserting toImages or asHTML output).
  static paint(root) {
    paintMarkup(root);
  }
}
