import path from "node:path";
import { register } from "node:module";
import { pathToFileURL } from "node:url";

register("./page-hooks.mjs", import.meta.url);

// A module of the built page tree (CVN_PAGES_DIR), as the archive carries it.
export async function pageModule(relative) {
  const dir = process.env.CVN_PAGES_DIR;
  if (!dir) throw new Error("CVN_PAGES_DIR names no built page tree");
  return import(pathToFileURL(path.join(dir, relative)).href);
}
