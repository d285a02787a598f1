// The player controls of what the broadcaster plays into the meeting, drawn over the video stage.
import * as Backend from "../backend.js";
import { broadcasterLook } from "./view-state.js";

const CTX = "Conference controls";
const t = (text) => _p(CTX, text);

function broadcaster() {
  return Backend.meeting ? Backend.meeting.broadcaster : undefined;
}

function player() {
  const b = broadcaster();
  if (!b) return { state: "idle", progress: 0, duration: 0 };
  return { state: String(b.broadcastingState || "idle"), progress: b.broadcastingProgress, duration: b.broadcastingDuration };
}

export class BroadcasterControl extends Element {
  this(props) {
    this.props = props;
    this.player = player();
  }
  componentDidMount() {
    this.onPlayer = () => this.componentUpdate({ player: player() });
    onGlobalEvent("broadcaster-player-change", this.onPlayer);
  }
  componentWillUnmount() {
    offGlobalEvent("broadcaster-player-change", this.onPlayer);
  }
  render() {
    const resource = this.props.resource || {};
    const p = this.player;
    const look = broadcasterLook(resource, p.state, p.progress, p.duration);
    const off = look.disabled ? "" : undefined;
    return (
      <div class="broadcaster-control" state={p.state}>
        <span class="name">{String(resource.name || "")}</span>
        {look.document ? (
          [
            <button class="previous" title={t("Previous page")} disabled={look.previous && !look.disabled ? undefined : ""} />,
            <span class="page">{look.page}</span>,
            <button class="next" title={t("Next page")} disabled={look.next && !look.disabled ? undefined : ""} />,
          ]
        ) : (
          <button class={look.playing ? "pause" : "play"} title={look.playing ? t("Pause") : t("Play")} disabled={off} />
        )}
        <div class="progress">
          <div class="bar" style={"width:" + Math.round(look.share * 100) + "%"} />
        </div>
        <button class="stop" title={t("Stop")} />
      </div>
    );
  }
  ["on click at button.play"](evt, el) {
    const b = broadcaster();
    if (b && !el.hasAttribute("disabled")) b.play();
    return true;
  }
  ["on click at button.pause"](evt, el) {
    const b = broadcaster();
    if (b && !el.hasAttribute("disabled")) b.pause();
    return true;
  }
  ["on click at button.previous"](evt, el) {
    this.page(el, -1);
    return true;
  }
  ["on click at button.next"](evt, el) {
    this.page(el, 1);
    return true;
  }
  page(el, step) {
    const b = broadcaster();
    if (!b || el.hasAttribute("disabled")) return;
    b.seek({ position: Math.max(0, (Number(this.player.progress) || 0) + step) });
  }
  ["on click at button.stop"]() {
    const b = broadcaster();
    if (b) b.stop();
    return true;
  }
}
