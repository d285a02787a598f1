// The suggestion menu of the tag list: users of the contacts that match the typed text.
import * as Backend from "../../../backend.js";
import { VirtualSelect } from "../../../libs/virtual-select/virtual-select.js";
import { showPopup } from "../../popup.js";

export function SuggestionMenuItem({ suggestion }) {
  const user = suggestion.user || {};
  const initials = String(suggestion.name || suggestion.email || "?")
    .split(/\s+/)
    .map((w) => w.charAt(0))
    .join("")
    .slice(0, 2)
    .toUpperCase();
  const showAvatars = Backend.chats ? !!Backend.chats.showAvatars : false;
  return (
    <li class="suggestion" sid={suggestion.id}>
      {showAvatars && user.avatarPath ? (
        <img class="avatar" src={Backend.mapAvatarUrl(user.avatarPath)} alt="" />
      ) : (
        <span class="avatar initials">{initials}</span>
      )}
      <span class="name">{suggestion.name || suggestion.email}</span>
    </li>
  );
}

// A long suggestion list: only the rows in view are in the document.
export class SuggestionMenu extends VirtualSelect {}

const renderSuggestion = (suggestion) => SuggestionMenuItem({ suggestion });

// Up to 9 suggestions are a plain list; more go into the virtual list.
function menuOf(suggestions) {
  if (suggestions.length >= 10) return <SuggestionMenu class="suggestions" items={suggestions} renderItem={renderSuggestion} />;
  return <ul class="suggestions">{suggestions.map(renderSuggestion)}</ul>;
}

// The menu on an input: show(text, tags) asks the provider and pops the menu up, hide() closes it; a click on an
// entry posts "add-tag" to the input.
export function suggestionMenu(input, provider) {
  let popup = null;
  let current = [];
  const hide = () => {
    if (popup) popup.close();
    popup = null;
  };
  const show = (text, tags) => {
    current = provider ? provider(text, tags) || [] : [];
    if (current.length === 0) return hide();
    const node = <div class={"suggestion-menu" + (current.length >= 10 ? " long" : "")}>{menuOf(current)}</div>;
    if (popup) {
      popup.element.patch(node);
      popup.place();
      return;
    }
    popup = showPopup(input, node, { popupAt: 7, anchorAt: 1, ondismiss: () => (popup = null) });
    popup.element.addEventListener("mousedown", (evt) => {
      const li = evt.target.closest("li.suggestion");
      if (!li) return;
      const s = current.find((c) => String(c.id) === li.getAttribute("sid"));
      if (s) input.post(new CustomEvent("add-tag", { bubbles: true, detail: { id: s.id, name: s.name, email: s.email } }));
      evt.preventDefault();
      hide();
    });
  };
  const focusFirst = () => {
    const first = popup && popup.element.querySelector("li.suggestion");
    if (!first) return;
    first.setAttribute("tabindex", "0");
    first.focus();
  };
  return { show, hide, focusFirst };
}
