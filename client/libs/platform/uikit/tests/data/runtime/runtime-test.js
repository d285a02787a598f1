import { check, expect, equal, settle, note } from "./checks.js";
import { manualClock } from "./manual-clock.js";

class Item extends Element {
  this(props) {
    this.label = props.label;
  }
  componentDidMount() {
    mounts.push(this.label);
  }
  componentWillUnmount() {
    unmounts.push(this.label);
  }
  render() {
    return <li class="item">{this.label}</li>;
  }
}
let mounts = [];
let unmounts = [];

class List extends Element {
  items = [];
  renders = 0;
  render() {
    ++this.renders;
    return (
      <ul id="list">
        {this.items.map((label) => (
          <Item key={label} label={label} />
        ))}
      </ul>
    );
  }
}

// Draws its text once per label and gives that same node again while the label stays.
class Memo extends Element {
  this(props) {
    this.props = props;
  }
  render() {
    if (!this.drawn || this.drawn.label !== this.props.label) {
      this.drawn = { label: this.props.label, node: <p class="memo">{this.props.label}</p> };
    }
    return this.drawn.node;
  }
}

class MemoHost extends Element {
  label = "one";
  render() {
    return (
      <div id="memo-host" label={this.label}>
        <Memo label={this.label} />
      </div>
    );
  }
}

class Swatch extends Element {
  color = "rgb(255, 0, 0)";
  render() {
    return <div id="swatch" style={"background:" + this.color} />;
  }
}

class Search extends Element {
  render() {
    return <input class="search" type="text" value={this.props.text} />;
  }
}

class Clicker extends Element {
  clicks = [];
  render() {
    return (
      <section id="clicker">
        <button id="one">one</button>
        <button id="two" class="web-app">
          <span id="inner">two</span>
        </button>
      </section>
    );
  }
  ["on click at button"](evt, button) {
    this.clicks.push(button.id);
    return true;
  }
}

async function run() {
  const swatch = document.body.appendChild(document.createElement("div"));
  swatch.patch(<Swatch />);

  await check("keyed re-render keeps elements and their order", async () => {
    document.body.append(document.createElement("div"));
    const host = document.body.lastChild;
    const list = host.patch(<List />);
    list.componentUpdate({ items: ["a", "b", "c"] });
    await settle();
    const before = list.$$("li");
    equal(before.map((li) => li.textContent), ["a", "b", "c"], "first render");
    equal(mounts, ["a", "b", "c"], "mounted");
    list.componentUpdate({ items: ["c", "a", "d"] });
    await settle();
    const after = list.$$("li");
    equal(after.map((li) => li.textContent), ["c", "a", "d"], "second render");
    expect(after[0] === before[2] && after[1] === before[0], "keyed items are moved, not made again");
    equal(unmounts, ["b"], "only the dropped item unmounts");
    expect(after[0] instanceof Item && !(after[0] instanceof List) && after[0] instanceof Element, "instanceof");
  });

  await check("updates in one step render once", async () => {
    const list = document.getElementById("list");
    const renders = list.renders;
    list.componentUpdate({ items: ["x"] });
    list.componentUpdate({ items: ["x", "y"] });
    list.componentUpdate({ items: ["x", "y", "z"] });
    await settle();
    equal(list.renders - renders, 1, "renders");
    equal(list.$$("li").map((li) => li.textContent), ["x", "y", "z"], "content");
  });

  await check("a component giving its last node again is left as it is", async () => {
    const host = document.body.appendChild(document.createElement("div")).patch(<MemoHost />);
    const memo = host.$("p.memo");
    equal(memo.textContent, "one", "first render");
    // Only a patch would put the drawn text back.
    memo.firstChild.data = "touched";
    host.componentUpdate();
    await settle();
    expect(host.$("p.memo") === memo, "the same element");
    equal(memo.textContent, "touched", "left as it is");
    host.componentUpdate({ label: "two" });
    await settle();
    expect(host.$("p.memo") === memo, "the same element after a change");
    equal(memo.textContent, "two", "a new node patches");
    equal(host.getAttribute("label"), "two", "the parent patched too");
  });

  await check("a component keeps its element type", async () => {
    const host = document.body.appendChild(document.createElement("div"));
    const input = host.patch(<Search text="abc" />);
    expect(input instanceof HTMLInputElement && input instanceof Search, "an input that is a Search");
    equal(input.value, "abc", "value");
    input.componentUpdate({ props: { text: "def" } });
    await settle();
    equal(input.value, "def", "value after update");
    // Another element type from a later render is refused, the element left as it was.
    let refused = "";
    const seen = (evt) => {
      refused = evt.message || "";
      evt.preventDefault();
    };
    window.addEventListener("error", seen);
    input.render = () => <div class="wrapper" />;
    input.componentUpdate();
    await settle();
    window.removeEventListener("error", seen);
    expect(refused.includes("gave <div> for its <input>"), "refused: " + refused);
    expect(input.className === "search", "the input kept its class");
  });

  await check("plain patch matches by position and kind", async () => {
    const host = document.body.appendChild(document.createElement("div"));
    host.patch(
      <div>
        <p>one</p>
        <span>two</span>
      </div>,
      true
    );
    const p = host.$("p");
    host.patch(
      <div class="x">
        <p title="t">uno</p>
        <b>dos</b>
      </div>
    );
    expect(host.$("p") === p, "p kept");
    equal(p.getAttribute("title"), "t", "attribute");
    equal(host.className, "x", "own attributes");
    equal(host.innerHTML, '<p title="t">uno</p><b>dos</b>', "children");
    // A list item's value is text to the page (a menu entry's choice); a field's value is what it holds.
    const menu = document.body.appendChild(document.createElement("div"));
    menu.patch(
      <div>
        <li value="video">Video</li>
        <li value="2">Two</li>
        <input value="typed" />
      </div>
    );
    equal([...menu.querySelectorAll("li")].map((li) => li.getAttribute("value")).join(), "video,2", "list items");
    equal(menu.$("input").value, "typed", "a field's value");
  });

  await check("an element patched with another keyed node goes by its key", async () => {
    // A component and a plain element, each patched in place as another key's, then found by that key.
    const kinds = [
      ["a component", (key) => <Item key={key} label={key} />, "li"],
      ["a plain element", (key) => <p key={key}>{key}</p>, "p"],
    ];
    for (const [what, node, tag] of kinds) {
      const host = document.body.appendChild(document.createElement("div"));
      host.patch(<div>{["a", "b"].map(node)}</div>, true);
      const [first, second] = Array.from(host.children);
      expect(first.patch(node("c")) === first, what + ": patched in place");
      host.patch(<div>{["b", "c"].map(node)}</div>, true);
      expect(host.children[0] === second && host.children[1] === first, what + ": made anew, not found by its key");
      equal(Array.from(host.querySelectorAll(tag), (el) => el.textContent).join(), "b,c", what + ": texts");
      host.remove();
    }
  });

  await check("a patch keeps the nodes a behaviour added to its element", async () => {
    const host = document.body.appendChild(document.createElement("div"));
    host.patch(<div><div class="v" behavior="video" /></div>, true);
    for (let i = 0; i < 40 && !host.$(".v canvas"); ++i) await settle();
    const canvas = host.$(".v canvas");
    expect(canvas, "the video behaviour's canvas");
    host.patch(<div><div class="v" behavior="video"><span>x</span></div></div>);
    expect(host.$(".v canvas") === canvas, "canvas kept");
    equal(host.$(".v").firstChild.tagName, "SPAN", "patched children first");
    host.patch(<div><div class="v" behavior="video" /></div>);
    expect(host.$(".v canvas") === canvas && !host.$(".v span"), "canvas kept, span gone");
    host.remove();
  });

  await check("class handlers and sinking handlers", async () => {
    const host = document.body.appendChild(document.createElement("div"));
    const clicker = host.patch(<Clicker />);
    const order = [];
    const sinking = (evt, el) => {
      order.push("sinking:" + el.id);
    };
    document.on("^click", "button.web-app", sinking);
    document.on("click", "button", (evt, el) => {
      order.push("bubbling:" + el.id);
    });
    clicker.$("#inner").click();
    clicker.$("#one").click();
    equal(order, ["sinking:two"], "sinking first; the component consumed the clicks");
    equal(clicker.clicks, ["two", "one"], "component handler with the matched element");
    document.off(sinking);
  });

  await check("translation marks go through the hooks", async () => {
    equal(_("Plain"), "Plain", "no hook: the text itself");
    const calls = [];
    globalThis.JSX_translateText = (text) => {
      calls.push([text, globalThis.JSX_translationContext]);
      return "[" + text + "]";
    };
    try {
      equal(_("Leave"), "[Leave]", "translated");
      equal(_p("menu", "Open"), "[Open]", "with a context");
      equal(calls, [["Leave", undefined], ["Open", "menu"]], "hook calls");
      equal(globalThis.JSX_translationContext, undefined, "context reset");
    } finally {
      delete globalThis.JSX_translateText;
    }
  });

  await check("timers repeat while asked and stop with 0", async () => {
    const fake = manualClock();
    uikit.setClockForTesting(fake);
    try {
      const el = document.body.appendChild(document.createElement("div"));
      let n = 0;
      const tick = () => ++n < 3;
      el.timer(100, tick);
      fake.advance(350);
      equal(n, 3, "ran three times");
      let m = 0;
      const once = () => {
        ++m;
      };
      el.timer(1000, once, "save");
      fake.advance(500);
      el.timer(1000, once, "save");
      fake.advance(900);
      equal(m, 0, "replaced timer restarts");
      fake.advance(100);
      equal(m, 1, "fires once after the last call");
      el.timer(50, once, "x");
      el.timer(0, once, "x");
      fake.advance(100);
      equal(m, 1, "stopped");
    } finally {
      uikit.setClockForTesting(null);
    }
  });

  await check("pages never turn text into code", async () => {
    for (const attempt of [() => globalThis.eval("1 + 1"), () => new Function("return 1")()]) {
      let refused = false;
      try {
        attempt();
      } catch (e) {
        refused = true;
      }
      expect(refused, "refused: " + attempt);
    }
  });

  await check("popups sit at their anchor and close on escape or a press outside", async () => {
    const anchor = document.body.appendChild(document.createElement("div"));
    anchor.style.cssText = "position:fixed;left:300px;top:100px;width:100px;height:40px";
    const box = (el) => {
      const r = el.getBoundingClientRect();
      return [r.left, r.top, r.width, r.height];
    };
    const dismissed = [];
    anchor.addEventListener("popupdismissed", () => dismissed.push("dismissed"));
    const make = () => <div style="width:50px;height:20px">tip</div>;
    const cases = [
      ["centred on the anchor", { anchorAt: 5, popupAt: 5 }, [325, 110, 50, 20]],
      ["top right on top right", { anchorAt: 9, popupAt: 9 }, [350, 100, 50, 20]],
      ["below by default", {}, [300, 140, 50, 20]],
    ];
    for (const [name, options, want] of cases) {
      const popup = anchor.popup(make(), options);
      equal(box(popup), want, name);
      expect(anchor.closePopup() && !popup.isConnected, name + ": closed by its owner");
    }
    const popup = anchor.popup(make(), { anchorAt: 5, popupAt: 5 });
    popup.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    expect(popup.isConnected, "a press inside keeps it");
    document.body.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    expect(!popup.isConnected, "a press outside closes it");
    const again = anchor.popup(make());
    document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    expect(!again.isConnected, "escape closes it");
    const kept = anchor.popup(make(), { autoClose: false });
    document.body.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    expect(kept.isConnected, "no automatic closing when asked");
    kept.closePopup();
    // Larger than the window: cut to its height and scrolled, every entry still within reach.
    const tall = anchor.popup(
      <div style="width:50px">
        <div style={"height:" + (window.innerHeight + 200) + "px"}>tall</div>
      </div>,
    );
    equal(box(tall)[1], 0, "a tall popup starts at the window's top");
    equal(box(tall)[3], window.innerHeight, "and ends at its bottom");
    expect(tall.scrollHeight > tall.clientHeight, "and scrolls to the rest");
    tall.closePopup();
    // While its popup is open the owner and its ancestors have no tooltip, which would cover the popup.
    anchor.setAttribute("title", "Actions");
    document.body.setAttribute("title", "Page");
    const titled = anchor.popup(make());
    expect(!anchor.hasAttribute("title") && !document.body.hasAttribute("title"), "no tooltip while open");
    titled.closePopup();
    equal([anchor.getAttribute("title"), document.body.getAttribute("title")], ["Actions", "Page"], "titles back");
    document.body.removeAttribute("title");
    // Opened at a point, over a child of the owner (a list's row): the child under the point has none either.
    const row = document.createElement("div");
    row.setAttribute("title", "Tap");
    row.style.cssText = "width:40px;height:20px";
    anchor.append(row);
    const rowBox = row.getBoundingClientRect();
    const atRow = anchor.popup(make(), { x: rowBox.left + 5, y: rowBox.top + 5 });
    expect(!row.hasAttribute("title"), "no tooltip of the row under the point while open");
    atRow.closePopup();
    equal(row.getAttribute("title"), "Tap", "the row's title back");
    row.remove();
    equal(dismissed.length, 9, "the owner hears each popup go");
    anchor.remove();
  });

  onGlobalEvent("swatch-change", (evt) => {
    document.getElementById("swatch").componentUpdate({ color: evt.data.color });
    requestAnimationFrame(() => requestAnimationFrame(() => note("repainted:" + evt.data.color)));
  });
  requestAnimationFrame(() => requestAnimationFrame(() => note("done")));
}

run();
