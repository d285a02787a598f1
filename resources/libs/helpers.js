// Small utilities and components that most page folders use.
import * as sys from "@sys";

// Renders its children only while shown; its left border can be dragged to set its width.
export class Expandable extends Element {
  this(props, kids) {
    this.props = props;
    this.kids = kids;
  }
  render() {
    const { shown, disabled } = this.props;
    return (
      <section class="expandable" shown={!!shown} disabled={!!disabled} onborder={this.onborder || 0}>
        {shown ? this.kids : []}
      </section>
    );
  }
  ["on mousemove"](evt) {
    const r = this.getBoundingClientRect();
    const border = evt.clientY - r.top < 4 ? 1 : evt.clientX - r.left < 4 ? 4 : 0;
    if (border !== (this.onborder || 0)) this.componentUpdate({ onborder: border });
    if (this.dragging) {
      const style = getComputedStyle(this);
      const min = parseFloat(style.minWidth) || 0;
      const max = parseFloat(style.maxWidth) || 10000;
      const width = Math.min(max, Math.max(min, r.right - evt.clientX));
      document.documentElement.style.setProperty("--expandable-width", (width * 100) / window.innerWidth + "vw");
    }
  }
  ["on mousedown"](evt) {
    if (this.onborder === 4) {
      this.dragging = true;
      return true;
    }
  }
  ["on mouseup"]() {
    this.dragging = false;
  }
  ["on mouseleave"]() {
    if (!this.dragging) this.componentUpdate({ onborder: 0 });
  }
}

// Paints the element's background as a speech bubble; the arrow follows its popup-attachment attribute.
export function Bubble(params = {}) {
  const radius = params.radius ?? 3;
  const fill = params.fill ?? "#fff";
  const shadow = params.shadow ?? "#0006";
  const el = params.element || this;
  el.style.background = fill;
  el.style.borderRadius = radius + "px";
  el.style.filter = "drop-shadow(1px 1px 3px " + shadow + ")";
  el.setAttribute("bubble-arrow", el.getAttribute("popup-attachment") || "bottom-center");
}

export function replaceWindow(window, monitor, [x, y, width, height]) {
  window.move(x, y, width, height);
}

export function RoundNumber(value, maximum, replacement) {
  return value > maximum ? replacement : value;
}

export function formatTimeHHMMSS(seconds) {
  if (typeof seconds !== "number" || Number.isNaN(seconds)) return "";
  const two = (n) => String(Math.floor(n)).padStart(2, "0");
  return two(seconds / 3600) + ":" + two((seconds % 3600) / 60) + ":" + two(seconds % 60);
}

export function isAttachmentSuitable(fileUrl) {
  try {
    const stat = sys.fs.sync.stat(URL.toPath(fileUrl));
    return !!stat && stat.isFile && stat.size > 0;
  } catch (e) {
    return false;
  }
}

export function getMediaFile(mediaFile) {
  if (!mediaFile) return undefined;
  const ratio = globalThis.devicePixelRatio || 1;
  if (ratio > 2 && mediaFile.media_file_x4) return mediaFile.media_file_x4;
  if (ratio > 1 && mediaFile.media_file_x2) return mediaFile.media_file_x2;
  return mediaFile.media_file;
}

const FILE_TYPES = {
  image: ["jpg", "jpeg", "png", "gif", "bmp"],
  video: ["avi", "mov", "mpg", "mp4", "wmv", "flv", "swf"],
  audio: ["mp3", "wav"],
  mspowerpoint: ["ppt", "pptx"],
  msword: ["doc", "docx"],
  msexcel: ["xls", "xlsx"],
  pdf: ["pdf"],
  text: ["txt"],
  archive: ["rar", "zip"],
};

// By the text after the last dot, as written: ".PDF" is not a pdf.
export function getFileType(name) {
  const dot = String(name).lastIndexOf(".");
  const ext = dot < 0 ? "" : String(name).slice(dot + 1);
  for (const [type, exts] of Object.entries(FILE_TYPES)) if (exts.includes(ext)) return type;
  return "generic";
}

export function humanFileSize(bytes, si = false, si_unites = false, decimals = 1) {
  const threshold = si ? 1000 : 1024;
  if (Math.abs(bytes) < threshold) return bytes + " B";
  const units = si_unites
    ? ["kB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"]
    : ["KiB", "MiB", "GiB", "TiB", "PiB", "EiB", "ZiB", "YiB"];
  const r = 10 ** decimals;
  let u = -1;
  do {
    bytes /= threshold;
    ++u;
  } while (Math.round(Math.abs(bytes) * r) / r >= threshold && u < units.length - 1);
  return Number(bytes.toFixed(decimals)) + " " + units[u];
}

export function broadcasterAvailableExtensions() {
  return [
    "wav", "mp3", "m4a", "pdf", "pptx", "pptm", "ppt", "ppsx", "ppsm", "pps", "potx", "potm", "pot", "docx", "docm",
    "doc", "dotx", "dotm", "dot", "xlsx", "xlsm", "xls", "xltx", "xltm", "xlt", "xlsb", "odt", "fodt", "ods", "fods",
    "odp", "fodp", "mp4", "mpeg", "mpg", "mov",
  ];
}
