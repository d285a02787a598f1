/*
 * Turns meeting events and user choices into one layout state and into the mode requested from the
 * video SDK. Handlers change m_state, and updateConferenceMode derives from it what to receive; it
 * sends that to the SDK or, until a page has asked for its slots, only announces the change.
 * Presenter chains coming back pass through the lock manager and the slots manager, which both
 * work on m_state. startup creates these managers and connects the handlers, and shutdown must
 * follow it, because the handlers keep the controller alive.
 */
#include "Video/VideoController.h"

#include "Preferences/Record/Preferences.h"
#include "Streams/IStreamsController.h"
#include "Video/Layout/Slot.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/meeting/MeetingScreenSharingFeature.h"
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

VideoControllerServices& processDefaults() {
    static VideoControllerServices defaults;
    return defaults;
}

template <class T>
void fillFrom(T& member, const T& fallback) {
    if (!member) member = fallback;
}

// Fills the services that the caller left empty; a given one wins over the default. Leaving a
// service empty therefore does not switch it off if a default exists. A new member of
// VideoControllerServices needs its own line here, or its default is ignored.
VideoControllerServices withDefaults(VideoControllerServices services) {
    const auto& d = processDefaults();
    fillFrom(services.video, d.video);
    fillFrom(services.preferences, d.preferences);
    fillFrom(services.track, d.track);
    fillFrom(services.toggleFullScreen, d.toggleFullScreen);
    fillFrom(services.now, d.now);
    fillFrom(services.listenVideo, d.listenVideo);
    fillFrom(services.listenScreenSharing, d.listenScreenSharing);
    fillFrom(services.listenSession, d.listenSession);
    fillFrom(services.listenAttendees, d.listenAttendees);
    fillFrom(services.streams, d.streams);
    fillFrom(services.screenSharing, d.screenSharing);
    fillFrom(services.connectAttendeeChanged, d.connectAttendeeChanged);
    fillFrom(services.connectBroadcasterChanged, d.connectBroadcasterChanged);
    fillFrom(services.broadcaster, d.broadcaster);
    fillFrom(services.selfId, d.selfId);
    fillFrom(services.selfSendsVideo, d.selfSendsVideo);
    fillFrom(services.connectLobbyVisibility, d.connectLobbyVisibility);
    fillFrom(services.connectPresentingMode, d.connectPresentingMode);
    fillFrom(services.sharesMainWindowMonitor, d.sharesMainWindowMonitor);
    fillFrom(services.updateWindowsLevel, d.updateWindowsLevel);
    return services;
}

}  // namespace

// Controllers copy the defaults while being constructed, so a call here reaches later controllers
// and not the existing ones.
void setVideoControllerDefaults(VideoControllerServices defaults) {
    CVN_DCHECK_MAIN_THREAD();
    processDefaults() = std::move(defaults);
}

VideoController::VideoController(bool presentersChainReceived, VideoControllerServices services)
    : WithStateChangedSignal("meeting-video-change"), m_services(withDefaults(std::move(services))) {
    m_state.chain_received = presentersChainReceived;
    m_state.askSelfId = m_services.selfId;
    LOGF(Log::INF, "[video] VideoController ctor: %p", static_cast<void*>(this));
}

VideoController::~VideoController() {
    LOGF(Log::INF, "[video] VideoController dtor: %p", static_cast<void*>(this));
    // Both managers work on m_state, and the lock manager also has a callback that returns this
    // controller, so they go before the rest is taken apart.
    m_lock.reset();
    m_slots.reset();
    disconnectAll();
    // The adaptors outlive the controller: one destroyed without a shutdown must not stay among their listeners.
    if (m_started) listen(false);
    if (!m_pending.empty()) cleanupPending();
}

Streams::IStreamsController* VideoController::streams() const {
    return m_services.streams ? m_services.streams() : nullptr;
}

// Adds or removes the controller with the same three calls. Each cast selects the base that the
// service expects, so that the pointer removed is the one that was added.
void VideoController::listen(bool on) {
    if (m_services.listenVideo) m_services.listenVideo(static_cast<rz::VideoNotificationsNullDelegate*>(this), on);
    if (m_services.listenScreenSharing) {
        m_services.listenScreenSharing(static_cast<rz::ScreenSharingNotificationsNullDelegate*>(this), on);
    }
    if (m_services.listenSession) {
        m_services.listenSession(static_cast<rz::SessionNotificationsNullDelegate*>(this), on);
    }
}

// Kept apart from listen because these notifications are wanted only while someone is pending: add
// switches them on and cleanupPending switches them off.
void VideoController::listenAttendees(bool on) {
    if (m_services.listenAttendees) {
        m_services.listenAttendees(static_cast<rz::BundledAttendeeNotificationsNullDelegate*>(this), on);
    }
}

void VideoController::disconnectAll() {
    for (auto& connection : m_connections) connection.disconnect();
    m_connections.clear();
}

void VideoController::startup(const LayoutVars::Restriction& restriction) {
    CVN_DCHECK_MAIN_THREAD();
    m_state.restriction = restriction;
    // m_slots marks a controller that has been started. It is not reset by shutdown, so the steps
    // below run once in a controller's life and a later call just refreshes the restriction.
    if (m_slots) return;
    m_started = true;
    listen(true);

    // Each handler holds the controller until shutdown disconnects it.
    const std::shared_ptr<VideoController> self = shared_from_this();
    disconnectAll();
    if (m_services.connectAttendeeChanged) {
        m_connections.push_back(m_services.connectAttendeeChanged(
            [self](rz::types::SessionId id, bool mediaChanged) { self->onAttendeeChanged(id, mediaChanged); }));
    }
    auto* streamsController = streams();
    if (streamsController) {
        m_connections.push_back(
            streamsController->firstFrameReceived.connect([self](uint32_t id) { self->onStreamingStarted(id); }));
        m_connections.push_back(streamsController->blackScreenChanged.connect(
            [self](uint32_t id, bool black) { self->onBlackScreenChanged(static_cast<int>(id), black); }));
    }
    if (m_services.connectPresentingMode) {
        m_connections.push_back(
            m_services.connectPresentingMode([self](int mode) { self->onScreenSharingModeChanged(mode); }));
    }
    if (m_services.connectLobbyVisibility) {
        m_connections.push_back(
            m_services.connectLobbyVisibility([self](bool shown) { self->onLobbyVisibilityChanged(shown); }));
    }
    if (m_services.connectBroadcasterChanged) {
        m_connections.push_back(m_services.connectBroadcasterChanged(
            [self](rz::types::SessionId id, rz::types::BroadcasterType type, bool started) {
                self->onBroadcasterChanged(id, type, started);
            }));
    }

    if (streamsController) streamsController->startVideoStreams();
    // A share that began before the controller existed.
    if (auto* sharing = m_services.screenSharing ? m_services.screenSharing() : nullptr;
        sharing && sharing->isScreenMode()) {
        // This records the sharer and starts the share stream. The layout changes later, when the
        // stream's first frame reaches onStreamingStarted, so the frame signal has to be connected
        // before this point.
        screenSharingStarted();
    }

    m_slots = std::make_unique<SlotsManager>(m_state);
    m_lock = std::make_unique<LockManager>(m_state, LockServices{
                                                        .video = m_services.video,
                                                        .owner = [this]() -> ILockOwner* { return this; },
                                                        .now = m_services.now,
                                                    });
    // Without a record the layout starts as a new user's would.
    const Application::Preferences defaults;
    auto* prefs = m_services.preferences ? m_services.preferences() : nullptr;
    // A stored "GV" gives Gallery with 9 slots and "AS" gives ActiveSpeaker with 5; other text
    // gives Gallery. This must precede updateConferenceMode, which computes streams from the mode
    // and the count.
    m_state.loadFromPreferences(prefs ? *prefs : defaults);
    updateConferenceMode(true);

    if (m_services.broadcaster) {
        const auto [broadcaster, type] = m_services.broadcaster();
        // A broadcast already running is replayed as if it had just started. onBroadcasterChanged
        // ignores events while m_lock is null, so this comes after the managers are made.
        if (broadcaster.value() != 0 && type == rz::types::BroadcasterType::Video) {
            onBroadcasterChanged(broadcaster, type, true);
        }
    }
    notifyStateChanged(true);
}

void VideoController::shutdown() {
    CVN_DCHECK_MAIN_THREAD();
    // The connections may hold the last reference.
    const auto keep = weak_from_this().lock();
    if (auto* streamsController = streams()) streamsController->stopAllStreams();
    disconnectAll();
    if (m_started) listen(false);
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
    // In the Sidebar layout the main speaker needs a slot beside the counted ones: a count of 4
    // gives 5, and 25 stays at 25 because of the cap. The empty chain with fill set yields slots
    // with nobody in them until a real chain comes.
    const unsigned long c = std::min<unsigned long>(layout == vz::ViE::Sidebar ? count + 1 : count, kMaxSlots);
    processPresentersChain({}, c, true);
}

void VideoController::setMode(ViewMode mode, bool rememberForCompact) {
    if (mode == m_state.mode) return;
    // A change of mode ends the claim that presenting made the window compact.
    // onScreenSharingModeChanged therefore sets the flag again after its own call.
    m_compactForPresenting = false;
    if (m_lock) m_lock->unlockPresenterIfHasLocked();
    if (rememberForCompact && mode == ViewMode::Compact) {
        m_state.before_compact_mode = m_state.mode;
    } else if (mode != ViewMode::Compact) {
        // The page asks for its slot count again.
        m_state.slots_requested = false;
    }
    m_state.mode = mode;
    m_state.restore_after_sharing = false;
    // Going to Compact leaves slots_requested as it was. Leaving for another mode clears it, and
    // the pages get empty slots at once, sized by the SDK's current number of presenters, instead
    // of the old mode's layout.
    if (!m_state.slots_requested && m_slots) {
        if (auto* video = getSDKVideo()) {
            vz::ViE::ViewLayout layout = vz::ViE::VL_Default;
            const unsigned n = video->presentersStackSize(layout);
            provisionalLayout(layout, n);
        }
    }
    if (m_services.updateWindowsLevel) m_services.updateWindowsLevel(false);
}

bool VideoController::updateConferenceMode(bool force) {
    // No count asked for means the maximum of 25. In ActiveSpeaker with the strip open, main needs
    // one stream more than the strip: 5 slots ask for 6 streams and 24 ask for 25, while 25 stays.
    // With the strip closed 2 are enough, for main and preview.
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
                // With the primary stream discarded there is no extra one to ask for, so the count
                // stays at n.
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
    // Remembered before the check below, so these hold the last computed mode and flags even when
    // the send is held back. An unforced call with the same result then ends early.
    m_sentMode = mode;
    m_sentFlags = flags;

    // Two things must have happened before the SDK is told: a first chain has come and a page has
    // asked for its slot count. The view preference is saved behind the same condition. Otherwise
    // the function notifies the pages itself and returns false, so true means that the SDK calls
    // were made.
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
    notifyStateChanged(true);
    return false;
}

void VideoController::processPresentersChain(const std::vector<unsigned>& chain, unsigned long count, bool fill) {
    // The slots are placed by the lock fields of m_state, so the lock manager gets the chain
    // first.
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

void VideoController::videoPresentersChainUpdated2(vz::ViE::ViewLayout layout, const std::vector<unsigned>& chain,
                                                   unsigned long count) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_state.chain_received) {
        // The first chain merely opens the way for sending: its presenters are not laid out. The
        // notification below lets the pages react to it.
        m_state.chain_received = true;
    } else if (!m_state.slots_requested) {
        provisionalLayout(layout, count);
    } else {
        // A chain for the other layout is dropped, such as a Gallery chain that arrives after the
        // switch to ActiveSpeaker. Compact counts as Sidebar because updateConferenceMode asks for
        // that layout there.
        const vz::ViE::ViewLayout fitting = m_state.mode == ViewMode::Gallery ? vz::ViE::Gallery : vz::ViE::Sidebar;
        if (layout != fitting) return;
        processPresentersChain(chain, count, false);
        updateMoreSlots(static_cast<unsigned>(count));
    }
    notifyStateChanged(true);
}

void VideoController::videoPresentersStackUpdated2(vz::ViE::ViewLayout layout, unsigned count) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_state.slots_requested) {
        provisionalLayout(layout, count);
        updateMoreSlots(count);
        notifyStateChanged(true);
        return;
    }
    // The number of presenters alone moves no slot, so the pages hear of it only if the answer to
    // "are there more" has changed.
    if (updateMoreSlots(count)) notifyStateChanged(true);
}

void VideoController::onBlackScreenChanged(int streamId, bool black) {
    CVN_DCHECK_MAIN_THREAD();
    Slot* slot = m_slots ? m_slots->getSlot(streamId) : nullptr;
    if (!slot) {
        LOGF(Log::WRN, "[video] Wrong stream_id: %d", streamId);
        return;
    }
    // The flag is kept by the slot even outside the layout, so it is right if the slot is placed
    // later; the pages hear only of a visible one.
    slot->setBlackScreen(black);
    if (slot->isInLayout()) notifySlotChanged(streamId);
}

bool VideoController::layoutOnScreenSharing(bool on) {
    CVN_DCHECK_MAIN_THREAD();
    if (on) {
        m_state.screen_sharing = true;
        // Saved before setMode replaces it. A share begun in Gallery runs in ActiveSpeaker and
        // goes back to Gallery at its end.
        m_state.mode_before_sharing = m_state.mode;
        if (m_state.mode == ViewMode::Gallery) setMode(ViewMode::ActiveSpeaker, false);
        // Must follow setMode, which clears the flag. For the same reason a mode that the user
        // picks during the share survives its end: that change clears the flag and nothing is
        // restored.
        m_state.restore_after_sharing = true;
    } else {
        if (m_state.restore_after_sharing) setMode(m_state.mode_before_sharing, false);
        m_state.screen_sharing = false;
        m_state.sharing_presenter = rz::types::SessionId();
    }
    return updateConferenceMode(true);
}

void VideoController::onStreamingStarted(unsigned streamId) {
    CVN_DCHECK_MAIN_THREAD();
    // The layout waits for the first frame, so main does not switch to a share that has no picture
    // yet. Later first frames during the same share change nothing.
    if (streamId == Slot::kScreenShareStream && !m_state.screen_sharing) layoutOnScreenSharing(true);
}

void VideoController::screenSharingStarted() {
    CVN_DCHECK_MAIN_THREAD();
    if (auto* sharing = m_services.screenSharing ? m_services.screenSharing() : nullptr) {
        m_state.sharing_presenter = sharing->getPresenterId();
        // A slot is found only if the share is already laid out, for example when the presenter
        // changes during it. It is then updated in place; otherwise the sharer waits in m_state
        // for the next layout.
        Slot* slot = m_state.screen_sharing ? m_state.getSlotByStream(Slot::kScreenShareStream) : nullptr;
        if (slot) {
            slot->setAttendee(m_state.sharing_presenter);
            notifySlotChanged(Slot::kScreenShareStream);
        }
    }
    if (auto* streamsController = streams()) {
        if (auto stream = streamsController->getStream(Slot::kScreenShareStream)) stream->start();
    }
}

void VideoController::screenSharingStopped() {
    CVN_DCHECK_MAIN_THREAD();
    if (auto* streamsController = streams()) {
        if (auto stream = streamsController->getStream(Slot::kScreenShareStream)) stream->stop();
    }
    layoutOnScreenSharing(false);
}

void VideoController::screenSharingPaused() {
    CVN_DCHECK_MAIN_THREAD();
    m_state.screen_sharing_paused = true;
    notifySlotChanged(Slot::kScreenShareStream);
}

void VideoController::screenSharingUnpaused() {
    CVN_DCHECK_MAIN_THREAD();
    m_state.screen_sharing_paused = false;
    notifySlotChanged(Slot::kScreenShareStream);
}

void VideoController::onScreenSharingModeChanged(int mode) {
    CVN_DCHECK_MAIN_THREAD();
    constexpr int kNone = 0, kPresentingScreen = 1, kPresentingWhiteboard = 2;
    // The presenting over, the meeting's window comes back from where the presenting had put it.
    if (mode == kNone && m_compactForPresenting) {
        leaveCompact();
        return;
    }
    // Presenting the screen that shows the meeting window: the window shrinks out of the way.
    const bool compact =
        mode == kPresentingWhiteboard ||
        (mode == kPresentingScreen && m_services.sharesMainWindowMonitor && m_services.sharesMainWindowMonitor());
    if (!compact) return;
    // Taken before setMode changes the mode. If the window was compact already by the user's
    // choice, the flag stays false and the end of the presenting does not enlarge it.
    const bool entering = m_state.mode != ViewMode::Compact;
    setMode(ViewMode::Compact, true);
    if (entering) m_compactForPresenting = true;
    updateConferenceMode(true);
}

void VideoController::onLobbyVisibilityChanged(bool shown) {
    CVN_DCHECK_MAIN_THREAD();
    if (shown) leaveCompact();
}

void VideoController::leaveCompact() {
    if (m_state.mode != ViewMode::Compact) return;
    if (m_state.before_compact_mode == ViewMode::Gallery && m_state.screen_sharing) {
        // Gallery comes back when the share ends.
        setMode(ViewMode::ActiveSpeaker, false);
        m_state.mode_before_sharing = ViewMode::Gallery;
        m_state.restore_after_sharing = true;
    } else {
        // Compact entered without a remembered mode falls back to ActiveSpeaker, since None is no
        // view to return to.
        const ViewMode before =
            m_state.before_compact_mode == ViewMode::None ? ViewMode::ActiveSpeaker : m_state.before_compact_mode;
        setMode(before, true);
    }
    updateConferenceMode(true);
}

void VideoController::onBroadcasterChanged(rz::types::SessionId id, rz::types::BroadcasterType type, bool started) {
    CVN_DCHECK_MAIN_THREAD();
    if (type != rz::types::BroadcasterType::Video || !m_lock) return;
    if (started) {
        m_state.broadcaster = id;
        m_state.mode_before_broadcast = m_state.mode;
        if (m_state.mode != ViewMode::ActiveSpeaker) {
            // Written directly and not through setMode, which would release the current lock and
            // clear slots_requested, so that the update below would be held back until a page
            // asked again.
            m_state.mode = ViewMode::ActiveSpeaker;
            updateConferenceMode(false);
        }
        // Asked while the old lock still stands, then passed on after the lock has changed. The
        // other handlers that use forceUpdateOnLock keep this order.
        const bool force = m_lock->forceUpdateOnLock(id);
        m_lock->toggleLockPresenter(id);
        updateConferenceMode(force);
        return;
    }
    if (id == m_state.broadcaster) {
        // The lock is released only if it still rests on the broadcaster; a lock that the user has
        // moved to someone else stays.
        if (m_lock->isLocked(id) && m_lock->hasLocked()) {
            const bool force = m_lock->forceUpdateOnLock(rz::types::SessionId());
            m_lock->unlockPresenterIfHasLocked();
            updateConferenceMode(force);
        }
        // Gallery is the one mode brought back. changeView resets mode_before_broadcast to None,
        // so a view chosen during the broadcast is not undone here.
        if (m_state.mode_before_broadcast == ViewMode::Gallery) {
            m_state.mode = ViewMode::Gallery;
            updateConferenceMode(false);
        }
    }
    m_state.broadcaster = rz::types::SessionId();
    m_state.mode_before_broadcast = ViewMode::None;
}

rz::types::SessionId VideoController::selfId() { return m_state.getSelfId(); }

void VideoController::videoPresenterStopped(const rz::types::SessionId& id) {
    CVN_DCHECK_MAIN_THREAD();
    if (id == selfId()) layoutOnSelfVideo(false);
}

void VideoController::videoPresenterChanged(unsigned, const rz::types::SessionId& id, bool flag) {
    CVN_DCHECK_MAIN_THREAD();
    if (!flag && id == selfId()) layoutOnSelfVideo(true);
}

void VideoController::onAttendeeChanged(rz::types::SessionId id, bool mediaChanged) {
    CVN_DCHECK_MAIN_THREAD();
    // Slots are refreshed for whoever changed; the part below concerns the local attendee alone,
    // whose video can take the preview place.
    applyAttendeeChanged(id, false);
    if (!mediaChanged || id != selfId()) return;
    layoutOnSelfVideo(m_services.selfSendsVideo && m_services.selfSendsVideo());
}

bool VideoController::layoutOnSelfVideo(bool on) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_state.self_video == on) return false;
    m_state.self_video = on;
    // The new value is kept in each mode, but just these two renegotiate the streams for it.
    if (m_state.mode != ViewMode::ActiveSpeaker && m_state.mode != ViewMode::Compact) return false;
    return updateConferenceMode(true);
}

void VideoController::sessionAttributeChanged(const rz::meeting::Attribute& attribute) {
    CVN_DCHECK_MAIN_THREAD();
    if (attribute.type() != rz::types::ConferenceAttributeType::VideoPolicy) return;
    const bool enabled = LayoutVars::Restriction::attendeeVideoEnabledFromAttribute(attribute.numericValue());
    if (enabled == m_state.restriction.attendeeVideoEnabled) return;
    m_state.restriction.attendeeVideoEnabled = enabled;
    // Unforced, so with an unchanged mode just the flags can go out. If Q&A mode already restricts
    // this attendee, disabling video changes no flag and nothing is sent.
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
    // Policies for groups other than speakers do not touch the lecture mode.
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
    // What went to the SDK raised no event of its own: the pages hear of a new mode or slot count here.
    if (config.mode != ViewMode::None) {
        const ViewMode before = m_state.mode;
        setMode(config.mode, true);
        const bool sent = updateConferenceMode(true);
        m_state.mode_before_broadcast = ViewMode::None;
        // Notified here only after a real send. When updateConferenceMode holds the mode back it
        // has already notified, and a second event would be superfluous.
        if (sent && m_state.mode != before) notifyStateChanged(true);
        return;
    }
    // The same count is skipped only if it was asked for since slots_requested was last cleared.
    // After a change of view even an equal count must pass, because it is what lets the mode reach
    // the SDK.
    if (config.requestedSlots == m_state.requested_slots && m_state.slots_requested) return;
    const uint32_t before = m_state.requested_slots;
    m_state.slots_requested = true;
    // fixSlotsCount turns 3 into 5 and 30 into 25, and 0 keeps the current count. The clamp holds
    // the result within 1 to 25 in the end.
    m_state.requested_slots = std::clamp(m_state.fixSlotsCount(config.requestedSlots), 1u, kMaxSlots);
    if (updateConferenceMode(true) && m_state.requested_slots != before) notifyStateChanged(true);
}

void VideoController::setViewMode(ViewMode mode) {
    CVN_DCHECK_MAIN_THREAD();
    changeView(VideoConfig{.mode = mode});
}

void VideoController::trackChangeView(ViewMode mode) {
    CVN_DCHECK_MAIN_THREAD();
    // Compares with the current mode, so it has to be called before the view is changed.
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
    // A page is as long as the grid. With 12 presenters and 5 in the grid 7 remain, and the step
    // is 5 or -5. With 5 of 5 the flag was out of date: it is cleared and the pages are told. The
    // casts keep 3 minus 5 at -2 instead of wrapping round.
    if (static_cast<int>(m_state.gallery_size) - k <= 0) {
        m_state.has_more_slots = false;
        notifyStateChanged(true);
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
    leaveCompact();
}

void VideoController::slotDoubleClick(Slot* slot) {
    CVN_DCHECK_MAIN_THREAD();
    if (!slot) {
        LOGS(Log::WRN, "[video] Clicked on undefined slot.");
        return;
    }
    const bool compact = m_state.mode == ViewMode::Compact;
    // In Compact this covers main as well, elsewhere the slots beside main. In Gallery, and for
    // main in ActiveSpeaker, a double click toggles full screen.
    if (compact || (slot != m_state.main_slot && m_state.mode != ViewMode::Gallery)) {
        if (!m_lock) return;
        if (slot->streamId == Slot::kScreenShareStream) {
            const bool force = m_lock->forceUpdateOnLock(rz::types::SessionId());
            // A share has no presenter to lock. It sits outside main while someone is locked, so
            // releasing the lock is what gives main back to it.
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
        // Set directly for the same reason as in onBroadcasterChanged: setMode would release the
        // lock before it can be toggled.
        m_state.mode = ViewMode::ActiveSpeaker;
        updateConferenceMode(false);
    }
    const bool force = m_lock->forceUpdateOnLock(id);
    m_lock->toggleLockPresenter(id);
    updateConferenceMode(force);
}

void VideoController::unlockPresenterIfHasLocked() {
    CVN_DCHECK_MAIN_THREAD();
    // Returns early without a lock, so that no needless update is sent.
    if (!m_lock || !m_lock->hasLocked()) return;
    const bool force = m_lock->forceUpdateOnLock(rz::types::SessionId());
    m_lock->unlockPresenterIfHasLocked();
    updateConferenceMode(force);
}

void VideoController::notifySlotChanged(int streamId) {
    CVN_DCHECK_MAIN_THREAD();
    slotChanged(streamId);
    notifyObjectStateChanged("meeting-slot-change", static_cast<unsigned>(streamId));
}

void VideoController::applyAttendeeChanged(rz::types::SessionId id, bool joined) {
    // One attendee can hold two places, as the local one does in main (stream 0) and in the
    // preview (stream 256), so both slots are refreshed.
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
    // The first pending attendee switches the notifications on; later ones find them running. This
    // must be tested before the insert, which makes the set non-empty.
    if (m_pending.empty()) listenAttendees(true);
    m_pending.insert(id);
}

bool VideoController::hasPending() const {
    CVN_DCHECK_MAIN_THREAD();
    return !m_pending.empty();
}

void VideoController::onAttendeeJoined(const rz::types::SessionId& id) {
    CVN_DCHECK_MAIN_THREAD();
    applyAttendeeJoined(id);
}

void VideoController::applyAttendeeJoined(rz::types::SessionId id) {
    CVN_DCHECK_MAIN_THREAD();
    // Joins of attendees that nobody waits for are ignored. A second notification for the same id
    // ends here too, since the first one erased it.
    if (!m_pending.contains(id)) return;
    LOGF(Log::EVT, "[video] Pending attendee joined : %u", id.value());
    applyAttendeeChanged(id, true);
    m_pending.erase(id);
    if (m_pending.empty()) cleanupPending();
}

// Reached when the last pending attendee has joined, or from the destructor if some never did, so
// that the attendee notifications do not keep a pointer to a destroyed controller.
void VideoController::cleanupPending() {
    m_pending.clear();
    listenAttendees(false);
}

}  // namespace Video
