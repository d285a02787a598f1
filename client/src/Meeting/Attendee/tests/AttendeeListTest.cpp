/*
 * Checks which rows an attendee list builds, using a session joined to a fake conference server.
 * Every test goes through meeting(), which joins, starts the attendee manager, waits until the
 * given attendees are announced and only then creates the list. A test then changes a filter, a
 * header or the server's state and calls update(), because the rows are read back only after that
 * call. Its result tells whether the list was rebuilt.
 */
#include "Meeting/Attendee/AttendeeList.h"

#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Attendee/ConferenceLobbyController.h"
#include "Meeting/Attendee/LobbyHeader.h"

#include "RealSessionFixture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using Meeting::Attendee::AttendeeList;
using Meeting::Attendee::Filter;
using Meeting::Attendee::ID;
using Bridge = cvn::testing::FakeConferenceServer;
using namespace std::chrono_literals;

// Joins the rows as space-separated type:id pairs, so that content and order compare as one
// string. For example "3:0 0:911" is lobby header 0 followed by attendee 911, and a list without
// rows gives an empty string.
std::string rows(const AttendeeList& list) {
    std::string out;
    for (uint32_t i = 0; i < list.getItemCount(); ++i) {
        const ID id = list.getItemAt(i);
        out += (out.empty() ? "" : " ") + std::to_string(id.type) + ":" + std::to_string(id.id);
    }
    return out;
}

class AttendeeListTest : public cvn::testing::RealSessionTest {
protected:
    // The local user in the meeting with these attendees; `waiting` of them in the lobby.
    void meeting(bool host, std::vector<Bridge::Attendee> attendees,
                 std::optional<rz::types::LobbyMode> lobbyMode = std::nullopt) {
        ASSERT_TRUE(join(host));
        conference->host = host;
        manager = startAttendees(Bridge::Options().firstConnectionId);
        int joined = 0;
        // Connected before the attendees are added, since a join announced earlier would be missed
        // and the wait below would run out.
        boost::signals2::scoped_connection c = manager->participantJoined.connect([&](auto) { ++joined; });
        for (const auto& a : attendees) server.addAttendee(a);
        ASSERT_TRUE(pumpUntil([&] { return joined == int(attendees.size()); }));
        if (lobbyMode)
            conference->lobby =
                std::make_shared<Meeting::Attendee::ConferenceLobbyController>(nullptr, host, lobbyMode);
        list = std::make_shared<AttendeeList>(manager);
    }

    void TearDown() override {
        list.reset();
        conference->lobby.reset();
        RealSessionTest::TearDown();
    }

    std::shared_ptr<Meeting::Attendee::AttendeeManager> manager;
    std::shared_ptr<AttendeeList> list;
};

TEST_F(AttendeeListTest, SearchAndReactionFilterTheRows) {
    meeting(true, {{902, "Bob Stone"}, {901, "Ann Lee"}, {903, "Carla Lee"}});
    EXPECT_TRUE(list->update());
    // In the speaker order: by name.
    EXPECT_EQ(rows(*list), "0:901 0:902 0:903");
    EXPECT_EQ(list->getTotalCount(), 3u);
    // An index just past the last row gives a default ID.
    EXPECT_EQ(list->getItemAt(3), ID{});
    EXPECT_FALSE(list->update()) << "nothing changed";

    server.sendToAll("NOTIFY-TELEMOJI 902:2");
    // The condition never holds, so this just delivers what arrives during 200 ms; there is no
    // change of the rows to wait for.
    pumpUntil([] { return false; }, 200ms);
    EXPECT_FALSE(list->update()) << "a reaction matters only to a reaction filter";

    struct Case {
        std::optional<std::string> name;
        std::optional<int32_t> reaction;
        const char* rows;
    };
    // Name and reaction must both match: "lee" with reaction 2 leaves nothing, as only Bob Stone
    // reacted with 2. Case is ignored ("ANN" finds Ann Lee), and reaction 0 filters nothing out.
    const Case cases[] = {
        {"lee", std::nullopt, "0:901 0:903"},
        {"ANN", std::nullopt, "0:901"},
        {"zzz", std::nullopt, ""},
        {"", 2, "0:902"},
        {"lee", 2, ""},
        {"", 0, "0:901 0:902 0:903"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        Filter f;
        f.name = c.name;
        f.reaction = c.reaction;
        list->setFilter(f);
        EXPECT_TRUE(list->update());
        EXPECT_EQ(rows(*list), c.rows);
    }
    // An empty filter still asks for a rebuild.
    list->setFilter({});
    EXPECT_TRUE(list->update());
}

TEST_F(AttendeeListTest, AHostUnderAWaitingListSeesLobbyHeaders) {
    Bridge::Attendee waitingA{911, "Wait A"}, waitingB{912, "Wait B"};
    waitingA.inLobby = waitingB.inLobby = true;
    meeting(true, {waitingA, waitingB, {913, "Inside"}}, rz::types::LobbyMode::Wait);
    ASSERT_TRUE(conference->lobby->waitingListHost);
    EXPECT_TRUE(list->update());
    // Header 0 leads the two who wait and header 1 the one inside. The host has no row.
    EXPECT_EQ(rows(*list), "3:0 0:911 0:912 3:1 0:913");
    EXPECT_EQ(list->getLobbyHeader(0)->getCount(), 2u);
    EXPECT_EQ(list->getLobbyHeader(1)->getCount(), 1u);

    // Collapsing both sections hides their attendees but keeps the headers, so five rows become
    // two.
    list->toggleLobbyHeader(0);
    list->toggleLobbyHeader(1);
    EXPECT_TRUE(list->update());
    EXPECT_EQ(rows(*list), "3:0 3:1");
    EXPECT_FALSE(list->getLobbyHeader(0)->isExpanded());
    EXPECT_FALSE(list->getLobbyHeader(2));
}

TEST_F(AttendeeListTest, AParticipantUnderAWaitingListDoesNotSeeWhoWaits) {
    Bridge::Attendee waiting{921, "Waiting"};
    waiting.inLobby = true;
    meeting(false, {waiting, {922, "Inside"}}, rz::types::LobbyMode::Wait);
    ASSERT_TRUE(conference->lobby->waitingListParticipant);
    // Participants see the others only while the conference shows everyone.
    EXPECT_TRUE(list->update());
    EXPECT_EQ(rows(*list), "");
    server.sendToAll("NOTIFY-ATTRIBUTES conference_show_attendees=all");
    ASSERT_TRUE(pumpUntil([&] { return manager->getState().displayAll; }));
    EXPECT_TRUE(list->update());
    // The one inside and the local user, never the one waiting.
    std::set<uint64_t> shown;
    for (uint32_t i = 0; i < list->getItemCount(); ++i) shown.insert(list->getItemAt(i).id);
    // Compared as a set because the order of the two rows does not matter here.
    EXPECT_EQ(shown, (std::set<uint64_t>{922, Bridge::Options().firstConnectionId}));
    EXPECT_FALSE(list->getLobbyHeader(0)->getCount());
}

}  // namespace
