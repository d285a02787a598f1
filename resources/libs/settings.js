// Persistence of window and page state: one JSON object in "<app name> state.json" in the app's data folder.
// Every persistable writes its own keys into it; writes wait until a second has passed without a new change.
import * as sys from "@sys";

const persistables = [];
let data = {};
let switching = false;

function statePath() {
  const folder = globalThis.Env && Env.path("USER_APPDATA");
  const appName = globalThis.ScriptOM && ScriptOM.appName;
  return folder && appName ? folder + "/" + appName + " state.json" : undefined;
}
const path = statePath();

function warn(lines) {
  if (typeof Window.this.modal === "function") Window.this.modal(<warning>{lines.join("\n")}</warning>);
  else globalThis.alert(lines.join("\n"));
}

export function add(persistable) {
  persistables.push(persistable);
}

export async function store() {
  if (!path) return;
  let file;
  try {
    file = await sys.fs.open(path, "w", 0o666);
    await file.write(JSON.stringify(data, null, 2));
  } catch (e) {
    warn(["Cannot open file " + path + " for writing.", String(e && e.message ? e.message : e), "Settings will not be saved."]);
  } finally {
    if (file) {
      try {
        await file.close();
      } catch (e) {
        warn(["Cannot open file " + path + " for writing.", String(e && e.message ? e.message : e), "Settings will not be saved."]);
      }
    }
  }
}

// Hands the state to every persistable; from the file when asked to read it. A missing, empty or broken file
// leaves the current object, so that each persistable starts afresh.
export function restoreState(readFile = false) {
  if (readFile && path) {
    try {
      const stat = sys.fs.sync.stat(path);
      if (stat) {
        const text = new TextDecoder().decode(sys.fs.sync.readFile(path));
        if (!text.trim()) throw new SyntaxError("empty state file");
        data = JSON.parse(text) || {};
      }
    } catch (e) {
      console.log("state file not read: " + (e && e.message ? e.message : e));
    }
  }
  for (const p of persistables) p.restore(data);
}

export function saveState() {
  for (const p of persistables) p.store(data);
  if (uikit.isUnloaded()) return;
  document.timer(1000, store, "settings-store");
}

export function setSwitching(on) {
  switching = !!on;
}

export function getSwitching() {
  return switching;
}

console.log("state persistent in: " + path);
const onMoved = () => {
  if (!switching) saveState();
};
Window.this.on("move", onMoved);
