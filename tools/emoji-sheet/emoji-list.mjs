// Writes the emoji toolkit's emojiList as lines of "shortname<TAB>uc_base<TAB>uc_full<TAB>category", in the list's
// order, for the sheet generator.
//
// node emoji-list.mjs <node_modules> <out>
import fs from "node:fs";
import path from "node:path";
import { createRequire } from "node:module";

const [modules, out] = process.argv.slice(2);
if (!modules || !out) {
  console.error("usage: emoji-list.mjs <node_modules> <out>");
  process.exit(2);
}
const require = createRequire(path.join(path.resolve(modules), "noop.js"));
const { emojiList } = require("emoji-toolkit");
const lines = [];
for (const [shortname, e] of Object.entries(emojiList)) {
  const fields = [shortname, e.uc_base, e.uc_full, e.category];
  if (fields.some((f) => typeof f !== "string" || /[\t\n]/.test(f))) continue;
  lines.push(fields.join("\t"));
}
fs.mkdirSync(path.dirname(out), { recursive: true });
fs.writeFileSync(out, lines.join("\n") + "\n");
