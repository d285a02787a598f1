#include "features/MeetingAttendeeFeatureImpl.h"

#include "cvn_meetingclient/rz/MeetingAttendee.h"

#include <utility>

namespace rz::meeting {

MeetingAttendeeFeatureImpl::MeetingAttendeeFeatureImpl(MeetingSessionProxy* session, std::string tag)
    : MeetingTaggedFeatureImpl<MeetingAttendeeFeature>(session, std::move(tag)) {}

MeetingAttendeeFeatureImpl::~MeetingAttendeeFeatureImpl() = default;

void MeetingAttendeeFeatureImpl::reactWithEmoji(types::ReactionType reaction) {
    trace("reactWithEmoji", reaction);
    withSession([&](MeetingClientSession& s) { s.reactWithEmoji(reaction); });
}

boost::shared_ptr<MeetingAttendee> MeetingAttendeeFeatureImpl::getAttendee(types::SessionId id) const {
    return withSession(boost::shared_ptr<MeetingAttendee>(),
                       [&](MeetingClientSession& s) { return s.getAttendee(id); });
}

}  // namespace rz::meeting
