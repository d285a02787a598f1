#include "cvn_libucc_ui/UCC/UI/AUsersList.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/StrUtils.h"
#include "cvn_libucc/UCC/ContactStatusManager.h"
#include "cvn_libucc_ui/UCC/UI/AClient.h"
#include "cvn_libucc_ui/UCC/UI/AUser.h"
#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"
#include "cvn_libucc_ui/UCC/UI/BasePersona.h"
#include "cvn_libucc_ui/UCC/UI/ContactInfo.h"
#include "cvn_libucc_ui/UCC/UI/Group.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_libucc_ui/UCC/UI/UCCGroupInfoRequest.h"
#include "cvn_platform_mainloop/MainLoop.h"

namespace UCC::UI {

void AUsersList::UserList::append(AUser* user) {
    user->m_prev = tail;
    user->m_next = nullptr;
    (tail ? tail->m_next : head) = user;
    tail = user;
}

void AUsersList::UserList::unlink(AUser* user) {
    (user->m_prev ? user->m_prev->m_next : head) = user->m_next;
    (user->m_next ? user->m_next->m_prev : tail) = user->m_prev;
    user->m_prev = user->m_next = nullptr;
}

AUsersList::AUsersList(NetClient* netClient, uint32_t clientId)
    : m_netClient(netClient, true), m_clientId(clientId), m_myStatus(new UCC::ContactStatus(UCC::Available, "")) {}

AUsersList::~AUsersList() {
    m_me = nullptr;
    for (auto& [uid, user] : m_roster) user->m_prev = user->m_next = nullptr;
    for (auto& [uid, user] : m_tmp) user->m_prev = user->m_next = nullptr;
    m_roster.clear();
    m_tmp.clear();
    for (Group* g = m_groupHead; g; g = g->m_next) g->m_prev = nullptr;
    m_groupHead = m_groupTail = nullptr;
    m_groups.clear();
}

AUser* AUsersList::createUser(AUserInfo* info, NetClient* netClient) { return new AUser(info, netClient, ownerUID()); }
void AUsersList::onUserAdded(AUser*) {}
void AUsersList::onUserChanged(AUser*) {}
void AUsersList::onTmpUserChanged(AUser*) {}
void AUsersList::onGroupInfoChanged(Group*) {}

uint64_t AUsersList::ownerUID() const { return m_owner ? m_owner->uid() : 0; }

AUser* AUsersList::nextUser(const AUser* user) { return user->m_next; }

Group* AUsersList::findGroup(uint64_t groupId) const {
    const auto it = m_groups.find(groupId);
    return it == m_groups.end() ? nullptr : it->second.get();
}

bool AUsersList::belongsToRoster(const AUser* user) const {
    return !user->info()->info.groups.empty() || user->isSelf();
}

void AUsersList::addRoster(AUser* user) {
    m_roster.emplace(user->uid(), RefObj::Ptr<AUser>(user));
    m_rosterList.append(user);
}

void AUsersList::addTmp(AUser* user) {
    m_tmp.emplace(user->uid(), RefObj::Ptr<AUser>(user));
    m_tmpList.append(user);
}

void AUsersList::moveToRoster(AUser* user) {
    auto node = m_tmp.extract(user->uid());
    m_tmpList.unlink(user);
    m_roster.insert(std::move(node));
    m_rosterList.append(user);
}

void AUsersList::moveToTmp(AUser* user) {
    auto node = m_roster.extract(user->uid());
    m_rosterList.unlink(user);
    m_tmp.insert(std::move(node));
    m_tmpList.append(user);
}

void AUsersList::fixUpMe() {
    CVN_DCHECK_MAIN_THREAD();
    const uint64_t uid = ownerUID();
    if (m_me || uid == 0) return;
    LOGF(Log::DBG, "UCC::UI create 'me' for %llu", static_cast<unsigned long long>(uid));
    m_me = RefObj::Ptr<AUser>(findByUID(uid, CreateTmp), true);
}

AUser* AUsersList::findByUID(uint64_t uid, TmpUserMode mode, const ContactInfo* contact) {
    CVN_DCHECK_MAIN_THREAD();
    if (auto it = m_roster.find(uid); it != m_roster.end()) return it->second.get();
    if (mode == RosterOnly) return nullptr;
    if (auto it = m_tmp.find(uid); it != m_tmp.end()) return it->second.get();
    if (mode == WithTmp) return nullptr;
    RefObj::Ptr<AUserInfo> info(new AUserInfo(uid));
    if (contact) info->loadFromContactInfo(*contact);
    AUser* user = createUser(info.get(), m_netClient.get());
    if (m_netClient->options() & 0x1) m_netClient->ui_requestUserInfo(ownerUID(), uid);
    addTmp(user);
    return user;
}

void AUsersList::syncUserInfo(AUserInfo* info) {
    CVN_DCHECK_MAIN_THREAD();
    const uint64_t uid = info->info.uid;
    LOGF(Log::DBG, "UCC::UI persona %llu sync user info for %llu", static_cast<unsigned long long>(ownerUID()),
         static_cast<unsigned long long>(uid));
    if (uid == m_netClient->myUID() && m_owner && m_owner->isMain())
        info->syncStatus(m_ready ? m_myStatus : UCC::ContactStatusManager::s_offlineStatus);

    if (auto it = m_roster.find(uid); it != m_roster.end()) {
        AUser* user = it->second.get();
        user->syncInfo(info);
        user->setFlags(AUser::InfoReceived);
        if (!belongsToRoster(user)) {
            LOGF(Log::EVT, "UCC::UI:: User[%p] %llu become a TMP", static_cast<void*>(user),
                 static_cast<unsigned long long>(uid));
            moveToTmp(user);
            if (user->flags() & AUser::ProfileSubscriptionWanted) user->sendProfileSubscribe();
        }
        onUserChanged(user);
        return;
    }
    if (auto it = m_tmp.find(uid); it != m_tmp.end()) {
        AUser* user = it->second.get();
        user->syncInfo(info);
        user->setFlags(AUser::InfoReceived);
        if (!belongsToRoster(user)) {
            onTmpUserChanged(user);
            return;
        }
        LOGF(Log::EVT, "UCC::UI move user %llu from TMP to regular", static_cast<unsigned long long>(uid));
        moveToRoster(user);
        onUserAdded(user);
        return;
    }
    AUser* user = createUser(info, m_netClient.get());
    user->setFlags(AUser::InfoReceived);
    if (belongsToRoster(user)) {
        addRoster(user);
        onUserAdded(user);
    } else {
        addTmp(user);
        onTmpUserChanged(user);
    }
}

void AUsersList::syncMyStatus(bool notify) {
    if (!m_me) return;
    const bool changed = m_me->syncStatus(m_ready ? m_myStatus : UCC::ContactStatusManager::s_offlineStatus);
    if (changed && notify) onUserChanged(m_me.get());
}

void AUsersList::setMyStatus(const RefObj::ConstPtr<UCC::ContactStatus>& status) {
    CVN_DCHECK_MAIN_THREAD();
    m_myStatus = status;
    if (m_ready) syncMyStatus(true);
}

void AUsersList::syncGroupInfo(uint64_t groupId, uint64_t version, const ContactInfo& contact) {
    CVN_DCHECK_MAIN_THREAD();
    Group* group = findGroup(groupId);
    if (group) {
        if (version != 0) group->version = version;
    } else {
        group = new Group(groupId, m_netClient.get(), m_owner);
        group->version = version;
        m_groups.emplace(groupId, RefObj::Ptr<Group>(group));
        group->m_prev = m_groupTail;
        (m_groupTail ? m_groupTail->m_next : m_groupHead) = group;
        m_groupTail = group;
    }
    group->contact()->syncUserInfo(contact);
    group->loaded = true;
    onGroupInfoChanged(group);
    if (m_me && m_me->info()->isInGroup(groupId)) {
        const UCP::ChatID& chat = group->contact()->userPart().chatId;
        LOGF(Log::DBG, "UCC:: notify ME changed because group %llu changed, chat: %c:%llX:%llX",
             static_cast<unsigned long long>(groupId), (chat.w[0] >> 60) == 0 ? 'P' : 'G',
             static_cast<unsigned long long>(chat.w[0]), static_cast<unsigned long long>(chat.w[1]));
        onUserChanged(m_me.get());
    }
}

void AUsersList::onGroupInfoFailed(uint64_t groupId) {
    CVN_DCHECK_MAIN_THREAD();
    Group* group = findGroup(groupId);
    if (!group) {
        LOGF(Log::PNC, "UCC::UI::AUsersList group %llu not found", static_cast<unsigned long long>(groupId));
        return;
    }
    group->failed = true;
    onGroupInfoChanged(group);
}

void AUsersList::onClientReady() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_me)
        if (AClient* client = m_netClient->uiClient())
            if (!client->connectionInfo().login.empty() || !client->connectionInfo().password.empty()) fixUpMe();
    m_ready = true;
    syncMyStatus(true);
    for (Group* g = m_groupHead; g; g = g->m_next) {
        // A second client asks only for groups marked for it, and nothing here marks any.
        if (g->loaded || m_clientId != 0) continue;
        g->failed = false;
        if (m_owner && m_netClient->client()) (new UCCGroupInfoRequest(m_owner, g->groupId()))->postExec();
    }
    for (AUser* u = m_rosterList.head; u; u = u->m_next)
        if (u->flags() & AUser::ProfileSubscriptionWanted) u->sendProfileSubscribe();
    for (AUser* u = m_tmpList.head; u; u = u->m_next)
        if (u->flags() & AUser::ProfileSubscriptionWanted) u->sendProfileSubscribe();
}

void AUsersList::onClientDisconnected() {
    CVN_DCHECK_MAIN_THREAD();
    m_ready = false;
    syncMyStatus(true);
    constexpr uint32_t kSubscription = AUser::ProfileSubscriptionWanted | AUser::ProfileSubscriptionSent;
    for (AUser* u = m_rosterList.head; u; u = u->m_next) u->clearFlags(kSubscription);
    for (AUser* u = m_tmpList.head; u; u = u->m_next) u->clearFlags(kSubscription);
}

void AUsersList::dbg_dubmpAll(std::string& text) const {
    for (const auto& [uid, user] : m_roster) {
        std::string groups = "[";
        const auto& ids = user->info()->info.groups;
        for (size_t i = 0; i < ids.size(); ++i)
            Utils::strcatf(groups, i ? ", %llu" : "%llu", static_cast<unsigned long long>(ids[i]));
        groups += ']';
        Utils::strcatf(text, "Roster member %p: %llu [%s], groups: %s\r\n", static_cast<const void*>(user.get()),
                       static_cast<unsigned long long>(uid), user->info()->info.displayName.c_str(), groups.c_str());
    }
    for (const auto& [uid, user] : m_tmp)
        Utils::strcatf(text, "Tmp user %p: %llu [%s]\r\n", static_cast<const void*>(user.get()),
                       static_cast<unsigned long long>(uid), user->info()->info.displayName.c_str());
}

}  // namespace UCC::UI
