#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libucc/CVN4D/StorageInfo.h"
#include "cvn_libucc/UCC/ConnectionInfo.h"
#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc/UCC/UserChatID.h"
#include "cvn_libucc_ui/UCC/UI/RequestTrackersMap.h"
#include "cvn_libucc_ui/UCC/UI/UITimer.h"

#include <boost/asio/ts/netfwd.hpp>
#include <boost/function.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace UCC::UI {

class AChat;
class APhoneCallManager;
class AMessage;
class ANLCache;
class AttachmentDownloader;
class AttachmentUploader;
class APersona;
class APersonalInvite;
class BaseChatsList;
class NetClient;
class Resolver;

// The root of the chat UI model for one signed-in chat account. It owns the network side on the chat io thread
// and gets every change from it on the UI thread, through the subclass's ioPostUICall. UI thread only, apart from
// ioPostUICall, which the io thread calls.
class AClient {
public:
    // client number: option bits the network side keeps. name: the text the chat client sends at sign-in.
    AClient(boost::asio::io_context& io, uint32_t clientNumber, const std::string& name);
    virtual ~AClient();
    AClient(const AClient&) = delete;
    AClient& operator=(const AClient&) = delete;

    virtual void onInited();
    // A new persona, not yet initialised: a plain one by default.
    virtual APersona* createPersona(uint64_t uid);
    virtual void onPersonaAdded(APersona* persona);
    virtual void onPersonaRemoved(APersona* persona);
    // The list of the meetings' chats, made once by init; none by default. The caller takes the one reference.
    virtual BaseChatsList* createConfChatsList(NetClient* netClient);
    // The phone-number lookup cache, owned by the client; none by default.
    virtual ANLCache* createNLCache();
    // None by default; the caller takes the one reference.
    virtual APhoneCallManager* createPhoneCallManager();
    virtual void onUIDAssigned();
    virtual void onSessionReady();
    virtual void onClientReady();
    virtual void onIOChanged(bool on);
    // The service moved a subscription of the account to a new version; nothing here follows subscriptions.
    virtual void onSubscriptionUpdated(uint64_t subscriptionId, uint64_t version);
    virtual void onLookupPhoneNumber4MessageResponse(const UCC::PhoneNumberLookupResponse& response);
    // Links of a text to preview: in order of appearance, none for a text of more than 4096 bytes or with more
    // than three distinct links.
    virtual void getURLS(const std::string& text, std::vector<std::string>& links);
    // A persona's resolver, with one reference for the caller; the main one is made by init, the others on the
    // io thread.
    virtual Resolver* io_createResolver(NetClient* netClient);
    // Any thread: queue the function on the UI thread.
    virtual void ioPostUICall(const boost::function<void()>& call) = 0;
    // Runs the function on a later turn of the UI thread.
    virtual void uiPostUICall(const boost::function<void()>& call);
    virtual void onConnectionChanged(UCC::ConnectionState state) = 0;
    virtual void onError(UCC::Error* error) = 0;
    // A new downloader of one item of the message, with one reference for the caller.
    virtual AttachmentDownloader* createDownloader(AMessage* message, int index);
    // A new invitation object, with one reference for the caller.
    virtual APersonalInvite* createPersonalInvite(const UCC::PersonalInviteInfo& info, bool locallyCreated);
    // An invitation came in; one left the list with the peer's answer or, on its time-out, with status 6.
    virtual void onNewPersonalInvite(APersonalInvite* invite);
    virtual void onPersonalInviteRemoved(APersonalInvite* invite, uint32_t status);

    // Raises when called twice.
    void init(uint64_t myUID, const std::string& key, bool keyIsFinal);
    void connect(const UCC::ConnectionInfo& info, bool autoReconnect);
    void disconnect();
    void forceReconnect();
    // Main thread: asks the network side for a fresh access token; connecting waits for it.
    void requestAccessTokenRefresh();
    // Main thread, from the access token manager.
    void notifyTokenRefreshStarted();
    void notifyTokenUpdated(const std::string& accessToken, const std::string& refreshToken, uint32_t expiry);
    void notifyTokenRevoked();
    virtual void onTokenRefreshStarted();
    virtual void onTokenUpdated();
    virtual void onTokenRevoked();
    // Main thread: the downloader of one item of a message, made with createDownloader on first ask and kept until
    // the client is destroyed.
    AttachmentDownloader* getDownloader(AMessage* message, int index);
    virtual void onDownloadError(AttachmentDownloader* downloader, uint32_t kind, int code, const std::string& text);
    virtual void onDownloadFinished(AttachmentDownloader* downloader);
    virtual void onDownloadProgress(AttachmentDownloader* downloader, uint64_t bytes);
    virtual void onUploadProgress(AttachmentUploader* uploader, uint64_t bytes);
    virtual void onUploadError(AttachmentUploader* uploader, uint32_t kind, int code, const std::string& text);
    virtual void onUploadFinished(AttachmentUploader* uploader);
    // From the network client: the uploaders still running, aborted when the client goes.
    void onNewUploader(AttachmentUploader* uploader);
    void onUploaderFinished(AttachmentUploader* uploader);
    size_t uploadersRunning() const { return m_uploaders.size(); }
    // Main thread: the running upload of the message with that key (its ts), or null.
    AttachmentUploader* findUploader(uint64_t messageKey) const;
    // Before the owner deletes the client: the network side is closed and no callback follows.
    void destroy();
    void setOnlineStatus(int code, const std::string& text);
    void setMyUID(uint64_t uid);
    void setMyGuestInfo(uint64_t a, uint64_t b, uint32_t c, const std::string& text);
    void resetMyGuestInfo();
    void sendMyGuestInfo();
    // A guest is known in its chats by the session id of its guest identity.
    uint64_t myGuestNumber() const { return m_myGuestInfo.c; }
    uint32_t serverUnixTime() const;
    void dbg_showInfo(std::string& text) const;

    // Called by the network side.
    void onServerTime(uint64_t serverTime, uint32_t localMs);
    void onSelfInfo(uint64_t vip, bool ott);
    void onMainSessionReady();
    void onConnected();
    void onDisconnected();
    void onGustModeEstablished();
    void notifyError(UCC::Error* error);
    void onPhoneNumberLookupResponse(const UCC::PhoneNumberLookupResponse& response);
    void onPersonalInvite(const UCC::PersonalInviteInfo& info);
    void setReadyTrue();
    // A persona became ready: the client is ready once the main persona is.
    void onPersonaReady(APersona* persona);
    // 0 or the main persona's id gives the main persona, else one of the others; null, logged, when unknown.
    APersona* findPersona(uint64_t uid) const;
    // The list that holds the chat: the conference chats list for a meeting's chat, else its persona's.
    BaseChatsList* chatsList4(const UCC::UserChatID& id) const;
    BaseChatsList* confChatsList() const { return m_confChatsList.get(); }
    AChat* findByUserChatID(const UCC::UserChatID& id) const;
    // As findPersona; an unknown one is made, initialised and reported.
    APersona* requestPersona(uint64_t uid);
    // The chat as the identity in the id sees it, made (with its persona) when missing.
    AChat* requestUserChat(const UCC::UserChatID& id);
    // Another persona's sub-channel opened; channel 0: it closed.
    void onSubChannelReady(uint32_t channel, uint64_t uid, const std::string& token);
    APersona* mainPersona() const { return m_mainPersona.get(); }
    APhoneCallManager* phoneCallManager() const { return m_phoneCallManager.get(); }

    // The invitations by uuid; the list keeps them in arrival order and holds one reference to each.
    APersonalInvite* findPersonalInvite(const std::string& uuid) const;
    APersonalInvite* firstPersonalInvite() const { return m_firstInvite; }
    void addPersonalInvite(APersonalInvite* invite);
    // False when the list did not hold it.
    bool delPersonalInvite(APersonalInvite* invite);
    // The invitation's time is up.
    void onPersonalInviteTimer(APersonalInvite* invite);

    const std::string& clientKey() const { return m_clientKey; }
    uint64_t myUID() const { return m_myUID; }
    // This user's own ViP number and its ott flag, as the service last told them; 0 until then.
    uint64_t myViP() const { return m_myViP; }
    bool myViPOtt() const { return m_myViPOtt; }
    bool isReady() const { return m_clientReady; }
    bool isMainSessionReady() const { return m_mainSessionReady; }
    RequestTrackersMap& rtm() { return m_rtm; }
    const UCC::ConnectionInfo& connectionInfo() const { return m_connectionInfo; }
    NetClient* netClient() const { return m_netClient.get(); }
    ANLCache* nlCache() const { return m_nlCache.get(); }
    uint32_t ioCount() const { return m_ioCount; }
    const CVN4D::StorageInfo& storageInfo() const { return m_storage[1]; }
    CVN4D::StorageInfo& storageInfo() { return m_storage[1]; }

    static std::atomic<int> s_objectsCount;

private:
    friend class NetClient;

    // findPersona without its log line.
    APersona* knownPersona(uint64_t uid) const;

    class ReconnectTimer final : public UITimer {
    public:
        ReconnectTimer(NetClient* netClient, AClient* owner);
        bool onTick() override;

    private:
        AClient* m_owner;  // Owns this timer and stops it before it goes.
    };
    class FlushTimer final : public UITimer {
    public:
        FlushTimer(NetClient* netClient, AClient* owner);
        bool onTick() override;

    private:
        AClient* m_owner;  // As above.
    };
    struct MyGuestInfo {
        uint64_t a = 0;
        uint64_t b = 0;
        uint32_t c = 0;
        std::string text;
    };

    void doConnect();
    void onFlushTick(uint32_t currentPeriod, FlushTimer& timer);
    void onHistorySyncTime(const UCC::ProgressStatus& status);
    void dropPersonalInvites();

    std::string m_clientKey;
    uint64_t m_myUID = 0;
    bool m_mainSessionReady = false;
    bool m_clientReady = false;
    uint64_t m_serverTime = 0;
    uint32_t m_serverTimeLocalMs = 0;
    RefObj::Ptr<NetClient> m_netClient;
    RefObj::Ptr<APersona> m_mainPersona;
    RefObj::Ptr<BaseChatsList> m_confChatsList;
    std::map<uint64_t, RefObj::Ptr<APersona>> m_personas;
    bool m_inited = false;
    std::unique_ptr<ANLCache> m_nlCache;
    RefObj::Ptr<APhoneCallManager> m_phoneCallManager;
    RequestTrackersMap m_rtm;
    uint32_t m_ioCount = 0;
    RefObj::Ptr<ReconnectTimer> m_reconnectTimer;
    RefObj::Ptr<FlushTimer> m_flushTimer;
    bool m_autoReconnect = false;
    bool m_connecting = false;
    uint32_t m_reconnectAttempt = 0;
    UCC::ConnectionInfo m_connectionInfo;
    MyGuestInfo m_myGuestInfo;
    std::set<std::string> m_pendingLookups;
    uint64_t m_myViP = 0;
    bool m_myViPOtt = false;
    bool m_refreshPending = false;
    const std::string m_name;
    CVN4D::StorageInfo m_storage[2];
    // By message time stamp and item index.
    std::map<std::pair<uint64_t, int32_t>, RefObj::Ptr<AttachmentDownloader>> m_downloaders;
    std::map<std::string, APersonalInvite*> m_invites;
    APersonalInvite* m_firstInvite = nullptr;
    APersonalInvite* m_lastInvite = nullptr;
    std::map<AttachmentUploader*, RefObj::Ptr<AttachmentUploader>> m_uploaders;
};

}  // namespace UCC::UI
