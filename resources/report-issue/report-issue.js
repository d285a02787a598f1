// The report form, the result and the error of the report window.
import { reportIssue, appPaths } from "../backend.js";
import * as sys from "@sys";

const IMAGE_TYPES = ["jpg", "jpeg", "png"];

export function formatSize(bytes) {
  const units = [
    [1073741824, "GB"],
    [1048576, "MB"],
    [1024, "KB"],
  ];
  for (const [size, unit] of units) if (bytes >= size) return (bytes / size).toFixed(2) + " " + unit;
  return Math.trunc(bytes) + " Bytes";
}

function extensionOf(path) {
  const name = String(path).split("/").pop();
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : "";
}

function fileSize(path) {
  try {
    return ScriptOM.getFileSize(path);
  } catch (e) {
    return -1;
  }
}

export class ReportIssue extends Element {
  status = reportIssue.getState();
  previewFileName = undefined;
  previewFileLabel = undefined;
  previewFileSize = undefined;
  previewError = undefined;
  descriptionError = false;
  contactError = false;

  componentDidMount() {
    Window.this.caption = _("Report a problem");
    this.onChange = () => this.componentUpdate({ status: reportIssue.getState() });
    onGlobalEvent("report-issue-change", this.onChange);
  }

  componentWillUnmount() {
    offGlobalEvent("report-issue-change", this.onChange);
  }

  render() {
    const busy = !!this.status.busy;
    return (
      <section id="report_issue" class="report-issue">
        <fieldset disabled={busy}>
          <label class="send-logs">
            <input type="checkbox" name="send_logs" checked />
            {_("Attach application logs")}
          </label>
          <div class="attach">
            <button action="screenshot">{_("Take screenshot")}</button>
            <button action="select">{_("Select saved image")}</button>
          </div>
          {this.previewFileName ? (
            <div class="preview">
              <div class="thumb">
                <img src={URL.fromPath(this.previewFileName)} alt="" />
                <button action="clear" class="clear" aria-label="Remove" />
              </div>
              <div class="info">
                <div class="label">{this.previewFileLabel}</div>
                <div class="size">{this.previewFileSize}</div>
              </div>
            </div>
          ) : (
            []
          )}
          {this.previewError ? <div class="error image-error">{this.previewError}</div> : []}
          <div class="caption">{_("Describe the problem:")}</div>
          <textarea name="description" class="description" />
          {this.descriptionError ? (
            <div class="error description-error">{_("Please enter the problem description")}</div>
          ) : (
            []
          )}
          <div class="caption">{_("Contact information:")}</div>
          <textarea name="contact" class="contact" value={this.status.contact || ""} />
          {this.contactError ? <div class="error contact-error">{_("Please enter the contact")}</div> : []}
          <div class="buttons">
            <button action="cancel">{_("Cancel")}</button>
            <button action="send" class="send">
              {_("Send Report")}
              {busy ? <img class="spinner" src="../images/spinner_grey.gif" alt="" /> : []}
            </button>
          </div>
        </fieldset>
      </section>
    );
  }

  field(name) {
    return this.querySelector(`[name=${name}]`);
  }

  clearImage() {
    this.previewFileName = this.previewFileLabel = this.previewFileSize = undefined;
  }

  attach(path, label, size) {
    this.previewFileName = path;
    this.previewFileLabel = label;
    this.previewFileSize = size > 0 ? formatSize(size) : "";
  }

  ["on click at button[action=cancel]"]() {
    reportIssue.close();
    return true;
  }

  ["on click at button[action=clear]"]() {
    this.clearImage();
    this.componentUpdate({});
    return true;
  }

  ["on input at textarea[name=description]"]() {
    if (this.descriptionError) this.componentUpdate({ descriptionError: false });
  }

  ["on input at textarea[name=contact]"]() {
    if (this.contactError) this.componentUpdate({ contactError: false });
  }

  ["on click at button[action=send]"]() {
    const description = this.field("description").value.trim();
    const contact = this.field("contact").value.trim();
    if (!description || !contact) {
      this.componentUpdate({ descriptionError: !description, contactError: !contact });
      return true;
    }
    const form = { send_logs: this.field("send_logs").checked, description, contact };
    if (this.previewFileName) form.imagefile = this.previewFileName;
    reportIssue.sendReport(form);
    return true;
  }

  ["on click at button[action=select]"]() {
    this.previewError = undefined;
    this.descriptionError = this.contactError = false;
    const select = Window.this.selectFile;
    const path =
      typeof select === "function"
        ? select.call(Window.this, {
            mode: "open",
            filter: "Image files |*.jpg;*.jpeg;*.png|",
            caption: _("Select image file"),
          })
        : undefined;
    if (path) {
      const file = String(path).startsWith("file://") ? URL.toPath(path) : String(path);
      const extension = extensionOf(file);
      if (IMAGE_TYPES.includes(extension)) {
        this.attach(file, file.split("/").pop(), fileSize(file));
      } else if (extension) {
        this.clearImage();
        this.previewError = _("Please select image file: jpeg or png image.");
      }
    }
    this.componentUpdate({});
    return true;
  }

  ["on click at button[action=screenshot]"]() {
    this.screenshot();
    return true;
  }

  async screenshot() {
    this.previewError = undefined;
    this.descriptionError = this.contactError = false;
    this.clearImage();
    let image;
    try {
      Window.this.state = Window.WINDOW_HIDDEN;
      image = Window.this.screenBox("frame", "snapshot");
    } finally {
      Window.this.state = Window.WINDOW_SHOWN;
    }
    let written = 0;
    const path = appPaths.downloads + "/screenshot_" + Date.now() + ".jpg";
    if (image && typeof image.toBytes === "function") {
      try {
        const file = await sys.fs.open(path, "w+", 0o666);
        await file.write(image.toBytes("jpg", 85));
        await file.close();
        const stat = sys.fs.$stat(path);
        written = stat ? stat.size : 0;
      } catch (e) {
        console.error("[ReportIssue] Cannot write screenshot to file " + e);
      }
    }
    if (written > 0) {
      this.attach(path, _("Screenshot %s").replace("%s", new Date().toLocaleString()), written);
    } else {
      console.error("[ReportIssue] Failed to make screenshot");
      this.previewError = _("Error making screenshot. Please try again later.");
    }
    this.componentUpdate({});
  }
}

export class ReportIssueResult extends Element {
  status = reportIssue.getState();

  render() {
    return (
      <section id="report_issue_result" class="report-issue-result">
        <p class="message">{_("The issue has been reported. Issue ID: %1%").replace("%1%", this.status.reportId || "")}</p>
        <div class="buttons">
          <button action="cancel">{_("OK")}</button>
          <button action="copy">{_("Copy to clipboard")}</button>
        </div>
      </section>
    );
  }

  ["on click at button[action=cancel]"]() {
    reportIssue.close();
    return true;
  }

  ["on click at button[action=copy]"]() {
    const s = this.status;
    Clipboard.writeText(
      "Issue ID: " + (s.reportId || "") + "\nContact: " + (s.contact || "") + "\nInstallation_id: " +
        (s.installationId || "") + "\nDescription: " + (s.description || "")
    );
    reportIssue.close();
    return true;
  }
}

export class ReportIssueError extends Element {
  render() {
    return (
      <section id="report_issue_error" class="report-issue-error">
        <p class="message">{_("Error sending report. Please try again later")}</p>
        <div class="buttons">
          <button action="cancel">{_("Ok")}</button>
        </div>
      </section>
    );
  }

  ["on click at button[action=cancel]"]() {
    reportIssue.close();
    return true;
  }
}
