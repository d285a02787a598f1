#include "cvn_libucc_ui/UCC/UI/DefaultResolver.h"

#include "cvn_libucc_ui/UCC/UI/AGuestInfo.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc/UCC/ClientImpl.h"
#include "cvn_libucc/UCP/PKT/Commands.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"

namespace UCC::UI {

namespace {

constexpr uint32_t kMemberRecordBytes = 24;

uint64_t memberWord(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// A text of the value replaces the stored one when it differs; without overwrite an empty one never does.
bool takeText(std::string& stored, std::string& incoming, bool overwrite) {
    if (!overwrite && incoming.empty()) return false;
    if (incoming == stored) return false;
    stored = std::move(incoming);
    return true;
}

}  // namespace

UCPUserInfo::UCPUserInfo(uint64_t uid, const UCC::RosterContactInfo* roster, NetClient* netClient)
    : ANetUserInfo(uid, roster) {
    if (uid == 0) {
        setFlags(Resolved);
        info.firstName = "System";
        LOGF(Log::PNC, "UCC::UI::UCPUserInfo created for zero user, mark it as resolved right now!");
    } else if (netClient && !(netClient->options() & 0x1)) {
        setFlags(Resolved);
    }
}

void UCPUserInfo::moveInfo(Info& value, bool overwrite) {
    LOGF(Log::EVT, "UCC::UI Receive info for user %p %llu", static_cast<void*>(this),
         static_cast<unsigned long long>(info.uid));
    bool changed = false;
    changed |= takeText(info.displayName, value.displayName, overwrite);
    changed |= takeText(info.firstName, value.firstName, overwrite);
    changed |= takeText(info.lastName, value.lastName, overwrite);
    changed |= takeText(info.email, value.email, overwrite);
    changed |= takeText(info.profile, value.profile, overwrite);
    changed |= takeText(info.phone, value.phone, overwrite);
    if (value.value117 != info.value117) {
        info.value117 = value.value117;
        changed = true;
    }
    if (value.contactState != 0 && value.contactState != info.contactState) {
        info.contactState = value.contactState;
        changed = true;
    }
    if (value.value130 != 0 && value.value130 != info.value130) {
        info.value130 = value.value130;
        changed = true;
    }
    if (value.value76 != 0 && (value.value76 != info.value76 || value.value110 != info.value110)) {
        info.value76 = value.value76;
        info.value110 = value.value110;
        changed = true;
    }
    if (changed) clearFlags(Published);
    setFlags(Resolved);
}

uint32_t UCPChatInfo::typeOf(const UCC::UserChatID& id) {
    if (id.cid.isUnknown()) return 0;
    return static_cast<uint32_t>(id.cid.w[0] >> 60) + 1;
}

UCPChatInfo::UCPChatInfo(const UCC::UserChatID& id) : AChatInfo(id, typeOf(id)) {}

UCPChatInfo::UCPChatInfo(const UCC::UserChatID& id, uint32_t type) : AChatInfo(id, type) {}

void UCPChatInfo::moveInfo(Info& value, Resolver* resolver, uint64_t touchTime) {
    NetClient* netClient = resolver->netClient();
    const uint64_t me = netClient ? netClient->myUID() : 0;
    if (value.version > info.version) {
        auto mine = value.members.find(me);
        if (mine != value.members.end()) {
            value.ownReadMark = mine->second.value;
            value.ownReadTs = mine->second.ts;
        }
        LOGF(Log::EVT, "UCC::UI update information for chat %s to version %llu, mrs: %u.%u",
             logId(info.userChatId).c_str(), static_cast<unsigned long long>(value.version),
             static_cast<unsigned>(value.ownReadMark >> 32), static_cast<unsigned>(value.ownReadMark));
        value.move(info);
        clearFlags(Published);
    } else {
        LOGF(Log::EVT, "UCC::UI ignore info version %llu for chat %s, have version %llu sync MRS",
             static_cast<unsigned long long>(value.version), logId(info.userChatId).c_str(),
             static_cast<unsigned long long>(info.version));
        info.lastPhoneCall = value.lastPhoneCall;
        info.lastPhoneCallFlag = value.lastPhoneCallFlag;
        updateFlags(value.userFlags, resolver);
        UCC::MRSNotification notification;
        notification.chat = info.userChatId;
        if (!value.members.empty()) {
            for (const auto& [uid, mrs] : value.members) {
                notification.reader = uid;
                notification.mrs = mrs;
                updateMRS(notification, resolver);
            }
        } else {
            notification.reader = me;
            notification.mrs = {value.ownReadMark, value.ownReadTs};
            updateMRS(notification, resolver);
        }
    }
    clearFlags(Stale);
    setFlags(FromResolveAnswer);
    if (checkUsers(resolver) && checkGuests())
        setFlags(Resolved);
    else
        clearFlags(Resolved);
    touch(touchTime, false, nullptr);
}

DefaultResolver::DefaultResolver(NetClient* netClient) : Resolver(netClient) {}

AGuestInfo* DefaultResolver::newGuestInfo(AChatInfo* chat, uint64_t guestId) {
    return new AGuestInfo(chat->id(), guestId);
}

ANetUserInfo* DefaultResolver::newUserInfo(uint64_t uid, const UCC::RosterContactInfo* roster) {
    return new UCPUserInfo(uid, roster, m_client);
}

bool DefaultResolver::onUserInfo(uint64_t uid, UCP::PKT::KVPacket::Iterator& it, bool logAsError, bool republish) {
    ANetUserInfo* user = findUser(uid);
    if (!user) {
        LOGF(logAsError ? Log::PNC : Log::DBG, "UCC::UI::Resolver[%p] user %llu not found for update info",
             static_cast<void*>(this), static_cast<unsigned long long>(uid));
        return false;
    }
    AUserInfo::Info value;
    UCPResolveRequest::LoadUserInfo(value, it);
    static_cast<UCPUserInfo*>(user)->moveInfo(value, true);
    if (republish) user->clearFlags(AObjectInfo::Published);
    user->syncUI(this);
    return true;
}

AChatInfo* DefaultResolver::newChatInfo(const UCC::UserChatID& id) { return new UCPChatInfo(id); }

bool DefaultResolver::doResolve() {
    if (!m_client || !m_client->client()) return false;
    auto* request = new UCPResolveRequest(this);
    if (m_client->options() & 0x1) {
        // Members nobody has asked for yet join this same request.
        for (AChatInfo* chat = firstUnresolvedChat(); chat; chat = nextUnresolvedChat(chat))
            chat->requestAllMembers(this);
        for (ANetUserInfo* user = firstUnresolvedUser(); user; user = nextUnresolvedUser(user)) {
            LOGF(Log::DBG, "UCC::UI::Resolver[%p] need resolve user %p %llu@%llu", static_cast<void*>(this),
                 static_cast<void*>(user), static_cast<unsigned long long>(user->uid()),
                 static_cast<unsigned long long>(owner()));
            request->addUserID(user->uid());
        }
    }
    for (AChatInfo* chat = firstUnresolvedChat(); chat; chat = nextUnresolvedChat(chat)) {
        if (chat->isResolved()) {
            LOGF(Log::DBG, "UCC::UI::Resolver[%p] chat %p [%s] already reseolved", static_cast<void*>(this),
                 static_cast<void*>(chat), AChatInfo::logId(chat->id()).c_str());
            continue;
        }
        LOGF(Log::DBG, "UCC::UI::Resolver[%p] need resolve chat %p [%s]", static_cast<void*>(this),
             static_cast<void*>(chat), AChatInfo::logId(chat->id()).c_str());
        request->addChatID(chat->id());
    }
    if (!request->hasRecords()) {
        delete request;
        return false;
    }
    m_pendingRequestId = request->requestId();
    const uint32_t id = m_pendingRequestId;
    request->exec();
    LOGF(Log::DBG, "UCC::UI::Resolver[%p] resolve request %u sent", static_cast<void*>(this), id);
    return true;
}

void DefaultResolver::cancelRequest() { m_pendingRequestId = 0; }

UCPResolveRequest::UCPResolveRequest(DefaultResolver* resolver)
    : UCCRequest("UCPResolveRequest", resolver->netClient(), new UCP::PKT::ResolveRequest(128)),
      m_resolver(resolver, true) {
    m_packet->addFlags((resolver->channel() & 0xFF) << 24);
}

UCPResolveRequest::~UCPResolveRequest() = default;

void UCPResolveRequest::addUserID(uint64_t uid) {
    auto* packet = static_cast<UCP::PKT::KVPacket*>(m_packet);
    packet->kvAddUID(65, uid);
    packet->kvAddDelimiter();
    ++m_records;
}

void UCPResolveRequest::addChatID(const UCC::UserChatID& id) {
    auto* packet = static_cast<UCP::PKT::KVPacket*>(m_packet);
    packet->kvAddCID(22, id.cid);
    if (UCC::Client* core = m_netClient->client())
        if (const uint32_t channel = core->uid2ChannelId(id.uid)) packet->kvAddU32(82, channel);
    packet->kvAddDelimiter();
    ++m_records;
}

void UCPResolveRequest::onOk(UCP::PKT::Ok* packet) {
    if (!m_netClient->hasUIClient()) {
        LOGF(Log::DBG, "UCC::UI::UCPResolveRequest::onOk ignored for NC %p", static_cast<void*>(m_netClient.get()));
        return;
    }
    const uint64_t defaultOwner = m_netClient->io_channel2uid(packet->channel());
    if (m_resolver->pendingRequestId() != requestId()) {
        LOGF(Log::DBG, "UCC::UI::UCPResolveRequest::onOk ignored request %u (pending %u)", requestId(),
             m_resolver->pendingRequestId());
        return;
    }
    LOGF(Log::DBG, "UCC::UI Process resolve response for request %u ...", requestId());
    UCP::PKT::KVPacket::Iterator it(packet);
    while (it.isValid()) {
        if (it.key() == 65) {
            loadUserInfo(it);
            continue;
        }
        if (it.key() == 22) {
            AChatInfo::Info value;
            uint64_t touchTime = 0;
            if (!loadChatInfo(it, value, touchTime, defaultOwner, m_resolver.get())) continue;
            LOGF(Log::DBG, "UCC::UI reseive resolve response for chat %s", AChatInfo::logId(value.userChatId).c_str());
            if (AChatInfo* chat = m_resolver->findChat(value.userChatId))
                static_cast<UCPChatInfo*>(chat)->moveInfo(value, m_resolver.get(), touchTime);
            else
                LOGF(Log::PNC, "UCC::UI chat object %s not found", AChatInfo::logId(value.userChatId).c_str());
            continue;
        }
        LOGF(Log::PNC, "UCC::UI skip entry 0x%08x in resolve response", it.tag());
        it.next();
    }
    m_resolver->onResolveRequestDone();
}

void UCPResolveRequest::onError(UCC::ProgressStatus& status) {
    if (!m_netClient->hasUIClient()) {
        LOGF(Log::DBG, "UCC::UI::UCPResolveRequest::onError ignored for NC %p", static_cast<void*>(m_netClient.get()));
        return;
    }
    if (m_resolver->pendingRequestId() == requestId()) {
        m_resolver->onResolveRequestFailed(status.code, status.text);
        return;
    }
    LOGF(Log::DBG, "UCC::UI::UCPResolveRequest::onError ignored request %u (pending %u)", requestId(),
         m_resolver->pendingRequestId());
}

void UCPResolveRequest::LoadUserInfo(AUserInfo::Info& value, UCP::PKT::KVPacket::Iterator& it) {
    while (it.isValid()) {
        if (it.type() == UCP::PKT::KV_MARK && it.key() == 0) {
            it.next();
            return;
        }
        switch (it.key()) {
            case 3:
                it.getStr(value.displayName);
                break;
            case 8:
                it.getStr(value.firstName);
                break;
            case 9:
                it.getStr(value.lastName);
                break;
            case 10:
                it.getStr(value.email);
                break;
            case 65:
                value.uid = it.u64();
                break;
            case 67:
                it.getStr(value.profile);
                break;
            case 72:
                it.getStr(value.phone);
                break;
            case 76:
                value.value76 = it.u64();
                break;
            case 110:
                value.value110 = it.u32();
                break;
            case 117:
                value.value117 = it.u64();
                break;
            case 129:
                value.contactState = it.u32();
                break;
            case 130:
                value.value130 = it.u32();
                break;
            default:
                LOGF(Log::WRN, "UCC::UI::UCPResolveRequest skip entry 0x%x (user)", it.tag());
                break;
        }
        it.next();
    }
}

void UCPResolveRequest::loadUserInfo(UCP::PKT::KVPacket::Iterator& it) {
    AUserInfo::Info value;
    LoadUserInfo(value, it);
    if (value.uid == 0) {
        LOGF(Log::PNC, "UCC::UI unknown UID received in resolve response");
        return;
    }
    if (ANetUserInfo* user = m_resolver->findUser(value.uid))
        static_cast<UCPUserInfo*>(user)->moveInfo(value, false);
    else
        LOGF(Log::PNC, "UCC::UI user %llu not found", static_cast<unsigned long long>(value.uid));
}

bool UCPResolveRequest::loadChatInfo(UCP::PKT::KVPacket::Iterator& it, AChatInfo::Info& value, uint64_t& touchTime,
                                     uint64_t defaultOwner, Resolver* resolver) {
    UCP::ChatID cid;
    bool haveCid = false;
    uint64_t owner = defaultOwner;
    std::string propertyName;
    while (it.isValid()) {
        const uint32_t key = it.key();
        if (it.type() == UCP::PKT::KV_MARK && key == 0) {
            it.next();
            break;
        }
        switch (key) {
            case 11:
                touchTime = it.u64();
                break;
            case 13:
                value.version = it.u64();
                break;
            case 24:
                value.ownReadMark = it.u64();
                break;
            case 51:
                value.ownReadTs = it.u64();
                break;
            case 78:
                value.lastPhoneCall = it.u64();
                break;
            case 79:
                value.userFlags = it.u32();
                break;
            case 111:
                value.globalFlags = it.u32();
                break;
            case 94:
                value.lastPhoneCallFlag = it.u32() & 1;
                break;
            case 14:
                it.getStr(value.profile.title);
                break;
            case 40:
                it.getStr(value.uuid);
                break;
            case 64:
                it.getStr(value.profile.appMeta);
                value.profile.parseAppMeta();
                break;
            case 22:
                it.cid(cid);
                haveCid = true;
                break;
            case 83:
                owner = it.u64();
                break;
            case 50: {
                Utils::EConstData data;
                it.getData(data);
                const uint8_t* p = data.data;
                for (uint32_t at = 0; p && at + kMemberRecordBytes <= data.size; at += kMemberRecordBytes)
                    value.members[memberWord(p + at)] = {memberWord(p + at + 8), memberWord(p + at + 16)};
                break;
            }
            case 30: {
                it.next();
                while (it.isValid() && !(it.type() == UCP::PKT::KV_MARK && it.key() == 0)) {
                    const uint32_t before = it.remain();
                    UCC::GuestInfo guest;
                    guest.loadInfo(it);
                    if (!haveCid) {
                        LOGF(Log::PNC, "UCC::UI::UCPResolveRequest guests list before chat ID");
                    } else if (resolver) {
                        const UCC::UserChatID chat{cid, owner};
                        if (AGuestInfo* known = resolver->requestGuest(chat, guest.guestId)) {
                            value.guests.emplace(guest.guestId, RefObj::Ptr<AGuestInfo>(known, true));
                            known->syncInfo(guest);
                        }
                    }
                    if (it.remain() == before) break;
                }
                if (it.isValid()) it.next();
                continue;
            }
            case 114:
                it.getStr(propertyName);
                break;
            case 115: {
                std::string text;
                it.getStr(text);
                if (propertyName == "hub_id")
                    value.hubId = Utils::EString(text).toU64();
                else
                    LOGF(Log::WRN, "UCC::UI Ignore chat propery [%.*s] => [%.*s]", int(propertyName.size()),
                         propertyName.data(), int(text.size()), text.data());
                break;
            }
            default:
                LOGF(Log::WRN, "UCC::UI::UCPResolveRequest skip entry 0x%x (chat)", it.tag());
                break;
        }
        it.next();
    }
    if (!haveCid || cid.isUnknown()) return false;
    value.userChatId = UCC::UserChatID{cid, owner};
    return true;
}

}  // namespace UCC::UI
