#include "cvn_libucc/UCC/Client.h"

#include "RoomRequests.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_libucc/UCC/Chat.h"
#include "cvn_libucc/UCC/ChatManager.h"
#include "cvn_libucc/UCC/ChatRequests.h"
#include "cvn_libucc/UCC/ClientImpl.h"
#include "cvn_libucc/UCC/ClientListener.h"
#include "cvn_libucc/UCC/Requests.h"
#include "cvn_libucc/UCC/Transport.h"
#include "cvn_libucc/UCP/PKT/Commands.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

namespace UCC {

Client::Client(boost::asio::io_context& io, Listener* listener, std::string clientText)
    : m_impl(new ClientImpl(io, listener, std::move(clientText))) {}

Client::~Client() {
    // The implementation dies on its io thread, once this posted call has run.
    ClientImpl* impl = m_impl.get();
    impl->post([impl] { impl->shutdown(); });
}

void Client::connect(const ConnectionInfo& info) {
    ClientImpl* impl = m_impl.get();
    impl->post([impl, info] { impl->connect(info); });
}

void Client::disconnect() {
    ClientImpl* impl = m_impl.get();
    impl->post([impl] { impl->transport().close(); });
}

uint64_t Client::loginServerTime() const { return m_impl->serverTime(); }

void Client::setOnlineStatus(int code, const std::string& text) {
    ClientImpl* impl = m_impl.get();
    impl->post([impl, code, text] { impl->setOnlineStatusI(code, text); });
}

void Client::requestUserData(uint32_t kind) {
    ClientImpl* impl = m_impl.get();
    impl->post([impl, kind] { impl->requestUserData(kind); });
}

uint32_t Client::setUserData(uint32_t kind, uint64_t value, const void* data, uint32_t length) {
    return ListenerCallRequest::ui_startUserDataUpdate(m_impl.get(), kind, value, data, length);
}

void Client::sendPersonalInvite(const PersonalInviteInfo&) { LOGF(Log::PNC, "UCC:: personal invites not supported"); }

void Client::setMRS(uint32_t channel, const UCP::ChatID& chatId, uint64_t value) {
    auto* packet = new UCP::PKT::MessageReadStatus(chatId, 0xFFFFFFFF, value);
    packet->setChannel(channel);
    m_impl->postPacket(packet, 0);
}

void Client::setGuestSessionCallID(const std::string& text) {
    auto* packet = new UCP::PKT::SessionAttr(uint32_t(text.size() + 8));
    packet->kvAddStr(37, text.data(), uint32_t(text.size()));
    m_impl->postPacket(packet, 0);
}

void Client::subscribeToUserProfile(uint64_t objectId, uint64_t value, uint64_t uid) {
    auto* packet = new UCP::PKT::ObjectInfo(1, 2, 0);
    packet->setObjectId(objectId);
    packet->setValue40(value);
    m_impl->postPacket(packet, uid);
}

void Client::unsubscribeFromUserProfile(uint64_t objectId, uint64_t uid) {
    auto* packet = new UCP::PKT::ObjectInfo(1, 4, 0);
    packet->setObjectId(objectId);
    m_impl->postPacket(packet, uid);
}

void Client::lookupPhoneNumber4Message(const std::string& text) {
    auto* packet = new UCP::PKT::LookupRequest(1, uint32_t(text.size() + 8));
    packet->kvAddStr(71, text.data(), uint32_t(text.size()));
    m_impl->postPacket(packet, 0);
}

uint32_t Client::createGroupChat(uint32_t channel, const CreateRoomReq& request) {
    return StartRoomRequest::s_start(m_impl.get(), channel, request);
}

uint32_t Client::loadChat(uint32_t channel, const UCP::ChatID& chatId, uint64_t since) {
    return ChatLoadRequest::s_startRequest(m_impl.get(), channel, chatId, since);
}

uint32_t Client::loadRecentChats(uint32_t channel, uint64_t anchor, uint32_t count, uint32_t type) {
    return HistoryRequest::s_runRecentChats(m_impl.get(), channel, anchor, count, type);
}

uint32_t Client::loadHistoryForChat(uint32_t channel, const UCP::ChatID& chatId, uint64_t anchor, uint32_t count,
                                    int direction) {
    return HistoryRequest::s_runLoad(m_impl.get(), channel, chatId, anchor, count, direction);
}

uint32_t Client::syncHistory(uint32_t channel, uint64_t since) {
    return HistoryRequest::s_runSync(m_impl.get(), channel, since, UCP::UNKNOWN_CID);
}

uint32_t Client::syncHistoryForChat(uint32_t channel, uint64_t since, const UCP::ChatID& chatId) {
    return HistoryRequest::s_runSync(m_impl.get(), channel, since, chatId);
}

uint32_t Client::getHistoryFlushTime() { return HistoryRequest::s_getFlushTime(m_impl.get()); }

uint32_t Client::searchMessage(const UCP::ChatID& chatId, const std::string& text, const std::string& extension,
                               const std::string& contentType, uint64_t anchor, uint32_t count) {
    return HistoryRequest::s_runSearch(m_impl.get(), chatId, text, extension, contentType, anchor, count);
}

void Client::dropChatHistory(const UserChatID& chat, uint64_t value, bool flag) {
    HistoryRequest::s_drop(m_impl.get(), chat, value, flag);
}

BaseChat* Client::findChat(const UserChatID& chat) {
    RefObj::Ptr<BaseChatImpl> state = m_impl->chatManager().cli_findChat(chat);
    if (!state || state->isRoom() == chat.cid.isPrivate()) return nullptr;
    if (state->isRoom()) return new GroupChat(std::move(state));
    return new PrivateChat(std::move(state));
}

void Client::resetChat(const UserChatID& chat) { m_impl->chatManager().cli_resetChat(chat); }

RefObj::Ptr<RosterContactInfo> Client::myContactInfo() const { return m_impl->myInfo(); }
uint64_t Client::myUID() const { return m_impl->myUID(); }
uint32_t Client::uid2ChannelId(uint64_t uid) const { return m_impl->uid2ChannelId(uid); }
uint64_t Client::channel2uid(uint32_t channel) const { return m_impl->channel2uid(channel); }

void Client::setAllowPlainLoginForTesting(bool allow) { Transport::s_allowPlainLogin = allow; }

}  // namespace UCC
