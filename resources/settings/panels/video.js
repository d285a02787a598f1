// The Video tab: the camera with its preview and the list of cameras, then the background choices behind the user's
// picture (none, blur, the built-in and the user's own images) with the add-on's installation and errors.
import { pictureURL, videoDevices, virtualBackground } from "../../backend.js";
import { openURL, PanelBase } from "../panel-base.js";

const IMAGE_TYPES = ["jpg", "jpeg", "png"];
// Codes of the background's "error".
const CANT_LAUNCH = 1;
const INCONSISTENT = 2;
const EFFECT_FAILED = 4;

function devicesState() {
  return videoDevices ? videoDevices.getState() || {} : {};
}

function backgroundState() {
  return virtualBackground ? virtualBackground.getState() || {} : { visible: false };
}

function extensionOf(path) {
  const name = String(path).split("/").pop();
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : "";
}

const artURL = (relative) => new URL(relative, import.meta.url).href;

// One choice; its effect is what a click hands to the background object. A picture of the archive (art) or a local
// picture file (image) shows what the choice looks like.
function Tile({ effect, selected, disabled, caption, art, image, custom }) {
  return (
    <div
      class={"vb-tile" + (effect === selected ? " selected" : "") + (image ? " image" : "") + (disabled ? " disabled" : "")}
      effect={effect}
      title={caption || ""}
      key={"tile-" + effect}
    >
      {image ? <img src={pictureURL(image)} alt={caption || ""} /> : <img class="vb-art" src={artURL(art)} alt={caption} />}
      {custom && !disabled ? <span class="vb-remove" effect={effect} title={_("Remove")} /> : null}
    </div>
  );
}

export class VideoPanelView extends PanelBase {
  fetchState() {
    this.devices = devicesState();
    this.background = backgroundState();
  }

  componentDidMount() {
    super.componentDidMount();
    this.onStateChange = () => {
      this.fetchState();
      this.componentUpdate();
    };
    onGlobalEvent("video-devices-change", this.onStateChange);
    onGlobalEvent("virtual-background-change", this.onStateChange);
    this.shown = true;
    if (this.panel) this.panel.panelShown(true);
    this.onStateChange();
  }

  componentWillUnmount() {
    super.componentWillUnmount();
    offGlobalEvent("video-devices-change", this.onStateChange);
    offGlobalEvent("virtual-background-change", this.onStateChange);
    this.windowClosing();
  }

  // Off screen, by another tab or the window closing: the camera and the preview stop once.
  windowClosing() {
    if (!this.shown) return;
    this.shown = false;
    if (this.panel) this.panel.panelShown(false);
  }

  // The choices act at once through the script objects; nothing here is handed to save.
  get value() {
    return {};
  }

  renderCamera() {
    const d = this.devices || {};
    const errors = (this.panel && this.panel.errors) || {};
    const failed = !!errors.capture_unknown || !!errors.capture_already_used;
    const list = Array.isArray(d.devicesList) ? d.devicesList : [];
    let preview;
    if (list.length > 0 && failed) preview = <div class="camera-preview black" />;
    else if (list.length > 0 && (!d.captureStarted || d.captureInProgress))
      preview = <div class="camera-preview"><span class="spinner" /></div>;
    // The self view's picture, painted by the kit's video behaviour from its stream.
    else preview = <div class="camera-preview self-view" behavior="video ucc-video-stream" src="256" />;
    return (
      <div class="camera">
        {preview}
        <label>{_("Video settings")}</label>
        <select name="video_devices" disabled={list.length === 0} aria-label={_("Video settings")}>
          {list.length === 0 ? (
            <option>{_("No video device detected")}</option>
          ) : (
            list.map((c) => (
              <option value={c.id} selected={c.id === d.currentDeviceId} key={c.id}>
                {c.name}
              </option>
            ))
          )}
        </select>
        {list.length > 0 && failed ? (
          <div class="camera-error">
            <p class="error">{_("Unable to receive video feed")}</p>
            <p class="hint">{_("Please check if another application is using or blocking the camera")}</p>
            <button class="common refresh-capture">{_("Refresh")}</button>
          </div>
        ) : null}
      </div>
    );
  }

  renderBackgrounds() {
    const s = this.background || {};
    if (!s.visible) return null;
    const installing = s.install_progress !== 0 && s.install_progress !== undefined;
    const message = s.error && virtualBackground ? virtualBackground.getErrorMessage() : "";
    const tiles = Array.isArray(s.tiles) ? s.tiles : [];
    const disabled = !!s.disabled;
    // The maker's page; none while the build names no web site.
    const requirements = (this.panel && this.panel.systemRequirementsURL) || "";
    return (
      <div class="virtual-backgrounds">
        <label class="vb-heading">
          {installing ? _("Virtual Background:") : _("Virtual Background")}
          {s.not_supported ? (
            <span class="help not-supported">
              <span class="vb-popup">
                {_("Your system is not supported")}{" "}
                {requirements ? (
                  <a href="#" class="requirements">
                    {_("System requirements")}
                  </a>
                ) : null}
              </span>
            </span>
          ) : null}
        </label>
        {s.error === CANT_LAUNCH || s.error === EFFECT_FAILED ? <p class="error vb-error">{message}</p> : null}
        {s.error === INCONSISTENT ? (
          <div class="vb-inconsistent">
            <p class="error vb-error">{message}</p>
            <button class="common primary vb-reinstall">{_("Reinstall")}</button>
            <button class="common vb-cancel">{_("Cancel")}</button>
          </div>
        ) : null}
        {installing ? (
          <div class="vb-installing">
            <span class="vb-progress">
              {_("Installing")} {s.install_progress}%
            </span>
            <button class="common vb-cancel">{_("Cancel")}</button>
          </div>
        ) : null}
        <div class={"vb-tiles" + (disabled ? " disabled" : "")}>
          {Tile({ effect: "none", selected: s.selected, disabled, caption: _("None"), art: "../../images/vb/none.png" })}
          {Tile({ effect: "blur", selected: s.selected, disabled, caption: _("Blur"), art: "../../images/vb/blur.png" })}
          {tiles.map((t) =>
            Tile({ effect: t.effect, selected: s.selected, disabled, image: t.img_url, custom: !!t.isCustom })
          )}
          <div
            class={"vb-tile vb-custom" + (disabled || s.disabled_custom ? " disabled" : "")}
            title={s.disabled_custom ? _("Please delete some background images before uploading the new one") : ""}
            key="tile-custom"
          >
            <span class="vb-caption">{_("Custom")}</span>
          </div>
        </div>
      </div>
    );
  }

  render() {
    const d = this.devices || {};
    if (videoDevices && d.permissionsGranted === false) {
      return (
        <div class="panel video-panel">
          <h2>{_("Video")}</h2>
          <p>{_("Please, give permissions to camera in System Preferences")}</p>
          <button class="common primary open-preferences">{_("Open System Preferences")}</button>
        </div>
      );
    }
    return (
      <div class="panel video-panel">
        <h2>{_("Video")}</h2>
        {this.renderCamera()}
        {this.renderBackgrounds()}
      </div>
    );
  }

  ["on click at button.open-preferences"]() {
    if (videoDevices) videoDevices.openSystemPreferences();
    return true;
  }

  ["on change at select[name=video_devices]"](event, select) {
    if (this.panel) this.panel.selectDevice(select.value);
    return true;
  }

  ["on click at a.requirements"]() {
    if (this.panel && this.panel.systemRequirementsURL) openURL(this.panel.systemRequirementsURL);
    return true;
  }

  ["on click at button.refresh-capture"]() {
    if (this.panel) this.panel.refreshCapture();
    return true;
  }

  ["on click at .vb-remove"](event, mark) {
    if (virtualBackground) virtualBackground.removeCustomVirtualBackground(mark.getAttribute("effect"));
    event.stopPropagation();
    return true;
  }

  ["on click at .vb-tile[effect]"](event, tile) {
    if (!virtualBackground || tile.classList.contains("disabled")) return true;
    if (event.target && event.target.closest && event.target.closest(".vb-remove")) return true;
    virtualBackground.selectVirtualBackground(tile.getAttribute("effect"));
    return true;
  }

  ["on click at .vb-custom"](event, tile) {
    if (!virtualBackground || tile.classList.contains("disabled")) return true;
    this.chooseImage();
    return true;
  }

  async chooseImage() {
    const select = Window.this && Window.this.selectFile;
    if (typeof select !== "function") return;
    const chosen = await select.call(Window.this, {
      mode: "open",
      filter: "Image files |*.jpg;*.jpeg;*.png|",
      caption: _("Select image file"),
    });
    if (!chosen) return;
    const path = String(chosen).startsWith("file://") ? URL.toPath(chosen) : String(chosen);
    if (IMAGE_TYPES.includes(extensionOf(path))) virtualBackground.addCustomVirtualBackground(path);
  }

  ["on click at .vb-cancel"]() {
    if (virtualBackground) virtualBackground.cancelInstall();
    return true;
  }

  ["on click at .vb-reinstall"]() {
    if (virtualBackground) virtualBackground.reinstallAddon();
    return true;
  }
}
