// The alert for script errors that nothing handled: the application's name in its caption, the error and where it
// came from in its text.
let caption = "Error";
let installed = false;

export function describe(error) {
  if (error instanceof Error || (error && typeof error === "object" && "message" in error && "stack" in error)) {
    return String(error.message) + "\r\n" + String(error.stack || "");
  }
  let text;
  try {
    text = JSON.stringify(error, null, 2);
  } catch {
    text = String(error);
  }
  return String(text) + "\r\n" + String(new Error().stack || "");
}

function show(error) {
  const text = describe(error);
  const kit = globalThis.Window && Window.this;
  if (kit && typeof kit.modal === "function") kit.modal(<alert caption={caption}>{text}</alert>);
  else console.error(caption + ": " + text);
}

// The kit's handler when it has one (the handler it replaces runs first); on the web engine, the page's error
// events, whose earlier listeners run first by themselves.
export function init(appName) {
  caption = String(appName) + " Error";
  if (installed) return;
  installed = true;
  if (typeof globalThis.setUnhandledExeceptionHandler === "function") {
    let previous = null;
    previous = globalThis.setUnhandledExeceptionHandler((error) => {
      if (typeof previous === "function") previous(error);
      show(error);
    });
    return;
  }
  if (typeof window === "undefined") return;
  window.addEventListener("error", (evt) => show(evt.error !== undefined && evt.error !== null ? evt.error : evt.message));
  window.addEventListener("unhandledrejection", (evt) => show(evt.reason));
}

export function captionForTesting() {
  return caption;
}
