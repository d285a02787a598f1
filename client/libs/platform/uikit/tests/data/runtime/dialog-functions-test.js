// Dialogs whose components allow or forbid minimizing and maximizing: each is shown in turn under its caption, the
// test reads what the window manager is offered for it, and the page closes it when told.
import { note } from "./checks.js";
import { showDialog } from "/libs/dialog/dialog.js";

const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function until(condition, what) {
  for (let i = 0; i < 400; ++i) {
    const v = condition();
    if (v) return v;
    await wait(25);
  }
  throw new Error("timed out: " + what);
}

// Attribute values as components write them: only the text "true" allows.
const CASES = [
  { caption: "Functions none", resizable: true },
  { caption: "Functions min", minimizable: "true", maximizable: "false" },
  { caption: "Functions both", minimizable: "true", maximizable: "true", resizable: true },
  { caption: "Functions both fixed", minimizable: "true", maximizable: "true" },
  { caption: "Functions yes", minimizable: "yes", maximizable: "TRUE", resizable: true },
];

let read = 0;
onGlobalEvent("functions-read", () => ++read);

async function run() {
  try {
    for (let i = 0; i < CASES.length; ++i) {
      const handle = showDialog({ path: "dialog-component.js", params: { value: i, seen: [], ...CASES[i] } });
      const kit = await until(() => {
        for (const w of uikit.windows()) {
          if (w.document && w.document.title === CASES[i].caption && w.Window.this.state === Window.WINDOW_SHOWN)
            return w.Window.this;
        }
        return null;
      }, "dialog " + CASES[i].caption);
      if (kit.isMaximizable !== (CASES[i].maximizable === "true")) note("fail:" + CASES[i].caption + " maximizable");
      note("functions:" + CASES[i].caption);
      await until(() => read > i, "the test's reading of " + CASES[i].caption);
      handle.close();
      await until(() => uikit.windows().length === 0, "closed");
    }
  } catch (e) {
    note("fail:" + (e && e.message ? e.message : String(e)));
  }
  note("done");
}

run();
