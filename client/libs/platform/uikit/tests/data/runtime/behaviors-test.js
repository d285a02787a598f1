import { note } from "./checks.js";

// The kit's behaviours: attached from the markup and the style sheet, told the document completed, detached when
// their element leaves. The test reads the rest natively.
window.addEventListener("load", () => {
  setTimeout(() => {
    document.getElementById("tagged").remove();
    setTimeout(() => note("done"), 50);
  }, 50);
});
