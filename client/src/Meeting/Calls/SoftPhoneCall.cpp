#include "Meeting/Calls/SoftPhoneCall.h"

#include "Account/IAccount.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Meeting/IMeetingControl.h"
#include "Phone/Call/Call.h"
#include "async/SDK/RURevodore.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/MeetingSessionParameters.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"
#include "cvn_meetingclient/rz/meeting/MeetingVoIPFeature.h"
#include "cvn_platform_mainloop/MainLoop.h"

namespace Meeting {

namespace {

std::shared_ptr<const Phone::InCallServices> controlsFor(Phone::InCallServices controls,
                                                         const std::shared_ptr<Phone::Call>& call,
                                                         MeetingEvents* events) {
    if (!controls.events) controls.events = events;
    // The call this meeting carries is the phone's current call; weak: the controls live as long as the meeting.
    controls.currentCall = [weak = std::weak_ptr<Phone::Call>(call)]() -> std::optional<Phone::RecordedCall> {
        const auto c = weak.lock();
        if (!c) return std::nullopt;
        return Phone::RecordedCall{c->id(), c->remoteNumber(), c->remoteName()};
    };
    return std::make_shared<const Phone::InCallServices>(std::move(controls));
}

constexpr uint32_t kCallAudio = 1;

// The session that carries the call: on the call's border controller, by its host number, as its moderator.
rz::MeetingSessionParameters callSessionParameters(const Phone::Call& call) {
    rz::MeetingSessionParameters p;
    const auto [sbc, hostNumber] = call.getMeetingCredentials();
    p.wsURL = sbc;
    p.phoneNumber = hostNumber;
    p.isModerator = true;
    p.enableWelcomePrompt = false;
    p.enableRingingTone = false;
    p.enableBusyTone = false;
    // A phone call is voice from the start: the call's audio goes up with the session, with no lobby to ask.
    p.mediaMask = kCallAudio;
    if (const auto account = Controllers::getAccount()) {
        p.callingName = account->getJoinName(nullptr);
        if (account->isLoggedIn()) p.userToken = account->getIdentity().ws_token;
    }
    return p;
}

}  // namespace

SoftPhoneCall::SoftPhoneCall(IMeetingControl* control, std::shared_ptr<Phone::Call> call, MeetingEvents* events,
                             Phone::InCallServices controls)
    : IMeeting(control), m_call(std::move(call)), m_events(events) {
    const auto services = controlsFor(std::move(controls), m_call, events);
    m_mute = std::make_shared<Phone::MuteController>(services);
    m_hold = std::make_shared<Phone::HoldController>(services);
    m_recording = std::make_shared<Phone::RecordingController>(services);
}

uint64_t SoftPhoneCall::getCallId() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_call ? m_call->id() : 0;
}

std::shared_ptr<Phone::IMuteController> SoftPhoneCall::getMuteController() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_mute;
}

std::shared_ptr<Phone::IHoldController> SoftPhoneCall::getHoldController() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_hold;
}

std::shared_ptr<Phone::IRecordingController> SoftPhoneCall::getRecordingController() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_recording;
}

SoftPhoneCall::~SoftPhoneCall() { events().session.removeListener(this); }

MeetingEvents& SoftPhoneCall::events() { return m_events ? *m_events : getMeetingEvents(); }

void SoftPhoneCall::sendDTMFCommand(const std::string& digits) {
    CVN_DCHECK_MAIN_THREAD();
    const auto session = RURevodore::instance().session();
    auto* voip = session ? session->voip() : nullptr;
    if (voip && voip->isVoIPCallActive()) voip->sendDTMFCommand(digits);
}

void SoftPhoneCall::start(std::optional<MeetingStartRequest>) {
    CVN_DCHECK_MAIN_THREAD();
    LOGF(Log::EVT, "[meeting][phone] Start SPC meeting for call: %llu alive: :%d",
         static_cast<unsigned long long>(getCallId()), m_call && m_call->isAlive() ? 1 : 0);
    events().session.addListener(this);
    m_ended = false;
    m_sessionRequested = false;
    setState(Starting);
    if (!m_call) return;
    // A call that already ended has nothing to carry.
    if (!m_call->isAlive()) {
        sessionStartFailed(0);
        return;
    }
    const auto session = RURevodore::instance().session();
    if (!session) {
        LOGS(Log::WRN, "[meeting][phone] No meeting session to start");
        sessionStartFailed(0);
        return;
    }
    // Its result is no guide: the first call the SDK places has id 0, which reads as a failed start.
    session->start(callSessionParameters(*m_call));
    m_sessionRequested = true;
}

void SoftPhoneCall::stop(StopMeeting) {
    CVN_DCHECK_MAIN_THREAD();
    LOGS(Log::EVT, "[meeting][phone] Stop meeting");
    const auto session = RURevodore::instance().session();
    if (session && session->isActive()) {
        session->close();
        return;
    }
    // A session still joining is not active yet, but the bridge may already hold its call: it is hung up, or it
    // would join the conference after this meeting is gone.
    if (session && m_sessionRequested && state == Starting && !m_ended) session->close();
    // Nothing will report the end: the call goes now.
    if (m_call) m_call->drop();
    ended();
}

void SoftPhoneCall::sessionJoined() {
    if (state != Starting) return;
    setState(InMeeting);
    m_sessionStarted = true;
    const auto session = RURevodore::instance().session();
    const rz::types::SessionId self = session ? session->getClientId() : rz::types::SessionId();
    m_mute->start(self);
    m_hold->start(self);
    m_recording->start(self);
    const auto keep = shared_from_this();
    if (control) control->notifyMeetingStarted(keep);
    if (m_call) m_call->onMeetingSessionStartResult(true);
}

void SoftPhoneCall::sessionStartFailed(int) { startFailed(); }

void SoftPhoneCall::startFailed() {
    if (state != Starting) return;
    setState(Idle);
    const auto keep = shared_from_this();
    if (control) control->notifyMeetingStartFailed(keep, SessionFailed);
    // The phone side drops the call on this.
    if (m_call) m_call->onMeetingSessionStartResult(false);
}

void SoftPhoneCall::sessionEnded(rz::types::CallId) { ended(); }

void SoftPhoneCall::sessionTerminatedWithReason(rz::types::CallId, const std::string&) { ended(); }

void SoftPhoneCall::ended() {
    LOGF(Log::EVT, "[meeting][phone] Session ended. gotEndSession=%d, state=%d", m_ended ? 1 : 0, int(state));
    if (m_ended) return;
    m_ended = true;
    m_mute->stop();
    m_hold->stop();
    m_recording->stop();
    const auto keep = shared_from_this();
    // An end while starting fails the start; after a failed start there is no meeting to end.
    if (state == Starting) {
        startFailed();
        return;
    }
    if (state != InMeeting) return;
    if (control) control->notifyMeetingEnded(keep);
    if (m_sessionStarted && m_call) m_call->onMeetingSessionComplete();
}

}  // namespace Meeting
