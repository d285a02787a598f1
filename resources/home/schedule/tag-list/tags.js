// The participants field: one label per tag, then the text being typed.
import { suggestionMenu } from "./suggestions.js";
import { tagListValue, typedTag } from "./tag-value.js";

let lastId = 0;
function newId() {
  lastId += 1;
  return "tag-" + Date.now().toString(36) + "-" + lastId;
}

export class TagList extends Element {
  constructor(props) {
    super();
    this.tags = props.tags ? props.tags.slice() : [];
    this.smenu = null;
    this.suggestor = props.suggestor;
    this.placeholder = props.placeholder || "";
  }

  get value() {
    const input = this.querySelector("input");
    return tagListValue(this.tags, input ? input.value : "");
  }

  componentWillUnmount() {
    if (this.smenu) this.smenu.hide();
  }

  render() {
    return (
      <div class="tag-list">
        {this.tags.map((tag) => (
          <span class="tag" key={tag.id} tid={tag.id}>
            {tag.name || tag.email}
            <i class="remove" />
          </span>
        ))}
        <input type="text" class="tag-input" placeholder={this.placeholder} />
      </div>
    );
  }

  changed() {
    this.componentUpdate();
    this.dispatchEvent(new Event("change", { bubbles: true }));
    this.dispatchEvent(new Event("tags_update", { bubbles: true }));
  }

  ["on keydown at input.tag-input"](event, input) {
    if (event.key === "Enter") {
      const tag = typedTag(input.value, newId);
      if (tag) {
        this.tags.push(tag);
        input.value = "";
        this.changed();
      }
      return true;
    }
    if (event.key === "Backspace" && input.value === "" && this.tags.length > 0) {
      this.tags.pop();
      if (this.smenu) this.smenu.hide();
      this.changed();
      return true;
    }
    if (event.key === "ArrowDown" && this.smenu) {
      this.smenu.show(input.value, this.tags);
      this.smenu.focusFirst();
      return true;
    }
    return false;
  }

  ["on input at input.tag-input"](event, input) {
    if (!this.smenu) this.smenu = suggestionMenu(input, this.suggestor);
    this.smenu.show(input.value, this.tags);
  }

  ["on mousedown at i.remove"](event, cross) {
    const id = cross.parentElement.getAttribute("tid");
    this.tags = this.tags.filter((t) => String(t.id) !== id);
    if (this.smenu) this.smenu.hide();
    this.changed();
    return true;
  }

  ["on add-tag"](event) {
    const data = event.detail || event.data;
    if (!data) return true;
    this.tags.push({ id: data.id, email: data.email, name: data.name });
    const input = this.querySelector("input");
    input.value = "";
    this.componentUpdate();
    input.focus();
    return true;
  }
}
