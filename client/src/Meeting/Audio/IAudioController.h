#pragma once

#include "Utils/Signals/SignalConnection.h"

#include "cvn_platform_uikit/Value.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace Meeting {

// The meeting's audio, as the shortcuts and the meeting pages use it. Main thread only.
class IAudioController {
public:
    // The mute option while computer sound is shared.
    enum class SoftMute : int32_t { None = 0, Microphone = 1, SoundSharing = 2, All = 3 };

    // What the in-meeting hints follow of the audio state. qaState: 0 none, 1 enabled, 2 active.
    struct StateView {
        bool audioCallStarted = false;
        bool muted = false;
        bool mutedStrict = false;
        int32_t qaState = 0;
    };

    virtual bool isAudioCall() = 0;
    // A controller that keeps no state answers all false.
    virtual StateView stateView() const { return {}; }
    virtual bool isBundled() = 0;
    virtual void toggleMuteSelf() = 0;
    // False when the user has not allowed the microphone; the controller then asks for it itself.
    virtual bool checkMicrophonePermission() { return true; }
    virtual boost::signals2::connection connectStateChanged(std::function<void()> slot) = 0;

    // The pages' record of the audio state; undefined for a controller that keeps none.
    virtual sciter::value scriptState() const { return sciter::value(); }
    // The pages' commands; each does nothing for a controller that has no computer audio.
    virtual void startAudioCall(bool /*withLobby*/) {}
    virtual void stopAudioCall() {}
    virtual void toggleTemporarilyUnmute() {}
    virtual bool isTemporarilyUnmuteAllowed() { return false; }
    virtual void setSoftMuteMode(SoftMute) {}

protected:
    ~IAudioController() = default;
};

// The current conference's audio controller; empty when there is no conference or it has none. Defined by the
// composition root, over the meeting controller it holds.
std::shared_ptr<IAudioController> getAudioController();

}  // namespace Meeting
