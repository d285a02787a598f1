// Light markup of chat messages to HTML: a fixed sequence of substitutions over escaped text. Links and images
// are made only for web and mail addresses; anything else stays text.

const ADDRESS_CHARS = /['#<>`*\-~_=:"!\[\]()\n\t]/g;
const URL_CHARS = /['#<>`*\-~_:"!\[\]()]/g;

function ref(c) {
  return "&#" + c.charCodeAt(0) + ";";
}

// The text is already HTML-escaped, so "&" is not escaped again.
function escapeAddress(text) {
  return text.replace(ADDRESS_CHARS, ref);
}

function escapeURL(text) {
  return text.replace(URL_CHARS, ref);
}

function repeatRef(code) {
  return (run) => ("&#" + code + ";").repeat(run.length);
}

function isLinkAddress(address, mail) {
  return /^https?:\/\//i.test(address) || (mail && /^mailto:/i.test(address));
}

const WRAP_FREE = /^<\/?(ul|ol|bl|p|h\d)/i;
const WEB_ADDRESS =
  /https?:\/\/(www\.)?[a-z0-9@:%._+~#=]{1,256}\.[a-z0-9()]{1,6}\b[a-z0-9()@:%_+.;~#?&/=]*/gi;

function highlight(html, search, important) {
  const needle = search.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
  const pattern = new RegExp(needle.replace(/[.*+?^${}()|[\]\\]/g, "\\$&"), "gi");
  const open = important ? "<mark important>" : "<mark>";
  // Tags and character references are left whole: only text is marked.
  return html
    .split(/(<[^>]*>|&#?\w+;)/)
    .map((part, i) => (i % 2 === 1 ? part : part.replace(pattern, (m) => open + m + "</mark>")))
    .join("");
}

export function render(text, textToHighlight, highlightImportant = false) {
  if (!text) return "";
  let s = "\n" + String(text).trim() + "\n";
  s = s.replace(/\r\n/g, "\n");
  s = s.replace(/&/g, "&amp;");
  s = s.replace(/</g, "&lt;").replace(/>/g, "&gt;");
  // Line breaks inside a block stay in it as references, so the line rules below leave the block whole.
  s = s.replace(/\n[ \t]*```\n([\s\S]*?)\n[ \t]*```\n/g, (m, body) => "<pre>" + body.replace(/\n/g, "&#10;") + "</pre>");
  s = s.replace(/`{2,}/g, repeatRef(96));
  s = s.replace(/\n`([^`\n]*)`(?=\n)/g, "\n<code>$1</code>");
  s = s.replace(/ `([^`\n]*)`(?= )/g, " <code>$1</code>");
  s = s.replace(/!\[([^\]\n]*)\][ \t]*\(([^)\n]*)\)/g, (m, alt, address) =>
    isLinkAddress(address, false) ? '<img src="' + escapeAddress(address) + '" alt="' + escapeAddress(alt) + '">' : m
  );
  s = s.replace(/\[([^\]\n]*)\]\(([^)\n]*)\)/g, (m, label, address) =>
    isLinkAddress(address, true) ? '<a href="' + escapeAddress(address) + '">' + label + "</a>" : m
  );
  s = s.replace(/\*{2,}/g, repeatRef(42));
  s = s.replace(/([ \n])\*([^*\n]*)\*([ \n])/g, "$1<b>$2</b>$3");
  s = s.replace(/_{2,}/g, repeatRef(95));
  s = s.replace(/([ \n])_([^_\n]+)_([ \n])/g, "$1<i>$2</i>$3");
  s = s.replace(/~{2,}/g, repeatRef(126));
  s = s.replace(/([ \n])~([^~\n]+)~([ \n])/g, "$1<del>$2</del>$3");
  s = s.replace(/^[ \t]*\*[ \t]+(.*)$/gm, "<ul><li>$1</li></ul>");
  s = s.replace(/^[ \t]*(\d+)\.[ \t]+(.*)$/gm, '<ol><li value="$1">$2</li></ol>');
  s = s.replace(/\n{2,}/g, (run) => "<p><br></p>".repeat(run.length - 1));
  s = s
    .split("\n")
    .map((line) => line.trim())
    .filter((line) => line.length > 0)
    .map((line) => (WRAP_FREE.test(line) ? line : "<p>" + line + "</p>"))
    .join("");
  // Text and attribute values outside tags only: an address inside an attribute was escaped above.
  s = s
    .split(/(<[^>]*>)/)
    .map((part, i) =>
      i % 2 === 1 ? part : part.replace(WEB_ADDRESS, (url) => '<a href="' + escapeURL(url) + '">' + escapeURL(url) + "</a>")
    )
    .join("");
  if (textToHighlight) s = highlight(s, String(textToHighlight), highlightImportant);
  return s;
}

// ---- Back from the rendered HTML to the marks, for copying and quoting a selected part of a message.

const TEXT_NODE = 3;
const ELEMENT_NODE = 1;

function tagOf(node) {
  return node && node.nodeType === ELEMENT_NODE ? String(node.tagName || node.nodeName).toLowerCase() : "";
}

function opening(node) {
  switch (tagOf(node)) {
    case "del":
      return "~";
    case "li": {
      if (tagOf(node.parentNode) !== "ol") return "* ";
      const value = node.getAttribute ? node.getAttribute("value") : null;
      return (value === null || value === undefined ? "" : value) + ". ";
    }
    case "pre":
      return "```\n";
    case "code":
      return "`";
    case "i":
      return "_";
    case "b":
      return "*";
    default:
      return "";
  }
}

function closing(node) {
  switch (tagOf(node)) {
    case "del":
      return "~";
    case "li":
      return "\n";
    case "pre":
      return "\n```";
    case "code":
      return "`";
    case "i":
      return "_";
    case "b":
      return "*";
    case "p":
      return "\n";
    default:
      return "";
  }
}

function isInlineMark(node) {
  const tag = tagOf(node);
  return tag === "code" || tag === "i" || tag === "b";
}

function textLength(node) {
  return node.nodeType === TEXT_NODE ? String(node.nodeValue || "").length : node.childNodes ? node.childNodes.length : 0;
}

// The marks of the elements that begin (or end) where the selection does, up to the message element.
function climb(node, root, forward, climbed) {
  let marks = "";
  for (let n = node; n && n !== root; n = n.parentNode) {
    if (n.nodeType === ELEMENT_NODE) {
      marks = forward ? marks + closing(n) : opening(n) + marks;
      climbed.add(n);
    }
    const sibling = forward ? n.nextSibling : n.previousSibling;
    if (sibling && !isInlineMark(n)) break;
    if (sibling && sibling.nodeType === TEXT_NODE) {
      const text = String(sibling.nodeValue || "");
      if (forward ? text.startsWith(" ") : text.endsWith(" ")) marks = forward ? marks + " " : " " + marks;
    }
  }
  return marks;
}

// A boundary inside an element's child list becomes the text node (or element) it points at.
function boundary(container, offset, atEnd) {
  if (container.nodeType === TEXT_NODE) return { node: container, offset };
  const children = container.childNodes || [];
  if (atEnd) {
    const node = children[offset - 1];
    return node ? { node, offset: textLength(node) } : { node: container, offset: 0 };
  }
  if (children[offset]) return { node: children[offset], offset: 0 };
  // Past an element's last child: the selection starts with whatever follows the element.
  for (let n = container; n; n = n.parentNode) if (n.nextSibling) return { node: n.nextSibling, offset: 0 };
  return null;
}

function contains(ancestor, node) {
  for (let n = node; n; n = n.parentNode) if (n === ancestor) return true;
  return false;
}

export function extractSelection(element) {
  if (!element) return "";
  const selection = globalThis.getSelection ? globalThis.getSelection() : null;
  if (!selection || selection.rangeCount === 0 || selection.isCollapsed) return "";
  const range = selection.getRangeAt(0);
  if (!range || !contains(element, range.commonAncestorContainer)) return "";
  const start = boundary(range.startContainer, range.startOffset, false);
  const end = boundary(range.endContainer, range.endOffset, true);
  if (!start) return "";

  // The elements whose opening marks the start's climb wrote: the walk closes them when it leaves them.
  const opened = new Set();
  const prefix =
    start.node.nodeType === TEXT_NODE && start.offset === 0 ? climb(start.node, element, false, opened) : "";
  const suffix =
    end.node.nodeType === TEXT_NODE && end.offset === textLength(end.node) ? climb(end.node, element, true, new Set()) : "";

  let body = "";
  if (start.node === end.node && start.node.nodeType === TEXT_NODE) {
    body = String(start.node.nodeValue || "").slice(start.offset, end.offset);
  } else {
    let started = false;
    let ended = false;
    const walk = (node) => {
      if (ended) return;
      // An end before an element's first child takes nothing of it.
      if (node === end.node && node.nodeType === ELEMENT_NODE && end.offset === 0) {
        ended = true;
        return;
      }
      if (node === start.node) started = true;
      if (node.nodeType === TEXT_NODE) {
        const text = String(node.nodeValue || "");
        if (node === end.node) {
          body += text.slice(node === start.node ? start.offset : 0, end.offset);
          ended = true;
        } else if (started) {
          body += node === start.node ? text.slice(start.offset) : text;
        }
        return;
      }
      // Elements that began before the selection add no marks, unless the start's own climb opened them.
      const entered = started;
      if (entered) body += opening(node);
      for (const child of Array.from(node.childNodes || [])) walk(child);
      // An element the selection leaves before its end keeps its marks whole; the end's own are in the suffix.
      if (!ended && (entered || opened.has(node))) body += closing(node);
      if (node === end.node) ended = true;
    };
    walk(range.commonAncestorContainer);
  }
  const out = prefix + body + suffix;
  return out.endsWith("\n") ? out.slice(0, -1) : out;
}
