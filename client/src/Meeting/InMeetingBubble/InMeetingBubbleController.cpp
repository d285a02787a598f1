/*
 * Folds signals from the lobby, audio, video and attendee controllers into one State of toolbar
 * hints and announces the result to the page. startup takes the lobby's visibility and waits for
 * the meeting status; the first started status looks up the other controllers, subscribes to them
 * and takes a snapshot. After that the handlers refresh cached inputs and rerun the rules that
 * depend on them. A Done flag that has become true is not cleared again, which is what ends a hint
 * for good. shutdown has to run before the owner lets go, because some slots and the timer own the
 * controller.
 */
#include "Meeting/InMeetingBubble/InMeetingBubbleController.h"

#include "Account/Plan/SubscriptionQuery.h"
#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Attendee/AttendeesQuery.h"
#include "Meeting/Attendee/ConferenceLobbyController.h"
#include "Meeting/Attendee/StatusInfo.h"
#include "Meeting/Audio/IAudioController.h"
#include "Meeting/Conference/IConference.h"
#include "Meeting/IMeetingController.h"
#include "Meeting/Lobby/ILobbyController.h"
#include "Meeting/Video/IVideoCallController.h"
#include "async/TaskList.h"
#include "async/Tasks/Tasks.h"

#include "cvn_common/Log/Logger.h"

#include <boost/locale/message.hpp>
#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

namespace Meeting {

namespace {

using VideoReason = IVideoCallController::State::DisabledReason;

// The bare pointer keeps nothing alive, so callers use it at once and store only the shared
// controller they get from it.
IConference* bubbleConference() {
    const auto meetings = getMeetingController();
    return meetings ? meetings->getConference() : nullptr;
}

std::shared_ptr<IAudioController> conferenceAudio() {
    auto* conference = bubbleConference();
    return conference ? conference->getAudioController() : nullptr;
}

std::shared_ptr<IVideoCallController> conferenceVideoCall() {
    auto* conference = bubbleConference();
    return conference ? conference->getVideoCallController() : nullptr;
}

}  // namespace

InMeetingBubbleController::InMeetingBubbleController() : WithStateChangedSignal("meeting-bubble-change") {}

// A boost connection does not disconnect when it is destroyed. The slots that capture a bare this
// would otherwise call into a dead object.
InMeetingBubbleController::~InMeetingBubbleController() {
    m_meetingStatusConnection.disconnect();
    m_lobbyVisibilityConnection.disconnect();
    m_attendeesCounterConnection.disconnect();
    m_attendeeChangedConnection.disconnect();
    m_audioStateConnection.disconnect();
    m_videoCallConnection.disconnect();
    m_conferenceLobbyConnection.disconnect();
    if (m_securityCodeTimer) m_securityCodeTimer->cancelled = true;
}

// Connects just the lobby and the meeting status; everything else waits for
// onMeetingStatusChanged. A null subscription counts as one without a meeting password, so the
// security-code hint stays off.
void InMeetingBubbleController::startup(bool host, std::shared_ptr<web::Subscription> subscription) {
    CVN_DCHECK_MAIN_THREAD();
    m_started = true;
    m_isHost = host;
    m_securityCodeRequired = subscription && SubscriptionQuery::hasMeetingPassword(subscription);
    const auto meetings = getMeetingController();
    const auto lobby = meetings ? meetings->getLobby() : nullptr;
    if (lobby) {
        m_lobbyVisibilityConnection = lobby->connectVisibility([this](bool shown) { onLobbyVisibilityChanged(shown); });
        // The baseline for onLobbyVisibilityChanged, which drops a report equal to this value and
        // treats the first different one as the first show or hide.
        m_lobbyShown = lobby->isShown();
    } else {
        LOGF(Log::FLT, "[InMeetingBubbleController] no valid LobbyController found");
    }
    if (meetings)
        m_meetingStatusConnection =
            meetings->connectMeetingStatus([this](bool started) { onMeetingStatusChanged(started); });
}

// The two attendee-manager slots and a pending timer hold shared references to this object, so
// dropping the owner's pointer alone would leave it alive and listening. The video connection is
// cut through enableVideoWatcher, which also releases the video controller.
void InMeetingBubbleController::shutdown() {
    CVN_DCHECK_MAIN_THREAD();
    m_started = false;
    cancelTimer();
    m_meetingStatusConnection.disconnect();
    m_attendeesCounterConnection.disconnect();
    m_attendeeChangedConnection.disconnect();
    m_lobbyVisibilityConnection.disconnect();
    m_audioStateConnection.disconnect();
    m_conferenceLobbyConnection.disconnect();
    m_attendees.reset();
    m_audio.reset();
    m_conferenceLobby.reset();
    enableVideoWatcher(false);
}

// Acts on the first start only: false is ignored, and the connection is cut at once so that a
// later start cannot connect the slots below a second time.
void InMeetingBubbleController::onMeetingStatusChanged(bool started) {
    if (!started) return;
    m_meetingStatusConnection.disconnect();

    m_attendees = Attendee::getAttendeeManager();
    if (m_attendees) {
        // These two keep the controller alive until shutdown cuts them.
        m_attendeesCounterConnection =
            m_attendees->countChanged.connect([self = shared_from_this()] { self->onAttendeesCounterChanged(); });
        m_attendeeChangedConnection = m_attendees->attendeeChanged.connect(
            [self = shared_from_this()](rz::types::SessionId id, Attendee::ChangedReason reason) {
                self->onConferenceAttendeeChanged(id, reason);
            });
        // Set before the steps below, since checkWaitingList and the mute rule both read
        // m_selfHost.
        m_selfHost = m_attendees->isSelfHost();
        m_videoPresenters = m_attendees->getVideoPresentersCount();
    } else {
        LOGF(Log::FLT, "[InMeetingBubbleController] no valid AttendeeManager found");
    }

    m_audio = conferenceAudio();
    if (m_audio) {
        m_audioStateConnection = m_audio->connectStateChanged([this] { onAudioCallStateChanged(); });
        const auto audio = m_audio->stateView();
        m_mutedNotStrict = audio.muted && !audio.mutedStrict;
        // m_qaState begins at 0, so Q&A that is already on when the meeting starts counts as just
        // switched on.
        applyQA();
    } else {
        LOGF(Log::FLT, "[InMeetingBubbleController] no valid AudioController found");
    }

    m_conferenceLobby = Attendee::getConferenceLobby();
    if (m_conferenceLobby) {
        m_conferenceLobbyConnection = m_conferenceLobby->changed.connect([this] { onConferenceLobbyChanged(); });
        checkWaitingList();
        applyWaitingListRule();
    } else {
        LOGF(Log::FLT, "[InMeetingBubbleController] no valid ConferenceLobbyController found");
    }

    // The video watcher is switched on only here, so the video hint needs the lobby on screen at
    // the start. Enabling it reads the video flags that applyVideoRule needs next. If the audio
    // bubble has already ended, the rule yields false and the watcher goes off again.
    if (m_lobbyShown) {
        if (m_audioBubbleDone) {
            m_state.audioBubble.muteShown = false;
        } else if (m_mutedNotStrict && !m_selfHost) {
            m_state.audioBubble.muteShown = true;
        }
        enableVideoWatcher(true);
        applyVideoRule();
        if (m_audioBubbleDone) enableVideoWatcher(false);
    }
    notifyStateChanged(true);
}

// The hint belongs to the step from 0 to a nonzero state and lasts while that state stays the
// same. For example 0 to 1 sets m_qaJustEnabled, a repeated 1 keeps it, and 1 to 2 clears it.
// Without an audio controller a default view is used.
void InMeetingBubbleController::applyQA() {
    const auto audio = m_audio ? m_audio->stateView() : IAudioController::StateView();
    if (audio.qaState != m_qaState) {
        m_qaJustEnabled = m_qaState == 0 && audio.qaState != 0;
        m_qaState = audio.qaState;
    }
    m_state.qaBubbleShown = audio.audioCallStarted && m_qaJustEnabled;
}

// Works on cached values alone, so readVideo and the presenter count must be refreshed before it
// is called.
void InMeetingBubbleController::applyVideoRule() {
    m_state.audioBubble.videoShown =
        !m_audioBubbleDone && m_videoAllowed && !m_selfVideoStarted && m_videoPresenters > 0;
}

// Recomputes the flag from scratch and knows nothing of an earlier close. A closed bubble
// therefore returns the next time this runs with someone waiting and the lobby hidden.
void InMeetingBubbleController::applyWaitingListRule() {
    m_state.waitingListBubbleShown = !m_lobbyShown && !m_waitingAttendees.empty();
}

// Connected from startup on, so it can run before the meeting has started and end a hint before it
// was ever shown.
void InMeetingBubbleController::onLobbyVisibilityChanged(bool shown) {
    if (shown == m_lobbyShown) return;
    m_lobbyShown = shown;
    const State before = m_state;
    if (!m_audioBubbleDone) {
        // The first hiding of the lobby ends the audio bubble.
        m_audioBubbleDone = !shown;
        if (shown) {
            if (m_mutedNotStrict && !m_selfHost && !m_state.audioBubble.muteShown) m_state.audioBubble.muteShown = true;
        } else {
            m_state.audioBubble.muteShown = false;
        }
        if (shown) {
            applyVideoRule();
        } else {
            m_state.audioBubble.videoShown = false;
            enableVideoWatcher(false);
        }
    }
    if (!m_securityCodeDone) {
        // A lobby that shows first ends the security-code bubble; one that hides first lets it show.
        m_securityCodeDone = shown;
        applySecurityCodeBubble();
    }
    applyWaitingListRule();
    // One hide can end the audio hints and bring up two others; comparing with the copy taken
    // above gives a single announcement for all of them, or none.
    if (before.audioBubble.muteShown != m_state.audioBubble.muteShown ||
        before.audioBubble.videoShown != m_state.audioBubble.videoShown ||
        before.securityCodeBubbleShown != m_state.securityCodeBubbleShown ||
        before.waitingListBubbleShown != m_state.waitingListBubbleShown)
        notifyStateChanged(true);
}

void InMeetingBubbleController::onAudioCallStateChanged() {
    if (!m_audio) return;
    const State before = m_state;
    const auto audio = m_audio->stateView();
    const bool mutedNotStrict = audio.muted && !audio.mutedStrict;
    // Only a change of the combined value counts. Going from a strict mute to a plain one is such
    // a change, false to true, and shows the hint though the user was muted all along.
    if (mutedNotStrict != m_mutedNotStrict && !m_audioBubbleDone) {
        m_mutedNotStrict = mutedNotStrict;
        // Unmuting leaves the hint as it is.
        if (mutedNotStrict && !m_selfHost && !m_state.audioBubble.muteShown) m_state.audioBubble.muteShown = true;
    }
    applyQA();
    if (before.audioBubble.muteShown != m_state.audioBubble.muteShown || before.qaBubbleShown != m_state.qaBubbleShown)
        notifyStateChanged(true);
}

// NoDevice and ByUser count as allowed; any other reason except None blocks the hint. Both flags
// are stored before returning, and without a video controller they keep their last values.
bool InMeetingBubbleController::readVideo() {
    if (!m_videoCall) return false;
    const auto& video = m_videoCall->getState();
    const bool allowed = video.disabledReason == VideoReason::None || video.disabledReason == VideoReason::NoDevice ||
                         video.disabledReason == VideoReason::ByUser;
    const bool changed = allowed != m_videoAllowed || video.selfVideoStarted != m_selfVideoStarted;
    m_videoAllowed = allowed;
    m_selfVideoStarted = video.selfVideoStarted;
    return changed;
}

// Safe to call repeatedly with the same value, which the many callers that switch it off rely on.
// Switching off drops the controller but leaves the cached flags.
void InMeetingBubbleController::enableVideoWatcher(bool on) {
    if (on == m_videoWatcherEnabled) return;
    if (on) {
        m_videoCall = conferenceVideoCall();
        if (m_videoCall) {
            m_videoCallConnection = m_videoCall->connectStateChanged([this] { onVideoCallStateChanged(); });
            readVideo();
        } else {
            LOGF(Log::FLT, "[InMeetingBubbleController] no valid VideoCallController found");
        }
    } else {
        m_videoCallConnection.disconnect();
        m_videoCall.reset();
    }
    // Set even when no video controller was found, so the lookup is not repeated until the watcher
    // has been switched off.
    m_videoWatcherEnabled = on;
}

void InMeetingBubbleController::onVideoCallStateChanged() {
    // readVideo comes first so that the cached flags are refreshed even when the audio bubble is
    // done.
    if (!readVideo() || m_audioBubbleDone) return;
    const bool before = m_state.audioBubble.videoShown;
    applyVideoRule();
    if (before != m_state.audioBubble.videoShown) notifyStateChanged(true);
}

// The presenter count is followed only while the watcher runs. The waiting-list rule runs only if
// the set of waiting people changed, so a closed bubble stays closed when merely the count signal
// fires. The announcement goes out in either case.
void InMeetingBubbleController::onAttendeesCounterChanged() {
    if (m_videoWatcherEnabled && m_attendees) {
        const unsigned presenters = m_attendees->getVideoPresentersCount();
        if (presenters != m_videoPresenters) {
            m_videoPresenters = presenters;
            applyVideoRule();
            if (m_audioBubbleDone) enableVideoWatcher(false);
        }
    }
    if (checkWaitingList()) applyWaitingListRule();
    notifyStateChanged(true);
}

// Reacts to the user's own role change alone. m_selfHost is updated before checkWaitingList, which
// then fills the set for a new host or empties it for a former one.
void InMeetingBubbleController::onConferenceAttendeeChanged(rz::types::SessionId id, int32_t reason) {
    if (!m_attendees || id != m_attendees->getSelfId() || reason != Attendee::Role) return;
    const bool selfHost = m_attendees->isSelfHost();
    if (selfHost == m_selfHost) return;
    m_selfHost = selfHost;
    if (!checkWaitingList()) return;
    const bool before = m_state.waitingListBubbleShown;
    applyWaitingListRule();
    if (before != m_state.waitingListBubbleShown) notifyStateChanged(true);
}

void InMeetingBubbleController::onConferenceLobbyChanged() {
    if (!checkWaitingList()) return;
    const bool before = m_state.waitingListBubbleShown;
    applyWaitingListRule();
    if (before != m_state.waitingListBubbleShown) notifyStateChanged(true);
}

// Refreshes the set of waiting people and returns true when it changed; callers then run
// applyWaitingListRule. For anyone but a host the set is kept empty.
bool InMeetingBubbleController::checkWaitingList() {
    if (!m_selfHost) {
        if (m_waitingAttendees.empty()) return false;
        m_waitingAttendees.clear();
        return true;
    }
    std::set<rz::types::SessionId> waiting;
    const auto lobby = Attendee::getConferenceLobby();
    // With no conference lobby or waitingListHost off, the set stays empty, which the rule treats
    // as nobody waiting.
    if (lobby && lobby->waitingListHost)
        for (const auto& id : Attendee::AttendeesQuery::getInLobbyAttendees()) waiting.insert(id);
    if (waiting == m_waitingAttendees) return false;
    m_waitingAttendees = std::move(waiting);
    if (!m_waitingAttendees.empty()) {
        StatusInfo info;
        info.ids = m_waitingAttendees;
        info.queryNames();
        const std::string one = boost::locale::gettext("%s is waiting in the Meeting lobby.");
        const std::string several = boost::locale::gettext("%s are waiting in the Meeting lobby.");
        // All three wordings are prepared and getMessage picks one. ngettext needs the real number
        // to choose the plural form, so 7 people select the second text.
        const std::string many = boost::locale::ngettext("1 attendee is waiting in the Meeting lobby.",
                                                         "%d attendees are waiting in the Meeting lobby.",
                                                         static_cast<long>(m_waitingAttendees.size()));
        // An emptied set keeps the last message.
        m_state.waitingListBubbleMessage = info.getMessage(one.c_str(), several.c_str(), many.c_str());
    }
    return true;
}

void InMeetingBubbleController::action(BubbleType type, BubbleAction act) {
    CVN_DCHECK_MAIN_THREAD();
    if (type == BubbleType::Audio && act == BubbleAction::Close) {
        // Set even if no hint is showing, so a close in advance also keeps later mute and video
        // changes from raising one.
        m_audioBubbleDone = true;
        const bool shown = m_state.audioBubble.muteShown || m_state.audioBubble.videoShown;
        m_state.audioBubble.muteShown = false;
        m_state.audioBubble.videoShown = false;
        enableVideoWatcher(false);
        if (shown) notifyStateChanged(true);
        return;
    }
    if (type == BubbleType::QA && act == BubbleAction::Close) {
        // m_qaJustEnabled stays set, so the next audio state change during the call can show the
        // hint again.
        m_state.qaBubbleShown = false;
        notifyStateChanged(true);
        return;
    }
    if (type == BubbleType::WaitingList && act == BubbleAction::Press) {
        if (const auto meetings = getMeetingController()) meetings->toggleAttendeeList(true);
        return;
    }
    if (type == BubbleType::WaitingList && act == BubbleAction::Close) {
        m_state.waitingListBubbleShown = false;
        notifyStateChanged(true);
        return;
    }
    if (type == BubbleType::SecurityCode && act == BubbleAction::Close) {
        m_securityCodeDone = true;
        if (applySecurityCodeBubble()) notifyStateChanged(true);
    }
}

// Returns true when the visibility changed, which tells the caller to announce it. m_isHost is the
// role given to startup; later role changes do not matter here.
bool InMeetingBubbleController::applySecurityCodeBubble() {
    const bool show = !m_securityCodeDone && m_isHost && m_securityCodeRequired;
    if (show == m_state.securityCodeBubbleShown) return false;
    m_state.securityCodeBubbleShown = show;
    if (!show) {
        cancelTimer();
    } else if (!m_securityCodeTimer) {
        // The callback owns the controller, so it stays alive until the job has run or been
        // cancelled. shared_from_this also requires that a shared_ptr already owns this object.
        m_securityCodeTimer = std::make_shared<async::deferTask>(
            kSecurityCodeBubbleMs, [self = shared_from_this()] { self->onSecurityCodeTimeout(); });
        async::add_task(m_securityCodeTimer);
        // Its first step starts its clock now.
        (*m_securityCodeTimer)();
    }
    return true;
}

void InMeetingBubbleController::cancelTimer() {
    if (!m_securityCodeTimer) return;
    // Dropped here, the job would keep its reference to us until its next step.
    const auto timer = std::move(m_securityCodeTimer);
    // The member is already empty at this point, so a nested call would find no timer and return.
    timer->cancel();
}

// Clearing the member first makes the cancelTimer call inside applySecurityCodeBubble a no-op, so
// the running job does not cancel itself.
void InMeetingBubbleController::onSecurityCodeTimeout() {
    // The job ends with this call.
    m_securityCodeTimer.reset();
    m_securityCodeDone = true;
    if (applySecurityCodeBubble()) notifyStateChanged(true);
}

std::shared_ptr<IInMeetingBubbleController> getInMeetingBubbleController() {
    const auto meetings = getMeetingController();
    auto* conference = meetings ? meetings->getConference() : nullptr;
    return conference ? conference->getInMeetingBubbleController() : nullptr;
}

}  // namespace Meeting
