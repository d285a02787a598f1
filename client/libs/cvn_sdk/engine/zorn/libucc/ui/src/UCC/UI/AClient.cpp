#include "cvn_libucc_ui/UCC/UI/AClient.h"

#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/NCrypt/Hash.h"
#include "cvn_common/Utils/HRClock.h"
#include "cvn_common/Utils/StrUtils.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc/UCC/URLParser.h"
#include "cvn_libucc_ui/UCC/UI/AChatsList.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/APersonalInvite.h"
#include "cvn_libucc_ui/UCC/UI/APhoneCallManager.h"
#include "cvn_libucc_ui/UCC/UI/AUser.h"
#include "cvn_libucc_ui/UCC/UI/AUsersList.h"
#include "cvn_libucc_ui/UCC/UI/AttachmentDownloader.h"
#include "cvn_libucc_ui/UCC/UI/AttachmentUploader.h"
#include "cvn_libucc_ui/UCC/UI/BaseChatsList.h"
#include "cvn_libucc_ui/UCC/UI/DefaultResolver.h"
#include "cvn_libucc_ui/UCC/UI/NLCache.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_libucc_ui/UCC/UI/PhoneCallPlugin.h"
#include "cvn_libucc_ui/UCC/UI/RequestTracker.h"
#include "cvn_libucc_ui/UCC/UI/TransactionAction.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <ctime>

namespace UCC::UI {

namespace {

constexpr uint32_t kReconnectBaseMs = 1500;
constexpr uint32_t kReconnectStepMs = 5000;
constexpr uint32_t kReconnectMaxMs = 120000;
constexpr uint32_t kFirstFlushMs = 10000;
constexpr uint32_t kFlushMs = 45000;
constexpr size_t kMaxLinkTextBytes = 4096;
constexpr size_t kMaxLinks = 3;

uint32_t reconnectDelay(uint32_t attempt) {
    const uint64_t delay = kReconnectBaseMs + uint64_t(kReconnectStepMs) * attempt;
    return static_cast<uint32_t>(std::min<uint64_t>(delay, kReconnectMaxMs));
}

}  // namespace

std::atomic<int> AClient::s_objectsCount{0};

AClient::ReconnectTimer::ReconnectTimer(NetClient* netClient, AClient* owner) : UITimer(netClient, 0), m_owner(owner) {
    m_oneShot = true;
}

bool AClient::ReconnectTimer::onTick() {
    m_owner->doConnect();
    return false;
}

AClient::FlushTimer::FlushTimer(NetClient* netClient, AClient* owner) : UITimer(netClient, 0), m_owner(owner) {}

bool AClient::FlushTimer::onTick() {
    m_owner->onFlushTick(timeout(), *this);
    return true;
}

AClient::AClient(boost::asio::io_context& io, uint32_t clientNumber, const std::string& name) : m_name(name) {
    CVN_DCHECK_MAIN_THREAD();
    ++s_objectsCount;
    m_serverTime = uint64_t(static_cast<uint32_t>(std::time(nullptr))) << 32;
    m_serverTimeLocalMs = static_cast<uint32_t>(Utils::HRClock::msec64());
    m_netClient = RefObj::Ptr<NetClient>(new NetClient(io, this, clientNumber, name));
    m_reconnectTimer = RefObj::Ptr<ReconnectTimer>(new ReconnectTimer(m_netClient.get(), this));
    m_flushTimer = RefObj::Ptr<FlushTimer>(new FlushTimer(m_netClient.get(), this));
    LOGF(Log::DBG, "UCC::UI::AClient[%p]::AClient()", static_cast<void*>(this));
}

AClient::~AClient() {
    LOGF(Log::DBG, "UCC::UI::AClient[%p]::~AClient()", static_cast<void*>(this));
    dropPersonalInvites();
    if (m_netClient) m_netClient->ui_closeSearchRequests();
    m_confChatsList = nullptr;
    m_mainPersona = nullptr;
    m_personas.clear();
    m_phoneCallManager = nullptr;
    --s_objectsCount;
}

void AClient::onInited() {}
APersona* AClient::createPersona(uint64_t uid) { return new APersona(m_netClient.get(), uid); }
void AClient::onPersonaAdded(APersona*) {}
void AClient::onPersonaRemoved(APersona*) {}
BaseChatsList* AClient::createConfChatsList(NetClient*) { return nullptr; }
ANLCache* AClient::createNLCache() { return nullptr; }
APhoneCallManager* AClient::createPhoneCallManager() { return nullptr; }
void AClient::onUIDAssigned() {}
void AClient::onSessionReady() {}
void AClient::onClientReady() {}
void AClient::onSubscriptionUpdated(uint64_t, uint64_t) { CVN_DCHECK_MAIN_THREAD(); }

void AClient::onIOChanged(bool on) {
    LOGF(Log::DBG, "UCC::UI::AClient[%p]::onIOChanged(%s)", static_cast<void*>(this), on ? "ON" : "OFF");
}
void AClient::onLookupPhoneNumber4MessageResponse(const UCC::PhoneNumberLookupResponse&) {}
AttachmentDownloader* AClient::createDownloader(AMessage* message, int index) {
    return new AttachmentDownloader(m_netClient.get(), message, index);
}
APersonalInvite* AClient::createPersonalInvite(const UCC::PersonalInviteInfo& info, bool locallyCreated) {
    return new APersonalInvite(m_netClient.get(), info, locallyCreated);
}
void AClient::onNewPersonalInvite(APersonalInvite*) {}
void AClient::onPersonalInviteRemoved(APersonalInvite*, uint32_t) {}

Resolver* AClient::io_createResolver(NetClient* netClient) { return new DefaultResolver(netClient); }

void AClient::uiPostUICall(const boost::function<void()>& call) { ioPostUICall(call); }

void AClient::init(uint64_t myUID, const std::string& key, bool keyIsFinal) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_inited) Exception::raise("UCC::UI::Client already inited");
    m_inited = true;
    m_netClient->ui_createMainResolver();
    if (myUID != 0) {
        m_myUID = myUID;
        m_netClient->initMyUID(myUID);
    }
    if (!key.empty()) {
        if (keyIsFinal) {
            m_clientKey = key;
        } else {
            std::string salted = key + ":" + std::string(key.rbegin(), key.rend());
            std::string s;
            NCrypt::Hash<NCrypt::SHA256Hash>::appendHex(Utils::EString(salted), s);
            std::string keyed = s + ":" + key;
            m_clientKey.clear();
            NCrypt::Hash<NCrypt::MD5Hash>::appendHex(Utils::EString(keyed), m_clientKey);
        }
    }
    m_nlCache.reset(createNLCache());
    m_phoneCallManager = RefObj::Ptr<APhoneCallManager>(createPhoneCallManager());
    if (m_phoneCallManager) {
        m_netClient->ui_putCreatedPCM(m_phoneCallManager.get());
        m_netClient->ui_setPlugin(new PhoneCallPlugin(m_phoneCallManager.get()));
    }
    m_mainPersona = RefObj::Ptr<APersona>(createPersona(m_myUID));
    m_mainPersona->init();
    m_confChatsList = RefObj::Ptr<BaseChatsList>(createConfChatsList(m_netClient.get()));
    if (m_confChatsList) m_confChatsList->setOwner(m_mainPersona.get());
    onInited();
}

void AClient::connect(const UCC::ConnectionInfo& info, bool autoReconnect) {
    CVN_DCHECK_MAIN_THREAD();
    m_autoReconnect = autoReconnect;
    m_connectionInfo = info;
    m_reconnectTimer->stop();
    m_reconnectAttempt = 0;
    doConnect();
}

void AClient::doConnect() {
    if (!m_netClient) return;
    if (m_refreshPending) {
        LOGF(Log::DBG, "UCC::UI ignore connect when have pending token refresh");
        return;
    }
    m_netClient->ui_ioChanged(true);
    m_connecting = true;
    m_netClient->ui_connect(m_connectionInfo);
}

void AClient::disconnect() {
    CVN_DCHECK_MAIN_THREAD();
    m_autoReconnect = false;
    if (m_reconnectTimer) m_reconnectTimer->stop();
    if (m_flushTimer) m_flushTimer->stop();
    m_rtm.onClientDisconnected();
    if (m_netClient)
        if (UCC::Client* client = m_netClient->client()) client->disconnect();
    m_connecting = false;
}

void AClient::forceReconnect() {
    CVN_DCHECK_MAIN_THREAD();
    m_reconnectAttempt = 0;
    m_reconnectTimer->stop();
    if (!m_connecting) doConnect();
}

void AClient::requestAccessTokenRefresh() {
    CVN_DCHECK_MAIN_THREAD();
    LOGF(Log::DBG, "UCC::UI requestAccessTokenRefresh ...");
    m_refreshPending = true;
    RefObj::Ptr<NetClient> net = m_netClient;
    if (net) boost::asio::post(net->io(), [net] { net->io_requestAccessTokenRefresh(); });
}

void AClient::notifyTokenRefreshStarted() {
    CVN_DCHECK_MAIN_THREAD();
    m_refreshPending = true;
    onTokenRefreshStarted();
}

void AClient::notifyTokenUpdated(const std::string& accessToken, const std::string& refreshToken, uint32_t expiry) {
    CVN_DCHECK_MAIN_THREAD();
    LOGF(Log::INF, "UCC::UI client auth token updated");
    m_refreshPending = false;
    m_connectionInfo.accessToken = accessToken;
    m_connectionInfo.refreshToken = refreshToken;
    m_connectionInfo.tokenExpiresAt = expiry;
    onTokenUpdated();
    if (m_autoReconnect) forceReconnect();
}

void AClient::notifyTokenRevoked() {
    CVN_DCHECK_MAIN_THREAD();
    LOGF(Log::FLT, "UCC::UI client auth token revoked");
    disconnect();
    onTokenRevoked();
}

AttachmentDownloader* AClient::getDownloader(AMessage* message, int index) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_netClient || !message) return nullptr;
    auto& slot = m_downloaders[{message->ts, index}];
    if (!slot) slot = RefObj::Ptr<AttachmentDownloader>(createDownloader(message, index));
    return slot.get();
}

void AClient::onDownloadError(AttachmentDownloader* downloader, uint32_t kind, int code, const std::string& text) {
    LOGF(Log::FLT, "Download fail %p %u, %i: %s", static_cast<void*>(downloader), kind, code, text.c_str());
}
void AClient::onDownloadFinished(AttachmentDownloader* downloader) {
    LOGF(Log::INF, "Downloader %p finished", static_cast<void*>(downloader));
}
void AClient::onDownloadProgress(AttachmentDownloader*, uint64_t) {}
void AClient::onUploadProgress(AttachmentUploader*, uint64_t) {}
void AClient::onUploadError(AttachmentUploader* uploader, uint32_t kind, int code, const std::string& text) {
    LOGF(Log::FLT, "Upload fail %p %u, %i: %s", static_cast<void*>(uploader), kind, code, text.c_str());
}
void AClient::onUploadFinished(AttachmentUploader* uploader) {
    LOGF(Log::INF, "Uploader %p finished", static_cast<void*>(uploader));
}

void AClient::onNewUploader(AttachmentUploader* uploader) {
    CVN_DCHECK_MAIN_THREAD();
    m_uploaders[uploader] = RefObj::Ptr<AttachmentUploader>(uploader, true);
}

void AClient::onUploaderFinished(AttachmentUploader* uploader) {
    CVN_DCHECK_MAIN_THREAD();
    // The subclass hears of it while the uploader is still held.
    onUploadFinished(uploader);
    m_uploaders.erase(uploader);
}

AttachmentUploader* AClient::findUploader(uint64_t messageKey) const {
    CVN_DCHECK_MAIN_THREAD();
    for (const auto& [uploader, held] : m_uploaders) {
        const TransactionAction* action = uploader->action();
        const AMessage* message = action ? action->message() : nullptr;
        if (message && message->ts == messageKey) return uploader;
    }
    return nullptr;
}

void AClient::onTokenRefreshStarted() {}
void AClient::onTokenUpdated() {}
void AClient::onTokenRevoked() {}

void AClient::destroy() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_netClient) return;
    disconnect();
    for (auto& [key, downloader] : m_downloaders) downloader->abort();
    for (auto& [key, uploader] : m_uploaders) uploader->abort();
    m_netClient->ui_close();
    // Again once closed, for an io thread that no longer runs.
    m_reconnectTimer->stop();
    m_flushTimer->stop();
    dropPersonalInvites();
    m_netClient->ui_closeSearchRequests();
    m_netClient = nullptr;
}

void AClient::setOnlineStatus(int code, const std::string& text) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_netClient)
        if (UCC::Client* client = m_netClient->client()) client->setOnlineStatus(code, text);
    if (m_mainPersona && m_mainPersona->usersList())
        m_mainPersona->usersList()->setMyStatus(
            RefObj::ConstPtr<UCC::ContactStatus>(new UCC::ContactStatus(code, text)));
}

void AClient::setMyUID(uint64_t uid) {
    CVN_DCHECK_MAIN_THREAD();
    m_myUID = uid;
    if (m_mainPersona) m_mainPersona->setMyUID(uid);
    onUIDAssigned();
}

void AClient::setMyGuestInfo(uint64_t a, uint64_t b, uint32_t c, const std::string& text) {
    CVN_DCHECK_MAIN_THREAD();
    m_myGuestInfo = {a, b, c, text};
    if (m_clientReady)
        sendMyGuestInfo();
    else
        LOGF(Log::WRN, "UCC::UI client not ready for guest info");
}

void AClient::resetMyGuestInfo() {
    CVN_DCHECK_MAIN_THREAD();
    m_myGuestInfo = {};
    if (m_clientReady) sendMyGuestInfo();
}

void AClient::sendMyGuestInfo() {
    CVN_DCHECK_MAIN_THREAD();
    std::string text;
    Utils::strcatf(text, "%llu %llu %u %s", static_cast<unsigned long long>(m_myGuestInfo.a),
                   static_cast<unsigned long long>(m_myGuestInfo.b), m_myGuestInfo.c, m_myGuestInfo.text.c_str());
    if (m_netClient)
        if (UCC::Client* client = m_netClient->client()) client->setGuestSessionCallID(text);
}

uint32_t AClient::serverUnixTime() const {
    const uint32_t elapsedMs = static_cast<uint32_t>(Utils::HRClock::msec64()) - m_serverTimeLocalMs;
    return static_cast<uint32_t>(m_serverTime >> 32) + elapsedMs / 1000;
}

void AClient::dbg_showInfo(std::string& text) const {
    // The password's characters never show, nor its length.
    Utils::strcatf(text, "Connection url: [%s], login: [%s], passowrd: [%s]\r\n", m_connectionInfo.url.c_str(),
                   m_connectionInfo.login.c_str(), "********");
    if (m_mainPersona) m_mainPersona->dbg_showInfo(text);
    for (const auto& [uid, persona] : m_personas) persona->dbg_showInfo(text);
}

void AClient::onServerTime(uint64_t serverTime, uint32_t localMs) {
    CVN_DCHECK_MAIN_THREAD();
    m_serverTime = serverTime;
    m_serverTimeLocalMs = localMs;
}

void AClient::onSelfInfo(uint64_t vip, bool ott) {
    CVN_DCHECK_MAIN_THREAD();
    if (vip == m_myViP) {
        LOGF(Log::DBG, "UCC::UI My ViP unchanged %llu", static_cast<unsigned long long>(vip));
        return;
    }
    LOGF(Log::INF, "UCC::UI My ViP changed to %llu ott: %s", static_cast<unsigned long long>(vip), ott ? "yes" : "no");
    m_myViP = vip;
    m_myViPOtt = ott;
    if (m_mainPersona)
        if (auto* chats = dynamic_cast<AChatsList*>(m_mainPersona->chatsList())) chats->onCurrentViPChanged();
}

void AClient::onMainSessionReady() {
    CVN_DCHECK_MAIN_THREAD();
    m_mainSessionReady = true;
    for (const auto& [uid, persona] : m_personas) {
        if (!persona->hasChannel()) {
            if (persona->isRemoved()) continue;
            persona->markRemoved();
            LOGF(Log::INF, "UCC::UI persona %llu mark as removed", static_cast<unsigned long long>(uid));
            onPersonaRemoved(persona.get());
        } else if (AUser* user = persona->user()) {
            user->subscribeToProfile(true);
        }
    }
    if (m_mainPersona) m_mainPersona->onChannelReady(0, m_connectionInfo.password);
    onSessionReady();
}

void AClient::onConnected() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_mainPersona) m_mainPersona->onClientConnected();
    for (const auto& [uid, persona] : m_personas) persona->onClientConnected();
    m_reconnectAttempt = 0;
}

void AClient::onDisconnected() {
    CVN_DCHECK_MAIN_THREAD();
    const bool wasReady = m_clientReady;
    m_flushTimer->stop();
    m_mainSessionReady = false;
    m_clientReady = false;
    m_connecting = false;
    // The core aborts what was in flight; the callers run their work again on the next session instead of
    // hearing of the abort (a queued chat action would otherwise end for good).
    m_rtm.onClientDisconnected();
    if (m_autoReconnect) {
        const uint32_t delay = reconnectDelay(m_reconnectAttempt++);
        LOGF(Log::DBG, "Try reconnect in %u msec ...", delay);
        m_reconnectTimer->start(delay);
    }
    if (m_mainPersona) m_mainPersona->onClientDisconnected();
    for (const auto& [uid, persona] : m_personas) persona->onClientDisconnected();
    if (m_confChatsList) m_confChatsList->onClientDisconnected();
    if (m_nlCache) m_nlCache->onClientDisconnected();
    if (!wasReady) return;
    auto pending = std::exchange(m_pendingLookups, {});
    for (const std::string& number : pending) {
        UCC::PhoneNumberLookupResponse failed;
        failed.phoneNumber = number;
        failed.text72 = "FAILED:NETWORK_ERROR";
        onLookupPhoneNumber4MessageResponse(failed);
    }
}

void AClient::onGustModeEstablished() {
    CVN_DCHECK_MAIN_THREAD();
    // A guest has no channel or roster to wait for: its main persona is ready at once, which unlocks the persona's
    // tasks on the io thread and, being the only persona, makes the client ready.
    if (m_mainPersona) m_mainPersona->setReadyTrue();
}

void AClient::notifyError(UCC::Error* error) {
    CVN_DCHECK_MAIN_THREAD();
    // The service refusing the sign-in for an expired or unknown token: a fresh token may get us in again. The
    // refusal may follow the first step of the sign-in, so it is known by its level, not by the state it came in.
    const uint32_t serviceCode = error->code & ~0x800000u;
    if (error->level == UCC::ErrorLevelLogin && (error->code & 0x800000u) &&
        (serviceCode == 2 || serviceCode == 6 || serviceCode == 10)) {
        if (!m_connectionInfo.refreshToken.empty()) {
            LOGF(Log::FLT, "UCC::UI authenticate failed with error %i, request token refresh", int(error->code));
            requestAccessTokenRefresh();
        } else {
            LOGF(Log::FLT, "UCC::UI authenticate failed with error %i, but refresh token not configured",
                 int(error->code));
        }
    }
    onError(error);
}

void AClient::onPhoneNumberLookupResponse(const UCC::PhoneNumberLookupResponse& response) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_pendingLookups.erase(response.phoneNumber) == 0) {
        LOGF(Log::PNC, "UCC::UI:: requested phone number [%s] not found for receiving response",
             response.phoneNumber.c_str());
        return;
    }
    onLookupPhoneNumber4MessageResponse(response);
}

void AClient::onPersonalInvite(const UCC::PersonalInviteInfo& info) {
    CVN_DCHECK_MAIN_THREAD();
    if (info.uuid.empty()) {
        LOGF(Log::PNC, "UCC::UI ignore personal invite with empty UUID");
        return;
    }
    if (APersonalInvite* invite = findPersonalInvite(info.uuid)) {
        if (info.status <= APersonalInvite::New) {
            LOGF(Log::WRN, "UCC::UI ignore personal invite [%s] with status %u (found)", info.uuid.c_str(),
                 info.status);
            return;
        }
        RefObj::Ptr<APersonalInvite> hold(invite, true);
        invite->stopTimer();
        if (delPersonalInvite(invite))
            onPersonalInviteRemoved(invite, info.status);
        else
            LOGF(Log::PNC, "UCC::UI fail remove personal invite [%s]", info.uuid.c_str());
        return;
    }
    if (info.status != APersonalInvite::New) {
        LOGF(Log::WRN, "UCC::UI ignore personal invite [%s] with status %u (not found)", info.uuid.c_str(),
             info.status);
        return;
    }
    RefObj::Ptr<APersonalInvite> invite(createPersonalInvite(info, false));
    addPersonalInvite(invite.get());
    onNewPersonalInvite(invite.get());
}

APersonalInvite* AClient::findPersonalInvite(const std::string& uuid) const {
    CVN_DCHECK_MAIN_THREAD();
    auto it = m_invites.find(uuid);
    return it == m_invites.end() ? nullptr : it->second;
}

void AClient::addPersonalInvite(APersonalInvite* invite) {
    CVN_DCHECK_MAIN_THREAD();
    auto [it, added] = m_invites.emplace(invite->uuid(), invite);
    if (!added) {
        // A second object under a known uuid would leave the first one linked for good.
        LOGF(Log::PNC, "UCC::UI personal invite [%s] already listed", invite->uuid().c_str());
        return;
    }
    invite->addRef();
    invite->m_prev = m_lastInvite;
    invite->m_next = nullptr;
    if (m_lastInvite)
        m_lastInvite->m_next = invite;
    else
        m_firstInvite = invite;
    m_lastInvite = invite;
}

bool AClient::delPersonalInvite(APersonalInvite* invite) {
    CVN_DCHECK_MAIN_THREAD();
    auto it = m_invites.find(invite->uuid());
    if (it == m_invites.end() || it->second != invite) return false;
    m_invites.erase(it);
    if (invite->m_prev)
        invite->m_prev->m_next = invite->m_next;
    else
        m_firstInvite = invite->m_next;
    if (invite->m_next)
        invite->m_next->m_prev = invite->m_prev;
    else
        m_lastInvite = invite->m_prev;
    invite->m_prev = nullptr;
    invite->m_next = nullptr;
    invite->releaseRef();
    return true;
}

void AClient::onPersonalInviteTimer(APersonalInvite* invite) {
    CVN_DCHECK_MAIN_THREAD();
    RefObj::Ptr<APersonalInvite> hold(invite, true);
    if (delPersonalInvite(invite)) {
        onPersonalInviteRemoved(invite, APersonalInvite::Expired);
        return;
    }
    LOGF(Log::PNC, "UCC::UI::AClient::onPersonalInviteTimer(%p) personal invite [%s] not found",
         static_cast<void*>(invite), invite->uuid().c_str());
}

void AClient::dropPersonalInvites() {
    while (APersonalInvite* invite = m_firstInvite) {
        RefObj::Ptr<APersonalInvite> hold(invite, true);
        invite->stopTimer();
        delPersonalInvite(invite);
    }
}

void AClient::setReadyTrue() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_clientReady) LOGF(Log::PNC, "UCC::UI client %p already ready", static_cast<void*>(this));
    m_clientReady = true;
    LOGF(Log::INF, "UCC:: client become ready");
    if (m_confChatsList) m_confChatsList->onOwnerReady();
    if (m_netClient) m_netClient->ui_searchRequestsReady();
    if (m_myUID == 0) sendMyGuestInfo();
    if (m_netClient)
        if (UCC::Client* client = m_netClient->client())
            for (const std::string& number : m_pendingLookups) client->lookupPhoneNumber4Message(number);
    if (m_nlCache) m_nlCache->onClientReady();
    m_flushTimer->start(kFirstFlushMs);
    onClientReady();
}

void AClient::onPersonaReady(APersona*) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_mainPersona || !m_mainPersona->isReady()) {
        LOGF(Log::DBG, "UCC::UI main persona still not ready");
        return;
    }
    uint32_t ready = 1;
    for (const auto& [uid, persona] : m_personas) {
        if (persona->isReady()) {
            ++ready;
        } else if (persona->hasChannel()) {
            LOGF(Log::DBG, "UCC::UI persona %llu still not ready", static_cast<unsigned long long>(uid));
            return;
        }
    }
    if (m_clientReady) return;
    LOGF(Log::INF, "UCC::UI all personas (%u of %u) ready, set client ready too", ready,
         uint32_t(m_personas.size() + 1));
    setReadyTrue();
}

APersona* AClient::knownPersona(uint64_t uid) const {
    if (m_mainPersona && (uid == 0 || uid == m_mainPersona->uid())) return m_mainPersona.get();
    const auto it = m_personas.find(uid);
    return it != m_personas.end() ? it->second.get() : nullptr;
}

APersona* AClient::findPersona(uint64_t uid) const {
    APersona* persona = knownPersona(uid);
    if (!persona) LOGF(Log::WRN, "UCC::UI persona %llu not found", static_cast<unsigned long long>(uid));
    return persona;
}

BaseChatsList* AClient::chatsList4(const UCC::UserChatID& id) const {
    CVN_DCHECK_MAIN_THREAD();
    if ((id.cid.w[0] >> 60) == 3) return m_confChatsList.get();
    // A chat of an identity this client does not hold is a broken reference, not an ordinary miss.
    APersona* persona = knownPersona(id.uid);
    if (!persona) {
        LOGF(Log::PNC, "UCC::UI persona %llu not found", static_cast<unsigned long long>(id.uid));
        return nullptr;
    }
    return persona->chatsList();
}

AChat* AClient::findByUserChatID(const UCC::UserChatID& id) const {
    BaseChatsList* list = chatsList4(id);
    return list ? list->findByChatID(id.cid) : nullptr;
}

AChat* AClient::requestUserChat(const UCC::UserChatID& id) {
    CVN_DCHECK_MAIN_THREAD();
    APersona* persona = requestPersona(id.uid);
    BaseChatsList* list = persona ? persona->chatsList() : nullptr;
    return list ? list->requestChat(id.cid, false) : nullptr;
}

APersona* AClient::requestPersona(uint64_t uid) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_mainPersona && (uid == 0 || uid == m_mainPersona->uid())) return m_mainPersona.get();
    if (auto it = m_personas.find(uid); it != m_personas.end()) return it->second.get();
    RefObj::Ptr<APersona> made(createPersona(uid));
    made->init();
    APersona* persona = made.get();
    m_personas.emplace(uid, std::move(made));
    onPersonaAdded(persona);
    return persona;
}

void AClient::onSubChannelReady(uint32_t channel, uint64_t uid, const std::string& token) {
    CVN_DCHECK_MAIN_THREAD();
    const auto id = static_cast<unsigned long long>(uid);
    const auto known = m_personas.find(uid);
    if (channel != 0) {
        if (known == m_personas.end() && uid == m_myUID) {
            LOGF(Log::PNC, "UCC::UI receive sub channel ready for main persone %llu", id);
            return;
        }
        APersona* persona = requestPersona(uid);
        persona->onChannelReady(channel, token);
        if (AUser* user = persona->user()) user->subscribeToProfile(m_mainSessionReady);
        return;
    }
    if (known == m_personas.end()) {
        LOGF(Log::PNC, "UCC::UI persona %llu not found for remove", id);
        return;
    }
    APersona* persona = known->second.get();
    persona->onClientDisconnected();
    if (persona->isRemoved()) {
        LOGF(Log::PNC, "UCC::UI persona %llu already removed", id);
        return;
    }
    persona->markRemoved();
    LOGF(Log::INF, "UCC::UI persona %llu mark as removed", id);
    onPersonaRemoved(persona);
}

void AClient::onFlushTick(uint32_t currentPeriod, FlushTimer& timer) {
    LOGF(Log::EVT, "UCC::UI request server flush time");
    if (m_netClient)
        if (UCC::Client* client = m_netClient->client()) {
            const uint32_t cookie = client->getHistoryFlushTime();
            m_rtm.putRequestTracker(
                new F1RequestTracker(cookie, [this](const UCC::ProgressStatus& status) { onHistorySyncTime(status); }));
        }
    // The io side re-armed for the old period already: one more tick follows at it.
    if (currentPeriod < 40000) {
        LOGF(Log::DBG, "UCC::UI restart flush time on 45 sec");
        timer.setNewTimeout(kFlushMs);
    }
}

void AClient::onHistorySyncTime(const UCC::ProgressStatus& status) {
    if (status.status != UCC::ProgressStatus::Done) {
        LOGF(Log::PNC, "UCC::UI fail get flush time, error 0x%08X: %s", status.code, status.text.c_str());
        return;
    }
    LOGF(Log::EVT, "UCC::UI receive flush time as %u.%u", static_cast<uint32_t>(status.time >> 32),
         static_cast<uint32_t>(status.time));
    if (m_mainPersona) m_mainPersona->onFlushTime(status.time);
    for (const auto& [uid, persona] : m_personas) persona->onFlushTime(status.time);
}

void AClient::getURLS(const std::string& text, std::vector<std::string>& links) {
    if (text.size() > kMaxLinkTextBytes) return;
    UCC::URLParser parser(text.data(), static_cast<uint32_t>(text.size()));
    while (!parser.atEnd()) {
        const UCC::URLParser::Piece piece = parser.next();
        if (!piece.isURL) continue;
        std::string link(piece.data, piece.length);
        if (link[0] == 'w' || link[0] == 'W') link.insert(0, "https://");
        if (std::find(links.begin(), links.end(), link) != links.end()) continue;
        links.push_back(std::move(link));
        if (links.size() > kMaxLinks) {
            links.clear();
            return;
        }
    }
}

}  // namespace UCC::UI
