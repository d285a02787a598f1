/*
 * Carries one softphone call from creation to its end and keeps the library call, the meeting
 * session with its audio and the tones in step. Library changes arrive through onSPC_CallChanged
 * and onSPC_CallFinished, session results through onMeetingSessionStartResult and
 * onMeetingSessionComplete, and user actions through accept, decline and dropFromUI; they share
 * the flags m_dropped, m_started, m_timerStarted and m_completed. Endings run through
 * processCallComplete, whose body works once, with onBeforeComplete as the hook for each
 * direction. The object must already belong to a shared pointer before it joins or completes,
 * because both steps call shared_from_this.
 */
#include "Phone/Call/PhoneCall.h"

#include "Utils/Text/Util.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_radivo/SPC/Client.h"

#include <array>
#include <utility>

namespace Phone {

namespace {

constexpr int32_t kIncoming = 1;
constexpr int32_t kOutgoing = 2;
constexpr const char* kBlockedDestination = "blocked:subscription-upgrade-required:na";

unsigned long long idOf(const SPC::ACall* call) { return static_cast<unsigned long long>(call->id()); }

}  // namespace

PhoneCall::PhoneCall(SPC::ACall* call, ICallHost* host, std::shared_ptr<const CallServices> services)
    : m_spcCall(call), m_host(host), m_services(std::move(services)) {
    m_spcCall->addRef();
    setupNames();
}

// The last reference may end the library's client, whose timers need the io context that m_services still holds.
PhoneCall::~PhoneCall() { m_spcCall->releaseRef(); }

// A contact's name takes the first line and pushes the number to the second. For number "555" with
// the service name "Bob", a contact "Ann" gives ("Ann", "555"), and no contact gives ("555",
// "Bob").
void PhoneCall::setupNames() {
    CVN_DCHECK_MAIN_THREAD();
    m_number = m_spcCall->impl()->remote;
    m_name = m_spcCall->impl()->remoteName;
    m_formattedNumber = Util::formatPhoneNumber(m_number, false);
    const std::string contact = m_services->contactName ? m_services->contactName(m_number) : std::string();
    m_names = contact.empty() ? std::make_pair(m_number, m_name) : std::make_pair(contact, m_number);
}

uint64_t PhoneCall::id() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_spcCall->id();
}

bool PhoneCall::isIncoming() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_spcCall->impl()->direction == kIncoming;
}

bool PhoneCall::isOutgoing() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_spcCall->impl()->direction == kOutgoing;
}

int32_t PhoneCall::status() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_spcCall->impl()->status;
}

bool PhoneCall::isAlive() const {
    CVN_DCHECK_MAIN_THREAD();
    // drop() sets m_dropped itself, so the call counts as dead right after hanging up, whatever
    // status the library still shows.
    return !m_dropped && status() != Finished;
}

std::string PhoneCall::getDurationFormatted() const {
    CVN_DCHECK_MAIN_THREAD();
    uint32_t seconds = 0;
    if (m_timerStarted) {
        const auto now = m_services->now ? m_services->now() : std::chrono::system_clock::now();
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now - m_startTime).count();
        // The system clock can be set back during a call. A negative span then stays at 0 seconds
        // instead of wrapping to a huge unsigned number. Parts of a second are cut off: 61900000
        // microseconds count as 61 seconds.
        if (micros > 0) seconds = static_cast<uint32_t>(micros / 1000000);
    }
    return Util::formatSecTime_HH_MM_SS(seconds, false);
}

std::pair<std::string, std::string> PhoneCall::getMeetingCredentials() const {
    CVN_DCHECK_MAIN_THREAD();
    return {m_spcCall->voipSBC(), m_spcCall->voipHostDID()};
}

bool PhoneCall::shouldDisplpayPostCallPopup() const {
    CVN_DCHECK_MAIN_THREAD();
    // The call is turning into a meeting, or went on in one.
    if ((m_services->meetingSwitching && m_services->meetingSwitching()) || m_movedToMyMeeting) return false;
    // A call the user hung up shows the dialog only once talking had begun.
    if (m_droppedFromUI) return m_started;
    return true;
}

// Each call restarts the count from now, so callers guard it where a running duration must
// survive.
void PhoneCall::callStarted() {
    CVN_DCHECK_MAIN_THREAD();
    m_timerStarted = true;
    m_startTime = m_services->now ? m_services->now() : std::chrono::system_clock::now();
}

void PhoneCall::countFromEstablished() {
    if (m_establishedSeen) return;
    m_establishedSeen = true;
    callStarted();
}

void PhoneCall::drop() {
    CVN_DCHECK_MAIN_THREAD();
    // The flag is set before the library is told, so a drop() that comes back in from there
    // returns at once. onSPC_CallFinished sets it too, which keeps a later drop() away from a call
    // the library has already ended.
    if (m_dropped) return;
    m_dropped = true;
    m_spcCall->drop(false);
}

void PhoneCall::dropFromUI() {
    CVN_DCHECK_MAIN_THREAD();
    // Set before drop(), so that a completion following from it already sees a hang-up by the
    // user: OutgoingCall::onBeforeComplete then reports no start error.
    m_droppedFromUI = true;
    drop();
}

void PhoneCall::joinMeeting() {
    CVN_DCHECK_MAIN_THREAD();
    if (status() == Established) {
        LOGF(Log::WRN, "[phone] Call ID %llu already joined", idOf(m_spcCall));
        return;
    }
    // The watch is set up before the session starts, so that early attendees are counted. A second
    // join keeps the existing watch; two watches would count one attendee twice and start the talk
    // too early.
    if (m_services->watchAttendees && !m_attendeeWatch) {
        // The call owns the watch, so a strong pointer in its callback could close a cycle that
        // keeps both alive.
        const std::weak_ptr<PhoneCall> weak = shared_from_this();
        m_attendeeWatch = m_services->watchAttendees([weak](bool withAudio) {
            if (const auto self = weak.lock()) self->onAttendeeJoined(withAudio);
        });
    }
    if (m_services->startCallMeeting) m_services->startCallMeeting(shared_from_this());
}

void PhoneCall::onBeforeComplete() { m_attendeeWatch.reset(); }

void PhoneCall::stopThisMeetingSession() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_services->stopCallMeeting) m_services->stopCallMeeting(id());
}

// The host may let go of the call in onCallComplete, yet members are still read afterwards.
// Callers therefore hold a shared pointer to the call until this returns.
void PhoneCall::processCallComplete() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_completed) return;
    m_completed = true;
    if (!m_dropped) LOGF(Log::WRN, "[phone] processComplete - call is not dropped %llu", idOf(m_spcCall));
    // Must come before the tone is chosen: the outgoing override may set m_startErrorReported
    // here, which keeps the end-of-talk tone from following the error tone.
    onBeforeComplete();
    if (m_host) m_host->onCallComplete(shared_from_this());
    if (!m_startErrorReported && !m_movedToMyMeeting && status() >= Established) play(SOUND_END_TALK, false);
}

void PhoneCall::onMeetingSessionStartResult(bool ok) {
    CVN_DCHECK_MAIN_THREAD();
    LOGF(Log::EVT, "[phone] onMeetingSessionStartResult: %llu %d", idOf(m_spcCall), ok ? 1 : 0);
    if (ok) {
        m_inMeetingSession = true;
        return;
    }
    // A session that failed to start ends the call at once, without waiting for the library's
    // finish report. When that report comes, m_completed keeps the host from being told twice.
    const auto self = shared_from_this();
    drop();
    processCallComplete();
}

void PhoneCall::onMeetingSessionComplete() {
    CVN_DCHECK_MAIN_THREAD();
    LOGF(Log::EVT, "[phone] onMeetingSessionComplete: %llu", idOf(m_spcCall));
    const auto self = shared_from_this();
    drop();
    processCallComplete();
}

// Attendees without audio do not count. If joins arrive as audio, no audio, audio, the count goes
// 1, 1, 2 and the talk starts with the third. Later joins return at m_started.
void PhoneCall::onAttendeeJoined(bool withAudio) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_started) return;
    if (withAudio) ++m_audioAttendees;
    if (m_audioAttendees < 2) return;
    m_started = true;
    // Ends with this report: the watch calls nothing after it.
    const auto watch = std::move(m_attendeeWatch);
    // The duration counts from the moment both ends talk, unless the service said already when that was.
    if (!m_establishedSeen) callStarted();
    play(SOUND_START_TALK, false);
    if (m_host) m_host->onCallStarted();
}

bool PhoneCall::onSPC_CallChanged() {
    CVN_DCHECK_MAIN_THREAD();
    LOGF(Log::EVT, "[phone] onSPC_CallChanged call=%llu status=%d", idOf(m_spcCall), status());
    const auto& destination = m_spcCall->impl()->destination;
    // For an incoming call a running timer means it was accepted here, so a call answered
    // elsewhere does not pull this user into the far end's meeting. An outgoing call has its timer
    // from construction.
    if (status() != Established || destination.type() != SPC::DT_MEETING || !m_timerStarted) return false;
    // The far end moved the call into its meeting: "<dial-in number>_<access code>".
    const std::string target = destination.target().toString();
    // "123_456" gives the number "123" and the access code "456"; further parts are ignored. The
    // true result tells the overrides in the derived classes to stop, since the call has completed
    // by then.
    const auto parts = Util::split(target, "_");
    if (parts.size() >= 2) return joinToPeerMeeting(parts[0], parts[1]);
    LOGF(Log::WRN, "[phone] Wrong destination value: %s", target.c_str());
    return false;
}

void PhoneCall::moveToMyMeeting(bool detach) {
    CVN_DCHECK_MAIN_THREAD();
    LOGF(Log::EVT, "[phone] Call ID %llu move to my meeting.", idOf(m_spcCall));
    const auto address = m_services->myMeeting ? m_services->myMeeting() : std::nullopt;
    if (!address) {
        LOGS(Log::WRN, "[phone] Missing subscription. Decline.");
        drop();
        return;
    }
    m_spcCall->moveToMeeting(address->number, address->accessCode);
    if (detach) m_spcCall->detach(false, false);
    // Set only after a real handover, not on the declined path above. It suppresses the post-call
    // popup and the end-of-talk tone, because the conversation goes on in the meeting.
    m_movedToMyMeeting = true;
}

bool PhoneCall::joinMyMeetingAndMergeCalls(std::shared_ptr<PhoneCall> other) {
    CVN_DCHECK_MAIN_THREAD();
    // Checked before either call is touched: moveToMyMeeting drops a call when it finds no
    // address, whereas a refusal here leaves both calls running.
    if (!m_services->myMeeting || !m_services->myMeeting()) {
        LOGS(Log::WRN, "[phone] Missing subscription");
        return false;
    }
    LOGF(Log::EVT, "[phone] mergeCallIntoMyMeeting %llu", idOf(m_spcCall));
    const auto self = shared_from_this();
    moveToMyMeeting(true);
    if (other) {
        other->moveToMyMeeting(false);
        other->processCallComplete();
    }
    processCallComplete();
    if (m_services->hostMyMeeting) m_services->hostMyMeeting();
    return true;
}

bool PhoneCall::joinToPeerMeeting(const std::string& phone, const std::string& accessCode) {
    CVN_DCHECK_MAIN_THREAD();
    // The access code is a meeting's secret: it stays out of the log.
    LOGF(Log::EVT, "[phone] joinToPeerMeeting phone: %s", phone.c_str());
    const auto self = shared_from_this();
    // The call completes first, so the host has heard of its end before the far end's meeting is
    // joined.
    processCallComplete();
    if (m_services->joinPeerMeeting) m_services->joinPeerMeeting(phone, accessCode);
    return true;
}

void PhoneCall::onSPC_CallFinished(const std::string& reason) {
    CVN_DCHECK_MAIN_THREAD();
    LOGF(Log::EVT, "[phone] onSPC_CallFinished: %llu reason: %s", idOf(m_spcCall), reason.c_str());
    // The reason and m_dropped must be in place before the next steps. Stopping the session may
    // lead back into onMeetingSessionComplete, which must not drop the call again, and the
    // outgoing completion compares the reason with its start errors.
    m_finishReason = reason;
    m_dropped = true;
    const auto self = shared_from_this();
    stopThisMeetingSession();
    processCallComplete();
}

void PhoneCall::play(Sound sound, bool loop) const {
    if (m_services->play) m_services->play(sound, loop);
}

void PhoneCall::stopPlay() const {
    if (m_services->stopPlay) m_services->stopPlay();
}

int PhoneCall::meetingState() const { return m_services->meetingState ? m_services->meetingState() : 0; }

IncomingCall::IncomingCall(SPC::ACall* call, ICallHost* host, std::shared_ptr<const CallServices> services)
    : PhoneCall(call, host, std::move(services)) {
    setupIncomingCall();
}

void IncomingCall::setupIncomingCall() {
    m_blocked = m_spcCall->impl()->destination.text() == kBlockedDestination;
    const int state = meetingState();
    const bool inConference = m_services->inConference && m_services->inConference();
    m_options.context = inConference ? CONTEXT_MEETING : CONTEXT_CALL;
    // States 0 and 1 offer ACCEPT_ANSWER (1). From state 2 on, a logged-in user gets 2 | 4 = 6,
    // leave or merge, and others get 2.
    if (state < 2) {
        m_options.acceptType = ACCEPT_ANSWER;
    } else {
        const bool loggedIn = m_services->loggedIn && m_services->loggedIn();
        m_options.acceptType = ACCEPT_LEAVE_MEETING | (loggedIn ? ACCEPT_MERGE : 0);
    }
    if (m_services->allowAcceptIncomingCalls && m_services->allowAcceptIncomingCalls()) {
        m_silent = m_blocked;
        // Rings from the constructor on, but not over a running meeting. In that case m_silent
        // still stays false, so the flag alone does not tell whether a tone plays.
        if (!m_blocked && state <= 1) play(SOUND_RINGING, true);
    } else {
        m_silent = true;
    }
}

bool IncomingCall::accept(int32_t type) {
    CVN_DCHECK_MAIN_THREAD();
    const int state = meetingState();
    if (m_services->showMainWindow) m_services->showMainWindow();
    // The type is one choice, not the mask from the options: 6 ends in the default branch. The
    // meeting state is read afresh, as it may have changed since the options were built.
    switch (type) {
        case ACCEPT_ANSWER:
            if (state != 0) return false;
            answer();
            return true;
        case ACCEPT_LEAVE_MEETING:
            if (state == 1) return false;
            answer();
            return true;
        case ACCEPT_MERGE: {
            const auto self = shared_from_this();
            if (m_services->inConference && m_services->inConference()) {
                moveToMyMeeting(false);
                processCallComplete();
                return true;
            }
            // Outside a conference the running meeting carries another phone call. That call leads
            // the merge and takes this one along as the other; without a current call the merge is
            // refused.
            const auto current = state >= 2 && m_services->currentCall ? m_services->currentCall() : nullptr;
            return current && current->joinMyMeetingAndMergeCalls(self);
        }
        default:
            return false;
    }
}

void IncomingCall::answer() {
    // The timer must start before accept2: onSPC_CallChanged takes a running timer at Established
    // as proof that the call was answered here, and would otherwise remove it from this UI.
    callStarted();
    m_spcCall->accept2(false, "");
    joinMeeting();
    play(SOUND_CONNECTION, true);
}

bool IncomingCall::decline() {
    CVN_DCHECK_MAIN_THREAD();
    dropFromUI();
    return true;
}

bool IncomingCall::onSPC_CallChanged() {
    CVN_DCHECK_MAIN_THREAD();
    if (PhoneCall::onSPC_CallChanged()) return true;
    if (status() != Established) return false;
    const auto self = shared_from_this();
    if (m_timerStarted) {
        countFromEstablished();
        if (m_host) m_host->onIncomingCallEstablished(self);
    } else {
        // Answered somewhere else: the call leaves this UI.
        onBeforeComplete();
        stopPlay();
        if (m_host) m_host->onCallComplete(self);
    }
    return true;
}

void IncomingCall::onBeforeComplete() {
    PhoneCall::onBeforeComplete();
    if (status() <= Ringing) stopPlay();
}

OutgoingCall::OutgoingCall(SPC::ACall* call, ICallHost* host, std::shared_ptr<const CallServices> services)
    : PhoneCall(call, host, std::move(services)) {
    // Counts from dialling for now. Started and Ringing restart the timer until talk begins, and
    // the first Established restarts it once more.
    callStarted();
    play(SOUND_CONNECTION, true);
}

bool OutgoingCall::onSPC_CallChanged() {
    CVN_DCHECK_MAIN_THREAD();
    if (PhoneCall::onSPC_CallChanged()) return true;
    const int32_t s = status();
    if (isOutgoing() && s == New) {
        LOGS(Log::EVT, "[phone] Outgoing call created. Join meeting");
        joinMeeting();
    } else if (s == Started || s == Ringing) {
        if (m_host) m_host->onOutgoingCallEstablished(shared_from_this());
        if (s == Ringing) play(SOUND_RINGBACK, true);
        // A late Ringing must not reset the duration of a talk already under way.
        if (!m_started) callStarted();
    } else if (s == Established) {
        countFromEstablished();
    }
    return true;
}

void OutgoingCall::onBeforeComplete() {
    // Stops the connection or ringback tone first; done later, it would cut off the error tone.
    stopPlay();
    static const std::array<std::string, 3> kStartErrors{"pstn-forbiden", "subscription-upgrade-required",
                                                         "fraud-detected"};
    bool known = false;
    for (const auto& reason : kStartErrors) known = known || reason == m_finishReason;
    // Status Started (2) counts as a failed start whatever the reason, while Ringing (3) does so
    // only with a listed reason such as "fraud-detected".
    if ((status() < Ringing || known) && !m_droppedFromUI) {
        play(SOUND_ERROR, false);
        if (m_host) m_host->onCallStartError(m_finishReason);
        m_startErrorReported = true;
    }
    PhoneCall::onBeforeComplete();
    // processCallComplete plays this tone only from Established (4) on, so a call that ends while
    // Ringing gets it here.
    if (status() == Ringing) play(SOUND_END_TALK, false);
}

}  // namespace Phone
