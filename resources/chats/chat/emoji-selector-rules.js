// The emoji grid's layout and the recent list, without a page.

export const CELL = 32;
export const RECENT_LIMIT = 32;

export function columnsFor(width) {
  return Math.floor((Number(width) || 0) / CELL) || 2;
}

// The recent list after choosing an emoji: appended when new, the oldest dropped past the limit; the same list
// when it is there already.
export function withRecent(recent, shortname) {
  if (recent.some((e) => e.shortname === shortname)) return recent;
  const next = [...recent, { shortname }];
  return next.length > RECENT_LIMIT ? next.slice(next.length - RECENT_LIMIT) : next;
}

// The stored recent list, or an empty one for anything that is not a list of short names.
export function restoredRecent(stored) {
  if (!Array.isArray(stored)) return [];
  return stored
    .filter((e) => e && typeof e.shortname === "string" && /^:[\w+-]+:$/.test(e.shortname))
    .slice(-RECENT_LIMIT)
    .map((e) => ({ shortname: e.shortname }));
}

// The grid's items: per category a header, then its emojis in rows of `columns`; a row's key is the short names
// of its first and last emoji.
export function gridItems(categories, columns) {
  const items = [];
  for (const category of categories) {
    items.push({ header: true, id: category.id, caption: category.caption, key: "header:" + category.id });
    const icons = category.icons || [];
    for (let i = 0; i < icons.length; i += columns) {
      const row = icons.slice(i, i + columns);
      items.push({ category: category.id, icons: row, key: row[0].shortname + row[row.length - 1].shortname });
    }
  }
  return items;
}

// The category of the nearest header at or above the item.
export function categoryAt(items, index) {
  for (let i = Math.min(index, items.length - 1); i >= 0; --i) if (items[i].header) return items[i].id;
  return items.length ? items[0].id || items[0].category : undefined;
}

export function headerIndex(items, id) {
  return items.findIndex((item) => item.header && item.id === id);
}
