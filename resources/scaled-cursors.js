// The whiteboard's cursors, drawn for the screen's pixel ratio once per ratio.
const CURSORS = {
  pen: { image: "images/cursors/pen.png", hotspot: [8, 25] },
  eraser: { image: "images/cursors/eraser.png", hotspot: [8, 25] },
  arrow: { image: "images/cursors/arrow.png", hotspot: [27, 15] },
};

function loadImage(url) {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new TypeError("cannot load " + url));
    image.src = url;
  });
}

export function ScaledCursors() {
  if (!(this instanceof ScaledCursors)) return new ScaledCursors();
  this.images = {};
  this.made = {}; // name -> ratio -> cursor text
}

ScaledCursors.prototype.setup = async function () {
  for (const [name, cursor] of Object.entries(CURSORS)) {
    this.images[name] = await loadImage(new URL(cursor.image, import.meta.url).href);
  }
};

ScaledCursors.prototype.set = function (name, element, scale) {
  if (!Object.prototype.hasOwnProperty.call(CURSORS, name)) return;
  const image = this.images[name];
  if (!image || !element) return;
  const ratio = scale ? scale : globalThis.devicePixelRatio || 1;
  const byRatio = this.made[name] || (this.made[name] = {});
  let cursor = byRatio[ratio];
  if (!cursor) {
    // The picture in device pixels, with its hot spot scaled alike.
    const canvas = document.createElement("canvas");
    canvas.width = Math.round(image.naturalWidth * ratio);
    canvas.height = Math.round(image.naturalHeight * ratio);
    canvas.getContext("2d").drawImage(image, 0, 0, canvas.width, canvas.height);
    const [x, y] = CURSORS[name].hotspot;
    cursor = "url(" + canvas.toDataURL("image/png") + ") " + Math.round(x * ratio) + " " + Math.round(y * ratio) + ", auto";
    byRatio[ratio] = cursor;
  }
  element.style.cursor = cursor;
};
