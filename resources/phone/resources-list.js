// One kind of phone resource as a virtual list over the phone screen's entries; each row redraws on its own
// resource's change.
import { phone } from "../backend.js";
import { VirtualList } from "../libs/virtual-select/virtual-select.js";
import { HistoryItem } from "./history-item.js";
import { VoiceMailItem } from "./voicemail-item.js";

export class ResourcesList extends VirtualList {
  this(props) {
    super.this(props);
  }

  componentDidMount() {
    this.onItemChange = (evt) => {
      const id = String(evt.data);
      // The list's element is this component's own: its children are the rows.
      for (const row of this.children) {
        const item = row.props && row.props.item;
        if (item && String(item.resourceId) === id && typeof row.componentUpdate === "function") row.componentUpdate();
      }
    };
    onGlobalEvent("phone-resource-item-change", this.onItemChange);
  }
  componentWillUnmount() {
    offGlobalEvent("phone-resource-item-change", this.onItemChange);
  }

  get screen() {
    return phone ? phone.screen : undefined;
  }
  itemAt(index) {
    const s = this.screen;
    return s ? s.itemAt(index) : undefined;
  }
  totalItems() {
    const s = this.screen;
    return s ? s.totalItems() : 0;
  }
  indexOf(item) {
    const s = this.screen;
    return s ? s.indexOf(item) : -1;
  }

  renderItem(item) {
    const { type, disabled } = this.props;
    if (!item) return <div class="resource-row empty" />;
    if (type === "history") return <HistoryItem item={item}/>;
    return (
      <VoiceMailItem
        item={item}
        recording={type === "recording"}
        disabled={disabled}
      />
    );
  }

  renderList(items) {
    return (
      <div class="resources-list" behavior="virtual-list" tabindex="0" role="listbox">
        {items}
      </div>
    );
  }
}
