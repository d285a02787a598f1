// Checks of the proxy window page, reported to the test through ScriptOM.probe as "ok:<name>" or "fail:<name>: why".
import { check, expect, probe, waitFor } from "./page-checks.js";

async function run() {
  await waitFor(() => document.querySelector("body > main"), "the body");
  await check("the proxy page is a compact window at the top right", async () => {
    const kit = Window.this;
    expect(kit.isProxyWindow && !kit.isMainWindow, "the page's flags");
    expect(document.documentElement.getAttribute("window-id") === "main-proxy", "its window id");
    expect(kit.isCompact() && kit.isMaximizable === false, "compact and never maximized");
    const roles = [...document.querySelectorAll("body > header.window.compact .window-button")].map((b) =>
      b.getAttribute("role"),
    );
    expect(roles.join() === "window-close", "a close button alone, is " + roles.join());
    expect(document.querySelector("body > main").props.compact === true, "the body is compact");
    await waitFor(() => kit.box("xywh").join() === "724,0,300,190", "the compact place, is " + kit.box("xywh"));
  });
  await check("the proxy's close goes ahead and its body ignores the screen", async () => {
    const close = new Event("closerequest", { cancelable: true });
    document.dispatchEvent(close);
    expect(!close.defaultPrevented, "the close was cancelled");
    const before = document.querySelector("body > main").status;
    window.dispatchEvent(new CustomEvent("screen-change"));
    expect(document.querySelector("body > main").status === before, "the state was read again");
  });
  probe().note("done");
}

run();
