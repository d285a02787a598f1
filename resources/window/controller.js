// The main window's script: caption and buttons, the window's size class and monitor, the close request, and the
// body that shows the screen controller's state.
import { appName, i18n, screen } from "../backend.js";
import { Body } from "../body.js";

const SMALL_WIDTH = 900;
const SMALL_HEIGHT = 750;

export function Header({ maximized }) {
  return (
    <header class="window">
      <caption class="caption" role="window-caption">{appName}</caption>
      <div class="window-button" role="window-minimize" title={_("Minimize")} />
      <div class="window-button" role="window-maximize" title={maximized ? _("Restore") : _("Maximize")} />
      <div class="window-button" role="window-close" title={_("Close")} />
    </header>
  );
}

export function windowSizeClass(width, height) {
  return width < SMALL_WIDTH || height < SMALL_HEIGHT ? "small" : "normal";
}

const kit = Window.this;
if (kit) kit.isMainWindow = true;
document.title = appName || "";
if (i18n && i18n.rtl) document.documentElement.setAttribute("dir", "rtl");

function renderFrame() {
  const maximized = kit && kit.state === Window.WINDOW_MAXIMIZED;
  let header = document.querySelector("body > header.window");
  if (!header) {
    header = document.createElement("header");
    document.body.prepend(header);
  }
  header.patch(<Header maximized={maximized} />);
  let main = document.querySelector("body > main");
  if (!main) {
    main = document.createElement("main");
    document.body.append(main);
  }
  main.patch(<Body key="body_normal" compact={false} />);
}

let sizeClass = null;
function updateSizeClass() {
  const next = windowSizeClass(window.innerWidth, window.innerHeight);
  if (next === sizeClass) return;
  sizeClass = next;
  if (kit) kit.mediaVars({ "window-size": next });
  else document.documentElement.setAttribute("window-size", next);
}

let moveTimer = null;
function reportMonitor() {
  if (screen && kit) screen.setWindowOnMonitor(kit.monitor);
}

renderFrame();
updateSizeClass();
reportMonitor();
window.addEventListener("resize", updateSizeClass);
if (kit) {
  kit.on("size", updateSizeClass);
  kit.on("statechange", renderFrame);
  kit.on("move", () => {
    clearTimeout(moveTimer);
    moveTimer = setTimeout(reportMonitor, 1000);
  });
}
window.addEventListener("focus", () => screen && screen.notifyMainWindowActivate(1));

document.addEventListener("click", (event) => {
  const button = event.target.closest ? event.target.closest(".window-button") : null;
  if (!button || !kit) return;
  switch (button.getAttribute("role")) {
    case "window-minimize":
      kit.state = Window.WINDOW_MINIMIZED;
      break;
    case "window-maximize":
      kit.state = kit.state === Window.WINDOW_MAXIMIZED ? Window.WINDOW_SHOWN : Window.WINDOW_MAXIMIZED;
      break;
    case "window-close":
      if (!screen || screen.closeMainWindowRequest()) kit.close();
      break;
  }
});

document.addEventListener("closerequest", (event) => {
  if (event.target !== document) return;
  if (screen && !screen.closeMainWindowRequest()) event.preventDefault();
});

window.addEventListener("pagehide", () => {
  if (screen) screen.notifyMainWindowClosed();
});
