// The buttons of the call in progress. Each reads its state from the current call and redraws on its event; a
// state the call does not report leaves its button as for a call that is neither muted, held nor recorded.
import { audioDevices, phone, screen } from "../backend.js";
import { muteControlLook } from "./rules.js";

function currentCall() {
  return phone ? phone.currentCall : undefined;
}

class CallStateButton extends Element {
  componentDidMount() {
    this.onChange = () => this.componentUpdate();
    onGlobalEvent(this.eventName, this.onChange);
  }
  componentWillUnmount() {
    offGlobalEvent(this.eventName, this.onChange);
  }
}

export class MuteControl extends CallStateButton {
  eventName = "phone-mute-change";
  componentDidMount() {
    super.componentDidMount();
    onGlobalEvent("audio-devices-change", this.onChange);
  }
  componentWillUnmount() {
    super.componentWillUnmount();
    offGlobalEvent("audio-devices-change", this.onChange);
  }
  ["on click at button"]() {
    const call = currentCall();
    if (call && !this.$("button.mute").hasAttribute("disabled")) call.toggleMute();
    return true;
  }
  render() {
    const call = currentCall();
    const devices = audioDevices && audioDevices.getState ? audioDevices.getState() : null;
    const look = muteControlLook(call && call.muteState, devices);
    return (
      <div class="in-call-control mute">
        <button
          class="mute"
          muted={look.muted ? "" : undefined}
          disabled={look.disabled ? "" : undefined}
          title={look.title}
        >
          {look.caption}
        </button>
      </div>
    );
  }
}

export class HoldControl extends CallStateButton {
  eventName = "phone-hold-change";
  ["on click at button"]() {
    const call = currentCall();
    if (call) call.toggleHold();
    return true;
  }
  render() {
    const call = currentCall();
    const s = (call && call.holdState) || {};
    return (
      <div class="in-call-control hold">
        <button class="hold" disabled={s.progress ? "" : undefined}>
          {s.hold ? _("Unhold") : _("Hold")}
        </button>
      </div>
    );
  }
}

export class RecordControl extends CallStateButton {
  eventName = "phone-recording-change";
  ["on click at button"]() {
    const call = currentCall();
    if (call) call.toggleRecording();
    return true;
  }
  render() {
    const call = currentCall();
    const s = (call && call.recordingState) || {};
    const disabled = !!s.progress || !s.enabled;
    return (
      <div class="in-call-control record">
        <button
          class="record"
          title={s.on ? _("Stop Recording") : _("Start Recording")}
          disabled={disabled ? "" : undefined}
        >
          {_("Record")}
        </button>
      </div>
    );
  }
}

export class MeetControl extends CallStateButton {
  eventName = "phone-call-start";
  ["on click at button"]() {
    const call = currentCall();
    if (call) call.meet();
    return true;
  }
  render() {
    const call = currentCall();
    const state = (phone && phone.getState()) || {};
    const disabled = (state.level | 0) < 2 || !call || !call.isStarted;
    return (
      <div class="in-call-control meet">
        <button class="meet" disabled={disabled ? "" : undefined}>
          {_("Meet")}
        </button>
      </div>
    );
  }
}

export class AudioControl extends Element {
  ["on click at button"]() {
    if (screen) screen.showSettings("audio", "phone");
    return true;
  }
  render() {
    return (
      <div class="in-call-control audio">
        <button class="audio">Audio</button>
      </div>
    );
  }
}
