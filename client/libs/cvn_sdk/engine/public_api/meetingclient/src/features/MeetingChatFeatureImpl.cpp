#include "features/MeetingChatFeatureImpl.h"

#include "cvn_common/Log/InCallMask.h"
#include "cvn_meetingclient/rz/MeetingClientSession.h"

#include <string>
#include <utility>
#include <vector>

namespace rz::meeting {

namespace {

// The text as the in-call masker leaves it in a chat line.
std::string maskedChatText(const std::string& text) {
    std::vector<std::string> tokens{"CHAT-SEND", "0", "0", text};
    cvn::incall::maskTokens(tokens);
    return tokens.back();
}

}  // namespace

MeetingChatFeatureImpl::MeetingChatFeatureImpl(MeetingSessionProxy* session, std::string tag)
    : MeetingTaggedFeatureImpl<MeetingChatFeature>(session, std::move(tag)) {}

MeetingChatFeatureImpl::~MeetingChatFeatureImpl() = default;

// Chat text never reaches a log line: the trace shows the in-call mask in its place.
unsigned MeetingChatFeatureImpl::sendPrivateMessage(types::SessionId to, const std::string& text) {
    trace("sendPrivateMessage", to, maskedChatText(text));
    const auto s = m_pSession->lockSession();
    return s ? s->sendPrivateMessage(to, text) : 0u;
}

unsigned MeetingChatFeatureImpl::sendBroadcastMessage(unsigned roles, const std::string& text) {
    trace("sendBroadcastMessage", roles, maskedChatText(text));
    const auto s = m_pSession->lockSession();
    return s ? s->sendBroadcastMessage(roles, text) : 0u;
}

unsigned MeetingChatFeatureImpl::sendRoomMessage(int room, const std::string& text) {
    trace("sendRoomMessage", room, maskedChatText(text));
    const auto s = m_pSession->lockSession();
    return s ? s->sendRoomMessage(room, text) : 0u;
}

}  // namespace rz::meeting
