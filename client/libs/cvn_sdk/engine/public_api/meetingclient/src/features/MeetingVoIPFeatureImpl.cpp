#include "features/MeetingVoIPFeatureImpl.h"

#include <utility>

namespace rz::meeting {

MeetingVoIPFeatureImpl::MeetingVoIPFeatureImpl(MeetingSessionProxy* session, std::string tag)
    : MeetingTaggedFeatureImpl<MeetingVoIPFeature>(session, std::move(tag)) {}

MeetingVoIPFeatureImpl::~MeetingVoIPFeatureImpl() = default;

}  // namespace rz::meeting
