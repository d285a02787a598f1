#include "cvn_libucc_ui/UCC/UI/DefaultResolver.h"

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

}  // namespace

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

AChatInfo* DefaultResolver::newChatInfo(const UCC::UserChatID& id) { return new UCPChatInfo(id); }

bool DefaultResolver::doResolve() {
    if (!m_client || !m_client->client()) return false;
    auto* request = new UCPResolveRequest(this);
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
        if (it.key() == 22) {
            AChatInfo::Info value;
            uint64_t touchTime = 0;
            if (!loadChatInfo(it, value, touchTime, defaultOwner)) continue;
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

bool UCPResolveRequest::loadChatInfo(UCP::PKT::KVPacket::Iterator& it, AChatInfo::Info& value, uint64_t& touchTime,
                                     uint64_t defaultOwner) {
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
                // Guests are not kept by this model yet: their records are read and passed over.
                it.next();
                while (it.isValid() && !(it.type() == UCP::PKT::KV_MARK && it.key() == 0)) {
                    UCC::GuestInfo guest;
                    guest.loadInfo(it);
                    if (!haveCid) LOGF(Log::PNC, "UCC::UI::UCPResolveRequest guests list before chat ID");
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
