import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const { unstyledElements } = await import(path.join(here, "../../../../../tools/pages/unstyled.mjs"));

// A page folder of one script and one style sheet.
function folder(script, css) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "unstyled-"));
  fs.mkdirSync(path.join(dir, "view"));
  fs.writeFileSync(path.join(dir, "view", "view.js"), script);
  fs.writeFileSync(path.join(dir, "view", "view.css"), css);
  return dir;
}

test("an empty control or icon whose classes no style sheet names is found, with its place", () => {
  const cases = [
    ['<button class="call" title={_("Call")} />', "", ["view/view.js:1: button.call"]],
    ['<button class="call" title="Call"></button>', ".other { color: red; }", ["view/view.js:1: button.call"]],
    ['<i class={"mark " + kind} />', "", ["view/view.js:1: i.mark"]],
    ['<button class={on ? "call on" : "call"} />', "", ["view/view.js:1: button.call.on.call"]],
    // A rule for any of its classes styles it.
    ['<button class="call" />', "bar > .call { background: red; }", []],
    ['<button class={on ? "call on" : "call"} />', ".on { color: red; }", []],
    // A class named only in a declaration is no selector.
    ['<button class="call" />', 'a { background: url(x.call.svg); }', ["view/view.js:1: button.call"]],
    // Content of its own, an empty div's placeholder, markup given by an attribute.
    ['<button class="call">{_("Call")}</button>', "", []],
    ['<div class="placeholder" />', "", []],
    ['<span class="quoted" state-html={html} />', "", []],
  ];
  for (const [script, css, expected] of cases) {
    const dir = folder(script, css);
    try {
      assert.deepEqual(unstyledElements(dir), expected, script + " with " + JSON.stringify(css));
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  }
});

test("every empty control and icon of the pages has a style rule", () => {
  assert.deepEqual(unstyledElements(path.join(here, "../../../../../resources")), []);
});
