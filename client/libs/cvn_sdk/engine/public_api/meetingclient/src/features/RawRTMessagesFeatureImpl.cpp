#include "features/RawRTMessagesFeatureImpl.h"

namespace rz::meeting {

RawRTMessagesFeatureImpl::RawRTMessagesFeatureImpl(MeetingSessionProxy* session)
    : MeetingFeatureImpl<RawRTMessagesFeature>(session) {}

RawRTMessagesFeatureImpl::~RawRTMessagesFeatureImpl() = default;

}  // namespace rz::meeting
