#pragma once

#include <functional>
#include <memory>

namespace cvn::devices {

// Cameras plugged in or out (the kernel's video4linux devices) and monitors added or removed (the display
// server). Main thread: created, destroyed and called back there. A source that is not available here (no
// device events in a container, no display) is left out with one INF line.
class HotplugWatch {
public:
    virtual ~HotplugWatch() = default;
    static std::unique_ptr<HotplugWatch> create(std::function<void()> camerasChanged,
                                                std::function<void()> monitorsChanged);
};

}  // namespace cvn::devices
