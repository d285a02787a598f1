/*
 * Passes what the chat engine, the chats, the lists and the persona report on to the registered
 * listeners. An engine hook runs on the main thread and calls the matching listener-part method,
 * which raises the report on every listener; upload and download hooks go through loaderFirst
 * instead, so the single loader listener hears them first. New messages and loaded history also
 * recount unread chats before the listeners hear of them. ioPostUICall is the one entry made for
 * another thread, so the dispatcher pointer is the one member under a lock. The "TEAM" thread
 * object is made on first use and handed to the main queue for deletion.
 */
#include "Teamchat/Client/TeamClient.h"

#include "Teamchat/Chats/ChatList.h"
#include "Teamchat/TeamChat.h"
#include "Teamchat/Users/TeamPersona.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_mainloop/MainThread.h"

#include <functional>
#include <memory>
#include <utility>

namespace Team {

// Does not own the client. The constructor sets it and the destructor clears it without comparing,
// so it fits one client alive at a time.
TeamClient* TeamClientSharedInstance::c_pxClient = nullptr;
// Owns the thread object through a plain pointer until release() moves it into a shared_ptr.
TeamClientThread* TeamClientThread::s_Instance = nullptr;
// Read only when instance() makes a thread; it stays empty unless setName() ran before that.
std::string TeamClientThread::s_Name;

namespace {
// Compared with a chat's info.type in chatListOf(). This is not the numbering of the kind held in
// a chat id, where a meeting's chat is 3.
constexpr uint32_t kConferenceChat = 4;
}  // namespace

TeamClient::TeamClient(boost::asio::io_context& io, IThreadDispatcher* dispatcher) : AClient(io, 0, "") {
    CVN_DCHECK_MAIN_THREAD();
    LOGF(Log::MA1, "TeamClient[%p]::TeamClient()", static_cast<void*>(this));
    {
        // ioPostUICall() reads the pointer on another thread, so even this first write takes the
        // lock. The inner braces release it before the client becomes visible through the shared
        // instance.
        Utils::WriteLock lock(m_dispatcherLock);
        m_dispatcher = dispatcher;
    }
    TeamClientSharedInstance::c_pxClient = this;
}

TeamClient::~TeamClient() {
    CVN_DCHECK_MAIN_THREAD();
    // Cleared before the listeners are told, so a listener that asks for the shared instance
    // during the call below gets none and cannot start new work on a dying client.
    TeamClientSharedInstance::c_pxClient = nullptr;
    // Raised from the destructor's body, while the members and the Observable base still exist;
    // the pointer passed is good only for the length of this call.
    raise([this](TeamClientListener* l) { l->onTeamClientWillRemove(this); });
    LOGF(Log::MA1, "TeamClient[%p]::~TeamClient()", static_cast<void*>(this));
    // The owner detaches the dispatcher first; one still set goes here, before the engine client goes.
    setDispatcher(nullptr);
}

void TeamClient::setDispatcher(IThreadDispatcher* dispatcher) {
    CVN_DCHECK_MAIN_THREAD();
    // The write lock waits until each ioPostUICall() in progress has left dispatchCall(). After
    // that no caller still holds the old pointer, so its owner may destroy the old dispatcher.
    Utils::WriteLock lock(m_dispatcherLock);
    m_dispatcher = dispatcher;
}

// There is one slot: a new listener replaces the old one, which is not told. The client does not
// own it, so the listener must be taken out with a null before it is destroyed.
void TeamClient::setAttachmentLoaderListener(AttachmentLoaderListener* listener) {
    CVN_DCHECK_MAIN_THREAD();
    m_attachmentLoaderListener = listener;
}

// The cast comes before the shift so that the time is moved within 64 bits. With time 1 and
// sequence 0x01000002 the mask leaves 2, and the result is 0x0000000100000002. Bits 24 to 31 are
// always zero, and sequences that differ by 0x1000000 within one second give the same value.
uint64_t TeamClient::getTimestamp(uint32_t sequence) const {
    CVN_DCHECK_MAIN_THREAD();
    return (uint64_t(serverUnixTime()) << 32) | (sequence & 0xFFFFFFu);
}

// Null while there is no main persona, and also when its list is missing or of another type,
// because dynamic_cast then gives null. Callers have to check the result.
TeamChatList* TeamClient::teamChatList() const {
    CVN_DCHECK_MAIN_THREAD();
    UCC::UI::APersona* persona = mainPersona();
    return persona ? dynamic_cast<TeamChatList*>(persona->chatsList()) : nullptr;
}

// Finds the list that createConfChatsList() made; a list of any other type would read as none.
ConferenceChatList* TeamClient::conferenceChatList() const {
    CVN_DCHECK_MAIN_THREAD();
    return dynamic_cast<ConferenceChatList*>(confChatsList());
}

// A null chat falls through to the recent chats list. A chat that is not null must have its info,
// which is read unchecked. The result can still be null when the chosen list does not exist yet.
ChatList* TeamClient::chatListOf(const UCC::UI::AChat* chat) const {
    CVN_DCHECK_MAIN_THREAD();
    if (chat && chat->info()->info.type == kConferenceChat) return conferenceChatList();
    return teamChatList();
}

// The setting lives in the list, not here. Without a list the call is lost and is not repeated
// later, so a list made afterwards has to be told again.
void TeamClient::enableSMS() {
    CVN_DCHECK_MAIN_THREAD();
    if (TeamChatList* list = teamChatList()) list->enableSMS();
}

// The list's isSMSEnabled() is what onTeamChatNewMessage() asks before it lets a message of an SMS
// chat through.
void TeamClient::disableSMS() {
    CVN_DCHECK_MAIN_THREAD();
    if (TeamChatList* list = teamChatList()) list->disableSMS();
}

// Returns a new persona as a plain pointer and keeps no copy; teamChatList() gets at its list
// through mainPersona().
UCC::UI::APersona* TeamClient::createPersona(uint64_t uid) {
    CVN_DCHECK_MAIN_THREAD();
    return new TeamPersona(netClient(), uid, this, this);
}

// The concrete type matters, since conferenceChatList() casts to it. The engine's net client
// argument is not used.
UCC::UI::BaseChatsList* TeamClient::createConfChatsList(UCC::UI::NetClient*) {
    CVN_DCHECK_MAIN_THREAD();
    return new ConferenceChatList(this, this);
}

// Has no main-thread check because the network side calls it. The read lock is held across
// dispatchCall(), which keeps the dispatcher from being detached halfway through a call;
// dispatchCall() therefore must not wait for setDispatcher(). With no dispatcher the call vanishes
// and the caller is not told.
void TeamClient::ioPostUICall(const boost::function<void()>& call) {
    Utils::ReadLock lock(m_dispatcherLock);
    if (m_dispatcher) m_dispatcher->dispatchCall(call);
}

// The lambdas passed in capture the report's arguments by reference, so they must run before the
// reporting method returns and must not be stored.
void TeamClient::raiseAll(const std::function<void(TeamClientListener*)>& call) { raise(call); }

// A loader listener that is also registered as an ordinary listener hears each report twice, first
// here and then in the raise.
void TeamClient::loaderFirst(const std::function<void(AttachmentLoaderListener*)>& call) {
    if (m_attachmentLoaderListener) call(m_attachmentLoaderListener);
    raise([&call](TeamClientListener* l) { call(l); });
}

// Engine hooks.
void TeamClient::onConnectionChanged(UCC::ConnectionState state) {
    CVN_DCHECK_MAIN_THREAD();
    // Goes through the client's own listener method instead of raising directly, so a report from
    // the engine and one made straight to that method take the same path.
    onTeamClientConnectionChanged(state);
}
void TeamClient::onError(UCC::Error* error) {
    CVN_DCHECK_MAIN_THREAD();
    onTeamClientError(error);
}
void TeamClient::onNewPersonalInvite(UCC::UI::APersonalInvite* invite) {
    CVN_DCHECK_MAIN_THREAD();
    onTeamClientNewPersonalInvite(invite);
}
void TeamClient::onPersonalInviteRemoved(UCC::UI::APersonalInvite* invite, uint32_t status) {
    CVN_DCHECK_MAIN_THREAD();
    onTeamClientPersonalInviteRemoved(invite, status);
}
// The engine's form of the report, with uint64_t. The header's unsigned long long overload
// forwards here, so both forms reach the listeners through loaderFirst().
void TeamClient::onUploadProgress(UCC::UI::AttachmentUploader* uploader, uint64_t bytes) {
    CVN_DCHECK_MAIN_THREAD();
    loaderFirst([&](AttachmentLoaderListener* l) { l->onUploadProgress(uploader, bytes); });
}
void TeamClient::onUploadError(UCC::UI::AttachmentUploader* uploader, uint32_t code, int subCode,
                               const std::string& text) {
    CVN_DCHECK_MAIN_THREAD();
    loaderFirst([&](AttachmentLoaderListener* l) { l->onUploadError(uploader, code, subCode, text); });
}
void TeamClient::onUploadFinished(UCC::UI::AttachmentUploader* uploader) {
    CVN_DCHECK_MAIN_THREAD();
    loaderFirst([&](AttachmentLoaderListener* l) { l->onUploadFinished(uploader); });
}
// Downloads share the loader slot with uploads: one setAttachmentLoaderListener() call covers
// both.
void TeamClient::onDownloadProgress(UCC::UI::AttachmentDownloader* downloader, uint64_t bytes) {
    CVN_DCHECK_MAIN_THREAD();
    loaderFirst([&](AttachmentLoaderListener* l) { l->onDownloadProgress(downloader, bytes); });
}
void TeamClient::onDownloadError(UCC::UI::AttachmentDownloader* downloader, uint32_t code, int subCode,
                                 const std::string& text) {
    CVN_DCHECK_MAIN_THREAD();
    loaderFirst([&](AttachmentLoaderListener* l) { l->onDownloadError(downloader, code, subCode, text); });
}
void TeamClient::onDownloadFinished(UCC::UI::AttachmentDownloader* downloader) {
    CVN_DCHECK_MAIN_THREAD();
    loaderFirst([&](AttachmentLoaderListener* l) { l->onDownloadFinished(downloader); });
}

// The fan-out: the same operation with the same arguments on every listener.
#define TEAM_FAN_OUT(call)    \
    CVN_DCHECK_MAIN_THREAD(); \
    raiseAll([&](TeamClientListener* l) { l->call; })

// The macro expands to two statements, so it has to be a whole function body and not the branch of
// an if. It calls the same method on each listener; the client is a listener by type too, and
// registering it with itself would recurse without end.
void TeamClient::onTeamClientConnectionChanged(UCC::ConnectionState state) {
    TEAM_FAN_OUT(onTeamClientConnectionChanged(state));
}
void TeamClient::onTeamClientError(UCC::Error* error) { TEAM_FAN_OUT(onTeamClientError(error)); }
void TeamClient::onTeamClientUserAdded(TeamUser* user) { TEAM_FAN_OUT(onTeamClientUserAdded(user)); }
void TeamClient::onTeamClientUserChanged(TeamUser* user) { TEAM_FAN_OUT(onTeamClientUserChanged(user)); }
void TeamClient::onTeamClientUserPulled(TeamUser* user) { TEAM_FAN_OUT(onTeamClientUserPulled(user)); }
void TeamClient::onTeamClientFavoriteUsersChanged() { TEAM_FAN_OUT(onTeamClientFavoriteUsersChanged()); }
// The comma between the arguments is safe inside the macro's single parameter because the call's
// own parentheses enclose it.
void TeamClient::onTeamClientChatPlaced(TeamChat* chat, int previousPosition) {
    TEAM_FAN_OUT(onTeamClientChatPlaced(chat, previousPosition));
}
void TeamClient::onTeamClientRecentLoaded(unsigned int count) { TEAM_FAN_OUT(onTeamClientRecentLoaded(count)); }
void TeamClient::onTeamClientRecentLoadFail(unsigned int code, const std::string& text) {
    TEAM_FAN_OUT(onTeamClientRecentLoadFail(code, text));
}
void TeamClient::onTeamClientChatPulled(TeamChat* chat) { TEAM_FAN_OUT(onTeamClientChatPulled(chat)); }
void TeamClient::onTeamClientRecentPulled(unsigned int count, bool flag) {
    TEAM_FAN_OUT(onTeamClientRecentPulled(count, flag));
}
// The count is passed on as received; nothing is recounted here.
void TeamClient::onTeamClientUnreadChatsChanged(unsigned int count) {
    TEAM_FAN_OUT(onTeamClientUnreadChatsChanged(count));
}
void TeamClient::onTeamClientRecentOrderChanged() { TEAM_FAN_OUT(onTeamClientRecentOrderChanged()); }
void TeamClient::onTeamClientNewPersonalInvite(UCC::UI::APersonalInvite* invite) {
    TEAM_FAN_OUT(onTeamClientNewPersonalInvite(invite));
}
void TeamClient::onTeamClientPersonalInviteRemoved(UCC::UI::APersonalInvite* invite, uint32_t status) {
    TEAM_FAN_OUT(onTeamClientPersonalInviteRemoved(invite, status));
}
void TeamClient::onTeamChatStarted(TeamChat* chat) { TEAM_FAN_OUT(onTeamChatStarted(chat)); }
void TeamClient::onTeamChatMemberRemoved(TeamChat* chat, UCC::UI::AMember* member) {
    TEAM_FAN_OUT(onTeamChatMemberRemoved(chat, member));
}
void TeamClient::onTeamChatMemberAdded(TeamChat* chat, UCC::UI::AMember* member) {
    TEAM_FAN_OUT(onTeamChatMemberAdded(chat, member));
}
void TeamClient::onTeamChatGuestAdded(TeamChat* chat, UCC::UI::AGuest* guest) {
    TEAM_FAN_OUT(onTeamChatGuestAdded(chat, guest));
}
void TeamClient::onTeamChatGuestUpdated(TeamChat* chat, UCC::UI::AGuest* guest) {
    TEAM_FAN_OUT(onTeamChatGuestUpdated(chat, guest));
}
void TeamClient::onTeamChatGuestRemoved(TeamChat* chat, UCC::UI::AGuest* guest) {
    TEAM_FAN_OUT(onTeamChatGuestRemoved(chat, guest));
}
void TeamClient::onTeamChatTitleChanged(TeamChat* chat) { TEAM_FAN_OUT(onTeamChatTitleChanged(chat)); }
void TeamClient::onTeamChatFavoritesChanged(TeamChat* chat) { TEAM_FAN_OUT(onTeamChatFavoritesChanged(chat)); }

// Filters, counts, then reports. A text message for a conference chat off screen is recounted in
// the conference list and then raised; the same message for a visible chat is only raised.
// fromHistory plays no part in the count.
void TeamClient::onTeamChatNewMessage(TeamChat* chat, UCC::UI::AMessage* message, bool fromHistory) {
    CVN_DCHECK_MAIN_THREAD();
    TeamChatList* recent = teamChatList();
    // With no recent chats list SMS counts as off. Returning here skips the recount as well as the
    // listeners, so a hidden SMS message leaves no trace in the unread numbers.
    if (ChatList::isSMSChat(chat) && !(recent && recent->isSMSEnabled())) return;
    // A null message or one of another type is not counted, but it is still reported below.
    const bool counted =
        message && (message->type == UCC::UI::AMessage::Text || message->type == UCC::UI::AMessage::Call);
    if (chat && !(chat->flags() & UCC::UI::AChat::Visible) && counted) {
        // Done before the raise, so a listener that reads the unread state during the report finds
        // it updated.
        if (ChatList* list = chatListOf(chat)) list->updateUnreadChats(chat, true);
    }
    raiseAll([&](TeamClientListener* l) { l->onTeamChatNewMessage(chat, message, fromHistory); });
}
void TeamClient::onTeamChatMessageSent(TeamChat* chat, UCC::UI::AMessage* message, unsigned long long timestamp) {
    TEAM_FAN_OUT(onTeamChatMessageSent(chat, message, timestamp));
}
void TeamClient::onTeamChatMessageChanged(TeamChat* chat, UCC::UI::AMessage* message) {
    TEAM_FAN_OUT(onTeamChatMessageChanged(chat, message));
}
void TeamClient::onTeamChatLoadHistoryFailed(TeamChat* chat, unsigned int code, const std::string& text) {
    TEAM_FAN_OUT(onTeamChatLoadHistoryFailed(chat, code, text));
}
// Recounts whatever types of message were loaded and applies no SMS filter. A null chat or a
// missing list skips only the recount; the listeners are told either way, and after it.
void TeamClient::onTeamChatHistoryLoaded(TeamChat* chat, unsigned int count, bool flag, bool firstLoad) {
    CVN_DCHECK_MAIN_THREAD();
    if (chat) {
        if (ChatList* list = chatListOf(chat)) list->updateUnreadChats(chat, true);
    }
    raiseAll([&](TeamClientListener* l) { l->onTeamChatHistoryLoaded(chat, count, flag, firstLoad); });
}
// Unlike a new message, a pulled one is neither filtered nor recounted.
void TeamClient::onTeamChatMessagePulled(TeamChat* chat, UCC::UI::AMessage* message) {
    TEAM_FAN_OUT(onTeamChatMessagePulled(chat, message));
}
void TeamClient::onTeamChatHistoryPulled(TeamChat* chat, unsigned int count, bool flag) {
    TEAM_FAN_OUT(onTeamChatHistoryPulled(chat, count, flag));
}
void TeamClient::onTeamChatStartCallFail(TeamChat* chat, UCC::UI::ACallInfo* call, unsigned int code,
                                         const std::string& text) {
    TEAM_FAN_OUT(onTeamChatStartCallFail(chat, call, code, text));
}
void TeamClient::onTeamChatCallBusy(TeamChat* chat, UCC::UI::ACallInfo* call) {
    TEAM_FAN_OUT(onTeamChatCallBusy(chat, call));
}
// chat and callChat are passed separately and may differ, so a listener should not take one for
// the other.
void TeamClient::onTeamChatCallStarted(TeamChat* chat, UCC::UI::ACallInfo* call, UCC::UI::AChat* callChat) {
    TEAM_FAN_OUT(onTeamChatCallStarted(chat, call, callChat));
}
void TeamClient::onTeamChatCallRestarted(TeamChat* chat, UCC::UI::ACallInfo* call) {
    TEAM_FAN_OUT(onTeamChatCallRestarted(chat, call));
}
void TeamClient::onTeamChatCallUpdated(TeamChat* chat, UCC::UI::ACallInfo* call) {
    TEAM_FAN_OUT(onTeamChatCallUpdated(chat, call));
}
void TeamClient::onTeamChatCallFinished(TeamChat* chat, UCC::UI::ACallInfo* call) {
    TEAM_FAN_OUT(onTeamChatCallFinished(chat, call));
}
void TeamClient::onTeamChatCallDeclined(TeamChat* chat, UCC::UI::ACallInfo* call) {
    TEAM_FAN_OUT(onTeamChatCallDeclined(chat, call));
}
void TeamClient::onTeamChatUserCallState(TeamChat* chat, unsigned long long uid, UCC::UserCallState state) {
    TEAM_FAN_OUT(onTeamChatUserCallState(chat, uid, state));
}
void TeamClient::onTeamChatTypingChanged(TeamChat* chat, UCC::UI::AMember* member) {
    TEAM_FAN_OUT(onTeamChatTypingChanged(chat, member));
}
// A message found by a search has its own report, so it never touches the unread count or the SMS
// filter.
void TeamClient::onTeamChatSearchNewMessage(TeamChat* chat, UCC::UI::AMessage* message, int type) {
    TEAM_FAN_OUT(onTeamChatSearchNewMessage(chat, message, type));
}
void TeamClient::onTeamChatSearchFinished(TeamChat* chat, unsigned int count, int type) {
    TEAM_FAN_OUT(onTeamChatSearchFinished(chat, count, type));
}
void TeamClient::onTeamChatSearchFailed(TeamChat* chat, unsigned int code, const std::string& text, int type) {
    TEAM_FAN_OUT(onTeamChatSearchFailed(chat, code, text, type));
}
void TeamClient::onTeamChatSearchHistoryReady(TeamChat* chat, unsigned int a, unsigned long long b, unsigned int c,
                                              int type) {
    TEAM_FAN_OUT(onTeamChatSearchHistoryReady(chat, a, b, c, type));
}
void TeamClient::onTeamChatMRSChanged(TeamChat* chat, UCC::UI::AMember* member) {
    TEAM_FAN_OUT(onTeamChatMRSChanged(chat, member));
}
void TeamClient::onTeamChatRecentMRSChanged(TeamChat* chat, UCC::UI::AMember* member) {
    TEAM_FAN_OUT(onTeamChatRecentMRSChanged(chat, member));
}
void TeamClient::onTeamChatMyMRSUpdated(TeamChat* chat) { TEAM_FAN_OUT(onTeamChatMyMRSUpdated(chat)); }
void TeamClient::onTeamChatConfigChanged(TeamChat* chat) { TEAM_FAN_OUT(onTeamChatConfigChanged(chat)); }
// Only tells the listeners; no list or count is changed here.
void TeamClient::onTeamChatRemoved(TeamChat* chat) { TEAM_FAN_OUT(onTeamChatRemoved(chat)); }
void TeamClient::onTeamChatActiveChanged(TeamChat* chat) { TEAM_FAN_OUT(onTeamChatActiveChanged(chat)); }
void TeamClient::onTeamChatDraftChanged(TeamChat* chat) { TEAM_FAN_OUT(onTeamChatDraftChanged(chat)); }

#undef TEAM_FAN_OUT

// A null name becomes an empty one, since building a std::string from a null pointer is undefined.
TeamClientThread::TeamClientThread(const char* name) : ASIO::Processor(name ? name : "") {
    LOGF(Log::MA1, "TeamClientThread::TeamClientThread() with name: %s", this->name().c_str());
}

// Runs when the last shared_ptr made in release() goes: from the main queue, or inside release()
// when there is no main loop.
TeamClientThread::~TeamClientThread() {
    LOGF(Log::MA1, "TeamClientThread::~TeamClientThread() with name: %s", name().c_str());
}

// The check and the creation need no lock because only the main thread comes here. A call after
// release() makes a new thread object, even while the old one still waits in the main queue for
// deletion.
TeamClientThread* TeamClientThread::instance() {
    CVN_DCHECK_MAIN_THREAD();
    if (!s_Instance) s_Instance = new TeamClientThread(s_Name.c_str());
    return s_Instance;
}

void TeamClientThread::release() {
    CVN_DCHECK_MAIN_THREAD();
    // Takes over the plain pointer; with no instance it is simply empty and nothing is posted. The
    // posted lambda holds a copy, which keeps the object alive after this function returns.
    std::shared_ptr<TeamClientThread> thread(s_Instance);
    s_Instance = nullptr;
    // What the clients posted to the main queue may still hold their timers, which belong to this thread's io
    // context: the context goes only once the queue has run or dropped those posts.
    if (thread && cvn::mainloop::MainLoop::current()) post_to_main_thread([thread] { (void)thread; });
}

// Call it before the first instance(); a thread that already exists keeps the name it was built
// with.
void TeamClientThread::setName(const std::string& name) {
    CVN_DCHECK_MAIN_THREAD();
    s_Name = name;
}

}  // namespace Team
