#pragma once

#include "Utils/SignalConnection.h"

#include <functional>

namespace Meeting {

// The lobby, as the meeting's other controllers drive it. Main thread only.
class ILobbyController {
public:
    // True while the lobby is on screen.
    virtual bool isShown() const = 0;
    // Shows or hides the lobby; voipInProgress tells it that computer audio is already being started.
    virtual void show(bool /*shown*/, bool /*voipInProgress*/) {}
    // The user's telephone leg joined the computer-audio attendee: the lobby hides and keeps the choice.
    virtual void sessionBundled() {}
    // Fires with the new shown flag whenever it changes.
    virtual boost::signals2::connection connectVisibility(std::function<void(bool)>) = 0;

protected:
    ~ILobbyController() = default;
};

}  // namespace Meeting
