#include "OM/Chat/Chat.h"

#include "Teamchat/TeamChat.h"

#include "RealSessionFixture.h"
#include "cvn_common/ASIO/Processor.h"
#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AClient.h"
#include "cvn_libucc_ui/UCC/UI/AGuestInfo.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_platform_mainloop/MainThread.h"
#include "cvn_platform_uikit/Backend.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace chat_attendees_session_test {

using cvn::uikit::Kit;
using sciter::value;
using Bridge = cvn::testing::FakeConferenceServer;

constexpr uint64_t kMe = 1001;
const UCP::ChatID kMeetingChatId((uint64_t(3) << 60) | 123456789, 0);

class GuestsClient final : public UCC::UI::AClient {
public:
    explicit GuestsClient(boost::asio::io_context& io) : AClient(io, 0, "") {}
    UCC::UI::APersona* createPersona(uint64_t uid) override { return new UCC::UI::APersona(netClient(), uid); }
    void ioPostUICall(const boost::function<void()>& call) override { ::post_to_main_thread(call); }
    void onConnectionChanged(UCC::ConnectionState) override {}
    void onError(UCC::Error*) override {}
};

// A meeting chat whose members and guests are attendees of a call at the fake bridge.
class ChatAttendeesSessionTest : public cvn::testing::RealSessionTest {
protected:
    void SetUp() override {
        RealSessionTest::SetUp();
        ASSERT_TRUE(join(true));
        conference->host = true;
        manager = startAttendees(Bridge::Options().firstConnectionId);
        server.addAttendee({900, "Guest 900"});
        server.addAttendee({901, "Guest 901"});
        server.addAttendee({902, "Host 902", "Moderator"});
        ASSERT_TRUE(pumpUntil([&] { return manager->getAttendeesCount() == 4; }));

        team.start();
        team.wait4Run();
        client = std::make_unique<GuestsClient>(team.ioService());
        client->init(kMe, "", false);
        RefObj::Ptr<UCC::UI::AChatInfo> info(new UCC::UI::AChatInfo(UCC::UserChatID{kMeetingChatId, kMe}, 4));
        // The bridge's callers are team users: subscription 1000 + their session id. 1902 is a member here.
        info->info.members[kMe] = UCC::MRSInfo{};
        info->info.members[1902] = UCC::MRSInfo{};
        chat = RefObj::Ptr<Team::TeamChat>(new Team::TeamChat(nullptr, info.get(), client->mainPersona(), nullptr));
        chat->doCreate();
        // Guests: the local attendee, an attendee by its plain id, one whose id text only starts with it, and
        // one who is not in the call.
        uint64_t guestId = 1;
        for (const char* id : {"41", "900", "901abc", "777"}) {
            RefObj::Ptr<UCC::UI::AGuestInfo> guest(
                new UCC::UI::AGuestInfo(UCC::UserChatID{kMeetingChatId, kMe}, guestId++));
            UCC::GuestInfo given;
            given.identifier = id;
            given.name = std::string("Guest record ") + id;
            guest->syncInfo(given);
            chat->syncGuestInfo(guest.get());
        }
        object = new OM::Chat(chat.get());
    }
    void TearDown() override {
        object = nullptr;
        chat = nullptr;
        if (client) client->destroy();
        client.reset();
        team.stop(true);
        beat();
        RealSessionTest::TearDown();
    }
    value call(const char* method, std::vector<value> args = {}) { return Kit::callMethod(object.ptr(), method, args); }
    std::vector<std::string> listedIds(const value& list) {
        std::vector<std::string> ids;
        for (size_t i = 0; i < list.length(); ++i) {
            std::string id;
            list.get_item(i).get_item("id").to_string(&id);
            ids.push_back(id);
        }
        return ids;
    }

    std::shared_ptr<Meeting::Attendee::AttendeeManager> manager;
    ASIO::Processor team{"TEAM"};
    std::unique_ptr<GuestsClient> client;
    RefObj::Ptr<Team::TeamChat> chat;
    sciter::om::hasset<OM::Chat> object;
};

TEST_F(ChatAttendeesSessionTest, TheCallsAttendeesArePairedWithTheChatsMembersAndGuestsAndSelectable) {
    using Type = rz::types::ConferenceAttributeType;
    const auto selected = [&](const char* key) {
        return Kit::getProperty(object.ptr(), "selectedAttendee").get_item(key);
    };
    // The host is offered everyone in the call but themself, members first, whatever the policy.
    conference->attributes[Type::ChatPolicy] = 0;
    const value offered = call("loadAttendees", {value(true)});
    EXPECT_EQ(listedIds(offered), (std::vector<std::string>{"", "1902", "900", "901abc"}));
    EXPECT_EQ(offered.get_item(size_t(1)).get_item("session_id"), value("902"));
    EXPECT_EQ(offered.get_item(size_t(3)).get_item("session_id"), value("901"));
    EXPECT_EQ(offered.get_item(size_t(3)).get_item("name"), value("Guest 901")) << "the meeting's name";

    // A participant: moderators need the host bit; the others of the room, while the bridge does not show every
    // attendee, only when they present.
    conference->host = false;
    struct Case {
        uint32_t policy;
        std::vector<std::string> offered;
    };
    for (const Case& c : {Case{0, {}}, Case{0x400, {}}, Case{0x800, {"1902"}}, Case{0xC00, {"1902"}}}) {
        SCOPED_TRACE(c.policy);
        conference->attributes[Type::ChatPolicy] = c.policy;
        EXPECT_EQ(listedIds(call("loadAttendees", {value(false)})), c.offered);
    }

    // A session id picks the attendee, who must be a member (a team user) or a guest named by that id.
    EXPECT_EQ(call("selectAttendee", {value("902")}), value(true));
    EXPECT_EQ(selected("id"), value("1902"));
    EXPECT_EQ(selected("session_id"), value("902"));
    EXPECT_EQ(call("selectAttendee", {value("900")}), value(false)) << "a team user who is no member";
    EXPECT_EQ(selected("id"), value(""));
    EXPECT_EQ(call("selectAttendee", {value(" 902xyz")}), value(true)) << "the leading digits";
    EXPECT_EQ(call("selectAttendee", {value("777")}), value(false)) << "nobody in the call";
    EXPECT_EQ(call("selectAttendeeByUID", {value("1902")}), value(true));
    EXPECT_EQ(selected("session_id"), value("902"));
    conference->attributes[Type::ChatPolicy] = 0x400;
    EXPECT_EQ(selected("id"), value("")) << "no longer addressable: the default entry";
    conference->attributes[Type::ChatPolicy] = 0x800;
    EXPECT_EQ(selected("id"), value("")) << "and the selection was let go";
    EXPECT_EQ(Kit::getProperty(object.ptr(), "attendeeCount"), value(6));
}

}  // namespace chat_attendees_session_test
