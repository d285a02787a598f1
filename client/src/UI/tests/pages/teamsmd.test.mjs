import { test } from "node:test";
import assert from "node:assert/strict";
import { pageModule } from "./page-module.mjs";

const { render, extractSelection } = await pageModule("libs/teamsmd.js");

test("markup cases", () => {
  const cases = [
    ["empty", "", ""],
    ["bold word", "say *this* now", "<p>say <b>this</b> now</p>"],
    ["two bold words share a space", "*one* *two*", "<p><b>one</b> *two*</p>"],
    ["double asterisks are neutral", "**no**", "<p>&#42;&#42;no&#42;&#42;</p>"],
    ["two bullet lines", "* a\n* b", "<ul><li>a</li></ul><ul><li>b</li></ul>"],
    ["numbered line", "1. first", '<ol><li value="1">first</li></ol>'],
    ["escaping", "a < b & c", "<p>a &lt; b &amp; c</p>"],
    ["empty line between", "a\n\nb", "<p>a<p><br></p>b</p>"],
    ["italic and struck", "an _it_ and ~gone~ word", "<p>an <i>it</i> and <del>gone</del> word</p>"],
    ["inline code", "run `ls -l` here", "<p>run <code>ls -l</code> here</p>"],
    ["code block keeps its lines", "```\nx *y*\nz\n```", "<pre>x *y*&#10;z</pre>"],
  ];
  for (const [name, input, html] of cases) assert.equal(render(input), html, name);
});

test("links: labelled addresses are escaped and not linked twice, bare addresses become links", () => {
  assert.equal(
    render("see [docs](https://a.example/x_y)"),
    '<p>see <a href="https&#58;//a.example/x&#95;y">docs</a></p>'
  );
  assert.equal(
    render("go to https://www.corvana.com/p?q=1"),
    '<p>go to <a href="https&#58;//www.corvana.com/p?q=1">https&#58;//www.corvana.com/p?q=1</a></p>'
  );
  assert.equal(render("mail [me](mailto:a@b.example)"), '<p>mail <a href="mailto&#58;a@b.example">me</a></p>');
  assert.equal(render('![pic](https://a.example/i.png)'), '<p><img src="https&#58;//a.example/i.png" alt="pic"></p>');
});

test("other schemes stay text", () => {
  for (const input of [
    "[x](javascript:alert(1))",
    "[x](JaVaScript:alert(1))",
    "[x](data:text/html,hi)",
    "![x](javascript:alert(1))",
    "[x](&#106;avascript:alert(1))",
  ]) {
    const html = render(input);
    assert.ok(!/<a |<img /.test(html), input + " -> " + html);
  }
});

test("highlights mark text only, in any case, with importance when asked", () => {
  assert.equal(render("Word and word", "word", true), "<p><mark important>Word</mark> and <mark important>word</mark></p>");
  assert.equal(render("[pa](https://a.example/pa)", "pa"), '<p><a href="https&#58;//a.example/pa"><mark>pa</mark></a></p>');
});

const ALLOWED = new Set(["p", "br", "pre", "code", "img", "a", "b", "i", "del", "ul", "ol", "li", "mark"]);

function decode(value) {
  return value.replace(/&#(\d+);/g, (m, n) => String.fromCharCode(Number(n))).replace(/&amp;/g, "&");
}

test("generated input never yields a tag or a scheme outside the allowed set", () => {
  const pieces = ["*", "_", "~", "`", "```", "[", "]", "(", ")", "!", "<", ">", "&", '"', "'", "\n", " ", ":",
    "#", "javascript:", "data:", "http://", "https://", "mailto:", "a.example", "x", "1. ", "* ", "<script>",
    "onerror=", "&#58;", "&#x3a;", "=", "/", "?", "www.", "[x](", "![a](", "](", " javascript:x)"];
  // xorshift32: a fixed, well-spread sequence, so a failure can be replayed.
  let seed = 2463534242;
  const next = () => {
    seed ^= seed << 13;
    seed ^= seed >>> 17;
    seed ^= seed << 5;
    return (seed >>> 0) % 65536;
  };
  for (let n = 0; n < 5000; ++n) {
    let input = "";
    const length = next() % 24;
    for (let k = 0; k < length; ++k) input += pieces[next() % pieces.length];
    const html = render(input, next() % 5 === 0 ? "a" : undefined);
    for (const tag of html.matchAll(/<\/?([a-zA-Z0-9]+)([^>]*)>/g)) {
      assert.ok(ALLOWED.has(tag[1].toLowerCase()), `tag ${tag[0]} from ${JSON.stringify(input)}`);
      for (const attr of tag[2].matchAll(/\b(href|src)="([^"]*)"/g)) {
        const target = decode(attr[2]).trim().toLowerCase();
        const ok = target.startsWith("http://") || target.startsWith("https://") ||
          (attr[1] === "href" && target.startsWith("mailto:"));
        assert.ok(ok, `${attr[1]} ${target} from ${JSON.stringify(input)}`);
      }
      const attrs = tag[2].replace(/\b(href|src|alt|value)="[^"]*"/g, "").replace(/\bimportant\b/, "").trim();
      assert.equal(attrs, "", `attributes ${tag[0]} from ${JSON.stringify(input)}`);
    }
    assert.ok(!/<[^>]*</.test(html.replace(/="[^"]*"/g, "")), `broken tag from ${JSON.stringify(input)}: ${html}`);
  }
});

// A small tree of the rendered HTML, as the page's document holds it: elements and decoded text nodes.
function domOf(html) {
  const make = (nodeType, tagName, nodeValue) => ({
    nodeType, tagName, nodeValue, childNodes: [], parentNode: null, attributes: {},
    getAttribute(name) { return name in this.attributes ? this.attributes[name] : null; },
    get previousSibling() { const c = this.parentNode ? this.parentNode.childNodes : []; return c[c.indexOf(this) - 1] || null; },
    get nextSibling() { const c = this.parentNode ? this.parentNode.childNodes : []; return c[c.indexOf(this) + 1] || null; },
  });
  const append = (parent, child) => { child.parentNode = parent; parent.childNodes.push(child); return child; };
  const root = make(1, "DIV");
  let current = root;
  for (const token of html.split(/(<[^>]*>)/).filter((t) => t !== "")) {
    const tag = token.match(/^<(\/?)([a-z]+)([^>]*)>$/i);
    if (!tag) {
      append(current, make(3, undefined, decode(token.replace(/&lt;/g, "<").replace(/&gt;/g, ">"))));
    } else if (tag[1]) {
      current = current.parentNode;
    } else {
      const element = append(current, make(1, tag[2].toUpperCase()));
      for (const a of tag[3].matchAll(/(\w+)="([^"]*)"/g)) element.attributes[a[1]] = a[2];
      if (!["br", "img"].includes(tag[2])) current = element;
    }
  }
  return root;
}

function textNodes(node, out = []) {
  if (node.nodeType === 3) out.push(node);
  for (const child of node.childNodes) textNodes(child, out);
  return out;
}

function select(root, [startText, startOffset], [endText, endOffset]) {
  const find = (text) => textNodes(root).find((n) => n.nodeValue === text);
  const start = find(startText);
  const end = find(endText);
  const ancestors = (n) => { const all = []; for (; n; n = n.parentNode) all.push(n); return all; };
  const common = ancestors(start).find((a) => ancestors(end).includes(a));
  const range = { startContainer: start, startOffset, endContainer: end, endOffset, commonAncestorContainer: common };
  const collapsed = start === end && startOffset === endOffset;
  globalThis.getSelection = () => ({ rangeCount: 1, isCollapsed: collapsed, getRangeAt: () => range });
}

test("a selection comes back with the marks of what it covers", () => {
  const cases = [
    ["a whole bold word", "say *this* now", ["this", 0], ["this", 4], " *this* "],
    ["inside a bold word", "say *this* now", ["this", 1], ["this", 3], "hi"],
    ["a whole line", "say *this* now", ["say ", 0], [" now", 4], "say *this* now"],
    ["from italic into struck", "an _it_ and ~gone~ word", ["it", 0], ["gone", 4], " _it_ and ~gone~"],
    ["two list items", "* a\n* b", ["a", 0], ["b", 1], "* a\n* b"],
    ["a numbered item", "1. first", ["first", 0], ["first", 5], "1. first"],
    ["a code block", "```\nx *y*\nz\n```", ["x *y*\nz", 0], ["x *y*\nz", 7], "```\nx *y*\nz\n```"],
    ["inline code", "run `ls -l` here", ["ls -l", 0], ["ls -l", 5], " `ls -l` "],
  ];
  for (const [name, text, from, to, marked] of cases) {
    const root = domOf(render(text));
    select(root, from, to);
    assert.equal(extractSelection(root), marked, name);
  }
});

test("no element, no selection or a selection elsewhere gives an empty text", () => {
  const root = domOf(render("say *this* now"));
  const other = domOf(render("elsewhere"));
  select(root, ["this", 2], ["this", 2]);
  assert.equal(extractSelection(root), "", "collapsed");
  select(other, ["elsewhere", 0], ["elsewhere", 4]);
  assert.equal(extractSelection(root), "", "another element's text");
  assert.equal(extractSelection(undefined), "", "no element");
  globalThis.getSelection = () => ({ rangeCount: 0, isCollapsed: true });
  assert.equal(extractSelection(root), "", "no range");
  delete globalThis.getSelection;
  assert.equal(extractSelection(root), "", "no selection");
});
