#include "features/RawRTMessagesFeatureImpl.h"

#include "cvn_common/Log/InCallMask.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/MeetingClientSession.h"

namespace rz::meeting {

RawRTMessagesFeatureImpl::RawRTMessagesFeatureImpl(MeetingSessionProxy* session)
    : MeetingFeatureImpl<RawRTMessagesFeature>(session) {}

RawRTMessagesFeatureImpl::~RawRTMessagesFeatureImpl() = default;

void RawRTMessagesFeatureImpl::sendMessage(const std::string& message) {
    // The application composes the line, so it may carry a password or chat text: the trace shows it masked.
    if (Log::enabled(Log::INF)) dump::trace("[SDK][API][RT]", "sendMessage", cvn::incall::maskText(message));
    withSession([&](MeetingClientSession& s) { s.sendRawRTMessage(message); });
}

}  // namespace rz::meeting
