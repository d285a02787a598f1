// Markdown of modal boxes and similar dialogs, rendered by Remarkable. Raw HTML of the source is escaped, and a
// link or image is made only for web and mail addresses: any other destination leaves the brackets as text.
import { Remarkable } from "./remarkable/remarkable.js";

const ALLOWED = /^(https?:\/\/|mailto:)/i;

// Browsers drop blanks and control characters inside a scheme, so they are dropped before it is checked.
function squeeze(text) {
  return text.replace(/[\u0000-\u0020\u007f-\u009f\u00ad\u200b-\u200f\u2028\u2029\ufeff]/g, "");
}

function decodeReferences(text) {
  return text.replace(/&(#x[0-9a-f]+|#[0-9]+|colon|tab|newline|lpar|rpar|sol|period);?/gi, (m, name) => {
    const named = { colon: ":", tab: "\t", newline: "\n", lpar: "(", rpar: ")", sol: "/", period: "." };
    const key = name.toLowerCase();
    if (named[key]) return named[key];
    const code = key.startsWith("#x") ? parseInt(key.slice(2), 16) : parseInt(key.slice(1), 10);
    return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : "";
  });
}

export function isAllowedLink(url) {
  const text = String(url);
  // Both the text as written and its decoded form must name an allowed scheme.
  return ALLOWED.test(squeeze(text)) && ALLOWED.test(squeeze(decodeReferences(decodeURIComponentSafe(text))));
}

function decodeURIComponentSafe(text) {
  try {
    return decodeURIComponent(text);
  } catch (e) {
    return text;
  }
}

const parser = new Remarkable("default", { html: false, breaks: true });
parser.inline.validateLink = isAllowedLink;

// An empty destination, "[x]()", passes the parser without a check: a link keeps its label as plain text, an
// image its alt text.
const rules = parser.renderer.rules;
const linkOpen = rules.link_open;
const linkClose = rules.link_close;
const dropped = [];
rules.link_open = (tokens, idx, options, env) => {
  const keep = isAllowedLink(tokens[idx].href || "");
  dropped.push(!keep);
  return keep ? linkOpen(tokens, idx, options, env) : "";
};
rules.link_close = (tokens, idx, options, env) => (dropped.pop() ? "" : linkClose(tokens, idx, options, env));
const image = rules.image;
rules.image = (tokens, idx, options, env) =>
  isAllowedLink(tokens[idx].src || "") ? image(tokens, idx, options, env) : escapeText(tokens[idx].alt || "");

function escapeText(text) {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
}

export function mboxmd_render(text) {
  if (text === undefined || text === null) return "";
  return parser.render(String(text));
}

export default mboxmd_render;
