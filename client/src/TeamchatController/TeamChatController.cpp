/*
 * Owns the team client's life and stands between that client, the script pages and the rest of the
 * application. connect() picks credentials, resetClient() builds a client and connectionStep()
 * starts it; the client's reports then set the connection flags and go out as page events and
 * signals. Services of the application are reached through functions in env, which may be empty
 * and are tested before a call. Chats and users last no longer than the client, so deferred steps
 * look them up again. initialize() sets the dispatcher and starts the thread that clients use, so
 * it has to come before the first connect.
 */
#include "TeamchatController/TeamChatController.h"

#include "Meeting/Calls/IChatCall.h"
#include "Notifications/Summary/ChatSummary.h"
#include "Phone/Tasks/NumberLookupListener.h"
#include "RemoteFile/Attachments/Attachment.h"
#include "RemoteFile/IRemoteFileContainer.h"
#include "Teamchat/Chats/ChatList.h"
#include "Teamchat/Chats/ChatUtils.h"
#include "Teamchat/TeamChat.h"
#include "Teamchat/Users/TeamUser.h"
#include "TeamchatController/InMeeting/DialOutClient.h"
#include "Utils/Text/Util.h"
#include "async/Tasks/Tasks.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/ACallInfo.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AMember.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/AUser.h"
#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"
#include "cvn_libucc_ui/UCC/UI/AUsersList.h"
#include "cvn_libucc_ui/UCC/UI/AttachmentUploader.h"
#include "cvn_libucc_ui/UCC/UI/BaseChatsList.h"
#include "cvn_libucc_ui/UCC/UI/ChatMessagesManager.h"
#include "cvn_libucc_ui/UCC/UI/MessagesHistory.h"
#include "cvn_libucc_ui/UCC/UI/SendMessageRequest.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_mainloop/MainThread.h"
#include "cvn_platform_uikit/Value.h"

#include <utility>

namespace Controllers {

namespace {

constexpr uint32_t kSignOutWaitMs = 2000;
// The states the connection report acts on. Another value leaves the connected and connecting
// flags as they were, though the pages are still sent it.
constexpr int kStateDisconnected = 0;
constexpr int kStateConnecting = 1;
constexpr int kStateConnected = 5;
constexpr int kStatusAvailable = 1;
constexpr int kStatusBusy = 5;
constexpr const char* kSMSAllowed = "allow";
constexpr uint32_t kRecentChatsToLoad = 30;
constexpr uint32_t kChatTypePrivate = 1;
constexpr uint32_t kChatTypeConference = 4;
constexpr uint32_t kJoinedCallState = 2;
constexpr uint32_t kMetaTypeChatCall = 1;
// The client reconnects to the address it has; a service that came back elsewhere is looked for this often.
constexpr unsigned kLossesBeforeAddressCheck = 3;

}  // namespace

TeamChatController::TeamChatController(Environment environment) : env(std::move(environment)) {
    CVN_DCHECK_MAIN_THREAD();
}

TeamChatController::~TeamChatController() {
    CVN_DCHECK_MAIN_THREAD();
    if (client) {
        // Unregistered first, so the client's teardown does not call back into a controller that
        // is being destroyed. Unlike releaseClient(), this sends no unread report and ends no
        // calls.
        client->remove(this);
        client->setDispatcher(nullptr);
        client->destroy();
        client.reset();
    }
    // Goes after the client, because it is still registered there and has to hear it go.
    dialOut.reset();
}

// The controller must already be held by a shared pointer: otherwise shared_from_this() at the end
// throws std::bad_weak_ptr here, not later in some handler. The team thread is started first, as
// resetClient() takes its io service from it.
void TeamChatController::initialize(IThreadDispatcher* mainDispatcher) {
    CVN_DCHECK_MAIN_THREAD();
    Team::TeamClientThread::setName("TEAM");
    Team::TeamClientThread::instance()->start();
    // Kept for clients made later; each is given it in resetClient().
    dispatcher = mainDispatcher;
    chatSummary =
        std::make_shared<Chat::ChatSummary>(env.notices.notifications ? env.notices.notifications() : nullptr);
    // The handlers the composition root connects hold the controller by a shared pointer.
    (void)shared_from_this();
}

void TeamChatController::start() {
    CVN_DCHECK_MAIN_THREAD();
    connect();
}

void TeamChatController::stop() {
    CVN_DCHECK_MAIN_THREAD();
    releaseClient();
}

// The order matters: the client goes before the thread whose io service it uses is stopped and
// released. Without a client, after stop() for instance, releaseClient() returns at once and the
// rest still runs.
void TeamChatController::cleanup() {
    CVN_DCHECK_MAIN_THREAD();
    if (chatSummary) chatSummary->stop();
    chatSummary.reset();
    releaseClient();
    Team::TeamClientThread::instance()->stop(true);
    Team::TeamClientThread::release();
    dispatcher = nullptr;
}

void TeamChatController::connect() {
    CVN_DCHECK_MAIN_THREAD();
    std::weak_ptr<TeamChatController> weak = weak_from_this();
    // Posted, so the credentials are those in force when the step runs, not when connect() was
    // called. The weak pointer lets the controller go in the meantime.
    async::post([weak] {
        auto self = weak.lock();
        if (!self) return;
        std::string login, token;
        const auto identity = self->env.identity ? self->env.identity() : Environment::Identity{};
        // The signed-in identity is used when both of its tokens and its id are present. In that
        // case the subscription credentials are not asked for.
        if (!identity.accessToken.empty() && !identity.refreshToken.empty() && !identity.subscriptionId.empty()) {
            login = identity.subscriptionId;
            token = identity.wsToken;
        } else if (auto account =
                       self->env.subscriptionCredentials ? self->env.subscriptionCredentials() : std::nullopt) {
            login = account->first;
            token = account->second;
        }
        // With half a pair nothing is started, and a client that already exists is left as it is.
        if (login.empty() || token.empty()) return;
        ConnectInfo info;
        info.login = login;
        info.token = token;
        info.withCredentials = true;
        self->connect(info, GuestSessionInfo{});
    });
}

// Turns the connect details into the client's settings. A base address B becomes B/4g for a guest
// and B/4u otherwise. onServiceAddressChecked() tells the two apart by that ending, so both places
// must change together. With no base the url is not set.
UCC::ConnectionInfo TeamChatController::settingsFor(const ConnectInfo& info) const {
    UCC::ConnectionInfo settings;
    settings.login = info.login;
    settings.password = info.token;
    settings.registeredUser = info.withCredentials;
    settings.loginOptions = 3;
    const std::string url = env.presenceServerUrl ? env.presenceServerUrl() : std::string();
    if (!url.empty()) settings.url = url + (info.guest ? "/4g" : "/4u");
    return settings;
}

void TeamChatController::connect(const ConnectInfo& info, const GuestSessionInfo& guest) {
    CVN_DCHECK_MAIN_THREAD();
    // With the same login and token the client is kept, and its chats with it; it is only told to
    // connect again. connectionInfo holds the settings of the last connection step, and
    // resetClient() empties it.
    if (client && !info.forceReconnect && info.login == connectionInfo.login && info.token == connectionInfo.password) {
        connectionStep(info, guest);
        return;
    }
    // The new client is made before the configuration is asked for, so the old session ends at
    // once and the answer finds a client to connect.
    resetClient();
    if (env.loadConfigWanted && env.loadConfigWanted() && env.loadPresenceConfig) {
        auto self = shared_from_this();
        // The shared pointer keeps the controller until the answer comes. If the client has been
        // released by then, connectionStep() returns without connecting.
        env.loadPresenceConfig([self, info, guest] { self->connectionStep(info, guest); });
        return;
    }
    connectionStep(info, guest);
}

void TeamChatController::connectionStep(const ConnectInfo& info, const GuestSessionInfo& guest) {
    if (!client) return;
    const UCC::ConnectionInfo settings = settingsFor(info);
    guestSession = info.guest;
    if (info.guest) client->setMyGuestInfo(guest.conferenceNumber, guest.conferenceId, guest.sessionId, guest.guid);
    client->connect(settings, true);
    // Stored for the comparison in connect(), which decides whether the next call may keep this
    // client.
    connectionInfo = settings;
}

void TeamChatController::checkServiceAddress() {
    if (checkingAddress || !client || !env.loadPresenceConfig || !(env.loadConfigWanted && env.loadConfigWanted()))
        return;
    // Stays set until the answer arrives, so further losses in the meantime do not start a second
    // request.
    checkingAddress = true;
    LOGS(Log::INF, "[team] the chat service stays away: asking for its address again");
    std::weak_ptr<TeamChatController> weak = weak_from_this();
    env.loadPresenceConfig([weak] {
        if (auto self = weak.lock()) self->onServiceAddressChecked();
    });
}

void TeamChatController::onServiceAddressChecked() {
    checkingAddress = false;
    // The client may have reconnected by itself, or been released, while the configuration was
    // loading. Either way there is nothing to move.
    if (!client || connected) return;
    // Starts from the client's own settings, so that the login and the other options carry over
    // and just the address changes.
    UCC::ConnectionInfo settings = client->connectionInfo();
    const std::string base = env.presenceServerUrl ? env.presenceServerUrl() : std::string();
    if (base.empty() || settings.url.empty()) return;
    const std::string& old = settings.url;
    // Read from the old address because guestSession is no help here: the disconnect report clears
    // it before it starts this check.
    const bool guest = old.size() >= 3 && old.compare(old.size() - 3, 3, "/4g") == 0;
    const std::string url = base + (guest ? "/4g" : "/4u");
    // The service is where it was, so the client's own attempts to reconnect go on undisturbed.
    if (url == old) return;
    LOGF(Log::INF, "[team] the chat service moved from %s to %s", old.c_str(), url.c_str());
    settings.url = url;
    client->connect(settings, true);
    connectionInfo.url = url;
}

void TeamChatController::guestConnect(const GuestSessionInfo& guest) {
    CVN_DCHECK_MAIN_THREAD();
    ConnectInfo info;
    // A guest's login and token are empty, so they would match those of an earlier guest session.
    // Without this, connect() would keep that session's client instead of making a new one.
    info.forceReconnect = true;
    info.guest = true;
    connect(info, guest);
}

// Ends the connection but keeps the client and its chats; releaseClient() is what drops them. A
// guest's details are taken off the client first.
void TeamChatController::disconnect() {
    CVN_DCHECK_MAIN_THREAD();
    if (!client) return;
    if (guestSession) client->resetMyGuestInfo();
    client->disconnect();
}

void TeamChatController::resetClient() {
    CVN_DCHECK_MAIN_THREAD();
    releaseClient();
    client = std::make_unique<Team::TeamClient>(Team::TeamClientThread::instance()->ioService(), dispatcher);
    // The controller listens before init(), so it is already registered for what the client
    // reports from there on.
    client->add(this);
    dialOut = std::make_unique<Team::DialOutClient>(client.get());
    client->init(0, "", false);
    client->setAttachmentLoaderListener(env.attachmentLoader ? env.attachmentLoader() : nullptr);
    connectionInfo = UCC::ConnectionInfo{};
    connectionState = 0;
    // Losses of the previous client must not count towards an address check for this one.
    lossesInARow = 0;
    // Raised last, when the client and the dial-out are both in place, so a handler can use them
    // straight away.
    signals.clientReset();
}

// Takes the client down with everything that depends on it, and does nothing without one. Chat
// pointers taken from the client must not be used afterwards.
void TeamChatController::releaseClient() {
    CVN_DCHECK_MAIN_THREAD();
    if (!client) return;
    if (env.clearAttachments) env.clearAttachments();
    // Done while the client is still set, as calls belong to its chats.
    endCalls();
    // From here the controller hears nothing more from the client, so no disconnect report will
    // clear the flags; that is why they are reset by hand below.
    client->remove(this);
    client->setDispatcher(nullptr);
    client->destroy();
    // The dial-out hears the client go before it goes itself.
    client.reset();
    dialOut.reset();
    // The meeting's chat belonged to the client.
    meetingChat = nullptr;
    connected = false;
    connecting = false;
    guestSession = false;
    // Comes after the client and the meeting's chat are cleared, so unreadChatsCount() gives 0 if
    // it is asked during this report.
    onTeamClientUnreadChatsChanged(0);
}

void TeamChatController::setOnlineStatus(int code, const std::string& text) {
    CVN_DCHECK_MAIN_THREAD();
    // Remembered even without a client, because the meeting handler reads it to decide on the busy
    // status and to restore the user's own.
    onlineStatus = code;
    if (!client) return;
    client->setOnlineStatus(code, text);
    onTeamClientUserChanged(ownUser());
}

Team::TeamChatList* TeamChatController::chatsList() const {
    CVN_DCHECK_MAIN_THREAD();
    return client ? client->teamChatList() : nullptr;
}

void TeamChatController::updateChatsTitle() {
    CVN_DCHECK_MAIN_THREAD();
    auto* list = chatsList();
    if (!list) return;
    // The pages read the names again when they next draw a chat; nothing is sent.
    for (UCC::UI::AChat* chat = list->head(); chat; chat = chat->next) {
        if (auto* teamChat = dynamic_cast<Team::TeamChat*>(chat)) teamChat->recomputeName();
    }
}

Team::TeamClient* TeamChatController::teamClient() const {
    CVN_DCHECK_MAIN_THREAD();
    return client.get();
}

bool TeamChatController::isConnected() const {
    CVN_DCHECK_MAIN_THREAD();
    return connected;
}

bool TeamChatController::isConnecting() const {
    CVN_DCHECK_MAIN_THREAD();
    return connecting;
}

bool TeamChatController::isGuestSession() const {
    CVN_DCHECK_MAIN_THREAD();
    return guestSession;
}

const UCC::ConnectionInfo& TeamChatController::lastConnectionInfo() const {
    CVN_DCHECK_MAIN_THREAD();
    return connectionInfo;
}

// Searches in two steps. A team chat whose call the user has joined wins; failing that, the
// conference list is searched for the running meeting's number. Null when neither finds one, so
// callers have to test the result.
Team::TeamChat* TeamChatController::findMeetingChat() const {
    CVN_DCHECK_MAIN_THREAD();
    if (!client) return nullptr;
    if (auto* list = client->teamChatList()) {
        for (UCC::UI::AChat* chat = list->head(); chat; chat = chat->next) {
            // The 2 here equals kJoinedCallState, and the 4 in the second search equals
            // kChatTypeConference.
            if (chat->callInfo() && chat->callInfo()->userCallState() == 2) return dynamic_cast<Team::TeamChat*>(chat);
        }
    }
    const auto number = env.conferenceNumber ? env.conferenceNumber() : std::nullopt;
    if (!number) return nullptr;
    if (auto* list = client->conferenceChatList()) {
        for (UCC::UI::AChat* chat = list->head(); chat; chat = chat->next) {
            if (chat->info() && chat->info()->info.type == 4 && chat->isForConference(*number))
                return dynamic_cast<Team::TeamChat*>(chat);
        }
    }
    return nullptr;
}

void TeamChatController::onPhoneContactsLoaded(bool) {
    CVN_DCHECK_MAIN_THREAD();
    updateChatsTitle();
}

void TeamChatController::onLangChanged() {
    CVN_DCHECK_MAIN_THREAD();
    updateChatsTitle();
}

// Signing in connects, except during a meeting, which is stopped for a rejoin instead;
// onMeetingJoined() then connects if that is still needed. Signing out releases the client, at
// once or after the conference.
void TeamChatController::onLogInChange(bool signedIn) {
    CVN_DCHECK_MAIN_THREAD();
    if (signedIn) {
        if (env.inMeeting && env.inMeeting()) {
            if (env.stopMeetingForRejoin) env.stopMeetingForRejoin();
        } else if (!connected) {
            connect();
        }
        return;
    }
    // Releasing now would take the chat away from a conference that is still running, so the
    // release waits for its end.
    if (env.isInConference && env.isInConference()) {
        std::weak_ptr<TeamChatController> weak = weak_from_this();
        // A controller that has gone, or an env that cannot answer, counts as ended, so the wait
        // does not hang on either.
        auto ended = [weak] {
            auto self = weak.lock();
            return !self || !self->env.isInConference || !self->env.isInConference();
        };
        async::waitForWithTimeout(
            ended,
            [weak](bool hasEnded) {
                auto self = weak.lock();
                if (!self) return;
                // If the conference is still running after kSignOutWaitMs, the client is kept and
                // the log says so.
                if (hasEnded) {
                    LOGF(Log::EVT, "[teamchat] releaseClient after meeting has ended");
                    self->releaseClient();
                } else {
                    LOGF(Log::FLT, "[teamchat] Meeting has not ended.");
                }
            },
            kSignOutWaitMs, 0);
        return;
    }
    releaseClient();
}

// The start of a meeting follows its attendees and shows an available user as busy; the end undoes
// both and drops the client of a guest or a signed-out user.
void TeamChatController::onMeetingStatusChanged(bool started) {
    CVN_DCHECK_MAIN_THREAD();
    if (started) {
        if (env.isInConference && env.isInConference() && env.connectAttendeeChanged) {
            auto self = shared_from_this();
            // The slot holds a shared pointer, so the controller lives at least until the
            // connection is cut at the meeting's end.
            attendeeConnection = env.connectAttendeeChanged(
                [self](uint32_t sessionId, int reason) { self->onAttendeeChanged(sessionId, reason); });
        }
        // onlineStatus itself is not changed, so the end can put it back: an available user (1) is
        // sent as 5 at the start and as 1 again at the end. With another status, nothing is sent
        // at the start.
        if (onlineStatus == kStatusAvailable && client) {
            client->setOnlineStatus(kStatusBusy, "");
            onTeamClientUserChanged(ownUser());
        }
        return;
    }
    if (guestSession || !env.isLoggedIn || !env.isLoggedIn()) {
        std::weak_ptr<TeamChatController> weak = weak_from_this();
        // Posted because the rest of this handler still uses the client.
        async::post([weak] {
            if (auto self = weak.lock()) self->releaseClient();
        });
    }
    attendeeConnection.disconnect();
    // Cleared at once: from here the attribute and attendee handlers find no chat and do nothing.
    meetingChat = nullptr;
    if (client) {
        client->setOnlineStatus(onlineStatus, "");
        onTeamClientUserChanged(ownUser());
    }
}

void TeamChatController::onMeetingJoined() {
    CVN_DCHECK_MAIN_THREAD();
    meetingChat = findMeetingChat();
    if (env.isLoggedIn && env.isLoggedIn()) {
        // A connection that is already up is kept.
        if (!connected) connect();
        return;
    }
    const auto guest = env.guestSessionInfo ? env.guestSessionInfo() : std::nullopt;
    // A guest connection needs all four parts. With one of them zero or empty, none is tried.
    if (!guest || guest->conferenceNumber == 0 || guest->conferenceId == 0 || guest->sessionId == 0 ||
        guest->guid.empty())
        return;
    guestConnect(*guest);
}

void TeamChatController::onMeetingAttributeChanged(uint32_t attributeType) {
    CVN_DCHECK_MAIN_THREAD();
    if ((attributeType == 1 || attributeType == 3842) && meetingChat) notifyChatChange(meetingChat);
}

void TeamChatController::onAttendeeChanged(uint32_t sessionId, int reason) {
    CVN_DCHECK_MAIN_THREAD();
    if ((reason != 3 && reason != 15 && reason != 16) || !meetingChat) return;
    const auto uid = env.attendeeSubscriptionId ? env.attendeeSubscriptionId(sessionId) : std::nullopt;
    if (!uid) return;
    // No value above means there is nobody to report, while 0 means an attendee without a
    // subscription id, who is named by the session instead: uid 0 in session 500 is reported as
    // "500".
    notifyChatAttendeeChange(meetingChat, *uid != 0 ? Team::ChatUtils::UID_2_STR(*uid) : std::to_string(sessionId));
}

void TeamChatController::onSMSEnabled(bool enabled) {
    CVN_DCHECK_MAIN_THREAD();
    if (!client) return;
    if (enabled) {
        client->enableSMS();
    } else {
        client->disableSMS();
    }
}

// Listener reports.

void TeamChatController::onTeamClientConnectionChanged(UCC::ConnectionState state) {
    CVN_DCHECK_MAIN_THREAD();
    connectionState = int(state);
    if (connectionState == kStateConnected) {
        lossesInARow = 0;
        connected = true;
        connecting = false;
        loadRecentWhenEmpty();
        // The service learns the user is still available, and the pages read the user again. On a first connection
        // the user's own entry is not there yet, and it reads offline until the list is ready (both come after this
        // report): the list's own status is what it will show then, and what a meeting's end tells the service.
        Team::TeamUser* me = ownUser();
        auto* persona = client->mainPersona();
        auto* users = persona ? persona->usersList() : nullptr;
        const UCC::ContactStatus* status = nullptr;
        // The own entry is read when it exists, the list is ready and the entry has a record. If
        // one of these is missing, the list's myStatus() is used instead.
        if (users) status = me && users->isReady() && me->info() ? me->info()->status().get() : users->myStatus().get();
        if (status && status->code == kStatusAvailable) {
            onlineStatus = kStatusAvailable;
            client->setOnlineStatus(kStatusAvailable, "");
            onTeamClientUserChanged(me);
        }
    } else if (connectionState == kStateConnecting) {
        connected = false;
        connecting = true;
    } else if (connectionState == kStateDisconnected) {
        connected = false;
        connecting = false;
        guestSession = false;
        // Counts disconnect reports since the last successful connection: the 3rd, 6th and 9th in
        // a row each start a check, and those between do not.
        if (++lossesInARow % kLossesBeforeAddressCheck == 0) checkServiceAddress();
    }
    // Sent after the flags are set, so a page that asks isConnected() on this event gets the new
    // answer.
    notifyConnectionChange(connectionState);
}

// Unread counts.

unsigned int TeamChatController::unreadChatsCount() const {
    CVN_DCHECK_MAIN_THREAD();
    auto* list = client ? client->teamChatList() : nullptr;
    // With 3 unread team chats and 5 unread messages in the meeting's conference chat the result
    // is 4, not 8. During a chat call meetingChat can be one of the team chats; the type test
    // keeps it from being counted twice.
    unsigned int count = list ? list->unreadChatsCount() : 0;
    // The meeting's chat counts as one chat at most.
    if (meetingChat && meetingChat->info() && meetingChat->info()->info.type == 4 &&
        meetingChat->messages().calcUnreadMessages() != 0)
        ++count;
    return count;
}

// The number passed in is not used: the count is taken afresh so that it includes the meeting's
// chat, and the pages and the signal get the same figure.
void TeamChatController::notifyUnreadChatsChange(unsigned int) {
    CVN_DCHECK_MAIN_THREAD();
    const unsigned int count = unreadChatsCount();
    sciter::value map = sciter::value::make_map();
    map.set_item("count", sciter::value(int(count)));
    send("unread-chats-count-change", map);
    signals.unreadChatsChanged(count);
}

void TeamChatController::notifyUnreadMessagesChange(Team::TeamChat* chat) {
    CVN_DCHECK_MAIN_THREAD();
    // The id and the type sent below both come from the chat's info, so a chat without one is not
    // reported.
    if (!chat || !chat->info()) return;
    const unsigned int count = chat->messages().calcUnreadMessages();
    sciter::value map = sciter::value::make_map();
    map.set_item("id", sciter::value(Team::ChatUtils::CID_2_STR(chat->info()->id().cid)));
    map.set_item("count", sciter::value(int(count)));
    map.set_item("conference", sciter::value(chat->info()->info.type == 4));
    send("unread-messages-count-change", map);
    signals.unreadMessagesChanged(chat, count);
}

void TeamChatController::resetUnreadChats() {
    CVN_DCHECK_MAIN_THREAD();
    if (!client) return;
    if (auto* list = client->teamChatList()) list->markAllChatsRead();
    if (auto* list = client->conferenceChatList()) list->markAllChatsRead();
}

// Starting and opening chats. A deferred step names its chat by id: the list may drop the chat before it runs.

void TeamChatController::showMessages() {
    if (env.showMessagesScreen) env.showMessagesScreen();
}

Team::TeamChat* TeamChatController::findChat(const UCP::ChatID& id) const {
    CVN_DCHECK_MAIN_THREAD();
    if (!client) return nullptr;
    UCC::UI::BaseChatsList* list = nullptr;
    // The id itself tells which list holds the chat, so just that one is searched.
    if (Team::ChatUtils::isConferenceChatId(id))
        list = client->conferenceChatList();
    else
        list = client->teamChatList();
    if (!list) return nullptr;
    // A chat that is not in the list gives null, which the cast passes on.
    return dynamic_cast<Team::TeamChat*>(list->findByChatID(id));
}

// Runs the step in a later main-thread turn on the chat as it is found then. If the chat has left
// its list or the client was released, the step is dropped. The shared pointer keeps the
// controller until it has run.
void TeamChatController::postForChat(const UCP::ChatID& id, void (TeamChatController::*step)(Team::TeamChat*)) {
    async::post([self = shared_from_this(), id, step] {
        if (auto* chat = self->findChat(id)) (self.get()->*step)(chat);
    });
}

// Gives notifyChatAdd() the one-argument form that postForChat() takes.
void TeamChatController::notifyChatStarted(Team::TeamChat* chat) { notifyChatAdd(chat, true); }

Team::TeamChat* TeamChatController::startPrivateChat(unsigned long long userId) {
    CVN_DCHECK_MAIN_THREAD();
    auto* list = client ? client->teamChatList() : nullptr;
    if (!list) return nullptr;
    // Comes before the chat is made, so the screen switches even when the list gives no chat.
    showMessages();
    auto* chat = dynamic_cast<Team::TeamChat*>(list->startPrivateChat(userId));
    if (!chat) return nullptr;
    // Posted so that the caller has the returned chat before the pages hear of it.
    postForChat(chat->info()->id().cid, &TeamChatController::notifyChatStarted);
    return chat;
}

Team::TeamChat* TeamChatController::startGroupChat(const std::set<uint64_t>& userIds, const std::string& title,
                                                   Team::TeamChat* from) {
    CVN_DCHECK_MAIN_THREAD();
    auto* list = client ? client->teamChatList() : nullptr;
    if (!list) return nullptr;
    showMessages();
    // The pages hear of the new room when the list places it.
    return dynamic_cast<Team::TeamChat*>(list->startGroupChat(userIds, title, from));
}

// Two things have to meet: the lookup's answer and the check that the user is signed in. Both
// sides call finish(), which does nothing until both are there, so their order does not matter.
// They share their state through shared pointers because the answer can come after this call has
// returned.
void TeamChatController::startSMSChat(const std::string& number) {
    CVN_DCHECK_MAIN_THREAD();
    auto self = shared_from_this();
    auto answer = std::make_shared<std::optional<std::pair<std::string, std::string>>>();
    auto wanted = std::make_shared<bool>(false);
    auto finish = [self, answer, wanted] {
        if (*wanted && *answer) self->onSMSLookupDone((*answer)->first, (*answer)->second);
    };
    // The lookup runs whatever follows; its answer is used only when the user is signed in.
    if (env.lookupSMSNumber) {
        env.lookupSMSNumber(number, [answer, finish](const std::string& formatted, const std::string& status) {
            *answer = std::make_pair(formatted, status);
            finish();
        });
    } else {
        // Without a softphone no number is allowed.
        async::post([answer, finish] {
            *answer = std::make_pair(std::string(), std::string());
            finish();
        });
    }
    // wanted stays false on this path, so an answer that comes later is dropped.
    if (!env.isLoggedIn || !env.isLoggedIn()) {
        notifyLoginRequired();
        return;
    }
    *wanted = true;
    // Needed when the lookup answered before it returned. If the answer is still to come, this
    // does nothing and the callback finishes the work.
    finish();
}

void TeamChatController::onSMSLookupDone(const std::string& formatted, const std::string& status) {
    std::pair<std::string, std::string> parts;
    Phone::NumberLookupListener::parseStatus(parts, status);
    const auto& [word, reason] = parts;
    // The empty pair posted when there is no lookup ends here too, as its number is empty.
    if (formatted.empty() || word != kSMSAllowed) {
        notifyChatAddFail(true, word, reason);
        return;
    }
    auto* list = client ? client->teamChatList() : nullptr;
    if (!list) return;
    showMessages();
    // A number that already has an SMS chat gets that chat shown again and no second one is
    // started.
    if (Team::TeamChat* existing = findChatByPhoneNumber(formatted)) {
        postForChat(existing->info()->id().cid, &TeamChatController::notifyChatStarted);
        return;
    }
    async::post([self = shared_from_this(), formatted] {
        // The list is fetched again because the client may have been released or replaced since
        // the step was posted.
        if (auto* later = self->client ? self->client->teamChatList() : nullptr) later->startSMSChat(formatted);
    });
}

Team::TeamChat* TeamChatController::openChat(UCP::ChatID id) {
    CVN_DCHECK_MAIN_THREAD();
    // The screen switches even when the chat is not found; the last chat is stored just for one
    // that is.
    showMessages();
    auto* chat = findChat(id);
    if (!chat) return nullptr;
    if (env.setLastChat) env.setLastChat(Team::ChatUtils::CID_2_STR(id));
    postForChat(id, &TeamChatController::notifyChatOpen);
    return chat;
}

void TeamChatController::sendContactUnavailableMessage(const std::string& text) {
    CVN_DCHECK_MAIN_THREAD();
    const auto chatId = env.contactUnavailableChat ? env.contactUnavailableChat() : std::nullopt;
    // Without a stored chat or a text nothing is sent, yet the messages screen is shown in each
    // case.
    if (chatId && !text.empty()) {
        if (auto* chat = findChat(*chatId)) {
            UCC::UI::SendMessageRequest request;
            request.text = text;
            chat->sendMessage(request);
        } else {
            LOGF(Log::WRN, "[teamchat] Can't find chat");
        }
    }
    showMessages();
}

// New messages: every one reaches the pages; a desktop notice and the unread count follow the preferences.

Team::TeamUser* TeamChatController::ownUser() const {
    auto* persona = client ? client->mainPersona() : nullptr;
    auto* users = persona ? persona->usersList() : nullptr;
    return users ? dynamic_cast<Team::TeamUser*>(users->me()) : nullptr;
}

void TeamChatController::loadRecentWhenEmpty() {
    // After the connection report has returned; a list that already holds chats (a reconnection) is left alone.
    std::weak_ptr<TeamChatController> weak = weak_from_this();
    post_to_main_thread([weak] {
        auto self = weak.lock();
        auto* list = self && self->client ? self->client->teamChatList() : nullptr;
        // Tested in the later step, so chats that arrived in between also prevent the load.
        if (list && !list->head()) list->loadRecent(kRecentChatsToLoad);
    });
}

bool TeamChatController::isConferenceInProgressChat(Team::TeamChat* chat) const {
    const auto number = env.conferenceNumber ? env.conferenceNumber() : std::nullopt;
    return number && chat->isForConference(*number);
}

// Decides whether a message may raise a notice and the chat's unread event. The chat must not be
// on view, the message must be a text or a call from someone else, and the preference must allow
// it.
bool TeamChatController::messageNotifies(Team::TeamChat* chat, UCC::UI::AMessage* message) {
    if (chat->flags() & UCC::UI::AChat::Visible) return false;
    if (message->type != UCC::UI::AMessage::Text && message->type != UCC::UI::AMessage::Call) return false;
    const std::string wanted = env.notices.chatNotifications ? env.notices.chatNotifications() : std::string();
    if (wanted == "First") {
        // The count already includes this message. The first unread one gives 1 and passes, the
        // next gives 2 and stays quiet until the chat has been read.
        if (chat->messages().calcUnreadMessages() != 1) return false;
    } else if (wanted != "All") {
        // Another value, including the empty one used when the preference cannot be asked, means
        // no notices.
        return false;
    }
    // Of the conference chats, just the running meeting's may notify; those of other meetings stay
    // quiet.
    if (chat->info() && chat->info()->info.type == kChatTypeConference && !isConferenceInProgressChat(chat))
        return false;
    return (message->flags & UCC::UI::AMessage::Mine) == 0;
}

void TeamChatController::showMessageNotice(Team::TeamChat* chat, UCC::UI::AMessage* message) {
    if (!chatSummary || chat->isMuted() || message->metaType == kMetaTypeChatCall) return;
    Team::TeamUser* me = ownUser();
    const auto* status = me && me->info() ? me->info()->status().get() : nullptr;
    // A busy user gets no notices except from a chat whose call they have joined or from the
    // running meeting's chat.
    if (status && status->code == kStatusBusy) {
        const bool inChatCall = chat->callInfo() && chat->callInfo()->userCallState() == kJoinedCallState;
        if (!inChatCall && !isConferenceInProgressChat(chat)) return;
    }
    bool audible = true;
    // This preference takes away the sound, not the notice: during a meeting it is still passed
    // on, with audible false.
    if (env.notices.quietDuringMeetings && env.notices.quietDuringMeetings())
        audible = !(env.notices.meetingUnderWay && env.notices.meetingUnderWay());
    chatSummary->chatMessageReceived(Team::ChatUtils::senderName(message, chat),
                                     message->text.empty() ? message->altText : message->text, audible,
                                     chat->info()->id().cid);
}

void TeamChatController::onTeamChatNewMessage(Team::TeamChat* chat, UCC::UI::AMessage* message, bool fromHistory) {
    CVN_DCHECK_MAIN_THREAD();
    // Messages loaded from history skip the page events and notices and reach the signal alone.
    if (!fromHistory) {
        send("chat-message-arrival", messageValue(chat, message, false));
        if (messageNotifies(chat, message)) {
            showMessageNotice(chat, message);
            // Sent even if showMessageNotice() decided against a notice, as it does for a muted
            // chat.
            notifyUnreadMessagesChange(chat);
        }
        notifyMessageRecentChange(chat);
    }
    signals.newMessage(chat, message, fromHistory);
}

// Placed chats, users, lookups and chat commands.

void TeamChatController::onTeamClientChatPlaced(Team::TeamChat* chat, int previousPosition) {
    CVN_DCHECK_MAIN_THREAD();
    // -1 marks a chat that was not in the list before. A chat that just moved raises the signal
    // and nothing else.
    if (previousPosition == -1) {
        notifyChatAdd(chat, (chat->flags() & UCC::UI::AChat::CreatedHere) != 0);
        // The title is tried as a command too, after the pages have been told of the chat, because
        // a command that changes messages makes them read that chat again.
        executeChatCommand(chat, chat->info() ? chat->info()->info.profile.title : std::string());
    }
    signals.chatPlaced(chat, unsigned(chat->position));
}

void TeamChatController::onTeamClientUserAdded(Team::TeamUser* user) {
    CVN_DCHECK_MAIN_THREAD();
    send("chats-user-added", userValue(user));
}

bool TeamChatController::executeChatCommand(Team::TeamChat* chat, const std::string& text) {
    CVN_DCHECK_MAIN_THREAD();
    // The pages are told to read the messages again just when the handler reports a change; no
    // chat or no handler counts as no change.
    if (!chat || !env.notices.chatCommand || !env.notices.chatCommand(chat, text)) return false;
    notifyChatMessagesChange(chat, 0, true, true);
    return true;
}

// Finds the SMS chat for a number. Both sides are normalised first, so two ways of writing the
// same number can match; the first match in list order is returned.
Team::TeamChat* TeamChatController::findChatByPhoneNumber(const std::string& number) const {
    CVN_DCHECK_MAIN_THREAD();
    auto* list = client ? client->teamChatList() : nullptr;
    if (!list) return nullptr;
    const std::string wanted = Util::normalizePhoneNumber(number, false);
    for (UCC::UI::AChat* chat = list->head(); chat; chat = chat->next) {
        if (!chat->info() || chat->info()->info.type != kChatTypePrivate || !Team::ChatList::isSMSChat(chat)) continue;
        if (Util::normalizePhoneNumber(chat->peerPstnNumber(), false) == wanted)
            return dynamic_cast<Team::TeamChat*>(chat);
    }
    return nullptr;
}

UCC::UI::AUsersList* TeamChatController::usersList() const {
    CVN_DCHECK_MAIN_THREAD();
    auto* persona = client ? client->mainPersona() : nullptr;
    return persona ? persona->usersList() : nullptr;
}

uint64_t TeamChatController::myID() const {
    CVN_DCHECK_MAIN_THREAD();
    return client ? client->myUID() : 0;
}

// The caller has to keep the returned connections, as each one ends when it is destroyed. Their
// slots hold a shared pointer, so the controller lives at least as long as they do.
std::vector<boost::signals2::scoped_connection> TeamChatController::followRemoteFiles(
    RemoteFile::IRemoteFileContainer& container) {
    CVN_DCHECK_MAIN_THREAD();
    const auto self = shared_from_this();
    auto& s = container.signals;
    std::vector<boost::signals2::scoped_connection> links;
    links.emplace_back(s.avatarChanged.connect([self](uint64_t uid) { self->onUserChange(uid); }));
    links.emplace_back(s.attachmentChanged.connect([self](const std::string& sid) { self->onAttachmentChange(sid); }));
    links.emplace_back(s.attachmentProgress.connect(
        [self](const std::string& sid, double progress) { self->onAttachmentProgress(sid, progress); }));
    links.emplace_back(s.attachmentUploadProgress.connect(
        [self](UCC::UI::AttachmentUploader* uploader) { self->onAttachmentUploadProgress(uploader); }));
    links.emplace_back(
        s.linkPreviewChanged.connect([self](const std::string& url) { self->onPreviewImageChange(url); }));
    return links;
}

// Fills in the parts of env that deal with files. Call it before env is given to the controller,
// which takes it by value. The container is asked for again at each use, so one that is made later
// is found, and a missing one gives no result.
void useRemoteFiles(TeamChatController::Environment& env,
                    std::function<RemoteFile::IRemoteFileContainer*()> container) {
    env.clearAttachments = [container] {
        if (auto* files = container ? container() : nullptr) files->clearAttachments();
    };
    env.notices.attachment = [container](const std::string& sid) -> std::optional<TeamChatController::StoredMessage> {
        auto* files = container ? container() : nullptr;
        const auto attachment = files ? files->getAttachment(sid) : nullptr;
        if (!attachment) return std::nullopt;
        // Just the two ids are handed back, so the caller does not depend on the attachment
        // staying loaded.
        return TeamChatController::StoredMessage{attachment->getChatId(), attachment->getMessageId()};
    };
    env.notices.linkPreview = [container](const std::string& url) -> std::optional<TeamChatController::StoredMessage> {
        auto* files = container ? container() : nullptr;
        const auto image = files ? files->getLinkPreviewFile(url) : nullptr;
        if (!image) return std::nullopt;
        return TeamChatController::StoredMessage{image->chatId, image->messageId};
    };
}

namespace {
std::weak_ptr<ITeamChatController>& registeredTeamChat() {
    // Weak, so being registered does not keep the controller alive. A function-local static is
    // made at first use and does not depend on the order in which other statics are set up.
    static std::weak_ptr<ITeamChatController> controller;
    return controller;
}
}  // namespace

std::shared_ptr<ITeamChatController> getTeamChatController() {
    CVN_DCHECK_MAIN_THREAD();
    // The caller gets a shared pointer, so the controller cannot go while it is being used.
    return registeredTeamChat().lock();
}

void setTeamChatController(const std::shared_ptr<ITeamChatController>& controller) {
    CVN_DCHECK_MAIN_THREAD();
    // Replaces an earlier registration; a null pointer leaves none.
    registeredTeamChat() = controller;
}

}  // namespace Controllers
