#include "Meeting/Attendee/DialOutAttendeeManager.h"

#include "Meeting/Attendee/AttendeeList.h"
#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Events/MeetingEvents.h"

#include "RealSessionFixture.h"
#include "async/TaskList.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/app/FakeTeamClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dial_out_attendee_manager_test {

using Manager = DialOutAttendeeManager;
using rz::types::DialoutState;
using rz::types::SessionId;
using namespace std::chrono_literals;

class DialOutAttendeeManagerTest : public cvn::testing::RealSessionTest {
protected:
    void SetUp() override {
        RealSessionTest::SetUp();
        team.addUser(5, "Ann Archer", "ann@example.com");
        team.addUser(6, "Bob Baker", "bob@example.com");
        team.addUser(1905, "Gus Green", "gus@example.com");
        manager = std::make_shared<Manager>(&team);
        changes = manager->changed.connect([this] { ++changed; });
    }
    void TearDown() override {
        changes.disconnect();
        if (manager) manager->stop();
        const std::weak_ptr<Manager> weak = manager;
        manager.reset();
        // A stopped manager's update task lets go of it a beat or two later: before the session and the team
        // client it listens to go, not in the next test.
        for (int i = 0; i < 20 && !weak.expired(); ++i) settle();
        EXPECT_TRUE(weak.expired()) << "the manager outlives its test";
        RealSessionTest::TearDown();
    }

    // Moves the loop's clock on in steps of one beat, so that every update runs at its time.
    void runFor(std::chrono::milliseconds total) {
        for (auto done = 0ms; done < total; done += 120ms) advance(120ms);
    }

    // A finished scheduler task is released a beat or two after its last step.
    void settle() {
        for (int i = 0; i < 3; ++i) beat();
    }

    std::optional<Manager::DialOutState> teamState(uint64_t user) const {
        const auto entry = manager->getTeamChatDialout(user);
        return entry ? std::optional(entry->state) : std::nullopt;
    }
    std::optional<Manager::DialOutState> phoneState(uint32_t id) const {
        const auto entry = manager->getPSTNDialout(SessionId(id));
        return entry ? std::optional(entry->state) : std::nullopt;
    }
    // What the SDK reports of a telephone dial-out, through the process's adaptors as the program wires them.
    void started(uint32_t id) {
        Meeting::getMeetingEvents().session.dialoutStarted(SessionId(id));
        beat();
    }
    void reported(uint32_t id, DialoutState state) {
        Meeting::getMeetingEvents().session.dialoutState(SessionId(id), state);
        beat();
    }

    cvn::testing::FakeTeamClient team;
    std::shared_ptr<Manager> manager;
    boost::signals2::connection changes;
    int changed = 0;
};

TEST_F(DialOutAttendeeManagerTest, InvitesNewUsersReinvitesListedOnesAndSkipsUnknownOnes) {
    cvn::testing::LogCapture log;
    EXPECT_EQ(manager->dialOut({5}, "{\"meeting\":1}"), 1u);
    ASSERT_EQ(team.sent().size(), 1u);
    EXPECT_EQ(team.sent()[0].toUID, 5u);
    EXPECT_EQ(team.sent()[0].data, "{\"meeting\":1}");
    EXPECT_EQ(team.sent()[0].value, 30u);
    const auto ann = manager->getTeamChatDialout(5);
    ASSERT_TRUE(ann);
    EXPECT_EQ(ann->name, "Ann Archer");
    EXPECT_EQ(ann->email, "ann@example.com");
    EXPECT_EQ(ann->inviteId, team.sent()[0].id);
    EXPECT_EQ(ann->getIdWithType(), "user_5");

    // Ann's invite still rings: nothing new goes to her; Bob is new; 77 is nobody.
    const int before = changed;
    EXPECT_EQ(manager->dialOut({5, 6, 77}, "{\"meeting\":1}"), 1u);
    EXPECT_EQ(changed, before + 1);
    EXPECT_TRUE(log.contains(Log::WRN, "[dialout] No team user found for id=77"));
    ASSERT_EQ(team.sent().size(), 2u);
    EXPECT_EQ(team.sent()[1].toUID, 6u);
    ASSERT_EQ(manager->getAll().size(), 2u);
    EXPECT_EQ(manager->getAll()[0]->id, 5u);
    EXPECT_EQ(manager->getAll()[1]->id, 6u);

    // Once Ann declined, inviting her again rings her again with a new invite.
    team.userCallState(5, 1);
    EXPECT_EQ(teamState(5), Manager::Rejected);
    EXPECT_EQ(manager->dialOut({5}, "{\"meeting\":1}"), 0u);
    EXPECT_EQ(teamState(5), Manager::Ringing);
    ASSERT_EQ(team.sent().size(), 3u);
    EXPECT_EQ(manager->getTeamChatDialout(5)->inviteId, team.sent()[2].id);
}

TEST_F(DialOutAttendeeManagerTest, EntriesWithoutAnInviteAreListedAndRingAgainWithoutSending) {
    EXPECT_EQ(manager->dialOut({5}, ""), 1u);
    team.refuseInvites(true);
    EXPECT_EQ(manager->dialOut({6}, "{}"), 1u);
    EXPECT_TRUE(team.sent().empty());
    EXPECT_TRUE(manager->getTeamChatDialout(5)->inviteId.empty());
    EXPECT_TRUE(manager->getTeamChatDialout(6)->inviteId.empty());
    team.userCallState(5, 4);
    EXPECT_EQ(teamState(5), Manager::Rejected);
    team.refuseInvites(false);
    EXPECT_EQ(manager->dialOut({5}, "{}"), 0u);
    EXPECT_EQ(teamState(5), Manager::Ringing);
    EXPECT_TRUE(team.sent().empty());
}

TEST_F(DialOutAttendeeManagerTest, WithoutATeamClientNothingIsInvited) {
    cvn::testing::LogCapture log;
    auto alone = std::make_shared<Manager>(nullptr);
    EXPECT_EQ(alone->dialOut({5, 6}, "{}"), 0u);
    EXPECT_TRUE(alone->getAll().empty());
    EXPECT_TRUE(log.contains(Log::WRN, "[dialout] No team client intance available"));

    // A client that goes away is forgotten: later invitations find none, and drops cancel nothing.
    EXPECT_EQ(manager->dialOut({5}, "{}"), 1u);
    team.willRemove();
    EXPECT_EQ(manager->dialOut({6}, "{}"), 0u);
    EXPECT_TRUE(manager->dropTeamChatDialOut(5));
    EXPECT_EQ(team.sent()[0].statuses, (std::vector<int>{1}));
}

TEST_F(DialOutAttendeeManagerTest, InviteFatesAndCallStatesMoveTheEntry) {
    struct Case {
        int status;
        std::optional<Manager::DialOutState> after;  // nullopt: removed
    };
    const Case fates[] = {{0, Manager::Ringing},  {1, Manager::Ringing}, {2, Manager::Answer},
                          {3, Manager::Rejected}, {4, std::nullopt},     {5, Manager::Expired},
                          {6, Manager::Expired},  {7, Manager::Ringing}, {42, Manager::Ringing}};
    for (const auto& c : fates) {
        SCOPED_TRACE("status " + std::to_string(c.status));
        ASSERT_EQ(manager->dialOut({5}, "{}"), 1u);
        const int before = changed;
        ASSERT_TRUE(team.inviteRemoved(team.sent().back().id, static_cast<UCC::PersonalInviteStatus>(c.status)));
        EXPECT_EQ(teamState(5), c.after);
        EXPECT_EQ(changed, before + 1);
        if (manager->getTeamChatDialout(5)) {
            EXPECT_TRUE(manager->dropTeamChatDialOut(5));
        }
    }
    // Another user's invite, or a report for nobody listed, changes nothing and says nothing.
    ASSERT_EQ(manager->dialOut({5}, "{}"), 1u);
    const int before = changed;
    team.foreignInviteRemoved(6, UCC::InviteDeclined);
    team.userCallState(6, 1);
    EXPECT_EQ(changed, before);

    struct CallState {
        int state;
        Manager::DialOutState after;
    };
    const CallState calls[] = {{0, Manager::Ringing},
                               {2, Manager::Ringing},
                               {3, Manager::Ringing},
                               {1, Manager::Rejected},
                               {4, Manager::Rejected}};
    for (const auto& c : calls) {
        SCOPED_TRACE("call state " + std::to_string(c.state));
        ASSERT_TRUE(manager->dropTeamChatDialOut(5));
        ASSERT_EQ(manager->dialOut({5}, "{}"), 1u);
        team.userCallState(5, c.state);
        EXPECT_EQ(teamState(5), c.after);
    }
}

TEST_F(DialOutAttendeeManagerTest, DroppingAnInvitationCancelsItsInvite) {
    ASSERT_EQ(manager->dialOut({5, 6}, "{}"), 2u);
    EXPECT_TRUE(manager->dropTeamChatDialOut(6));
    EXPECT_FALSE(manager->getTeamChatDialout(6));
    EXPECT_EQ(team.sent()[1].statuses, (std::vector<int>{1, 4}));
    EXPECT_EQ(team.sent()[0].statuses, (std::vector<int>{1}));
    EXPECT_EQ(team.liveInvites(), 1u);

    cvn::testing::LogCapture log;
    EXPECT_FALSE(manager->dropTeamChatDialOut(6));
    EXPECT_TRUE(log.contains(Log::WRN, "[dialout] Cannot find TeamChat dialout by ID: 6"));
    EXPECT_FALSE(manager->dropPSTNDialOut(SessionId(6)));
    EXPECT_TRUE(log.contains(Log::WRN, "[dialout] Cannot find PSTN dialout by ID: 6"));
}

TEST_F(DialOutAttendeeManagerTest, UnansweredInvitationTurnsToNoAnswerThenLeaves) {
    ASSERT_EQ(manager->dialOut({5}, "{}"), 1u);
    // More than 30 s: the first update after that (every 3 s from the invitation) says nobody answered.
    runFor(30s);
    EXPECT_EQ(teamState(5), Manager::Ringing);
    runFor(3s);
    EXPECT_EQ(teamState(5), Manager::NoAnswer);
    // Another 30 s in that state and it expires and goes in the same update.
    runFor(30s);
    EXPECT_EQ(teamState(5), Manager::NoAnswer);
    runFor(3s);
    EXPECT_EQ(teamState(5), std::nullopt);
    EXPECT_TRUE(manager->getAll().empty());
}

TEST_F(DialOutAttendeeManagerTest, TelephoneStatesFollowTheConferenceReports) {
    struct Case {
        DialoutState reported;
        Manager::DialOutState entry;
    };
    const Case cases[] = {{DialoutState::Unknown, Manager::Ringing},
                          {DialoutState::Ringing, Manager::Ringing},
                          {DialoutState::Answer, Manager::Answer},
                          {DialoutState::Confirm, Manager::Expired},
                          {DialoutState::NoConfirm, Manager::NoAnswer},
                          {DialoutState::NoAnswer, Manager::NoAnswer},
                          {DialoutState::Congestion, Manager::Failed},
                          {DialoutState::Unavailable, Manager::Failed},
                          {DialoutState::Busy, Manager::Busy},
                          {DialoutState::Cancel, Manager::Failed},
                          {static_cast<DialoutState>(42), Manager::Failed}};
    uint32_t id = 700;
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.reported));
        started(++id);
        ASSERT_EQ(phoneState(id), Manager::Ringing);
        EXPECT_EQ(manager->getPSTNDialout(SessionId(id))->getIdWithType(), "pstn_" + std::to_string(id));
        const int before = changed;
        reported(id, c.reported);
        EXPECT_EQ(phoneState(id), c.entry);
        EXPECT_EQ(changed, before + 1);
    }
    // A report for a call nobody listed changes nothing.
    const int before = changed;
    reported(999, DialoutState::Busy);
    EXPECT_EQ(changed, before);
}

TEST_F(DialOutAttendeeManagerTest, UpdateTaskRunsOnlyWhileThereAreEntriesAndRestartsAfresh) {
    // The task holds the manager while it runs.
    EXPECT_EQ(manager.use_count(), 1);
    ASSERT_EQ(manager->dialOut({5}, "{}"), 1u);
    EXPECT_EQ(manager.use_count(), 2);
    runFor(1500ms);
    EXPECT_TRUE(manager->dropTeamChatDialOut(5));
    settle();
    EXPECT_EQ(manager.use_count(), 1);

    // A new entry starts a new task: its updates come 3 s apart from now, not on the old task's beat. Accepted
    // 1.56 s later, the entry expires at the new task's update 33 s after the start (the old beat would be later).
    ASSERT_EQ(manager->dialOut({6}, "{}"), 1u);
    runFor(1560ms);
    ASSERT_TRUE(team.inviteRemoved(team.sent().back().id, UCC::InviteAccepted));
    runFor(31320ms);
    EXPECT_EQ(teamState(6), Manager::Answer);
    runFor(720ms);
    EXPECT_EQ(teamState(6), std::nullopt);
    settle();
    EXPECT_EQ(manager.use_count(), 1);

    // stop keeps the entries but ends the updates.
    ASSERT_EQ(manager->dialOut({5}, "{}"), 1u);
    manager->stop();
    settle();
    EXPECT_EQ(manager.use_count(), 1);
    runFor(70s);
    EXPECT_EQ(teamState(5), Manager::Ringing);
}

// Once the task list has let go of the update task (as a cleared list does), the task's hold can be the last on the
// manager: ending the updates must not end the manager under the call that ended them.
TEST_F(DialOutAttendeeManagerTest, EndingTheUpdatesNeverEndsTheManagerUnderItsCaller) {
    ASSERT_EQ(manager->dialOut({5}, "{}"), 1u);
    async::force_clear();
    const std::weak_ptr<Manager> weak = manager;
    Manager* const raw = manager.get();
    changes.disconnect();
    manager.reset();
    ASSERT_FALSE(weak.expired()) << "held by its update task";
    EXPECT_TRUE(raw->dropTeamChatDialOut(5));
    EXPECT_FALSE(weak.expired());
    settle();
    EXPECT_TRUE(weak.expired()) << "let go once the call is over";
}

// The telephone dial-outs through the real session at the fake conference, with the attendee model as the program
// makes it.
class DialOutAtConferenceTest : public DialOutAttendeeManagerTest {
protected:
    void SetUp() override {
        DialOutAttendeeManagerTest::SetUp();
        ASSERT_TRUE(join(true));
        model = std::make_shared<Meeting::Attendee::AttendeeManager>(SessionId(selfId()), std::list<SessionId>{},
                                                                     nullptr, &team);
        model->start(false);
        conference->attendeeManager = model;
        dialOut = model->getDialOutManager();
        ASSERT_TRUE(dialOut);
        list = std::make_unique<Meeting::Attendee::AttendeeList>(model);
    }
    void TearDown() override {
        list.reset();
        dialOut.reset();
        if (model) model->stop();
        model.reset();
        DialOutAttendeeManagerTest::TearDown();
    }
    static uint32_t selfId() { return cvn::testing::FakeConferenceServer::Options().firstConnectionId; }

    // The list's rows after a refresh.
    std::vector<Meeting::Attendee::ID> rows() {
        list->update();
        std::vector<Meeting::Attendee::ID> out;
        for (uint32_t i = 0; i < list->getItemCount(); ++i) out.push_back(list->getItemAt(i));
        return out;
    }
    void filterByName(const std::string& name) {
        Meeting::Attendee::Filter filter;
        filter.name = name;
        list->setFilter(filter);
    }
    bool hasRow(int32_t type, uint64_t id) {
        const auto r = rows();
        return std::find(r.begin(), r.end(), Meeting::Attendee::ID{type, id}) != r.end();
    }

    std::shared_ptr<Meeting::Attendee::AttendeeManager> model;
    std::shared_ptr<Manager> dialOut;
    std::unique_ptr<Meeting::Attendee::AttendeeList> list;
};

TEST_F(DialOutAtConferenceTest, ConfirmedCallIsARingingRowUntilTheNextUpdate) {
    using Meeting::Attendee::ItemType::PSTNDialOut;
    server.setNextDialoutId(900);
    ASSERT_TRUE(dialOut->PSTNDialout("15551234567", "15550001111", "123456", "Dana"));
    ASSERT_TRUE(pumpUntil([&] { return dialOut->getPSTNDialout(SessionId(900)) != nullptr; }));
    EXPECT_TRUE(server.clientSent("DIALOUT "));
    EXPECT_EQ(dialOut->getPSTNDialout(SessionId(900))->state, Manager::Ringing);
    EXPECT_FALSE(dialOut->getPSTNDialout(SessionId(900))->selfAudio);
    EXPECT_TRUE(hasRow(PSTNDialOut, 900));
    EXPECT_EQ(model->getVisualAttendeesCount(), model->getAttendeesCount() + 1);

    ASSERT_TRUE(server.dialoutState(900, "CONFIRM"));
    ASSERT_TRUE(pumpUntil([&] { return dialOut->getPSTNDialout(SessionId(900))->state == Manager::Expired; }));
    runFor(3240ms);
    EXPECT_FALSE(dialOut->getPSTNDialout(SessionId(900)));
    EXPECT_FALSE(hasRow(PSTNDialOut, 900));
}

TEST_F(DialOutAtConferenceTest, DroppingARingingCallKeepsTheRowUntilTheCallEnds) {
    using Meeting::Attendee::ItemType::PSTNDialOut;
    server.setNextDialoutId(910);
    ASSERT_TRUE(dialOut->PSTNDialout("15551234567", "15550001111", "123456", "Dana"));
    ASSERT_TRUE(pumpUntil([&] { return dialOut->getPSTNDialout(SessionId(910)) != nullptr; }));
    ASSERT_TRUE(dialOut->dropPSTNDialOut(SessionId(910)));
    ASSERT_TRUE(pumpUntil([&] { return server.clientSent("DIALOUT-DROP "); }));
    const auto lines = server.clientLines();
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) {
                               return l.rfind("DIALOUT-DROP ", 0) == 0 && l.find(" 910") != std::string::npos;
                           }),
              lines.end());
    runFor(6s);
    ASSERT_TRUE(dialOut->getPSTNDialout(SessionId(910)));
    EXPECT_TRUE(dialOut->getPSTNDialout(SessionId(910))->cancelled);
    EXPECT_TRUE(hasRow(PSTNDialOut, 910));

    // The bridge reports the line down; a cancelled call leaves at the next update, not 30 s later.
    ASSERT_TRUE(server.dialoutState(910, "CANCEL"));
    ASSERT_TRUE(pumpUntil([&] { return dialOut->getPSTNDialout(SessionId(910))->state == Manager::Failed; }));
    runFor(3240ms);
    EXPECT_FALSE(dialOut->getPSTNDialout(SessionId(910)));
}

TEST_F(DialOutAtConferenceTest, AnInvitationCallReplacesEarlierInvitationsButKeepsTheCallMeRow) {
    server.setNextDialoutId(920);
    // Empty name: the call carries the user's own audio.
    ASSERT_TRUE(dialOut->PSTNDialout("15551230000", "15550001111", "123456", ""));
    ASSERT_TRUE(pumpUntil([&] { return dialOut->getPSTNDialout(SessionId(920)) != nullptr; }));
    ASSERT_TRUE(dialOut->PSTNDialout("15551230001", "15550001111", "123456", "Eve"));
    ASSERT_TRUE(pumpUntil([&] { return dialOut->getPSTNDialout(SessionId(921)) != nullptr; }));
    ASSERT_TRUE(dialOut->PSTNDialout("15551230002", "15550001111", "123456", "Fay"));
    ASSERT_TRUE(pumpUntil([&] { return dialOut->getPSTNDialout(SessionId(922)) != nullptr; }));
    ASSERT_EQ(dialOut->getAll().size(), 2u);
    EXPECT_EQ(dialOut->getAll()[0]->id, 920u);
    EXPECT_TRUE(dialOut->getPSTNDialout(SessionId(920))->selfAudio);
    EXPECT_EQ(dialOut->getAll()[1]->id, 922u);
    EXPECT_FALSE(dialOut->getPSTNDialout(SessionId(921)));
    EXPECT_FALSE(dialOut->getPSTNDialout(SessionId(920))->name.empty());
}

TEST_F(DialOutAtConferenceTest, AnInviteeWhoJoinsLeavesTheListMatchedBySubscription) {
    using Meeting::Attendee::ItemType::TeamChatDialOut;
    // The bridge gives attendee 905 the subscription id 1905.
    ASSERT_EQ(dialOut->dialOut({1905, 5}, "{}"), 2u);
    EXPECT_TRUE(hasRow(TeamChatDialOut, 1905));
    filterByName("GREEN");
    EXPECT_EQ(rows(), (std::vector<Meeting::Attendee::ID>{{TeamChatDialOut, 1905}}));
    filterByName("ann@");
    EXPECT_EQ(rows(), (std::vector<Meeting::Attendee::ID>{{TeamChatDialOut, 5}}));
    filterByName("");
    server.addAttendee({905, "Gus Green"});
    ASSERT_TRUE(pumpUntil([&] { return !dialOut->getTeamChatDialout(1905); }));
    EXPECT_TRUE(dialOut->getTeamChatDialout(5));
    EXPECT_FALSE(hasRow(TeamChatDialOut, 1905));
    EXPECT_TRUE(hasRow(Meeting::Attendee::ItemType::Conference, 905));
}

TEST_F(DialOutAtConferenceTest, FinishedCallsLeaveAfterThirtySecondsRingingOnesStay) {
    // Calls of the user's own audio: none replaces another.
    server.setNextDialoutId(701);
    for (uint32_t id = 701; id <= 704; ++id) {
        ASSERT_TRUE(dialOut->PSTNDialout("1555123000" + std::to_string(id - 700), "15550001111", "123456", ""));
        ASSERT_TRUE(pumpUntil([&] { return dialOut->getPSTNDialout(SessionId(id)) != nullptr; }));
    }
    ASSERT_TRUE(server.dialoutState(702, "ANSWER"));
    ASSERT_TRUE(server.dialoutState(703, "BUSY"));
    ASSERT_TRUE(server.dialoutState(704, "CONFIRM"));
    ASSERT_TRUE(pumpUntil([&] { return dialOut->getPSTNDialout(SessionId(704))->state == Manager::Expired; }));
    EXPECT_EQ(dialOut->getPSTNDialout(SessionId(703))->state, Manager::Busy);
    // A confirmed call is expired already: the next update takes it.
    runFor(3240ms);
    EXPECT_FALSE(dialOut->getPSTNDialout(SessionId(704)));
    runFor(26760ms);
    ASSERT_TRUE(dialOut->getPSTNDialout(SessionId(703)));
    runFor(3240ms);
    EXPECT_FALSE(dialOut->getPSTNDialout(SessionId(703)));
    runFor(60s);
    ASSERT_TRUE(dialOut->getPSTNDialout(SessionId(701)));
    EXPECT_EQ(dialOut->getPSTNDialout(SessionId(701))->state, Manager::Ringing);
    EXPECT_EQ(dialOut->getPSTNDialout(SessionId(702))->state, Manager::Answer);
    // A finished call that the user drops goes at once, without asking the bridge.
    ASSERT_TRUE(server.dialoutState(701, "NOANSWER"));
    ASSERT_TRUE(pumpUntil([&] { return dialOut->getPSTNDialout(SessionId(701))->state == Manager::NoAnswer; }));
    EXPECT_TRUE(dialOut->dropPSTNDialOut(SessionId(701)));
    EXPECT_FALSE(dialOut->getPSTNDialout(SessionId(701)));
    beat();
    EXPECT_FALSE(server.clientSent("DIALOUT-DROP "));
}

}  // namespace dial_out_attendee_manager_test
