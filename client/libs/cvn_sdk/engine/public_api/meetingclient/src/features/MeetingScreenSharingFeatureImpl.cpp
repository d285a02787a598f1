/*
 * Builds the screen-sharing feature by handing the session proxy and the moved tag on to the
 * tagged feature base.
 */
#include "features/MeetingScreenSharingFeatureImpl.h"

#include <utility>

namespace rz::meeting {

MeetingScreenSharingFeatureImpl::MeetingScreenSharingFeatureImpl(MeetingSessionProxy* session, std::string tag)
    : MeetingTaggedFeatureImpl<MeetingScreenSharingFeature>(session, std::move(tag)) {}

MeetingScreenSharingFeatureImpl::~MeetingScreenSharingFeatureImpl() = default;

}  // namespace rz::meeting
