#pragma once

#include "Utils/Signals/SignalConnection.h"

#include "cvn_platform_uikit/Value.h"

#include <functional>
#include <string>

namespace Meeting {

// The lobby, as the meeting's other controllers and the lobby pages drive it. Main thread only.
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

    // The pages' record of the lobby; undefined for a lobby that keeps none.
    virtual sciter::value scriptState() const { return sciter::value(); }
    // The lobby pages' commands.
    virtual void setDialNumber(unsigned int /*id*/) {}
    virtual void continueWithVoIP() {}
    virtual void continueWithDialIn() {}
    virtual void requestClose() {}
    virtual void cancel() {}
    virtual void openPreferences() {}
    virtual void back() {}
    virtual void chooseAudioOption() {}
    virtual void selectAudioOption(const std::string& /*option*/) {}
    virtual void toggleCapture() {}
    virtual void copyNumberToClipboard() const {}

protected:
    ~ILobbyController() = default;
};

}  // namespace Meeting
