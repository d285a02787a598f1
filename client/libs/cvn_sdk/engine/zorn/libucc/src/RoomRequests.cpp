#include "RoomRequests.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libucc/UCC/ChatManager.h"
#include "cvn_libucc/UCC/ClientImpl.h"
#include "cvn_libucc/UCC/ClientListener.h"
#include "cvn_libucc/UCP/Entities.h"
#include "cvn_libucc/UCP/PKT/Commands.h"

#include <algorithm>
#include <vector>

namespace UCC {

namespace {

const char* nameOf(RoomRequest::Kind kind) {
    switch (kind) {
        case RoomRequest::Start:
            return "StartRoomRequest";
        case RoomRequest::Join:
            return "JoinRequest";
        case RoomRequest::Kick:
            return "KickRequest";
        case RoomRequest::Leave:
            return "LeaveRequest";
        default:
            return "SetRoomSubjectRequest";
    }
}

bool isPhoneUser(uint64_t uid) { return (uid >> 56) == 1; }

Utils::EString view(const std::string& s) { return Utils::EString(s.data(), uint32_t(s.size())); }

void putLE(std::vector<uint8_t>& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

uint32_t post(RoomRequest::Kind kind, ClientImpl* client, UCP::PKT::BasePacket* packet) {
    const uint32_t cookie = client->nextCookie();
    (new RoomRequest(kind, client, packet, cookie))->postExec();
    return cookie;
}

}  // namespace

RoomRequest::RoomRequest(Kind kind, ClientImpl* client, UCP::PKT::BasePacket* packet, uint32_t cookie)
    : BaseRequest(nameOf(kind), client, packet), m_kind(kind), m_cookie(cookie) {}

void RoomRequest::onSuccess(ProgressStatus& status) { report(status); }

void RoomRequest::onError(ProgressStatus& status) {
    if (m_kind == Subject) status.object = UserChatID{m_packet->cidAt(16), m_client->channel2uid(m_packet->channel())};
    report(status);
}

void RoomRequest::report(ProgressStatus& status) {
    Client::Listener* l = m_client->listener();
    const uint32_t channel = m_packet->channel();
    switch (m_kind) {
        case Start:
            l->uccStartRoomProgress(channel, m_cookie, status);
            break;
        case Join:
            l->uccRoomJoinProgress(channel, m_cookie, status);
            break;
        case Kick:
            l->uccRoomKickProgress(channel, m_cookie, status);
            break;
        case Leave:
            l->uccRoomLeaveProgress(channel, m_cookie, status);
            break;
        case Subject:
            l->uccRoomSubjectProgress(channel, m_cookie, status);
            break;
    }
}

uint32_t RoomRequest::s_startRoom(ClientImpl* client, uint32_t channel, const CreateRoomReq& request) {
    auto* packet =
        new UCP::PKT::RoomLaunch(view(request.title), uint32_t(request.members.size() * 24 + request.uuid.size() + 96));
    packet->setChannel(channel);
    std::vector<uint8_t> members;
    for (uint64_t uid : request.members) {
        putLE(members, uid);
        putLE(members, isPhoneUser(uid) ? 1 : 0);
        putLE(members, 0);
    }
    packet->kvAddStr(75, members.data(), uint32_t(members.size()));
    if (request.peer != 0) {
        const uint64_t me = client->myUID();
        const uint64_t low = std::min(me, request.peer), high = std::max(me, request.peer);
        packet->kvAddCID(38, UCP::ChatID(low & 0x0FFFFFFFFFFFFFFFull, high));
    }
    if (request.chatType != 0) {
        packet->kvAddU32(60, request.chatType);
        if (request.subType != 0) packet->kvAddU32(61, request.subType);
    }
    if (!request.uuid.empty()) packet->kvAddStr(40, view(request.uuid));
    if (request.globalFlags != 0) packet->kvAddU32(111, request.globalFlags);
    return post(Start, client, packet);
}

uint32_t RoomRequest::s_join(GroupChatImpl* room, uint64_t uid) {
    auto* packet = new UCP::PKT::RoomJoin(room->id().cid, room->aid(), uid, 0xFFFFFFFF);
    if (isPhoneUser(uid)) packet->putU32(80, 1);
    packet->setChannel(room->channel());
    return post(Join, room->client(), packet);
}

uint32_t RoomRequest::s_kick(GroupChatImpl* room, uint64_t uid) {
    auto* packet = new UCP::PKT::RoomKick(room->id().cid, room->aid(), uid, 0xFFFFFFFF);
    packet->setChannel(room->channel());
    return post(Kick, room->client(), packet);
}

uint32_t RoomRequest::s_leave(GroupChatImpl* room) {
    auto* packet = new UCP::PKT::RoomLeave(room->id().cid, room->aid());
    packet->setChannel(room->channel());
    return post(Leave, room->client(), packet);
}

uint32_t RoomRequest::s_setSubject(GroupChatImpl* room, const std::string& title, const std::string* appMeta) {
    auto* packet = new UCP::PKT::RoomUpdate(room->id().cid, room->aid(),
                                            uint32_t(title.size() + (appMeta ? appMeta->size() : 0) + 16));
    packet->kvAddStr(14, view(title));
    if (appMeta) packet->kvAddStr(64, view(*appMeta));
    packet->setChannel(room->channel());
    ClientImpl* client = room->client();
    const uint32_t cookie = client->nextCookie();
    client->post([client, packet, cookie] { (new RoomRequest(Subject, client, packet, cookie))->exec(); });
    return cookie;
}

uint32_t ConfInviteRequest::s_start(BaseChatImpl* chat, const ConfInvite& invite) {
    ClientImpl* client = chat->client();
    const uint32_t cookie = client->nextCookie();
    UCP::EConfInvite entity;
    entity.callUuid = view(invite.callUuid);
    entity.name = view(invite.name);
    entity.details = view(invite.details);
    entity.text = view(invite.text);
    auto* packet = new UCP::PKT::CnfInvite(
        chat->id().cid, chat->aid(),
        uint32_t(entity.callUuid.size() + entity.name.size() + entity.details.size() + entity.text.size() + 24));
    packet->setChannel(chat->channel());
    packet->setCallId(invite.callId);
    if (invite.ended)
        packet->addFlags(UCP::PF_REMOVED);
    else
        entity.save(packet);
    (new ConfInviteRequest(client, packet, cookie))->postExec();
    return cookie;
}

void ConfInviteRequest::report(ProgressStatus& status) {
    const UCP::ChatID id = m_packet->cidAt(16);
    status.value = id.w[0];
    status.auxValue = id.w[1];
    m_client->listener()->uccConfInviteProgress(m_packet->channel(), m_cookie, status);
}

}  // namespace UCC
