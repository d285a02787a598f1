// Checks of the translation hooks, the Span component and the translators' collecting mode in a page, reported
// through ScriptOM.probe as "ok:<name>" or "fail:<name>: why".
import { Span } from "./backend.js";
import { installTranslationHooks } from "./i18n/setup-hooks.js";
import { InstrumentalBodyView, SCRIPTS } from "./i18n/instrumental.js";
import { check, expect, probe, settle, waitFor } from "./page-checks.js";

function mount(node, parent) {
  const el = Element.create(node, parent);
  parent.appendChild(el);
  Element.mounted(el);
  return el;
}

function note(name, el) {
  const r = el.getBoundingClientRect();
  probe().note(`${name}:${Math.round(r.left)},${Math.round(r.top)},${Math.round(r.width)},${Math.round(r.height)}`);
}

async function run() {
  // Control and Shift are held: only pages from plain files would collect.
  await check("pages from the archive translate and collect nothing", () => {
    expect(globalThis.instrumentalMode === false, "collecting mode is off: " + globalThis.instrumentalMode);
    expect(typeof globalThis.getTranslationTable === "undefined", "no translation table");
    expect(typeof globalThis.JSX_translateText === "function" && JSX_translateText.fromArchive, "the pages' hook");
    expect(_("Home") === "Home", "an untranslated text stays itself");
  });
  await check("the kit reports the modifier keys held as the page loads", () => {
    const keys = Env.modifierKeys();
    expect(keys && keys.control === true && keys.shift === true && keys.alt === false, JSON.stringify(keys));
  });
  await check("Span shows its label as HTML", () => {
    const label = 'Press <b id="bold">here</b><i id="box" style="display:inline-block;width:60px;height:40px;background:rgb(0,128,255)"></i>';
    const span = mount(<Span label={label} />, document.getElementById("span-place"));
    expect(span.tagName === "SPAN", "a span, not " + span.tagName);
    const bold = span.querySelector("b#bold");
    expect(bold && bold.textContent === "here", "the markup became elements: " + span.outerHTML);
    expect(!span.textContent.includes("<b"), "no markup shown as text: " + span.textContent);
    note("box", span.querySelector("#box"));
  });
  await check("collecting mode records each text with its file, line and context", () => {
    globalThis.instrumentalMode = true;
    installTranslationHooks();
    const open = _("Open");
    const close = _p("menu", "Close");
    expect(open === "Open" && close === "Close", "texts come back untranslated");
    JSX_translateText("Window title", "title", false);
    JSX_translateText("Hello", "p", true);
    const table = getTranslationTable();
    const entry = table["Open"];
    expect(entry && entry.type === "string" && entry.attrOrTag === "string", "a script text: " + JSON.stringify(entry));
    expect(/i18n-checks\.js$/.test(entry.fileName || ""), "its file: " + entry.fileName);
    expect(entry.lineNo > 0, "its line: " + entry.lineNo);
    expect(table["Close"].context === "menu", "the context: " + table["Close"].context);
    expect(table["Window title"].type === "attribute" && table["Window title"].attrOrTag === "title", "an attribute");
    expect(table["Hello"].type === "text" && table["Hello"].attrOrTag === "p", "an element's text");
  });
  await check("the translators' view lists the scripts and the collected texts side by side", async () => {
    const view = mount(<InstrumentalBodyView />, document.getElementById("view-place"));
    await waitFor(() => view.querySelectorAll("li").length === SCRIPTS.length, "the compiled scripts", 200);
    const items = Array.from(view.querySelectorAll("li")).map((li) => li.textContent);
    expect(/^window\/controller\.js: \d+ bytes$/.test(items[0]), "the window's script compiled: " + items[0]);
    expect(/^meeting\/si2s\.js: \d+ bytes$/.test(items[1]), "the selection window's script compiled: " + items[1]);
    expect(/^meeting\/statistic\.js: /.test(items[2]) && !/bytes$/.test(items[2]), "a missing script: " + items[2]);
    const text = view.querySelector("pre").textContent;
    expect(text.startsWith("{\r\n// attribute title\r\n"), "the table opens with the attribute: " + JSON.stringify(text.slice(0, 40)));
    expect(text.includes('\r\n"Window title":"Window title",\r\n// text of <p>\r\n'), "entries separated by CR LF");
    expect(text.endsWith('"Hello":"Hello"\r\n}\r\n// static texts: 2\r\n// dynamic nodes: 2\r\n// total: 4'), "the counts: " + text.slice(-60));
    const list = view.querySelector("ul").getBoundingClientRect();
    const table = view.querySelector("pre").getBoundingClientRect();
    expect(Math.abs(list.top - table.top) < 1 && Math.round(table.left - list.right) === 3, "side by side, 3 px apart");
    expect(Math.abs(list.width - table.width) < 2 && list.width > 250, "each half of the view: " + list.width + " " + table.width);
    note("list", view.querySelector("ul"));
    note("table", view.querySelector("pre"));
  });
  await settle(50);
  probe().note("ready");
}

run();
