#pragma once

#include "Contacts/Lists/ThreadDispatcher.h"
#include "Teamchat/Client/TeamClient.h"
#include "Teamchat/Client/TeamClientListener.h"
#include "TeamchatController/ITeamChatController.h"
#include "cvn_libucc/UCC/ConnectionInfo.h"
#include "cvn_libucc/UCP/ChatID.h"

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace async {
class deferTask;
}
namespace sciter {
class value;
}
namespace Team {
class TeamChat;
class TeamChatList;
}  // namespace Team
namespace UCC::UI {
class ACallInfo;
class AChat;
class AGuest;
class AMember;
class AMessage;
class APersonalInvite;
}  // namespace UCC::UI
namespace Meeting {
class IChatCall;
struct MeetingStartRequest;
namespace DialOut {
class Client;
}
}  // namespace Meeting
namespace Team {
class DialOutClient;
}
struct JoinCredentials;
namespace Chat {
class ChatSummary;
}
namespace Notifications {
class INotificationController;
}
namespace UCC::UI {
class AttachmentUploader;
class AUser;
class AUsersList;
}  // namespace UCC::UI
namespace RemoteFile {
class IRemoteFileContainer;
}

namespace Controllers {

// The application's one team-chat controller: owns the team client, decides when to connect as the signed-in
// user or as a meeting guest and when to let the client go, and tells the pages of every change through named
// data-changed events. Held by a shared pointer; main thread only.
class TeamChatController final : public ITeamChatController,
                                 private Team::TeamClientListener,
                                 public std::enable_shared_from_this<TeamChatController> {
public:
    struct Signals {
        boost::signals2::signal<void()> clientReset;
        boost::signals2::signal<void(Team::TeamChat*, unsigned, bool)> chatAdded;
        boost::signals2::signal<void(Team::TeamChat*)> participantsChanged;
        boost::signals2::signal<void(Team::TeamChat*, unsigned)> chatPlaced;
        boost::signals2::signal<void(Team::TeamChat*)> activeChatChanged;
        boost::signals2::signal<void(Team::TeamChat*, UCC::UI::AMessage*, bool)> newMessage;
        boost::signals2::signal<void(Team::TeamChat*, UCC::UI::AMessage*)> messageChanged;
        boost::signals2::signal<void(Team::TeamChat*, unsigned)> unreadMessagesChanged;
        boost::signals2::signal<void(unsigned)> unreadChatsChanged;
    };

    // The credentials and mode of one connection.
    struct ConnectInfo {
        std::string login;
        std::string token;
        bool withCredentials = false;
        bool forceReconnect = false;
        bool guest = false;
    };
    // What names a guest's meeting session to the chat service.
    struct GuestSessionInfo {
        uint64_t conferenceNumber = 0;
        uint64_t conferenceId = 0;
        uint32_t sessionId = 0;
        std::string guid;
    };

    // The chat and message time stamp that a stored attachment or link-preview picture belongs to.
    struct StoredMessage {
        UCP::ChatID chatId;
        uint64_t messageTs = 0;
    };
    // What the new-message notices, the chat commands and the attachment notices reach outside the module.
    struct NoticeEnvironment {
        // Where the chat summary's notices go; none: the process's notification controller.
        std::function<Notifications::INotificationController*()> notifications;
        // The presence "chat_notifications" setting: "All", "First" or anything else for none.
        std::function<std::string()> chatNotifications;
        // The presence "disable_in_conference_audio_notifications" setting.
        std::function<bool()> quietDuringMeetings;
        // The meeting controller's state is 2 or more.
        std::function<bool()> meetingUnderWay;
        // The chat message generator: true when the text made a batch of messages in the chat or the chat's batch
        // was removed.
        std::function<bool(Team::TeamChat* chat, const std::string& text)> chatCommand;
        // The remote files' attachment with that storage id, and the link-preview picture of that address.
        std::function<std::optional<StoredMessage>(const std::string& sid)> attachment;
        std::function<std::optional<StoredMessage>(const std::string& url)> linkPreview;
    };

    // What the controller reaches outside its module, filled by the composition root. An empty function means the
    // service is absent: a question answers "no" or "none", a step is skipped.
    struct Environment {
        NoticeEnvironment notices;
        struct Identity {
            std::string accessToken, refreshToken, subscriptionId, wsToken;
        };
        std::function<Identity()> identity;
        // The account's subscription's "id" and "ws_token"; none without a subscription.
        std::function<std::optional<std::pair<std::string, std::string>>()> subscriptionCredentials;
        // The presence "server" "url".
        std::function<std::string()> presenceServerUrl;
        // The presence "load_config" preference.
        std::function<bool()> loadConfigWanted;
        // Loads the presence web configuration into the preferences; done runs on the main thread whatever the
        // outcome.
        std::function<void(std::function<void()> done)> loadPresenceConfig;
        std::function<void(const std::string& name, const sciter::value& payload)> sendEvent;
        // The script values of the chat records that the events carry; an absent one sends undefined.
        struct Values {
            std::function<sciter::value(Team::TeamChat* chat)> chat;
            // loaded: the message was read from a list.
            std::function<sciter::value(Team::TeamChat* chat, UCC::UI::AMessage* message, bool loaded)> message;
            std::function<sciter::value(UCC::UI::AUser* user)> user;
        } values;
        std::function<void()> playErrorSound;
        std::function<void()> clearAttachments;
        std::function<Team::AttachmentLoaderListener*()> attachmentLoader;
        std::function<bool()> isLoggedIn;
        // The meeting controller has a conference in meeting state 2.
        std::function<bool()> inMeeting;
        // Closes the settings and stops the running meeting so that it is joined again as the signed-in user.
        std::function<void()> stopMeetingForRejoin;
        std::function<bool()> isInConference;
        // The current conference's session numbers when its user is not the host; none otherwise.
        std::function<std::optional<GuestSessionInfo>()> guestSessionInfo;
        // The current conference's number; none without a conference.
        std::function<std::optional<uint64_t>()> conferenceNumber;
        std::function<boost::signals2::connection(std::function<void(uint32_t sessionId, int reason)>)>
            connectAttendeeChanged;
        // The subscription id of a conference attendee, 0 without one; none when there is no such attendee.
        std::function<std::optional<uint64_t>(uint32_t sessionId)> attendeeSubscriptionId;
        // The running meeting when it is a chat's call; none otherwise.
        std::function<Meeting::IChatCall*()> chatCall;
        // The meeting controller's state says in meeting.
        std::function<bool()> meetingInMeeting;
        // Switches the main window to the messages screen.
        std::function<void()> showMessagesScreen;
        // The chat of the contact who did not answer a chat call; none when no contact is unavailable.
        std::function<std::optional<UCP::ChatID>()> contactUnavailableChat;
        // Keeps the id text of the chat opened last in the presence preferences.
        std::function<void(const std::string& chatId)> setLastChat;
        // Asks the softphone service whether text messages may go to the number; done runs on the main thread
        // with the service's formatted number and its status text. Without a softphone the number is refused.
        std::function<void(const std::string& number,
                           std::function<void(const std::string& formatted, const std::string& status)> done)>
            lookupSMSNumber;

        // Chat calls and personal invitations: the screen's incoming-call display, the ringing tone and the
        // meeting controller's steps.
        struct Calls {
            // Shows or hides the incoming-call banner of the main window and the separate window; false when the
            // screen changed nothing (a telephone call is being offered).
            std::function<bool(bool banner, bool window)> showChatIncomingCall;
            std::function<bool()> applicationActive;
            // The ringing tone, repeated until stopped.
            std::function<void()> playRinging;
            std::function<void()> stopRinging;
            // The screen offers an incoming telephone or chat call.
            std::function<bool()> incomingCallShown;
            std::function<void()> showMainWindow;
            std::function<bool()> mainWindowShown;
            // The meeting controller's meeting state (1 starting, 2 in meeting).
            std::function<int()> meetingState;
            std::function<bool()> hasSoftPhoneCall;
            // Leaves the running meeting; the meeting controller carries out the follow-up of kind with target.
            std::function<void(int kind, uint32_t flags, const std::string& target)> stopMeeting;
            // Loads the web configuration before a call; done runs on the main thread with its update demand.
            std::function<void(std::function<void(bool mustUpdate)> done)> checkUpdates;
            std::function<void()> confirmUpdate;
            std::function<bool(Team::TeamChat*chat, bool audio, bool video)> joinChatCall, startChatCall;
            std::function<void(const std::string& text, const std::string& title,
                               std::function<void(const std::string& answer)> answered)>
                confirmWithTitle;
            // The account's name and e-mail address for a team-chat meeting.
            std::function<std::pair<std::string, std::string>()> meetingNames;
            std::function<void(const JoinCredentials&, const Meeting::MeetingStartRequest&)> joinWithCredentials;
        } calls;
    };
// Every member of the environment once, leaves only, in order, for the checks that walk the struct.
#define CVN_TEAM_CHAT_ENVIRONMENT_MEMBERS(X) \
    X(notices.notifications)                 \
    X(notices.chatNotifications)             \
    X(notices.quietDuringMeetings)           \
    X(notices.meetingUnderWay)               \
    X(notices.chatCommand)                   \
    X(notices.attachment)                    \
    X(notices.linkPreview)                   \
    X(identity)                              \
    X(subscriptionCredentials)               \
    X(presenceServerUrl)                     \
    X(loadConfigWanted)                      \
    X(loadPresenceConfig)                    \
    X(sendEvent)                             \
    X(values.chat)                           \
    X(values.message)                        \
    X(values.user)                           \
    X(playErrorSound)                        \
    X(clearAttachments)                      \
    X(attachmentLoader)                      \
    X(isLoggedIn)                            \
    X(inMeeting)                             \
    X(stopMeetingForRejoin)                  \
    X(isInConference)                        \
    X(guestSessionInfo)                      \
    X(conferenceNumber)                      \
    X(connectAttendeeChanged)                \
    X(attendeeSubscriptionId)                \
    X(chatCall)                              \
    X(meetingInMeeting)                      \
    X(showMessagesScreen)                    \
    X(contactUnavailableChat)                \
    X(setLastChat)                           \
    X(lookupSMSNumber)                       \
    X(calls.showChatIncomingCall)            \
    X(calls.applicationActive)               \
    X(calls.playRinging)                     \
    X(calls.stopRinging)                     \
    X(calls.incomingCallShown)               \
    X(calls.showMainWindow)                  \
    X(calls.mainWindowShown)                 \
    X(calls.meetingState)                    \
    X(calls.hasSoftPhoneCall)                \
    X(calls.stopMeeting)                     \
    X(calls.checkUpdates)                    \
    X(calls.confirmUpdate)                   \
    X(calls.joinChatCall)                    \
    X(calls.startChatCall)                   \
    X(calls.confirmWithTitle)                \
    X(calls.meetingNames)                    \
    X(calls.joinWithCredentials)

    // Main thread.
    explicit TeamChatController(Environment environment);
    ~TeamChatController() override;
    TeamChatController(const TeamChatController&) = delete;
    TeamChatController& operator=(const TeamChatController&) = delete;

    // Main thread. Starts the "TEAM" thread and takes the dispatcher; throws std::bad_weak_ptr when not held by
    // a shared pointer.
    void initialize(IThreadDispatcher* dispatcher);
    void start();
    void stop();
    // Ends and joins the "TEAM" thread and drops the thread singleton.
    void cleanup();

    // Main thread. Connection.
    void connect() override;
    void connect(const ConnectInfo& info, const GuestSessionInfo& guest);
    void guestConnect(const GuestSessionInfo& guest);
    void disconnect() override;
    void releaseClient();
    void resetClient();
    void setOnlineStatus(int code, const std::string& text) override;
    Team::TeamChatList* chatsList() const override;
    Team::TeamChat* findMeetingChat() const override;
    // Takes every team chat's display name again; the pages are not told.
    void updateChatsTitle();
    Team::TeamClient* teamClient() const;
    bool isConnected() const override;
    // A connection is being made and not yet up.
    bool isConnecting() const override;
    bool isGuestSession() const;
    const UCC::ConnectionInfo& lastConnectionInfo() const;

    // Main thread. Starting and opening chats; each switches to the messages screen when it goes ahead and tells
    // the pages after the call has returned.
    Team::TeamChat* startPrivateChat(unsigned long long userId) override;
    Team::TeamChat* startGroupChat(const std::set<uint64_t>& userIds, const std::string& title,
                                   Team::TeamChat* from) override;
    void startSMSChat(const std::string& number) override;
    Team::TeamChat* openChat(UCP::ChatID id) override;
    void sendContactUnavailableMessage(const std::string& text) override;
    // The chat with that id in the list its id selects; none when missing.
    Team::TeamChat* findChat(const UCP::ChatID& id) const;

    // Main thread. Lookups and commands of the chat pages.
    Team::TeamChat* findChatByPhoneNumber(const std::string& number) const;
    // Runs the text as a chat command; true when it changed the chat's messages, which the pages then read again.
    bool executeChatCommand(Team::TeamChat* chat, const std::string& text) override;
    UCC::UI::AUsersList* usersList() const override;
    uint64_t myID() const override;

    // Main thread. Attachment and link-preview notices of the remote files.
    std::pair<UCC::UI::AChat*, UCC::UI::AMessage*> messageByAttachmentSID(const std::string& sid) const;
    void notifyAttachmentChange(const std::string& sid) override;
    void notifyAttachmentProgress(const std::string& sid, double progress);
    void notifyAttachmentUploadProgress(UCC::UI::AttachmentUploader* uploader);
    void notifyPreviewImageChange(const std::string& url);
    // Follows the remote files' avatar, attachment, upload and link-preview signals; each slot holds the controller,
    // so the caller drops the connections before it lets the controller go.
    std::vector<boost::signals2::scoped_connection> followRemoteFiles(RemoteFile::IRemoteFileContainer& container);

    // Main thread. Handlers of the other controllers' signals.
    void onLogInChange(bool signedIn);
    void onMeetingStatusChanged(bool started);
    void onMeetingJoined();
    void onMeetingAttributeChanged(uint32_t attributeType);
    void onAttendeeChanged(uint32_t sessionId, int reason);
    void onUserChange(unsigned long long uid);
    void onAttachmentChange(const std::string& sid);
    void onAttachmentProgress(const std::string& sid, double progress);
    void onAttachmentUploadProgress(UCC::UI::AttachmentUploader* uploader);
    void onPreviewImageChange(const std::string& url);
    void onSMSEnabled(bool enabled);
    void onPhoneContactsLoaded(bool ok);
    void onLangChanged();

    // Main thread. Events to the pages.
    void notify(const std::string& name);
    void notifyChatChange(Team::TeamChat* chat) override;
    void notifyChatTitleChange(Team::TeamChat* chat);
    void notifyChatParticipantsChange(Team::TeamChat* chat);
    void notifyChatOpen(Team::TeamChat* chat);
    void notifyChatMessagesChange(Team::TeamChat* chat, unsigned int count, bool top, bool initial);
    void notifyChatsChange(int count);
    void notifyChatsLoaded(int count);
    void notifyMessageChange(Team::TeamChat* chat, UCC::UI::AMessage* message, bool loaded) override;
    void notifyMessageRecentChange(Team::TeamChat* chat);
    void notifyConnectionChange(int state);
    void notifyUserChange(unsigned long long uid);
    void notifyChatAttendeeChange(Team::TeamChat* chat, const std::string& id);
    void notifyChatAdd(Team::TeamChat* chat, bool started);
    void notifyChatAddFail(bool isSMS, const std::string& reason, const std::string& cause);
    void notifyLoginRequired() override;

    // Main thread. Unread counts: the team chats with unread messages, plus the running meeting's conference chat
    // when it has any.
    void notifyUnreadChatsChange(unsigned int count);
    void notifyUnreadMessagesChange(Team::TeamChat* chat) override;
    unsigned int unreadChatsCount() const override;
    void resetUnreadChats() override;

    // Main thread. Chat calls and personal invitations.
    // The body of a personal invitation.
    struct PersonalInvite {
        std::string id;
        std::string from;
        std::string meeting_url;
    };
    // Reads an invitation body; what cannot be read stays empty (and is logged).
    static PersonalInvite readPersonalInvite(const std::string& body);
    // Offers the chat's incoming call; none, or a chat whose call is not incoming, withdraws the offer.
    void assignIncomingCall(Team::TeamChat* chat);
    // Join or place the chat's call; both continue in later main-thread steps. Throw std::bad_weak_ptr when the
    // controller is not held by a shared pointer.
    void acceptCall(UCP::ChatID id, bool audio, bool video) override;
    void startCall(UCP::ChatID id, bool audio, bool video) override;
    // Runs the action now and returns true when no call or meeting runs; otherwise asks the user first.
    bool confirmedCall(std::function<void()> action) override;
    void declineCall(UCP::ChatID id) override;
    void acceptPersonalInvite(bool audio, bool video) override;
    void declinePersonalInvite() override;
    // The chat whose call is offered; none without an offer or once its chat has gone.
    Team::TeamChat* incomingCallChat() const override;
    // The pending invitation; empty without one.
    const PendingInvite& personalInvite() const override;
    // The client as the meeting's dial-out sees it; null without a client.
    Meeting::DialOut::Client* dialOutClient() const;

    Signals signals;

private:
    void onTeamClientNewPersonalInvite(UCC::UI::APersonalInvite* invite) override;
    void onTeamClientPersonalInviteRemoved(UCC::UI::APersonalInvite* invite, uint32_t status) override;
    void offerOnScreen();
    void hideOffer();
    void cancelIncomingCallTask();
    void withdrawIncomingCallLater();
    void callAction(UCP::ChatID id, bool audio, bool video, bool accept);
    void endCalls();

    void onTeamClientConnectionChanged(UCC::ConnectionState state) override;
    void onTeamClientUnreadChatsChanged(unsigned int count) override;
    void onTeamChatStarted(Team::TeamChat* chat) override;
    void onTeamChatRemoved(Team::TeamChat* chat) override;
    void onTeamClientError(UCC::Error* error) override;
    void onTeamClientRecentLoaded(unsigned int count) override;
    void onTeamClientRecentLoadFail(unsigned int code, const std::string& text) override;
    void onTeamClientRecentOrderChanged() override;
    void onTeamClientUserChanged(Team::TeamUser* user) override;
    void onTeamClientFavoriteUsersChanged() override;
    void onTeamChatMemberAdded(Team::TeamChat* chat, UCC::UI::AMember* member) override;
    void onTeamChatMemberRemoved(Team::TeamChat* chat, UCC::UI::AMember* member) override;
    void onTeamChatGuestAdded(Team::TeamChat* chat, UCC::UI::AGuest* guest) override;
    void onTeamChatGuestUpdated(Team::TeamChat* chat, UCC::UI::AGuest* guest) override;
    void onTeamChatGuestRemoved(Team::TeamChat* chat, UCC::UI::AGuest* guest) override;
    void onTeamChatTitleChanged(Team::TeamChat* chat) override;
    void onTeamChatFavoritesChanged(Team::TeamChat* chat) override;
    void onTeamChatTypingChanged(Team::TeamChat* chat, UCC::UI::AMember* member) override;
    void onTeamChatMRSChanged(Team::TeamChat* chat, UCC::UI::AMember* member) override;
    void onTeamChatConfigChanged(Team::TeamChat* chat) override;
    void onTeamChatActiveChanged(Team::TeamChat* chat) override;
    void onTeamChatDraftChanged(Team::TeamChat* chat) override;
    void onTeamChatMessageSent(Team::TeamChat* chat, UCC::UI::AMessage* message, unsigned long long timestamp) override;
    void onTeamChatMessageChanged(Team::TeamChat* chat, UCC::UI::AMessage* message) override;
    void onTeamChatHistoryLoaded(Team::TeamChat* chat, unsigned int count, bool top, bool firstLoad) override;
    void onTeamChatLoadHistoryFailed(Team::TeamChat* chat, unsigned int code, const std::string& text) override;

    // New messages, placed chats, users and searches.
    void onTeamChatNewMessage(Team::TeamChat* chat, UCC::UI::AMessage* message, bool fromHistory) override;
    void onTeamClientChatPlaced(Team::TeamChat* chat, int previousPosition) override;
    void onTeamClientUserAdded(Team::TeamUser* user) override;
    void onTeamChatSearchNewMessage(Team::TeamChat* chat, UCC::UI::AMessage* message, int contentType) override;
    void onTeamChatSearchFinished(Team::TeamChat* chat, unsigned int count, int contentType) override;
    void onTeamChatSearchFailed(Team::TeamChat* chat, unsigned int code, const std::string& text,
                                int contentType) override;
    void onTeamChatSearchHistoryReady(Team::TeamChat* chat, unsigned int index, unsigned long long timestamp,
                                      unsigned int count, int contentType) override;
    bool messageNotifies(Team::TeamChat* chat, UCC::UI::AMessage* message);
    void showMessageNotice(Team::TeamChat* chat, UCC::UI::AMessage* message);
    bool isConferenceInProgressChat(Team::TeamChat* chat) const;
    Team::TeamUser* ownUser() const;
    void loadRecentWhenEmpty();

    void sendMemberEvent(const std::string& name, Team::TeamChat* chat, UCC::UI::AMember* member);
    void participantsChange(Team::TeamChat* chat);
    void onTeamChatStartCallFail(Team::TeamChat* chat, UCC::UI::ACallInfo* call, unsigned int code,
                                 const std::string& text) override;
    void onTeamChatCallBusy(Team::TeamChat* chat, UCC::UI::ACallInfo* call) override;
    void onTeamChatCallStarted(Team::TeamChat* chat, UCC::UI::ACallInfo* call, UCC::UI::AChat* baseChat) override;
    void onTeamChatCallRestarted(Team::TeamChat* chat, UCC::UI::ACallInfo* call) override;
    void onTeamChatCallUpdated(Team::TeamChat* chat, UCC::UI::ACallInfo* call) override;
    void onTeamChatCallFinished(Team::TeamChat* chat, UCC::UI::ACallInfo* call) override;
    void onTeamChatCallDeclined(Team::TeamChat* chat, UCC::UI::ACallInfo* call) override;

    // The running chat call when it is this chat's; none otherwise.
    Meeting::IChatCall* chatCallOf(Team::TeamChat* chat) const;

    void onSMSLookupDone(const std::string& formatted, const std::string& status);
    // Runs step with the chat of that id at the next beat, when the chat is still listed then.
    void postForChat(const UCP::ChatID& id, void (TeamChatController::*step)(Team::TeamChat*));
    void notifyChatStarted(Team::TeamChat* chat);
    void showMessages();

    UCC::ConnectionInfo settingsFor(const ConnectInfo& info) const;
    void connectionStep(const ConnectInfo& info, const GuestSessionInfo& guest);
    // Asks the web configuration for the chat service's address again, after losses in a row; a service that came
    // back on another port is reconnected there.
    void checkServiceAddress();
    void onServiceAddressChecked();
    void sendChatMap(const std::string& name, Team::TeamChat* chat);
    void send(const std::string& name, const sciter::value& payload);
    sciter::value chatValue(Team::TeamChat* chat) const;
    sciter::value messageValue(Team::TeamChat* chat, UCC::UI::AMessage* message, bool loaded) const;
    sciter::value userValue(UCC::UI::AUser* user) const;

    Environment env;
    bool connected = false;
    bool connecting = false;
    bool guestSession = false;
    std::unique_ptr<Team::TeamClient> client;
    IThreadDispatcher* dispatcher = nullptr;
    UCC::ConnectionInfo connectionInfo;
    int connectionState = 0;
    // Losses of the connection since it was last up, and whether the address is being asked for.
    unsigned lossesInARow = 0;
    bool checkingAddress = false;
    boost::signals2::scoped_connection attendeeConnection;
    Team::TeamChat* meetingChat = nullptr;
    int onlineStatus = 0;

    // Chat calls and personal invitations; the offered chat is named by id, and releasing the client ends both.
    std::optional<UCP::ChatID> incomingCallId;
    std::shared_ptr<async::deferTask> incomingCallTask;
    PendingInvite invite;
    std::unique_ptr<Team::DialOutClient> dialOut;
    std::shared_ptr<Chat::ChatSummary> chatSummary;
};

// Fills what the controller asks of the remote files: clearing the attachments and the message of an attachment or
// a link-preview picture. container answers the container of the moment; null: none.
void useRemoteFiles(TeamChatController::Environment& env, std::function<RemoteFile::IRemoteFileContainer*()> container);

}  // namespace Controllers
