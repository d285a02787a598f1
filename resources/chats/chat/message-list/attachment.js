// A file of a message that is not shown as a picture, and the ring that shows an upload's or download's progress.
import { getFileType } from "../../../libs/helpers.js";
import {
  AttachmentStatusDownloading,
  AttachmentStatusFailed,
  AttachmentStatusReady,
  AttachmentStatusReadyForDownload,
  AttachmentStatusServerPending,
  AttachmentStatusUnsafe,
  formatSize,
} from "../common.js";
import { textOf } from "./message-base.js";

const RING_SIZE = 32;
const RING_RADIUS = 13;

export function progressOf(attachment) {
  const p = Number(attachment && attachment.progress);
  return Number.isFinite(p) ? p : -1;
}

// The path of the sector from the top of the circle, clockwise over the fraction done.
export function sectorPath(progress, radius = RING_RADIUS, centre = RING_SIZE / 2) {
  const p = Math.min(Math.max(Number(progress) || 0, 0), 1);
  const top = `M ${centre} ${centre - radius}`;
  if (p >= 1) {
    return `${top} A ${radius} ${radius} 0 1 1 ${centre} ${centre + radius} A ${radius} ${radius} 0 1 1 ${centre} ${centre - radius}`;
  }
  const angle = p * 2 * Math.PI;
  const x = (centre + radius * Math.sin(angle)).toFixed(3);
  const y = (centre - radius * Math.cos(angle)).toFixed(3);
  return `${top} A ${radius} ${radius} 0 ${p > 0.5 ? 1 : 0} 1 ${x} ${y}`;
}

// The band, the sector and, for a download, a cross that cancels it. Width and colours come from the style sheet.
export function FileProgress(props) {
  const c = RING_SIZE / 2;
  const d = 5;
  return (
    <file_progress download={props.download ? "" : undefined} sid={props.sid}>
      <svg width={RING_SIZE} height={RING_SIZE} viewBox={`0 0 ${RING_SIZE} ${RING_SIZE}`}>
        <circle class="band" cx={c} cy={c} r={RING_RADIUS} fill="none" />
        <path class="sector" d={sectorPath(props.progress)} fill="none" />
        {props.download ? <path class="band cross" d={`M ${c - d} ${c - d} L ${c + d} ${c + d} M ${c + d} ${c - d} L ${c - d} ${c + d}`} /> : null}
      </svg>
    </file_progress>
  );
}

const TAPPABLE_FOR_DOWNLOAD = [AttachmentStatusReadyForDownload, AttachmentStatusUnsafe, AttachmentStatusFailed];

// The tile's hint and whether a tap acts on it: only while no transfer runs.
export function tileTitle(attachment) {
  if (progressOf(attachment) >= 0) return undefined;
  const status = Number(attachment.status);
  if (status === AttachmentStatusReady) return _("Open file");
  if (TAPPABLE_FOR_DOWNLOAD.includes(status)) return _("Tap to download");
  return undefined;
}

export function percentText(progress) {
  return Math.ceil(progress * 100) + "%...";
}

export class Attachment extends Element {
  this(props) {
    this.props = props;
  }
  render() {
    const attachment = this.props.attachment || {};
    const mine = !!this.props.mine;
    const sid = textOf(attachment.sid);
    const name = textOf(attachment.name);
    const status = Number(attachment.status);
    const progress = progressOf(attachment);
    const title = tileTitle(attachment);
    const failed = status === AttachmentStatusFailed;
    const downloading = status === AttachmentStatusDownloading;
    const common = {
      class: "file_tile",
      sid,
      kind: getFileType(name),
      ready_to_tap: title ? "true" : "false",
      title,
      draggable: "true",
    };
    if (!downloading && (progress > 0 || status === AttachmentStatusServerPending)) {
      return (
        <div {...common} sending="">
          {mine ? <FileProgress progress={Math.max(progress, 0)} sid={sid} /> : <div class="spinner" />}
          <div class="file_info">
            <div class="file_name">{name}</div>
            <div class="file_state">{_("Sending...")}</div>
          </div>
        </div>
      );
    }
    return (
      <div {...common} failed={failed ? "" : undefined}>
        <div class="file_icon" kind={common.kind} error={failed ? "" : undefined}>
          <span class="file_ext">{textOf(attachment.type).slice(0, 4)}</span>
        </div>
        <div class="file_info">
          <div class="file_name">{name}</div>
          <div class="file_size">{failed ? _("Failed to load file") : formatSize(Number(attachment.size) || 0)}</div>
          {progress > 0 ? (
            <div class="file_transfer">
              <FileProgress progress={progress} download={!mine} sid={sid} />
              <span class="file_direction">{attachment.state === "uploading" ? _("Uploading") : _("Downloading")}</span>
              <span class="file_percent">{percentText(progress)}</span>
            </div>
          ) : null}
          {!failed && title ? <div class="file_hint">{title}</div> : null}
        </div>
      </div>
    );
  }
}
