// The attendee panel of the meeting window over the host's list, beside the runtime's virtual list of as many plain
// rows. Each round times, for both, a state change (the panel hears "attendee-list-state-change", the plain list
// renders again) and a scroll step of one page, from the change to the new rows laid out.
import { AttendeesView } from "./meeting/attendee-list/attendees-view.js";
import { VirtualList } from "./libs/virtual-select/virtual-select.js";

class PlainRows extends VirtualList {
  this(props) {
    super.this({ ...props, styleset: "plain-list" });
  }
  itemAt(index) {
    return index >= 0 && index < this.props.count ? index : undefined;
  }
  totalItems() {
    return this.props.count;
  }
  indexOf(item) {
    return typeof item === "number" ? item : -1;
  }
  renderItem(item) {
    return <div key={String(item)}>{"Guest " + (2000 + item)}</div>;
  }
  componentDidMount() {
    this.post(() => this.componentUpdate());
  }
}

// The next task, once the microtasks that render are done: a message, which no timer clamping delays.
const channel = new MessageChannel();
const waiting = [];
channel.port1.onmessage = () => waiting.shift()();
const nextTask = () =>
  new Promise((resolve) => {
    waiting.push(resolve);
    channel.port2.postMessage(0);
  });
const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
const settle = async () => {
  await nextFrame();
  await nextFrame();
};

// From the change to the list's rows laid out: the rendering it queued, then style and layout.
// In microseconds, by the benchmark's clock: the page's own clock counts whole milliseconds.
async function timed(probe, change, scroller) {
  const t0 = probe.now();
  change();
  await nextTask();
  if (scroller.lastElementChild) scroller.lastElementChild.getBoundingClientRect();
  return probe.now() - t0;
}

function scrollStep(scroller) {
  return () => {
    scroller.scrollTop += scroller.clientHeight;
    scroller.dispatchEvent(new Event("scroll"));
  };
}

async function run() {
  try {
    const probe = ScriptOM.probe;
    const rows = probe.rows();
    const rounds = probe.rounds();
    document.getElementById("panel").patch([<AttendeesView />]);
    document.getElementById("plain").patch([<PlainRows count={rows} />]);
    let panelList = null;
    let plainList = null;
    for (let i = 0; i < 200 && !(panelList && panelList.querySelector(".attendee-row") && plainList && plainList.children.length); ++i) {
      await settle();
      panelList = document.querySelector("#panel .attendees-list");
      plainList = document.querySelector("#plain .plain-list");
    }
    if (!panelList || !panelList.querySelector(".attendee-row")) return "the panel shows no rows";
    if (!plainList || !plainList.children.length) return "the plain list shows no rows";
    const total = ScriptOM.meeting.attendeeList.totalItems();
    if (total < rows) return "the panel lists only " + total + " rows";
    // The plain list as high as the panel's list, both with a window of the rows the panel shows, so that both steps
    // cover as much.
    document.getElementById("plain").style.height = panelList.clientHeight + "px";
    await settle();
    if (!panelList.vlist || !plainList.vlist) return "no virtual list behaviour";
    const windowRows = panelList.children.length;
    panelList.vlist.slidingWindowSize = windowRows;
    plainList.vlist.slidingWindowSize = windowRows;
    plainList.vlist.navigate("start");
    await settle();
    probe.listed(total, panelList.children.length, plainList.children.length);
    if (plainList.children.length !== panelList.children.length)
      return "the windows differ: " + panelList.children.length + " and " + plainList.children.length + " rows";
    const stateOfPanel = () => window.dispatchEvent(new Event("attendee-list-state-change"));
    // The list element is the component.
    const stateOfPlain = () => plainList.componentUpdate();
    for (let round = 0; round < rounds; ++round) {
      // Back to the top once a page step would run past the end.
      for (const el of [panelList, plainList]) {
        if (el.scrollTop + 2 * el.clientHeight > el.scrollHeight) {
          el.scrollTop = 0;
          el.dispatchEvent(new Event("scroll"));
        }
      }
      await settle();
      const panelState = await timed(probe, stateOfPanel, panelList);
      await settle();
      const plainState = await timed(probe, stateOfPlain, plainList);
      await settle();
      const panelScroll = await timed(probe, scrollStep(panelList), panelList);
      await settle();
      const plainScroll = await timed(probe, scrollStep(plainList), plainList);
      probe.round(Math.round(panelState), Math.round(plainState), Math.round(panelScroll), Math.round(plainScroll));
    }
    return "ran";
  } catch (e) {
    return "error: " + (e && e.message ? e.message : String(e));
  }
}

// Called by the benchmark once the page has loaded; window.outcome becomes "ran" or what went wrong.
window.outcome = "";
window.start = () => {
  run().then((outcome) => (window.outcome = outcome));
  return "started";
};
