#include "Video/VideoController.h"

#include "Meeting/IConference.h"
#include "Meeting/IMeetingController.h"
#include "Preferences/Preferences.h"
#include "Video/Slot.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/meeting/MeetingVideoFeature.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <algorithm>

namespace Video {

namespace {

constexpr unsigned kMaxSlots = 25;

const char* viewLabel(ViewMode mode) {
    switch (mode) {
        case ViewMode::Compact:
            return "compact";
        case ViewMode::Gallery:
            return "gallery";
        case ViewMode::ActiveSpeaker:
            return "active_speaker";
        case ViewMode::None:
            break;
    }
    return "";
}

}  // namespace

VideoController::VideoController(bool presentersChainReceived, VideoControllerServices services)
    : m_services(std::move(services)) {
    m_state.chain_received = presentersChainReceived;
    LOGF(Log::INF, "[video] VideoController ctor: %p", static_cast<void*>(this));
}

VideoController::~VideoController() {
    LOGF(Log::INF, "[video] VideoController dtor: %p", static_cast<void*>(this));
    m_lock.reset();
    m_slots.reset();
}

void VideoController::startup(const LayoutVars::Restriction& restriction) {
    CVN_DCHECK_MAIN_THREAD();
    m_state.restriction = restriction;
    m_started = true;
    if (m_slots) return;
    m_slots = std::make_unique<SlotsManager>(m_state);
    {
        m_lock = std::make_unique<LockManager>(m_state, LockServices{
                                                            .video = m_services.video,
                                                            .owner = [this]() -> ILockOwner* { return this; },
                                                            .now = m_services.now,
                                                        });
    }
    // Without a record the layout starts as a new user's would.
    const Application::Preferences defaults;
    auto* prefs = m_services.preferences ? m_services.preferences() : nullptr;
    m_state.loadFromPreferences(prefs ? *prefs : defaults);
    updateConferenceMode(true);
    stateChanged();
}

void VideoController::shutdown() {
    CVN_DCHECK_MAIN_THREAD();
    m_started = false;
}

bool VideoController::isLayoutReady() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_slots != nullptr;
}

SlotsManager* VideoController::getSlots() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_slots.get();
}

const rz::types::ConferenceMode& VideoController::getSentMode() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_sentMode;
}

int VideoController::getSentFlags() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_sentFlags;
}

rz::meeting::MeetingVideoFeature* VideoController::getSDKVideo() const {
    return m_services.video ? m_services.video() : nullptr;
}

void VideoController::provisionalLayout(int layout, unsigned long count) {
    const unsigned long c = std::min<unsigned long>(layout == vz::ViE::Sidebar ? count + 1 : count, kMaxSlots);
    processPresentersChain({}, c, true);
}

void VideoController::setMode(ViewMode mode, bool rememberForCompact) {
    if (mode == m_state.mode) return;
    if (m_lock) m_lock->unlockPresenterIfHasLocked();
    if (rememberForCompact && mode == ViewMode::Compact) {
        m_state.before_compact_mode = m_state.mode;
    } else if (mode != ViewMode::Compact) {
        // The page asks for its slot count again.
        m_state.slots_requested = false;
    }
    m_state.mode = mode;
    m_state.restore_after_sharing = false;
    if (!m_state.slots_requested && m_slots) {
        if (auto* video = getSDKVideo()) {
            vz::ViE::ViewLayout layout = vz::ViE::VL_Default;
            const unsigned n = video->presentersStackSize(layout);
            provisionalLayout(layout, n);
        }
    }
}

bool VideoController::updateConferenceMode(bool force) {
    const unsigned n = m_state.requested_slots == 0 ? kMaxSlots : m_state.requested_slots;
    rz::types::ConferenceMode mode(n, false, vz::ViE::Sidebar, force);
    switch (m_state.mode) {
        case ViewMode::Compact:
            mode.recvStreams = 1;
            break;
        case ViewMode::ActiveSpeaker:
            if (m_state.sidebar_closed) {
                mode.recvStreams = 2;
            } else if (m_lock && m_lock->discardPrimaryStream()) {
                mode.discardPrimaryStream = true;
            } else if (n < kMaxSlots) {
                mode.recvStreams = n + 1;
            }
            break;
        case ViewMode::Gallery:
        case ViewMode::None:
            mode.layout = vz::ViE::Gallery;
            break;
    }
    const int flags = m_state.restriction.isApplied() ? kRestrictedFlag : 0;

    const bool sameShape = mode.layout == m_sentMode.layout && mode.recvStreams == m_sentMode.recvStreams;
    const bool sendMode = !sameShape || mode.discardPrimaryStream != m_sentMode.discardPrimaryStream || force;
    const bool sendFlags = flags != m_sentFlags || force;
    if (!sendMode && !sendFlags) return false;
    m_sentMode = mode;
    m_sentFlags = flags;

    if (m_state.chain_received && m_state.slots_requested) {
        if (auto* prefs = m_services.preferences ? m_services.preferences() : nullptr) {
            m_state.saveToPreferences(*prefs);
        }
        auto* video = getSDKVideo();
        if (!video) {
            LOGS(Log::FLT, "No valid RZ video found");
            return false;
        }
        LOGF(Log::EVT, "[video] setConferenceMode mode=%d slots=%u discard=%d flags=%d", static_cast<int>(mode.layout),
             mode.recvStreams, mode.discardPrimaryStream ? 1 : 0, flags);
        if (sendMode) video->setConferenceMode(mode);
        if (sendFlags) video->setViewLayoutFlags(flags);
        return true;
    }
    stateChanged();
    return false;
}

void VideoController::processPresentersChain(const std::vector<unsigned>& chain, unsigned long count, bool fill) {
    if (m_lock) m_lock->presentersChainUpdate(chain);
    if (m_slots) m_slots->presentersChainUpdate(chain, static_cast<unsigned>(count), fill);
    LOGF(Log::EVT, "[video] State: %s", m_state.dumpState().c_str());
}

bool VideoController::updateMoreSlots(unsigned n) {
    m_state.setGallerySize(n);
    const bool more = m_state.calcHasMoreSlots();
    if (more == m_state.has_more_slots) return false;
    LOGS(Log::EVT, "[video] has_more_slots changed");
    m_state.has_more_slots = more;
    return true;
}

void VideoController::videoPresentersChainUpdated(int layout, const std::vector<unsigned>& chain, unsigned long count) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_state.chain_received) {
        m_state.chain_received = true;
    } else if (!m_state.slots_requested) {
        provisionalLayout(layout, count);
    } else {
        const int fitting = m_state.mode == ViewMode::Gallery ? vz::ViE::Gallery : vz::ViE::Sidebar;
        if (layout != fitting) return;
        processPresentersChain(chain, count, false);
        updateMoreSlots(static_cast<unsigned>(count));
    }
    stateChanged();
}

void VideoController::videoPresentersStackUpdated(int layout, unsigned count) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_state.slots_requested) {
        provisionalLayout(layout, count);
        updateMoreSlots(count);
        stateChanged();
        return;
    }
    if (updateMoreSlots(count)) stateChanged();
}

void VideoController::onBlackScreenChanged(int streamId, bool black) {
    CVN_DCHECK_MAIN_THREAD();
    Slot* slot = m_slots ? m_slots->getSlot(streamId) : nullptr;
    if (!slot) {
        LOGF(Log::WRN, "[video] Wrong stream_id: %d", streamId);
        return;
    }
    slot->setBlackScreen(black);
    if (slot->isInLayout()) notifySlotChanged(streamId);
}

void VideoController::layoutOnScreenSharing(bool on) {
    CVN_DCHECK_MAIN_THREAD();
    if (on) {
        m_state.screen_sharing = true;
        m_state.mode_before_sharing = m_state.mode;
        if (m_state.mode == ViewMode::Gallery) setMode(ViewMode::ActiveSpeaker, false);
        m_state.restore_after_sharing = true;
    } else {
        if (m_state.restore_after_sharing) setMode(m_state.mode_before_sharing, false);
        m_state.screen_sharing = false;
        m_state.sharing_presenter = rz::types::SessionId();
    }
    updateConferenceMode(true);
}

void VideoController::videoPolicyChanged(uint32_t policy) {
    CVN_DCHECK_MAIN_THREAD();
    const bool enabled = LayoutVars::Restriction::attendeeVideoEnabledFromAttribute(policy);
    if (enabled == m_state.restriction.attendeeVideoEnabled) return;
    m_state.restriction.attendeeVideoEnabled = enabled;
    updateConferenceMode(false);
}

void VideoController::sessionRoleChanged(rz::types::CallRole role) {
    CVN_DCHECK_MAIN_THREAD();
    m_state.restriction.host = role == rz::types::CallRole::Moderator;
    updateConferenceMode(false);
}

void VideoController::sessionQAModeChanged(bool on) {
    CVN_DCHECK_MAIN_THREAD();
    m_state.restriction.qaMode = on;
    updateConferenceMode(false);
}

void VideoController::sessionGroupChanged(rz::types::CallRole role, rz::types::MutePolicy policy) {
    CVN_DCHECK_MAIN_THREAD();
    const bool lecture = policy == rz::types::MutePolicy::Strict;
    if (role != rz::types::CallRole::Speaker || lecture == m_state.restriction.lectureMode) return;
    m_state.restriction.lectureMode = lecture;
    updateConferenceMode(false);
}

void VideoController::sessionSubconferenceEnter(int) {
    CVN_DCHECK_MAIN_THREAD();
    m_state.restriction.inRoom = true;
    updateConferenceMode(false);
}

void VideoController::sessionSubconferenceLeave() {
    CVN_DCHECK_MAIN_THREAD();
    m_state.restriction.inRoom = false;
    updateConferenceMode(false);
}

void VideoController::changeView(const VideoConfig& config) {
    CVN_DCHECK_MAIN_THREAD();
    LOGF(Log::EVT, "[video] changeView mode=%d, requestedSlots=%u", static_cast<int>(config.mode),
         config.requestedSlots);
    if (config.mode != ViewMode::None) {
        setMode(config.mode, true);
        updateConferenceMode(true);
        m_state.mode_before_broadcast = ViewMode::None;
        return;
    }
    if (config.requestedSlots == m_state.requested_slots && m_state.slots_requested) return;
    m_state.slots_requested = true;
    m_state.requested_slots = std::clamp(m_state.fixSlotsCount(config.requestedSlots), 1u, kMaxSlots);
    updateConferenceMode(true);
}

void VideoController::setViewMode(ViewMode mode) {
    CVN_DCHECK_MAIN_THREAD();
    changeView(VideoConfig{.mode = mode});
}

void VideoController::trackChangeView(ViewMode mode) {
    CVN_DCHECK_MAIN_THREAD();
    if (mode == m_state.mode || !m_services.track) return;
    m_services.track("change_video_view", viewLabel(mode));
}

void VideoController::setSlotSize(const SlotSize& minTile, const SlotSize& maxTile) {
    CVN_DCHECK_MAIN_THREAD();
    if (auto* video = getSDKVideo()) {
        video->setViewLayoutFormat(vz::ViE::Size(minTile.width, minTile.height),
                                   vz::ViE::Size(maxTile.width, maxTile.height));
    }
}

int VideoController::rewind(bool forward) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_state.has_more_slots) return 0;
    if (m_services.track) {
        const bool speaker = m_state.mode == ViewMode::ActiveSpeaker || m_state.mode == ViewMode::Compact;
        m_services.track("paginate_video_view", speaker ? "active_speaker" : "gallery");
    }
    const int k = static_cast<int>(m_state.grid.size());
    if (static_cast<int>(m_state.gallery_size) - k <= 0) {
        m_state.has_more_slots = false;
        stateChanged();
        return 0;
    }
    auto* video = getSDKVideo();
    if (!video) return 0;
    const int step = forward ? k : -k;
    video->rewindSecondaryStreams(step);
    return step;
}

void VideoController::setSidebarClosed(bool closed) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_state.sidebar_closed == closed) return;
    m_state.sidebar_closed = closed;
    updateConferenceMode(true);
}

void VideoController::restoreFromCompact() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_state.mode != ViewMode::Compact) return;
    if (m_state.before_compact_mode == ViewMode::Gallery && m_state.screen_sharing) {
        // Gallery comes back when the share ends.
        setMode(ViewMode::ActiveSpeaker, false);
        m_state.mode_before_sharing = ViewMode::Gallery;
        m_state.restore_after_sharing = true;
    } else {
        const ViewMode before =
            m_state.before_compact_mode == ViewMode::None ? ViewMode::ActiveSpeaker : m_state.before_compact_mode;
        setMode(before, true);
    }
    updateConferenceMode(true);
}

void VideoController::slotDoubleClick(Slot* slot) {
    CVN_DCHECK_MAIN_THREAD();
    if (!slot) {
        LOGS(Log::WRN, "[video] Clicked on undefined slot.");
        return;
    }
    const bool compact = m_state.mode == ViewMode::Compact;
    if (compact || (slot != m_state.main_slot && m_state.mode != ViewMode::Gallery)) {
        if (!m_lock) return;
        if (slot->streamId == Slot::kScreenShareStream) {
            const bool force = m_lock->forceUpdateOnLock(rz::types::SessionId());
            m_lock->unlockPresenter();
            updateConferenceMode(force);
        } else {
            const bool force = m_lock->forceUpdateOnLock(slot->attendeeId);
            m_lock->lockPresenterTimely(slot->attendeeId);
            updateConferenceMode(force);
        }
        return;
    }
    if (m_services.toggleFullScreen) m_services.toggleFullScreen();
}

void VideoController::slotLockClick(Slot* slot) {
    CVN_DCHECK_MAIN_THREAD();
    if (!slot || !m_lock) return;
    m_lock->slotLockClick(slot);
    notifySlotChanged(slot->streamId);
    updateConferenceMode(false);
}

uint32_t VideoController::getLockStatus(Slot* slot) const {
    CVN_DCHECK_MAIN_THREAD();
    return m_lock ? m_lock->getLockStatus(slot) : 0;
}

bool VideoController::isPresenterLocked(rz::types::SessionId id) const {
    CVN_DCHECK_MAIN_THREAD();
    return m_lock && m_lock->isLocked(id);
}

bool VideoController::viewModeSupportsPresenterLock() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_state.mode == ViewMode::ActiveSpeaker || m_state.mode == ViewMode::Gallery ||
           m_state.mode == ViewMode::Compact;
}

void VideoController::toggleLock(rz::types::SessionId id) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_lock) return;
    if (m_state.mode != ViewMode::ActiveSpeaker) {
        m_state.mode = ViewMode::ActiveSpeaker;
        updateConferenceMode(false);
    }
    const bool force = m_lock->forceUpdateOnLock(id);
    m_lock->toggleLockPresenter(id);
    updateConferenceMode(force);
}

void VideoController::unlockPresenterIfHasLocked() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_lock || !m_lock->hasLocked()) return;
    const bool force = m_lock->forceUpdateOnLock(rz::types::SessionId());
    m_lock->unlockPresenterIfHasLocked();
    updateConferenceMode(force);
}

void VideoController::notifySlotChanged(int streamId) {
    CVN_DCHECK_MAIN_THREAD();
    slotChanged(streamId);
}

void VideoController::applyAttendeeChanged(rz::types::SessionId id, bool joined) {
    const auto [first, second] = m_state.findSlots(id);
    for (Slot* slot : {first, second}) {
        if (!slot) continue;
        if (joined) {
            slot->applyAttendeeJoined();
        } else {
            slot->applyAttendeeChanged();
        }
        notifySlotChanged(slot->streamId);
    }
}

void VideoController::add(rz::types::SessionId id) {
    CVN_DCHECK_MAIN_THREAD();
    LOGF(Log::EVT, "[video] Attendee has not joined yet. Put  to pending: %u", id.value());
    m_pending.insert(id);
}

bool VideoController::hasPending() const {
    CVN_DCHECK_MAIN_THREAD();
    return !m_pending.empty();
}

void VideoController::applyAttendeeJoined(rz::types::SessionId id) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_pending.contains(id)) return;
    LOGF(Log::EVT, "[video] Pending attendee joined : %u", id.value());
    applyAttendeeChanged(id, true);
    m_pending.erase(id);
}

IPendingAttendees* getPendingAttendees() { return getVideoController().get(); }

std::shared_ptr<VideoController> getVideoController() {
    auto meeting = Meeting::getMeetingController();
    auto* conference = meeting ? meeting->getConference() : nullptr;
    return conference ? conference->getVideoController() : nullptr;
}

}  // namespace Video
