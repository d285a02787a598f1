// The report window: shows the form, the result or the error by the reporter's mode, and sizes the window for it.
import { reportIssue, screen, i18n } from "../backend.js";
import { ReportIssue, ReportIssueResult, ReportIssueError } from "./report-issue.js";

let mode;

function centre(width, height, area) {
  const [x, y, w, h] = area;
  Window.this.move(x + (w - width) / 2, y + (h - height) / 2, width, height);
}

function show(newMode) {
  mode = newMode;
  const ratio = Window.this.devicePixelRatio || 1;
  const content = document.getElementById("content");
  if (mode === "report") {
    content.content(<ReportIssue />);
    centre(480 * ratio, 540 * ratio, Window.this.screenBox("workarea", "xywh"));
  } else if (mode === "result") {
    content.content(<ReportIssueResult />);
    centre(320 * ratio, 270 * ratio, Window.this.box("xywh", "border"));
  } else {
    content.content(<ReportIssueError />);
    centre(320 * ratio, 200 * ratio, Window.this.box("xywh", "border"));
  }
}

function modeOf(state) {
  return state && state.mode ? state.mode : "report";
}

if (i18n && i18n.rtl) document.documentElement.setAttribute("dir", "rtl");
// The frame draws its own close button on macOS only.
if (Env.PLATFORM === "OSX") document.getElementById("close").style.display = "none";
Window.this.caption = _("Report a problem");
document.querySelector(".caption").textContent = _("Report a problem");

show(modeOf(reportIssue.getState()));
onGlobalEvent("report-issue-change", () => {
  const next = modeOf(reportIssue.getState());
  if (next !== mode) show(next);
});

document.getElementById("close").addEventListener("click", () => reportIssue.close());
window.addEventListener("closerequest", (evt) => {
  if (evt.reason === 0) reportIssue.close();
});
window.addEventListener("unload", () => {
  if (screen) screen.notifyReportIssueWindowClosed();
});

Window.this.state = Window.WINDOW_SHOWN;
Window.this.activate();
