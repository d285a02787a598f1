#pragma once

#include "Video/IPendingAttendees.h"
#include "Video/LayoutVars.h"
#include "Video/LockManager.h"
#include "Video/SlotsManager.h"
#include "Video/State.h"
#include "Video/ViewMode.h"

#include "cvn_meetingclient/rz/types/ConferenceMode.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace rz::meeting {
class MeetingVideoFeature;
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
    std::function<rz::meeting::MeetingVideoFeature*()> video;
    // The in-memory preferences record holding the view choice, or null.
    std::function<Application::Preferences*()> preferences;
    // An in-meeting analytics event: action and label.
    std::function<void(const std::string&, const std::string&)> track;
    // Toggles the main window's full screen.
    std::function<void()> toggleFullScreen;
    // Milliseconds of the wall clock for the presenter lock; the system clock when empty.
    std::function<uint64_t()> now;
};

// The meeting's video layout: keeps the layout state (the one view mode lives there), lays the presenters chain out
// into the slots, holds the presenter lock and tells the SDK which conference mode to use. Main thread only.
class VideoController : public IPendingAttendees, public ILockOwner {
public:
    using ViewMode = Video::ViewMode;

    static constexpr int kRestrictedFlag = 4;

    explicit VideoController(bool presentersChainReceived = false, VideoControllerServices services = {});
    ~VideoController() override;
    VideoController(const VideoController&) = delete;
    VideoController& operator=(const VideoController&) = delete;

    void startup(const LayoutVars::Restriction& restriction);
    // The state, slots and lock stay readable after it.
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

    // The engine's presenters reports.
    void videoPresentersChainUpdated(int layout, const std::vector<unsigned>& chain, unsigned long count);
    void videoPresentersStackUpdated(int layout, unsigned count);
    void onBlackScreenChanged(int streamId, bool black);
    // A screen share is shown (its first frame came) or has ended: the gallery gives way to the speaker meanwhile.
    void layoutOnScreenSharing(bool on);

    // The session's reports that change who may see attendee video; each re-sends the layout flags when they change.
    // The policy is the value of the conference's video-policy attribute.
    void videoPolicyChanged(uint32_t policy);
    void sessionRoleChanged(rz::types::CallRole role);
    void sessionQAModeChanged(bool on);
    void sessionGroupChanged(rz::types::CallRole role, rz::types::MutePolicy policy);
    void sessionSubconferenceEnter(int room);
    void sessionSubconferenceLeave();

    // ILockOwner
    void toggleLock(rz::types::SessionId id) override;
    void unlockPresenterIfHasLocked() override;
    void notifySlotChanged(int streamId) override;

    // IPendingAttendees
    void add(rz::types::SessionId id) override;
    bool hasPending() const override;
    void applyAttendeeJoined(rz::types::SessionId id) override;

    // Fires after each change of the layout as a whole.
    boost::signals2::signal<void()> stateChanged;
    // Fires with the stream id of one slot that changed.
    boost::signals2::signal<void(int)> slotChanged;

private:
    void setMode(ViewMode mode, bool rememberForCompact);
    bool updateConferenceMode(bool force);
    void processPresentersChain(const std::vector<unsigned>& chain, unsigned long count, bool fill);
    bool updateMoreSlots(unsigned n);
    void applyAttendeeChanged(rz::types::SessionId id, bool joined);
    void provisionalLayout(int layout, unsigned long count);
    rz::meeting::MeetingVideoFeature* getSDKVideo() const;

    VideoControllerServices m_services;
    rz::types::ConferenceMode m_sentMode;
    int m_sentFlags = 0;
    bool m_started = false;
    State m_state;
    std::unique_ptr<SlotsManager> m_slots;
    std::unique_ptr<LockManager> m_lock;
    std::set<rz::types::SessionId> m_pending;
};

// The current conference's video controller; empty when there is no conference or it has none.
std::shared_ptr<VideoController> getVideoController();

}  // namespace Video
