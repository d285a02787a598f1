import { test } from "node:test";
import assert from "node:assert/strict";
import { pageModule } from "./page-module.mjs";

const { render } = await pageModule("libs/teamsmd.js");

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
