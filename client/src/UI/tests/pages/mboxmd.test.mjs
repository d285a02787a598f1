import { test } from "node:test";
import assert from "node:assert/strict";
import { pageModule } from "./page-module.mjs";

// The browser build of the parser decodes entities through a text area; node has no document, so a small one
// decodes the references the generated input uses.
const NAMED = { amp: "&", lt: "<", gt: ">", quot: '"', colon: ":", nbsp: "\u00a0", copy: "\u00a9" };
globalThis.document ??= {
  createElement: () => ({
    value: "",
    set innerHTML(html) {
      this.value = html.replace(/&(#x[0-9a-f]+|#\d+|\w+);/gi, (m, name) => {
        if (name[0] !== "#") return NAMED[name] ?? m;
        const code = name[1] === "x" || name[1] === "X" ? parseInt(name.slice(2), 16) : Number(name.slice(1));
        return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : "\ufffd";
      });
    },
  }),
};

const { mboxmd_render } = await pageModule("libs/mboxmd.js");

test("boxes render Markdown with breaks and escaped HTML", () => {
  const cases = [
    ["empty", "", ""],
    ["missing", undefined, ""],
    ["strong and emphasis", "**Note:** _soon_", "<p><strong>Note:</strong> <em>soon</em></p>\n"],
    ["a line break inside a paragraph", "one\ntwo", "<p>one<br>\ntwo</p>\n"],
    ["raw HTML is text", "<b onclick=x>hi</b>", "<p>&lt;b onclick=x&gt;hi&lt;/b&gt;</p>\n"],
    ["web link", "[help](https://help.example/a_b)", '<p><a href="https://help.example/a_b">help</a></p>\n'],
    ["mail link", "[mail us](mailto:help@example.org)", '<p><a href="mailto:help@example.org">mail us</a></p>\n'],
    ["image from the web", "![logo](http://img.example/l.png)", '<p><img src="http://img.example/l.png" alt="logo"></p>\n'],
    ["script link stays text", "[x](javascript:alert(1))", "<p>[x](javascript:alert(1))</p>\n"],
    ["encoded script link stays text", "[x](&#106;avascript&#58;alert(1))", null],
    ["relative link stays text", "[x](settings/general)", "<p>[x](settings/general)</p>\n"],
    ["data image stays text", "![x](data:image/png;base64,AAAA)", "<p>![x](data:image/png;base64,AAAA)</p>\n"],
    ["reference to a script", "[x][1]\n\n[1]: javascript:alert(1)", null],
    ["file autolink stays text", "<file:///etc/passwd>", "<p>&lt;file:///etc/passwd&gt;</p>\n"],
  ];
  for (const [name, input, html] of cases) {
    const out = mboxmd_render(input);
    if (html !== null) assert.equal(out, html, name);
    else assert.doesNotMatch(out, /<a |<img /, name);
  }
});

// Tags and attributes the parser makes for any input; footnotes link within the box itself.
const TAGS = new Set(
  "a img p br strong em code pre blockquote ul ol li h1 h2 h3 h4 h5 h6 hr del ins mark sub sup table thead tbody tr th td abbr section".split(" ")
);
const ATTRS = new Set("href src alt title class id start style".split(" "));
const LINK = /^(https?:\/\/|mailto:|#fn(ref)?\d+(:\d+)?$)/i;

function decode(text) {
  return text
    .replace(/&quot;/g, '"')
    .replace(/&lt;/g, "<")
    .replace(/&gt;/g, ">")
    .replace(/&#(\d+);/g, (m, d) => String.fromCodePoint(Number(d)))
    .replace(/&amp;/g, "&");
}

// A small deterministic generator, so a failure names an input that can be replayed.
function generator(seed) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 4294967296;
  };
}

const PIECES = [
  "[", "]", "(", ")", "![", "](", "<", ">", "\n", "\n\n", " ", "\t", "*", "_", "`", "```", "#", "> ", "- ", "1. ",
  "|", "---", "[^1]", "[^1]: n", "[1]: ", "javascript:", "JaVaScRiPt:", "java\tscript:", "vbscript:", "data:",
  "file:", "ftp://", "http://", "https://", "mailto:", "//evil.example", "&#58;", "&#x3A;", "&colon;", "&#106;",
  "%3A", "\\", '"', "'", "onerror=", "<script>", "</script>", "<img src=x>", "<a href=", "x.example", "word", "é",
  "\u0000", "\u200b", "=", "?", "&",
];

test("generated input never yields a tag or link outside the allowed set", () => {
  const random = generator(0x5eed);
  for (let i = 0; i < 3000; ++i) {
    const count = 1 + Math.floor(random() * 24);
    let input = "";
    for (let k = 0; k < count; ++k) input += PIECES[Math.floor(random() * PIECES.length)];
    const out = mboxmd_render(input);
    for (const [, closing, name, attrs] of out.matchAll(/<(\/?)([a-zA-Z][a-zA-Z0-9]*)([^>]*)>/g)) {
      assert.ok(TAGS.has(name.toLowerCase()), `tag ${name} from ${JSON.stringify(input)}`);
      if (closing) continue;
      for (const [, attr, value] of attrs.matchAll(/([^\s=]+)(?:="([^"]*)")?/g)) {
        assert.ok(ATTRS.has(attr.toLowerCase()), `attribute ${attr} from ${JSON.stringify(input)}`);
        if (attr === "href" || attr === "src") {
          assert.match(decode(value), LINK, `${attr} from ${JSON.stringify(input)}`);
        }
      }
    }
  }
});
