// The dial-in numbers of a meeting: a drop-down for the lobby, a list for the invitation box, built from the groups
// of a "phoneNumbersInfo" map. A group with one number is a single entry.
import { numberTag } from "./invite-rules.js";

function label(number, group) {
  const tag = numberTag(number.type);
  return [
    <i class={"flag " + String(group.flag || "").toLowerCase()} />,
    <span class="country">{_(String(group.country_name || ""))}</span>,
    tag ? <span class="tag">{_(tag)}</span> : null,
    <span class="number">{String(number.display_name || "")}</span>,
  ];
}

function optionText(number, group) {
  const tag = numberTag(number.type);
  return _(String(group.country_name || "")) + (tag ? " " + _(tag) : "") + " " + String(number.display_name || "");
}

// groups: as numberGroups gives them; selectedId: the default number; copied: the display text just copied.
export function PhoneNumberSelect({ list, groups, selectedId, copied }) {
  const all = Array.isArray(groups) ? groups : [];
  if (!list) {
    const option = (n, g) => (
      <option value={String(n.id)} type={n.type} selected={n.id === selectedId} key={"n" + n.id}>
        {optionText(n, g)}
      </option>
    );
    return (
      <select name="phone-numbers" class="phone-numbers dropdown" aria-label={_("Dial this number")}>
        {all.map((g, i) =>
          (g.numbers || []).length > 1 ? (
            <optgroup label={_(String(g.country_name || ""))} key={"g" + i}>
              {g.numbers.map((n) => option(n, g))}
            </optgroup>
          ) : (
            (g.numbers || []).map((n) => option(n, g))
          ),
        )}
      </select>
    );
  }
  const entry = (n, g) => (
    <div
      class="phone-number"
      value={String(n.id)}
      type={n.type}
      number={String(n.display_name || "")}
      selected={n.id === selectedId ? "" : undefined}
      copied={copied !== undefined && copied === String(n.display_name || "") ? "" : undefined}
      key={"n" + n.id}
    >
      {label(n, g)}
      <span class="copied-label">{_("Copied")}</span>
    </div>
  );
  return (
    <div name="phone-numbers" class="phone-numbers list" role="listbox">
      {all.map((g, i) =>
        (g.numbers || []).length > 1 ? (
          <div class="group" key={"g" + i}>
            <div class="group-title">{_(String(g.country_name || ""))}</div>
            {g.numbers.map((n) => entry(n, g))}
          </div>
        ) : (
          (g.numbers || []).map((n) => entry(n, g))
        ),
      )}
    </div>
  );
}
