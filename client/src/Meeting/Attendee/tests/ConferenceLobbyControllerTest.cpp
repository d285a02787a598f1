/*
 * Runs the lobby controller as a host against the fake conference server and checks how it admits
 * or rejects a full waiting list in batches. A helper fills the lobby, creates the controller and
 * records its batch status at each change signal. The tests then move the clock by hand and
 * compare the commands the server received with the recorded statuses. The last test builds its
 * own controller and follows the lobby mode instead.
 */
#include "Meeting/Attendee/ConferenceLobbyController.h"

#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Attendee/AttendeesQuery.h"

#include "RealSessionFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

using Meeting::Attendee::BatchStatus;
using Meeting::Attendee::ConferenceLobbyController;
using namespace std::chrono_literals;

class ConferenceLobbyControllerTest : public cvn::testing::RealSessionTest {
protected:
    // The host in the meeting and `waiting` attendees in its lobby.
    void hostWithLobby(uint32_t waiting) {
        ASSERT_TRUE(join(true));
        conference->host = true;
        manager = startAttendees(cvn::testing::FakeConferenceServer::Options().firstConnectionId);
        for (uint32_t i = 0; i < waiting; ++i) {
            cvn::testing::FakeConferenceServer::Attendee a{800 + i, "Guest " + std::to_string(i)};
            a.inLobby = true;
            server.addAttendee(a);
        }
        // The controller is made only once the whole lobby is known here, so a batch started next
        // counts every guest.
        ASSERT_TRUE(
            pumpUntil([&] { return Meeting::Attendee::AttendeesQuery::getInLobbyAttendees().size() == waiting; }));
        lobby = std::make_unique<ConferenceLobbyController>(conference->subscription, true, rz::types::LobbyMode::Wait);
        // Stores a copy of the status at each signal, so the tests can check the steps in between
        // and not just the last state.
        connection = lobby->changed.connect([this] { seen.push_back(lobby->batchStatus); });
    }

    size_t sent(const std::string& keyword) const {
        const auto lines = server.clientLines();
        // The space after the keyword keeps longer keywords that begin the same way out of the
        // count.
        return size_t(std::count_if(lines.begin(), lines.end(),
                                    [&](const std::string& l) { return l.rfind(keyword + " ", 0) == 0; }));
    }

    std::shared_ptr<Meeting::Attendee::AttendeeManager> manager;
    std::unique_ptr<ConferenceLobbyController> lobby;
    boost::signals2::scoped_connection connection;
    std::vector<BatchStatus> seen;
};

TEST_F(ConferenceLobbyControllerTest, AdmitAllGoesTenPerStepAfterEachPause) {
    hostWithLobby(25);
    EXPECT_TRUE(lobby->waitingListHost);
    EXPECT_FALSE(lobby->waitingListParticipant);

    lobby->admitAll();
    beat();
    // The values read as running, done, total and admitting. The first signal comes before any
    // command is sent, hence 0 of 25.
    EXPECT_EQ(seen, (std::vector<BatchStatus>{{true, 0, 25, true}}));
    // A second batch is refused while this one runs.
    lobby->rejectAll();
    EXPECT_TRUE(lobby->batchStatus.admit);

    // Totals after each step: 25 guests go as 10, 10 and 5.
    const size_t expected[] = {10, 20, 25};
    for (size_t step = 0; step < 3; ++step) {
        SCOPED_TRACE(step);
        // The pause ends between 900 and 960 ms, so at 900 ms the count is still that of the step
        // before: 0, 10, then 20.
        advance(900ms);
        EXPECT_EQ(sent("LOBBY-ADMIT"), step * 10) << "the pause is not over";
        advance(60ms);
        EXPECT_TRUE(pumpUntil([&] { return sent("LOBBY-ADMIT") == expected[step]; }));
    }
    // The last step does not report 25 of 25: the status goes straight back to idle and only the
    // direction stays.
    EXPECT_EQ(seen, (std::vector<BatchStatus>{
                        {true, 0, 25, true}, {true, 10, 25, true}, {true, 20, 25, true}, {false, 0, 0, true}}));
    EXPECT_EQ(sent("LOBBY-REJECT"), 0u);
    // The bridge admitted everyone: the waiting list empties.
    EXPECT_TRUE(pumpUntil([] { return Meeting::Attendee::AttendeesQuery::getInLobbyAttendees().empty(); }));
}

TEST_F(ConferenceLobbyControllerTest, CancelStopsTheBatchAtOnce) {
    hostWithLobby(25);
    lobby->rejectAll();
    beat();
    advance(960ms);
    ASSERT_TRUE(pumpUntil([&] { return sent("LOBBY-REJECT") == 10; }));
    lobby->cancelAdmitReject();
    // Checked without running the loop, so the cancel must reset the status within the call
    // itself.
    EXPECT_EQ(lobby->batchStatus, (BatchStatus{false, 0, 0, false}));
    // Three more pauses would be enough for the 15 guests left, who need two steps.
    for (int i = 0; i < 3; ++i) advance(960ms);
    // The condition is never true, so this just gives late commands 200 ms to arrive before the
    // count is checked.
    pumpUntil([] { return false; }, 200ms);
    EXPECT_EQ(sent("LOBBY-REJECT"), 10u);
    EXPECT_EQ(async::active_tasks(), 1u) << "only the attendee manager's count throttle is left";
}

TEST_F(ConferenceLobbyControllerTest, WaitingListFlagsFollowModeAndRole) {
    ASSERT_TRUE(join(true));
    conference->host = true;
    ConferenceLobbyController lobbyOf(nullptr, true, rz::types::LobbyMode::Wait);
    EXPECT_TRUE(lobbyOf.waitingListHost);
    int changes = 0;
    boost::signals2::scoped_connection c = lobbyOf.changed.connect([&] { ++changes; });
    // The mode change comes from the server. It must clear both flags and signal once.
    server.send("NOTIFY-LOBBY-MODE reject");
    ASSERT_TRUE(pumpUntil([&] { return changes == 1; }));
    EXPECT_FALSE(lobbyOf.waitingListHost || lobbyOf.waitingListParticipant);
}

}  // namespace
