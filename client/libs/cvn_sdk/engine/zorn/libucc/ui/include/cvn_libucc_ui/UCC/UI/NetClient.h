#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_common/Utils/Random.h"
#include "cvn_libucc/UCC/ConnectionInfo.h"
#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/FavoritesMgr.h"

#include <boost/asio/ts/netfwd.hpp>
#include <boost/function.hpp>

#include <atomic>
#include <cstdint>
#include <future>
#include <string>
#include <vector>

namespace UCC {
class Client;
class ClientImpl;
}  // namespace UCC

namespace UCC::UI {

class AClient;
class AClient2;
class APhoneCallManager;
class AcessTokenManager;
class AttachmentDownloader;
class AttachmentUploader;
class AContactsList;
class ANLCache;
class CntUserPriorityManager;
class ResolvTask;
class NCPlugin;
class RequestTrackersMap;
class Resolver;
class ASearchRequest;

// The network side of one chat UI client: it owns the chat client and turns its reports into calls on the UI
// client on the UI thread. io_ methods run on the chat io thread, ui_ methods on the UI thread; every call posted
// either way holds a reference to this object. "Alive" means the UI client pointer is still set: io_close clears
// it, and from then on nothing reaches the UI client.
class NetClient : public RefObj {
public:
    // UI thread, inside the UI client's constructor. clientName is sent at sign-in.
    NetClient(boost::asio::io_context& io, AClient* uiClient, uint32_t options, const std::string& clientName);
    ~NetClient() override;

    // UI thread, before connecting: the main persona's resolver, from the UI client's factory.
    void ui_createMainResolver();
    // UI thread, before connecting: every persona's phone-call events go to the manager.
    void ui_putCreatedPCM(APhoneCallManager* manager);
    void initMyUID(uint64_t uid);
    void ui_connect(const UCC::ConnectionInfo& info);
    // Blocks until the io side has closed; must not be called on the io thread.
    void ui_close();
    void io_close();

    // Io thread.
    void io_connectionChanged(UCC::ConnectionState state);
    void io_onError(UCC::Error* error);
    void io_incIO();
    void io_decIO();
    void io_onServerTime(uint64_t serverTime, uint32_t localMs);
    uint32_t io_serverTimeSec();
    uint64_t io_channel2uid(uint32_t channel) const;
    // The persona resolvers. A channel without one gives the main resolver; null only before
    // ui_createMainResolver and after io_close.
    Resolver* io_resolver4chn(uint32_t channel);
    Resolver* io_resolver4uid(uint64_t uid);
    // The resolvers in order, the main one at 0; null past the end.
    Resolver* io_resolverAt(size_t index) const;
    // A persona's sub-channel is up: its resolver, made when needed, takes the channel.
    Resolver* io_startResolver(uint64_t uid, uint32_t channel);
    // A persona's sub-channel closed: its resolver disconnects and the UI client hears of it behind the main
    // persona's other events.
    void io_closeSubChannel(uint64_t uid);
    // Posted by the UI side when a persona becomes ready.
    void io_onPersonaReady(uint64_t uid);
    // A users list of the persona byUid asks for a user's details.
    void io_requestUserInfo(uint64_t byUid, uint64_t uid);
    // A chat of the UI model asks its persona's resolver for the chat's details.
    void io_requestChatResolve(const UCC::UserChatID& chatId, bool onDemand);
    // The user dropped the chat: its record is marked removed and the service drops its history for us.
    void io_dropChat(const UCC::UserChatID& chatId);
    void io_requestAccessTokenRefresh();
    // Hands the function to the UI client's ioPostUICall, after the tasks held for the UI thread.
    void io_post2ui(uint32_t clientId, const boost::function<void()>& call);
    // The task's UI part for the persona `uid`: held with the other tasks of the same run of a resolver and handed
    // to the UI thread with them as one call (io_flush2ui), in order with everything else io_post2ui hands over.
    // `events`: how many events the task's UI part delivers, which bounds a hand-over.
    void io_postTask2ui(ResolvTask* task, uint64_t uid, size_t events = 1);
    // A change of the busy count, held in order with the tasks' UI parts; handed over by the next flush, which is
    // posted here when nothing else would come.
    void io_holdIOChange(bool on);
    void io_flush2ui();

    // UI thread.
    // The chat client's work handed in from this thread waits until this main-loop turn ends (or goes over in
    // bunches, see UCC::ClientImpl::beginHold): a burst of sends wakes the io thread a few times, not once each.
    void ui_holdWorkForTurn();
    void ui_connectionChanged(UCC::ConnectionState state);
    void ui_ioChanged(bool on);
    void ui_onServerTime(uint64_t serverTime, uint32_t localMs);
    void ui_onPhoneNumberLookupResponse(const UCC::PhoneNumberLookupResponse& response);
    void ui_setPlugin(NCPlugin* plugin);
    // Forwarded to the UI client's hooks of the same meaning.
    void ui_onNewUploader(AttachmentUploader* uploader);
    void ui_onUploadProgress(AttachmentUploader* uploader, uint64_t bytes);
    void ui_onUploadError(AttachmentUploader* uploader, uint32_t kind, int code, const std::string& text);
    void ui_onUploaderFinished(AttachmentUploader* uploader);
    void ui_onDownloaderError(AttachmentDownloader* downloader, uint32_t kind, int code, const std::string& text);
    void ui_onDownloaderFinished(AttachmentDownloader* downloader);
    void ui_onDownloaderProgress(AttachmentDownloader* downloader, uint64_t bytes);
    // The UI client forgets the downloader.
    void ui_closeDownloader(AttachmentDownloader* downloader);
    void ui_getUUID(std::string& text);
    // The open searches: the list holds one reference to each until it is taken off.
    void ui_addSearchRequest(ASearchRequest* request);
    void ui_delSearchRequest(ASearchRequest* request);
    // Each open search hears that the client is ready again.
    void ui_searchRequestsReady();
    // Marks every open search closed and drops it.
    void ui_closeSearchRequests();
    // Posts io_requestUserInfo.
    void ui_requestUserInfo(uint64_t byUid, uint64_t uid);
    // Posts io_requestChatResolve.
    void ui_requestChatResolve(const UCC::UserChatID& chatId, bool onDemand);
    bool ui_isReady() const;
    RequestTrackersMap* ui_rtm() const;
    void dbg_showInfo(std::string& text) const;

    // UI thread; isClientAlive also on the io thread.
    bool isClientAlive(uint32_t clientId) const;
    bool isClientReady(uint32_t clientId) const;
    bool withContacts(uint32_t clientId) const;
    // The contacts list of that persona of the UI client, or null (logged when there is no such persona).
    AContactsList* contacts(uint32_t clientId, uint64_t uid) const;
    ANLCache* nlCache(uint32_t clientId) const;

    // Any thread.
    boost::asio::io_context& io() const { return m_io; }
    bool hasUIClient() const { return m_uiClient.load() != nullptr; }
    // UI thread: the UI client while alive, else null.
    AClient* uiClient() const { return m_uiClient.load(); }
    bool isConnected() const { return m_connected.load(); }
    bool isSignedIn() const { return m_signedIn.load(); }
    bool isGuest() const { return m_guest.load(); }
    uint64_t myUID() const { return m_myUID.load(); }
    uint32_t instance() const { return m_instance; }
    // Bit 0x1: users get their details through resolve requests.
    uint32_t options() const { return m_options; }
    const std::string& deviceUUID() const { return m_deviceUUID; }
    // The chat client; null after io_close.
    UCC::Client* client() const { return m_client.get(); }
    NCPlugin* plugin() const { return m_plugin; }
    // UI thread: the second client's slot; nothing in this system fills it. Not owned.
    AClient2* client2() const { return m_client2; }
    void ui_setClient2(AClient2* client) { m_client2 = client; }
    // Io thread only, apart from its ui_setChat.
    FavoritesMgr& favorites() { return m_favorites; }
    // Stopped by io_close.
    CntUserPriorityManager& priorities() const { return *m_priorities; }

private:
    // Runs io_close's work once, on whichever thread gets there first.
    void closeOnce();

    // A task's UI part, or without a task `ioChanges` changes of the busy count one way.
    struct HeldTask {
        RefObj::Ptr<ResolvTask> task;
        uint64_t uid = 0;
        bool ioOn = false;
        uint32_t ioChanges = 0;
    };
    struct ResolverEntry {
        uint32_t channel = 0;
        RefObj::Ptr<Resolver> resolver;
    };

    const uint32_t m_instance;
    const uint32_t m_options;
    FavoritesMgr m_favorites;
    const RefObj::Ptr<CntUserPriorityManager> m_priorities;
    // Io thread only; stopped by io_close.
    const RefObj::Ptr<AcessTokenManager> m_tokenManager;
    boost::asio::io_context& m_io;
    Utils::Random m_random;  // UI thread only.
    std::atomic<bool> m_signedIn{false};
    std::atomic<bool> m_connected{false};
    std::atomic<uint64_t> m_myUID{0};
    std::atomic<bool> m_guest{false};
    RefObj::Ptr<UCC::Client> m_client;
    // Owns us; cleared by io_close, read on both threads.
    std::atomic<AClient*> m_uiClient;
    // UI thread only.
    ASearchRequest* m_firstSearch = nullptr;
    RefObj::Ptr<UCC::ClientImpl> m_heldWork;  // The client whose work waits for the end of the turn.
    NCPlugin* m_plugin = nullptr;             // Owned; UI thread only.
    AClient2* m_client2 = nullptr;
    std::string m_deviceUUID;
    // Io thread only once connecting; entry 0 is the main persona on channel 0.
    std::vector<ResolverEntry> m_resolvers;
    // Io thread only: the UI parts not yet handed over, oldest first.
    std::vector<HeldTask> m_heldTasks;
    size_t m_heldEvents = 0;
    bool m_flushPosted = false;
    uint32_t m_serverSec = 0;
    uint32_t m_localSecAtServerTime = 0;

    // The close rendezvous: io_close's work is claimed once and its end is signalled to ui_close.
    std::atomic<bool> m_closeClaimed{false};
    std::promise<void> m_closed;
};

}  // namespace UCC::UI
