/*
 * Ties the broadcast feature to its session by passing the proxy to the shared base.
 */
#include "features/MeetingBroadcastFeatureImpl.h"

namespace rz::meeting {

MeetingBroadcastFeatureImpl::MeetingBroadcastFeatureImpl(MeetingSessionProxy* session)
    : MeetingFeatureImpl<MeetingBroadcastFeature>(session) {}

MeetingBroadcastFeatureImpl::~MeetingBroadcastFeatureImpl() = default;

}  // namespace rz::meeting
