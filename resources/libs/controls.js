// Small components and copy-state helpers shared by the chats, contacts, phone, meeting, settings and home pages.
import * as Backend from "../backend.js";
import { formatTimeHHMMSS } from "./helpers.js";

// How long a "copied" mark stays on after a copy.
const COPIED_MS = 2000;

// A search field: the class "search", the translated placeholder and its style set (or the one given).
export class InputSearch extends Element {
  this(props) {
    this.props = props;
  }
  render() {
    const { styleset, value, ...rest } = this.props;
    delete rest.key;
    return (
      <input
        type="text"
        {...rest}
        class={"search " + (styleset || "input-search")}
        placeholder={this.props.placeholder || _("Search")}
      />
    );
  }
  // The value is the user's once the field exists: only the first one comes from the properties.
  componentDidMount() {
    if (this.props.value !== undefined && this.props.value !== null) this.value = String(this.props.value);
  }
  // The clear cross sits at the end of the field: a click there empties it.
  ["on click"](evt) {
    const r = this.getBoundingClientRect();
    const rtl = getComputedStyle(this).direction === "rtl";
    const fromEnd = rtl ? evt.clientX - r.left : r.right - evt.clientX;
    if (this.value === "" || fromEnd > 25) return;
    this.value = "";
    this.dispatchEvent(new Event("input", { bubbles: true }));
    return true;
  }
}

const COPY_STATES = ["copied", "copying", "copy_failed"];

// The attribute that shows a copy state on a label or button; none for any other state.
export function GetCopyAttr(copyState) {
  return COPY_STATES.includes(copyState) ? { [copyState]: "" } : {};
}

// A component's own timers when it has them (an element), else the page's.
function later(component, ms, fn, name) {
  if (component && typeof component.timer === "function") component.timer(ms, fn, name);
  else globalThis.setTimeout(fn, ms);
}

function update(component, changes) {
  if (typeof component.componentUpdate === "function") component.componentUpdate(changes);
  else Object.assign(component, changes);
}

// One copy action of a component: copy() marks the component "copied" for two seconds; a second copy while it is
// marked does nothing.
export function Copied(component, copyCall) {
  return {
    copy() {
      if (component.copied) return;
      copyCall();
      update(component, { copied: true });
      later(component, COPIED_MS, () => update(component, { copied: false }), copyCall);
    },
    attributes() {
      return component.copied ? { copied: "" } : {};
    },
  };
}

// Several copy actions by field name. With copyArgs the copied value travels too, and the mark may go on another
// component (a row of a list) instead of the owner.
export function CopiedMany(component, copyCalls) {
  const mark = (target, field, value) => {
    update(target, { copied: true, copiedField: field, copiedValue: value });
    later(target, COPIED_MS, () => update(target, { copied: false, copiedField: undefined, copiedValue: undefined }), "copied-many");
  };
  return {
    copy(field) {
      if (component.copied && component.copiedField === field) return;
      const call = copyCalls[field];
      if (typeof call !== "function") return;
      call();
      mark(component, field, undefined);
    },
    attributes(field) {
      return component.copied && component.copiedField === field ? { copied: "" } : {};
    },
    copyArgs(arg, field, toUpdate) {
      const call = copyCalls[field];
      if (typeof call !== "function") return;
      if (toUpdate) {
        if (toUpdate.copied) return;
        call(arg);
        mark(toUpdate, field, arg);
        return;
      }
      if (component.copied && component.copiedField === field && component.copiedValue === arg) return;
      call(arg);
      mark(component, field, arg);
    },
  };
}

const FILE_IMAGE_ICON = new URL("../chats/images/file-image.svg", import.meta.url).href;

function imageSource(image) {
  if (!image) return undefined;
  if (typeof image === "string") return image;
  return image.src || image.url || undefined;
}

// The picture of a chat thumbnail: the loaded image, else a placeholder of the known size, else the generic icon.
export function PictureThumbnail(props) {
  const thumbnail = props.thumbnail;
  const state = (thumbnail && typeof thumbnail.getState === "function" && thumbnail.getState()) || {};
  const source = imageSource(state.image);
  if (state.status && state.status !== "none" && !source && typeof thumbnail.load === "function") thumbnail.load();
  const common = { class: "thumbnail", filename: props.fileName, title: props.title };
  // A picture element shows its image through an img child on the web engine.
  if (source) {
    return (
      <picture {...common}>
        <img src={source} alt={props.title || ""} />
      </picture>
    );
  }
  const scaled = state.info && state.info.scaled;
  if (scaled && scaled.width > 0 && scaled.height > 0) {
    return (
      <picture {...common} placeholder="" style={{ width: scaled.width + "px", height: scaled.height + "px" }} />
    );
  }
  return (
    <picture {...common} icon="">
      <img src={FILE_IMAGE_ICON} alt="" />
    </picture>
  );
}

const PHONE_TEXT = /^[0-9+\-() ]+$/;

// A text that looks like a telephone number keeps its left-to-right order inside right-to-left pages.
export function MayBePhoneNumber(props) {
  const text = props.phone === undefined || props.phone === null ? "" : String(props.phone);
  if (PHONE_TEXT.test(text)) {
    return (
      <span class="phone-number ellipsis" dir="ltr">
        {text}
      </span>
    );
  }
  return <span class="plain-text">{text}</span>;
}

const QR_IMAGES = {
  ov: "../images/qr_code/phone_app_qr_code_ov.png",
  plenaro: "../images/qr_code/phone_app_qr_code_plenaro.png",
};
const QR_DEFAULT = "../images/qr_code/phone_app_qr_code.png";

// The brand as the style sheets see it (the root's media variable), else the script object's tag.
function brand() {
  const root = typeof document !== "undefined" ? document.documentElement : null;
  return (root && root.getAttribute("brand")) || Backend.appTag;
}

export function qrCodeImage(brandName) {
  const relative = Object.prototype.hasOwnProperty.call(QR_IMAGES, brandName) ? QR_IMAGES[brandName] : QR_DEFAULT;
  return new URL(relative, import.meta.url).href;
}

// Where the mobile app comes from: the QR code of the brand and the two store buttons.
export function ContactsSyncView() {
  const url = Backend.url || {};
  return (
    <div class="contacts-sync">
      <p class="text_Medium_14_R">
        {_("Add contacts to your desktop app by downloading the mobile app and syncing your contacts.")}
      </p>
      <p class="text_Medium_14_R">{_("Scan QR-code to download the mobile app on your phone.")}</p>
      <img class="qr-code" src={qrCodeImage(brand())} width="258" height="258" alt="" />
      <div class="stores">
        <button class="web-app" name="apple" url={url.app_store || ""} aria-label={_("Download the mobile app")} />
        <button class="web-app" name="google" url={url.google_play || ""} aria-label={_("Download the mobile app")} />
      </div>
    </div>
  );
}

// The running meeting's duration, refreshed every second.
export class ConferenceDuration extends Element {
  this(props) {
    this.props = props;
  }
  render() {
    const meeting = Backend.meeting || (globalThis.ScriptOM || {}).meeting;
    const seconds = meeting ? meeting.duration : undefined;
    return <span class="conference-duration">{formatTimeHHMMSS(seconds)}</span>;
  }
  componentDidMount() {
    this.timer(1000, () => {
      this.componentUpdate();
      return true;
    });
  }
}
