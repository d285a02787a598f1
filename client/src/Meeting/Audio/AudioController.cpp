/*
 * Keeps the audio state of the local attendee in a meeting and publishes it to script: the
 * computer-audio call, the mute of the line and the soft mute used while shared sound plays.
 * Requests to start, stop or mute set an in-progress flag and call the session; the outcome
 * returns later through the voip handlers or an attendee change, which clear the flag and settle
 * the state. The mute flags are therefore copied from the attendee, not assumed from the request.
 * Collaborators are reached through functions in m_env, and an unset one is skipped or replaced by
 * a fallback.
 */
#include "Meeting/Audio/AudioController.h"

#include "Account/Plan/SubscriptionQuery.h"
#include "Meeting/Attendee/ConferenceAttendee.h"
#include "Meeting/Audio/SessionStateSummary.h"
#include "Meeting/Conference/IConference.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Meeting/IMeetingController.h"
#include "Meeting/Lobby/ILobbyController.h"
#include "Meeting/ScreenSharing/IScreenSharingController.h"
#include "Meeting/ScreenSharing/ISoundSharingController.h"
#include "Notifications/Center/Notification.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/locale/message.hpp>

namespace Meeting {

namespace {

// The fallback takes the return type of the function and is evaluated by the caller even when the
// function is set, so it should be cheap and free of side effects.
template <class F, class... A>
auto callOr(const F& fn, decltype(fn(std::declval<A>()...)) fallback, A&&... args) {
    return fn ? fn(std::forward<A>(args)...) : fallback;
}

}  // namespace

// --- the state record -------------------------------------------------------------------------------------------

const char* AudioController::toString(State::Mode mode) { return mode == State::Mode::Mute ? "mute" : "audio"; }

const char* AudioController::toString(State::QAState state) {
    switch (state) {
        case State::QAState::Enabled:
            return "enabled";
        case State::QAState::Active:
            return "active";
        default:
            return "none";
    }
}

const char* AudioController::toString(State::SoftMute mode) {
    switch (mode) {
        case State::SoftMute::Microphone:
            return "microphone";
        case State::SoftMute::SoundSharing:
            return "soundsharing";
        case State::SoftMute::All:
            return "all";
        default:
            return "none";
    }
}

// Reverses toString() for soft mute modes. Unknown text gives None, which setSoftMuteMode()
// ignores, so a misspelt mode changes nothing.
AudioController::State::SoftMute AudioController::softMuteFromString(const std::string& text) {
    if (text == "microphone") return State::SoftMute::Microphone;
    if (text == "soundsharing") return State::SoftMute::SoundSharing;
    if (text == "all") return State::SoftMute::All;
    return State::SoftMute::None;
}

// Enums travel as the texts from toString(), so both those texts and the keys are part of what
// script sees.
sciter::value AudioController::State::toScript() const {
    sciter::value v = sciter::value::make_map();
    v.set_item("mode", sciter::value(toString(mode)));
    v.set_item("audioCallStarted", sciter::value(audioCallStarted));
    v.set_item("audioCallInProgress", sciter::value(audioCallInProgress));
    v.set_item("welcomeInProgress", sciter::value(welcomeInProgress));
    v.set_item("dialoutInProgress", sciter::value(dialoutInProgress));
    v.set_item("soundSharingStarted", sciter::value(soundSharingStarted));
    v.set_item("temporarilyUnmuted", sciter::value(temporarilyUnmuted));
    v.set_item("muted", sciter::value(muted));
    v.set_item("mutedStrict", sciter::value(mutedStrict));
    v.set_item("muteInProgress", sciter::value(muteInProgress));
    v.set_item("qaState", sciter::value(toString(qaState)));
    v.set_item("softMuteMode", sciter::value(toString(softMuteMode)));
    v.set_item("softMuteState", sciter::value(toString(softMuteState)));
    return v;
}

// --- life cycle ---------------------------------------------------------------------------------------------------

std::shared_ptr<AudioController> AudioController::create(uint32_t mediaFlags, Env env) {
    // Construction takes two steps because weak_from_this() is empty inside a constructor. The
    // shared pointer must own the object before initialize() builds its slots, or their lock()
    // would fail and they would do nothing.
    std::shared_ptr<AudioController> controller(new AudioController(mediaFlags, std::move(env)));
    controller->initialize(mediaFlags);
    return controller;
}

AudioController::AudioController(uint32_t /*mediaFlags*/, Env env)
    : Controllers::WithStateChangedSignal("meeting-audio-change"), m_env(std::move(env)) {}

// The destructor asks again in order to remove its listeners, so this must give the same object,
// still alive, for the whole life of the controller.
MeetingEvents& AudioController::events() { return m_env.events ? *m_env.events : getMeetingEvents(); }

void AudioController::initialize(uint32_t mediaFlags) {
    auto& ev = events();
    ev.session.addListener(static_cast<rz::SessionNotificationsNullDelegate*>(this));
    ev.bundledAttendee.addListener(static_cast<rz::BundledAttendeeNotificationsNullDelegate*>(this));
    ev.voip.addListener(static_cast<rz::VoIPNotificationsNullDelegate*>(this));

    // The slots hold a weak reference: the controller may go before the signal's owner.
    const std::weak_ptr<AudioController> weak = weak_from_this();
    if (auto lobby = callOr(m_env.lobby, std::shared_ptr<ILobbyController>())) {
        m_lobbyConnection = lobby->connectVisibility([weak](bool visible) {
            if (auto self = weak.lock()) self->onLobbyVisibilityChanged(visible);
        });
        // The current visibility is needed before recomputeMode() below, which counts a visible
        // lobby as a reason for mute mode.
        m_lobbyVisible = lobby->isShown();
    }
    if (auto meeting = callOr(m_env.meetingController, std::shared_ptr<IMeetingController>())) {
        m_meetingStatusConnection = meeting->connectMeetingStatus([weak](bool active) {
            if (auto self = weak.lock()) self->onMeetingStatusChanged(active);
        });
    }
    if (m_env.connectDialoutChanged) {
        m_dialoutConnection = m_env.connectDialoutChanged([weak] {
            if (auto self = weak.lock()) self->onDialoutChanged();
        });
    }
    m_summary = std::make_shared<SessionStateSummary>();
    if (m_env.applyDevices) m_env.applyDevices();

    // Bit 0 says that a call is already up: flags of 3 give 3 & 1 = 1 and start as started, flags
    // of 2 give 0. The mode and the custom volume below depend on it.
    m_state.audioCallStarted = (mediaFlags & 1u) != 0;
    if (recomputeMode()) notifyStateChangedAsync(true);
    if (m_state.audioCallStarted && m_env.applyCustomVolume) m_env.applyCustomVolume();
}

// The listeners were added as plain pointers, unlike the slots with their weak reference, so they
// must be removed here or the event sources would call into a destroyed object. Each removal uses
// the same cast as in initialize(), since the base pointers may differ in address.
AudioController::~AudioController() {
    m_lobbyConnection.disconnect();
    m_meetingStatusConnection.disconnect();
    m_dialoutConnection.disconnect();
    m_attendeeConnection.disconnect();
    m_soundSharingConnection.disconnect();
    m_soundSharing.reset();
    auto& ev = events();
    ev.session.removeListener(static_cast<rz::SessionNotificationsNullDelegate*>(this));
    ev.bundledAttendee.removeListener(static_cast<rz::BundledAttendeeNotificationsNullDelegate*>(this));
    ev.voip.removeListener(static_cast<rz::VoIPNotificationsNullDelegate*>(this));
    if (m_summary) m_summary->stop();
    m_summary.reset();
}

// Chooses what the audio button offers: mute when the lobby is shown, a line is bundled or a call
// is up or changing, otherwise starting audio. It returns true only when the mode changed and
// leaves the notification to the caller. For example, with no lobby and no call, the end of
// bundling turns Mute into Audio.
bool AudioController::recomputeMode() {
    const auto mode = (m_lobbyVisible || m_bundling || m_state.audioCallStarted || m_state.audioCallInProgress)
                          ? State::Mode::Mute
                          : State::Mode::Audio;
    if (mode == m_state.mode) return false;
    m_state.mode = mode;
    return true;
}

// --- collaborators ------------------------------------------------------------------------------------------------

std::shared_ptr<AudioController::Session> AudioController::getSDKVoIP() {
    auto session = callOr(m_env.session, std::shared_ptr<Session>());
    // A session without VoIP also gives null, so one check is enough for callers.
    if (!session || !session->hasVoIP()) return nullptr;
    return session;
}

// Gives the attendee object that takes commands such as mute or a question request, while
// getSelf() gives the manager's view from which the state is read. The lookup depends on m_selfId,
// which is filled in when the meeting becomes active.
std::shared_ptr<AudioController::SdkAttendee> AudioController::sdkGetSelf() {
    auto session = callOr(m_env.session, std::shared_ptr<Session>());
    if (!session || !session->isActive()) return nullptr;
    return session->getAttendee(m_selfId);
}

std::shared_ptr<Attendee::ConferenceAttendee> AudioController::getSelf() {
    auto manager = callOr(m_env.attendeeManager, std::shared_ptr<Attendee::IAttendeeManager>());
    return manager ? manager->getSelf() : nullptr;
}

// Without a meeting or a conference the answer is false, so the stricter rules for ordinary
// attendees apply.
bool AudioController::isHost() {
    auto meeting = callOr(m_env.meetingController, std::shared_ptr<IMeetingController>());
    auto* conference = meeting ? meeting->getConference() : nullptr;
    return conference && conference->isHost();
}

bool AudioController::checkMicrophonePermission() {
    CVN_DCHECK_MAIN_THREAD();
    // With no permission function set, the microphone counts as permitted.
    return callOr(m_env.microphonePermission, true);
}

// --- the computer-audio call --------------------------------------------------------------------------------------

void AudioController::startAudioCall(bool withLobby) {
    CVN_DCHECK_MAIN_THREAD();
    // A call that is up, starting or stopping makes this a no-op, so repeated clicks send one
    // request.
    if (m_state.audioCallStarted || m_state.audioCallInProgress) return;
    if (!checkMicrophonePermission()) return;
    LOGF(Log::INF, "[AudioController] startAudioCall, with lobby: %s", withLobby ? "yes" : "no");
    // Only shows the lobby: no call is started and the state is not touched here. The mode follows
    // when the visibility slot reports the lobby.
    if (withLobby) {
        if (auto lobby = callOr(m_env.lobby, std::shared_ptr<ILobbyController>())) lobby->show(true, false);
        return;
    }
    if (auto session = callOr(m_env.session, std::shared_ptr<Session>())) {
        if (session->hasVoIP() && session->isVoIPCallActive()) {
            LOGS(Log::INF, "[AudioController] call already started");
        } else if (session->hasVoIP()) {
            // Set before voipStart(), because voipStartFailed() returns early when the flag is
            // clear; a failure reported during the call would otherwise leave the flag set for
            // good.
            m_state.audioCallInProgress = true;
            LOGS(Log::INF, "[AudioController] start call");
            session->voipStart();
        } else {
            LOGS(Log::FLT, "[AudioController] no valid RZ VoIP feature found");
        }
    }
    notify();
}

void AudioController::stopAudioCall() {
    CVN_DCHECK_MAIN_THREAD();
    // audioCallStarted stays true until voipStopped() arrives; only the in-progress flag marks the
    // time between.
    if (!m_state.audioCallStarted || m_state.audioCallInProgress) return;
    if (auto session = callOr(m_env.session, std::shared_ptr<Session>())) {
        if (session->hasVoIP() && session->isVoIPCallActive()) {
            if (m_env.trackInMeeting) m_env.trackInMeeting("disconnect_audio", "", "");
            m_state.audioCallInProgress = true;
            LOGS(Log::INF, "[AudioController] stop call");
            session->voipStop();
        } else {
            LOGS(Log::FLT, "[AudioController] call already stopped");
        }
    }
    notify();
}

// Does not ask for audioCallInProgress, so a call that startAudioCall() did not begin is taken
// over as well. A repeated notification is dropped by the first check, which keeps the welcome
// flag from being raised again.
void AudioController::voipStarted() {
    if (m_state.audioCallStarted) return;
    m_state.audioCallStarted = true;
    m_state.audioCallInProgress = false;
    m_state.welcomeInProgress = true;
    m_state.mode = State::Mode::Mute;
    if (m_env.applyCustomVolume) m_env.applyCustomVolume();
    notify();
}

void AudioController::voipStartFailed() {
    if (!m_state.audioCallInProgress) return;
    m_state.audioCallInProgress = false;
    notify();
}

// The call is still up, so audioCallStarted keeps its value and stopAudioCall() can be tried
// again.
void AudioController::voipStopFailed() {
    if (!m_state.audioCallInProgress) return;
    m_state.audioCallInProgress = false;
    notify();
}

void AudioController::voipWelcomePlayed() {
    if (!m_state.welcomeInProgress) return;
    m_state.welcomeInProgress = false;
    notify();
}

// Ends the call state and turns a soft mute into a mute of the line, so that an attendee who was
// only soft-muted is not left with an open line. audioCallStarted must be cleared first: while it
// is true and sound is shared, muteSelf() would take the soft path again. With Microphone
// soft-muted and the line open, this requests a line mute and then sends soft mode 0.
void AudioController::voipStopped() {
    if (!m_state.audioCallStarted) return;
    m_state.audioCallStarted = false;
    m_state.audioCallInProgress = false;
    m_state.welcomeInProgress = false;
    if (softMuted()) {
        m_state.softMuteState = State::SoftMute::None;
        // With no call up, the toggle mutes the whole line.
        if (!m_state.muted) toggleMuteSelfImpl(false);
        commitSoftMute();
    }
    // Both call flags are now false, so the mode becomes Audio unless the lobby is shown or a line
    // is bundled.
    recomputeMode();
    notify();
}

// --- mute -----------------------------------------------------------------------------------------------------------

void AudioController::toggleMuteSelf() {
    CVN_DCHECK_MAIN_THREAD();
    if (!checkMicrophonePermission()) return;
    // The event names the action about to happen, taken from the current mute flag, so it has to
    // be sent before the toggle. It is sent only while the lobby is visible.
    trackMicToggleEvent();
    toggleMuteSelfImpl(false);
}

void AudioController::trackMicToggleEvent() {
    if (!m_lobbyVisible || !m_env.trackEnterMeeting) return;
    m_env.trackEnterMeeting("mic_toggle", m_state.muted ? "unmute" : "mute");
}

// Decides whether the attendee may change the line, then leaves the work to muteSelf(). It returns
// true only when a mute or unmute request went to the SDK attendee; a refusal, a question request
// and a soft mute all return false. convertMuteMode() relies on that difference.
bool AudioController::toggleMuteSelfImpl(bool withPrompt) {
    if (isHost()) return muteSelf(withPrompt);
    auto self = getSelf();
    if (!self) {
        LOGS(Log::FLT, "No self attendee found");
        return false;
    }
    // Room -1 is the main conference. An attendee who has been given the talk skips this branch
    // and goes on to the ordinary checks.
    if (self->conferenceRoom() == -1 && m_qaMode && !self->hasQATalk() && m_muteStrict) {
        // A strictly muted listener of a Q&A session raises or lowers the question instead.
        if (auto sdkSelf = sdkGetSelf()) sdkSelf->qaRequest(!sdkSelf->hasQARequest());
        return false;
    }
    // Both flags are needed: under a strict mute a line that is still open may be muted, but a
    // muted one may not be opened.
    if (m_muteActual && m_muteStrict) {
        if (m_env.showNotification) {
            Notifications::Notification n;
            n.action = 0;
            n.text = boost::locale::gettext("Host has muted the conference, your line can not be unmuted");
            m_env.showNotification(std::move(n));
        }
        return false;
    }
    return muteSelf(withPrompt);
}

// Works as a toggle in spite of its name: the direction comes from m_state.muted. The caller must
// have checked the host's restrictions, since none are checked here.
bool AudioController::muteSelf(bool withPrompt) {
    // One request at a time: until the attendee change arrives, m_state.muted still holds the old
    // value and a second toggle would repeat the same direction.
    if (m_state.muteInProgress) return false;
    // Applies only to an open line; a muted one goes on to the real unmute below. With
    // softMuteMode Microphone, the first toggle sets softMuteState to Microphone and sends 1, the
    // next sets None and sends 0.
    if (m_state.audioCallStarted && m_state.soundSharingStarted && m_state.softMuteMode != State::SoftMute::All &&
        !m_state.muted) {
        // The line stays open so that the shared sound goes on.
        m_state.softMuteState = softMuted() ? State::SoftMute::None : m_state.softMuteMode;
        commitSoftMute();
        notify();
        return false;
    }
    auto sdkSelf = sdkGetSelf();
    if (!sdkSelf) {
        LOGS(Log::FLT, "[AudioController] no valid SDK self attendee found");
        return false;
    }
    // Raised before the SDK call so that an answer arriving during it can clear the flag.
    // m_state.muted is left alone until commitMute() reads the result from the attendee.
    m_state.muteInProgress = true;
    if (m_state.muted) {
        sdkSelf->unmuteWithPrompt(withPrompt);
    } else {
        sdkSelf->muteWithPrompt(withPrompt);
    }
    notify();
    return true;
}

void AudioController::commitSoftMute() {
    auto voip = getSDKVoIP();
    if (!voip) {
        LOGS(Log::FLT, "[AudioController] no valid RZ VoIP feature found");
        return;
    }
    // None and All both send 0, because All is carried out by muting the line itself.
    unsigned int mode = 0;
    if (m_state.softMuteState == State::SoftMute::Microphone) mode = 1;
    if (m_state.softMuteState == State::SoftMute::SoundSharing) mode = 2;
    voip->setSoftMuteMode(mode);
}

// softMuteMode is what a mute should silence, softMuteState what is silenced now. None makes sense
// only for the second, so it is refused here.
void AudioController::setSoftMuteMode(State::SoftMute mode) {
    CVN_DCHECK_MAIN_THREAD();
    if (mode == State::SoftMute::None || mode == m_state.softMuteMode) return;
    m_state.softMuteMode = mode;
    // The new mode must be stored before this, as convertMuteMode() and muteSelf() both read it.
    convertMuteMode(mode != State::SoftMute::All);
    notify();
}

// Moves an existing mute between the line and the soft mute when the mode or the sound sharing
// changes. Towards soft mute it opens a muted line and silences only the chosen source; in the
// other direction it drops the soft mute and mutes the line. An attendee who is not muted at all
// stays so.
void AudioController::convertMuteMode(bool toSoftMute) {
    if (toSoftMute) {
        if (m_state.soundSharingStarted && m_state.muted && m_state.softMuteMode != State::SoftMute::All &&
            !m_muteStrict) {
            // The soft mute is set only if the unmute request was really sent. With a request
            // already pending the result is false and the line mute is kept.
            if (toggleMuteSelfImpl(false)) {
                m_state.softMuteState = m_state.softMuteMode;
                commitSoftMute();
            }
        }
        // Covers a soft mute that is already on with another source: Microphone changed to
        // SoundSharing sends 2 in place of 1.
        if (softMuted() && m_state.softMuteState != m_state.softMuteMode) {
            m_state.softMuteState = m_state.softMuteMode;
            commitSoftMute();
        }
        return;
    }
    if (!softMuted()) return;
    m_state.softMuteState = State::SoftMute::None;
    // This reaches the line mute only because the callers have already stored All as the mode or
    // cleared soundSharingStarted; otherwise muteSelf() would soft-mute again.
    if (!m_state.muted) toggleMuteSelfImpl(false);
    commitSoftMute();
}

void AudioController::onSoundSharingStateChanged() {
    if (!m_soundSharing) return;
    const bool started = m_soundSharing->getState().started;
    if (started == m_state.soundSharingStarted) return;
    // Stored before the conversion, which needs true to open the line for shared sound and false
    // to mute the line when sharing ends.
    m_state.soundSharingStarted = started;
    convertMuteMode(started);
    notify();
}

void AudioController::toggleTemporarilyUnmute() {
    CVN_DCHECK_MAIN_THREAD();
    // The toggle is kept for onAttendeeMuteChanged() to run when the pending request is answered.
    // It is a single flag, so several presses during the wait give one toggle.
    if (m_state.muteInProgress) {
        m_pendingTemporaryToggle = true;
        return;
    }
    // Taken before the toggle, while the old state is still known: true when this press opens the
    // line, false when it closes it.
    m_state.temporarilyUnmuted = m_state.muted || softMuted();
    toggleMuteSelfImpl(false);
}

// Needs something to unmute, either the line or a soft mute. With no temporaryUnmuteEnabled
// function set the answer is no.
bool AudioController::isTemporarilyUnmuteAllowed() {
    CVN_DCHECK_MAIN_THREAD();
    return callOr(m_env.temporaryUnmuteEnabled, false) && (m_muteActual || softMuted()) && !m_muteStrict &&
           !m_state.muteInProgress && !m_lobbyVisible;
}

// Copies the mute and question flags of the own attendee into the state and derives the rest from
// them. Callers that notify by themselves pass false; with true there is at most one notification,
// and none when nothing changed.
void AudioController::commitMute(bool notifyChange) {
    auto self = getSelf();
    if (!self) {
        LOGS(Log::FLT, "[AudioController] No self attendee found");
        return;
    }
    m_muteActual = self->hasMuteActual();
    m_muteStrict = self->hasMuteStrict();
    const bool qaTalk = self->hasQATalk();
    const bool qaRequest = self->hasQARequest();
    const bool mainRoom = self->conferenceRoom() == -1;

    // Compared before the next two lines overwrite the old values.
    const bool lineChanged = m_state.muted != m_muteActual || m_state.mutedStrict != m_muteStrict;
    m_state.muted = m_muteActual;
    m_state.mutedStrict = m_muteStrict;

    // Muted without a mute of one's own means that the host did it. The summary hears only of
    // changes in this value.
    const bool byHost = m_muteActual && self->hasMuteSelf() == rz::types::MutePolicy::None;
    if (byHost != m_mutedByHost) {
        m_mutedByHost = byHost;
        if (m_summary) m_summary->muteStateChanged(byHost);
    }

    auto qa = State::QAState::None;
    // The same conditions under which toggleMuteSelfImpl() sends a question request, so the button
    // shown matches what a click does. Active means that the question is raised, Enabled that it
    // can be.
    if (!isHost() && mainRoom && m_qaMode && !qaTalk && m_muteStrict) {
        qa = qaRequest ? State::QAState::Active : State::QAState::Enabled;
    }
    if (qa != m_state.qaState) {
        m_state.qaState = qa;
        if (notifyChange) notify();
    } else if (lineChanged && notifyChange) {
        notify();
    }
}

// --- attendee changes ---------------------------------------------------------------------------------------------

void AudioController::onAttendeeChanged(rz::types::SessionId id, Attendee::ChangedReason reason) {
    // Other attendees' changes are ignored; only the own mute, question and room matter here.
    if (id != m_selfId) return;
    switch (reason) {
        case Attendee::MuteState:
            // Must be cleared before onAttendeeMuteChanged(), which may run a waiting toggle that
            // muteSelf() would refuse while the flag is set.
            m_state.muteInProgress = false;
            onAttendeeMuteChanged();
            commitMute(false);
            // Unconditional, because the in-progress flag may have changed even when the mute
            // flags have not.
            notify();
            break;
        case Attendee::QARequest:
        case Attendee::QATalk:
        // A move between rooms counts too, since the question state exists only in the main
        // conference.
        case Attendee::SubConference:
            commitMute(true);
            break;
        default:
            break;
    }
}

void AudioController::onAttendeeMuteChanged() {
    auto self = getSelf();
    if (!self) {
        LOGS(Log::FLT, "No self attendee found");
        return;
    }
    if (self->hasMuteActual()) m_state.temporarilyUnmuted = false;
    // Refreshes m_state.muted before the waiting toggle below, which takes its direction from it.
    commitMute(true);
    if (m_pendingTemporaryToggle) {
        // Cleared first so that the waiting toggle runs once.
        m_pendingTemporaryToggle = false;
        toggleMuteSelfImpl(false);
    }
}

void AudioController::sessionQAModeChanged(bool on) {
    if (on == m_qaMode) return;
    if (m_summary) m_summary->qaStateChanged(on);
    // commitMute() derives the question state from m_qaMode, so the new value has to be in place
    // first.
    m_qaMode = on;
    commitMute(true);
}

// Bundling is read from the own attendee, but the arrival, departure or association of another one
// may alter it, so these three handlers read it again.
void AudioController::onAttendeeJoined(const rz::types::SessionId& id) {
    if (id != m_selfId) onAttendeeBundleChanged(true);
}

void AudioController::onAttendeeLeft(const rz::types::SessionId& id) {
    if (id != m_selfId) onAttendeeBundleChanged(true);
}

void AudioController::onAttendeeAssociate(const rz::types::SessionId& id, const rz::types::AudioKey&) {
    if (id != m_selfId) onAttendeeBundleChanged(true);
}

void AudioController::onAttendeeBundleChanged(bool notifyChange) {
    auto sdkSelf = sdkGetSelf();
    if (!sdkSelf) {
        LOGS(Log::FLT, "No SDK self attendee found");
        return;
    }
    const bool bundling = sdkSelf->hasBundling();
    if (bundling == m_bundling) return;
    m_bundling = bundling;
    // recomputeMode() has to stay on the left: with notifyChange false, the reverse order would
    // skip it and leave the old mode.
    if (recomputeMode() && notifyChange) notify();
    // The lobby and the tracker are told only when bundling begins, not when it ends.
    if (m_bundling) {
        if (auto lobby = callOr(m_env.lobby, std::shared_ptr<ILobbyController>())) lobby->sessionBundled();
        if (m_env.trackEnterMeeting) m_env.trackEnterMeeting("enter_audio_pstn", "");
    }
}

// --- other handlers -----------------------------------------------------------------------------------------------

void AudioController::onLobbyVisibilityChanged(bool visible) {
    if (visible == m_lobbyVisible) return;
    m_lobbyVisible = visible;
    if (recomputeMode()) notify();
}

void AudioController::onDialoutChanged() {
    const bool progress = callOr(m_env.dialoutProgress, false);
    if (progress == m_state.dialoutInProgress) return;
    m_state.dialoutInProgress = progress;
    notify();
}

// Prepares the controller once the meeting is active: it finds the own attendee, reads the Q&A and
// sound sharing state and may mute the attendee on entry. The steps called here avoid or precede
// the closing notify(), which publishes the combined result. An inactive status is ignored and
// leaves connections and state as they are.
void AudioController::onMeetingStatusChanged(bool active) {
    if (!active) return;
    const std::weak_ptr<AudioController> weak = weak_from_this();
    auto manager = callOr(m_env.attendeeManager, std::shared_ptr<Attendee::IAttendeeManager>());
    // Keeps a second activation from leaving two slots that would handle each change twice.
    m_attendeeConnection.disconnect();
    if (manager) {
        m_attendeeConnection =
            manager->connectAttendeeChanged([weak](rz::types::SessionId id, Attendee::ChangedReason reason) {
                if (auto self = weak.lock()) self->onAttendeeChanged(id, reason);
            });
        // Needed before the bundling check and the mute below, which find the SDK attendee by this
        // id.
        m_selfId = manager->getSelfId();
    }
    auto session = callOr(m_env.session, std::shared_ptr<Session>());
    if (session && session->isActive()) m_qaMode = session->isQAMode();

    bool autoMute = false;
    auto meeting = callOr(m_env.meetingController, std::shared_ptr<IMeetingController>());
    auto* conference = meeting ? meeting->getConference() : nullptr;
    // Without a manager the count is 0, which rules out both the automatic mute and the early mute
    // refresh.
    const unsigned count = manager ? manager->getAttendeesCount() : 0;
    if (conference) {
        auto screenSharing = conference->getScreenSharingController();
        auto soundSharing = screenSharing ? screenSharing->getSoundSharingController() : nullptr;
        if (!soundSharing) {
            LOGS(Log::FLT, "[AudioController] no valid SoundSharingController found");
        } else if (soundSharing->getState().supported) {
            // Taken over directly, without convertMuteMode(). If sharing is not supported, nothing
            // is connected here.
            m_state.soundSharingStarted = soundSharing->getState().started;
            m_soundSharing = soundSharing;
            m_soundSharingConnection = soundSharing->connectStateChanged([weak] {
                if (auto self = weak.lock()) self->onSoundSharingStateChanged();
            });
        }
        if (!conference->isHost()) {
            auto subscription = conference->getSubscription();
            if (!subscription) {
                LOGS(Log::FLT, "[AudioController no valid subscription found");
            } else {
                // Applies to attendees other than the host, and only when entry and exit tones are
                // off: with 3 attendees nothing happens, with 4 the line is to be muted.
                autoMute = !SubscriptionQuery::isEntryAndExitToneEnabled(subscription) && count >= 4;
            }
        }
    } else {
        LOGS(Log::FLT, "[AudioController] no valid Conference found");
    }
    if (count >= 3) onAttendeeMuteChanged();
    onAttendeeBundleChanged(false);
    // Brings m_state.muted up to date for the check below, also when fewer than 3 attendees
    // skipped the refresh above.
    commitMute(false);
    recomputeMode();
    // muteSelf() toggles, so without the check on muted it would open a line that is already
    // muted.
    if (!m_state.muted && autoMute) muteSelf(true);
    notify();
}

}  // namespace Meeting
