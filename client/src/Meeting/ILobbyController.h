#pragma once

namespace Meeting {

class ILobbyController {
public:
    // True while the lobby is on screen.
    virtual bool isShown() const = 0;

protected:
    ~ILobbyController() = default;
};

}  // namespace Meeting
