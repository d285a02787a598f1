/*
 * Drives a persona from channel ready to persona ready on the main thread. onChannelReady either
 * finds the history current or sends a sync request from m_syncTime, whose status comes back
 * through onSyncProgress. Both paths end in setReadyTrue, which tells the network side, the chats
 * list and the UI client.
 */
#include "cvn_libucc_ui/UCC/UI/APersona.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/StrUtils.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc_ui/UCC/UI/AClient.h"
#include "cvn_libucc_ui/UCC/UI/AContactsList.h"
#include "cvn_libucc_ui/UCC/UI/AUser.h"
#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"
#include "cvn_libucc_ui/UCC/UI/AUsersList.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_libucc_ui/UCC/UI/RequestTracker.h"
#include "cvn_libucc_ui/UCC/UI/RequestTrackersMap.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

namespace UCC::UI {

APersona::APersona(NetClient* netClient, uint64_t uid) : BasePersona(netClient, uid, 0) {}

void APersona::onReady() {}

void APersona::init() {
    CVN_DCHECK_MAIN_THREAD();
    baseInit();
    m_chatsList = RefObj::Ptr<BaseChatsList>(createChatsList());
    if (m_chatsList) m_chatsList->setOwner(this);
}

// The default has no chats list, so m_chatsList may stay null after init and its users check it
// first.
BaseChatsList* APersona::createChatsList() { return nullptr; }

void APersona::onClientConnected() {
    CVN_DCHECK_MAIN_THREAD();
    onClientConnectedBase();
}

void APersona::onChannelReady(uint32_t channel, const std::string& text) {
    CVN_DCHECK_MAIN_THREAD();
    LOGF(Log::EVT, "UCC::UI persona %llu channel %u ready", static_cast<unsigned long long>(m_uid), channel);
    onChannelReadyBase(channel);
    AClient* client = m_netClient->uiClient();
    // The conditional applies to the whole && test: the text is kept only when a client with a
    // phone call manager exists. Otherwise a token from an earlier connection is replaced by an
    // empty string.
    m_channelToken = client && client->phoneCallManager() ? text : std::string();
    if (doSync()) setReadyTrue();
}

bool APersona::doSync() {
    CVN_DCHECK_MAIN_THREAD();
    // True means no request is needed and the caller marks the persona ready itself. False leaves
    // that to onSyncProgress; without a client or tracker map nothing is sent and the persona
    // stays not ready.
    if (fixupSyncTime()) return true;
    LOGF(Log::EVT, "UCC::APersona[%p] %llu sent SYNC request from %u.%u", static_cast<void*>(this),
         static_cast<unsigned long long>(m_uid), static_cast<unsigned>(m_syncTime >> 32),
         static_cast<unsigned>(m_syncTime & 0xFFFFFFFF));
    UCC::Client* client = m_netClient->client();
    RequestTrackersMap* rtm = m_netClient->ui_rtm();
    if (!client || !rtm) return false;
    const uint32_t cookie = client->syncHistory(m_channelId, m_syncTime);
    // The tracker is registered under the cookie syncHistory returned. Its callback holds a
    // reference, so the persona outlives the request even if its other owners let go.
    rtm->putRequestTracker(
        new F1RequestTracker(cookie, [self = RefObj::Ptr<APersona>(this, true)](const UCC::ProgressStatus& status) {
            self->onSyncProgress(status);
        }));
    return false;
}

void APersona::onSyncProgress(const UCC::ProgressStatus& status) {
    CVN_DCHECK_MAIN_THREAD();
    // A failed sync carries no time: keeping ours makes the next connection sync from it again.
    if (status.status == UCC::ProgressStatus::Done && status.time != 0) m_syncTime = status.time;
    LOGF(Log::EVT, "UCC::UI::APersona[%p] %llu update sync time to %u.%u", static_cast<void*>(this),
         static_cast<unsigned long long>(m_uid), static_cast<unsigned>(m_syncTime >> 32),
         static_cast<unsigned>(m_syncTime & 0xFFFFFFFF));
    // Readiness does not depend on the sync succeeding: a failed one also ends here, with the old
    // sync time.
    setReadyTrue();
}

void APersona::setReadyTrue() {
    CVN_DCHECK_MAIN_THREAD();
    LOGF(Log::INF, "UCC::UI persona %llu ready", static_cast<unsigned long long>(m_uid));
    setReadyTrueBase();
    // The posted job captures the network client and the uid, not this, so it never touches the
    // persona from the io side.
    boost::asio::post(m_netClient->io(), [net = m_netClient, uid = m_uid] { net->io_onPersonaReady(uid); });
    // The chats list hears of readiness before onReady and the UI client, so those two run after
    // it has reacted.
    if (m_chatsList) m_chatsList->onOwnerReady();
    onReady();
    if (AClient* client = m_netClient->uiClient()) client->onPersonaReady(this);
}

void APersona::onClientDisconnected() {
    CVN_DCHECK_MAIN_THREAD();
    onClientDisconnectedBase();
    if (m_chatsList) m_chatsList->onClientDisconnected();
}

void APersona::dbg_showInfo(std::string& text) const {
    const AUsersList* users = m_usersList.get();
    Utils::strcatf(text, "Persona %llu chats: %u, roster size: %u, tmp users: %u, contacts: %u\r\n",
                   static_cast<unsigned long long>(m_uid), m_chatsList ? unsigned(m_chatsList->calcSize()) : 0u,
                   users ? unsigned(users->rosterSize()) : 0u, users ? unsigned(users->tmpSize()) : 0u, 0u);
    if (AUser* me = user())
        Utils::strcatf(text, "Owner %p : %llu name [%s]\r\n", static_cast<void*>(me),
                       static_cast<unsigned long long>(me->uid()), me->info()->info.displayName.c_str());
    if (users) users->dbg_dubmpAll(text);
}

}  // namespace UCC::UI
