#pragma once

namespace Meeting {

// Follows the desktop's workspaces during a meeting; there is nothing to follow on this desktop yet.
class ScreenSpacesController {
public:
    void start() {}
};

}  // namespace Meeting
