import { check, expect, equal, note } from "./checks.js";
import { showDialog, showFrontendDialog } from "/libs/dialog/dialog.js";

const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function until(condition, what) {
  for (let i = 0; i < 400; ++i) {
    const v = condition();
    if (v) return v;
    await wait(25);
  }
  throw new Error("timed out: " + (typeof what === "function" ? what() : what));
}

// The open dialog's component, once its window is shown.
async function opened() {
  return until(() => {
    for (const w of uikit.windows()) {
      const el = w.document && w.document.querySelector("section.dialog");
      if (el && w.Window.this.state === Window.WINDOW_SHOWN) return el;
    }
    return null;
  }, "a dialog shown");
}

function open(extra = {}) {
  const owner = document.getElementById("owner");
  const seen = [];
  const values = [];
  const handle = showDialog({ path: "dialog-component.js", params: { value: 7, seen, ownerElement: owner, ...extra } });
  handle.onclose = (v) => values.push(v);
  return { handle, seen, values, owner };
}

async function run() {
  await check("dialog windows close by each path with its value", async () => {
    const key = (el, name) => el.dispatchEvent(new KeyboardEvent("keyup", { key: name, bubbles: true }));
    const cases = [
      ["a footer button gives its id", (el) => el.querySelector("#save").click(), "save"],
      ["a return attribute gives its value", (el) => el.querySelector("#pick").click(), "picked"],
      ["the close control gives null", (el) => el.querySelector(".close-control").click(), null],
      ["escape gives null", (el) => key(el, "Escape"), null],
      [
        "close-dialog gives its data",
        (el) => el.dispatchEvent(new el.ownerDocument.defaultView.CustomEvent("close-dialog", { bubbles: true, detail: 3 })),
        3,
      ],
    ];
    for (const [name, act, want] of cases) {
      const { seen, values, owner } = open();
      expect(owner.disabled && document.documentElement.classList.contains("dialog-shown"), name + ": owner held");
      const el = await opened();
      equal(seen, [7], name + ": live parameters");
      const kit = el.ownerDocument.defaultView.Window.this;
      await until(() => kit.box("dimension").join() === "320,180", () => name + ": the component's size " + kit.box("xywh"));
      equal(el.ownerDocument.title, "Asker", name + ": caption");
      act(el);
      await until(() => values.length, name + ": closed");
      equal(values, [want], name);
      expect(!owner.disabled && !document.documentElement.classList.contains("dialog-shown"), name + ": owner back");
      await until(() => uikit.windows().length === 0, name + ": window gone");
    }
  });

  await check("a dialog that is not resizable ignores its size limits", async () => {
    const { handle } = open();
    const el = await opened();
    const win = el.ownerDocument.defaultView;
    expect(!win.document.documentElement.hasAttribute("window-resizable"), "no resize border");
    await until(() => win.Window.this.box("dimension").join() === "320,180", "the component's size");
    await wait(100);
    equal(win.Window.this.box("dimension"), [320, 180], "the minimum width was not applied");
    handle.close();
    await until(() => uikit.windows().length === 0, "closed by its handle");
  });

  await check("one front-end dialog at a time", async () => {
    const first = showFrontendDialog({ path: "dialog-component.js", params: { value: 1, seen: [] } });
    expect(first, "the first opens");
    // The caller hears the answer, and its callback does not keep the flag set.
    const answers = [];
    first.onclose = (answer) => answers.push(answer);
    equal(ScriptOM.screen.getState().frontendModalShown, true, "flag set");
    equal(showFrontendDialog({ path: "dialog-component.js", params: { value: 2, seen: [] } }), undefined, "no second");
    const el = await opened();
    el.querySelector("#save").click();
    await until(() => !ScriptOM.screen.getState().frontendModalShown, "flag cleared");
    equal(answers, ["save"], "the caller's answer");
    await until(() => uikit.windows().length === 0, "closed");
    const again = showFrontendDialog({ path: "dialog-component.js", params: { value: 3, seen: [] } });
    expect(again, "the next opens");
    (await opened()).querySelector("#save").click();
    await until(() => uikit.windows().length === 0, "closed again");
  });

  note("done");
}

run();
