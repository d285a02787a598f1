#include "features/SoftphoneRecordingFeatureImpl.h"

#include <utility>

namespace rz::meeting {

SoftphoneRecordingFeatureImpl::SoftphoneRecordingFeatureImpl(MeetingSessionProxy* session, std::string tag)
    : MeetingTaggedFeatureImpl<SoftphoneRecordingFeature>(session, std::move(tag)) {}

SoftphoneRecordingFeatureImpl::~SoftphoneRecordingFeatureImpl() = default;

}  // namespace rz::meeting
