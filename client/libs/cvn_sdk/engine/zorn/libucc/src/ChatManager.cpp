#include "cvn_libucc/UCC/ChatManager.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libucc/UCC/ClientImpl.h"
#include "cvn_libucc/UCP/PKT/Commands.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <cstdio>

namespace UCC {

namespace {

unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }

// Steps past at most `count` list terminators; a keyed entry is never skipped.
void skipTerminators(UCP::PKT::KVPacket::Iterator& it, int count) {
    for (int i = 0; i < count && it.isValid() && it.tag() == 0; ++i) it.next();
}

}  // namespace

std::string chatName(const UserChatID& id) {
    char text[80];
    std::snprintf(text, sizeof(text), "%c:%llX:%llX@%llu", id.cid.isPrivate() ? 'P' : 'G', ull(id.cid.w[0]),
                  ull(id.cid.w[1]), ull(id.uid));
    return text;
}

BaseChatImpl::BaseChatImpl(ClientImpl* client, const UserChatID& id, uint32_t channel, uint32_t aid)
    : m_client(client, true), m_id(id), m_channel(channel), m_aid(aid) {
    LOGF(Log::MA1, "UCC::BaseChatImpl[%p %s]::BaseChatImpl(%u, %u)", static_cast<void*>(this), chatName(id).c_str(),
         channel, aid);
}

BaseChatImpl::~BaseChatImpl() {
    LOGF(Log::MA1, "UCC::BaseChatImpl[%p %s]::~BaseChatImpl()", static_cast<void*>(this), chatName(m_id).c_str());
}

std::string BaseChatImpl::callId() const {
    if (!m_hasCallId.load(std::memory_order_acquire)) return std::string();
    Utils::LockGuard guard(m_lock);
    return m_callId;
}

void BaseChatImpl::setCallId(const std::string& id) {
    Utils::LockGuard guard(m_lock);
    m_callId = id;
    m_hasCallId.store(true, std::memory_order_release);
}

std::map<uint64_t, MRSInfo> BaseChatImpl::readStatuses() const {
    Utils::LockGuard guard(m_lock);
    return m_mrs;
}

void BaseChatImpl::lock_loadGuests(UCP::PKT::KVPacket::Iterator& it) {
    m_guests.clear();
    uint32_t count = it.u32();
    it.next();
    for (uint32_t i = 0; i < count && it.isValid(); ++i) {
        GuestInfo guest;
        guest.loadInfo(it);
        if (guest.guestId != 0) m_guests[guest.guestId] = guest;
    }
}

void BaseChatImpl::addGuest(const GuestJoinLeaveInfo& info) {
    Utils::LockGuard guard(m_lock);
    GuestInfo& guest = m_guests[info.guestId];
    guest.guestId = info.guestId;
    guest.identifier = info.guest.identifier;
    guest.name = info.guest.name;
    guest.number1 = info.guest.number1;
    guest.number2 = info.guest.number2;
}

void BaseChatImpl::delGuest(const GuestJoinLeaveInfo& info) {
    Utils::LockGuard guard(m_lock);
    m_guests.erase(info.guestId);
}

void BaseChatImpl::getGuests(std::set<uint64_t>& out) const {
    for (auto& [id, guest] : m_guests) out.insert(id);
}

GuestInfo BaseChatImpl::getGuest(uint64_t guestId) const {
    auto it = m_guests.find(guestId);
    if (it != m_guests.end()) return it->second;
    LOGF(Log::WRN, "UCC:: BaseChatImpl[%p: %s] guest %llu not found", static_cast<const void*>(this),
         chatName(m_id).c_str(), ull(guestId));
    return GuestInfo();
}

void BaseChatImpl::lock_loadMRS(const Utils::EConstData& data, bool addMembers) {
    const uint8_t* p = data.data;
    for (uint32_t at = 0; p && at + 24 <= data.size; at += 24) {
        uint64_t v[3];
        for (int k = 0; k < 3; ++k) {
            v[k] = 0;
            for (int b = 7; b >= 0; --b) v[k] = v[k] << 8 | p[at + 8 * k + b];
        }
        const MRSInfo record{v[1], v[2]};
        auto it = m_mrs.find(v[0]);
        if (it == m_mrs.end()) {
            if (addMembers) {
                m_mrs[v[0]] = record;
            } else if (v[0] != 0) {
                LOGF(Log::PNC, "UCC:: Member %llu not found in private chat %s", ull(v[0]), chatName(m_id).c_str());
            } else {
                LOGF(Log::DBG, "UCC:: Skip member %llu in private chat %s", ull(v[0]), chatName(m_id).c_str());
            }
            continue;
        }
        MRSInfo& stored = it->second;
        if (stored.value < record.value || (stored.value == record.value && stored.ts > record.ts)) stored = record;
    }
}

PrivateChatImpl::PrivateChatImpl(ClientImpl* client, const UserChatID& id, uint32_t channel, uint32_t aid)
    : BaseChatImpl(client, id, channel, aid) {
    m_mrs[id.cid.w[0]] = MRSInfo{};
    m_mrs[id.cid.w[1]] = MRSInfo{};
}

void PrivateChatImpl::syncInfo(UCP::PKT::PChatLaunch* packet) {
    Utils::LockGuard guard(m_lock);
    for (UCP::PKT::KVPacket::Iterator it(packet); it.isValid();) {
        switch (it.key()) {
            case 11:
                m_lastActivity = it.u64();
                break;
            case 30:
                lock_loadGuests(it);
                skipTerminators(it, 1);
                continue;
            case 50: {
                Utils::EConstData data;
                it.getData(data);
                lock_loadMRS(data, false);
                break;
            }
            case 56:
                break;
            case 78:
                lastUsedNumber = it.u64();
                break;
            case 79:
                lastUsedNumberFlag = (it.u32() & 1) != 0;
                break;
            default:
                LOGF(Log::PNC, "UCC:: skip KV entry 0x%08X in PChatLaunch", it.tag());
        }
        it.next();
    }
}

bool GroupChatImpl::sync(UCP::PKT::RoomLaunch* packet) {
    Utils::LockGuard guard(m_lock);
    const uint64_t version = packet->version();
    if (m_version != 0 && m_version >= version) {
        LOGF(Log::WRN, "UCC:: skip RoomLaunch packet for room %s, version %llu > %llu", chatName(m_id).c_str(),
             ull(m_version), ull(version));
        return false;
    }
    m_version = version;
    for (UCP::PKT::KVPacket::Iterator it(packet); it.isValid();) {
        switch (it.key()) {
            case 3:
                it.getStr(m_title);
                break;
            case 11:
                m_lastActivity = it.u64();
                break;
            case 30:
                lock_loadGuests(it);
                skipTerminators(it, 2);
                continue;
            case 40:
                it.getStr(m_uuid);
                break;
            case 50: {
                Utils::EConstData data;
                it.getData(data);
                lock_loadMRS(data, true);
                break;
            }
            case 64:
                it.getStr(m_appMeta);
                break;
            default:
                LOGF(Log::PNC, "UCC:: Ignore KV Entry 0x%08X in RoomLaunch packet", it.tag());
        }
        it.next();
    }
    LOGF(Log::DBG, "Room %s updated to version %llu", chatName(m_id).c_str(), ull(version));
    return true;
}

bool GroupChatImpl::tryUpdateRoom(const RoomUpdateInfo& info) {
    Utils::LockGuard guard(m_lock);
    if (m_version < info.version) {
        m_version = info.version;
        m_title = info.title;
        m_appMeta = info.appMeta;
        return true;
    }
    LOGF(Log::WRN, "UCC:: skip UpdateRoom packet for room %s, version %llu > %llu", chatName(m_id).c_str(),
         ull(m_version), ull(info.version));
    return false;
}

bool GroupChatImpl::tryAddMember(const RoomJoinInfo& info) {
    Utils::LockGuard guard(m_lock);
    if (m_version >= info.version) {
        LOGF(Log::PNC, "UCC:: skip RoomJoin for room %s, version %llu > %llu", chatName(m_id).c_str(), ull(m_version),
             ull(info.version));
        return false;
    }
    if (info.replacedMember != 0 && m_mrs.erase(info.replacedMember) == 0)
        LOGF(Log::PNC, "UCC:: old member %llu not found in room %s", ull(info.replacedMember), chatName(m_id).c_str());
    if (m_mrs.count(info.member))
        LOGF(Log::PNC, "UCC:: member %llu already present in room %s", ull(info.member), chatName(m_id).c_str());
    else
        m_mrs[info.member] = MRSInfo{};
    m_version = info.version;
    return true;
}

bool GroupChatImpl::tryDelMember(const RoomKickInfo& info) {
    {
        Utils::LockGuard guard(m_lock);
        if (m_version >= info.version) {
            LOGF(Log::PNC, "UCC:: skip RoomKick/Leave for room %s, version %llu > %llu", chatName(m_id).c_str(),
                 ull(m_version), ull(info.version));
            return false;
        }
        if (m_mrs.erase(info.member) == 0)
            LOGF(Log::PNC, "UCC:: member %llu not found in room %s", ull(info.member), chatName(m_id).c_str());
        m_version = info.version;
    }
    if (info.member == m_client->myUID()) {
        RefObj::Ptr<GroupChatImpl> keep(this, true);
        m_client->post([keep] {});
        m_client->chatManager().onLeaveFromGroupChat(this);
    }
    return true;
}

std::string GroupChatImpl::title() const {
    Utils::LockGuard guard(m_lock);
    return m_title;
}
std::string GroupChatImpl::uuid() const {
    Utils::LockGuard guard(m_lock);
    return m_uuid;
}
std::string GroupChatImpl::appMeta() const {
    Utils::LockGuard guard(m_lock);
    return m_appMeta;
}
uint64_t GroupChatImpl::version() const {
    Utils::LockGuard guard(m_lock);
    return m_version;
}

ChatManagerImpl::~ChatManagerImpl() { reset(); }

RefObj::Ptr<PrivateChatImpl> ChatManagerImpl::needPrivateChat(const UserChatID& id, uint32_t channel, uint32_t aid) {
    Utils::LockGuard guard(m_mutex);
    auto it = m_chats.find(id);
    if (it == m_chats.end())
        it = m_chats.emplace(id, RefObj::Ptr<BaseChatImpl>(new PrivateChatImpl(m_client, id, channel, aid))).first;
    if (it->second->isRoom()) return nullptr;
    return RefObj::Ptr<PrivateChatImpl>(static_cast<PrivateChatImpl*>(it->second.get()), true);
}

RefObj::Ptr<GroupChatImpl> ChatManagerImpl::needGroupChat(const UserChatID& id, uint32_t channel, uint32_t aid) {
    Utils::LockGuard guard(m_mutex);
    auto it = m_chats.find(id);
    if (it == m_chats.end())
        it = m_chats.emplace(id, RefObj::Ptr<BaseChatImpl>(new GroupChatImpl(m_client, id, channel, aid))).first;
    if (!it->second->isRoom()) return nullptr;
    return RefObj::Ptr<GroupChatImpl>(static_cast<GroupChatImpl*>(it->second.get()), true);
}

RefObj::Ptr<BaseChatImpl> ChatManagerImpl::findChat(const UserChatID& id) { return cli_findChat(id); }

RefObj::Ptr<GroupChatImpl> ChatManagerImpl::findGroupChat(const UserChatID& id) {
    Utils::LockGuard guard(m_mutex);
    auto it = m_chats.find(id);
    if (it == m_chats.end() || !it->second->isRoom()) return nullptr;
    return RefObj::Ptr<GroupChatImpl>(static_cast<GroupChatImpl*>(it->second.get()), true);
}

RefObj::Ptr<BaseChatImpl> ChatManagerImpl::cli_findChat(const UserChatID& id) {
    Utils::LockGuard guard(m_mutex);
    auto it = m_chats.find(id);
    return it == m_chats.end() ? nullptr : it->second;
}

void ChatManagerImpl::cli_resetChat(const UserChatID& id) {
    RefObj::Ptr<BaseChatImpl> dropped;
    Utils::LockGuard guard(m_mutex);
    auto it = m_chats.find(id);
    if (it == m_chats.end()) return;
    it->second->reset();
    dropped = std::move(it->second);
    m_chats.erase(it);
}

void ChatManagerImpl::onLeaveFromGroupChat(GroupChatImpl* room) {
    Utils::LockGuard guard(m_mutex);
    auto it = m_chats.find(room->id());
    if (it == m_chats.end() || it->second.get() != room) {
        LOGF(Log::PNC, "UCC::ChatManagerImpl::onLeaveFromGroupChat(%p) chat %s not found", static_cast<void*>(room),
             chatName(room->id()).c_str());
        return;
    }
    m_chats.erase(it);
}

void ChatManagerImpl::reset() {
    std::map<UserChatID, RefObj::Ptr<BaseChatImpl>> dropped;
    {
        Utils::LockGuard guard(m_mutex);
        dropped.swap(m_chats);
    }
    for (auto& [id, chat] : dropped) chat->reset();
}

size_t ChatManagerImpl::size() const {
    Utils::LockGuard guard(m_mutex);
    return m_chats.size();
}

}  // namespace UCC
