// The kit's "@sys" module: files, only inside the app's own folders (the kit refuses any other path), and the
// details (stat) of the files the user picked in this page's open dialogs.
const native = () => {
  const n = globalThis.UIKitNative;
  if (!n) throw new TypeError("the kit is not available in this page");
  return n;
};

// Sciter-style file handle: writes are kept and land in the file when it is closed.
class FileHandle {
  #path;
  #chunks = [];
  #writable;
  constructor(path, writable) {
    this.#path = path;
    this.#writable = writable;
  }
  async write(data) {
    if (!this.#writable) throw new TypeError("file not open for writing");
    this.#chunks.push(typeof data === "string" ? data : new TextDecoder().decode(data));
  }
  async read() {
    return new TextEncoder().encode(native().fileRead(this.#path)).buffer;
  }
  async close() {
    if (this.#writable) native().fileWrite(this.#path, this.#chunks.join(""));
    this.#chunks = [];
  }
}

const sync = {
  stat: (path) => native().fileStat(String(path)) || null,
  readFile: (path) => new TextEncoder().encode(native().fileRead(String(path))).buffer,
  writeFile: (path, data) =>
    native().fileWrite(String(path), typeof data === "string" ? data : new TextDecoder().decode(data)),
  unlink: (path) => native().fileRemove(String(path)),
};

export const fs = {
  sync,
  // Flags "r" or "w" ("w" creates or truncates); the mode is the kit's.
  async open(path, flags = "r") {
    path = String(path);
    if (!/w|a/.test(flags)) native().fileStat(path);
    return new FileHandle(path, /w|a/.test(flags));
  },
  async stat(path) {
    return sync.stat(path);
  },
  $stat: (path) => sync.stat(path),
  async readFile(path) {
    return sync.readFile(path);
  },
  async writeFile(path, data) {
    return sync.writeFile(path, data);
  },
  async unlink(path) {
    return sync.unlink(path);
  },
};
