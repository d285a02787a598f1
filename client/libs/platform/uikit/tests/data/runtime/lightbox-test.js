import { check, expect, equal, note } from "./checks.js";
import { lightboxAsync, lightboxPopup } from "/libs/lightbox/lightbox.js";

const escape = () =>
  document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));

function dialog(withCancel = true) {
  return (
    <div class="box">
      <form>
        <input name="who" value="me" />
      </form>
      <footer>
        <button id="ok">OK</button>
        {withCancel ? <button id="cancel">Cancel</button> : []}
      </footer>
    </div>
  );
}

function opened(jsx) {
  const values = [];
  const handle = lightboxAsync(jsx);
  handle.onclose = (v) => values.push(v);
  return { handle, values, layer: document.querySelector(".lightbox-dialog") };
}

await check("closing paths give their values", async () => {
  const cases = [
    ["ok gives the form's value", (l) => l.querySelector("#ok").click(), { who: "me" }],
    ["cancel gives its id", (l) => l.querySelector("#cancel").click(), "cancel"],
    ["escape clicks cancel", () => escape(), "cancel"],
    ["close-dialog gives its data", (l) => l.dispatchEvent(new Event("close-dialog", { bubbles: true, data: 7 })), 7],
  ];
  for (const [name, act, want] of cases) {
    const { values, layer } = opened(dialog());
    expect(layer && document.documentElement.classList.contains("dialog-shown"), name + ": shown");
    expect(document.getElementById("outside").inert, name + ": the rest holds no input");
    act(layer);
    equal(values, [want], name);
    expect(!layer.isConnected, name + ": removed");
    expect(!document.getElementById("outside").inert, name + ": input back");
    expect(!document.documentElement.classList.contains("dialog-shown"), name + ": class removed");
  }
});

await check("escape without a cancel button keeps the layer", async () => {
  const { handle, values, layer } = opened(dialog(false));
  escape();
  expect(layer.isConnected, "still open");
  handle.close();
  equal(values, ["cancel"], "closed by its handle");
});

await check("a popup holds no input and handles no keys", async () => {
  const values = [];
  const handle = lightboxPopup(<p id="tip">tip</p>);
  handle.onclose = (v) => values.push(v);
  const layer = document.querySelector(".lightbox-popup");
  expect(layer && layer.querySelector("#tip"), "shown");
  expect(!document.getElementById("outside").inert, "input stays");
  escape();
  expect(layer.isConnected, "escape ignored");
  handle.close();
  equal(values, ["cancel"], "closed");
});

note("done");
