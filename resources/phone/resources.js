// The left side of the phone screen: the three lists' headers with their counters, the current list and its
// clear link.
import { phone } from "../backend.js";
import { ResourcesList } from "./resources-list.js";

const TYPES = ["history", "voicemail", "recording"];

export function headerLabel(type) {
  if (type === "history") return _("History");
  if (type === "voicemail") return _("Voicemail");
  return _("Recording");
}

function emptyText(type) {
  if (type === "history") return _("There are no calls yet");
  if (type === "voicemail") return _("There are no voicemails yet");
  return _("There are no recordings yet");
}

function clearText(type) {
  if (type === "history") return _("Clear calls history");
  if (type === "voicemail") return _("Clear voicemails history");
  return _("Clear recordings");
}

export class Headers extends Element {
  this(props) {
    this.props = props;
  }
  componentDidMount() {
    this.onCounters = () => this.componentUpdate();
    onGlobalEvent("phone-counters-change", this.onCounters);
  }
  componentWillUnmount() {
    offGlobalEvent("phone-counters-change", this.onCounters);
  }
  ["on click at li"](evt, el) {
    const screen = phone ? phone.screen : undefined;
    if (screen) screen.switchPanel(el.getAttribute("type"));
    return true;
  }
  render() {
    const screen = phone ? phone.screen : undefined;
    const counters = (screen && screen.getCounters()) || {};
    const state = this.props.state || {};
    const shown = TYPES.filter(
      (t) => t === "history" || (t === "voicemail" && state.voicemailsVisible) || (t === "recording" && state.recordingsVisible),
    );
    return (
      <ul class="resource-headers">
        {shown.map((type) => {
          const count = counters[type] | 0;
          return (
            <li
              type={type}
              selected={this.props.current === type ? "" : undefined}
              disabled={type === "voicemail" && state.voicemailsDisabled ? "" : undefined}
            >
              <span class="label">{headerLabel(type)}</span>
              {count > 0 ? <span class="counter">{String(count)}</span> : null}
            </li>
          );
        })}
      </ul>
    );
  }
}

export class DeleteAll extends Element {
  this(props) {
    this.props = props;
  }
  ["on click at a"]() {
    const screen = phone ? phone.screen : undefined;
    if (screen) screen.deleteAll();
    return true;
  }
  render() {
    return (
      <div class="delete-all">
        <a>{clearText(this.props.type)}</a>
      </div>
    );
  }
}

export class Resources extends Element {
  this(props) {
    this.props = props;
    if (this.state === undefined) this.read();
  }
  read() {
    const screen = phone ? phone.screen : undefined;
    this.state = (screen && screen.getState()) || {};
    this.current = screen ? screen.currentResource : undefined;
    this.total = screen ? screen.totalItems() : 0;
  }
  componentDidMount() {
    this.onChange = () => {
      this.read();
      this.componentUpdate();
      const list = this.querySelector(".resources-list");
      if (list && list.vlist) list.vlist.navigate("start");
    };
    onGlobalEvent("phone-resources-change", this.onChange);
  }
  componentWillUnmount() {
    offGlobalEvent("phone-resources-change", this.onChange);
  }
  render() {
    const state = this.state;
    const type = this.current || "history";
    let body = null;
    if (state.resourcesListVisible) {
      body =
        this.total > 0 ? (
          <ResourcesList key={type} type={type} disabled={!!state.itemsDisabled} />
        ) : (
          <div class="no-resources">{emptyText(type)}</div>
        );
    }
    return (
      <div class="phone-resources">
        <h1 class="title">{_("Phone") + "."}</h1>
        <Headers state={state} current={type} />
        <div class="resources-body">{body}</div>
        {state.resourcesListVisible && this.total > 0 && !state.itemsDisabled ? <DeleteAll type={type} /> : null}
      </div>
    );
  }
}
