// ---- Events: `data` travels with any event; named events from the host arrive as window events.

class Event extends NativeEvent {
  constructor(type, init) {
    super(type, init);
    if (init && "data" in init) Object.defineProperty(this, "data", { value: init.data });
    if (init && "source" in init) Object.defineProperty(this, "source", { value: init.source });
  }
}
Object.defineProperty(CustomEvent.prototype, "data", {
  configurable: true,
  get() {
    return this.detail;
  },
});

// Subscribes a handler to a named event of the host; it gets the event (its value in `data`).
function onGlobalEvent(name, handler) {
  window.addEventListener(name, handler);
  return handler;
}
function offGlobalEvent(name, handler) {
  window.removeEventListener(name, handler);
}
