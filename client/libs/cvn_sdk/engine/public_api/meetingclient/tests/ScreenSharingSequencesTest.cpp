// The screen-sharing controller's start and stop sequences on a joined meeting client: what the application is told,
// in which order, and the grace period after a watcher lost its presenter.
#include "MeetingClient.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_meetingclient/rz/AttendeesManager.h"
#include "cvn_meetingclient/rz/MeetingAttendee.h"
#include "cvn_meetingclient/rz/ScreenSharingController.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/ManualTimerQueue.h"
#include "cvn_testing/call/MeetingCall.h"
#include "cvn_voip/ScreenSharingEngine.h"
#include "cvn_voip/VoIPClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace rz::screen_sharing_sequences_test {

using cvn::testing::LogCapture;
using cvn::testing::MeetingCall;

class ScreenSharingSequencesTest : public ::testing::Test {
protected:
    ScreenSharingSequencesTest() : rec(call.delegates()) {}

    void SetUp() override {
        ASSERT_TRUE(call.join());
        sharing = call.client()->getScreenSharingController();
        ASSERT_TRUE(sharing);
        own = call.client()->getClientId();
        ASSERT_NE(own, types::SessionId());
        rec.clear();
    }

    std::vector<std::string> sharingTexts() const {
        std::vector<std::string> out;
        for (const auto& t : rec.texts())
            if (t.rfind("screenSharing", 0) == 0) out.push_back(t);
        return out;
    }

    MeetingCall call;
    cvn::testing::RecordingDelegates& rec;
    boost::shared_ptr<ScreenSharingController> sharing;
    types::SessionId own;
};

// A stop ends the local role it finds, tells the application in order and hands back remote control.
TEST_F(ScreenSharingSequencesTest, StopEndsPresentingOrWatching) {
    struct Case {
        const char* name;
        bool presenting;
        std::vector<std::string> expected;  // "%o" is the local id
    };
    const std::vector<Case> cases = {
        {"presenter",
         true,
         {"screenSharingDirectorPromoteStatus(%o,9,4)", "screenSharingPresentingWillStop()",
          "screenSharingPresentingStopped()"}},
        {"watcher",
         false,
         {"screenSharingWillStop()", "screenSharingDirectorPromoteStatus(7,9,4)", "screenSharingStopped()"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rec.clear();
        sharing->setPresenterId(c.presenting ? own : types::SessionId(7));
        sharing->setDirectorId(types::SessionId(9));
        EXPECT_TRUE(sharing->stopScreenSharing(false));
        std::vector<std::string> expected;
        for (std::string e : c.expected) {
            const auto at = e.find("%o");
            if (at != std::string::npos) e.replace(at, 2, std::to_string(own.value()));
            expected.push_back(e);
        }
        EXPECT_EQ(sharingTexts(), expected);
        EXPECT_EQ(sharing->getPresenterId(), types::SessionId());
        EXPECT_EQ(sharing->getDirectorId(), types::SessionId());
        rec.clear();
        EXPECT_FALSE(sharing->stopScreenSharing(false)) << "nobody presents any more";
        EXPECT_TRUE(sharingTexts().empty());
    }
}

// The grace timer on a manual clock: built while the clock is installed, so the clock must stay until the timer
// is idle again; each test ends with the grace run out or stopped.
class ScreenSharingGraceClock {
public:
    explicit ScreenSharingGraceClock(MeetingCall& call) : m_call(call), m_clock(*call.client()->ioService()) {}
    ~ScreenSharingGraceClock() {
        // Whatever is still pending runs out before the clock goes.
        m_clock.advance(60000);
        settle();
    }
    ScreenSharingGraceClock(const ScreenSharingGraceClock&) = delete;
    ScreenSharingGraceClock& operator=(const ScreenSharingGraceClock&) = delete;

    // Moves the clock on and runs what became due.
    void advance(uint32_t ms) {
        m_clock.advance(ms);
        settle();
    }
    size_t pendingWaits() const { return m_clock.pendingWaits(); }

private:
    void settle() {
        m_call.runUntil([] { return false; }, std::chrono::milliseconds(50));
    }

    MeetingCall& m_call;
    cvn::testing::ManualTimerQueue m_clock;
};

// After a watcher stop with grace the end is told once, when the grace period has run out; without grace never.
TEST_F(ScreenSharingSequencesTest, EndComesOnlyAfterTheGracePeriod) {
    for (const bool grace : {true, false}) {
        SCOPED_TRACE(grace ? "with grace" : "without grace");
        ScreenSharingGraceClock clock(call);
        rec.clear();
        sharing->setPresenterId(types::SessionId(7));
        ASSERT_TRUE(sharing->stopScreenSharing(grace));
        EXPECT_EQ(clock.pendingWaits(), grace ? 1u : 0u);
        clock.advance(1999);
        EXPECT_EQ(rec.count("screenSharingEnded"), 0u) << "1 ms before the end of the grace period";
        clock.advance(1);
        EXPECT_EQ(rec.count("screenSharingEnded"), grace ? 1u : 0u);
        clock.advance(10000);
        EXPECT_EQ(rec.count("screenSharingEnded"), grace ? 1u : 0u) << "told once";
        EXPECT_EQ(clock.pendingWaits(), 0u);
    }
}

// A second watcher stop within the grace period starts it again: one end, counted from the last stop.
TEST_F(ScreenSharingSequencesTest, AnotherStopRestartsTheGracePeriod) {
    ScreenSharingGraceClock clock(call);
    sharing->setPresenterId(types::SessionId(7));
    ASSERT_TRUE(sharing->stopScreenSharing(true));
    clock.advance(1500);
    sharing->setPresenterId(types::SessionId(8));
    ASSERT_TRUE(sharing->stopScreenSharing(true));
    EXPECT_EQ(clock.pendingWaits(), 1u) << "the first wait is cancelled";
    clock.advance(1999);
    EXPECT_EQ(rec.count("screenSharingEnded"), 0u) << "the first stop's period ran out long ago";
    clock.advance(1);
    EXPECT_EQ(rec.count("screenSharingEnded"), 1u);
    clock.advance(10000);
    EXPECT_EQ(rec.count("screenSharingEnded"), 1u);
}

// Suspending without a delegate set is safe and still changes state; the application is told once it has one.
TEST_F(ScreenSharingSequencesTest, SuspendWithoutDelegateKeepsTheState) {
    call.client()->setScreenSharingNotificationsDelegate(nullptr);
    sharing->toggleSuspended();
    call.client()->setScreenSharingNotificationsDelegate(rec.getScreenDelegate());
    sharing->toggleSuspended();
    EXPECT_EQ(sharingTexts(), (std::vector<std::string>{"screenSharingResumed()"}));
}

// A start that loses its medium before it came up fails with code 100 and forgets the presenter; once no start is
// pending a lost medium tells nothing.
TEST_F(ScreenSharingSequencesTest, LostMediumFailsOnlyAPendingStart) {
    sharing->performStartSharingSequence(types::SessionId(7));
    EXPECT_EQ(sharing->getPresenterId(), types::SessionId(7));
    sharing->handleScreenSharingMediaStopped();
    EXPECT_EQ(sharingTexts(), (std::vector<std::string>{"screenSharingWillStart()", "screenSharingStartFailed(100)"}));
    EXPECT_EQ(sharing->getPresenterId(), types::SessionId());
    rec.clear();
    sharing->handleScreenSharingMediaStopped();
    EXPECT_TRUE(sharingTexts().empty());
}

// The local attendee gains or loses the screen-sharing medium in the attendee store.
void giveMedium(MeetingCall& call, bool has) {
    const auto me = call.client()->getOwnMeetingAttendee();
    const uint32_t flags = me->getMediaFlags() & ~uint32_t(types::MEDIA_SCREEN_SHARING);
    me->setMediaFlags(has ? flags | types::MEDIA_SCREEN_SHARING : flags);
}

// A new medium within the grace period means sharing went on: the watcher is never told that it ended.
TEST_F(ScreenSharingSequencesTest, NewMediumWithinTheGraceEndsNothing) {
    ScreenSharingGraceClock clock(call);
    sharing->setPresenterId(types::SessionId(7));
    ASSERT_TRUE(sharing->stopScreenSharing(true));
    clock.advance(1500);
    sharing->performStartSharingSequence(types::SessionId(8));
    giveMedium(call, true);
    rec.clear();
    call.client()->onTransportMediaStateChanged(vz::VoIPClient::MT_ScreenSharing, vz::VoIPClient::ST_Active);
    EXPECT_EQ(sharingTexts(), (std::vector<std::string>{"screenSharingStarted()"}));
    EXPECT_EQ(clock.pendingWaits(), 0u);
    clock.advance(10000);
    EXPECT_EQ(rec.count("screenSharingEnded"), 0u);
}

// A watcher start while the medium still terminates keeps the presenter and waits: nothing is told, no start is
// pending, so the medium's end fails nothing.
TEST_F(ScreenSharingSequencesTest, StartWaitsWhileTheMediumTerminates) {
    ASSERT_TRUE(call.client()->stopScreenSharingMedia());
    ASSERT_TRUE(call.client()->isScreenSharingMediaTerminating());
    sharing->performStartSharingSequence(types::SessionId(7));
    EXPECT_EQ(sharing->getPresenterId(), types::SessionId(7));
    sharing->handleScreenSharingMediaStopped();
    EXPECT_TRUE(sharingTexts().empty());
    EXPECT_FALSE(sharing->startScreenSharing(false)) << "someone presents";
}

// Sharing starts enabled; each change is told once.
TEST_F(ScreenSharingSequencesTest, EnablingTellsOnlyChanges) {
    EXPECT_FALSE(sharing->setScreenSharingEnabled(true));
    EXPECT_TRUE(sharing->setScreenSharingEnabled(false));
    EXPECT_TRUE(sharing->setScreenSharingEnabled(true));
    EXPECT_FALSE(sharing->setScreenSharingEnabled(true));
    EXPECT_EQ(sharingTexts(), (std::vector<std::string>{"screenSharingDisabled()", "screenSharingEnabled()"}));
}

// What moves and drops of attendees do to the watching, the director and the promotion.
TEST_F(ScreenSharingSequencesTest, MovesAndDropsOfAttendees) {
    struct Case {
        const char* name;
        std::function<void()> event;
        std::vector<std::string> told;
        bool watching;  // still watching 7 afterwards
        bool grace;     // the grace period runs
    };
    const std::vector<Case> cases = {
        {"another attendee enters a room",
         [&] { sharing->onAttendeeSubConferenceEnter(types::SessionId(9), 2); },
         {},
         true,
         false},
        {"the local attendee enters a room without a presenter",
         [&] { sharing->onAttendeeSubConferenceEnter(own, 2); },
         {"screenSharingWillStop()", "screenSharingDirectorPromoteStatus(7,9,4)", "screenSharingStopped()"},
         false,
         true},
        {"the local attendee leaves its room without a presenter",
         [&] { sharing->onAttendeeSubConferenceLeave(own); },
         {"screenSharingWillStop()", "screenSharingDirectorPromoteStatus(7,9,4)", "screenSharingStopped()"},
         false,
         true},
        {"another attendee leaves a room",
         [&] { sharing->onAttendeeSubConferenceLeave(types::SessionId(9)); },
         {},
         true,
         false},
        {"the watched presenter drops",
         [&] { sharing->handleAttendeeDropped(types::SessionId(7)); },
         {"screenSharingWillStop()", "screenSharingDirectorPromoteStatus(7,9,4)", "screenSharingStopped()"},
         false,
         true},
        {"the director drops",
         [&] { sharing->handleAttendeeDropped(types::SessionId(9)); },
         {"screenSharingDirectorPromoteStatus(7,9,4)"},
         true,
         false},
        {"the watched presenter loses its medium",
         [&] { sharing->handleAttendeeMediaChanged(types::SessionId(7), 0, types::MEDIA_SCREEN_SHARING); },
         {"screenSharingWillStop()", "screenSharingDirectorPromoteStatus(7,9,4)", "screenSharingStopped()"},
         false,
         true},
        {"another attendee loses its medium",
         [&] { sharing->handleAttendeeMediaChanged(types::SessionId(8), 0, types::MEDIA_SCREEN_SHARING); },
         {},
         true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenSharingGraceClock clock(call);
        giveMedium(call, true);
        sharing->performStartSharingSequence(types::SessionId(7));
        sharing->setDirectorId(types::SessionId(9));
        sharing->promoteAsPresenter(types::SessionId(4), false);
        rec.clear();
        LogCapture log;
        c.event();
        const std::string name(c.name);
        if (name.find("local attendee") != std::string::npos) {
            const bool leaves = name.find("leaves") != std::string::npos;
            const std::string move = std::string("ScreenSharingController::onAttendeeSubConference") +
                                     (leaves ? "Leave" : "Enter") + " sessionId = " + std::to_string(own.value()) +
                                     " room = " + (leaves ? "-1" : "2");
            EXPECT_TRUE(log.contains(Log::EVT, move)) << move;
        }
        EXPECT_EQ(sharingTexts(), c.told);
        EXPECT_EQ(sharing->getPresenterId(), c.watching ? types::SessionId(7) : types::SessionId());
        EXPECT_EQ(clock.pendingWaits(), c.grace ? 1u : 0u);
        if (std::string(c.name).find("room without") != std::string::npos) {
            EXPECT_EQ(sharing->getPresenterTransferState(), 0u) << "the promotion ends with the move";
        }
        if (c.watching) {
            sharing->setPresenterId(types::SessionId());
        }
        sharing->setDirectorId(types::SessionId());
        giveMedium(call, false);
    }
}

// The bridge's rejects and proposals by reason: who is told what, and what the promotion keeps.
TEST_F(ScreenSharingSequencesTest, RejectsAndProposalsByReason) {
    const types::SessionId other(7);
    struct Case {
        const char* name;
        std::function<void()> event;
        std::vector<std::string> told;  // "%o" is the local id
        unsigned transferState;
    };
    const std::vector<Case> cases = {
        {"timeout of the local attendee",
         [&] { sharing->onAttendeeBroadcastTimeout(own); },
         {"screenSharingPromotionAcceptanceTimeout()"},
         2},
        {"timeout of the promoted attendee",
         [&] { sharing->onAttendeeBroadcastTimeout(other); },
         {"screenSharingPromotionTimeout(7)"},
         0},
        {"cancelled for the promoted attendee",
         [&] { sharing->onAttendeeBroadcastCanceled(other); },
         {"screenSharingPromotionCanceled(7)"},
         0},
        {"cancelled for the local attendee", [&] { sharing->onAttendeeBroadcastCanceled(own); }, {}, 2},
        {"denied for the local attendee",
         [&] { sharing->onAttendeeBroadcastDenied(own); },
         {"screenSharingStartFailed(0)"},
         2},
        {"stopped for the promoted attendee",
         [&] { sharing->onAttendeeBroadcastStopped(other); },
         {"screenSharingPromotionStopped(7)"},
         0},
        {"proposal with mode return",
         [&] {
             sharing->onBroadcastPromoted(own, types::ProposalParams{1, types::SessionId(3)});
         },
         {"screenSharingPromotedAsPresenter(1/3)"},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sharing->onBroadcastPromoted(other, types::ProposalParams{});
        rec.clear();
        c.event();
        std::vector<std::string> expected;
        for (std::string e : c.told) {
            const auto at = e.find("%o");
            if (at != std::string::npos) e.replace(at, 2, std::to_string(own.value()));
            expected.push_back(e);
        }
        EXPECT_EQ(sharingTexts(), expected);
        EXPECT_EQ(sharing->getPresenterTransferState(), c.transferState);
    }
    // A proposal in return mode names no director; the local stream's start then grants control to nobody.
    rec.clear();
    sharing->onVZStreamStarted(own.value());
    ASSERT_TRUE(call.runUntil([&] { return rec.count("screenSharingStreamStarted") == 1; }));
    EXPECT_EQ(sharing->getDirectorId(), types::SessionId());
}

// A broadcast start in another sub-conference starts nothing, yet the proposal is over.
TEST_F(ScreenSharingSequencesTest, BroadcastInAnotherRoomOnlyEndsTheProposal) {
    cvn::testing::FakeConferenceServer::Attendee ann;
    ann.id = 7;
    ann.name = "Ann";
    call.server().addAttendee(ann);
    ASSERT_TRUE(call.runUntil(
        [&] { return call.client()->getAttendeesManager()->getAttendee(types::SessionId(7)) != nullptr; }));
    call.server().attendeeEntersRoom(7, 3);
    ASSERT_TRUE(call.runUntil([&] {
        const auto a = call.client()->getAttendeesManager()->getAttendee(types::SessionId(7));
        return a && a->conferenceRoom() == 3;
    }));
    sharing->onBroadcastPromoted(types::SessionId(7), types::ProposalParams{});
    rec.clear();
    sharing->onAttendeeBroadcastStarted(types::SessionId(7));
    EXPECT_TRUE(sharingTexts().empty());
    EXPECT_EQ(sharing->getPresenterId(), types::SessionId());
    EXPECT_EQ(sharing->getPresenterTransferState(), 0u);
}

// A local start asks for the presenter medium with the broadcast source; it refuses while someone presents unless
// forced, while the local client presents even when forced, and while another start waits for its medium.
TEST_F(ScreenSharingSequencesTest, LocalStartRefusals) {
    vz::ScreenSharingEngine* engine = call.client()->screenSharingEngine();
    ASSERT_TRUE(engine);
    const size_t sources = engine->recordForTesting().broadcastSources.size();
    sharing->setPresenterId(types::SessionId(7));
    EXPECT_FALSE(sharing->startScreenSharing(false));
    EXPECT_TRUE(sharing->startScreenSharing(true));
    EXPECT_EQ(engine->recordForTesting().broadcastSources.size(), sources + 1);
    EXPECT_EQ(engine->recordForTesting().broadcastSources.back(), (std::vector<unsigned>{1, 800, 600}));
    sharing->setPresenterId(own);
    EXPECT_FALSE(sharing->startScreenSharing(true));
    sharing->setPresenterId(types::SessionId());
    sharing->performStartSharingSequence(types::SessionId(8));
    EXPECT_FALSE(sharing->startScreenSharing(true)) << "a start waits for its medium";
    EXPECT_EQ(engine->recordForTesting().broadcastSources.size(), sources + 1);
}

}  // namespace rz::screen_sharing_sequences_test
