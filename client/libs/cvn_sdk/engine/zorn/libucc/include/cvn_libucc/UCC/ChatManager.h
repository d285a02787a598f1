#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc/UCC/UserChatID.h"
#include "cvn_libucc/UCP/PKT/KVPacket.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace UCP::PKT {
class PChatLaunch;
class RoomLaunch;
}  // namespace UCP::PKT

namespace UCC {

class ClientImpl;

// "%c:%llX:%llX@%llu" of a chat, for log lines.
std::string chatName(const UserChatID& id);

// One chat the service told us about. Io thread changes it; the lock guards read statuses, guests, the call
// id and the room fields.
class BaseChatImpl : public RefObj {
public:
    BaseChatImpl(ClientImpl* client, const UserChatID& id, uint32_t channel, uint32_t aid);
    ~BaseChatImpl() override;

    void reset() { m_aid = 0xFFFFFFFF; }
    void lock_loadGuests(UCP::PKT::KVPacket::Iterator& it);
    void addGuest(const GuestJoinLeaveInfo& info);
    void delGuest(const GuestJoinLeaveInfo& info);
    void getGuests(std::set<uint64_t>& out) const;
    GuestInfo getGuest(uint64_t guestId) const;
    std::map<uint64_t, MRSInfo> readStatuses() const;
    virtual bool isRoom() const { return false; }

    ClientImpl* client() const { return m_client.get(); }
    const UserChatID& id() const { return m_id; }
    uint32_t channel() const { return m_channel; }
    uint32_t aid() const { return m_aid; }
    uint64_t lastActivity() const { return m_lastActivity; }
    // Any thread. Empty while none was set: then without the lock, as every message asks.
    std::string callId() const;
    void setCallId(const std::string& id);

    uint64_t lastUsedNumber = 0;
    bool lastUsedNumberFlag = false;

protected:
    // Reads read-status records; a room adds unknown members, a private chat skips them.
    void lock_loadMRS(const Utils::EConstData& data, bool addMembers);

    RefObj::Ptr<ClientImpl> m_client;
    const UserChatID m_id;
    const uint32_t m_channel;
    std::atomic<uint32_t> m_aid;
    uint64_t m_lastActivity = 0;
    std::map<uint64_t, MRSInfo> m_mrs;
    std::map<uint64_t, GuestInfo> m_guests;
    std::string m_callId GUARDED_BY(m_lock);
    std::atomic<bool> m_hasCallId{false};  // set with m_callId, under the lock
    mutable Utils::Mutex m_lock;
};

class PrivateChatImpl : public BaseChatImpl {
public:
    PrivateChatImpl(ClientImpl* client, const UserChatID& id, uint32_t channel, uint32_t aid);
    void syncInfo(UCP::PKT::PChatLaunch* packet);
};

class GroupChatImpl : public BaseChatImpl {
public:
    using BaseChatImpl::BaseChatImpl;
    bool isRoom() const override { return true; }

    bool sync(UCP::PKT::RoomLaunch* packet);
    bool tryUpdateRoom(const RoomUpdateInfo& info);
    bool tryAddMember(const RoomJoinInfo& info);
    bool tryDelMember(const RoomKickInfo& info);

    std::string title() const;
    std::string uuid() const;
    std::string appMeta() const;
    uint64_t version() const;

private:
    std::string m_uuid;
    std::string m_title;
    std::string m_appMeta;
    uint64_t m_version = 0;
};

// The table of chats, keyed by user-chat id. Every access takes the mutex.
class ChatManagerImpl {
public:
    explicit ChatManagerImpl(ClientImpl* client) : m_client(client) {}
    virtual ~ChatManagerImpl();

    // Io thread. Null when the id is held as the other kind.
    RefObj::Ptr<PrivateChatImpl> needPrivateChat(const UserChatID& id, uint32_t channel, uint32_t aid);
    RefObj::Ptr<GroupChatImpl> needGroupChat(const UserChatID& id, uint32_t channel, uint32_t aid);
    // Io thread; the result holds a reference so that a concurrent reset cannot free it in use.
    RefObj::Ptr<BaseChatImpl> findChat(const UserChatID& id);
    RefObj::Ptr<GroupChatImpl> findGroupChat(const UserChatID& id);
    // Any thread.
    RefObj::Ptr<BaseChatImpl> cli_findChat(const UserChatID& id);
    void cli_resetChat(const UserChatID& id);
    void onLeaveFromGroupChat(GroupChatImpl* room);
    void onClientDisconnected() { reset(); }
    void reset();
    size_t size() const;

private:
    ClientImpl* m_client;  // Owns the manager.
    std::map<UserChatID, RefObj::Ptr<BaseChatImpl>> m_chats GUARDED_BY(m_mutex);
    mutable Utils::Mutex m_mutex;
};

}  // namespace UCC
