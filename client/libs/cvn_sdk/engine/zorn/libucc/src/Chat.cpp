#include "cvn_libucc/UCC/Chat.h"

#include "ChatManager.h"
#include "ChatRequests.h"
#include "ClientImpl.h"
#include "Requests.h"
#include "cvn_libucc/UCP/PKT/Commands.h"

namespace UCC {

BaseChat::BaseChat(RefObj::Ptr<BaseChatImpl> state) : m_state(std::move(state)) {}
BaseChat::~BaseChat() = default;

UCP::ChatID BaseChat::cid() const { return m_state->id().cid; }
uint32_t BaseChat::aid() const { return m_state->aid(); }

void BaseChat::sendNotification(const std::string& text, bool flag, uint64_t to) {
    auto* packet = new UCP::PKT::NotifyMessage(m_state->id().cid, m_state->aid(),
                                               Utils::EString(text.data(), uint32_t(text.size())));
    if (flag) packet->addFlags(UCP::PF_NOTIFICATION);
    packet->putU64(40, to);
    packet->setChannel(m_state->channel());
    m_state->client()->postPacket(packet, 0);
}

uint32_t BaseChat::sendMessage(const ChatMessage& message) {
    return ChatMessageRequest::s_startMessage(m_state.get(), message);
}

uint32_t BaseChat::setMessageUserData(uint64_t timeStamp, const std::string& text) {
    ClientImpl* client = m_state->client();
    const uint32_t cookie = client->nextCookie();
    auto* packet = new UCP::PKT::MessageUserData(m_state->id().cid, m_state->aid(),
                                                 Utils::EString(text.data(), uint32_t(text.size())));
    packet->putU64(56, timeStamp);
    packet->setChannel(m_state->channel());
    (new ListenerCallRequest(client, packet, cookie))->postExec();
    return cookie;
}

void BaseChat::setMRS(uint64_t value) {
    auto* packet = new UCP::PKT::MessageReadStatus(m_state->id().cid, m_state->aid(), value);
    packet->setChannel(m_state->channel());
    m_state->client()->postPacket(packet, 0);
}

void BaseChat::setMyCallID(const std::string& text) {
    auto* packet = new UCP::PKT::SessionAttr(uint32_t(text.size() + 8));
    packet->kvAddStr(37, text.data(), uint32_t(text.size()));
    m_state->setCallId(text);
    m_state->client()->postPacket(packet, 0);
}

}  // namespace UCC
