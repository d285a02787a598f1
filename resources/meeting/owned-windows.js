// Windows of the meeting pages that the main window opens and closes as states say, each kept while it lives, and
// the state maps they read.

// An object's state map; an empty one when the object or its state is missing.
export function readState(object) {
  const state = object && typeof object.getState === "function" ? object.getState() : undefined;
  return state || {};
}

// A set of windows by name ({name: {url, width, height, keep}}, urls relative to this folder); its function opens the
// named window when it is wanted and not open, and closes it when it is open and no longer wanted. A window with
// `keep` is hidden instead, once its page has loaded, and shown again when next wanted: the same page, without
// making a window and loading it again. Its page hears "conceal" before it is hidden and "reveal" before it shows,
// on its window. `closeHidden()` closes the kept windows that are hidden.
export function ownedWindows(windows) {
  const open = {};
  const hidden = {};
  const openNew = (name) => {
    const w = windows[name];
    open[name] = new Window({ url: new URL(w.url, import.meta.url).href, width: w.width, height: w.height });
    hidden[name] = false;
  };
  const sync = (name, wanted) => {
    const current = open[name];
    const alive = !!current && current.isAlive;
    if (wanted && !alive) {
      openNew(name);
    } else if (wanted && hidden[name]) {
      hidden[name] = false;
      // A page that can no longer be shown (its window going away) gives way to a new one.
      if (!showKept(current.proxy, true)) {
        current.close();
        openNew(name);
      }
    } else if (!wanted && alive && !hidden[name]) {
      if (windows[name].keep && loaded(current.proxy, windows[name].url) && showKept(current.proxy, false)) {
        hidden[name] = true;
      } else {
        current.close();
        open[name] = null;
      }
    }
  };
  sync.closeHidden = () => {
    for (const name of Object.keys(open)) {
      if (!hidden[name] || !open[name]) continue;
      if (open[name].isAlive) open[name].close();
      open[name] = null;
      hidden[name] = false;
    }
  };
  return sync;
}

// Whether a window's own page (not the blank one before it) has run its scripts and can be hidden and shown.
function loaded(proxy, url) {
  try {
    const own = new URL(url, import.meta.url).href;
    return proxy.location.href === own && proxy.document.readyState === "complete" && !!proxy.Window;
  } catch {
    return false;
  }
}

// Whether the kept window's page took the change.
function showKept(proxy, shown) {
  try {
    proxy.dispatchEvent(new proxy.CustomEvent(shown ? "reveal" : "conceal"));
    proxy.Window.this.state = shown ? Window.WINDOW_SHOWN : Window.WINDOW_HIDDEN;
    return true;
  } catch {
    return false;
  }
}
