/*
 * Checks which side a ChatAttendee takes its id and name from, with a chat of four members, one
 * guest and attendees built from small records. SetUp gives one member a profile name, empties the
 * others and installs a name source that knows just the own account, so the table's rows reach the
 * different branches of name(). Each row builds a pair and compares its id, its name and whether
 * the attendee was kept.
 */
#include "TeamchatController/InMeeting/ChatAttendee.h"

#include "Meeting/Attendee/ConferenceAttendee.h"
#include "Teamchat/Chats/ChatUtils.h"
#include "TeamchatTesting.h"
#include "cvn_libucc_ui/UCC/UI/AGuest.h"
#include "cvn_libucc_ui/UCC/UI/AGuestInfo.h"
#include "cvn_libucc_ui/UCC/UI/AMember.h"
#include "cvn_libucc_ui/UCC/UI/AUser.h"
#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace chat_attendee_test {

using namespace teamchat_testing;
using Meeting::Attendee::ConferenceAttendee;

// The three ids differ in where a name can come from: the profile, nowhere, and the own-name
// source.
constexpr uint64_t kNamed = 3101;
constexpr uint64_t kUnnamed = 3102;
// The signed-in account's subscription id.
constexpr uint64_t kOwn = 3103;

// An empty name still gives a real attendee, one that answers with an empty display name.
std::shared_ptr<ConferenceAttendee> attendeeNamed(const std::string& name) {
    rz::meeting::MeetingAttendeeData record;
    record.alive = true;
    record.sessionId = rz::types::SessionId(500);
    record.primaryIdentifier = name;
    return std::make_shared<ConferenceAttendee>(record);
}

class ChatAttendeeTest : public TeamClientFixture {
protected:
    void SetUp() override {
        TeamClientFixture::SetUp();
        // A fatal assertion leaves just the function it is in, so a failed base SetUp has to be
        // noticed here before its client is used.
        if (HasFatalFailure()) return;
        chat = listChat(UCP::ChatID(0x2000000000000000ull, 31), 2, {kMe, kNamed, kUnnamed, kOwn});
        ASSERT_NE(chat, nullptr);
        for (UCC::UI::AMember* m = chat->firstMember(); m; m = m->next) {
            // With the profile name emptied, name() has to go on to the name source for everyone
            // but kNamed.
            m->user->info()->info.displayName = m->user->uid() == kNamed ? "Named Member" : "";
            members[m->user->uid()] = m;
        }
        Team::ChatUtils::NameSources sources;
        // Answering for kOwn alone is what separates the own unnamed member from the other unnamed
        // one.
        sources.ownName = [](const std::string& uid) {
            return uid == Team::ChatUtils::UID_2_STR(kOwn) ? std::string("My Profile") : std::string();
        };
        Team::ChatUtils::setNameSources(sources);

        RefObj::Ptr<UCC::UI::AGuestInfo> info(new UCC::UI::AGuestInfo(UCC::UserChatID{UCP::ChatID(), kMe}, 77));
        UCC::GuestInfo given;
        given.identifier = "77";
        given.name = "Guest Seventy-Seven";
        info->syncInfo(given);
        guest = RefObj::Ptr<UCC::UI::AGuest>(new UCC::UI::AGuest(info.get()));
    }
    void TearDown() override {
        // The guest is let go before the base fixture tears down, and the name source is put back
        // because it is not part of the fixture and would reach later tests.
        guest.reset();
        Team::ChatUtils::resetNameSources();
        TeamClientFixture::TearDown();
    }

    Team::TeamChat* chat = nullptr;
    std::map<uint64_t, UCC::UI::AMember*> members;
    RefObj::Ptr<UCC::UI::AGuest> guest;
};

TEST_F(ChatAttendeeTest, IdComesFromTheChatSideAndTheNameFromTheMeetingFirst) {
    ASSERT_EQ(members.size(), 4u);
    struct Case {
        const char* what;
        UCC::UI::AMember* member;
        bool asGuest;
        std::shared_ptr<ConferenceAttendee> attendee;
        std::string id, name;
        bool keepsAttendee;
    };
    const auto silent = attendeeNamed("");
    const Case cases[] = {
        {"member in the meeting", members[kNamed], false, attendeeNamed("Pat in the meeting"),
         Team::ChatUtils::UID_2_STR(kNamed), "Pat in the meeting", true},
        {"an attendee's empty name is kept", members[kNamed], false, silent, Team::ChatUtils::UID_2_STR(kNamed), "",
         true},
        {"member alone", members[kNamed], false, nullptr, Team::ChatUtils::UID_2_STR(kNamed), "Named Member", false},
        {"own unnamed member", members[kOwn], false, nullptr, Team::ChatUtils::UID_2_STR(kOwn), "My Profile", false},
        {"other unnamed member", members[kUnnamed], false, nullptr, Team::ChatUtils::UID_2_STR(kUnnamed), "", false},
        {"guest in the meeting", nullptr, true, attendeeNamed("Guest as attendee"), "77", "Guest as attendee", true},
        {"guest alone", nullptr, true, nullptr, "77", "Guest Seventy-Seven", false},
        {"no member keeps no attendee", nullptr, false, attendeeNamed("Lost"), "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The last row passes a null member to the member constructor; the null guest needs the
        // separate check after the loop.
        const Team::ChatAttendee made =
            c.asGuest ? Team::ChatAttendee(guest.get(), c.attendee) : Team::ChatAttendee(c.member, c.attendee);
        EXPECT_EQ(made.id(), c.id);
        EXPECT_EQ(made.name(), c.name);
        EXPECT_EQ(made.attendee != nullptr, c.keepsAttendee);
    }
    // The cast picks the guest constructor, as a bare nullptr would fit both and not compile.
    EXPECT_EQ(Team::ChatAttendee(static_cast<UCC::UI::AGuest*>(nullptr), attendeeNamed("Lost")).attendee, nullptr);
}

}  // namespace chat_attendee_test
