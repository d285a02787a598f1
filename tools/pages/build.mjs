// Builds the page tree of a resource archive: our modules transformed one by one (JSX into calls of the global
// JSX, paths and imports kept), every other file copied, the page runtime placed under uikit/ and each npm library
// bundled once into one module at its place in the tree.
//
// node build.mjs --modules <node_modules> --out <folder> [--src <folder>]... [--runtime <folder>] [--libs] [--checks]
//                [--stamp <f>] [--werror]
// Later source folders add to (and replace files of) earlier ones. With --werror a warning on one of our modules
// fails the build (the npm libraries' own warnings do not). With --checks the tree also carries the libraries of the
// test pages' checks, never the program's.
import fs from "node:fs";
import path from "node:path";
import { createRequire } from "node:module";

const args = process.argv.slice(2);
const opt = {};
for (let i = 0; i < args.length; ++i) {
  const name = args[i].replace(/^--/, "");
  if (name === "libs") opt.libs = true;
  else if (name === "checks") opt.checks = true;
  else if (name === "werror") opt.werror = true;
  else if (name === "src") (opt.src = opt.src || []).push(args[++i]);
  else opt[name] = args[++i];
}
if (!opt.modules || !opt.out) {
  console.error("usage: build.mjs --modules <node_modules> --out <folder> [--src <folder>] [--runtime <folder>] [--libs]");
  process.exit(2);
}

const require = createRequire(path.join(path.resolve(opt.modules), "noop.js"));
const esbuild = require("esbuild");

// The kit's built-in modules, imported by name; served from the runtime folder.
const KIT_MODULES = { "@sys": "/uikit/sys.js", "@env": "/uikit/env.js" };
const SCRIPT = /\.(m?js|jsx)$/;

// The npm libraries: what each exports, and where its single copy lives. An import of another library is left to
// that library's own module.
const LIBRARIES = [
  {
    out: "libs/remarkable/remarkable.js",
    source: 'export { Remarkable, utils } from "remarkable"; export { linkify } from "remarkable/linkify";',
    external: { autolinker: "./autolinker.js" },
  },
  {
    out: "libs/remarkable/autolinker.js",
    source: 'import Autolinker from "autolinker"; export default Autolinker; export { Autolinker };',
  },
  {
    out: "libs/emoji/joypixels.js",
    source: 'import joypixels from "emoji-toolkit"; export default joypixels; export { joypixels };',
  },
];
const CHECK_LIBRARIES = [
  {
    out: "libs/axe/axe.js",
    source: 'import axe from "axe-core"; export default axe;',
  },
];

function walk(dir, base = dir, out = []) {
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) walk(full, base, out);
    else if (entry.isFile()) out.push(path.relative(base, full));
  }
  return out.sort();
}

const keepImports = {
  name: "keep-imports",
  setup(build) {
    build.onResolve({ filter: /.*/ }, (a) => {
      if (a.kind === "entry-point") return undefined;
      return { path: KIT_MODULES[a.path] || a.path, external: true };
    });
  },
};

const transformOptions = {
  bundle: true,
  format: "esm",
  target: "safari16",
  charset: "utf8",
  jsx: "transform",
  jsxFactory: "JSX",
  jsxFragment: "JSX.Fragment",
  loader: { ".js": "jsx", ".mjs": "jsx", ".jsx": "jsx" },
  logLevel: "warning",
  legalComments: "inline",
  plugins: [keepImports],
};

// One tree of source files into the output: scripts transformed, the rest copied; keep leaves files out.
async function buildTree(src, out, keep = () => true) {
  const files = walk(src).filter(keep);
  const scripts = files.filter((f) => SCRIPT.test(f));
  for (const f of files.filter((f) => !SCRIPT.test(f))) {
    fs.mkdirSync(path.dirname(path.join(out, f)), { recursive: true });
    fs.copyFileSync(path.join(src, f), path.join(out, f));
  }
  if (scripts.length === 0) return;
  const result = await esbuild.build({
    ...transformOptions,
    entryPoints: scripts.map((f) => path.join(src, f)),
    outbase: src,
    outdir: out,
    outExtension: { ".js": ".js" },
    entryNames: "[dir]/[name]",
  });
  if (opt.werror && result.warnings.length > 0) {
    console.error(`build.mjs: ${result.warnings.length} warning(s) in ${src}, treated as errors (CVN_WERROR)`);
    process.exit(1);
  }
  // A .jsx or .mjs module keeps its name: imports name it so.
  for (const f of scripts.filter((f) => !f.endsWith(".js"))) {
    const built = path.join(out, f.replace(/\.(mjs|jsx)$/, ".js"));
    fs.renameSync(built, path.join(out, f));
  }
}

// The page runtime: what the pages expect of their kit, on a standard web engine. Its kits (runtime/, a file each)
// run in this order inside one function, whose names they share, and reach the pages as one classic script,
// uikit/runtime.js, which each page loads in its head before its modules; it defines globals only.
const RUNTIME_KITS = [
  "markup.js",
  "elements.js",
  "events.js",
  "translation.js",
  "behaviours.js",
  "tooltips.js",
  "window.js",
];

async function buildRuntime(src, out) {
  await buildTree(src, out, (f) => !f.startsWith("runtime/"));
  const kits = walk(path.join(src, "runtime"));
  const unlisted = kits.filter((k) => !RUNTIME_KITS.includes(k));
  const missing = RUNTIME_KITS.filter((k) => !kits.includes(k));
  if (unlisted.length > 0 || missing.length > 0) {
    console.error(`build.mjs: the runtime's kits differ from its list (unlisted: ${unlisted}; missing: ${missing})`);
    process.exit(1);
  }
  const body = RUNTIME_KITS.map((k) => fs.readFileSync(path.join(src, "runtime", k), "utf8")).join("\n");
  const result = await esbuild.build({
    ...transformOptions,
    stdin: { contents: '(function () {\n"use strict";\n\n' + body + "})();\n", sourcefile: "runtime.js",
             resolveDir: src, loader: "jsx" },
    outfile: path.join(out, "runtime.js"),
  });
  if (opt.werror && result.warnings.length > 0) {
    console.error(`build.mjs: ${result.warnings.length} warning(s) in the runtime, treated as errors (CVN_WERROR)`);
    process.exit(1);
  }
}

async function buildLibraries(out, libraries) {
  for (const lib of libraries) {
    const external = lib.external || {};
    await esbuild.build({
      stdin: { contents: lib.source, resolveDir: path.resolve(opt.modules), loader: "js" },
      bundle: true,
      format: "esm",
      target: "safari16",
      charset: "utf8",
      mainFields: ["browser", "module", "main"],
      outfile: path.join(out, lib.out),
      logLevel: "warning",
      legalComments: "inline",
      nodePaths: [path.resolve(opt.modules)],
      plugins: [
        {
          name: "library-externals",
          setup(build) {
            build.onResolve({ filter: /.*/ }, (a) =>
              Object.hasOwn(external, a.path) ? { path: external[a.path], external: true } : undefined
            );
          },
        },
      ],
    });
  }
}

fs.rmSync(opt.out, { recursive: true, force: true });
fs.mkdirSync(opt.out, { recursive: true });
for (const src of opt.src || []) await buildTree(src, opt.out);
if (opt.runtime) await buildRuntime(opt.runtime, path.join(opt.out, "uikit"));
if (opt.libs) await buildLibraries(opt.out, LIBRARIES);
if (opt.checks) await buildLibraries(opt.out, CHECK_LIBRARIES);
if (opt.stamp) fs.writeFileSync(opt.stamp, new Date().toISOString() + "\n");
