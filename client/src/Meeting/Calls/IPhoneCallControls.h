#pragma once

namespace Phone {

// The softphone call's in-call controls as the phone page toggles them and reads their state. Main thread only.
class IHoldController {
public:
    struct State {
        bool hold = false;
        bool progress = false;
        // The other side of the call has put itself on hold: this side hears it no longer, nor it this side.
        bool heldByOther = false;
    };

    virtual const State& getState() const = 0;
    virtual void toggleHold() = 0;

protected:
    ~IHoldController() = default;
};

class IMuteController {
public:
    struct State {
        bool muted = false;
        bool progress = false;
        // audioEnabled and hasAudio.
        bool enabled = false;
        bool audioEnabled = false;
        bool hasAudio = false;
    };

    virtual const State& getState() const = 0;
    virtual void toggleMute() = 0;

protected:
    ~IMuteController() = default;
};

class IRecordingController {
public:
    struct State {
        // The account is signed in.
        bool enabled = false;
        bool on = false;
        bool progress = false;
    };

    virtual const State& getState() const = 0;
    virtual void toggleRecording() = 0;

protected:
    ~IRecordingController() = default;
};

}  // namespace Phone
