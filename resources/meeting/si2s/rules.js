// The share selection's page rules, kept apart from the components so that they can be checked on their own.
import { broadcasterAvailableExtensions } from "../../libs/helpers.js";

// The rename field's first text and the extension kept: a known extension is split off, any other name is edited
// whole.
export function splitFileName(fileName) {
  const name = String(fileName == null ? "" : fileName);
  const dot = name.lastIndexOf(".");
  if (dot < 0) return { edit: name, extension: "" };
  const extension = name.slice(dot + 1);
  if (!broadcasterAvailableExtensions().includes(extension)) return { edit: name, extension: "" };
  return { edit: name.slice(0, dot), extension };
}

// The new name for the edited text, or "" when nothing but white space was entered.
export function renamedFileName(edit, extension) {
  const trimmed = String(edit == null ? "" : edit).trim();
  if (!trimmed) return "";
  return extension ? trimmed + "." + extension : trimmed;
}

export function chosenOption(state) {
  const options = (state && state.shareOptions) || [];
  return options.find((o) => o && o.selected);
}

// The modes that offer Continue: starting and changing a share, and taking over presenting (handed over or asked
// for), which would otherwise offer only Decline.
const CONTINUE_MODES = ["start", "change", "transfer", "remote"];
export function continueShown(state) {
  return !!state && CONTINUE_MODES.includes(state.mode);
}

// Continue is held until a tile is chosen, except while changing a share that runs.
export function continueDisabled(state) {
  return !!state && state.mode !== "change" && continueShown(state) && !chosenOption(state);
}

// What a click on a tile asks for: the option chosen, or cleared when the selection as it stands now has it
// chosen. The selection's own state decides, not the tile as last drawn, which may be older.
export function tileChoice(state, option) {
  const current = ((state && state.shareOptions) || []).find((o) => o && o.type === option.type && o.id === option.id);
  return !(current && current.selected);
}

// What Continue does for the chosen tile: a view of its own for the broadcaster and the chooser, a start otherwise.
export function continueStep(option) {
  const type = option && option.type;
  if (type === "broadcaster" || type === "choose_apps") return { openView: type };
  return { action: "start" };
}

// The sound and automatic-sharing boxes are there for a monitor or the chooser.
export function optionsBoxesShown(option) {
  return !!option && (option.type === "monitor" || option.type === "choose_apps");
}

// The engine publishes a monitor's preview as video source 350 + the monitor's index.
export function previewSource(monitorId) {
  return 350 + Number(monitorId);
}

// The monitor shown: the chosen monitor tile, else the first monitor with chosen items.
export function previewMonitor(state, shareObject) {
  const options = (state && state.shareOptions) || [];
  const chosen = options.find((o) => o && o.selected);
  if (chosen && chosen.type === "monitor") return chosen.id;
  for (const o of options) {
    if (o.type !== "monitor") continue;
    const m = shareObject(o);
    if (m && m.selected) return m.id;
  }
  return undefined;
}
