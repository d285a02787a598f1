#pragma once

#include "Contacts/Lists/ThreadDispatcher.h"
#include "Teamchat/Client/TeamClientListener.h"
#include "Utils/Signals/Observable.h"
#include "cvn_common/ASIO/Processor.h"
#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_libucc_ui/UCC/UI/AClient.h"

#include <boost/asio/ts/netfwd.hpp>
#include <boost/function.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace UCC::UI {
class AChat;
class NetClient;
}  // namespace UCC::UI

namespace Team {

class ChatList;
class ConferenceChatList;
class TeamChatList;

// The chat model's client of the team chat. Its network side runs on the "TEAM" thread, which hands every call
// for the user-interface side to the dispatcher; everything else, every notification included, runs on the
// main thread. Chats, lists, users and the persona report to the client, which keeps the unread counts and the
// SMS filter and fans every report out to its listeners, in ascending address order.
class TeamClient : public UCC::UI::AClient, public TeamClientListener, public vz::Observable<TeamClientListener> {
public:
    // Main thread. The dispatcher may be none: calls for the main thread are then dropped.
    TeamClient(boost::asio::io_context& io, IThreadDispatcher* dispatcher);
    ~TeamClient() override;

    // Main thread. None detaches the client: once this returns, no call of the "TEAM" thread reaches the main
    // thread any more.
    void setDispatcher(IThreadDispatcher* dispatcher);
    // Main thread. Hears every upload and download ahead of the listeners; none allowed.
    void setAttachmentLoaderListener(AttachmentLoaderListener* listener);
    // Main thread: the service's Unix time in the upper 32 bits, the low 24 bits of the sequence number below.
    uint64_t getTimestamp(uint32_t sequence) const;
    // Main thread; the persona's recent chats list must exist.
    void enableSMS();
    void disableSMS();

    // Main thread: the persona's recent chats list and the conference chats list; none until they exist.
    TeamChatList* teamChatList() const;
    ConferenceChatList* conferenceChatList() const;
    // The list a chat belongs to: the conference list for a conference chat, else the recent chats list.
    ChatList* chatListOf(const UCC::UI::AChat* chat) const;

    // Engine hooks.
    UCC::UI::APersona* createPersona(uint64_t uid) override;
    UCC::UI::BaseChatsList* createConfChatsList(UCC::UI::NetClient* netClient) override;
    // The network side's "TEAM" thread (any thread): hands the call to the dispatcher, or drops it.
    void ioPostUICall(const boost::function<void()>& call) override;
    void onConnectionChanged(UCC::ConnectionState state) override;
    void onError(UCC::Error* error) override;
    void onNewPersonalInvite(UCC::UI::APersonalInvite* invite) override;
    void onPersonalInviteRemoved(UCC::UI::APersonalInvite* invite, uint32_t status) override;
    void onUploadProgress(UCC::UI::AttachmentUploader* uploader, uint64_t bytes) override;
    void onUploadError(UCC::UI::AttachmentUploader* uploader, uint32_t code, int subCode,
                       const std::string& text) override;
    void onUploadFinished(UCC::UI::AttachmentUploader* uploader) override;
    void onDownloadProgress(UCC::UI::AttachmentDownloader* downloader, uint64_t bytes) override;
    void onDownloadError(UCC::UI::AttachmentDownloader* downloader, uint32_t code, int subCode,
                         const std::string& text) override;
    void onDownloadFinished(UCC::UI::AttachmentDownloader* downloader) override;
    // The listener part's spelling of the two progress reports: the same reports.
    void onUploadProgress(UCC::UI::AttachmentUploader* uploader, unsigned long long bytes) override {
        onUploadProgress(uploader, uint64_t(bytes));
    }
    void onDownloadProgress(UCC::UI::AttachmentDownloader* downloader, unsigned long long bytes) override {
        onDownloadProgress(downloader, uint64_t(bytes));
    }

    // The listener part: the client's own reports pass to every registered listener. Main thread.
    void onTeamClientConnectionChanged(UCC::ConnectionState state) override;
    void onTeamClientError(UCC::Error* error) override;
    void onTeamClientUserAdded(TeamUser* user) override;
    void onTeamClientUserChanged(TeamUser* user) override;
    void onTeamClientUserPulled(TeamUser* user) override;
    void onTeamClientFavoriteUsersChanged() override;
    void onTeamClientChatPlaced(TeamChat* chat, int previousPosition) override;
    void onTeamClientRecentLoaded(unsigned int count) override;
    void onTeamClientRecentLoadFail(unsigned int code, const std::string& text) override;
    void onTeamClientChatPulled(TeamChat* chat) override;
    void onTeamClientRecentPulled(unsigned int count, bool flag) override;
    void onTeamClientUnreadChatsChanged(unsigned int count) override;
    void onTeamClientRecentOrderChanged() override;
    void onTeamClientNewPersonalInvite(UCC::UI::APersonalInvite* invite) override;
    void onTeamClientPersonalInviteRemoved(UCC::UI::APersonalInvite* invite, uint32_t status) override;
    void onTeamChatStarted(TeamChat* chat) override;
    void onTeamChatMemberRemoved(TeamChat* chat, UCC::UI::AMember* member) override;
    void onTeamChatMemberAdded(TeamChat* chat, UCC::UI::AMember* member) override;
    void onTeamChatGuestAdded(TeamChat* chat, UCC::UI::AGuest* guest) override;
    void onTeamChatGuestUpdated(TeamChat* chat, UCC::UI::AGuest* guest) override;
    void onTeamChatGuestRemoved(TeamChat* chat, UCC::UI::AGuest* guest) override;
    void onTeamChatTitleChanged(TeamChat* chat) override;
    void onTeamChatFavoritesChanged(TeamChat* chat) override;
    // SMS chats are heard only while SMS is on; a text or call message of a chat off screen recounts it.
    void onTeamChatNewMessage(TeamChat* chat, UCC::UI::AMessage* message, bool fromHistory) override;
    void onTeamChatMessageSent(TeamChat* chat, UCC::UI::AMessage* message, unsigned long long timestamp) override;
    void onTeamChatMessageChanged(TeamChat* chat, UCC::UI::AMessage* message) override;
    void onTeamChatLoadHistoryFailed(TeamChat* chat, unsigned int code, const std::string& text) override;
    // Recounts the chat, on screen or not.
    void onTeamChatHistoryLoaded(TeamChat* chat, unsigned int count, bool flag, bool firstLoad) override;
    void onTeamChatMessagePulled(TeamChat* chat, UCC::UI::AMessage* message) override;
    void onTeamChatHistoryPulled(TeamChat* chat, unsigned int count, bool flag) override;
    void onTeamChatStartCallFail(TeamChat* chat, UCC::UI::ACallInfo* call, unsigned int code,
                                 const std::string& text) override;
    void onTeamChatCallBusy(TeamChat* chat, UCC::UI::ACallInfo* call) override;
    void onTeamChatCallStarted(TeamChat* chat, UCC::UI::ACallInfo* call, UCC::UI::AChat* callChat) override;
    void onTeamChatCallRestarted(TeamChat* chat, UCC::UI::ACallInfo* call) override;
    void onTeamChatCallUpdated(TeamChat* chat, UCC::UI::ACallInfo* call) override;
    void onTeamChatCallFinished(TeamChat* chat, UCC::UI::ACallInfo* call) override;
    void onTeamChatCallDeclined(TeamChat* chat, UCC::UI::ACallInfo* call) override;
    void onTeamChatUserCallState(TeamChat* chat, unsigned long long uid, UCC::UserCallState state) override;
    void onTeamChatTypingChanged(TeamChat* chat, UCC::UI::AMember* member) override;
    void onTeamChatSearchNewMessage(TeamChat* chat, UCC::UI::AMessage* message, int type) override;
    void onTeamChatSearchFinished(TeamChat* chat, unsigned int count, int type) override;
    void onTeamChatSearchFailed(TeamChat* chat, unsigned int code, const std::string& text, int type) override;
    void onTeamChatSearchHistoryReady(TeamChat* chat, unsigned int a, unsigned long long b, unsigned int c,
                                      int type) override;
    void onTeamChatMRSChanged(TeamChat* chat, UCC::UI::AMember* member) override;
    void onTeamChatRecentMRSChanged(TeamChat* chat, UCC::UI::AMember* member) override;
    void onTeamChatMyMRSUpdated(TeamChat* chat) override;
    void onTeamChatConfigChanged(TeamChat* chat) override;
    void onTeamChatRemoved(TeamChat* chat) override;
    void onTeamChatActiveChanged(TeamChat* chat) override;
    void onTeamChatDraftChanged(TeamChat* chat) override;

private:
    // The listener part's own entry points, bound once per report.
    void raiseAll(const std::function<void(TeamClientListener*)>& call);
    void loaderFirst(const std::function<void(AttachmentLoaderListener*)>& call);

    Utils::SharedMutex m_dispatcherLock;
    IThreadDispatcher* m_dispatcher GUARDED_BY(m_dispatcherLock) = nullptr;
    AttachmentLoaderListener* m_attachmentLoaderListener = nullptr;
};

// The live team client: none before the first one exists and from the start of its destructor. Main thread.
class TeamClientSharedInstance {
public:
    static TeamClient* get() { return c_pxClient; }

private:
    friend class TeamClient;
    static TeamClient* c_pxClient;
};

// The one "TEAM" thread of the team chat. Main thread: made by the first instance(), named by the name set
// before it is made, started and stopped by its owner.
class TeamClientThread : public ASIO::Processor {
public:
    explicit TeamClientThread(const char* name);
    ~TeamClientThread() override;
    TeamClientThread(const TeamClientThread&) = delete;
    TeamClientThread& operator=(const TeamClientThread&) = delete;

    static TeamClientThread* instance();
    // Drops the instance; with a main loop alive it is deleted behind what is queued there now.
    static void release();
    // Names only an instance made afterwards.
    static void setName(const std::string& name);

private:
    static TeamClientThread* s_Instance;
    static std::string s_Name;
};

}  // namespace Team
