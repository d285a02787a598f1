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
