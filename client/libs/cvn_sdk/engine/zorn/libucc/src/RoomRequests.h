/*
 * Declares requests that pair one outgoing packet with a cookie and report the result to the
 * client's listener. Callers go through the static s_start, which creates the object and returns
 * its cookie. The base class holds the client and packet that the handlers read when an answer or
 * an abort arrives.
 */
#pragma once

#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc/UCC/Requests.h"

#include <cstdint>
#include <string>

namespace UCC {

class BaseChatImpl;
class GroupChatImpl;

// The room requests. Each reports its answer, or "Command aborted", to its own listener callback with the
// channel of its packet and its cookie; none changes the room here: the service's room packets do that.

class StartRoomRequest : public BaseRequest {
public:
    StartRoomRequest(ClientImpl* client, UCP::PKT::BasePacket* packet, uint32_t cookie)
        : BaseRequest("StartRoomRequest", client, packet), m_cookie(cookie) {}
    void onSuccess(ProgressStatus& status) override;
    void onError(ProgressStatus& status) override;

    // Takes a client and channel where the others take a chat, as the room does not exist yet.
    static uint32_t s_start(ClientImpl* client, uint32_t channel, const CreateRoomReq& request);

private:
    // The number s_start returned; the callback passes it on so the listener can match the result
    // to the call.
    uint32_t m_cookie;
};

class JoinRequest : public BaseRequest {
public:
    JoinRequest(ClientImpl* client, UCP::PKT::BasePacket* packet, uint32_t cookie)
        : BaseRequest("JoinRequest", client, packet), m_cookie(cookie) {}
    void onSuccess(ProgressStatus& status) override;
    void onError(ProgressStatus& status) override;

    // Adds one uid per call, so several users mean several requests, each with its own cookie.
    static uint32_t s_start(GroupChatImpl* room, uint64_t uid);

private:
    uint32_t m_cookie;
};

class KickRequest : public BaseRequest {
public:
    KickRequest(ClientImpl* client, UCP::PKT::BasePacket* packet, uint32_t cookie)
        : BaseRequest("KickRequest", client, packet), m_cookie(cookie) {}
    void onSuccess(ProgressStatus& status) override;
    void onError(ProgressStatus& status) override;

    static uint32_t s_start(GroupChatImpl* room, uint64_t uid);

private:
    uint32_t m_cookie;
};

class LeaveRequest : public BaseRequest {
public:
    LeaveRequest(ClientImpl* client, UCP::PKT::BasePacket* packet, uint32_t cookie)
        : BaseRequest("LeaveRequest", client, packet), m_cookie(cookie) {}
    void onSuccess(ProgressStatus& status) override;
    void onError(ProgressStatus& status) override;

    // Takes no uid, unlike joining and kicking: the packet names only the room's cid and aid.
    static uint32_t s_start(GroupChatImpl* room);

private:
    uint32_t m_cookie;
};

// Unlike its siblings, it is constructed inside a task posted to the client and started with exec
// there.
class SetRoomSubjectRequest : public BaseRequest {
public:
    SetRoomSubjectRequest(ClientImpl* client, UCP::PKT::BasePacket* packet, uint32_t cookie)
        : BaseRequest("SetRoomSubjectRequest", client, packet), m_cookie(cookie) {}
    void onSuccess(ProgressStatus& status) override;
    // Names the room in the status's object before reporting.
    void onError(ProgressStatus& status) override;

    // Without application metadata no key 64 is sent.
    static uint32_t s_start(GroupChatImpl* room, const std::string& title, const std::string* appMeta);

private:
    uint32_t m_cookie;
};

// Accepts any BaseChatImpl, not just a group, and sends both outcomes through one report.
class ConfInviteRequest : public BaseRequest {
public:
    ConfInviteRequest(ClientImpl* client, UCP::PKT::BasePacket* packet, uint32_t cookie)
        : BaseRequest("ConfInviteRequest", client, packet), m_cookie(cookie) {}
    void onSuccess(ProgressStatus& status) override { report(status); }
    void onError(ProgressStatus& status) override { report(status); }

    static uint32_t s_start(BaseChatImpl* chat, const ConfInvite& invite);

private:
    // Puts the chat id into the status before calling the listener, overwriting its value and
    // auxValue.
    void report(ProgressStatus& status);
    uint32_t m_cookie;
};

}  // namespace UCC
