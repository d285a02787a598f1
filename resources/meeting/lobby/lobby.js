// The lobby popup over the meeting view: the page of the lobby's panel, drawn from the lobby's record, and the
// user's clicks as the lobby's operations.
import { LobbyAudioDevices } from "../../audio/audio-devices.js";
import { ChooseVideoOptions } from "./choose-video-options.js";
import { closeLobby, Header, lobbyObject } from "./common.js";
import { DialIn } from "./dial-in.js";
import { continueDisabled, lobbyBusy, pageOf } from "./rules.js";

function readLobby() {
  const lobby = lobbyObject();
  return (lobby && lobby.getState()) || {};
}

function section(id, text, current) {
  return (
    <div class="audio-option" id={id} current={current === id ? "" : undefined} key={id}>
      <i class="picture" />
      <span>{text}</span>
    </div>
  );
}

function chooseAudio(s) {
  return (
    <div class="page choose-audio-option">
      {Header({ title: _("Choose an audio option") })}
      <div class="audio-options">
        {section("voip", _("Join with computer audio"), s.audioOption)}
        {section("pstn", _("Dial in or get called into the meeting"), s.audioOption)}
      </div>
      <footer>
        <button class="common primary continue" disabled={continueDisabled(s) ? "" : undefined}>
          {_("Continue")}
        </button>
        <button class="link no-audio" progress={s.noAudioInProgress ? "" : undefined}>
          {_("Join without audio")}
        </button>
      </footer>
    </div>
  );
}

function callFrom(s) {
  const parts = _("You should receive a call from %1%").split("%1%");
  return (
    <div class="page dial-out">
      {Header({ title: "" })}
      <div class="call-from">
        <i class="telephone" />
        <p>{_("Check your phone for a call from us.")}</p>
        <p>
          {parts[0]}
          <b class="from">{String(s.phoneCallFrom || "")}</b>
          {parts.slice(1).join("%1%")}
        </p>
      </div>
      <footer>
        <button class="common primary close">{_("Continue with the meeting")}</button>
      </footer>
    </div>
  );
}

function waiting() {
  return (
    <div class="page waiting">
      {Header({ title: _("Waiting"), noclose: true })}
      <p>{_("Waiting for the host's approval before joining the meeting")}</p>
      <footer>
        <button class="common cancel" id="cancel">{_("Cancel")}</button>
      </footer>
    </div>
  );
}

function audioDevices() {
  return (
    <div class="page audio-devices">
      {Header({ back: true, title: _("Audio Devices") })}
      <p>{_("Select your mic and speakers")}</p>
      <LobbyAudioDevices />
      <footer>
        <button class="common cancel" id="cancel">{_("Cancel")}</button>
      </footer>
    </div>
  );
}

export class Lobby extends Element {
  this(props) {
    this.props = props;
    if (this.lobby === undefined) this.lobby = readLobby();
  }
  componentDidMount() {
    this.onLobby = () => this.componentUpdate({ lobby: readLobby() });
    onGlobalEvent("meeting-lobby-change", this.onLobby);
    this.onKeyUp = (evt) => {
      if (evt.key !== "Escape") return false;
      closeLobby();
      return true;
    };
    document.on("keyup", this.onKeyUp);
  }
  componentWillUnmount() {
    offGlobalEvent("meeting-lobby-change", this.onLobby);
    document.off(this.onKeyUp);
  }
  page() {
    const s = this.lobby;
    switch (pageOf(s.panelId)) {
      case "choose-audio-option":
        return chooseAudio(s);
      case "choose-video-options":
        return <ChooseVideoOptions />;
      case "dial-in":
        return <DialIn lobby={s} />;
      case "dial-out":
        return callFrom(s);
      case "waiting":
        return waiting();
      case "audio-devices":
        return audioDevices();
      default:
        return <div class="page undefined">{"Undefined panelId=" + String(s.panelId)}</div>;
    }
  }
  render() {
    const busy = lobbyBusy(this.lobby);
    return (
      <div class="lobby" styleset="lobby" panel={String(this.lobby.panelId || "")} disabled={busy ? "" : undefined}>
        {this.page()}
      </div>
    );
  }
  // While a join is on its way every click is swallowed; otherwise the close controls, Cancel and Back act here
  // and the rest go on to the pages.
  ["on ^click"](evt) {
    if (lobbyBusy(this.lobby)) {
      evt.stopPropagation();
      evt.preventDefault();
      return true;
    }
    return false;
  }
  ["on click"](evt) {
    const target = evt.target && evt.target.closest ? evt.target : null;
    if (!target) return false;
    const lobby = lobbyObject();
    if (target.closest(".close")) {
      closeLobby();
      return true;
    }
    if (target.closest("button.cancel")) {
      if (lobby) lobby.cancel();
      return true;
    }
    if (target.closest("a.back")) {
      if (lobby) lobby.back();
      return true;
    }
    const option = target.closest(".audio-option");
    if (option) {
      if (lobby) lobby.selectAudioOption(option.id);
      return true;
    }
    if (target.closest("button.continue")) {
      if (lobby && !continueDisabled(this.lobby)) lobby.chooseAudioOption();
      return true;
    }
    if (target.closest("button.no-audio")) {
      if (lobby) lobby.requestClose();
      return true;
    }
    return false;
  }
}
