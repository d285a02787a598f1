// The video stage: the slots layout of the meeting's video object drawn as a gallery grid, an active-speaker view
// (a strip over the main slot) or the compact view's single slot, one element per slot object by its type. The
// stage tells the meeting view how many slots fit and how large they are.
import * as Backend from "../backend.js";
import { Volume } from "../meeting/volume.js";
import { WhiteboardToolbar, onToolbarClick } from "../meeting/whiteboard/toolbar.js";
import { slotToolbarShown } from "../meeting/whiteboard/rules.js";
import { Whiteboard, saveTakenPicture } from "../meeting/whiteboard/board.js";
import {
  BACK_BLUR,
  BACK_SHRINK,
  backdropSize,
  barOpacityVariable,
  blurPixels,
  captionLines,
  chooseStage,
  correctQuadrant,
  fitGallery,
  gallerySizes,
  keptBarHeight,
  lockButton,
  quadrantAt,
  slotSizes,
  soundVolumeAttr,
  stripClosesAt,
  stripOpacity,
  useCover,
  VIDEO_BAR_HEIGHT,
} from "./layout.js";

const CTX = "Conference controls";
const t = (text) => (typeof _p === "function" ? _p(CTX, text) : text);
const PAGING_MS = 600;
const PAGING_STEP_MS = 20;

function videoObject() {
  return Backend.meeting ? Backend.meeting.video : undefined;
}

function sharingObject() {
  return Backend.meeting ? Backend.meeting.screenSharing : undefined;
}

function whiteboardObject() {
  const sharing = sharingObject();
  return sharing ? sharing.whiteboard : undefined;
}

function whiteboardState() {
  const board = whiteboardObject();
  return (board && typeof board.getState === "function" && board.getState()) || {};
}

function statisticShown() {
  const s = Backend.meeting && Backend.meeting.statistic;
  const st = s && typeof s.getState === "function" ? s.getState() : null;
  return !!(st && st.shown);
}

function innerSize(el) {
  if (!el) return null;
  return { width: el.clientWidth, height: el.clientHeight };
}

function emit(el, name) {
  el.dispatchEvent(new Event(name, { bubbles: true }));
}

// The base of the slot elements; draws no content of its own.
export class AnySlot extends Element {
  this(props) {
    this.props = props || {};
    // Not `slot`: an element's own `slot` property keeps text, and the object would read back as "[object Object]".
    this.slotObject = this.props.slot;
    this.slotId = this.props.key;
    if (this.statisticShown === undefined) this.statisticShown = statisticShown();
    if (this.popupShown === undefined) this.popupShown = false;
  }

  get type() {
    return "fake";
  }

  componentDidMount() {
    if (this.type !== "screen-sharing") Backend.addVolumeObserver(this);
    this.onStatistic = () => {
      const shown = statisticShown();
      if (shown !== this.statisticShown) this.componentUpdate({ statisticShown: shown });
    };
    this.onKrisp = () => this.componentUpdate();
    onGlobalEvent("meeting-statistic-change", this.onStatistic);
    onGlobalEvent("krisp-enable-change", this.onKrisp);
    if (this.type === "fake" || this.type === "video") this.post(() => emit(this, "geometry-change"));
  }

  componentWillUnmount() {
    if (this.type !== "screen-sharing") Backend.removeVolumeObserver(this);
    offGlobalEvent("meeting-statistic-change", this.onStatistic);
    offGlobalEvent("krisp-enable-change", this.onKrisp);
  }

  get attendeeId() {
    return this.slotObject ? this.slotObject.attendeeId : undefined;
  }

  getSlotSizes() {
    return slotSizes(innerSize(this.firstElementChild));
  }

  caption(compact) {
    const slot = this.slotObject;
    const lines = captionLines(slot, this.type, this.statisticShown);
    if (!lines.length) return null;
    const attendee = slot.attendee;
    const volume =
      !this.statisticShown && attendee && attendee.hasSpeakerControl ? <Volume attendeeId={slot.attendeeId} /> : null;
    return (
      <div class="caption">
        <span class="name">
          {lines[0]}
          {volume}
        </span>
        {compact || lines.length < 2 ? null : <span class="second">{lines[1]}</span>}
      </div>
    );
  }

  content() {
    return null;
  }

  buttons() {
    const slot = this.slotObject;
    if (!slot) return null;
    if (this.props.ismain) {
      const lock = lockButton(slot.locked);
      if (!lock) return null;
      return (
        <button
          class="lock"
          locked={lock.locked ? "" : undefined}
          style={"--lockstatus:" + lock.lockstatus}
          onclick={() => slot.onLockClick()}
        />
      );
    }
    if (!slot.hasAudio) return null;
    return (
      <button
        class={slot.isMuted ? "audio muted" : "audio"}
        aria-label={t(slot.isMuted ? "Unmute" : "Mute")}
        onclick={() => slot.attendee && slot.attendee.toggleMute()}
      />
    );
  }

  widgets() {
    const slot = this.slotObject;
    const attendee = slot && slot.attendee;
    if (!attendee) return null;
    const kids = [];
    if (attendee.reaction) kids.push(<i class="reaction" reaction={String(attendee.reaction)} />);
    if (attendee.isSelf && slot.hasAudio && Backend.audioDevices) {
      const on = !!Backend.audioDevices.getKrispEnabled();
      kids.push(
        <img
          class="krisp"
          krisp={on ? "true" : "false"}
          title={t("Krisp eliminates background noises from your microphone ensuring distraction-free calls.")}
          src="../images/krisp_mini.svg"
          alt=""
          onclick={() => Backend.audioDevices.setKrispEnabled(!on)}
        />
      );
    }
    return kids.length ? <div class="right_bottom_widgets">{kids}</div> : null;
  }

  render() {
    const p = this.props;
    const slot = this.slotObject;
    const attendee = slot && slot.attendee;
    return (
      <div
        class="slot"
        type={slot ? String(slot.type) : this.type}
        key={p.key !== undefined ? String(p.key) : undefined}
        rowstart={p.rowstart ? "" : undefined}
        quadrant={p.quadrant !== undefined ? String(p.quadrant) : undefined}
        role={p.role}
        compact={p.compact ? "" : undefined}
        overlay={p.overlay ? "" : undefined}
        main={p.ismain ? "" : undefined}
        style={p.cell}
        sound-volume={soundVolumeAttr(this.soundVolume)}
        ondblclick={p.compact ? undefined : () => slot && slot.onDoubleClick()}
      >
        {this.content()}
        {this.buttons()}
        {attendee && attendee.showHeartBadge ? <i class="heart" /> : null}
        {this.widgets()}
        {p.kids || null}
      </div>
    );
  }
}

export class AvatarSlot extends AnySlot {
  get type() {
    return "avatar";
  }
  content() {
    const slot = this.slotObject;
    const avatar = slot && slot.avatar;
    const src = avatar && avatar.path ? Backend.mapAvatarUrl(avatar.path) : undefined;
    return (
      <ScaledFigure>
        <img class="avatar" src={src} alt="" />
        {this.caption(false)}
      </ScaledFigure>
    );
  }
}

// Draws its content scaled down (never up) when it does not fit.
export class ScaledFigure extends Element {
  this(props, kids) {
    this.kids = kids;
  }
  componentDidMount() {
    this.observer = new ResizeObserver(() => this.fit());
    this.observer.observe(this);
  }
  componentWillUnmount() {
    if (this.observer) this.observer.disconnect();
  }
  fit() {
    const content = this.firstElementChild;
    if (!content) return;
    content.style.transform = "";
    const fw = this.clientWidth;
    const fh = this.clientHeight;
    const cw = content.offsetWidth;
    const ch = content.offsetHeight;
    let scale = 1;
    if (cw > fw) scale = fw / cw;
    if (ch * scale > fh) scale = fh / ch;
    if (scale < 1) content.style.transform = "scale(" + scale + ")";
  }
  render() {
    return (
      <figure>
        <div class="content">{this.kids}</div>
      </figure>
    );
  }
}

export class VideoSlot extends AnySlot {
  this(props) {
    super.this(props);
    if (this.streamId === undefined) this.streamId = this.slotObject ? this.slotObject.streamId : undefined;
    if (this.videoUseCover === undefined) this.videoUseCover = true;
  }
  get type() {
    return "video";
  }
  get frameName() {
    return "video-frame:slot" + this.streamId;
  }
  componentDidMount() {
    super.componentDidMount();
    this.observer = new ResizeObserver(() => this.sized());
    this.observer.observe(this);
  }
  componentWillUnmount() {
    super.componentWillUnmount();
    if (this.observer) this.observer.disconnect();
    if (typeof globalThis.releaseNamedImage === "function") globalThis.releaseNamedImage(this.frameName);
  }
  sized() {
    const slot = this.slotObject;
    if (slot && slot.isVideoBroadcaster) return;
    const cover = useCover(this.clientWidth, this.clientHeight, false);
    if (!cover) this.bindFrame();
    if (cover !== this.videoUseCover) this.componentUpdate({ videoUseCover: cover });
    // The copy's blur follows the slot's size; the backdrop's canvas is there once the re-render above has run.
    if (!cover) this.copyFrameSoon();
  }
  bindFrame() {
    const video = this.querySelector("div.video-stream");
    if (video && typeof video.bindImage === "function") video.bindImage(this.frameName);
  }
  // The element tells of a new frame size before it has put that frame into its canvas: the copy is taken on the
  // next animation frame, which comes before the element paints again.
  copyFrameSoon() {
    if (this.copyPending) return;
    this.copyPending = true;
    requestAnimationFrame(() => {
      this.copyPending = false;
      if (this.isConnected) this.copyFrame();
    });
  }
  copyFrame() {
    const canvas = typeof globalThis.namedImage === "function" ? globalThis.namedImage(this.frameName) : null;
    const copy = this.querySelector("div.back.blur > canvas");
    if (!copy || !canvas) return;
    const back = copy.parentElement;
    const size = backdropSize(canvas.width, canvas.height, back.clientWidth, back.clientHeight);
    if (!size) return;
    // Blurred here, once per copy: a filter on the element would blur the same still picture again under every
    // frame painted over it.
    copy.width = size.width;
    copy.height = size.height;
    const context = copy.getContext("2d", { willReadFrequently: true });
    context.drawImage(canvas, 0, 0, size.width, size.height);
    const pixels = context.getImageData(0, 0, size.width, size.height);
    blurPixels(pixels.data, size.width, size.height, BACK_BLUR / BACK_SHRINK);
    context.putImageData(pixels, 0, 0);
  }
  content() {
    const cover = this.videoUseCover || (this.slotObject && this.slotObject.isVideoBroadcaster);
    // The backdrop's canvas is part of the markup, so that a re-render keeps the copy drawn into it.
    return (
      <div class="stack">
        <div class={cover ? "back" : "back blur"}>
          {cover ? null : <canvas key={"b" + this.streamId} />}
        </div>
        <div
          class={cover ? "video-stream cover" : "video-stream contain"}
          key={"v" + this.streamId}
          behavior="video ucc-video-stream"
          src={String(this.streamId)}
          onstatechange={() => {
            this.bindFrame();
            this.copyFrameSoon();
          }}
        />
        {this.caption(false)}
      </div>
    );
  }
}

export class ScreenSharingSlot extends AnySlot {
  static instanceCounter = 0;
  this(props) {
    super.this(props);
    if (this.streamId === undefined) {
      this.streamId = this.slotObject ? this.slotObject.streamId : undefined;
      this.screenSharingScale = 0;
      this.videoFrameWidth = 1;
      this.videoFrameHeight = 1;
      ScreenSharingSlot.instanceCounter += 1;
    }
    this.mainOnly = this.props.mainOnly;
    if (this.props.ismain && this.wbStatus === undefined) this.wbStatus = whiteboardState();
  }
  get type() {
    return "screen-sharing";
  }
  componentDidMount() {
    super.componentDidMount();
    if (this.props.ismain) {
      this.onWhiteboard = () => this.componentUpdate({ wbStatus: whiteboardState() });
      onGlobalEvent("meeting-screensharing-whiteboard-change", this.onWhiteboard);
      // A watcher saves from this slot's toolbar; the presenter's own windows answer for theirs.
      this.onFileRequest = () => {
        if (!whiteboardState().presenting) saveTakenPicture(whiteboardObject, sharingObject);
      };
      onGlobalEvent("request-file-name", this.onFileRequest);
    }
    if (this.props.ismain && this.mainOnly) this.post(() => emit(this, "geometry-change"));
    this.onContext = (evt) => {
      evt.preventDefault();
      this.zoomMenu(evt);
    };
    this.addEventListener("contextmenu", this.onContext);
  }
  componentWillUnmount() {
    super.componentWillUnmount();
    this.removeEventListener("contextmenu", this.onContext);
    if (this.onWhiteboard) offGlobalEvent("meeting-screensharing-whiteboard-change", this.onWhiteboard);
    if (this.onFileRequest) offGlobalEvent("request-file-name", this.onFileRequest);
  }
  ["on click at .wb-toolbar button"](evt, el) {
    onToolbarClick(whiteboardObject(), el);
    return true;
  }
  zoomMenu(evt) {
    const steps = [
      [0, t("Zoom to fit")],
      [150, "150%"],
      [100, "100%"],
      [75, "75%"],
      [50, "50%"],
    ];
    const menu = (
      <menu class="popup context zoom with_checks">
        {steps.map(([value, text]) => (
          <li
            selected={value === this.screenSharingScale ? "" : undefined}
            checked={value === this.screenSharingScale ? "" : undefined}
            onclick={() => this.componentUpdate({ screenSharingScale: value })}
          >
            {text}
          </li>
        ))}
      </menu>
    );
    this.popup(menu, { x: evt.clientX, y: evt.clientY });
  }
  content() {
    const video = videoObject();
    const vstate = video ? video.getState() || {} : {};
    const paused = !!vstate.screen_sharing_paused;
    const scale = this.screenSharingScale;
    const size = scale
      ? "width:" + (this.videoFrameWidth * scale) / 100 + "px;height:" + (this.videoFrameHeight * scale) / 100 + "px"
      : undefined;
    return (
      <div class="stack">
        <div class="scroll">
          <div
            class={paused ? "video-stream screen paused" : "video-stream screen"}
            key={"s" + this.streamId}
            behavior="video ucc-video-stream image-provider"
            src={String(this.streamId)}
            style={size}
          />
          {this.props.ismain ? <Whiteboard watching={true} state={this.wbStatus} style={size} /> : null}
        </div>
        {paused ? <div class="cover">{t("Meeting Paused")}</div> : null}
        {this.props.ismain && slotToolbarShown(this.wbStatus) ? (
          <WhiteboardToolbar state={this.wbStatus} canSave={true} />
        ) : (
          this.caption(true)
        )}
      </div>
    );
  }
}

// A slot element chosen by its slot object's type.
export function Slot(props, kids) {
  const type = props.slot ? props.slot.type : undefined;
  const all = { ...props, kids };
  if (type === "avatar") return <AvatarSlot {...all} />;
  if (type === "video") return <VideoSlot {...all} />;
  if (type === "screen-sharing") return <ScreenSharingSlot {...all} />;
  return <AnySlot {...all} />;
}

export class VideoGrid extends Element {
  this(props, kids) {
    this.props = props || {};
    this.kids = kids;
    const g = this.props.gallery || {};
    this.slots = Array.isArray(g.slots) ? g.slots : [];
    this.hasMore = !!g.hasMore;
    if (this.availableSlots === undefined) this.availableSlots = 25;
  }
  componentDidMount() {
    this.observer = new ResizeObserver(() => this.timer(20, () => emit(this, "geometry-change"), "grid-size"));
    this.observer.observe(this);
    this.mounted = true;
    this.componentUpdate();
  }
  componentWillUnmount() {
    this.mounted = false;
    if (this.observer) this.observer.disconnect();
  }
  // Width of the whole meeting area, so an open sidebar does not count.
  calc(total) {
    const n = total !== undefined ? total : this.slots.length;
    const area = this.closest("meeting") || this;
    return fitGallery(n, area.clientWidth, this.clientHeight);
  }
  get maxSlots() {
    return this.calc(25).slots;
  }
  getSlotSizes() {
    return gallerySizes(Array.from(this.querySelectorAll(":scope > div.slots > .slot")).map(innerSize));
  }
  advance(next, button) {
    const video = videoObject();
    const slotsEl = this.querySelector(":scope > div.slots");
    if (!video || !slotsEl) return;
    const w = slotsEl.clientWidth;
    const h = slotsEl.clientHeight;
    // A snapshot from the slots' video canvases at their places (captions left out).
    const snap = document.createElement("canvas");
    snap.width = w;
    snap.height = h;
    const ctx = snap.getContext("2d");
    const base = slotsEl.getBoundingClientRect();
    for (const c of slotsEl.querySelectorAll("canvas")) {
      const r = c.getBoundingClientRect();
      if (c.width && c.height) ctx.drawImage(c, r.left - base.left, r.top - base.top, r.width, r.height);
    }
    const painter = document.createElement("canvas");
    painter.className = "paging";
    painter.width = w;
    painter.height = h;
    slotsEl.append(painter);
    const pctx = painter.getContext("2d");
    const paint = (progress) => {
      pctx.clearRect(0, 0, w, h);
      pctx.globalAlpha = 1 - progress;
      pctx.fillStyle = "#000";
      pctx.fillRect(0, 0, w, h);
      pctx.globalAlpha = 1;
      pctx.drawImage(snap, (next ? -w : w) * progress, 0);
    };
    paint(0);
    if (button) button.disabled = true;
    video.rewind(!!next);
    let elapsed = 0;
    this.timer(
      PAGING_STEP_MS,
      () => {
        elapsed += PAGING_STEP_MS;
        const x = Math.min(1, elapsed / PAGING_MS);
        paint((1 - Math.cos(Math.PI * x)) / 2);
        if (x < 1) return true;
        painter.remove();
        if (button && button.isConnected) button.disabled = false;
        return false;
      },
      "paging"
    );
  }
  render() {
    const cells = [];
    if (this.mounted && this.isConnected) {
      this.availableSlots = this.slots.length;
      const fit = this.calc();
      let n = 0;
      const height = "height:calc(" + 100 / Math.max(1, fit.rows.length) + "% - 2px)";
      for (const cols of fit.rows) {
        const cell = "flex:0 0 calc(" + 100 / cols + "% - 2px);" + height;
        for (let c = 0; c < cols; ++c, ++n) {
          cells.push(<Slot slot={this.slots[n]} key={String(n)} rowstart={c === 0} cell={cell} />);
        }
      }
    }
    return (
      <section class="videos grid" key="gallery">
        <div class="slots">{cells}</div>
        {this.hasMore ? (
          <button class="advance prior" onclick={(evt) => this.advance(false, evt.currentTarget)} />
        ) : null}
        {this.hasMore ? <button class="advance next" onclick={(evt) => this.advance(true, evt.currentTarget)} /> : null}
        {this.kids}
      </section>
    );
  }
}

export class MainSlot extends Element {
  static defaultQuadrant = 1;
  this(props, kids) {
    this.props = props || {};
    this.kids = kids;
    this.slotObject = this.props.slot;
    this.previewSlot = this.props.previewSlot;
    this.standalone = !!this.props.standalone;
    this.hasMore = !!this.props.hasMore;
    this.mainOnly = !!this.props.mainOnly;
    const previewType = this.previewSlot ? this.previewSlot.type : undefined;
    this.quadrant = correctQuadrant(MainSlot.defaultQuadrant, previewType);
    if (previewType === "screen-sharing") MainSlot.defaultQuadrant = this.quadrant;
  }
  get maxSlots() {
    return 2;
  }
  getSlotSizes() {
    return slotSizes(innerSize(this.firstElementChild));
  }
  componentDidMount() {
    this.onDragStart = (evt) => {
      const overlay = evt.target instanceof Element ? evt.target.closest(".slot[overlay]") : null;
      if (!overlay || !this.contains(overlay)) return;
      evt.preventDefault();
      this.dragOverlay(overlay, evt);
    };
    this.addEventListener("pointerdown", this.onDragStart);
  }
  componentWillUnmount() {
    this.removeEventListener("pointerdown", this.onDragStart);
  }
  dragOverlay(overlay, start) {
    const box = overlay.getBoundingClientRect();
    const dx = start.clientX - box.left;
    const dy = start.clientY - box.top;
    const area = this.getBoundingClientRect();
    const previewType = this.previewSlot ? this.previewSlot.type : undefined;
    const target = document.createElement("div");
    target.className = "drop-target";
    this.append(target);
    let quadrant = this.quadrant;
    const move = (evt) => {
      const x = Math.min(Math.max(evt.clientX - dx, area.left), area.right - box.width);
      const y = Math.min(Math.max(evt.clientY - dy, area.top), area.bottom - box.height);
      overlay.style.position = "fixed";
      overlay.style.left = x + "px";
      overlay.style.top = y + "px";
      quadrant = correctQuadrant(quadrantAt(evt.clientX, evt.clientY, { x: area.left, y: area.top, width: area.width, height: area.height }), previewType);
      target.setAttribute("quadrant", String(quadrant));
    };
    const up = () => {
      document.removeEventListener("pointermove", move);
      document.removeEventListener("pointerup", up);
      target.remove();
      overlay.style.position = overlay.style.left = overlay.style.top = "";
      MainSlot.defaultQuadrant = quadrant;
      this.componentUpdate({ quadrant });
    };
    document.addEventListener("pointermove", move);
    document.addEventListener("pointerup", up);
  }
  render() {
    const video = videoObject();
    let extra = null;
    if (!this.standalone || this.hasMore) {
      const text = this.standalone ? t("Show Video Panel") : t("Hide Video Panel");
      extra = (
        <button
          class="extra"
          onclick={() => {
            if (video) video.sidebarClosed = !this.standalone;
          }}
        >
          {text}
        </button>
      );
    }
    return (
      <section class="videos as" key="main">
        <Slot slot={this.slotObject} key="0" ismain={true} mainOnly={this.mainOnly} />
        {this.previewSlot ? <Slot slot={this.previewSlot} key="1" overlay={true} quadrant={this.quadrant} /> : null}
        {extra}
        {this.kids}
      </section>
    );
  }
}

export class VideoAS extends Element {
  static videoBarHeight = VIDEO_BAR_HEIGHT;
  this(props, kids) {
    this.props = props || {};
    this.kids = kids;
    const as = this.props.as || {};
    this.gallery = as.gallery || {};
    this.main = as.main;
    this.preview = as.preview;
    if (this.baropacity === undefined) this.baropacity = stripOpacity(VideoAS.videoBarHeight);
  }
  get maxSlots() {
    const strip = this.querySelector(":scope > .strip > .videos.grid");
    return strip && typeof strip.maxSlots === "number" ? strip.maxSlots + 1 : 6;
  }
  getSlotSizes() {
    const strip = this.querySelector(":scope > .strip > .videos.grid");
    const main = this.querySelector(":scope > .main-frame > .videos");
    if (!strip || typeof strip.getSlotSizes !== "function") {
      return { min: { width: 120, height: 120 }, max: { width: 120, height: 120 } };
    }
    const sizes = strip.getSlotSizes();
    const inner = innerSize(main);
    if (inner) {
      sizes.max.width = Math.max(sizes.max.width, inner.width);
      sizes.max.height = Math.max(sizes.max.height, inner.height);
    }
    return sizes;
  }
  componentDidMount() {
    const splitter = this.querySelector(":scope > .splitter");
    if (!splitter) return;
    splitter.addEventListener("pointerdown", (evt) => {
      const startY = evt.clientY;
      const startH = VideoAS.videoBarHeight;
      let h = startH;
      const move = (e) => {
        h = Math.max(0, startH + e.clientY - startY);
        this.setStripHeight(h);
      };
      const up = () => {
        document.removeEventListener("pointermove", move);
        document.removeEventListener("pointerup", up);
        if (stripClosesAt(h)) {
          const video = videoObject();
          if (video) video.sidebarClosed = true;
        }
      };
      document.addEventListener("pointermove", move);
      document.addEventListener("pointerup", up);
    });
  }
  setStripHeight(h) {
    const strip = this.querySelector(":scope > .strip");
    if (strip) strip.style.height = h + "px";
    if (Backend.meeting && Backend.meeting.inMeeting) VideoAS.videoBarHeight = keptBarHeight(h);
    const opacity = stripOpacity(h);
    if (opacity !== this.baropacity) {
      this.baropacity = opacity;
      this.style.setProperty("--baropacity", String(barOpacityVariable(opacity)));
    }
  }
  render() {
    return (
      <section class="videos as frames" key="as" style={"--baropacity:" + barOpacityVariable(this.baropacity)}>
        <div class="strip" style={"height:" + VideoAS.videoBarHeight + "px"}>
          <VideoGrid gallery={this.gallery} />
        </div>
        <div class="splitter" />
        <div class="main-frame">
          <MainSlot slot={this.main} previewSlot={this.preview} hasMore={!!this.gallery.hasMore} />
        </div>
        {this.kids}
      </section>
    );
  }
}

export function VideoOff(props, kids) {
  return <section class="videos off">{kids}</section>;
}

// The stage chosen by the layout's mode; the children are drawn inside it.
export function Videos(props, kids) {
  const s = chooseStage(props && props.slotsLayout);
  switch (s.kind) {
    case "grid":
      return (
        <VideoGrid key={s.key} gallery={s.gallery}>
          {kids}
        </VideoGrid>
      );
    case "as":
      return (
        <VideoAS key={s.key} as={s.as}>
          {kids}
        </VideoAS>
      );
    case "main":
      return (
        <MainSlot
          key={s.key}
          slot={s.main}
          previewSlot={s.preview}
          standalone={s.standalone}
          hasMore={s.hasMore}
          mainOnly={s.mainOnly}
        >
          {kids}
        </MainSlot>
      );
    default:
      return <VideoOff key="off">{kids}</VideoOff>;
  }
}
