#include "features/MeetingAttendeeFeatureImpl.h"

#include "cvn_meetingclient/rz/MeetingAttendee.h"
#include "cvn_meetingclient/rz/meeting/MeetingAttendeeProxy.h"

#include <boost/make_shared.hpp>

#include <utility>

namespace rz::meeting {

MeetingAttendeeFeatureImpl::MeetingAttendeeFeatureImpl(MeetingSessionProxy* session, std::string tag)
    : MeetingTaggedFeatureImpl<MeetingAttendeeFeature>(session, std::move(tag)) {}

MeetingAttendeeFeatureImpl::~MeetingAttendeeFeatureImpl() = default;

void MeetingAttendeeFeatureImpl::reactWithEmoji(types::ReactionType reaction) {
    trace("reactWithEmoji", reaction);
    withSession([&](MeetingClientSession& s) { s.reactWithEmoji(reaction); });
}

boost::shared_ptr<MeetingAttendeeProxy> MeetingAttendeeFeatureImpl::getAttendee(types::SessionId id) const {
    const boost::shared_ptr<MeetingClientSession> session = m_pSession->lockSession();
    const boost::shared_ptr<MeetingAttendee> record = session ? session->getAttendee(id) : nullptr;
    if (!record) return {};
    return boost::make_shared<MeetingAttendeeProxy>(record, session);
}

}  // namespace rz::meeting
