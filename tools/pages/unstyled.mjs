// The controls and icons our page scripts make with nothing inside them (an icon button, a marker) whose classes no
// style sheet names: such an element gets its whole look from a rule, and without one it draws as a blank box or
// not at all. An empty div is a placeholder that is meant to draw nothing; markup given by an attribute is content.
//
// node unstyled.mjs <pages folder>   prints one "<file>:<line>: <tag>.<classes>" a finding and exits 1 on any.
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

function walk(dir, out = []) {
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    // The npm libraries' folders carry their own styles.
    if (entry.isDirectory()) {
      if (entry.name !== "libs") walk(full, out);
    } else if (entry.isFile()) out.push(full);
  }
  return out;
}

// The classes any style sheet of the folder names in a selector.
function styledClasses(files) {
  const styled = new Set();
  for (const f of files.filter((f) => f.endsWith(".css"))) {
    const text = fs.readFileSync(f, "utf8").replace(/\/\*[\s\S]*?\*\//g, "");
    // Selectors only: what stands before each declaration block.
    for (const block of text.matchAll(/([^{}]*)\{/g)) {
      for (const m of block[1].matchAll(/\.(-?[A-Za-z_][\w-]*)/g)) styled.add(m[1]);
    }
  }
  return styled;
}

const ATTRIBUTE = /\bclass=(?:"([^"]*)"|\{((?:[^{}]|\{[^{}]*\})*)\})/;
// An element written empty: <tag ... /> or <tag ...></tag>, its attributes possibly holding {expressions}.
const EMPTY_ELEMENT = /<(button|a|span|i|label)\b((?:[^<>{}]|\{(?:[^{}]|\{[^{}]*\})*\})*?)(\/>|>\s*<\/\1>)/g;

// The class words of a class attribute: the literal, or every string literal of its expression.
function classWords(match) {
  const words =
    match[1] !== undefined
      ? match[1].split(/\s+/)
      : [...match[2].matchAll(/"([^"]*)"|'([^']*)'|`([^`$]*)/g)].flatMap((s) => (s[1] ?? s[2] ?? s[3]).split(/\s+/));
  return words.filter((w) => /^-?[A-Za-z_][\w-]*$/.test(w));
}

export function unstyledElements(root) {
  const files = walk(root);
  const styled = styledClasses(files);
  const found = [];
  for (const f of files.filter((f) => /\.(m?js|jsx)$/.test(f))) {
    const text = fs.readFileSync(f, "utf8");
    for (const m of text.matchAll(EMPTY_ELEMENT)) {
      const attribute = m[2].match(ATTRIBUTE);
      if (!attribute || /\b(state|data)-html=/.test(m[2])) continue;
      const classes = classWords(attribute);
      if (classes.length === 0 || classes.some((c) => styled.has(c))) continue;
      const line = text.slice(0, m.index).split("\n").length;
      found.push(path.relative(root, f) + ":" + line + ": " + m[1] + "." + classes.join("."));
    }
  }
  return found;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const found = unstyledElements(process.argv[2] || ".");
  for (const f of found) console.log(f);
  process.exit(found.length ? 1 : 0);
}
