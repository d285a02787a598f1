#pragma once

#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc/UCC/Requests.h"

#include <cstdint>
#include <string>

namespace UCC {

class BaseChatImpl;
class GroupChatImpl;

// A room request: its answer goes to one listener callback, named by the kind.
class RoomRequest : public BaseRequest {
public:
    enum Kind { Start, Join, Kick, Leave, Subject };

    RoomRequest(Kind kind, ClientImpl* client, UCP::PKT::BasePacket* packet, uint32_t cookie);
    void onSuccess(ProgressStatus& status) override;
    void onError(ProgressStatus& status) override;

    static uint32_t s_startRoom(ClientImpl* client, uint32_t channel, const CreateRoomReq& request);
    static uint32_t s_join(GroupChatImpl* room, uint64_t uid);
    static uint32_t s_kick(GroupChatImpl* room, uint64_t uid);
    static uint32_t s_leave(GroupChatImpl* room);
    static uint32_t s_setSubject(GroupChatImpl* room, const std::string& title, const std::string* appMeta);

private:
    void report(ProgressStatus& status);

    Kind m_kind;
    uint32_t m_cookie;
};

class ConfInviteRequest : public BaseRequest {
public:
    ConfInviteRequest(ClientImpl* client, UCP::PKT::BasePacket* packet, uint32_t cookie)
        : BaseRequest("ConfInviteRequest", client, packet), m_cookie(cookie) {}
    void onSuccess(ProgressStatus& status) override { report(status); }
    void onError(ProgressStatus& status) override { report(status); }

    static uint32_t s_start(BaseChatImpl* chat, const ConfInvite& invite);

private:
    void report(ProgressStatus& status);
    uint32_t m_cookie;
};

}  // namespace UCC
