// One voice mail or recording: when, from whom, its player and, for a voice mail, its transcript.
import { phone } from "../backend.js";
import { shortDateTime } from "./rules.js";

export const PLAYER_REDRAW_MS = 500;

export class Player extends Element {
  this(props) {
    this.props = props;
  }
  componentDidMount() {
    this.follow();
  }
  componentDidUpdate() {
    this.follow();
  }
  // While the entry plays, its position is redrawn every 500 ms.
  follow() {
    if (this.props.item.playbackStatus !== "playing" || this.following) return;
    this.following = true;
    this.timer(PLAYER_REDRAW_MS, () => {
      const playing = this.props.item.playbackStatus === "playing";
      this.following = playing;
      this.componentUpdate();
      return playing;
    }, "position");
  }
  ["on click at button.play"]() {
    this.props.item.togglePlayback();
    return true;
  }
  ["on change at input.position"](evt, el) {
    const item = this.props.item;
    const duration = Number(item.duration) || 0;
    item.setCurrentTime((Number(el.value) / 100) * duration);
    return true;
  }
  render() {
    const item = this.props.item;
    const playing = item.playbackStatus === "playing";
    const duration = Number(item.duration) || 0;
    const current = Number(item.currentTime) || 0;
    const position = duration > 0 ? Math.round((current / duration) * 100) : 0;
    return (
      <div class="player" playing={playing ? "" : undefined}>
        <button class="play" title={playing ? _("Pause") : _("Play")} />
        <input class="position" type="range" min="0" max="100" value={String(position)} aria-label={_("Position")} />
        <span class="current-time">{item.formatDuration(current)}</span>
        <span class="total-time">{item.formatDuration(duration)}</span>
      </div>
    );
  }
}

export class Transcript extends Element {
  this(props) {
    this.props = props;
  }
  ["on click at .transcript-header"]() {
    const item = this.props.item;
    if (item.transcriptStatus === "not_available") return true;
    this.expanded = !this.expanded;
    if (this.expanded && item.transcriptStatus !== "ready") item.transcriptDownload();
    this.componentUpdate();
    return true;
  }
  render() {
    const item = this.props.item;
    const disabled = item.transcriptStatus === "not_available";
    return (
      <div
        class="transcript"
        disabled={disabled ? "" : undefined}
        aria-disabled={disabled ? "true" : undefined}
        expanded={this.expanded ? "" : undefined}>
        <div class="transcript-header">{_("Transcript")}</div>
        {this.expanded ? <div class="transcript-text">{item.transcriptText || ""}</div> : null}
      </div>
    );
  }
}

export class VoicemailItemPopup extends Element {
  this(props) {
    this.props = props;
  }
  render() {
    return (
      <menu class="voicemail-item-popup">
        <li action="copy">{_("Copy number")}</li>
        <li action="download">{_("Download Audio")}</li>
        {this.props.ready ? <li action="delete">{_("Delete")}</li> : null}
      </menu>
    );
  }
}

export class VoiceMailItem extends Element {
  this(props) {
    this.props = props;
  }
  act(action) {
    const item = this.props.item;
    this.menuShown = false;
    this.componentUpdate();
    if (action === "copy") Clipboard.writeText(item.phoneNumberFormatted || item.phoneNumber || "");
    else if (action === "download") item.download();
    else if (action === "delete") item.deleteItem();
  }
  ["on click at menu.voicemail-item-popup li"](evt, el) {
    this.act(el.getAttribute("action"));
    return true;
  }
  ["on click at button.call-back"]() {
    this.props.item.callTo();
    return true;
  }
  ["on click at button.more"]() {
    this.menuShown = !this.menuShown;
    this.componentUpdate();
    return true;
  }
  render() {
    const { item, recording, disabled } = this.props;
    const state = (phone && phone.getState()) || {};
    return (
      <div
        class={recording ? "voicemail-item recording" : "voicemail-item"}
        resource-id={String(item.resourceId)}
        disabled={disabled ? "" : undefined}
        aria-disabled={disabled ? "true" : undefined}
      >
        <div class="head">
          <span class="time">{shortDateTime(item.startTime)}</span>
          {item.isNewUI ? <span class="new">{_("New")}</span> : null}
        </div>
        <div class="names">
          <div class="primary">{item.primaryIdentifier || ""}</div>
          <div class="secondary">{item.secondaryIdentifier || ""}</div>
        </div>
        {recording ? null : <button class="call-back" title={_("Call back")} />}
        <button class="more" title={_("More")} />
        {this.menuShown ? <VoicemailItemPopup ready={!!state.ready} /> : null}
        <Player item={item} />
        {recording ? null : <Transcript item={item} />}
      </div>
    );
  }
}
