#pragma once

#include "Video/IPendingAttendees.h"
#include "Video/LayoutVars.h"
#include "Video/ViewMode.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <memory>
#include <set>

namespace Video {

// The meeting's video controller, as far as the lobby and the conference use it: the layout is ready once the
// controller has started (this build draws no video of its own), and the view mode. Main thread only.
class VideoController : public IPendingAttendees {
public:
    using ViewMode = Video::ViewMode;

    struct State {
        // The first video layout of the meeting has arrived.
        bool layoutReady = false;
        ViewMode viewMode = ViewMode::ActiveSpeaker;
    };

    explicit VideoController(bool presentersChainReceived = false)
        : m_presentersChainReceived(presentersChainReceived) {}

    void startup(const LayoutVars::Restriction& restriction);
    // The object stays readable after it.
    void shutdown();
    void setViewMode(ViewMode mode);
    // Leaves the compact view for the active speaker's; nothing when not in it.
    void restoreFromCompact();

    const State& getState() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_state;
    }
    const LayoutVars::Restriction& getRestriction() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_restriction;
    }
    bool presentersChainReceived() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_presentersChainReceived;
    }

    void add(rz::types::SessionId id) override;
    bool hasPending() const override;
    void applyAttendeeJoined(rz::types::SessionId id) override;

    // Fires after each change of the state.
    boost::signals2::signal<void()> stateChanged;

private:
    bool m_presentersChainReceived;
    bool m_started = false;
    LayoutVars::Restriction m_restriction;
    State m_state;
    std::set<rz::types::SessionId> m_pending;
};

// The current conference's video controller; empty when there is no conference or it has none.
std::shared_ptr<VideoController> getVideoController();

}  // namespace Video
