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

const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));
const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
const settle = async () => {
  await nextFrame();
  await nextFrame();
};

// From the change to the list's rows laid out: the rendering it queued, then style and layout.
async function timed(change, scroller) {
  const t0 = performance.now();
  change();
  await nextTask();
  if (scroller.lastElementChild) scroller.lastElementChild.getBoundingClientRect();
  return performance.now() - t0;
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
    // The plain list as high as the panel's list, with a window of as many rows, so that both steps cover as much.
    document.getElementById("plain").style.height = panelList.clientHeight + "px";
    await settle();
    if (!panelList.vlist || !plainList.vlist) return "no virtual list behaviour";
    plainList.vlist.slidingWindowSize = panelList.vlist.slidingWindowSize;
    plainList.vlist.navigate("start");
    await settle();
    probe.listed(total, panelList.children.length, plainList.children.length);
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
      const panelState = await timed(stateOfPanel, panelList);
      await settle();
      const plainState = await timed(stateOfPlain, plainList);
      await settle();
      const panelScroll = await timed(scrollStep(panelList), panelList);
      await settle();
      const plainScroll = await timed(scrollStep(plainList), plainList);
      probe.round(
        Math.round(panelState * 1000),
        Math.round(plainState * 1000),
        Math.round(panelScroll * 1000),
        Math.round(plainScroll * 1000),
      );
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
