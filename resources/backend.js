// The pages' one way to the native side: the properties of ScriptOM, read once when the module loads, and a few
// helpers every page shares.

const root = globalThis.ScriptOM || {};

export const screen = root.screen;
export let meeting = root.meeting;
export const chats = root.chats;
export const settings = root.settings;
export const audioDevices = root.audioDevices;
export const videoDevices = root.videoDevices;
export const virtualBackground = root.virtualBackground;
export const reportIssue = root.reportIssue;
export const appName = root.appName;
export const appPaths = root.appPaths;
export const appTag = root.appTag;
export const phone = root.phone;
export const contacts = root.contacts;
export const url = root.url;
export const i18n = root.i18n;
export const checkConnection = root.checkConnection;
export const account = root.account;

const AVATARS = {
  "avatar:default": "images/avatars/default.svg",
  "avatar:pstn": "images/avatars/pstn.svg",
  "avatar:sms": "images/avatars/mobile-phone.svg",
  "avatar:phone": "images/avatars/mobile-phone.svg",
  "avatar:headset": "images/avatars/voip.svg",
};

const LOGOS = {
  cvn: "images/logo/cvn-logo-ball.svg",
  ov: "images/logo/ov-logo-ball.svg",
  plenaro: "images/logo/plenaro-logo-ball.svg",
};

function archiveURL(relative) {
  return new URL(relative, import.meta.url).href;
}

function fileURL(path) {
  if (globalThis.URL && typeof URL.fromPath === "function") return URL.fromPath(path);
  return "file://" + encodeURI(String(path));
}

// A local picture file as an image's source.
export function pictureURL(path) {
  if (globalThis.URL && typeof URL.localPicture === "function") return URL.localPicture(path);
  return fileURL(path);
}

export function mapAvatarUrl(idOrPath) {
  if (Object.prototype.hasOwnProperty.call(AVATARS, idOrPath)) return archiveURL(AVATARS[idOrPath]);
  return fileURL(idOrPath);
}

export function getBrandLogoBallUrl() {
  return Object.prototype.hasOwnProperty.call(LOGOS, appTag) ? archiveURL(LOGOS[appTag]) : undefined;
}

export function deviceName(name) {
  return name === "Same as System" && i18n ? i18n.gettext(name) : name;
}

// Volume observers: components with an attendeeId, told {soundVolume} every 400 ms while a meeting runs.
const observers = new Set();
let volumeTimer = null;

function volumeTick() {
  volumeTimer = null;
  if (observers.size === 0 || !meeting) return;
  const byAttendee = new Map();
  for (const component of observers) {
    const list = byAttendee.get(component.attendeeId) || [];
    list.push(component);
    byAttendee.set(component.attendeeId, list);
  }
  const pairs = meeting.getVolumes([...byAttendee.keys()]) || [];
  for (let i = 0; i + 1 < pairs.length; i += 2) {
    for (const component of byAttendee.get(pairs[i]) || []) component.componentUpdate({ soundVolume: pairs[i + 1] });
  }
  volumeTimer = setTimeout(volumeTick, 400);
}

export function addVolumeObserver(component) {
  observers.add(component);
  if (observers.size === 1 && volumeTimer === null) volumeTimer = setTimeout(volumeTick, 400);
}

export function removeVolumeObserver(component) {
  observers.delete(component);
}

export function acquireMeeting() {
  meeting = (globalThis.ScriptOM || {}).meeting;
  return meeting;
}

// Only web and mail addresses leave the application.
export function isLaunchable(address) {
  return /^(https?:\/\/|mailto:)/i.test(String(address || "").trim());
}

export function launch(address) {
  if (!isLaunchable(address)) return false;
  if (globalThis.Env && typeof Env.launch === "function") Env.launch(address);
  return true;
}

// Texts of the translations: "%1%" placeholders filled with values, or split around nodes.
export function format(text, ...values) {
  return String(text).replace(/%(\d+)%/g, (m, n) => {
    const i = Number(n) - 1;
    return i >= 0 && i < values.length ? String(values[i]) : m;
  });
}

export function vformat(text, ...nodes) {
  return String(text)
    .split("%")
    .map((piece) => (/^\d+$/.test(piece) && Number(piece) >= 1 && Number(piece) <= nodes.length ? nodes[Number(piece) - 1] : piece));
}

// A label that carries its own markup (a translated text with a link or emphasis), shown as HTML in a span.
export class Span extends Element {
  this(props) {
    this.props = props;
  }
  render() {
    return <span state-html={this.props.label} />;
  }
}

if (!String.prototype.format) {
  Object.defineProperty(String.prototype, "format", {
    value: function (...values) {
      return format(this, ...values);
    },
  });
  Object.defineProperty(String.prototype, "vformat", {
    value: function (...nodes) {
      return vformat(this, ...nodes);
    },
  });
}

if (typeof document !== "undefined") {
  if (typeof onGlobalEvent === "function") onGlobalEvent("meeting-end", () => (meeting = null));
  document.addEventListener("click", (event) => {
    const link = event.target && event.target.closest ? event.target.closest("a[href]") : null;
    if (!link) return;
    event.preventDefault();
    launch(link.getAttribute("href"));
  });
  document.addEventListener(
    "click",
    (event) => {
      const button = event.target && event.target.closest ? event.target.closest("button.web-app[url]") : null;
      if (!button) return;
      event.preventDefault();
      event.stopPropagation();
      launch(button.getAttribute("url"));
    },
    true
  );
}
