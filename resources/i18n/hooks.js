// Included by every top-level page: routes the texts marked for translation to the translation object. The
// translators' collecting mode is a developer aid: on only for pages loaded from plain files with Control and Shift
// held as they load. Pages from the application's archive never turn it on.
import { installTranslationHooks } from "./setup-hooks.js";

export function collectingSwitch(pagesFolder, keys) {
  return String(pagesFolder).startsWith("file://") && !!keys && !!keys.control && !!keys.shift;
}

function heldKeys() {
  return globalThis.Env && typeof Env.modifierKeys === "function" ? Env.modifierKeys() : null;
}

globalThis.instrumentalMode = collectingSwitch(new URL("..", import.meta.url).href, heldKeys());
if (typeof globalThis.JSX_translateText !== "function" || !globalThis.JSX_translateText.fromArchive)
  installTranslationHooks();
