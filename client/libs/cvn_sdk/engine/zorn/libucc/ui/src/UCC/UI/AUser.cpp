#include "cvn_libucc_ui/UCC/UI/AUser.h"

#include "cvn_common/Exception.h"
#include "cvn_common/JSON/Entry.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/StrUtils.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc/UCC/Conversions.h"
#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_libucc_ui/UCC/UI/AChatsList.h"
#include "cvn_libucc_ui/UCC/UI/AClient.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/APersonalInvite.h"
#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_libucc_ui/UCC/UI/PhoneNumberInfo.h"
#include "cvn_libucc_ui/UCC/UI/UserProfile.h"
#include "cvn_platform_mainloop/MainLoop.h"

namespace UCC::UI {

namespace {

bool isTelephoneUID(uint64_t uid) { return (uid >> 56) == 1; }

}  // namespace

std::atomic<int> AUser::s_objectsCount{0};

AUser::AUser(AUserInfo* info, NetClient* netClient, uint64_t ownerId)
    : m_netClient(netClient, true), m_info(info, true), m_ownerId(ownerId) {
    ++s_objectsCount;
    LOGF(Log::MA1, "UCC::UI::AUser[%p]::AUser(%llu)", static_cast<void*>(this), static_cast<unsigned long long>(uid()));
    readWall();
    fixUserInfo();
}

AUser::~AUser() {
    LOGF(Log::MA1, "UCC::UI::AUser[%p]::~AUser(%llu)", static_cast<void*>(this),
         static_cast<unsigned long long>(uid()));
    --s_objectsCount;
}

uint64_t AUser::uid() const { return m_info ? m_info->info.uid : 0; }

bool AUser::isSelf() const { return uid() == m_ownerId; }

void AUser::onFavoritesChanged() {}

void AUser::setFavorites(bool favorite, bool notify) {
    CVN_DCHECK_MAIN_THREAD();
    if (bool(m_flags & Favorite) == favorite) return;
    if (favorite)
        m_flags |= Favorite;
    else
        m_flags &= ~Favorite;
    // The chat's mark comes back here and finds the flag already set.
    AClient* client = m_netClient ? m_netClient->uiClient() : nullptr;
    APersona* persona = client ? client->mainPersona() : nullptr;
    auto* list = persona ? dynamic_cast<AChatsList*>(persona->chatsList()) : nullptr;
    if (AChat* chat = list ? list->startPrivateChat(uid()) : nullptr) chat->setFavorites(favorite, true);
    if (notify) onFavoritesChanged();
}

void AUser::syncInfo(AUserInfo* info) {
    m_info = RefObj::Ptr<AUserInfo>(info, true);
    readWall();
    fixUserInfo();
}

bool AUser::syncStatus(const RefObj::ConstPtr<UCC::ContactStatus>& status) { return m_info->syncStatus(status); }

void AUser::readWall() {
    m_wall.clear();
    const std::string& profile = m_info->info.profile;
    if (profile.empty()) return;
    try {
        JSON::Object root;
        root.parse(Utils::EString(profile.data(), uint32_t(profile.size())));
        if (const JSON::Value* wall = root.value("wall"); wall && wall->type() == JSON::ET_STRING)
            m_wall = wall->text();
    } catch (const std::exception& e) {
        LOGF(Log::PNC, "Fail parse contact profile [%s]: %s", profile.c_str(), e.what());
    }
}

void AUser::fixUserInfo() {
    AUserInfo::Info& i = m_info->info;
    const bool telephone = isTelephoneUID(i.uid);
    if (telephone && i.phone.empty()) UCC::pstnUID2PhoneNumber(i.uid, i.phone);
    if (!i.displayName.empty()) return;
    std::string name;
    if (telephone) {
        name = i.phone;
    } else if (!i.firstName.empty()) {
        name = i.firstName;
        if (!i.lastName.empty()) name += ' ' + i.lastName;
    } else if (!i.lastName.empty()) {
        name = i.lastName;
    } else if (!i.phone.empty()) {
        name = i.phone;
    } else if (!i.email.empty()) {
        const size_t at = i.email.find('@');
        name = at == std::string::npos || at == 0 ? i.email : i.email.substr(0, at);
    } else if (isSelf()) {
        return;
    } else {
        const UserProfile profile(i.profile);
        if (!profile.phoneNumbers.empty())
            name = profile.phoneNumbers.front().displayNumber(PhoneNumberInfo::s_defaultCountry);
        if (name.empty()) Utils::strcatf(name, "#%llu", static_cast<unsigned long long>(i.uid));
    }
    i.displayName = std::move(name);
}

void AUser::subscribeToProfile(bool sendNow) {
    m_flags |= ProfileSubscriptionWanted;
    if (sendNow) sendProfileSubscribe();
}

void AUser::sendProfileSubscribe() {
    if (m_flags & ProfileSubscriptionSent) {
        LOGF(Log::DBG, "UCC::UI:: already subscribed to user profile %llu", static_cast<unsigned long long>(uid()));
        return;
    }
    if (m_info->info.groups.empty() && !isSelf()) {
        LOGF(Log::EVT, "UCC::UI:: subscribe to user profile %llu", static_cast<unsigned long long>(uid()));
        m_flags |= ProfileSubscriptionSent;
        if (UCC::Client* client = m_netClient->client()) client->subscribeToUserProfile(uid(), 0, m_ownerId);
        return;
    }
    LOGF(Log::DBG, "UCC::UI:: ignore subscribed for roster member profile %llu",
         static_cast<unsigned long long>(uid()));
}

APersonalInvite* AUser::sendInvite(const std::string& content, uint32_t timeoutSec) {
    CVN_DCHECK_MAIN_THREAD();
    AClient* client = m_netClient->uiClient();
    if (!client) return nullptr;
    UCC::PersonalInviteInfo info;
    info.to = uid();
    info.from = m_netClient->myUID();
    m_netClient->ui_getUUID(info.uuid);
    info.content = content;
    info.timeout = timeoutSec;
    info.status = APersonalInvite::New;
    RefObj::Ptr<APersonalInvite> invite(client->createPersonalInvite(info, true));
    client->addPersonalInvite(invite.get());
    if (UCC::Client* chat = m_netClient->client()) chat->sendPersonalInvite(info);
    return client->findPersonalInvite(info.uuid) == invite.get() ? invite.get() : nullptr;
}

}  // namespace UCC::UI
