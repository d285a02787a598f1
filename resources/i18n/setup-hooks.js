// The translation hooks the page runtime calls for every marked text and element.
import { i18n } from "../backend.js";

export function translateText(text) {
  if (!i18n) return text;
  const context = globalThis.JSX_translationContext;
  return context ? i18n.pgettext(context, text) : i18n.gettext(text);
}

export function installTranslationHooks() {
  globalThis.JSX_translateTags = {};
  const hook = (text) => translateText(text);
  hook.fromArchive = true;
  globalThis.JSX_translateText = hook;
  globalThis.JSX_translateNode = (node) => node;
}
