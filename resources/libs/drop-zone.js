// Makes an element a target for dragged files: it marks itself while suitable files hover over it and hands the
// dropped ones to the page.
import { isAttachmentSuitable } from "./helpers.js";

// "*" and "?" are the mask's wildcards; every other character stands for itself, and a mask matches anywhere in
// the file's name.
export function maskPattern(mask) {
  const body = Array.from(String(mask), (c) =>
    c === "*" ? ".*" : c === "?" ? ".?" : c.replace(/[.+^${}()|[\]\\/-]/g, "\\$&")
  ).join("");
  return new RegExp(body);
}

function nameOf(file) {
  if (typeof file !== "string") return file && file.name !== undefined ? String(file.name) : "";
  try {
    const path = new URL(file).pathname;
    return decodeURIComponent(path.slice(path.lastIndexOf("/") + 1));
  } catch {
    return file.slice(file.lastIndexOf("/") + 1);
  }
}

// A file named by URL is checked on disk; a file the engine hands over without its path is suitable when it is
// not empty.
function suitable(file) {
  if (typeof file === "string") return isAttachmentSuitable(file);
  return !!file && file.size > 0;
}

// What a drag carries: the files the host put in the event, the file URLs of the drag, or the engine's files. While
// a drag from outside hovers, the engine tells only how many files it carries, not which.
function carried(evt) {
  const given = (evt.data && evt.data.files) || (evt.detail && evt.detail.files);
  if (Array.isArray(given)) return { files: given, hidden: 0 };
  const dt = evt.dataTransfer;
  if (!dt) return { files: [], hidden: 0 };
  const uris = (dt.getData("text/uri-list") || "")
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line && !line.startsWith("#") && /^file:/i.test(line));
  if (uris.length > 0) return { files: uris, hidden: 0 };
  const files = Array.from(dt.files || []);
  if (files.length > 0) return { files, hidden: 0 };
  const hidden = Array.from(dt.items || []).filter((item) => item.kind === "file").length;
  return { files: [], hidden };
}

function consume(evt) {
  evt.stopPropagation();
  if (evt.cancelable) evt.preventDefault();
}

export function DropZone(params = {}) {
  const container = params.container || this;
  if (!(container instanceof globalThis.Element)) throw new TypeError("no container");
  const filter = container.getAttribute("accept-drop") || params.filter || "*";
  const masks = filter
    .split(";")
    .map((m) => m.trim())
    .filter((m) => m !== "")
    .map(maskPattern);
  const singleFile = params.mode === "single_file";

  // The files of the drag that this zone takes; null when it refuses the drag.
  const accepted = (evt) => {
    if (container.hasAttribute("uploading")) return null;
    const { files, hidden } = carried(evt);
    const count = files.length || hidden;
    if (count === 0 || (singleFile && count !== 1)) return null;
    if (files.length === 0) return []; // names come with the drop
    const matched = files.filter((f) => masks.some((re) => re.test(nameOf(f))) && suitable(f));
    return matched.length > 0 ? matched : null;
  };

  const send = (name, files) =>
    container.dispatchEvent(new CustomEvent(name, { bubbles: true, detail: files === undefined ? null : files }));

  let over = false;
  const leave = () => {
    if (!over) return;
    over = false;
    container.removeAttribute("drag-over");
    send("file-leave");
  };

  container.addEventListener("dragenter", (evt) => {
    const files = accepted(evt);
    if (!files) return;
    consume(evt);
    if (over) return;
    over = true;
    container.setAttribute("drag-over", "");
    send("file-enter", files);
  });
  container.addEventListener("dragover", (evt) => {
    if (accepted(evt)) consume(evt);
  });
  container.addEventListener("dragleave", (evt) => {
    // Moving onto a child leaves the container's box only in the engine's view.
    if (evt.relatedTarget && container.contains(evt.relatedTarget)) return;
    if (!over) return;
    consume(evt);
    leave();
  });
  container.addEventListener("drop", (evt) => {
    const files = accepted(evt);
    const wasOver = over;
    over = false;
    container.removeAttribute("drag-over");
    if (!files && !wasOver) return;
    consume(evt);
    if (!files || files.length === 0) return;
    if (typeof params.ondrop === "function") params.ondrop(files);
    else send("file-drop", files);
  });
}
