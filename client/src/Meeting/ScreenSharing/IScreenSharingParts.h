#pragma once

#include "cvn_meetingclient/rz/types/Types.h"

#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Meeting {

class ScreenSharingController;
class IWhiteboardController;
namespace Attendee {
class AttendeeManager;
}

// How the share selection is opened.
enum class Si2sMode : uint32_t {
    None = 0,
    // Nothing presented yet.
    Start = 1,
    // The user presents and picks something else.
    Change = 2,
    // The conference proposed the user as presenter.
    Transfer = 3,
    // A director's proposal, with the director's name.
    Remote = 4,
};

// The share selection as the screen-sharing controller drives it. Main thread only; the defaults do nothing.
class ISi2sController {
public:
    virtual ~ISi2sController() = default;
    virtual void startup() {}
    virtual void shutdown() {}
    virtual void show(Si2sMode /*mode*/, const std::string& /*remoteName*/) {}
    virtual void close() {}
    // The next share starts without its sound, whatever the user chose last.
    virtual void setInitialSoundSharingDisabled() {}
};

// What the share windows read of the screen-sharing controller that owns them. Main thread only.
class ShareWindowsOwner {
public:
    virtual bool getSelfShared() const = 0;
    virtual boost::signals2::connection connectSelfShared(std::function<void(bool)> slot) = 0;

protected:
    ~ShareWindowsOwner() = default;
};

// The windows that go with the user's own presentation: the highlight frame and the drawing layer over the shared
// monitor, and the whiteboard window. Main thread only; the defaults do nothing.
class IShareWindowsController {
public:
    // A screen area in the monitor's coordinates.
    struct Rect {
        int32_t left = 0;
        int32_t top = 0;
        int32_t right = 0;
        int32_t bottom = 0;
        bool operator==(const Rect&) const = default;
    };
    struct State {
        bool shareWindowsShown = false;
        // All ones while no monitor is selected.
        uint32_t shareWindowsMonitorIdx = UINT32_MAX;
        // The last captured frame's area on the desktop (the monitor's origin added); all zero until a frame arrives
        // for the monitor shown.
        Rect shareWindowsArea;
        bool whiteboardWindowShown = false;
        bool operator==(const State&) const = default;
    };

    virtual ~IShareWindowsController() = default;
    virtual void startup(std::shared_ptr<ShareWindowsOwner> /*owner*/,
                         std::shared_ptr<IWhiteboardController> /*whiteboard*/) {}
    virtual void shutdown() {}
    virtual void showShareWindows(int32_t /*monitor*/) {}
    virtual void closeShareWindows() {}
    virtual void showWhiteboardWindow() {}
    virtual void closeWhiteboardWindow() {}
    // Read under the controller's own lock: the capture thread writes the area.
    virtual State getState() const { return State(); }
};

}  // namespace Meeting
