/*
 * Drives the director mark and the proposed mark that the attendee manager keeps, and checks both
 * who is marked and what was announced. The tests raise meeting events directly on the shared
 * event signals, or let the fake conference server answer a client request, and then wait before
 * looking. The fixture records the attendeeChanged signals for these two reasons, so each step can
 * be compared with an exact list of changes. A mark that is set and a mark that is removed are
 * announced with the same reason, so the flags and markedId() tell them apart.
 */
#include "Meeting/Attendee/DirectorManager.h"

#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Events/MeetingEvents.h"

#include "RealSessionFixture.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_meetingclient/rz/meeting/MeetingScreenSharingFeature.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace director_manager_test {

using Meeting::Attendee::ChangedReason;
using rz::types::SessionId;

// Gives each test a joined session in which attendees 905 and 907 are known to the manager and no
// change has been recorded yet.
class PresenterMarksTest : public cvn::testing::RealSessionTest {
protected:
    using Change = std::pair<uint32_t, int>;

    void SetUp() override {
        RealSessionTest::SetUp();
        ASSERT_TRUE(join(true));
        manager = startAttendees(cvn::testing::FakeConferenceServer::Options().firstConnectionId);
        server.addAttendee({905, "Ann"});
        server.addAttendee({907, "Bob"});
        // The helpers below dereference the looked-up attendee directly, so both must have arrived
        // before a test calls them.
        ASSERT_TRUE(pumpUntil([&] {
            return manager->getConferenceAttendee(SessionId(905)) && manager->getConferenceAttendee(SessionId(907));
        }));
        // Connected once both attendees are in, so their arrival leaves nothing in the list. Other
        // reasons are dropped because the tests compare whole lists.
        connection = manager->attendeeChanged.connect([this](SessionId id, ChangedReason reason) {
            if (reason == Meeting::Attendee::Director || reason == Meeting::Attendee::Proposed)
                changes.emplace_back(id.value(), static_cast<int>(reason));
        });
    }
    void TearDown() override {
        // The slot captures this, so it is cut off first; the manager then goes while the session
        // of the base fixture is still up.
        connection.disconnect();
        manager.reset();
        RealSessionTest::TearDown();
    }

    static Meeting::MeetingEvents& events() { return Meeting::getMeetingEvents(); }
    bool director(uint32_t id) { return manager->getConferenceAttendee(SessionId(id))->isDirector(); }
    bool proposed(uint32_t id) { return manager->getConferenceAttendee(SessionId(id))->isProposed(); }
    // Hands over the changes since the last call and leaves the list empty. A call whose result is
    // dropped serves to forget the preparation of a test.
    std::vector<Change> taken() { return std::exchange(changes, {}); }

    std::shared_ptr<Meeting::Attendee::AttendeeManager> manager;
    boost::signals2::connection connection;
    std::vector<Change> changes;
};

TEST_F(PresenterMarksTest, DirectorFollowsRemoteControlGrantsAndEnds) {
    // Returns the event as a closure to be raised later. It copies the id and the status, because
    // the table outlives the call to promote.
    const auto promote = [](uint32_t director, unsigned status) {
        return [=] {
            events().screenSharing.screenSharingDirectorPromoteStatus(SessionId(41), SessionId(director), status);
        };
    };
    // A marked of 0 stands for nobody, and told holds the expected changes in the order they are
    // announced.
    struct Step {
        const char* what;
        std::function<void()> event;
        uint32_t marked;
        std::vector<Change> told;
    };
    const int D = Meeting::Attendee::Director;
    // The rows build on each other, each starting from the mark the one before left. Status 2
    // grants and 4 ends, while 3 changes nothing. When 907 takes over from 905, the loser is
    // announced before the winner. A grant to id 0 leaves 907 marked, and a second end is silent
    // because no mark is left to remove.
    const std::vector<Step> steps = {
        {"granted to 905", promote(905, 2), 905, {{905, D}}},
        {"granted to 907 moves the mark", promote(907, 2), 907, {{905, D}, {907, D}}},
        {"another status", promote(905, 3), 907, {}},
        {"granted to nobody", promote(0, 2), 907, {}},
        {"ended", promote(907, 4), 0, {{907, D}}},
        {"ended again", promote(907, 4), 0, {}},
        {"granted to 905 again", promote(905, 2), 905, {{905, D}}},
        {"a new share starts", [] { events().screenSharing.screenSharingStarted(); }, 0, {{905, D}}},
        {"granted to a stranger", promote(999, 2), 0, {}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.event();
        beat();
        EXPECT_EQ(manager->getDirectorManager().markedId().value(), step.marked);
        EXPECT_EQ(taken(), step.told);
        // The flags on the attendees must agree with the manager's single id, so at most one of
        // the two is director at a time.
        EXPECT_EQ(director(905), step.marked == 905);
        EXPECT_EQ(director(907), step.marked == 907);
    }
}

TEST_F(PresenterMarksTest, DirectorIsNeverThePresenterNorMarkedWithoutASession) {
    const int D = Meeting::Attendee::Director;
    events().screenSharing.screenSharingDirectorPromoteStatus(SessionId(41), SessionId(905), 2);
    beat();
    // The mark has to be there first; otherwise its removal below could not be told from never
    // having been set.
    ASSERT_TRUE(director(905));
    taken();
    // 907 presents: control granted to the presenter itself clears the mark and marks nobody.
    server.attendeePresents(907);
    // The client learns of the presenter from the server, so the grant must wait until the screen
    // reports 907. The screen is fetched anew on each try and may be null.
    ASSERT_TRUE(pumpUntil([] {
        const auto* screen = Meeting::Attendee::DirectorManager::getSDKScreen();
        return screen && screen->getPresenterId() == SessionId(907);
    }));
    events().screenSharing.screenSharingDirectorPromoteStatus(SessionId(907), SessionId(907), 2);
    beat();
    EXPECT_EQ(manager->getDirectorManager().markedId().value(), 0u);
    EXPECT_FALSE(director(907));
    EXPECT_EQ(taken(), (std::vector<Change>{{905, D}}));

    events().screenSharing.screenSharingDirectorPromoteStatus(SessionId(907), SessionId(905), 2);
    beat();
    ASSERT_TRUE(director(905));
    taken();
    // Without an active session nobody can be director.
    const auto session = RURevodore::instance().session();
    // Counted before close(), so that the clean-up this close brings is not already part of the
    // starting count.
    const size_t cleanUps = seen.count("cleanUp");
    session->close();
    ASSERT_TRUE(callOver(cleanUps));
    events().screenSharing.screenSharingDirectorPromoteStatus(SessionId(907), SessionId(905), 2);
    beat();
    // The grant that marked 905 a moment ago now marks nobody, and the one change told is 905
    // losing its mark.
    EXPECT_EQ(manager->getDirectorManager().markedId().value(), 0u);
    EXPECT_EQ(taken(), (std::vector<Change>{{905, D}}));
}

TEST_F(PresenterMarksTest, HostsProposalMarksTheAttendeeUntilItPresents) {
    const int P = Meeting::Attendee::Proposed;
    auto* screen = Meeting::Attendee::DirectorManager::getSDKScreen();
    ASSERT_TRUE(screen);
    // The conference passes the proposal on to everyone, the host included.
    server.passProposals(true);
    screen->promoteAsPresenter(SessionId(905));
    ASSERT_TRUE(pumpUntil([&] { return proposed(905); }));
    // The proposal must really have left the client; the mark rests on this round trip through the
    // conference.
    EXPECT_TRUE(server.clientSent("BROADCAST-PROPOSAL "));
    EXPECT_EQ(manager->getProposedManager().markedId().value(), 905u);
    EXPECT_EQ(taken(), (std::vector<Change>{{905, P}}));
    server.attendeePresents(905);
    ASSERT_TRUE(pumpUntil([&] { return !proposed(905); }));
    EXPECT_EQ(manager->getProposedManager().markedId().value(), 0u);
    // The same pair as before, this time for the mark going away when 905 starts to present.
    EXPECT_EQ(taken(), (std::vector<Change>{{905, P}}));
}

TEST_F(PresenterMarksTest, ProposalEndsWithEveryOutcomeAndNeedsAKnownAttendee) {
    const int P = Meeting::Attendee::Proposed;
    auto& s = events().screenSharing;
    // Any one of these events ends the proposal, whatever id it carries: the cancellation names 1
    // and still clears the mark of 907.
    const std::pair<const char*, std::function<void()>> outcomes[] = {
        {"share started", [&] { s.screenSharingStarted(); }},
        {"presenting started", [&] { s.screenSharingPresentingStarted(); }},
        {"promotion failed", [&] { s.screenSharingPromotionFailed(3); }},
        {"promotion timeout", [&] { s.screenSharingPromotionTimeout(SessionId(907)); }},
        {"acceptance timeout", [&] { s.screenSharingPromotionAcceptanceTimeout(); }},
        {"promotion cancelled", [&] { s.screenSharingPromotionCanceled(SessionId(1)); }},
        {"promotion stopped", [&] { s.screenSharingPromotionStopped(SessionId(907)); }},
        {"user dropped", [&] { s.screenSharingPromotionUserDropped(SessionId(907)); }},
    };
    for (const auto& [what, outcome] : outcomes) {
        SCOPED_TRACE(what);
        // Proposed afresh in each round, since the outcome of the round before has removed the
        // mark.
        s.screenSharingPresenterProposed(SessionId(907));
        beat();
        ASSERT_TRUE(proposed(907));
        // A media change of 907 while it does not present keeps the mark.
        events().bundledAttendee.onAttendeeMediaChanged(SessionId(907), 0);
        beat();
        EXPECT_TRUE(proposed(907));
        EXPECT_EQ(taken(), (std::vector<Change>{{907, P}}));
        outcome();
        beat();
        EXPECT_FALSE(proposed(907));
        EXPECT_EQ(taken(), (std::vector<Change>{{907, P}}));
    }

    // Started only after the loop, so the warning looked for below cannot stem from an earlier
    // round.
    cvn::testing::LogCapture log;
    s.screenSharingPresenterProposed(SessionId(907));
    beat();
    taken();
    // A proposal for somebody not in the meeting clears the old mark and marks nobody.
    s.screenSharingPresenterProposed(SessionId(999));
    beat();
    EXPECT_TRUE(log.contains(Log::WRN, "[attendee] Missing proposed attendee: 999"));
    EXPECT_EQ(manager->getProposedManager().markedId().value(), 0u);
    EXPECT_EQ(taken(), (std::vector<Change>{{907, P}}));
}

}  // namespace director_manager_test
