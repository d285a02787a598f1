#include "features/DialoutFeatureImpl.h"

namespace rz::meeting {

DialoutFeatureImpl::DialoutFeatureImpl(MeetingSessionProxy* session) : MeetingFeatureImpl<DialoutFeature>(session) {}

DialoutFeatureImpl::~DialoutFeatureImpl() = default;

}  // namespace rz::meeting
