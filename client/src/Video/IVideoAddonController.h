#pragma once

#include "Utils/Signals/Signal.h"

#include <cstdint>
#include <string>

namespace rz::VideoProcessing {
struct State;
}

namespace Video {

// An effect the user can choose for the camera picture.
struct Effect {
    enum Type : int32_t { None = 0, Default = 1, Blur = 2, Image = 3, BackgroundMask = 4, ForegroundMask = 5 };

    int32_t type = Default;
    std::string path;

    // "default", "blur", "none", or an image path (any other text, the empty one included). storedId is the
    // preference "video.effect.id", which resolves "default".
    static Effect create(const std::string& text, const std::string& storedId);
    static Effect none() { return Effect{None, {}}; }
    // Replaces Default by the effect the preference names; other kinds stay.
    void handleDefault(const std::string& storedId);

    bool operator==(const Effect& other) const { return type == other.type && path == other.path; }
};

// The effects module's record of an effect; Default resolves through the preference. Kinds above 5: none.
rz::VideoProcessing::State to_sdk(const Effect& effect, const std::string& storedId);

enum VbAddonErrorCode : int { LaunchFailed = 5, NoMoreLaunchTries = 6 };

struct VideoAddonSignals {
    Util::Signal<void()> started;
    Util::Signal<void()> stopped;
    Util::Signal<void()> changed;
    Util::Signal<void(int)> error;
};

// The owner of the video effects add-on as the virtual backgrounds use it.
class IVideoAddonController {
public:
    virtual ~IVideoAddonController() = default;
    virtual bool isVisible() const = 0;
    virtual bool isAllowed() const = 0;
    virtual bool applyEffect(const Effect& effect) = 0;
    virtual void stopAddon() = 0;
    virtual VideoAddonSignals& signals() = 0;
};

}  // namespace Video
