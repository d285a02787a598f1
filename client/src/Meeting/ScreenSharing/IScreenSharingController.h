#pragma once

#include "cvn_meetingclient/rz/types/Types.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Director {
class DirectorController;
}

namespace Meeting {

class IShareWindowsController;
class ISi2sController;
class ISoundSharingController;
class WhiteboardController;
namespace Attendee {
class AttendeeManager;
}

// The whiteboard of a screen share, as the screen-sharing controller, the shortcuts and the meeting pages use it.
// Main thread only; a board without a drawing surface keeps the default record and ignores the drawing commands.
class IWhiteboardController {
public:
    struct State {
        enum class Tool : uint32_t { None = 0, Pen = 1, Eraser = 2, Arrow = 3 };
        Tool tool = Tool::None;
        bool presenting = false;
        bool visible = false;
        bool hostControls = false;
        bool toolbarVisible = false;
        bool watchingAnnotationsAllowed = false;
        bool presentingAnnotationsAllowed = false;
        std::string color;
    };

    // The presenter and the remote painter are those the session reported at its start (0: none yet).
    virtual void startup(std::shared_ptr<Attendee::AttendeeManager> /*attendees*/, rz::types::SessionId /*presenter*/,
                         uint32_t /*painter*/) {}
    virtual void shutdown() {}
    // Tool 1 is the pen.
    virtual void setTool(int tool) = 0;
    // With true, erases all annotations.
    virtual void clear(bool all) = 0;
    // The board the page's drawing surface draws on; null for a board without one.
    virtual std::shared_ptr<WhiteboardController> drawingBoard() { return nullptr; }

    virtual State getState() const { return State(); }
    virtual void setColor(const std::string& /*color*/) {}
    // The analytics event "start_draw": "screenshare" while a screen is presented or watched, else "whiteboard".
    virtual void trackStartDraw() {}
    virtual void deleteArrow(bool /*all*/) {}
    virtual void undo() {}
    virtual void setAnnotationsAllowed(bool /*allowed*/) {}
    virtual void showToolbar(bool /*show*/) {}
    virtual void setSize(uint32_t /*width*/, uint32_t /*height*/) {}
    virtual void saveTool() {}
    virtual void restoreTool() {}
    virtual void getWhiteboardSnapshot() {}
    // Saves the kept snapshot: JPEG for exactly "jpg" or "jpeg", PNG for any other format.
    virtual void setFileReady(const std::string& /*path*/, const std::string& /*format*/) {}

protected:
    ~IWhiteboardController() = default;
};

// The conference's screen-sharing controller, as the shortcuts, the audio controller and the meeting pages use it.
// Main thread only.
class IScreenSharingController {
public:
    struct State {
        // What is being shared, by whom.
        enum class Mode : int32_t {
            None = 0,
            PresentingScreen = 1,
            PresentingWhiteboard = 2,
            WatchingScreen = 3,
            WatchingWhiteboard = 4,
        };

        // The share button is shown.
        bool visible = false;
        bool disabled = false;
        bool withChevron = false;
        Mode mode = Mode::None;
        bool paused = false;
        // "host", "all", "team", or empty before the conference reported a policy.
        std::string ssPolicy;
        bool managed = false;
        bool previewEnabled = false;
        bool previewWindowShown = false;
    };

    // Null when there is none.
    virtual std::shared_ptr<IWhiteboardController> getWhiteboardController() = 0;
    // The user presents a monitor with this client's own windows in the picture.
    virtual bool getSelfShared() const { return false; }
    // Null when there is none.
    virtual std::shared_ptr<ISoundSharingController> getSoundSharingController() { return nullptr; }
    virtual std::shared_ptr<IShareWindowsController> getShareWindowsController() { return nullptr; }
    virtual std::shared_ptr<Director::DirectorController> getDirectorController() { return nullptr; }
    virtual std::shared_ptr<ISi2sController> getSi2sController() { return nullptr; }

    // The pages' record and commands; a controller that shares nothing keeps the default record and ignores them.
    virtual State getState() const { return State(); }
    virtual void showSi2s() {}
    virtual void stopPresenting() {}
    virtual void pausePresenting() {}
    virtual void resumePresenting() {}
    virtual void stopRemotePresenting() {}
    // "host", "all" or "team"; any other text changes nothing.
    virtual void setSSPolicy(const std::string& /*policy*/) {}
    virtual void enablePreview(bool /*enabled*/) {}

protected:
    ~IScreenSharingController() = default;
};

}  // namespace Meeting
