// What the invitation box and the call-me form decide without drawing, so that node can load it: the numbers
// search, the typed number's characters and what a submit hands on.

// Groups of a "phoneNumbersInfo" map, each with a lower-case copy of its country name.
export function numberGroups(info) {
  const groups = info && Array.isArray(info.allGroups) ? info.allGroups : [];
  return groups.map((g) => ({ ...g, countryLower: String(g.country_name || "").toLowerCase() }));
}

// The groups the numbers search keeps. `fresh` reads the lobby's numbers again, for the search by number text.
export function filterNumbers(groups, text, fresh) {
  const filter = String(text || "")
    .trim()
    .toLowerCase();
  if (!filter) return groups;
  const byCountry = groups.filter((g) => g.countryLower.includes(filter));
  if (byCountry.length) return byCountry;
  const again = numberGroups(fresh ? fresh() : { allGroups: groups });
  return again
    .map((g) => ({
      ...g,
      numbers: (g.numbers || []).filter((n) => String(n.display_name || "").toLowerCase().includes(filter)),
    }))
    .filter((g) => g.numbers.length > 0);
}

// The number tag a type carries, untranslated; "" for the others.
export function numberTag(type) {
  if (type === "toll_free") return "Toll free";
  if (type === "one_number") return "One Number";
  return "";
}

// The invitation form's field keeps only blanks, ".", "(", ")", "-" and digits.
export function phoneCharsOnly(text) {
  return String(text || "").replace(/[^0-9 .()\-]/g, "");
}

// What a submit does with the field: nothing for an empty one, else the number to check and dial.
export function dialoutSubmit(field) {
  const text = String(field || "");
  if (!text.trim()) return null;
  return "+1" + text.trim();
}
