#pragma once

#include <memory>

namespace Meeting {

class SoundSharingController;

// The whiteboard of a screen share. Main thread only.
class IWhiteboardController {
public:
    // Tool 1 is the pen.
    virtual void setTool(int tool) = 0;
    // With true, erases all annotations.
    virtual void clear(bool all) = 0;

protected:
    ~IWhiteboardController() = default;
};

// The conference's screen-sharing controller, as far as the shortcuts and the audio controller use it. Main thread
// only.
class IScreenSharingController {
public:
    // Null when there is none.
    virtual std::shared_ptr<IWhiteboardController> getWhiteboardController() = 0;
    // Null when there is none.
    virtual std::shared_ptr<SoundSharingController> getSoundSharingController() { return nullptr; }

protected:
    ~IScreenSharingController() = default;
};

}  // namespace Meeting
