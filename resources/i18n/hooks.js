// Included by every top-level page: routes the texts marked for translation to the translation object. Pages come
// only from the application's archive, never from plain files, so the translators' collecting mode is never on.
import { installTranslationHooks } from "./setup-hooks.js";

globalThis.instrumentalMode = false;
if (typeof globalThis.JSX_translateText !== "function" || !globalThis.JSX_translateText.fromArchive)
  installTranslationHooks();
