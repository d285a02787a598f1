/*
 * Builds the chat feature from a session proxy and a tag, both handed to the base.
 */
#include "features/MeetingChatFeatureImpl.h"

#include <utility>

namespace rz::meeting {

MeetingChatFeatureImpl::MeetingChatFeatureImpl(MeetingSessionProxy* session, std::string tag)
    : MeetingTaggedFeatureImpl<MeetingChatFeature>(session, std::move(tag)) {}

MeetingChatFeatureImpl::~MeetingChatFeatureImpl() = default;

}  // namespace rz::meeting
