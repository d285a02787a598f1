#include "ActiveSpeakerManagerImpl.h"

#include "cvn_meetingclient/rz/meeting/Attribute.h"
#include "cvn_meetingclient/rz/meeting/MeetingAttendeeFeature.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"

#include <boost/make_shared.hpp>

#include <utility>

namespace rz {

ActiveSpeakerManagerImpl::ActiveSpeakerManagerImpl(boost::shared_ptr<Delegate> delegate)
    : m_pDelegate(std::move(delegate)) {}

ActiveSpeakerManagerImpl::~ActiveSpeakerManagerImpl() = default;

void ActiveSpeakerManagerImpl::restart() {
    m_trackedAttendees.clear();
    m_presenceSpeakers.clear();
    m_needsSort = false;
}

void ActiveSpeakerManagerImpl::trackForTesting(types::SessionId id, bool presence) {
    (presence ? m_presenceSpeakers : m_trackedAttendees).push_back(id);
    m_needsSort = true;
}

}  // namespace rz

namespace rz::meeting {

types::SessionId APIAdapter::getClientId() const {
    MeetingSession* session = m_pFeature ? m_pFeature->session() : nullptr;
    return session ? session->getClientId() : types::SessionId{};
}

types::CallRole APIAdapter::getClientRole() const {
    MeetingSession* session = m_pFeature ? m_pFeature->session() : nullptr;
    return session ? session->getClientRole() : types::CallRole::None;
}

bool APIAdapter::showAttendees() const {
    MeetingSession* session = m_pFeature ? m_pFeature->session() : nullptr;
    return session &&
           session->getConferenceAttribute(types::ConferenceAttributeType::ShowAttendees).numericValue() == 1;
}

}  // namespace rz::meeting

namespace rz::factory {

boost::shared_ptr<ActiveSpeakerManagerImpl::Delegate> createActiveSpeakerDelegate(
    meeting::MeetingAttendeeFeature* feature) {
    return boost::make_shared<meeting::APIAdapter>(feature);
}

meeting::ActiveSpeakerManager* createActiveSpeakerManager(
    boost::shared_ptr<ActiveSpeakerManagerImpl::Delegate> delegate) {
    return new ActiveSpeakerManagerImpl(std::move(delegate));
}

}  // namespace rz::factory
