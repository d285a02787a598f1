import { check, expect, equal, note } from "./checks.js";
import { manualClock } from "./manual-clock.js";
import * as sys from "@sys";

const clock = manualClock();
const settle = () => new Promise((resolve) => uikit.realClock.setTimeout(resolve, 0));
const appData = Env.path("USER_APPDATA");
const host = document.getElementById("host");

globalThis.JSX_translateText = (text) => "[" + text + "]";

async function run() {
  uikit.setClockForTesting(clock);
  const { InputSearch, ConferenceDuration } = await import("/libs/controls.js");
  const { DropZone } = await import("/libs/drop-zone.js");

  await check("a search field takes its first value and keeps the user's", async () => {
    host.patch(<div id="host"><InputSearch key="s" value="first" /></div>);
    const input = host.querySelector("input");
    expect(input instanceof HTMLInputElement && input instanceof InputSearch, "an input component");
    equal([input.className, input.placeholder, input.value], ["search input-search", "[Search]", "first"], "made");
    input.value = "typed";
    host.patch(<div id="host"><InputSearch key="s" value="other" /></div>);
    await settle();
    expect(host.querySelector("input") === input, "the same element");
    equal(input.value, "typed", "the user's text stays");
    const style = getComputedStyle(input);
    equal([style.height, style.borderTopLeftRadius], ["24px", "5px"], "style set");
    expect(style.backgroundImage.includes("clear-cross.svg"), "clear cross while not empty");
    // A click on the clear cross at the end empties the field; elsewhere it does nothing.
    let inputs = 0;
    input.addEventListener("input", () => ++inputs);
    const r = input.getBoundingClientRect();
    const click = (x) =>
      input.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, clientX: x, clientY: r.top + 5 }));
    click(r.left + 5);
    equal([input.value, inputs], ["typed", 0], "a click on the text");
    click(r.right - 12);
    equal([input.value, inputs], ["", 1], "a click on the cross");
    expect(getComputedStyle(input).backgroundImage.includes("search.svg"), "search icon while empty");
    host.patch(<div id="host"><InputSearch key="t" styleset="my-search" /></div>);
    equal(host.querySelector("input").className, "search my-search", "a style set of its own");
  });

  await check("the duration renders again every second", async () => {
    let renders = 0;
    class Counted extends ConferenceDuration {
      render() {
        ++renders;
        return super.render();
      }
    }
    host.patch(<div id="host"><Counted /></div>);
    const shown = renders;
    clock.advance(999);
    await settle();
    equal(renders, shown, "not before a second");
    clock.advance(1);
    await settle();
    equal(renders, shown + 1, "after one second");
    for (let i = 0; i < 3; ++i) {
      clock.advance(1000);
      await settle();
    }
    equal(renders, shown + 4, "every second");
    host.patch(<div id="host" />);
    clock.advance(5000);
    await settle();
    equal(renders, shown + 4, "stops when gone");
  });

  // Files in the app's folder: a picture, an empty picture and a report.
  for (const [name, text] of [["a.png", "png"], ["empty.png", ""], ["report-07.txt", "log"], ["notes.txt", "x"]]) {
    sys.fs.sync.writeFile(appData + "/" + name, text);
  }
  const file = (name) => URL.fromPath(appData + "/" + name);

  function drag(type, files, target = document.getElementById("zone")) {
    const dt = new DataTransfer();
    if (files) dt.setData("text/uri-list", files.map(file).join("\r\n"));
    const evt = new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: dt });
    target.dispatchEvent(evt);
    return evt;
  }

  await check("a drop zone takes suitable files that match its masks", async () => {
    const zone = document.getElementById("zone");
    const seen = [];
    for (const name of ["file-enter", "file-leave", "file-drop"]) {
      document.addEventListener(name, (evt) => seen.push([name, (evt.data || []).map((f) => f.replace(/.*\//, ""))]));
    }
    DropZone.call(zone, {});
    const cases = [
      // [files, accepted, what the enter reports]
      [["a.png"], true, ["a.png"]],
      [["a.png", "notes.txt", "report-07.txt"], true, ["a.png", "report-07.txt"]],
      [["empty.png"], false],
      [["notes.txt"], false],
      [["missing.png"], false],
      [["report-7.txt"], false], // matches, but no such file
    ];
    for (const [files, accepted, enter] of cases) {
      seen.length = 0;
      const evt = drag("dragenter", files);
      equal(evt.defaultPrevented, accepted, files.join() + " accepted");
      equal(zone.hasAttribute("drag-over"), accepted, files.join() + " marked");
      if (accepted) {
        drag("dragleave", files);
        equal(seen, [["file-enter", enter], ["file-leave", []]], files.join() + " events");
        expect(!zone.hasAttribute("drag-over"), "unmarked on leave");
      } else equal(seen, [], files.join() + " no events");
    }

    seen.length = 0;
    drag("dragenter", ["a.png"]);
    const dropped = drag("drop", ["a.png", "notes.txt"]);
    expect(dropped.defaultPrevented && !zone.hasAttribute("drag-over"), "drop consumed, mark cleared");
    equal(seen, [["file-enter", ["a.png"]], ["file-drop", ["a.png"]]], "dropped");

    zone.setAttribute("uploading", "");
    equal(drag("dragenter", ["a.png"]).defaultPrevented, false, "refused while uploading");
    zone.removeAttribute("uploading");
  });

  await check("single-file zones, drop callbacks and bad containers", async () => {
    const single = document.createElement("div");
    document.body.append(single);
    const got = [];
    DropZone({ container: single, mode: "single_file", filter: "*.txt", ondrop: (files) => got.push(files.length) });
    equal(drag("dragenter", ["notes.txt", "report-07.txt"], single).defaultPrevented, false, "two files refused");
    equal(drag("dragenter", ["a.png"], single).defaultPrevented, false, "filter from params");
    equal(drag("dragenter", ["notes.txt"], single).defaultPrevented, true, "one file");
    let bubbled = 0;
    document.addEventListener("file-drop", () => ++bubbled);
    drag("drop", ["notes.txt"], single);
    equal([got, bubbled], [[1], 0], "the callback takes the drop");
    for (const bad of [undefined, {}, "zone", document]) {
      let error = "";
      try {
        DropZone({ container: bad });
      } catch (e) {
        error = e.message;
      }
      equal(error, "no container", String(bad));
    }
  });

  note("done");
}

run();
