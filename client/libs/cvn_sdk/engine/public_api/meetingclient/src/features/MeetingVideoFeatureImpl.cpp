#include "features/MeetingVideoFeatureImpl.h"

#include <utility>

namespace rz::meeting {

MeetingVideoFeatureImpl::MeetingVideoFeatureImpl(MeetingSessionProxy* session, std::string tag)
    : MeetingTaggedFeatureImpl<MeetingVideoFeature>(session, std::move(tag)) {}

MeetingVideoFeatureImpl::~MeetingVideoFeatureImpl() = default;

std::vector<vz::ViE::Device> MeetingVideoFeatureImpl::getCaptureDevices() const { return {}; }

void MeetingVideoFeatureImpl::onCaptureDevicesNumberChanged() {}

}  // namespace rz::meeting
