// The translators' view, shown in place of the main window's body in collecting mode: the scripts that are loaded
// only later (their texts are collected once they run), each with its size or why it could not be had, and the
// texts collected so far as the source of a translation file.
export const SCRIPTS = [
  "window/controller.js",
  "meeting/si2s.js",
  "meeting/statistic.js",
  "meeting/whiteboard.js",
  "meeting/preview.js",
];

// One entry per recorded text and attribute, separated by CR LF, between braces; then the counts.
export function translationTableText(table) {
  const entries = [];
  let statics = 0;
  let dynamics = 0;
  for (const entry of Object.values(table || {})) {
    if (entry.type !== "text" && entry.type !== "attribute") {
      ++dynamics;
      continue;
    }
    ++statics;
    const what = entry.type === "text" ? "text of <" + entry.attrOrTag + ">" : "attribute " + entry.attrOrTag;
    entries.push(
      [
        "// " + what,
        "// " + (entry.fileName || "unknown file") + "(" + (entry.lineNo ?? "?") + ")",
        "// context: " + (entry.context || "none"),
        JSON.stringify(entry.text) + ":" + JSON.stringify(entry.text),
      ].join("\r\n")
    );
  }
  return [
    "{",
    entries.join(",\r\n"),
    "}",
    "// static texts: " + statics,
    "// dynamic nodes: " + dynamics,
    "// total: " + (statics + dynamics),
  ].join("\r\n");
}

// A script of the archive as the page runtime loads it: its size in bytes, or the reason it could not be had.
export async function compileScript(path, base = new URL("../", import.meta.url).href) {
  try {
    const response = await fetch(new URL(path, base).href);
    if (!response.ok) return { path, error: "HTTP " + response.status };
    const bytes = (await response.arrayBuffer()).byteLength;
    return { path, size: bytes };
  } catch (e) {
    return { path, error: e && e.message ? e.message : String(e) };
  }
}

export class InstrumentalBodyView extends Element {
  this(props) {
    this.props = props;
    if (this.compiled === undefined) this.compiled = null;
  }

  componentDidMount() {
    Promise.all(SCRIPTS.map((path) => compileScript(path))).then((compiled) => this.componentUpdate({ compiled }));
  }

  render() {
    const table = typeof globalThis.getTranslationTable === "function" ? globalThis.getTranslationTable() : {};
    return (
      <main class="instrumental">
        <ul class="instrumental-scripts">
          {(this.compiled || []).map((c) => (
            <li key={c.path} class={c.error ? "failed" : "compiled"}>
              {c.path + ": " + (c.error ? c.error : c.size + " bytes")}
            </li>
          ))}
        </ul>
        <pre class="instrumental-table">{translationTableText(table)}</pre>
      </main>
    );
  }
}
