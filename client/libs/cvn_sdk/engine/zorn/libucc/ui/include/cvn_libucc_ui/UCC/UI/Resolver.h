#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_common/Utils/EString.h"
#include "cvn_libucc/UCC/UserChatID.h"
#include "cvn_libucc/UCP/PKT/KVPacket.h"
#include "cvn_libucc_ui/UCC/UI/ContactInfo.h"
#include "cvn_libucc_ui/UCC/UI/NetPCM.h"

#include <cstdint>
#include <map>
#include <string>

namespace ASIO {
class Timer;
}

namespace UCC {
class BaseChatImpl;
class RosterContactInfo;
}  // namespace UCC

namespace UCC::UI {

class AChatInfo;
class AGuestInfo;
class ANetUserInfo;
class NetClient;
class ResolvTask;

// One persona's resolver on the chat io thread: it runs the persona's tasks strictly in arrival order, each only
// once what it needs is known, asks for what is missing in one batched request at a time, and follows the
// persona's connection. Every method runs on the io thread. runTasks is never called from inside the resolver's
// own operations: it is posted, holding a reference, so a task that puts tasks cannot re-enter the loop.
// initPersona alone also runs on the UI thread, before the first connection.
class Resolver : public RefObj {
public:
    enum Flag : uint32_t {
        RequestInFlight = 0x01,
        Locked = 0x02,
        RosterReceived = 0x04,
        SubChannelStarted = 0x08,
        SessionReady = 0x10,
        RosterResyncDue = 0x20,
    };

    explicit Resolver(NetClient* netClient);
    ~Resolver() override;

    virtual ANetUserInfo* newUserInfo(uint64_t uid, const UCC::RosterContactInfo* roster) = 0;
    virtual AChatInfo* newChatInfo(const UCC::UserChatID& id) = 0;
    virtual AGuestInfo* newGuestInfo(AChatInfo* chat, uint64_t guestId) = 0;
    // Sends one request for every object still missing; false when it could not.
    virtual bool doResolve() = 0;
    // Forgets the request in flight, so that its late answer is ignored.
    virtual void cancelRequest() = 0;
    virtual void stop();
    // Merges user details that came outside a resolve answer; false for a user not known here.
    virtual bool onUserInfo(uint64_t uid, UCP::PKT::KVPacket::Iterator& it, bool logAsError, bool republish) = 0;

    // Users, without a new reference. A user not yet known is created and, when it lacks details, waits.
    ANetUserInfo* requestUser(uint64_t uid);
    ANetUserInfo* findUser(uint64_t uid) const;
    ANetUserInfo* firstUnresolvedUser() const { return m_unresolvedUsers.head; }
    static ANetUserInfo* nextUnresolvedUser(const ANetUserInfo* user);

    // Chats, without a new reference. A chat not yet known is created and waits for details.
    AChatInfo* requestChat(const UCC::UserChatID& id, uint64_t touchTime, bool onDemand);
    AChatInfo* findChat(const UCC::UserChatID& id);
    void reResolveChat(AChatInfo* chat);
    void invalidateChat(AChatInfo* chat);
    // The chats that wait for details, in the order they were listed.
    AChatInfo* firstUnresolvedChat() const { return m_unresolvedChats.head; }
    static AChatInfo* nextUnresolvedChat(const AChatInfo* chat);
    size_t chatCount() const { return m_chats.size(); }

    // Guests, without a new reference: one not yet known is created in its chat's record and, while it lacks
    // details, waits until the chat's answer or the chat client's copy of the chat brings them. Null without a
    // chat of that id.
    AGuestInfo* requestGuest(const UCC::UserChatID& chat, uint64_t guestId);
    // A waiting guest went away.
    void onPendingGuestRemoved(AGuestInfo* guest);
    AGuestInfo* firstPendingGuest() const { return m_pendingGuests.head; }

    // Tasks; the caller hands over one reference. putTask keeps the task while the resolver is locked,
    // putActiveTask never waits for the lock.
    void putTask(ResolvTask* task);
    void putActiveTask(ResolvTask* task);
    // The task a new one would run right behind, not yet run; null when a new one would wait apart (the resolver
    // locked, unless it comes from a sync) or would be dropped.
    ResolvTask* lastActiveTask(bool fromSync) const;
    void runTasks();
    void abortAllTasks();

    // The resolve cycle; the request reports its end through the first two. A request the service leaves
    // unanswered for kAnswerWaitMs is asked once more; when that one goes unanswered too, the events that wait go
    // on with what is known, and a chat left so is asked for again the next time it is needed.
    void startResolveRequest();
    void onResolveRequestDone();
    void onResolveRequestFailed(uint32_t code, const std::string& text);
    void onRetryTimer();
    void onAnswerTimeOut();
    static constexpr uint32_t kAnswerWaitMs = 20000;

    // Roster items of the sign-in are collected per user from here on and applied when the session is up.
    void prepareRosterToSync();
    // Asks for the whole roster (with option 0x2); its final answer calls onRosterReceived.
    void startSyncRosterRequest();
    void onRosterReceived();
    // A whole roster group went: every user leaves it.
    void dropRosterGroup(uint64_t groupId);
    // A roster group's owner and profile, kept for the debug dumps.
    void setGroupInfo(uint64_t groupId, uint64_t owner, const ContactInfo& profile);

    // The persona's connection.
    void initPersona(uint64_t uid, uint32_t channel);
    void onClientConnected(uint32_t channel);
    void onSubResolverStarted(const Utils::EString& token);
    void onSessionReady();
    void onPersonaReady();
    void onClientDisconnected();

    void dbg_shortInfo(std::string& text) const;
    void dbg_dumpFullInfo(std::string& text) const;
    void dbg_userInfo(std::string& text, uint64_t uid) const;
    void dbg_groupInfo(std::string& text, uint64_t groupId) const;

    uint64_t owner() const { return m_owner; }
    uint32_t channel() const { return m_channel; }
    // The persona's phone-call events.
    NetPCM& pcm() { return m_pcm; }
    uint32_t flags() const { return m_flags; }
    uint32_t retryCount() const { return m_retryCount; }
    NetClient* netClient() const { return m_client; }
    const std::string& subChannelToken() const { return m_subChannelToken; }

protected:
    // Cleared by stop; every entry point checks it first.
    NetClient* m_client;

private:
    // The chat client's own copy of the chat, when it has one.
    RefObj::Ptr<UCC::BaseChatImpl> coreChat(const UCC::UserChatID& id) const;
    struct GroupInfo {
        uint64_t owner = 0;
        RefObj::Ptr<ContactInfo> profile;
    };

    struct TaskList {
        ResolvTask* head = nullptr;
        ResolvTask* tail = nullptr;
        uint32_t size = 0;
        void append(ResolvTask* task);
        ResolvTask* pop();
    };

    struct UserList {
        ANetUserInfo* head = nullptr;
        ANetUserInfo* tail = nullptr;
        void append(ANetUserInfo* user);
        void unlink(ANetUserInfo* user);
    };
    struct GuestList {
        AGuestInfo* head = nullptr;
        AGuestInfo* tail = nullptr;
        void append(AGuestInfo* guest);
        void unlink(AGuestInfo* guest);
    };
    struct ChatList {
        AChatInfo* head = nullptr;
        AChatInfo* tail = nullptr;
        void append(AChatInfo* chat);
        void unlink(AChatInfo* chat);
    };

    void postRunTasks();
    void pruneResolvedChats();
    // Ends the cycle for the objects still unresolved: marked resolved with what is known, and due for another
    // request the next time a chat among them is asked for.
    void goOnWithWhatIsKnown();
    // Ends the session with a resolve error and drops the connection.
    void failSession(uint32_t code, const std::string& text);
    Resolver* mainResolver() const;

    TaskList m_activeTasks;
    // Hold no reference; m_users and m_chats do.
    UserList m_unresolvedUsers;
    std::map<uint64_t, RefObj::Ptr<ANetUserInfo>> m_users;
    RefObj::Ptr<ANetUserInfo> m_selfUser;
    ChatList m_unresolvedChats;
    GuestList m_pendingGuests;
    std::map<UCC::UserChatID, RefObj::Ptr<AChatInfo>> m_chats;
    TaskList m_queuedTasks;
    std::map<uint64_t, GroupInfo> m_groups;
    uint64_t m_owner = 0;
    uint32_t m_channel = 0xFFFFFFFF;
    uint32_t m_flags = Locked;
    uint32_t m_maxRetries = 3;
    uint32_t m_retryDelayMs = 1500;
    uint32_t m_retryCount = 0;
    RefObj::Ptr<ASIO::Timer> m_retryTimer;
    // Armed while a request is in flight; the requests of this cycle the service left unanswered.
    RefObj::Ptr<ASIO::Timer> m_answerTimer;
    uint32_t m_unanswered = 0;
    std::string m_subChannelToken;
    NetPCM m_pcm;
};

}  // namespace UCC::UI
