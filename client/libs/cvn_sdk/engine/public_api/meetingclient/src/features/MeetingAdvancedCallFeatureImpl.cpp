/*
 * Hands the session to the feature base on construction; no other work is done here.
 */
#include "features/MeetingAdvancedCallFeatureImpl.h"

namespace rz::meeting {

MeetingAdvancedCallFeatureImpl::MeetingAdvancedCallFeatureImpl(MeetingSessionProxy* session)
    : MeetingFeatureImpl<MeetingAdvancedCallFeature>(session) {}

MeetingAdvancedCallFeatureImpl::~MeetingAdvancedCallFeatureImpl() = default;

}  // namespace rz::meeting
