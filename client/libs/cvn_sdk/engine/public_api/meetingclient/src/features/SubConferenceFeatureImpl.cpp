/*
 * Hands the session and tag to the tagged base class and adds no behaviour of its own.
 */
#include "features/SubConferenceFeatureImpl.h"

#include <utility>

namespace rz::meeting {

SubConferenceFeatureImpl::SubConferenceFeatureImpl(MeetingSessionProxy* session, std::string tag)
    : MeetingTaggedFeatureImpl<SubConferenceFeature>(session, std::move(tag)) {}

SubConferenceFeatureImpl::~SubConferenceFeatureImpl() = default;

}  // namespace rz::meeting
