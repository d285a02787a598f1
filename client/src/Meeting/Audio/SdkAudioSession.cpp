/*
 * Adapts the client SDK's meeting session and its attendees to the interfaces the audio controller
 * works with. A caller takes the running session through current(), then reaches the VoIP and
 * attendee features through it, and every call is forwarded straight to the SDK. The wrappers keep
 * no state beyond a shared pointer to the SDK object, so answers are read afresh each time.
 */
#include "Meeting/Audio/SdkAudioSession.h"

#include "async/SDK/RURevodore.h"

#include "cvn_meetingclient/rz/meeting/MeetingAttendeeFeature.h"
#include "cvn_meetingclient/rz/meeting/MeetingAttendeeProxy.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"
#include "cvn_meetingclient/rz/meeting/MeetingVoIPFeature.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <utility>

namespace Meeting {

namespace {

class SdkAudioAttendee final : public AudioSessionAttendee {
public:
    explicit SdkAudioAttendee(boost::shared_ptr<rz::MeetingAttendeePublic> attendee)
        : m_attendee(std::move(attendee)) {}
    bool hasBundling() const override { return m_attendee->hasBundling(); }
    bool hasQARequest() const override { return m_attendee->hasQARequest(); }
    void qaRequest(bool raise) override { m_attendee->qaRequest(raise); }
    void muteWithPrompt(bool prompt) override { m_attendee->muteWithPrompt(prompt); }
    void unmuteWithPrompt(bool prompt) override { m_attendee->unmuteWithPrompt(prompt); }

private:
    // Dereferenced unchecked, so it must not be null; getAttendee() wraps only attendees it found.
    const boost::shared_ptr<rz::MeetingAttendeePublic> m_attendee;
};

}  // namespace

// The session must not be null, since the methods use it unchecked; current() tests it first.
SdkAudioSession::SdkAudioSession(boost::shared_ptr<rz::meeting::MeetingSession> session)
    : m_session(std::move(session)) {}

SdkAudioSession::~SdkAudioSession() = default;

// Each call makes a new wrapper, so two results for the same session differ as pointers.
std::shared_ptr<SdkAudioSession> SdkAudioSession::current() {
    auto session = RURevodore::instance().session();
    return session ? std::make_shared<SdkAudioSession>(std::move(session)) : nullptr;
}

bool SdkAudioSession::isActive() {
    CVN_DCHECK_MAIN_THREAD();
    return m_session->isActive();
}

bool SdkAudioSession::isQAMode() {
    CVN_DCHECK_MAIN_THREAD();
    return m_session->isQAMode();
}

bool SdkAudioSession::hasVoIP() {
    CVN_DCHECK_MAIN_THREAD();
    return m_session->voip() != nullptr;
}

void SdkAudioSession::voipStart() {
    CVN_DCHECK_MAIN_THREAD();
    // Without a VoIP feature the request is dropped silently; hasVoIP() tells the caller
    // beforehand.
    if (auto* voip = m_session->voip()) voip->start();
}

void SdkAudioSession::voipStop() {
    CVN_DCHECK_MAIN_THREAD();
    if (auto* voip = m_session->voip()) voip->stop();
}

bool SdkAudioSession::isVoIPCallActive() {
    CVN_DCHECK_MAIN_THREAD();
    auto* voip = m_session->voip();
    // A missing feature counts as no active call.
    return voip && voip->isVoIPCallActive();
}

void SdkAudioSession::setSoftMuteMode(unsigned int mode) {
    CVN_DCHECK_MAIN_THREAD();
    if (auto* voip = m_session->voip()) voip->setSoftMuteMode(mode);
}

std::shared_ptr<AudioSessionAttendee> SdkAudioSession::getAttendee(rz::types::SessionId id) {
    CVN_DCHECK_MAIN_THREAD();
    auto* attendees = m_session->attendees();
    // A missing attendee feature and an unknown id both end as an empty result.
    auto attendee = attendees ? attendees->getAttendee(id) : nullptr;
    return attendee ? std::make_shared<SdkAudioAttendee>(std::move(attendee)) : nullptr;
}

}  // namespace Meeting
