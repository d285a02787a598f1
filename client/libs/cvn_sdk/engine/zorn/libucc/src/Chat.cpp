/*
 * Turns calls on a chat handle into packets or request objects for the client behind the chat's
 * state. Simple commands build a packet, fill it in and post it without returning anything.
 * Operations that return a number go through a request class instead. GroupChat's methods first
 * pass through roomOf, which guards the downcast to the room state.
 */
#include "cvn_libucc/UCC/Chat.h"

#include "RoomRequests.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_libucc/UCC/ChatManager.h"
#include "cvn_libucc/UCC/ChatRequests.h"
#include "cvn_libucc/UCC/ClientImpl.h"
#include "cvn_libucc/UCC/Requests.h"
#include "cvn_libucc/UCP/PKT/Commands.h"

namespace UCC {

// Every method dereferences the state unchecked, so it must not be null. The handle's counted
// reference keeps it alive.
BaseChat::BaseChat(RefObj::Ptr<BaseChatImpl> state) : m_state(std::move(state)) {}
BaseChat::~BaseChat() = default;

UCP::ChatID BaseChat::cid() const { return m_state->id().cid; }
uint32_t BaseChat::aid() const { return m_state->aid(); }

void BaseChat::sendNotification(const std::string& text, bool flag, uint64_t to) {
    auto* packet = new UCP::PKT::NotifyMessage(m_state->id().cid, m_state->aid(),
                                               Utils::EString(text.data(), uint32_t(text.size())));
    // Flags and fields are set before postPacket, the last use of the packet here.
    if (flag) packet->addFlags(UCP::PF_NOTIFICATION);
    packet->putU64(40, to);
    packet->setChannel(m_state->channel());
    m_state->client()->postPacket(packet, 0);
}

uint32_t BaseChat::sendMessage(const ChatMessage& message) {
    return ChatMessageRequest::s_startMessage(m_state.get(), message, message.text);
}

// The text argument is passed where the other overload passes message.text; message itself still
// goes along whole.
uint32_t BaseChat::sendMessage(const ChatMessage& message, std::string_view text) {
    return ChatMessageRequest::s_startMessage(m_state.get(), message, text);
}

uint32_t BaseChat::runTransaction(const ChatTransaction& transaction) {
    return ChatMessageRequest::s_startTransaction(m_state.get(), transaction);
}

uint32_t BaseChat::setMessageUserData(uint64_t timeStamp, const std::string& text) {
    ClientImpl* client = m_state->client();
    // Drawn first because the request and the caller must get the same number.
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
    // The length picks the entry form: 254 bytes still go as a short string entry, 255 as a long
    // one.
    packet->kvAddStr(37, text.data(), uint32_t(text.size()));
    // The state takes the new id before the packet is posted, without waiting for an answer.
    m_state->setCallId(text);
    m_state->client()->postPacket(packet, 0);
}

}  // namespace UCC

namespace UCC {

uint32_t BaseChat::startCall(const ConfInvite& invite) { return ConfInviteRequest::s_start(m_state.get(), invite); }

// Ending a call sends an invite packet again, now carrying the call's id and PF_REMOVED, with the
// reason as a key-value entry.
void BaseChat::stopCall(uint64_t callId, const std::string& reason) {
    auto* packet = new UCP::PKT::CnfInvite(m_state->id().cid, m_state->aid(), uint32_t(reason.size() + 8));
    packet->setCallId(callId);
    packet->addFlags(UCP::PF_REMOVED);
    packet->kvAddStr(45, reason.data(), uint32_t(reason.size()));
    packet->setChannel(m_state->channel());
    m_state->client()->postPacket(packet, 0);
}

// Joining and leaving send the same packet type; only the last constructor argument differs, true
// here and false in leaveCall.
void BaseChat::joinCall(uint64_t callId) {
    auto* packet = new UCP::PKT::CnfSubscription(m_state->id().cid, m_state->aid(), callId, true);
    packet->setChannel(m_state->channel());
    m_state->client()->postPacket(packet, 0);
}

void BaseChat::leaveCall(uint64_t callId) {
    auto* packet = new UCP::PKT::CnfSubscription(m_state->id().cid, m_state->aid(), callId, false);
    packet->setChannel(m_state->channel());
    m_state->client()->postPacket(packet, 0);
}

namespace {

// The client hands out a GroupChat only for a room state; a handle built otherwise does nothing.
GroupChatImpl* roomOf(BaseChatImpl* state) {
    // static_cast checks nothing at run time, so isRoom has to be asked first; a cast on another
    // kind of state would give undefined behaviour.
    if (state->isRoom()) return static_cast<GroupChatImpl*>(state);
    LOGF(Log::PNC, "UCC:: room operation on chat %s, which is not a room", chatName(state->id()).c_str());
    return nullptr;
}

}  // namespace

// appMeta may be null and is passed on as it is. As in the other room methods, a state that is not
// a room gives 0 and starts no request.
uint32_t GroupChat::setSubject(const std::string& title, const std::string* appMeta) {
    GroupChatImpl* room = roomOf(m_state.get());
    return room ? SetRoomSubjectRequest::s_start(room, title, appMeta) : 0;
}

uint32_t GroupChat::join(uint64_t uid) {
    GroupChatImpl* room = roomOf(m_state.get());
    return room ? JoinRequest::s_start(room, uid) : 0;
}

uint32_t GroupChat::kickMember(uint64_t uid) {
    GroupChatImpl* room = roomOf(m_state.get());
    return room ? KickRequest::s_start(room, uid) : 0;
}

uint32_t GroupChat::leave() {
    GroupChatImpl* room = roomOf(m_state.get());
    return room ? LeaveRequest::s_start(room) : 0;
}

}  // namespace UCC
