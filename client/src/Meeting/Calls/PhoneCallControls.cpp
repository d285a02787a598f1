#include "Meeting/Calls/PhoneCallControls.h"

#include "Account/IAccount.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Notifications/Center/Notification.h"
#include "Notifications/INotificationController.h"
#include "async/SDK/RURevodore.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/MeetingAttendee.h"
#include "cvn_meetingclient/rz/meeting/MeetingAttendeeFeature.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"
#include "cvn_meetingclient/rz/meeting/SoftphoneRecordingFeature.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/locale/message.hpp>

#include <utility>

namespace Phone {

namespace {

constexpr uint32_t kAudio = 1;

Meeting::MeetingEvents& eventsOf(const InCallServices& services) {
    return services.events ? *services.events : Meeting::getMeetingEvents();
}

boost::shared_ptr<rz::meeting::MeetingSession> activeSession() {
    auto session = RURevodore::instance().session();
    return session && session->isActive() ? session : nullptr;
}

boost::shared_ptr<rz::MeetingAttendeePublic> attendeeOf(rz::types::SessionId id) {
    const auto session = activeSession();
    auto* feature = session ? session->attendees() : nullptr;
    return feature ? feature->getAttendee(id) : nullptr;
}

}  // namespace

InCallServices InCallServices::defaults() {
    InCallServices s;
    s.self = [](rz::types::SessionId id) -> std::optional<SelfAttendee> {
        const auto attendee = attendeeOf(id);
        if (!attendee) return std::nullopt;
        return SelfAttendee{attendee->hasHold(), attendee->hasMuteActual(), attendee->getMediaFlags()};
    };
    s.sessionActive = [] { return activeSession() != nullptr; };
    s.holdSelf = [](bool hold) {
        const auto session = activeSession();
        auto* feature = session ? session->attendees() : nullptr;
        if (!feature) return;
        // No voice prompt: the call's far end hears nothing of it.
        if (hold)
            feature->holdSelfAttendee(true);
        else
            feature->unholdSelfAttendee(true);
    };
    s.muteSelf = [](rz::types::SessionId id, bool mute) {
        const auto attendee = attendeeOf(id);
        if (!attendee) return;
        if (mute)
            attendee->muteWithPrompt(false);
        else
            attendee->unmuteWithPrompt(false);
    };
    s.recording = []() -> rz::meeting::SoftphoneRecordingFeature* {
        const auto session = activeSession();
        return session ? session->recording() : nullptr;
    };
    s.loggedIn = [] {
        const auto account = Controllers::getAccount();
        return account && account->isLoggedIn();
    };
    s.notify = [](const std::string& text) {
        auto* queue = Notifications::getNotifications();
        if (!queue) return;
        Notifications::Notification n;
        n.text = text;
        n.sound = true;
        queue->show(std::move(n));
    };
    s.translate = [](const std::string& text) { return boost::locale::translate(text).str(); };
    return s;
}

HoldController::HoldController(std::shared_ptr<const InCallServices> services)
    : Controllers::WithStateChangedSignal("phone-hold-change"), m_services(std::move(services)) {}

HoldController::~HoldController() { eventsOf(*m_services).bundledAttendee.removeListener(this); }

void HoldController::start(rz::types::SessionId id) {
    CVN_DCHECK_MAIN_THREAD();
    m_sessionId = id;
    eventsOf(*m_services).bundledAttendee.addListener(this);
    initState();
    notifyStateChanged(true);
}

void HoldController::stop() {
    CVN_DCHECK_MAIN_THREAD();
    eventsOf(*m_services).bundledAttendee.removeListener(this);
}

void HoldController::initState() {
    CVN_DCHECK_MAIN_THREAD();
    m_state.progress = false;
    const auto self = m_services->self ? m_services->self(m_sessionId) : std::nullopt;
    if (self)
        m_state.hold = self->hold;
    else
        LOGS(Log::WRN, "[phone][hold] Missing SELF");
}

const HoldController::State& HoldController::getState() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_state;
}

void HoldController::toggleHold() {
    CVN_DCHECK_MAIN_THREAD();
    LOGF(Log::EVT, "[phone][audio] toggleHold. hold=%d", m_state.hold ? 1 : 0);
    if (m_state.progress) return;
    m_state.progress = true;
    if (m_services->sessionActive && m_services->sessionActive() && m_services->holdSelf)
        m_services->holdSelf(!m_state.hold);
    notifyStateChanged(true);
}

void HoldController::onAttendeeHoldStateChanged(const rz::types::SessionId& id, bool, bool, bool hold) {
    CVN_DCHECK_MAIN_THREAD();
    if (id != m_sessionId) {
        const auto at = std::find(m_heldOthers.begin(), m_heldOthers.end(), id);
        if (hold && at == m_heldOthers.end()) m_heldOthers.push_back(id);
        if (!hold && at != m_heldOthers.end()) m_heldOthers.erase(at);
        if (m_heldOthers.empty() == !m_state.heldByOther) return;
        m_state.heldByOther = !m_heldOthers.empty();
        LOGF(Log::EVT, "[phone][hold] held by the other side: %d", m_state.heldByOther ? 1 : 0);
        notifyStateChanged(true);
        return;
    }
    if (hold == m_state.hold) return;
    LOGF(Log::EVT, "[phone][hold] hold changed: %d", hold ? 1 : 0);
    m_state.progress = false;
    m_state.hold = hold;
    notifyStateChanged(true);
}

MuteController::MuteController(std::shared_ptr<const InCallServices> services)
    : Controllers::WithStateChangedSignal("phone-mute-change"), m_services(std::move(services)) {}

MuteController::~MuteController() { eventsOf(*m_services).bundledAttendee.removeListener(this); }

void MuteController::start(rz::types::SessionId id) {
    CVN_DCHECK_MAIN_THREAD();
    m_sessionId = id;
    eventsOf(*m_services).bundledAttendee.addListener(this);
    initState();
    notifyStateChanged(true);
}

void MuteController::stop() {
    CVN_DCHECK_MAIN_THREAD();
    eventsOf(*m_services).bundledAttendee.removeListener(this);
}

void MuteController::initState() {
    CVN_DCHECK_MAIN_THREAD();
    m_state.progress = false;
    if (m_services->audioDevicesPresent)
        if (const auto present = m_services->audioDevicesPresent()) m_state.audioEnabled = *present;
    const auto self = m_services->self ? m_services->self(m_sessionId) : std::nullopt;
    if (!self) {
        LOGS(Log::WRN, "[phone][mute] Missing SELF");
        return;
    }
    m_state.hasAudio = (self->mediaFlags & kAudio) != 0;
    m_state.muted = self->muted;
    m_state.enabled = m_state.audioEnabled && m_state.hasAudio;
}

const MuteController::State& MuteController::getState() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_state;
}

void MuteController::toggleMute() {
    CVN_DCHECK_MAIN_THREAD();
    LOGF(Log::EVT, "[phone][mute] toggleMute. muted=%d", m_state.muted ? 1 : 0);
    if (m_state.progress) return;
    const bool found = m_services->self && m_services->self(m_sessionId).has_value();
    m_state.progress = true;
    if (found && m_services->muteSelf) m_services->muteSelf(m_sessionId, !m_state.muted);
    notifyStateChanged(true);
}

void MuteController::onAttendeeMuteStateChanged(const rz::types::SessionId& id, rz::types::MutePolicy,
                                                rz::types::MutePolicy, rz::types::MutePolicy, bool muted) {
    CVN_DCHECK_MAIN_THREAD();
    if (id != m_sessionId || muted == m_state.muted) return;
    LOGF(Log::EVT, "[phone][mute] mute changed: %d", muted ? 1 : 0);
    m_state.progress = false;
    m_state.muted = muted;
    notifyStateChanged(true);
}

void MuteController::onAttendeeMediaChanged(const rz::types::SessionId& id, unsigned int media) {
    CVN_DCHECK_MAIN_THREAD();
    const bool audio = (media & kAudio) != 0;
    if (id != m_sessionId || audio == m_state.hasAudio) return;
    LOGF(Log::EVT, "[phone][mute] media changed, hasAudio %d", audio ? 1 : 0);
    m_state.hasAudio = audio;
    m_state.enabled = audio && m_state.audioEnabled;
    notifyStateChanged(true);
}

RecordingController::RecordingController(std::shared_ptr<const InCallServices> services)
    : Controllers::WithStateChangedSignal("phone-recording-change"), m_services(std::move(services)) {}

RecordingController::~RecordingController() { eventsOf(*m_services).session.removeListener(this); }

void RecordingController::start(rz::types::SessionId id) {
    CVN_DCHECK_MAIN_THREAD();
    m_sessionId = id;
    eventsOf(*m_services).session.addListener(this);
    initState();
    notifyStateChanged(true);
}

void RecordingController::stop() {
    CVN_DCHECK_MAIN_THREAD();
    eventsOf(*m_services).session.removeListener(this);
}

void RecordingController::initState() {
    CVN_DCHECK_MAIN_THREAD();
    m_state.progress = false;
    m_state.enabled = m_services->loggedIn && m_services->loggedIn();
    if (auto* recording = m_services->recording ? m_services->recording() : nullptr)
        m_state.on = recording->isRecordingActive();
}

const RecordingController::State& RecordingController::getState() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_state;
}

void RecordingController::toggleRecording() {
    CVN_DCHECK_MAIN_THREAD();
    const auto call = m_services->currentCall ? m_services->currentCall() : std::nullopt;
    if (m_state.progress || !m_state.enabled || !call) return;
    LOGF(Log::EVT, "[phone][recording] toggleRecording. on=%d", m_state.on ? 1 : 0);
    m_state.progress = true;
    if (auto* recording = m_services->recording ? m_services->recording() : nullptr) {
        if (m_state.on)
            recording->stopRecording();
        else
            recording->startRecording(std::to_string(call->id), call->number, call->name);
    }
    notifyStateChanged(true);
}

void RecordingController::spcRecordingStarted(rz::types::SessionId id) {
    CVN_DCHECK_MAIN_THREAD();
    if (id != m_sessionId) {
        notify(tr("Remote party started call recording"));
        return;
    }
    m_state.on = true;
    changed();
    // Shown as it is in every language.
    notify("You started call recording");
}

void RecordingController::spcRecordingStopped(rz::types::SessionId id) {
    CVN_DCHECK_MAIN_THREAD();
    if (id != m_sessionId) {
        notify(tr("Remote party stopped call recording"));
        return;
    }
    m_state.on = false;
    changed();
    notify(tr("You stopped call recording"));
}

void RecordingController::spcRecordingStartFailed(unsigned int, const std::string&) {
    CVN_DCHECK_MAIN_THREAD();
    m_state.on = false;
    changed();
    // Whatever the service gave as the reason, a full storage is the one the user can act on.
    if (m_services->showModalBox)
        m_services->showModalBox(tr("Recording was not started"),
                                 tr("Recording could not be started because your recording storage is full. Please "
                                    "upgrade your storage and/or delete old recordings"));
}

void RecordingController::spcRecordingStopFailed(unsigned int, const std::string& text) {
    CVN_DCHECK_MAIN_THREAD();
    m_state.on = true;
    changed();
    notify(text.empty() ? tr("Remote party stopped call recording") : text);
}

void RecordingController::spcRecordingWarning(const std::string&) {
    CVN_DCHECK_MAIN_THREAD();
    notify(tr("Your recording storage is almost full. Please consider upgrading and/or deleting old recordings"));
}

void RecordingController::changed() {
    m_state.progress = false;
    notifyStateChanged(true);
}

std::string RecordingController::tr(const std::string& text) const {
    return m_services->translate ? m_services->translate(text) : text;
}

void RecordingController::notify(const std::string& text) const {
    if (m_services->notify) m_services->notify(text);
}

}  // namespace Phone
