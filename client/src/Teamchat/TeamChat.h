#pragma once

#include "Teamchat/Client/TeamClientListener.h"
#include "Teamchat/Pictures/IPooledPicture.h"
#include "cvn_common/RefObj.h"
#include "cvn_libucc/UCC/Conversions.h"
#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/UITimer.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace UCC::UI {
class AChatInfo;
class APersona;
class AUser;
class MessagesHistory;
}  // namespace UCC::UI

namespace Team {

class TeamChatSearchRequest;
class TeamChatSearchResult;
class TeamChatSearches;
class TeamClient;

// The message kind of every team chat: what the pages show besides the chat model's message.
class TeamChatMessage : public UCC::UI::AMessage {
public:
    explicit TeamChatMessage(const UCC::UI::MessageInfo& info) : AMessage(info) {}
    TeamChatMessage(const TeamChatMessage& other) = default;
    AMessage* clone() const override { return new TeamChatMessage(*this); }

    // Set on a search's copy once the chat's own message lost both its text and its meta part.
    bool deleted = false;
    // Shown instead of the text when not empty.
    std::string displayText;
    // A message written here: the service's Unix time in the upper 32 bits when it was written, its date while the
    // service has not accepted it (its own time stamp is then no time at all).
    uint64_t writtenAt = 0;
};

// Hears a chat's member and guest changes ahead of its listener (the chat page's object). Main thread.
class TeamChatParticipantListener {
public:
    virtual ~TeamChatParticipantListener() = default;
    virtual void onTeamChatMemberRemoved(TeamChat*, UCC::UI::AMember*) {}
    virtual void onTeamChatMemberAdded(TeamChat*, UCC::UI::AMember*) {}
    virtual void onTeamChatGuestAdded(TeamChat*, UCC::UI::AGuest*) {}
    virtual void onTeamChatGuestUpdated(TeamChat*, UCC::UI::AGuest*) {}
    virtual void onTeamChatGuestRemoved(TeamChat*, UCC::UI::AGuest*) {}
};

// One chat of the team chat (private, group, SMS or meeting chat) as the application sees it: the chat model's
// chat with a listener that hears every change, a display name, the user's draft, the other members' read
// positions, reactions by code, the users' call states and the retry of a call that met a busy answer.
// Main thread only.
class TeamChat : public UCC::UI::AChat {
public:
    struct Name {
        std::string main;
        std::string additional;
    };
    struct DraftInfo {
        std::string message;
        // The service's Unix time in the upper 32 bits when the draft last changed; no part of equality.
        uint64_t timestamp = 0;
        std::string replyMessageFragment;
        uint64_t replyMessageTimestamp = 0;

        bool operator==(const DraftInfo& other) const {
            return message == other.message && replyMessageFragment == other.replyMessageFragment &&
                   replyMessageTimestamp == other.replyMessageTimestamp;
        }
    };
    // The busy retry's one-shot timer; ticks on the main thread.
    class Timer final : public UCC::UI::UITimer {
    public:
        Timer(UCC::UI::NetClient* netClient, TeamChat* chat);
        bool onTick() override;
        // The chat goes: a tick still in flight finds none.
        void detach() { m_chat = nullptr; }

    private:
        TeamChat* m_chat;
    };

    static constexpr uint32_t kBusyCode = 0x800005;
    static constexpr uint32_t kBusyRetryMs = 10000;

    // Only the chat lists make chats.
    TeamChat(TeamClientListener* listener, UCC::UI::AChatInfo* info, UCC::UI::APersona* persona, TeamClient* client);
    ~TeamChat() override;

    // Messages and paging over the chat's history.
    UCC::UI::AMessage* recentMessage() const;
    UCC::UI::AMessage* firstMessage();
    UCC::UI::AMessage* lastMessage();
    UCC::UI::AMessage* recentEditableMessage();
    UCC::UI::AMessage* findMessageEx(uint64_t id);
    void loadRecordsBefore(uint32_t count);
    void loadRecordsAfter(uint32_t count);
    bool mayHaveRecordsBefore();
    bool mayHaveRecordsAfter();
    bool hasPendingBeforeRequest();
    bool hasPendingAfterRequest();
    // False, and nothing done, for an id the chat's history lacks.
    bool deleteMessage(uint64_t id);
    bool editMessage(uint64_t id, const std::string& text);

    // Reaction code (ascending) to the users that applied it; withdrawn reactions (code 0) are left out.
    std::map<uint32_t, std::set<uint64_t>> reactionsForMessage(const UCC::UI::AMessage* message) const;
    // True when the message has any reaction entry, a withdrawn one too.
    bool reactionsApplied(const UCC::UI::AMessage* message) const;

    // Read state and visibility; each recounts the chat in its list.
    void setChatVisible(bool visible);
    void markAsReaded();
    void drop();

    // Drafts and title.
    void updateDraft(const DraftInfo& info);
    void clearDraft();
    const DraftInfo* draft() const { return m_draft.get(); }
    // Private chats keep their title, yet the change is reported.
    void setTitle(const std::string& title);

    // Members whose user's display name (or, with matchEmail, e-mail) contains the text; all for an empty text.
    // nonMembers: the users of the client's users list who are no member instead; none for a chat without members.
    void findUsers(const std::string& text, std::vector<UCC::UI::AUser*>& out, bool caseSensitive, bool matchEmail,
                   bool nonMembers);
    std::vector<uint64_t>& getUsersReadMessage(uint64_t id);
    void updateMemberMRS(UCC::UI::AMember* member);

    // Calls.
    bool restartCall();
    void onCallRestart(UCC::UI::ACallInfo* call);
    void onCallBusy(UCC::UI::ACallInfo* call);
    void onCallFailed(UCC::UI::ACallInfo* call, uint32_t code, const std::string& message);
    void onTimer(Timer* timer);

    // Message searches, one per content type; while one's found history is open, paging shows it.
    void search(const std::string& text, uint32_t count, int contentType, const std::string& ext, bool force);
    void closeSearchRequest(int contentType, bool notify);
    TeamChatSearchRequest* acquireSearchRequest(int contentType);
    TeamChatSearchRequest* getSearchRequest(int contentType) const;
    void searchClose(int contentType);
    void openSearchHistory(int contentType, uint64_t messageId);
    uint32_t foundMessagesCount(int contentType) const;
    UCC::UI::AMessage* currentFoundMessage(int contentType) const;
    uint32_t currentFoundMessageIndex(int contentType) const;
    UCC::UI::AMessage* nextFoundMessage(int contentType);
    UCC::UI::AMessage* previousFoundMessage(int contentType);
    TeamChatSearches& searches() { return *m_searches; }

    void setParticipantListener(TeamChatParticipantListener* listener) { m_participantListener = listener; }
    TeamChatParticipantListener* participantListener() const { return m_participantListener; }

    const Name& name() const { return m_name; }
    const UCC::MRSInfo& recentMRS() const { return m_recentMRS; }
    bool callBusy() const { return m_callBusy; }
    bool historyLoaded() const { return m_historyLoaded; }
    const std::map<uint64_t, UCC::UserCallState>& userCallStates() const { return m_userCallStates; }
    TeamClient* client() const { return m_client; }
    uint64_t myUID() const { return m_myUID; }
    // A private chat whose peer is a telephone number.
    bool isSMS() const;
    // Takes the display name again from the current sources (translations, users, phone contacts).
    void recomputeName();

    // Set and read by the chat's page objects; counted, so that it stays valid after the history let it go.
    RefObj::Ptr<UCC::UI::AMessage> editingMessage;

    // The chat model's events.
    void doCreate() override;
    UCC::UI::AMessage* createMessage(const UCC::UI::MessageInfo& info) override;
    void onMemberAdded(UCC::UI::AMember* member) override;
    void onMemberRemoved(UCC::UI::AMember* member) override;
    void onTypingChanged(UCC::UI::AMember* member) override;
    void onMRSChanged(UCC::UI::AMember* member) override;
    void onMyMRSUpdated() override;
    void onChatConfigChanged() override;
    void onGuestAdded(UCC::UI::AGuest* guest) override;
    void onGuestUpdated(UCC::UI::AGuest* guest) override;
    void onGuestRemoved(UCC::UI::AGuest* guest) override;
    void onStarted() override;
    void onLoadHistoryFailed(uint32_t code, const std::string& text) override;
    void onHistoryLoaded(uint32_t count) override;
    void onTitleChanged() override;
    void onFavoritesChanged() override;
    void onActiveChanged() override;
    void onNewMessage(UCC::UI::AMessage* message, bool fromHistory) override;
    void onMessageSent(UCC::UI::AMessage* message, uint64_t timestamp) override;
    void onMessageChanged(UCC::UI::AMessage* message, uint32_t what) override;
    void onStartCallFail(UCC::UI::ACallInfo* call, uint32_t code, const std::string& text) override;
    void onCallStarted(UCC::UI::ACallInfo* call, UCC::UI::AChat* callChat) override;
    void onCallUpdated(UCC::UI::ACallInfo* call) override;
    void onCallFinished(UCC::UI::ACallInfo* call) override;
    void onUserCallState(uint64_t uid, int state) override;
    void onChatRemoved() override;

    // Main thread. The chat's thumbnails that hold a loaded picture, one entry each; the chat page lets their
    // pictures go together. Defined apart (cvn_app_teamchat_pictures).
    void addPictureThumbnailRef(std::shared_ptr<IPooledPicture> thumbnail);
    void releasePictureThumbnails();
    size_t pictureThumbnailCount() const { return pictureThumbnails.size(); }

protected:
    // Recomputed from the chat model on its events; a chat that hears none (a test's) may set it.
    Name m_name;
    std::set<std::shared_ptr<IPooledPicture>> pictureThumbnails;

private:
    // The history that paging shows.
    UCC::UI::MessagesHistory& shownHistory();
    // True while a search's found history is open; result is then the one paging shows, or null when its
    // search has no current found message yet.
    bool searchShown(TeamChatSearchResult** result);
    void notifyDraftChanged();

    TeamClientListener* m_listener;
    TeamChatParticipantListener* m_participantListener = nullptr;
    TeamClient* m_client;
    std::map<uint64_t, UCC::UserCallState> m_userCallStates;
    uint64_t m_myUID;
    RefObj::Ptr<Timer> m_busyTimer;
    bool m_callBusy = false;
    UCC::MRSInfo m_recentMRS;
    std::map<uint64_t, std::vector<uint64_t>> m_usersReadMessage;
    std::unique_ptr<DraftInfo> m_draft;
    bool m_historyLoaded = false;
    std::unique_ptr<TeamChatSearches> m_searches;
};

}  // namespace Team
