// The sheet's layout and the category lists, apart from the page runtime so that they can be checked alone.

export const COLUMNS = 86;
export const CELL = 32;

// The top-left corner of a cell of the sheet, in pixels.
export function cellPosition(index) {
  return { x: (index % COLUMNS) * CELL, y: Math.floor(index / COLUMNS) * CELL };
}

// The cell of a toolkit emoji in the index: by its base code points, else by its full ones; undefined when neither.
export function cellOf(map, emoji) {
  if (!map || !emoji) return undefined;
  const entry = map[emoji.uc_base] || map[emoji.uc_full];
  return entry && Number.isInteger(entry.index) && entry.index >= 0 ? entry.index : undefined;
}

// The background that shows one cell scaled into the element's content box: the sheet is as many boxes wide as it
// has columns and as many high as it has rows.
export function spriteStyle(index, rows, url) {
  const { x, y } = cellPosition(index);
  const column = x / CELL;
  const row = y / CELL;
  const at = (i, n) => (n > 1 ? (i * 100) / (n - 1) : 0);
  return {
    backgroundImage: `url("${url}")`,
    backgroundSize: `${COLUMNS * 100}% ${Math.max(rows, 1) * 100}%`,
    backgroundPosition: `${at(column, COLUMNS)}% ${at(row, rows)}%`,
    backgroundOrigin: "content-box",
    backgroundClip: "content-box",
    backgroundRepeat: "no-repeat",
  };
}

// Adds a category file's entries to its icon list: a skin-tone variant ("_tone" after the first character) joins
// its base's tones when the base is already listed, and is dropped otherwise; every other entry is a new icon.
export function addCategoryEntries(icons, entries) {
  const byShortname = new Map(icons.map((icon) => [icon.shortname, icon]));
  for (const entry of entries || []) {
    const shortname = entry && typeof entry.shortname === "string" ? entry.shortname : "";
    if (!shortname) continue;
    const tone = shortname.indexOf("_tone", 1);
    if (tone > 0) {
      const base = byShortname.get(shortname.slice(0, tone) + ":");
      if (base) (base.tones || (base.tones = [])).push(shortname);
      continue;
    }
    if (byShortname.has(shortname)) continue;
    const icon = { shortname };
    icons.push(icon);
    byShortname.set(shortname, icon);
  }
  return icons;
}
