// Long lists: only a sliding window of rows is in the document, filled by the kit's virtual-list behaviour as the
// list scrolls. A subclass of VirtualList supplies itemAt(index), totalItems() and indexOf(item); VirtualSelect does
// so over an array (props.items).

function styleClass(styleset) {
  if (!styleset) return "virtual-select";
  const hash = String(styleset).lastIndexOf("#");
  return hash < 0 ? String(styleset) : String(styleset).slice(hash + 1);
}

export class VirtualList extends Element {
  this(props) {
    this.props = props || {};
    this.multi_select = !!this.props.multi_select;
    this.resettable_selection = !!this.props.resettable_selection;
    this.styleset = this.props.styleset;
    if (typeof this.props.renderItem === "function") this.renderItemProp = this.props.renderItem;
    if (typeof this.props.renderList === "function") this.renderListProp = this.props.renderList;
    if (this.currentItem === undefined) this.currentItem = null;
    if (!this.selectedItems) this.selectedItems = new Set();
  }

  itemAt() {
    return undefined;
  }
  totalItems() {
    return 0;
  }
  indexOf() {
    return -1;
  }
  // The items of rows first to last; a list whose source answers a window at once overrides it.
  itemsIn(first, last) {
    const items = [];
    for (let i = first; i <= last; ++i) items.push(this.itemAt(i));
    return items;
  }
  // Rows first to last.
  renderRows(first, last) {
    if (last < first) return [];
    return this.itemsIn(first, last).map((item, i) => this.renderRow(first + i, item));
  }

  // The current item, or in multiple selection the set of selected items.
  get value() {
    return this.multi_select ? this.selectedItems : this.currentItem;
  }
  get selectedCount() {
    return this.multi_select ? this.selectedItems.size : this.currentItem === null ? 0 : 1;
  }
  isSelected(item) {
    return this.selectedItems.has(item);
  }
  addToSelected(item) {
    this.selectedItems.add(item);
  }
  removeFromSelected(item) {
    this.selectedItems.delete(item);
  }

  setCurrentItem(item) {
    this.currentItem = item === undefined ? null : item;
    const index = this.currentItem === null ? -1 : this.indexOf(this.currentItem);
    if (index >= 0 && this.vlist) this.vlist.advanceTo(index);
    this.changed();
  }
  unselect(item) {
    if (this.multi_select) this.removeFromSelected(item);
    else if (this.currentItem === item) this.currentItem = null;
    this.changed();
  }
  clearSelection() {
    this.selectedItems.clear();
    this.currentItem = null;
    this.changed();
  }

  changed() {
    this.componentUpdate();
    this.post(new Event("input", { bubbles: true }));
  }

  renderItem(item, isCurrent, isSelected, index) {
    if (this.renderItemProp) return this.renderItemProp(item, isCurrent, isSelected, index);
    return <div>{String(item)}</div>;
  }

  renderList(items) {
    if (this.renderListProp) return this.renderListProp(items);
    return (
      <div class={styleClass(this.styleset)} behavior="virtual-list" tabindex="0" role="listbox">
        {items}
      </div>
    );
  }

  // One row: the page's item, marked current or selected for the style sheet.
  renderRow(index, item = this.itemAt(index)) {
    const current = item === this.currentItem && item !== null && item !== undefined;
    const selected = this.multi_select && this.isSelected(item);
    const node = this.renderItem(item, current, selected, index);
    if (JSX.isNode(node)) {
      node[1] = { ...node[1], current: current || undefined, selected: selected || undefined };
    }
    return node;
  }

  render() {
    const vlist = this.vlist;
    if (!vlist) return this.renderList([]);
    const total = this.totalItems();
    if (total !== vlist.totalItems) {
      if (vlist.firstVisibleIndex === 0) {
        vlist.navigate("start");
        return this.renderList([]);
      }
      if (vlist.lastVisibleIndex >= total) {
        vlist.navigate("end");
        return this.renderList([]);
      }
      const first = vlist.firstBufferIndex;
      const last = Math.min(vlist.lastBufferIndex, total - 1, first + vlist.slidingWindowSize - 1);
      // Once the shorter window is in place.
      queueMicrotask(() => {
        vlist.itemsAfter = total - (last + 1);
      });
      return this.renderList(this.renderRows(first, last));
    }
    return this.renderList(this.renderRows(vlist.firstBufferIndex, vlist.lastBufferIndex));
  }

  oncontentrequired(evt) {
    const { start, length, where } = evt.data;
    const total = this.totalItems();
    if (where > 0) {
      const from = Math.max(0, start | 0);
      const end = Math.min(from + length, total);
      this.append(this.renderRows(from, end - 1));
      return { moreafter: total - Math.max(end, from) };
    }
    if (where < 0) {
      const from = start === undefined || start === null ? total - 1 : Math.min(start, total - 1);
      const to = Math.max(0, from - length + 1);
      this.prepend(this.renderRows(to, from));
      return { morebefore: from < 0 ? 0 : to };
    }
    const from = Math.max(0, Math.min(start | 0, total));
    const end = Math.min(from + length, total);
    this.patch(this.renderRows(from, end - 1));
    return { morebefore: from, moreafter: total - end };
  }

  rowOf(target) {
    for (let el = target; el && el !== this; el = el.parentElement) {
      if (el.parentElement === this) return el;
    }
    return null;
  }

  ["on mousedown"](evt) {
    if (evt.button !== 0 || !this.vlist) return false;
    const row = this.rowOf(evt.target);
    if (!row) return false;
    const item = this.itemAt(this.vlist.indexOf(row));
    if (this.multi_select) {
      if (this.isSelected(item)) this.removeFromSelected(item);
      else this.addToSelected(item);
    } else if (item === this.currentItem && this.resettable_selection) {
      this.currentItem = null;
    } else {
      this.currentItem = item;
    }
    this.changed();
    return true;
  }

  ["on keydown"](evt) {
    const vlist = this.vlist;
    if (!vlist) return false;
    const total = this.totalItems();
    const current = this.currentItem === null ? -1 : this.indexOf(this.currentItem);
    const select = (index) => {
      if (index < 0 || index >= total) return;
      this.currentItem = this.itemAt(index);
      vlist.advanceTo(index);
    };
    switch (evt.key) {
      case "ArrowDown":
        if (!this.multi_select) select(current < 0 ? vlist.firstVisibleIndex : Math.min(current + 1, total - 1));
        break;
      case "ArrowUp":
        if (!this.multi_select) select(current < 0 ? vlist.lastVisibleIndex : Math.max(current - 1, 0));
        break;
      case "End":
        if (!this.multi_select && total > 0) this.currentItem = this.itemAt(total - 1);
        vlist.navigate("end");
        break;
      case "Home":
        if (!this.multi_select && total > 0) this.currentItem = this.itemAt(0);
        vlist.navigate("start");
        break;
      default:
        return false;
    }
    this.changed();
    return true;
  }
}

export class VirtualSelect extends VirtualList {
  this(props) {
    super.this(props);
    const items = this.props.items || [];
    if (items !== this.items) {
      const had = this.items !== undefined;
      this.items = items;
      if (had) this.restart = true;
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

  render() {
    if (this.restart && this.vlist) {
      this.restart = false;
      this.vlist.navigate("start");
      return this.renderList([]);
    }
    return super.render();
  }
}
