// Windows of the meeting pages that the main window opens and closes as states say, each kept while it lives, and
// the state maps they read.

// An object's state map; an empty one when the object or its state is missing.
export function readState(object) {
  const state = object && typeof object.getState === "function" ? object.getState() : undefined;
  return state || {};
}

// A set of windows by name ({name: {url, width, height}}, urls relative to this folder); its function opens the
// named window when it is wanted and not open, and closes it when it is open and no longer wanted.
export function ownedWindows(windows) {
  const open = {};
  return (name, wanted) => {
    const current = open[name];
    const alive = !!current && current.isAlive;
    if (wanted && !alive) {
      const w = windows[name];
      open[name] = new Window({ url: new URL(w.url, import.meta.url).href, width: w.width, height: w.height });
    } else if (!wanted && alive) {
      current.close();
      open[name] = null;
    }
  };
}
