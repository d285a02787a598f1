#pragma once

#include "Meeting/ScreenSharing/WhiteboardBehaviours.h"

#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Director {
class DirectorController;
}

namespace Meeting {

// The remote control the drawing surface drives, over a director controller: the user directs while it is in mode
// director, its state changes are the surface's, and the surface's input goes to its sends; a mouse kind the
// controller has no event for goes nowhere. Main thread only.
class DirectorRemoteControl final : public RemoteControlInput {
public:
    explicit DirectorRemoteControl(std::shared_ptr<Director::DirectorController> director);
    ~DirectorRemoteControl() override;
    DirectorRemoteControl(const DirectorRemoteControl&) = delete;
    DirectorRemoteControl& operator=(const DirectorRemoteControl&) = delete;

    bool directing() override;
    boost::signals2::connection connectChanged(std::function<void()> handler) override;
    void sendMouseEvent(int32_t kind, int32_t button, int32_t clicks, int32_t x, int32_t y, int32_t modifiers) override;
    void sendWheelEvent(int32_t dx, int32_t dy, int32_t modifiers) override;
    void sendKeyEvent(const std::string& text, int32_t keyCode, bool down, bool repeat, int32_t modifiers) override;

private:
    std::shared_ptr<Director::DirectorController> m_director;
};

// The remote control over a director controller; null for null. Main thread only.
std::shared_ptr<RemoteControlInput> remoteControlOf(std::shared_ptr<Director::DirectorController> director);

}  // namespace Meeting
