#pragma once

#include "Utils/SignalConnection.h"

#include <functional>

namespace Meeting {

// The meeting's audio, as far as the shortcuts use it. Main thread only.
class IAudioController {
public:
    virtual bool isAudioCall() = 0;
    virtual bool isBundled() = 0;
    virtual void toggleMuteSelf() = 0;
    virtual boost::signals2::connection connectStateChanged(std::function<void()> slot) = 0;

protected:
    ~IAudioController() = default;
};

}  // namespace Meeting
