// The emoji panel above the message editor: a toolbar of categories and a grid of their emojis, the user's
// recent ones first. A click posts "insert-emoji" with the short name.
import { Emoji, categories } from "../../libs/emoji/emojis.js";
import { VirtualList } from "../../libs/virtual-select/virtual-select.js";
import * as settings from "../../libs/settings.js";
import { categoryAt, columnsFor, gridItems, headerIndex, restoredRecent, withRecent } from "./emoji-selector-rules.js";

const recent = categories[0];

settings.add({
  store(data) {
    data.recentEmoji = recent.icons.map((e) => ({ shortname: e.shortname }));
  },
  restore(data) {
    recent.icons = restoredRecent(data.recentEmoji);
  },
});

// Adds a chosen emoji to the recent list; true when the list changed (and its state is being saved).
export function chooseRecent(shortname) {
  const next = withRecent(recent.icons, shortname);
  if (next === recent.icons) return false;
  recent.icons = next;
  settings.saveState();
  return true;
}

export const recentEmojis = () => recent.icons.map((e) => e.shortname);

// How many grid items the list keeps in the document at once.
const WINDOW_ITEMS = 10;

export class EmojiList extends VirtualList {
  this(props) {
    super.this(props);
    if (!this.items) {
      this.items = [];
      this.columns = 0;
      this.currentCategory = "recent";
    }
  }

  itemAt(index) {
    return this.items[index];
  }
  totalItems() {
    return this.items.length;
  }
  indexOf(item) {
    return this.items.indexOf(item);
  }

  componentDidMount() {
    this.post(() => this.layout(true));
    this.resizer = new ResizeObserver(() => this.layout(false));
    this.resizer.observe(this);
  }
  componentWillUnmount() {
    if (this.resizer) this.resizer.disconnect();
  }

  // Rebuilds the rows when the number of columns changed, or when forced.
  layout(force) {
    if (!this.isConnected) return;
    const columns = columnsFor(this.clientWidth);
    if (columns === this.columns && !force) return;
    this.columns = columns;
    this.items = gridItems(categories, columns);
    if (this.vlist) {
      this.vlist.slidingWindowSize = WINDOW_ITEMS;
      this.vlist.navigate("start");
    }
    this.componentUpdate();
  }

  // The same columns over the changed recent list, where the list stands.
  rebuild() {
    this.items = gridItems(categories, this.columns || columnsFor(this.clientWidth));
    this.componentUpdate();
  }

  renderList(items) {
    return (
      <div class="emoji-list" behavior="virtual-list">
        {items}
      </div>
    );
  }

  renderItem(item) {
    if (item.header) {
      return (
        <div class="emoji-header" key={item.key} category={item.id}>
          {_(item.caption)}
        </div>
      );
    }
    return (
      <div class="emoji-row" key={item.key} category={item.category}>
        {item.icons.map((icon) => (
          <Emoji key={icon.shortname} tones={icon.tones || []} tooltip={true} />
        ))}
      </div>
    );
  }

  scrollToCategory(id) {
    const index = headerIndex(this.items, id);
    if (index < 0 || !this.vlist) return;
    this.vlist.advanceTo(index);
    const el = this.vlist.itemElement(index);
    if (el) this.scrollTop += el.getBoundingClientRect().top - this.getBoundingClientRect().top - this.clientTop;
  }

  ["on scroll"]() {
    if (!this.vlist || !this.items.length) return;
    const first = this.vlist.firstVisibleItem;
    const index = first ? this.vlist.indexOf(first) : this.vlist.firstVisibleIndex;
    const category = categoryAt(this.items, index);
    if (category === undefined || category === this.currentCategory) return;
    this.currentCategory = category;
    this.post(new Event("category-change", { bubbles: true, data: category }));
  }

  ["on click at img.emoji"](evt, emoji) {
    const shortname = emoji.getAttribute("key") || emoji.getAttribute("title");
    if (!shortname) return false;
    this.post(new Event("insert-emoji", { bubbles: true, data: shortname }));
    if (chooseRecent(shortname)) this.rebuild();
    return true;
  }

  // Neither selection nor tracking of rows.
  ["on mousedown"]() {
    return true;
  }
  ["on mousemove"]() {
    return true;
  }
  ["on keydown"]() {
    return false;
  }
}

export class EmojiSelector extends Element {
  this(props) {
    this.props = props || {};
    if (this.category === undefined) this.category = "recent";
  }

  render() {
    return (
      <section class="emoji-selector">
        <div class="emoji-toolbar">
          {categories.map((c) => (
            <button
              class="emoji-category"
              key={c.id}
              category={c.id}
              title={_(c.caption)}
              state-checked={c.id === this.category}
            >
              <img src={c.icon} alt="" />
            </button>
          ))}
        </div>
        <EmojiList />
      </section>
    );
  }

  ["on click at button.emoji-category"](evt, button) {
    const id = button.getAttribute("category");
    const list = this.$(".emoji-list");
    if (list && typeof list.scrollToCategory === "function") list.scrollToCategory(id);
    return true;
  }

  ["on category-change"](evt) {
    this.componentUpdate({ category: evt.data });
    return true;
  }
}
