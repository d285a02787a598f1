#include "cvn_meetingclient/rz/meeting/MeetingAttendeeProxy.h"

#include "cvn_meetingclient/rz/MeetingAttendee.h"
#include "cvn_meetingclient/rz/MeetingClientSession.h"

#include <utility>

namespace rz::meeting {

MeetingAttendeeProxy::MeetingAttendeeProxy(boost::shared_ptr<MeetingAttendee> record,
                                           boost::weak_ptr<MeetingClientSession> session)
    : m_record(std::move(record)), m_session(std::move(session)) {}

MeetingAttendeeProxy::~MeetingAttendeeProxy() = default;

types::SessionId MeetingAttendeeProxy::getId() const { return m_record->getSessionId(); }

std::string MeetingAttendeeProxy::getName() const { return m_record->getName(); }

unsigned MeetingAttendeeProxy::getMediaFlags() const { return m_record->getMediaFlags(); }

unsigned MeetingAttendeeProxy::getExtraRole() const { return m_record->getExtraRole(); }

types::CallRole MeetingAttendeeProxy::getRole() const { return m_record->getRole(); }

bool MeetingAttendeeProxy::isLocalAttendee() const { return m_record->isLocalAttendee(); }

bool MeetingAttendeeProxy::hasQARequest() const { return m_record->isQARequest(); }

bool MeetingAttendeeProxy::hasBundling() const {
    const boost::shared_ptr<MeetingClientSession> session = m_session.lock();
    return session && session->hasBundling(m_record->getSessionId());
}

void MeetingAttendeeProxy::qaRequest(bool request) {
    if (const boost::shared_ptr<MeetingClientSession> session = m_session.lock())
        session->qaRequest(m_record->getSessionId(), request);
}

void MeetingAttendeeProxy::muteWithPrompt(bool prompt) { mute(types::MutePolicy::Strict, prompt); }

void MeetingAttendeeProxy::unmuteWithPrompt(bool prompt) { mute(types::MutePolicy::None, prompt); }

void MeetingAttendeeProxy::lobbyAdmit() {
    if (const boost::shared_ptr<MeetingClientSession> session = m_session.lock())
        session->lobbyDecision(m_record->getSessionId(), true);
}

void MeetingAttendeeProxy::lobbyReject() {
    if (const boost::shared_ptr<MeetingClientSession> session = m_session.lock())
        session->lobbyDecision(m_record->getSessionId(), false);
}

void MeetingAttendeeProxy::mute(types::MutePolicy policy, bool prompt) {
    const boost::shared_ptr<MeetingClientSession> session = m_session.lock();
    if (!session) return;
    if (m_record->isLocalAttendee())
        session->muteSelf(m_record->getSessionId(), policy, !prompt);
    else
        session->muteAttendee(m_record->getSessionId(), policy);
}

}  // namespace rz::meeting
