#pragma once

#include "Teamchat/TeamChat.h"
#include "TeamchatController/InMeeting/ChatAttendee.h"

#include "cvn_common/RefObj.h"
#include "cvn_platform_uikit/Om.h"
#include "cvn_platform_uikit/Value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace UCC::UI {
class AGuest;
class AMember;
class AMessage;
}  // namespace UCC::UI

namespace Screen {
class IScreenController;
}
namespace sciter {
// An array's elements as texts, in order; any other value gives an empty list.
void getter(const value& v, std::vector<std::string>* out);
}  // namespace sciter

namespace OM {

class ChatGallery;

// The script object of one team chat. It holds the chat record for its whole life (also after the chat left the
// list) and keeps almost no state: every member reads or drives the chat and the team-chat controller afresh.
// Several objects may stand for one chat; the newest holds the chat's participant listener slot. Main thread only.
class Chat : public sciter::om::asset<Chat>, public Team::TeamChatParticipantListener {
public:
    explicit Chat(Team::TeamChat* chat);
    ~Chat() override;

    som_passport_t* asset_get_passport() const override;

    void onTeamChatMemberRemoved(Team::TeamChat* chat, UCC::UI::AMember* member) override;
    void onTeamChatGuestRemoved(Team::TeamChat* chat, UCC::UI::AGuest* guest) override;

    Team::TeamChat* teamChat() const { return chat.get(); }

    // The meeting object's attendee chat: `held` while it still shows the team-chat controller's meeting chat, a new
    // object over that chat once it is another; `held` (undefined for none) while there is no meeting chat.
    static sciter::value meetingChatObject(const sciter::value& held);
    // The screen whose confirmation box a conversation's deletion waits on; empty or null: a deletion that asks
    // first does nothing.
    static std::function<std::shared_ptr<::Screen::IScreenController>()> screenCommands;

    // What the addressee rules read of the running meeting, taken afresh at each call.
    struct MeetingSide {
        int state = 0;
        bool conference = false;
        bool host = false;
        // The conference's chat-policy bits.
        uint32_t policy = 0;
        // The local participant's room, as the conference and as the local attendee have it.
        int room = -1;
        int selfRoom = -1;
        uint32_t selfSession = 0;
        // Participants see every attendee of their room, not only those presenting.
        bool showAll = true;
        bool hasRooms = false;
    };
    static MeetingSide meetingSide();
    // May the user (me) address the attendee privately under the policy mask.
    static bool attendeeVisible(const Team::ChatAttendee& attendee, uint32_t mask, uint64_t me,
                                const MeetingSide& side);
    // The audience of a message without addressee.
    static const char* defaultAttendeeLabel(const MeetingSide& side);

    // The meeting side's way in: pairing a meeting attendee with this chat's member or guest and selecting it.
    Team::ChatAttendee conferenceAttToChatAtt(const std::shared_ptr<Meeting::Attendee::ConferenceAttendee>& attendee);
    bool selectConferenceAttendee(const std::shared_ptr<Meeting::Attendee::ConferenceAttendee>& attendee);
    sciter::value defaultAttendee();
    bool isVisibleAttendee(const Team::ChatAttendee& attendee, uint32_t mask);

    // The selection that the attendee members make, for tests of the lifetime rules.
    void selectAttendeeForTesting(const Team::ChatAttendee& attendee) { setSelectedAttendee(attendee); }
    const Team::ChatAttendee& selectedAttendeeForTesting() { return currentSelectedAttendee(); }
    std::pair<int32_t, int32_t> presentedRangeForTesting() const { return {firstPresented, lastPresented}; }

private:
    // The selection after departures: a member or guest that is no longer in the chat is let go here, so that an
    // object without the listener slot learns of departures too.
    const Team::ChatAttendee& currentSelectedAttendee();
    // Takes counted references on the member or guest, so a selection never names a released participant.
    void setSelectedAttendee(const Team::ChatAttendee& attendee);
    void clearSelectedAttendee();

    // Lifetime and visibility.
    void presented(int first, int last);
    sciter::value resetUnreadMessages();
    sciter::value setVisible(bool visible);
    // Sends "chat-change" and "unread-messages-count-change" for the chat.
    void notifyChatAndUnread();

    // Records: identity, paging and members.
    sciter::value recordAt(unsigned index);
    // The records from `first` on, at most `count` (undefined in place of one the chat cannot give): a list's run
    // of views in one call of the page instead of one call each.
    sciter::value recordsAt(unsigned first, unsigned count);
    bool fetchRecordsBefore(unsigned count);
    bool fetchRecordsAfter(unsigned count);
    sciter::value indexOfRecordByKey(std::string key);
    sciter::value messageBy(std::string key);
    unsigned recordCount();
    bool mayHaveRecordsBefore();
    bool mayHaveRecordsAfter();
    std::string id();
    std::string title();
    sciter::value name();
    int position();
    unsigned runtimeId();
    bool isGroup();
    bool isPrivate();
    bool isRoom();
    bool isSMS();
    bool isConference();
    std::string phoneNumber();
    unsigned unreadMessagesCount();
    sciter::value members();
    sciter::value notMembers();
    sciter::value type();
    unsigned lastUpdateSeconds();
    bool isInChat();
    // Rebuilds the record list when its ends no longer are the chat's first and last message.
    void vectorize();

    // Sending, editing, reactions and typing.
    sciter::value sendMessage(sciter::value message);
    bool deleteMessage(sciter::value message);
    sciter::value sendTypingNotification(int seconds);
    sciter::value setEditingMessage(std::string messageId);
    sciter::value reactToMessage(sciter::value message, sciter::value code);
    sciter::value recentMessage();
    sciter::value recentEditableMessage();
    sciter::value editingMessage();
    // The chat's editing message while its history still holds it; let go once it left.
    UCC::UI::AMessage* currentEditingMessage();

    // Drafts.
    sciter::value updateDraft(sciter::value draft);
    sciter::value draft();

    // Attachments and read receipts.
    sciter::value launchAttachment(std::string attachmentId);
    sciter::value saveAttachment(std::string attachmentId, std::string path);
    sciter::value cancelAttachment(std::string attachmentId);
    sciter::value messageReadMembers(sciter::value message);
    sciter::value lastMessageReaders(sciter::value message);
    // lastMessageReaders of each message of an array, in one call.
    sciter::value lastMessageReadersOf(sciter::value messages);
    void releasePictureThumbnails();

    // Calls.
    sciter::value startCall(bool video, bool second);
    sciter::value joinCall(bool video, bool second);
    sciter::value drop(bool flag);
    sciter::value call();

    // Attendees of a chat call.
    sciter::value selectAttendee(std::string attendeeId);
    sciter::value selectAttendeeByUID(std::string userId);
    sciter::value loadAttendees(bool flag);
    sciter::value attendees();
    sciter::value selectedAttendee();
    sciter::value attendeeCount();

    // Membership, favourites, mute and policy.
    sciter::value leave();
    sciter::value addToFavorites();
    sciter::value removeFromFavorites();
    sciter::value mute();
    sciter::value unmute();
    sciter::value addUsers(std::vector<std::string> userIds);
    sciter::value removeUser(std::string userId);
    sciter::value findUsers(std::string text, bool first, bool second, bool third);
    void setTitle(std::string title);
    sciter::value blocked();
    sciter::value attachmentsEnabled();
    sciter::value policy();
    sciter::value isFavorite();
    sciter::value isMuted();
    sciter::value isMe();
    sciter::value peerUser();
    sciter::value gallery();
    void setMutedAndAnnounce(bool muted);

    // Search.
    void searchInChat(std::string text, unsigned count, std::string contentType, std::string extensionFilter);
    void searchClose(std::string contentType);
    void openSearchHistory(std::string contentType, std::string timestamp);
    sciter::value foundMessagesCount(std::string contentType);
    sciter::value currentFoundMessage(std::string contentType);
    sciter::value currentFoundMessageIndex(std::string contentType);
    sciter::value nextFoundMessage(std::string contentType);
    sciter::value previousFoundMessage(std::string contentType);
    sciter::value textToSearch();
    // A found message as the message list reads it; undefined for none.
    sciter::value foundMessageValue(UCC::UI::AMessage* message);

    RefObj::Ptr<Team::TeamChat> chat;
    // The chat's messages in record order, one reference each; rebuilt when it no longer matches the chat.
    std::vector<RefObj::Ptr<UCC::UI::AMessage>> records;
    // The histories' insertion count when records was last built.
    uint64_t recordsInsertions = 0;
    // Written only by presented(); the message list's last reported range.
    int32_t firstPresented = 0;
    int32_t lastPresented = -1;
    sciter::value attendeeList;
    Team::ChatAttendee selection{static_cast<UCC::UI::AMember*>(nullptr), nullptr};
    RefObj::Ptr<UCC::UI::AMember> selectedMemberRef;
    RefObj::Ptr<UCC::UI::AGuest> selectedGuestRef;
    std::string searchText;
    // Made on the first read of `gallery`; shared with the scripts that read it.
    sciter::om::hasset<ChatGallery> galleryObject;
};

}  // namespace OM
