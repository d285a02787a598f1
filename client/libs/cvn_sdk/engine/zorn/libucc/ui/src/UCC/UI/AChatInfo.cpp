#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/StrUtils.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_libucc_ui/UCC/UI/Resolver.h"

#include <utility>

namespace UCC::UI {

void AChatInfo::Info::move(Info& target) {
    target.userChatId = userChatId;
    target.version = version;
    target.userFlags = userFlags;
    target.globalFlags = globalFlags;
    target.uuid = std::move(uuid);
    target.profile = std::move(profile);
    target.hubId = hubId;
    target.members = std::move(members);
    target.ownReadMark = ownReadMark;
    target.ownReadTs = ownReadTs;
    target.lastPhoneCall = lastPhoneCall;
    target.lastPhoneCallFlag = lastPhoneCallFlag;
    target.lastActivity = lastActivity;
    target.creationFlags = creationFlags;
}

AChatInfo::AChatInfo(const UCC::UserChatID& id, uint32_t type) : AObjectInfo(Chat) {
    info.userChatId = id;
    info.type = type;
}

// A snapshot is never listed.
AChatInfo::AChatInfo(const AChatInfo& other) : AObjectInfo(other), info(other.info) {}

std::string AChatInfo::logId(const UCC::UserChatID& id) {
    std::string text;
    Utils::strcatf(text, "%c:%llX:%llX@%llu", id.cid.isPrivate() ? 'P' : 'G',
                   static_cast<unsigned long long>(id.cid.w[0]), static_cast<unsigned long long>(id.cid.w[1]),
                   static_cast<unsigned long long>(id.uid));
    return text;
}

bool AChatInfo::isNeedResolveRequest() const { return !(flags() & FromResolveAnswer); }

void AChatInfo::verifyObject(Resolver* resolver) {
    if (!(flags() & FromResolveAnswer) || isResolved()) return;
    if (checkUsers(resolver) && checkGuests()) setFlags(Resolved);
}

AObjectInfo* AChatInfo::clone4UI() const { return new AChatInfo(*this); }

void AChatInfo::ui_updateUI(NetClient*, uint64_t) {
    // The chats lists are not part of the model yet.
    LOGF(Log::PNC, "UCC::UI chat list for%s not found", logId(info.userChatId).c_str());
}

bool AChatInfo::touch(uint64_t time, bool notify, Resolver* resolver) {
    if (time <= info.lastActivity) {
        if (time != 0)
            LOGF(Log::DBG, "UCC::UI chat %s ignore older activity time %llu", logId(info.userChatId).c_str(),
                 static_cast<unsigned long long>(time));
        return false;
    }
    info.lastActivity = time;
    clearFlags(Removed | Published);
    if (notify && resolver && isResolved()) syncUI(resolver);
    return true;
}

bool AChatInfo::invalidate() {
    if (!isResolved()) return false;
    clearFlags(Resolved | FromResolveAnswer);
    info.version = 0;
    return true;
}

// Members wait for their details only when users are resolved through requests, which no client here asks for.
bool AChatInfo::checkUsers(Resolver*) { return true; }

bool AChatInfo::checkGuests() const { return true; }

void AChatInfo::updateFlags(uint32_t userFlags, Resolver* resolver) {
    if (info.userFlags == userFlags) return;
    info.userFlags = userFlags;
    clearFlags(Published);
    syncUI(resolver);
}

void AChatInfo::updateMRS(const UCC::MRSNotification& notification, Resolver* resolver) {
    NetClient* netClient = resolver->netClient();
    UCC::MRSInfo* target = nullptr;
    UCC::MRSInfo own{info.ownReadMark, info.ownReadTs};
    const bool mine = netClient && notification.reader == netClient->myUID();
    if (mine) {
        target = &own;
    } else {
        target = &info.members[notification.reader];
    }
    if (notification.mrs.value <= target->value) return;
    *target = notification.mrs;
    if (mine) {
        info.ownReadMark = own.value;
        info.ownReadTs = own.ts;
    }
    clearFlags(Published);
    syncUI(resolver);
}

}  // namespace UCC::UI
