// ---- Translation marks: texts pass through the page's translation hooks when those are installed.

// Where a marked text stands, for the translators' collecting mode: the first caller outside the runtime, as a
// path of the page's origin and a line number.
function callerPlace() {
  for (const frame of String(new Error().stack || "").split("\n")) {
    const m = /([a-z][a-z0-9+.-]*:\/\/[^\s()]*?):(\d+):\d+\)?\s*$/i.exec(frame);
    if (!m || /\/uikit\/runtime\.js$/.test(m[1])) continue;
    let fileName = m[1];
    try {
      fileName = new URL(m[1]).pathname.replace(/^\//, "");
    } catch {
      // Not a URL the page can parse: kept as the stack gives it.
    }
    return [fileName, Number(m[2])];
  }
  return [undefined, undefined];
}

function translate(text, context) {
  const hook = globalThis.JSX_translateText;
  if (typeof hook !== "function") return text;
  const saved = [globalThis.JSX_translationContext, globalThis.JSX_translationFileName, globalThis.JSX_translationLineNo];
  globalThis.JSX_translationContext = context;
  if (globalThis.instrumentalMode) [globalThis.JSX_translationFileName, globalThis.JSX_translationLineNo] = callerPlace();
  try {
    return hook(text, null, null);
  } finally {
    [globalThis.JSX_translationContext, globalThis.JSX_translationFileName, globalThis.JSX_translationLineNo] = saved;
  }
}
const _ = (text) => translate(text, undefined);
const _p = (context, text) => translate(text, context);
