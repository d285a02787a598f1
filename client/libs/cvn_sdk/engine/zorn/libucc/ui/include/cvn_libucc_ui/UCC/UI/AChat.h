#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libucc/UCC/Conversions.h"
#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc/UCC/UserChatID.h"
#include "cvn_libucc_ui/UCC/UI/ACallInfo.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/ChatMessagesManager.h"
#include "cvn_libucc_ui/UCC/UI/MessageInfo.h"
#include "cvn_libucc_ui/UCC/UI/UITimer.h"
#include "cvn_libucc_ui/UCC/UI/UploadInfo.h"

#include <atomic>
#include <cstdint>
#include <set>
#include <string>

namespace UCC {
class BaseChat;
class BaseMessage;
}  // namespace UCC

namespace UCC::UI {

class AGuest;
class AGuestInfo;
class AMember;
class AMessage;
class APersona;
class AUser;
class BaseChatsList;
class ChatAction;
class NetClient;
class SendMessageRequest;
class StartCallAction;
class SyncCallAction;
class TransactionAction;

// One chat as the user interface sees it: its members and guests, its messages, read marks, call, this user's
// typing and its configuration. Work for the service goes through its action queue and runs once the chat is
// open in the chat client. Built so far: members, guests, read marks, record copies, the queue and opening,
// mute, title, membership, notifications, typing, visibility, the message store, sending, edits and deletes,
// favourites, the call, starting a room made here, dropping and the number-change message. UI thread only.
class AChat : public RefObj {
public:
    enum Flag : uint32_t {
        Dropped = 0x1,
        OpenPending = 0x2,
        Visible = 0x4,
        Active = 0x8,
        CreatedHere = 0x10,
        MembersWithoutLRM = 0x40,
        Blocked = 0x80,
    };

    // Expires typing and upload states once a second while there are any.
    class Timer final : public UITimer {
    public:
        explicit Timer(AChat* chat);

        bool onTick() override;
        static void runTimer(AChat* chat);

    private:
        // Not counted: the chat owns the timer and stops it when it goes.
        AChat* m_chat;
    };

    AChat(AChatInfo* info, APersona* persona);
    ~AChat() override;

    virtual void doCreate();
    virtual AMember* createMember(AUser* user);
    virtual AGuest* createGuest(AGuestInfo* info);
    virtual AMessage* createMessage(const MessageInfo& info);
    virtual ACallInfo* createCallInfo(RefObj::Ptr<UCC::ConfInvite>& invite);
    virtual void syncInfo(AChatInfo* info);
    virtual void onMemberAdded(AMember* member);
    virtual void onMemberRemoved(AMember* member);
    virtual void onTypingChanged(AMember* member);
    virtual void onUploadInfoChanged(AMember* member, const UploadInfo& info);
    virtual void onMRSChanged(AMember* member);
    virtual void onMyMRSUpdated();
    virtual void onChatConfigChanged();
    virtual void onGuestAdded(AGuest* guest);
    virtual void onGuestUpdated(AGuest* guest);
    virtual void onGuestRemoved(AGuest* guest);
    virtual void onStarted();
    virtual void onResolved();
    virtual void onBlocked();
    virtual void onLoadHistoryFailed(uint32_t error, const std::string& text);
    virtual void onHistoryLoaded(uint32_t count);
    virtual void onTitleChanged();
    virtual void onProfileChanged();
    virtual void onFavoritesChanged();
    virtual void onActiveChanged();
    virtual void onNewMessage(AMessage* message, bool fromHistory);
    virtual void onMessageSent(AMessage* message, uint64_t newTs);
    virtual void onMessageChanged(AMessage* message, uint32_t what);
    virtual void onMessageRemoved(AMessage* message);
    virtual void onStartCallFail(ACallInfo* call, uint32_t error, const std::string& text);
    virtual void onCallStarted(ACallInfo* call, AChat* baseChat);
    virtual void onCallUpdated(ACallInfo* call);
    virtual void onCallFinished(ACallInfo* call);
    virtual void onUserCallState(uint64_t uid, int state);
    virtual void onChatRemoved();
    virtual void dbg_fullInfo(std::string& text);
    virtual std::string displayName();
    // Starts uploading a message's files for its transaction, which the uploader initialises and commits;
    // false when there is no uploader, and the message is not sent.
    virtual bool startAttachmentUpload(TransactionAction* action, const SendMessageRequest& request);

    // Identity and lookup.
    uint64_t privatePeerUID() const;
    std::string peerPstnNumber() const;
    bool isMeJoined() const;
    AMember* findMember(uint64_t uid) const;
    AGuest* findGuest(const std::string& id) const;
    bool isForConference(uint64_t conferenceId) const;
    bool isMuted() const;

    // Members, guests and read marks.
    void syncGuestInfo(AGuestInfo* info);
    void removeGuest(AGuestInfo* info);
    void updateMRS(uint64_t uid, const UCC::MRSInfo& mrs);
    void fixUpNoLRMMembers(AMessage* message);
    void updateMembersLRM(AMessage* message);
    void fixupRemovedLRM(AMessage* message);
    void onLiveMessage(AMessage* message);

    // Configuration.
    void setFavorites(bool favorite, bool notify);
    void syncUserFavorite();
    void setMuted(bool muted, bool notify);
    void setTitle(const std::string& title);
    void setActiveFlag(bool active);
    void setChatVisible(bool visible);

    // Membership and messages.
    void addMember(uint64_t uid);
    void kickMember(uint64_t uid);
    void leave();
    void sendMessage(SendMessageRequest& request);
    void editMessage(AMessage* message, const std::string& text);
    void deleteMessage(AMessage* message);

    // Life cycle and connection.
    bool touch(uint64_t ts);
    void drop();
    void doStart();
    void onStartProgress(const UCC::ProgressStatus& status);
    void onClientReady();
    void onClientDisconnected();
    // For a private chat with a phone-number user: tells, in one local message, that this user's own number is
    // no longer the one last used in the chat; removes that message once they agree again.
    void fixUpChangeNumberMsg();

    // The action queue, opening, notifications and typing.
    // Takes over the caller's reference.
    void putAction(ChatAction* action);
    void onActionDone(ChatAction* action);
    void restartAction(ChatAction* action);
    void doRunActions();
    void tryOpenChat(bool attach);
    bool tryAttachUCCChat();
    void onOpenProgress(const UCC::ProgressStatus& status);
    void onCloseReceived();
    void trySendNotification(const std::string& text);
    void onNotification(UCC::BaseMessage* message);
    void setMsgEmoji(AMessage* message, uint32_t code);
    void meTyping(uint32_t seconds);
    bool flushTypingNotification();

    // The call.
    void assignCallInfo(ACallInfo* call);
    void onConfInvite(UCC::ConfInvite* invite);
    // The four a meeting drives; virtual so that a test's chat can stand for the chat service.
    // The caller gets no reference of its own; null while a start is under way.
    virtual ACallInfo* startCall(ACallInfo* call);
    virtual void stopCall(UCC::ConfEndReason reason);
    virtual void setCallState(int state);
    virtual void setCallSID(const std::string& sid);
    void tranferCallToThisDevice();
    void doMoveCall(AChat* target);
    AChat* upgradeToGroup(const std::set<uint64_t>& users, const std::string& title);

    APersona* persona() const { return m_persona; }
    uint32_t flags() const { return m_flags; }
    AChatInfo* info() const { return m_info.get(); }
    ACallInfo* callInfo() const { return m_callInfo.get(); }
    const std::string& myCallId() const { return m_myCallId; }
    ChatMessagesManager& messages() { return m_messages; }

    // The chats list's links and place, written by the list only; -1 until placed.
    AChat* prev = nullptr;
    AChat* next = nullptr;
    int32_t position = -1;
    // For a room made from a private chat: that chat's peer.
    uint64_t originPeer = 0;

    static std::atomic<int> s_objectsCount;

    ChatAction* firstAction() const { return m_firstAction; }
    AMember* firstMember() const { return m_firstMember; }
    AGuest* firstGuest() const { return m_firstGuest; }
    bool isOpen() const { return m_handle != nullptr; }
    // Null while the chat is not open.
    UCC::BaseChat* handle() const { return m_handle; }

protected:
    bool isQueued(const ChatAction* action) const;
    // The client's chats list that holds this chat, if any.
    BaseChatsList* clientChatsList() const;
    // Takes the action out of the queue; the queue's reference passes to the caller.
    void unlinkAction(ChatAction* action);

    // The call's part of notifications and disconnections.
    void notifyCallStarted(AChat* baseChat);
    // Forgets the call and tells of its end.
    void finishCall();
    void onTransferCall(uint64_t callId, const std::string& target);
    void onCallStateNotification(uint64_t sender, bool mine, uint64_t callId, const std::string& state);
    void onCallDisconnected();

    // Not counted.
    APersona* m_persona;
    uint32_t m_flags = 0;
    RefObj::Ptr<NetClient> m_netClient;
    // For a private chat: the top byte of the peer's id (1: a phone-number user).
    uint64_t m_peerKind = 0;
    // One reference on each, in the order they were added.
    AMember* m_firstMember = nullptr;
    AMember* m_lastMember = nullptr;
    AGuest* m_firstGuest = nullptr;
    AGuest* m_lastGuest = nullptr;
    ChatMessagesManager m_messages;
    // One reference on each queued action.
    ChatAction* m_firstAction = nullptr;
    ChatAction* m_lastAction = nullptr;
    // Owned; present while the chat is open in the chat client.
    UCC::BaseChat* m_handle = nullptr;
    RefObj::Ptr<ACallInfo> m_callInfo;
    // In the queue; not counted here.
    StartCallAction* m_startCallAction = nullptr;
    SyncCallAction* m_syncCallAction = nullptr;
    std::string m_myCallId;
    // Monotonic seconds.
    uint32_t m_typingDeadline = 0;
    uint32_t m_sentTypingDeadline = 0;
    RefObj::Ptr<Timer> m_timer;
    // The store's entry telling that this user's own number changed; counted here as well, so a history that
    // let it go leaves no dangling pointer.
    RefObj::Ptr<AMessage> m_numberChangeMessage;
    RefObj::Ptr<AChatInfo> m_info;
};

}  // namespace UCC::UI
