// The translation hooks the page runtime calls for every marked text and element: the translation object's texts,
// or, in the translators' collecting mode, the texts untranslated and recorded with where they come from.
import { i18n } from "../backend.js";

export function translateText(text) {
  if (!i18n) return text;
  const context = globalThis.JSX_translationContext;
  return context ? i18n.pgettext(context, text) : i18n.gettext(text);
}

// The texts met so far in collecting mode, keyed by the text.
let table = {};

function entryType(isText) {
  if (isText === null || isText === undefined) return "string";
  return isText ? "text" : "attribute";
}

export function collectText(text, attrOrTag, isText) {
  table[text] = {
    type: entryType(isText),
    text,
    attrOrTag: attrOrTag || "string",
    fileName: globalThis.JSX_translationFileName,
    lineNo: globalThis.JSX_translationLineNo,
    context: globalThis.JSX_translationContext,
  };
  return text;
}

export function installTranslationHooks() {
  globalThis.JSX_translateTags = {};
  globalThis.JSX_translateNode = (node) => node;
  if (globalThis.instrumentalMode) {
    table = {};
    const hook = (text, attrOrTag, isText) => collectText(text, attrOrTag, isText);
    hook.fromArchive = true;
    globalThis.JSX_translateText = hook;
    globalThis.getTranslationTable = () => table;
    return;
  }
  const hook = (text) => translateText(text);
  hook.fromArchive = true;
  globalThis.JSX_translateText = hook;
}
