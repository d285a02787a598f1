// The lobby's camera page: the self view (through the local preview stream, as the settings' Video tab shows it),
// the microphone and camera buttons, and "Join the meeting".
import * as Backend from "../../backend.js";
import { UserAvatar } from "../../users.js";
import { AudioButton, button, openMenu } from "../toolbar.js";
import { Header, lobbyObject } from "./common.js";
import { cameraMenu, previewKind, videoButtonDisabled } from "./rules.js";

// The local camera preview stream.
const SELF_VIEW_STREAM = "256";

function readDevices() {
  return (Backend.videoDevices && Backend.videoDevices.getState()) || {};
}

function readLobby() {
  const lobby = lobbyObject();
  return (lobby && lobby.getState()) || {};
}

function readBackground() {
  return (Backend.virtualBackground && Backend.virtualBackground.getState()) || {};
}

export class LobbyVideoButton extends Element {
  this(props) {
    this.props = props;
    if (this.background === undefined) this.background = {};
  }
  componentDidMount() {
    this.onBackground = () => this.componentUpdate({ background: readBackground() });
    onGlobalEvent("virtual-background-change", this.onBackground);
    if (Backend.appTag !== "cvn" && Backend.virtualBackground) {
      Backend.virtualBackground.UIUpdateVirtualBackgroundState();
      this.background = readBackground();
    }
  }
  componentWillUnmount() {
    offGlobalEvent("virtual-background-change", this.onBackground);
  }
  render() {
    const { devices, lobby } = this.props;
    const disabled = videoButtonDisabled(devices, lobby);
    const on = !!(devices && devices.captureStarted);
    return (
      <div class="chevron-button video-button" on={on ? "" : undefined}>
        {button("video", _("Video"), on ? _("Stop video") : _("Start video"), { disabled })}
        <span class="chevron" />
      </div>
    );
  }
  ["on click at button.video"](evt, el) {
    if (el.hasAttribute("disabled")) return true;
    const lobby = lobbyObject();
    if (lobby) lobby.toggleCapture();
    return true;
  }
  ["on click at .chevron"]() {
    const entries = cameraMenu(this.props.devices, this.background).map((e) =>
      e.separator || e.device ? e : { ...e, label: _(e.label) },
    );
    openMenu(this, entries, (value) => {
      const v = String(value);
      if (v.startsWith("camera:") && Backend.videoDevices) Backend.videoDevices.selectDevice(v.slice(7));
      else if (v === "background" && Backend.screen) Backend.screen.showSettings("video");
      else if (v === "settings" && Backend.screen) Backend.screen.showSettings("video", "video");
    });
    return true;
  }
}

export class ChooseVideoOptions extends Element {
  this(props) {
    this.props = props;
    if (this.devices === undefined) {
      this.devices = readDevices();
      this.lobby = readLobby();
    }
  }
  componentDidMount() {
    this.onLobby = () => this.componentUpdate({ lobby: readLobby() });
    this.onDevices = () => this.componentUpdate({ devices: readDevices() });
    this.onBubble = () => this.componentUpdate();
    onGlobalEvent("meeting-lobby-change", this.onLobby);
    onGlobalEvent("video-devices-change", this.onDevices);
    onGlobalEvent("meeting-bubble-change", this.onBubble);
  }
  componentWillUnmount() {
    offGlobalEvent("meeting-lobby-change", this.onLobby);
    offGlobalEvent("video-devices-change", this.onDevices);
    offGlobalEvent("meeting-bubble-change", this.onBubble);
  }
  preview() {
    switch (previewKind(this.devices, this.lobby)) {
      case "loading":
        return <div class="preview loading"><span class="spinner" /></div>;
      case "avatar": {
        const me = Backend.contacts && Backend.contacts.users ? Backend.contacts.users.thisUser() : undefined;
        return (
          <div class="preview camera-off">
            <UserAvatar user={me} initials={true} name={this.lobby.name || undefined} />
            <p class="name">{String(this.lobby.name || "")}</p>
          </div>
        );
      }
      case "error":
        return (
          <div class="preview error">
            <p class="error">{_("Unable to receive video feed")}</p>
            <p class="hint">{_("Please check if another application is using or blocking the camera")}</p>
          </div>
        );
      default:
        return <div class="preview self-view" behavior="video ucc-video-stream" src={SELF_VIEW_STREAM} />;
    }
  }
  render() {
    const busy = !!this.lobby.voipInProgress;
    return (
      <div class="page choose-video-options">
        {Header({ back: true, title: _("Choose options") })}
        <div class="camera-area">
          {this.preview()}
          <div class="camera-toolbar">
            <AudioButton />
            <LobbyVideoButton devices={this.devices} lobby={this.lobby} />
          </div>
        </div>
        <footer>
          <button class="common primary join" progress={busy ? "" : undefined}>
            {_("Join the meeting")}
          </button>
        </footer>
      </div>
    );
  }
  ["on click at button.join"]() {
    const lobby = lobbyObject();
    if (lobby && !this.lobby.voipInProgress) lobby.continueWithVoIP();
    return true;
  }
}
