// What the video stage decides without drawing: how many slots fit and how, which stage a layout asks for, the
// preview's corner, the strip's opacity and the lock's progress. No components here, so node can load it.

// Between these width-to-height ratios a video fills its slot cropped; outside them it is letterboxed.
export const Rmin = (16 / 9) * 0.7;
export const Rmax = (16 / 9) * 1.2;
export const MIN_SLOT = 120;
export const VIDEO_BAR_HEIGHT = 170;
export const MIN_BAR_HEIGHT = VIDEO_BAR_HEIGHT / 2;

// Rows of cells for `total` slots in a width × height area, and how many slots that places. Rows are filled
// round-robin while a cell stays wider than R times its height; at equal counts fewer rows win.
export function fitGallery(total, width, height) {
  const n = Math.max(0, Math.floor(Number(total) || 0));
  const w = Math.max(0, Math.floor(Number(width) || 0));
  const h = Math.max(MIN_SLOT, Math.floor(Number(height) || 0));
  if (n === 0) return { rows: [], slots: 0 };
  const R = (n / 25) * 0.73 + 0.66;
  const fitrows = Math.floor(h / MIN_SLOT) || 1;
  let best = null;
  for (let nrows = Math.min(fitrows, n); nrows >= 1; --nrows) {
    const rows = new Array(nrows).fill(1);
    let slots = nrows;
    let left = n - nrows;
    let row = 0;
    while (left > 0) {
      const cols = rows[row] + 1;
      if (w / cols / (h / nrows) <= R) break;
      rows[row] = cols;
      --left;
      ++slots;
      row = (row + 1) % nrows;
    }
    if (best && slots < best.slots) break;
    if (!best || slots >= best.slots) best = { rows, slots };
  }
  return { rows: best.rows.slice().reverse(), slots: best.slots };
}

// Which stage component a layout asks for, with the slots it draws.
export function chooseStage(layout) {
  const l = layout || {};
  const as = l.as || {};
  switch (l.mode) {
    case "gallery":
      return { kind: "grid", key: "grid", gallery: l.gallery || {} };
    case "as":
      if (as.gallery && Array.isArray(as.gallery.slots) && as.gallery.slots.length > 0) return { kind: "as", key: "as", as };
      // Nobody to show (a voice meeting): the bare dark stage, not an empty slot's frame.
      if (!as.main && !as.preview && !(as.gallery && as.gallery.hasMore)) return { kind: "off", key: "off" };
      return {
        kind: "main",
        key: "ms",
        main: as.main,
        preview: as.preview,
        standalone: true,
        hasMore: !!(as.gallery && as.gallery.hasMore),
        mainOnly: true,
      };
    case "compact":
      return { kind: "main", key: "ms", main: (l.compact || {}).main, standalone: true };
    default:
      return { kind: "off", key: "off" };
  }
}

// A shared screen in the preview stays at the bottom.
export function correctQuadrant(quadrant, previewType) {
  const q = Number(quadrant) || 0;
  if (previewType !== "screen-sharing") return q;
  return q === 0 || q === 2 ? 2 : 3;
}

// The corner a dragged preview goes to: right of the centre adds 1, below it adds 2.
export function quadrantAt(x, y, rect) {
  return (x > rect.x + rect.width / 2 ? 1 : 0) + (y > rect.y + rect.height / 2 ? 2 : 0);
}

// The strip fades out below its full height.
export function stripOpacity(height) {
  return height >= VIDEO_BAR_HEIGHT ? 1 : Math.max(0, height) / VIDEO_BAR_HEIGHT;
}

// The style variable the strip's slots take: whole while more than half visible.
export function barOpacityVariable(opacity) {
  return opacity > 0.5 ? 1 : opacity;
}

// The strip height kept while in the meeting.
export function keptBarHeight(height) {
  return Math.max(MIN_BAR_HEIGHT, height);
}

// Released with at most half the strip showing: the strip closes.
export function stripClosesAt(height) {
  return stripOpacity(height) <= 0.5;
}

// The main slot's lock button: none at 0, a progress bar while timed, locked at 100.
export function lockButton(locked) {
  const value = Number(locked) || 0;
  if (value <= 0) return null;
  return { locked: value >= 100, lockstatus: Math.min(100, value) + "%" };
}

// A video fills its slot cropped between the two ratios; a broadcaster's video never is.
export function useCover(width, height, broadcaster) {
  if (broadcaster || !(height > 0)) return false;
  const ratio = width / height;
  return ratio > Rmin && ratio < Rmax;
}

// A slot's sizes: at least 120 × 120 each way, the largest its content allows.
export function slotSizes(inner) {
  const min = { width: MIN_SLOT, height: MIN_SLOT };
  if (!inner) return { min, max: { ...min } };
  return {
    min,
    max: { width: Math.max(MIN_SLOT, Math.floor(inner.width)), height: Math.max(MIN_SLOT, Math.floor(inner.height)) },
  };
}

// The gallery's sizes: the largest slot each way as both bounds.
export function gallerySizes(inners) {
  let width = MIN_SLOT;
  let height = MIN_SLOT;
  for (const r of inners || []) {
    width = Math.max(width, Math.floor(r.width));
    height = Math.max(height, Math.floor(r.height));
  }
  return { min: { width, height }, max: { width, height } };
}

// The caption's lines: the stream id alone while statistics show, else the name ("unknown" when empty) and a second
// line (video slots only when not empty; avatar slots always).
export function captionLines(slot, type, statisticShown) {
  if (!slot) return [];
  if (statisticShown) return [String(slot.streamId)];
  const first = slot.primaryIdentifier ? String(slot.primaryIdentifier) : "unknown";
  const second = slot.secondaryIdentifier ? String(slot.secondaryIdentifier) : "";
  if (type === "avatar") return [first, second || "\u00a0"];
  if (type === "video" && second) return [first, second];
  return [first];
}

// The sound-volume attribute: never below 0.
export function soundVolumeAttr(volume) {
  return String(Math.max(0, Math.floor(Number(volume) || 0)));
}

// The letterboxed slot's backdrop: its copy of the frame is drawn this many times smaller than it shows, and
// blurred by BACK_BLUR screen pixels in the copy's own. Shown scaled up, it looks as smooth as a full-size blur.
export const BACK_BLUR = 15;
export const BACK_SHRINK = 4;

// The copy's size for a frame of fw × fh shown to cover a w × h backdrop: at least 1 × 1, the frame's shape.
export function backdropSize(fw, fh, w, h) {
  if (!(fw > 0) || !(fh > 0)) return null;
  const cover = w > 0 && h > 0 ? Math.max(w / fw, h / fh) : 1;
  const scale = cover / BACK_SHRINK;
  return { width: Math.max(1, Math.round(fw * scale)), height: Math.max(1, Math.round(fh * scale)) };
}

// Blurs RGBA pixels (width × height, 4 bytes each) in place, close to a Gaussian of the given deviation: three box
// passes each way. Pixels past the edges repeat the edge, so the borders do not darken.
export function blurPixels(data, width, height, sigma) {
  if (!(sigma > 0) || !(width > 0) || !(height > 0) || data.length < width * height * 4) return;
  const passes = 3;
  const ideal = Math.sqrt((12 * sigma * sigma) / passes + 1);
  let lower = Math.floor(ideal);
  if (lower % 2 === 0) --lower;
  const upper = lower + 2;
  const lowerCount = Math.round(
    (12 * sigma * sigma - passes * lower * lower - 4 * passes * lower - 3 * passes) / (-4 * lower - 4)
  );
  const spare = new Uint8ClampedArray(data.length);
  for (let pass = 0; pass < passes; ++pass) {
    const radius = ((pass < lowerCount ? lower : upper) - 1) / 2;
    boxPass(data, spare, width, height, radius, true);
    boxPass(spare, data, width, height, radius, false);
  }
}

function boxPass(src, dst, width, height, radius, alongRows) {
  const lines = alongRows ? height : width;
  const length = alongRows ? width : height;
  const step = alongRows ? 4 : 4 * width;
  const scale = 1 / (2 * radius + 1);
  const last = (length - 1) * step;
  for (let line = 0; line < lines; ++line) {
    for (let c = 0; c < 4; ++c) {
      const base = (alongRows ? line * width * 4 : line * 4) + c;
      // The window around pixel 0 but for its right end; past the ends, the end pixels repeat.
      let sum = 0;
      for (let i = -radius; i < radius; ++i) sum += src[base + Math.min(Math.max(i, 0), length - 1) * step];
      let out = base;
      let ahead = base + radius * step;
      let behind = base - radius * step;
      for (let i = 0; i < length; ++i) {
        sum += src[ahead < base + last ? ahead : base + last];
        dst[out] = sum * scale;
        sum -= src[behind > base ? behind : base];
        out += step;
        ahead += step;
        behind += step;
      }
    }
  }
}
