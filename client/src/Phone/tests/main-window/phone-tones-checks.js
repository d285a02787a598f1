// Checks of the dial pad's tones over the program's phone controller, reported to the test through ScriptOM.probe;
// the test hears the tones on its sound server.
import { box, check, expect, probe, settle, shot, switchOff, waitFor } from "./page-checks.js";

switchOff("duplicate-id", "the phone view and its sidebar entry share the id the window gives them");

const q = (selector) => document.querySelector(selector);
const field = () => q(".panel-dialer input.number");
const padKey = (digit) => q('.panel-dialer .phone-dialpad button.key[value="' + digit + '"]');
function typeKey(key) {
  document.body.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
}

async function run() {
  await waitFor(() => q(".phone-screen .panel-dialer") && padKey("5"), "the dialer on the phone screen", 400);
  await shot("tones", () => {
    box("dialer", q(".phone-panels"), (r) => [r.right - 20, r.top + 20, 2, 2]);
    box("key", padKey("5"), (r) => [r.left + 10, r.top + r.height / 2, 2, 2]);
  });

  await check("typed and pressed keys sound their own tones on the sink, in order", async () => {
    await waitFor(() => probe().act("listening"), "the sink's monitor open", 400);
    let heard = false;
    // A tone that falls in the turn between two recorded spans is missed: the keys are pressed again, a few times
    // at most.
    for (let attempt = 0; attempt < 5 && !heard; ++attempt) {
      typeKey("1");
      typeKey("9");
      padKey("5").click();
      typeKey("#");
      await settle(0);
      expect(field().value.endsWith("195#"), "the number " + field().value);
      for (let i = 0; i < 400 && !heard; ++i) {
        heard = probe().act("heard-195#");
        if (!heard) await settle(25);
      }
    }
    expect(heard, "the four tones heard in order");
  });
  probe().note("done");
}

run().catch((e) => probe().note("fail:run: " + (e && e.message ? e.message : String(e))));
