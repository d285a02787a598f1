// What the participants field holds: the tags' addresses, then what is still typed.

// Each tag's address (its name when it has none), then the typed text split at commas and trimmed.
export function tagListValue(tags, typed) {
  const value = (tags || []).map((tag) => tag.email || tag.name);
  const text = typed || "";
  if (text.length > 0) for (const part of text.split(",")) value.push(part.trim());
  return value;
}

// The entries checkEmail refuses, each followed by a blank; empty when all pass.
export function incorrectEmails(values, checkEmail) {
  let refused = "";
  for (const v of values) if (!checkEmail(v)) refused += v + " ";
  return refused;
}

// A tag typed by the user: the trimmed text as its address, a fresh id, no name; nothing for blank text.
export function typedTag(text, newId) {
  const email = (text || "").trim();
  if (email.length === 0) return undefined;
  return { id: newId(), email, name: "" };
}

// Suggestions for the typed text: the users that `find` gives for it (trimmed; nothing for blank text), less those
// already among the tags, each with its id, address, name and the user itself.
export function suggestionsOf(find, text, tags) {
  const typed = String(text || "").trim();
  if (!typed || typeof find !== "function") return [];
  const chosen = new Set((tags || []).map((t) => String(t.id)));
  return (find(typed) || [])
    .filter((u) => !chosen.has(String(u.id)))
    .map((u) => ({ id: u.id, email: u.email, name: u.name, user: u }));
}
