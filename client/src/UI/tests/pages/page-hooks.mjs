import path from "node:path";
import { pathToFileURL } from "node:url";

// The kit's own modules ("/uikit/...") come from the built tree's runtime folder.
export async function resolve(specifier, context, next) {
  if (specifier.startsWith("/uikit/")) {
    return { url: pathToFileURL(path.join(process.env.CVN_PAGES_DIR, specifier)).href, shortCircuit: true };
  }
  return next(specifier, context);
}
