import { check, expect, equal, note } from "./checks.js";

const answers = [];
let dialog;

await check("a dialog window gets live parameters", async () => {
  const handed = new Promise((resolve) => {
    dialog = new Window({
      type: Window.DIALOG_WINDOW,
      url: "dialog-child.html",
      width: 300,
      height: 200,
      parameters: {
        value: 41,
        ownerState: { hits: 0 },
        answer(result) {
          answers.push(result);
          resolve();
        },
      },
    });
  });
  await handed;
  equal(answers, [42], "the dialog called back with its result");
  equal(dialog.parameters.ownerState.hits, 1, "the dialog changed the owner's object itself");
});

await check("the dialog closes and its opener sees it", async () => {
  for (let i = 0; i < 500 && dialog.isAlive; ++i) await new Promise((r) => setTimeout(r, 10));
  expect(!dialog.isAlive, "closed");
});

note("done");
