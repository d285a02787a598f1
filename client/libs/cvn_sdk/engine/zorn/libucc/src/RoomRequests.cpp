/*
 * Builds the packets for starting, joining, leaving, renaming and removing from a room and for
 * call invitations, and turns their answers into listener callbacks. A static s_start fills a
 * packet, takes a cookie from the client, hands both to a new request and returns the cookie. The
 * outcome comes through the listener, which gets the same cookie and the packet's channel. That
 * channel is read back from the packet, so it has to be set before the request is posted.
 */
#include "RoomRequests.h"

#include "cvn_libucc/UCC/ChatManager.h"
#include "cvn_libucc/UCC/ClientImpl.h"
#include "cvn_libucc/UCC/ClientListener.h"
#include "cvn_libucc/UCP/Entities.h"
#include "cvn_libucc/UCP/PKT/Commands.h"

#include <algorithm>
#include <vector>

namespace UCC {

namespace {

// Tests the whole top byte for exactly 1: 0x01000000000003E8 passes, while 0 or 0x03 in that byte
// does not.
bool isPhoneUser(uint64_t uid) { return (uid >> 56) == 1; }

Utils::EString roomView(const std::string& s) { return Utils::EString(s.data(), uint32_t(s.size())); }

// Appends eight bytes, lowest first, whatever the host's byte order: 0x0102 becomes 02 01 and six
// zero bytes.
void putLE(std::vector<uint8_t>& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

template <class Request>
uint32_t post(ClientImpl* client, UCP::PKT::BasePacket* packet) {
    // Taken before the request exists, as the request stores it and the caller needs the same
    // number to match the callback.
    const uint32_t cookie = client->nextCookie();
    (new Request(client, packet, cookie))->postExec();
    return cookie;
}

}  // namespace

// Success and failure share one callback, so the listener has to tell them apart by the status.
void StartRoomRequest::onSuccess(ProgressStatus& status) {
    m_client->listener()->uccStartRoomProgress(m_packet->channel(), m_cookie, status);
}

void StartRoomRequest::onError(ProgressStatus& status) {
    m_client->listener()->uccStartRoomProgress(m_packet->channel(), m_cookie, status);
}

uint32_t StartRoomRequest::s_start(ClientImpl* client, uint32_t channel, const CreateRoomReq& request) {
    // The size counts 24 bytes per member: two members and a 36-byte uuid give 48 + 36 + 96 = 180.
    // The title is passed separately and is not in that sum.
    auto* packet = new UCP::PKT::RoomLaunch(roomView(request.title),
                                            uint32_t(request.members.size() * 24 + request.uuid.size() + 96));
    packet->setChannel(channel);
    std::vector<uint8_t> members;
    // One record per member is three 8-byte numbers: the uid, 1 or 0 for a phone user, and a zero.
    // Changing the record also changes the 24 in the size above.
    for (uint64_t uid : request.members) {
        putLE(members, uid);
        putLE(members, isPhoneUser(uid) ? 1 : 0);
        putLE(members, 0);
    }
    packet->kvAddStr(75, members.data(), uint32_t(members.size()));
    if (request.peer != 0) {
        // Ordering the two uids gives both sides the same chat id, whoever starts: 9 with peer 5
        // and 5 with peer 9 both yield (5, 9). The comparison uses the full uids; the mask then
        // clears the top four bits of the lower one only.
        const uint64_t me = client->myUID();
        const uint64_t low = std::min(me, request.peer), high = std::max(me, request.peer);
        packet->kvAddCID(38, UCP::ChatID(low & 0x0FFFFFFFFFFFFFFFull, high));
    }
    // A subtype counts only together with a chat type: with chatType 0, a nonzero subType is not
    // sent.
    if (request.chatType != 0) {
        packet->kvAddU32(60, request.chatType);
        if (request.subType != 0) packet->kvAddU32(61, request.subType);
    }
    if (!request.uuid.empty()) packet->kvAddStr(40, roomView(request.uuid));
    if (request.globalFlags != 0) packet->kvAddU32(111, request.globalFlags);
    return post<StartRoomRequest>(client, packet);
}

void JoinRequest::onSuccess(ProgressStatus& status) {
    m_client->listener()->uccRoomJoinProgress(m_packet->channel(), m_cookie, status);
}

void JoinRequest::onError(ProgressStatus& status) {
    m_client->listener()->uccRoomJoinProgress(m_packet->channel(), m_cookie, status);
}

uint32_t JoinRequest::s_start(GroupChatImpl* room, uint64_t uid) {
    auto* packet = new UCP::PKT::RoomJoin(room->id().cid, room->aid(), uid, 0xFFFFFFFF);
    // The mark is added for phone users only; for others the key is absent, not 0.
    if (isPhoneUser(uid)) packet->putU32(80, 1);
    packet->setChannel(room->channel());
    return post<JoinRequest>(room->client(), packet);
}

void KickRequest::onSuccess(ProgressStatus& status) {
    m_client->listener()->uccRoomKickProgress(m_packet->channel(), m_cookie, status);
}

void KickRequest::onError(ProgressStatus& status) {
    m_client->listener()->uccRoomKickProgress(m_packet->channel(), m_cookie, status);
}

uint32_t KickRequest::s_start(GroupChatImpl* room, uint64_t uid) {
    auto* packet = new UCP::PKT::RoomKick(room->id().cid, room->aid(), uid, 0xFFFFFFFF);
    packet->setChannel(room->channel());
    return post<KickRequest>(room->client(), packet);
}

void LeaveRequest::onSuccess(ProgressStatus& status) {
    m_client->listener()->uccRoomLeaveProgress(m_packet->channel(), m_cookie, status);
}

void LeaveRequest::onError(ProgressStatus& status) {
    m_client->listener()->uccRoomLeaveProgress(m_packet->channel(), m_cookie, status);
}

uint32_t LeaveRequest::s_start(GroupChatImpl* room) {
    auto* packet = new UCP::PKT::RoomLeave(room->id().cid, room->aid());
    packet->setChannel(room->channel());
    return post<LeaveRequest>(room->client(), packet);
}

void SetRoomSubjectRequest::onSuccess(ProgressStatus& status) {
    m_client->listener()->uccRoomSubjectProgress(m_packet->channel(), m_cookie, status);
}

void SetRoomSubjectRequest::onError(ProgressStatus& status) {
    // Has to be filled before the listener call, which receives this same status; the success path
    // leaves the object as it came.
    status.object = UserChatID{m_packet->cidAt(16), m_client->channel2uid(m_packet->channel())};
    m_client->listener()->uccRoomSubjectProgress(m_packet->channel(), m_cookie, status);
}

uint32_t SetRoomSubjectRequest::s_start(GroupChatImpl* room, const std::string& title, const std::string* appMeta) {
    auto* packet = new UCP::PKT::RoomUpdate(room->id().cid, room->aid(),
                                            uint32_t(title.size() + (appMeta ? appMeta->size() : 0) + 16));
    packet->kvAddStr(14, roomView(title));
    // A null pointer leaves the key out, while a pointer to an empty string still sends it with
    // length 0.
    if (appMeta) packet->kvAddStr(64, roomView(*appMeta));
    packet->setChannel(room->channel());
    ClientImpl* client = room->client();
    // Taken outside the lambda, so the caller can be given the cookie before the request object is
    // built.
    const uint32_t cookie = client->nextCookie();
    // Built into a request on the io thread itself, where its answer will arrive.
    client->post([client, packet, cookie] { (new SetRoomSubjectRequest(client, packet, cookie))->exec(); });
    return cookie;
}

uint32_t ConfInviteRequest::s_start(BaseChatImpl* chat, const ConfInvite& invite) {
    ClientImpl* client = chat->client();
    const uint32_t cookie = client->nextCookie();
    UCP::EConfInvite entity;
    entity.callUuid = roomView(invite.callUuid);
    entity.name = roomView(invite.name);
    entity.details = roomView(invite.details);
    entity.text = roomView(invite.text);
    auto* packet = new UCP::PKT::CnfInvite(
        chat->id().cid, chat->aid(),
        uint32_t(entity.callUuid.size() + entity.name.size() + entity.details.size() + entity.text.size() + 24));
    packet->setChannel(chat->channel());
    packet->setCallId(invite.callId);
    // An ended call sends just the call id and the removed flag; the entity's texts are left out,
    // although the size above still counts them.
    if (invite.ended)
        packet->addFlags(UCP::PF_REMOVED);
    else
        entity.save(packet);
    (new ConfInviteRequest(client, packet, cookie))->postExec();
    return cookie;
}

void ConfInviteRequest::report(ProgressStatus& status) {
    // The chat id is read from the packet itself, so no chat object is needed when the answer
    // comes. Its two words replace whatever value and auxValue held, on success and on error.
    const UCP::ChatID id = m_packet->cidAt(16);
    status.value = id.w[0];
    status.auxValue = id.w[1];
    m_client->listener()->uccConfInviteProgress(m_packet->channel(), m_cookie, status);
}

}  // namespace UCC
