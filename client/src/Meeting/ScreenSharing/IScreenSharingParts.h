#pragma once

#include "cvn_meetingclient/rz/types/Types.h"

#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

// The share selection as the screen-sharing controller drives it and the meeting pages show it. Main thread only;
// the defaults do nothing and list nothing.
class ISi2sController {
public:
    enum class SharedObjectType : uint32_t {
        None = 0,
        Monitor = 1,
        Whiteboard = 2,
        Broadcaster = 3,
        ChooseApps = 4,
        Desktop = 5,
        App = 6,
        Ourself = 7,
    };
    enum class Action : uint32_t { Cancel = 0, Stop = 1, Start = 2, Pause = 3, Resume = 4 };

    struct ShareOption {
        SharedObjectType type = SharedObjectType::None;
        uint32_t id = 0;
        bool selected = false;
    };

    class IShareObject {
    public:
        virtual void selectAll(bool b) = 0;
        virtual void selectItem(uint32_t id, bool b) = 0;
        virtual void updateState() = 0;
        virtual SharedObjectType getType() const = 0;
        virtual uint32_t getId() const = 0;
        virtual ~IShareObject() = default;
    };

    class ShareObject : public IShareObject {
    public:
        ShareObject() = default;
        ShareObject(SharedObjectType type, uint32_t id, bool selected) : type(type), id(id), selected(selected) {}
        void selectAll(bool b) override { selected = b; }
        void selectItem(uint32_t, bool) override {}
        void updateState() override {}
        SharedObjectType getType() const override { return type; }
        uint32_t getId() const override { return id; }

        SharedObjectType type = SharedObjectType::None;
        uint32_t id = 0;
        bool selected = false;
    };

    class Monitor final : public ShareObject {
    public:
        struct SharedItem : ShareObject {
            SharedItem() = default;
            SharedItem(SharedObjectType type, uint32_t id, bool selected, std::string name, std::string filename)
                : ShareObject(type, id, selected), name(std::move(name)), filename(std::move(filename)) {}
            std::string name;
            std::string filename;
        };

        Monitor(uint32_t index, std::string name)
            : ShareObject(SharedObjectType::Monitor, index, false), name(std::move(name)) {}
        // The own window is never selected by selecting all; it is deselected with the rest.
        void selectAll(bool b) override;
        void selectItem(uint32_t id, bool b) override;
        void updateState() override;

        std::string name;
        bool selectedAll = false;
        std::vector<SharedItem> sharedItems;
    };

    struct State {
        using Mode = Si2sMode;
        enum class View : uint32_t { Main = 0, Broadcaster = 1, ChooseApps = 2 };

        Mode mode = Mode::None;
        View view = View::Main;
        std::vector<ShareOption> shareOptions;
        bool paused = false;
        bool soundSharingEnabled = false;
        bool autoSharingEnabled = false;
        std::string remoteName;
    };

    virtual ~ISi2sController() = default;
    virtual void startup() {}
    virtual void shutdown() {}
    virtual void show(Si2sMode /*mode*/, const std::string& /*remoteName*/) {}
    virtual void close() {}
    // The next share starts without its sound, whatever the user chose last.
    virtual void setInitialSoundSharingDisabled() {}

    virtual State getState() const { return State(); }
    // Null when no share object has that type and id.
    virtual const IShareObject* getShareObject(const ShareOption& /*option*/) const { return nullptr; }
    virtual void selectOption(const ShareOption& /*option*/, bool /*b*/) {}
    virtual void selectShareObject(const ShareOption& /*object*/, bool /*b*/) {}
    virtual void selectShareObjectItem(const ShareOption& /*object*/, uint32_t /*itemId*/, bool /*b*/) {}
    virtual void openView(State::View /*view*/) {}
    virtual void action(Action /*a*/) {}
    virtual void setSoundSharingEnabled(bool /*b*/) {}
    virtual void setAutoSharingEnabled(bool /*b*/) {}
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
