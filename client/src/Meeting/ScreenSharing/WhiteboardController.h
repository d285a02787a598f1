#pragma once

#include "Meeting/ScreenSharing/IScreenSharingController.h"
#include "Meeting/ScreenSharing/IWhiteboardSnapshotProvider.h"
#include "Utils/Signals/WithStateChangedSignal.h"

#include "cvn_common/RefObj.h"
#include "cvn_libviziano/WhiteBoard/Painter.h"
#include "cvn_meetingclient/rz/ScreenSharingNotificationsDelegate.h"
#include "cvn_meetingclient/rz/types/Types.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rz::meeting {
class MeetingScreenSharingFeature;
}

namespace Meeting {

class MeetingEvents;

// The pen colours of watchers, chosen by session id; "#" and six upper-case hexadecimal digits each.
const std::vector<std::string>& colorTable();

// The drawing layer of a screen share or whiteboard ("meeting-screensharing-whiteboard-change"): tool, colour,
// toolbar and who may draw; mouse input to the SDK's painter; clear, arrow and permission commands; and saving a
// snapshot of the drawing as PNG or JPEG. Main thread only; always owned by a shared pointer.
class WhiteboardController final : public IWhiteboardController,
                                   public rz::ScreenSharingNotificationsNullDelegate,
                                   public Controllers::WithStateChangedSignal,
                                   public std::enable_shared_from_this<WhiteboardController> {
public:
    // The owner's share mode: 1 presenting the screen, 2 the whiteboard, 3 watching a screen, 4 a whiteboard.
    enum OwnerMode : int32_t { kPresentingScreen = 1, kPresentingWhiteboard = 2, kWatchingScreen = 3 };

    // What the controller reaches outside itself; an empty entry is one that is not there.
    struct Services {
        // The active session's screen-sharing feature, or null.
        std::function<rz::meeting::MeetingScreenSharingFeature*()> screen;
        std::function<bool()> isSelfHost;
        std::function<rz::types::SessionId()> selfId;
        // The attendee manager's change signal (session id, reason; 3 is a role change).
        std::function<boost::signals2::connection(std::function<void(rz::types::SessionId, int)>)> connectAttendees;
        std::function<int32_t()> ownerMode;
        // In-meeting analytics: action, label, value.
        std::function<void(const std::string&, const std::string&, const std::string&)> trackInMeeting;
        // Asks the pages for a file ("request-file-name").
        std::function<void()> requestFileName;
        // Start and stop of the whiteboard's render stream.
        std::function<void(bool start)> whiteboardStream;
        // Null: the process's adaptors.
        MeetingEvents* events = nullptr;
    };

    WhiteboardController();
    explicit WhiteboardController(Services services);
    ~WhiteboardController() override;
    WhiteboardController(const WhiteboardController&) = delete;
    WhiteboardController& operator=(const WhiteboardController&) = delete;

    // An empty presenter and painter 0 are no stream running yet.
    void startup(rz::types::SessionId presenterId, uint32_t painterId);
    // The screen-sharing controller's: the attendees reach the controller through its services.
    void startup(std::shared_ptr<Attendee::AttendeeManager> /*attendees*/, rz::types::SessionId presenterId,
                 uint32_t painterId) override {
        startup(presenterId, painterId);
    }
    void shutdown() override;

    State getState() const override {
        CVN_DCHECK_MAIN_THREAD();
        return m_state;
    }

    void setTool(State::Tool tool);
    // The shortcuts' tool number (0 none, 1 pen, 2 eraser, 3 arrow); any other does nothing.
    void setTool(int tool) override;
    void setColor(const std::string& color) override { setPenColor(color, true); }
    void trackStartDraw() override;
    void setPenColor(const std::string& color, bool notify);
    void clear(bool all) override;
    std::shared_ptr<WhiteboardController> drawingBoard() override;
    void deleteArrow(bool all) override;
    void undo() override;
    void setAnnotationsAllowed(bool allowed) override;
    void showToolbar(bool show) override;
    void setSize(uint32_t width, uint32_t height) override;
    void saveTool() override;
    void restoreTool() override;
    void toolPressed(uint32_t x, uint32_t y);
    void toolMoved(uint32_t x, uint32_t y);
    void toolReleased(uint32_t x, uint32_t y);

    void getWhiteboardSnapshot() override;
    void setFileReady(const std::string& path, const std::string& format) override;
    void addWhiteboardSnapshotProvider(IWhiteboardSnapshotProvider* provider);
    void removeWhiteboardSnapshotProvider(IWhiteboardSnapshotProvider* provider);
    void onWhiteboardSnapshotReady(IWhiteboardSnapshotProvider::WhiteboardSnapshot snapshot);

    void onAttendeeChanged(rz::types::SessionId id, int reason);

    void screenSharingStreamStarted(const rz::types::SessionId& id) override;
    void screenSharingStreamStopped(const rz::types::SessionId& id) override;
    void screenSharingRemotePainterReady(unsigned int id) override;
    void screenSharingRequestedPainterReady(RefObj::Ptr<WhiteBoard::Painter>& painter) override;
    void screenSharingWhiteboardDrawInfoReceived(const WhiteBoard::Painter::DrawInfo&) override {}
    void screenSharingWhiteboardAllowed(bool allowed) override;
    void screenSharingWhiteboardAction(rz::types::WhiteboardAction action) override;

    const RefObj::Ptr<WhiteBoard::Painter>& painter() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_painter;
    }

    // The painter asked for: on the presenting side it keeps the current painter, or makes one.
    static constexpr unsigned kCurrentPainter = 0xFFFFFFFE;

private:
    rz::meeting::MeetingScreenSharingFeature* screen() const {
        return m_services.screen ? m_services.screen() : nullptr;
    }
    bool selfHost() const { return m_services.isSelfHost && m_services.isSelfHost(); }
    // Returns whether visible or hostControls changed.
    bool recompute();
    void notify() { notifyStateChanged(true); }
    void resetPainter();
    void releaseSnapshot();
    MeetingEvents& events();

    Services m_services;
    State m_state;
    State::Tool m_savedTool = State::Tool::None;
    bool m_streamActive = false;
    uint32_t m_width = 640;
    uint32_t m_height = 480;
    bool m_colorChosen = false;
    bool m_registered = false;
    boost::signals2::scoped_connection m_attendeeConnection;
    RefObj::Ptr<WhiteBoard::Painter> m_painter;
    IWhiteboardSnapshotProvider::WhiteboardSnapshot m_snapshot;
    std::vector<IWhiteboardSnapshotProvider*> m_providers;
};

}  // namespace Meeting
