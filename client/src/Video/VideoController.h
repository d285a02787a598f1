#pragma once

#include "Utils/Signals/WithStateChangedSignal.h"
#include "Video/IPendingAttendees.h"
#include "Video/Layout/LayoutVars.h"
#include "Video/Layout/LockManager.h"
#include "Video/Layout/SlotsManager.h"
#include "Video/Layout/State.h"
#include "Video/Layout/ViewMode.h"

#include "cvn_meetingclient/rz/BundledAttendeeNotificationsDelegate.h"
#include "cvn_meetingclient/rz/ScreenSharingNotificationsDelegate.h"
#include "cvn_meetingclient/rz/SessionNotificationsDelegate.h"
#include "cvn_meetingclient/rz/VideoNotificationsDelegate.h"
#include "cvn_meetingclient/rz/types/ConferenceMode.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace rz::meeting {
class MeetingScreenSharingFeature;
class MeetingVideoFeature;
}  // namespace rz::meeting

namespace Streams {
class IStreamsController;
}

namespace Application {
struct Preferences;
}

namespace Video {

// What the page sends with a view change: mode None keeps the mode.
struct VideoConfig {
    ViewMode mode = ViewMode::None;
    unsigned requestedSlots = 0;
};

struct SlotSize {
    unsigned width = 0;
    unsigned height = 0;
};

struct VideoControllerServices {
    // The SDK's video feature of the active session, or null.
    std::function<rz::meeting::MeetingVideoFeature*()> video{};
    // The in-memory preferences record holding the view choice, or null.
    std::function<Application::Preferences*()> preferences{};
    // An in-meeting analytics event: action and label.
    std::function<void(const std::string&, const std::string&)> track{};
    // Toggles the main window's full screen.
    std::function<void()> toggleFullScreen{};
    // Milliseconds of the wall clock for the presenter lock; the system clock when empty.
    std::function<uint64_t()> now{};
    // Adds (true) or removes (false) a listener of one kind of the SDK's notifications, which reach it on the main
    // thread: the video, the screen sharing, the session, and the attendees' while slots wait for an attendee the
    // conference does not know yet. Empty: the controller hears none of that kind.
    std::function<void(rz::VideoNotificationsNullDelegate*, bool)> listenVideo{};
    std::function<void(rz::ScreenSharingNotificationsNullDelegate*, bool)> listenScreenSharing{};
    std::function<void(rz::SessionNotificationsNullDelegate*, bool)> listenSession{};
    std::function<void(rz::BundledAttendeeNotificationsNullDelegate*, bool)> listenAttendees{};
    // What the controller follows while it runs; an empty function or a null result stands for a part that is not
    // there. The render streams and the SDK's screen-sharing feature of the active session.
    std::function<Streams::IStreamsController*()> streams{};
    std::function<rz::meeting::MeetingScreenSharingFeature*()> screenSharing{};
    // The conference's attendees as the layout follows them; each answers nothing (an empty connection, a zero id,
    // false) while the conference has no attendee list. Connects to a change of one attendee: its id and whether its
    // media changed.
    std::function<boost::signals2::connection(std::function<void(rz::types::SessionId, bool)>)>
        connectAttendeeChanged{};
    // Connects to a broadcaster's start or stop: its id, its kind and whether it started.
    std::function<boost::signals2::connection(
        std::function<void(rz::types::SessionId, rz::types::BroadcasterType, bool)>)>
        connectBroadcasterChanged{};
    // The broadcaster now, with its kind.
    std::function<std::pair<rz::types::SessionId, rz::types::BroadcasterType>()> broadcaster{};
    // The local attendee's id, and whether it sends video.
    std::function<rz::types::SessionId()> selfId{};
    std::function<bool()> selfSendsVideo{};
    // Connects to the lobby's showing (true) and hiding.
    std::function<boost::signals2::connection(std::function<void(bool)>)> connectLobbyVisibility{};
    // Connects to what the local user starts presenting: 1 the screen, 2 the whiteboard, other values nothing.
    std::function<boost::signals2::connection(std::function<void(int)>)> connectPresentingMode{};
    // The monitor being shared is the one that shows the main window.
    std::function<bool()> sharesMainWindowMonitor{};
    // Restacks the meeting's windows for the view mode (the platform's window levels).
    std::function<void(bool reset)> updateWindowsLevel{};
};

// The meeting's video layout: keeps the layout state (the one view mode lives there), lays the presenters chain out
// into the slots, holds the presenter lock and tells the SDK which conference mode to use. The pages follow it by its
// events: "meeting-video-change" for the layout as a whole, "meeting-slot-change" with a stream id for one slot.
// Owned by a shared pointer before startup: its connections hold it until shutdown. Main thread only.
class VideoController : public std::enable_shared_from_this<VideoController>,
                        public rz::VideoNotificationsNullDelegate,
                        public rz::ScreenSharingNotificationsNullDelegate,
                        public rz::SessionNotificationsNullDelegate,
                        public rz::BundledAttendeeNotificationsNullDelegate,
                        public IPendingAttendees,
                        public Controllers::WithStateChangedSignal,
                        public ILockOwner {
public:
    using ViewMode = Video::ViewMode;

    static constexpr int kRestrictedFlag = 4;

    explicit VideoController(bool presentersChainReceived = false, VideoControllerServices services = {});
    ~VideoController() override;
    VideoController(const VideoController&) = delete;
    VideoController& operator=(const VideoController&) = delete;

    // Listens to the SDK's notifications and the collaborators of the services record, starts the video streams and
    // lays out the first view. Throws std::bad_weak_ptr when not owned by a shared pointer.
    void startup(const LayoutVars::Restriction& restriction);
    // Stops the streams and every listening; the state, slots and lock stay readable after it.
    void shutdown();

    // The first video layout of the meeting is there: the controller has started.
    bool isLayoutReady() const;
    const State& getState() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_state;
    }
    const LayoutVars::Restriction& getRestriction() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_state.restriction;
    }
    bool presentersChainReceived() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_state.chain_received;
    }
    // Null before startup.
    SlotsManager* getSlots() const;
    const rz::types::ConferenceMode& getSentMode() const;
    int getSentFlags() const;

    // Page operations.
    void changeView(const VideoConfig& config);
    // The mode a user picked, as the page's mode buttons do.
    void setViewMode(ViewMode mode);
    void trackChangeView(ViewMode mode);
    void setSlotSize(const SlotSize& minTile, const SlotSize& maxTile);
    // Pages the secondary videos; the step handed to the SDK, or 0.
    int rewind(bool forward);
    void setSidebarClosed(bool closed);
    // Leaves the compact view for the mode before it; nothing when not in it.
    void restoreFromCompact();
    void slotDoubleClick(Slot* slot);
    void slotLockClick(Slot* slot);
    uint32_t getLockStatus(Slot* slot) const;
    bool isPresenterLocked(rz::types::SessionId id) const;
    bool viewModeSupportsPresenterLock() const;

    // The SDK's video notifications.
    void videoPresenterStopped(const rz::types::SessionId& id) override;
    void videoPresentersStackUpdated2(vz::ViE::ViewLayout layout, unsigned count) override;
    void videoPresentersChainUpdated2(vz::ViE::ViewLayout layout, const std::vector<unsigned>& chain,
                                      unsigned long count) override;
    void videoPresenterChanged(unsigned stream, const rz::types::SessionId& id, bool flag) override;

    // The SDK's screen-sharing notifications: the received share (render stream 300).
    void screenSharingStarted() override;
    void screenSharingStopped() override;
    void screenSharingPaused() override;
    void screenSharingUnpaused() override;

    // The session's reports that change who may see attendee video; each re-sends the layout flags when they change.
    void sessionQAModeChanged(bool on) override;
    void sessionGroupChanged(rz::types::CallRole role, rz::types::MutePolicy policy) override;
    void sessionRoleChanged(rz::types::CallRole role) override;
    void sessionSubconferenceEnter(int room) override;
    void sessionSubconferenceLeave() override;
    void sessionAttributeChanged(const rz::meeting::Attribute& attribute) override;

    // The collaborators' signals, as connected in startup.
    void onAttendeeChanged(rz::types::SessionId id, bool mediaChanged);
    void onStreamingStarted(unsigned streamId);
    void onBlackScreenChanged(int streamId, bool black);
    void onScreenSharingModeChanged(int mode);
    void onLobbyVisibilityChanged(bool shown);
    void onBroadcasterChanged(rz::types::SessionId id, rz::types::BroadcasterType type, bool started);

    // The layout's reactions; each reports whether it handed something to the SDK.
    bool layoutOnScreenSharing(bool on);
    bool layoutOnSelfVideo(bool on);

    // ILockOwner
    void toggleLock(rz::types::SessionId id) override;
    void unlockPresenterIfHasLocked() override;
    void notifySlotChanged(int streamId) override;

    // IPendingAttendees
    void add(rz::types::SessionId id) override;
    bool hasPending() const override;
    void applyAttendeeJoined(rz::types::SessionId id) override;
    void onAttendeeJoined(const rz::types::SessionId& id) override;

    // Fires with the stream id of one slot that changed, before the pages hear "meeting-slot-change". The layout as
    // a whole fires stateChanged and the pages hear "meeting-video-change".
    boost::signals2::signal<void(int)> slotChanged;

private:
    void setMode(ViewMode mode, bool rememberForCompact);
    bool updateConferenceMode(bool force);
    void processPresentersChain(const std::vector<unsigned>& chain, unsigned long count, bool fill);
    bool updateMoreSlots(unsigned n);
    void applyAttendeeChanged(rz::types::SessionId id, bool joined);
    void provisionalLayout(int layout, unsigned long count);
    rz::meeting::MeetingVideoFeature* getSDKVideo() const;
    Streams::IStreamsController* streams() const;
    void leaveCompact();
    rz::types::SessionId selfId();
    void listen(bool on);
    void listenAttendees(bool on);
    void disconnectAll();
    void cleanupPending();

    VideoControllerServices m_services;
    rz::types::ConferenceMode m_sentMode;
    int m_sentFlags = 0;
    bool m_started = false;
    // The compact view was entered because the local user began presenting: it ends with the presenting.
    bool m_compactForPresenting = false;
    State m_state;
    std::unique_ptr<SlotsManager> m_slots;
    std::unique_ptr<LockManager> m_lock;
    std::set<rz::types::SessionId> m_pending;
    // Attendee changed, first frame, black screen, presenting mode, lobby visibility, broadcaster changed.
    std::vector<boost::signals2::connection> m_connections;
};

// The program's collaborators of every video controller: a controller takes each member its own services leave
// empty. The module's wiring sets them; an empty record (the default, and after reset) adds nothing.
void setVideoControllerDefaults(VideoControllerServices defaults);

// The current conference's video controller; empty when there is no conference or it has none, or before the
// program's wiring sets where to find it.
std::shared_ptr<VideoController> getVideoController();
void setVideoControllerSource(std::function<std::shared_ptr<VideoController>()> source);

}  // namespace Video
