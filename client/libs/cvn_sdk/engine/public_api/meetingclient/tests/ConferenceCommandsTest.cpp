// Conference commands of a meeting client in a call with the fake conference bridge: the lines the bridge reads,
// the answers that reach the session delegate, and the sharing forwards and their refusals.
#include "MeetingClient.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_meetingclient/rz/ConferenceDescriptor.h"
#include "cvn_meetingclient/rz/MeetingAttendee.h"
#include "cvn_meetingclient/rz/RTNotificationsController.h"
#include "cvn_meetingclient/rz/ScreenSharingController.h"
#include "cvn_meetingclient/rz/VZPacket.h"
#include "cvn_meetingclient_testing/SharingSends.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/call/MeetingCall.h"
#include "cvn_voip/ScreenSharingEngine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include <string>
#include <vector>

namespace rz::conference_commands_test {

using cvn::testing::MeetingCall;

// Adds one for a line that is both at warning level and holds the text, so a test that keeps a
// single LogCapture open compares the count before and after a step.
size_t dialoutWarnings(const cvn::testing::LogCapture& logs) {
    size_t n = 0;
    for (const auto& line : logs.lines())
        n += line.level == Log::WRN && line.text.find("Cannot parse dialoutId with RESPONSE") != std::string::npos;
    return n;
}

// Fixture that owns the whole call and hands the tests direct access to its bridge, its recorded
// callbacks and its client. No call is joined here: each test joins in the role it needs, or
// deliberately stays out.
class ConferenceCommandsTest : public ::testing::Test {
protected:
    ConferenceCommandsTest() : server(call.server()), rec(call.delegates()), client(call.client()) {}

    bool sent(const std::string& line) {
        return call.runUntil([&] {
            for (const std::string& l : server.clientLines())
                if (l == line) return true;
            return false;
        });
    }
    // Every answer the bridge sent before this one has been handled once this returns true.
    bool flush() {
        bool answered = false;
        // The command itself doesn't matter, only that its answer comes after those to the
        // commands sent earlier. It leaves its own QA-TALK-NEXT line at the bridge, which is why
        // tests pick lines by keyword instead of comparing everything that was sent.
        client->getRTNotificationsController()->sendRTCommand(
            "QA-TALK-NEXT", "", [&](uint32_t, types::RTResponseCodes, const std::string&) { answered = true; });
        return call.runUntil([&] { return answered; });
    }
    // The callbacks that arrived since the last clear, as "name(args)", leaving out the raw in-call messages.
    std::vector<std::string> callbacks() const {
        std::vector<std::string> out;
        for (const auto& c : rec.calls())
            if (c.name != "onRawRTMessageReceived") out.push_back(c.text());
        return out;
    }
    // Later matches overwrite earlier ones, so the newest line wins, and the result is empty when
    // the keyword was never sent. The blank after the keyword keeps "DIALOUT" from matching a
    // "DIALOUT-DROP" line.
    std::string lastLine(const std::string& keyword) const {
        std::string found;
        for (const std::string& l : server.clientLines())
            if (l.rfind(keyword + " ", 0) == 0) found = l;
        return found;
    }

    // Has to stay the first member: members are initialised in the order of their declaration, and
    // the three references below are taken from it.
    MeetingCall call;
    cvn::testing::FakeConferenceServer& server;
    cvn::testing::RecordingDelegates& rec;
    // A reference to the pointer held by the call, so the fixture adds no owner of its own to the
    // client.
    const boost::shared_ptr<MeetingClient>& client;
};

// There is no join here, so every command must be refused by its return value, and the state
// getters must answer false instead of failing on a conference that doesn't exist.
TEST_F(ConferenceCommandsTest, NothingIsSentWithoutAnActiveCall) {
    EXPECT_FALSE(client->toggleRecording());
    EXPECT_FALSE(client->toggleLock());
    EXPECT_FALSE(client->dialout("a", "b", "c", ""));
    EXPECT_FALSE(client->dialoutDrop(types::SessionId(5)));
    EXPECT_FALSE(client->stopConference());
    EXPECT_FALSE(client->setModerator("4321"));
    EXPECT_FALSE(client->setWhiteboardSharingMode());
    EXPECT_FALSE(client->directorPromote(types::SessionId(5)));
    EXPECT_FALSE(client->isRecordingActive());
    EXPECT_FALSE(client->isLocked());
    EXPECT_FALSE(client->isScreenSharingMode());
    // The refusals are decided locally: neither the bridge nor the session delegate hears of them.
    EXPECT_TRUE(server.clientLines().empty());
    EXPECT_TRUE(callbacks().empty()) << ::testing::PrintToString(callbacks());
}

TEST_F(ConferenceCommandsTest, RecordingToggleAnnouncesThenReportsOnlyFailuresByTheStateAtTheAnswer) {
    ASSERT_TRUE(call.join());
    const auto conference = client->getConferenceDescriptor();
    ASSERT_TRUE(conference);
    // Drops what the join reported, since the next check compares the complete list of callbacks.
    rec.clear();
    ASSERT_TRUE(client->toggleRecording());
    // Announced before the line goes out.
    EXPECT_EQ(callbacks(), std::vector<std::string>{"sessionRecordingWillStart()"});
    ASSERT_TRUE(call.runUntil([&] { return lastLine("RECORDING").size() > 0; }));
    // The last five characters are the blank and the word, so this checks a whole argument and not
    // just the end of a longer one.
    EXPECT_EQ(lastLine("RECORDING").substr(lastLine("RECORDING").size() - 5), " True");
    ASSERT_TRUE(flush());

    struct Case {
        bool recording;
        int code;  // as the bridge sends it
        std::string text;
        std::string expected;  // the callback after the announcement, or empty
    };
    // While not recording, two answers are excused: code 3 with exactly the quota text, and code 0
    // with exactly the low-space warning. Swapping text and code, or shortening the text, makes a
    // failure again. While recording neither is excused, so the same two answers become stop
    // failures. Code 9 is reported as 255.
    const std::vector<Case> cases = {
        {false, 0, "", ""},
        {false, 3, "Disk space quota is exhausted", ""},
        {false, 0, "Warning, available storage space size is too low", ""},
        {false, 2, "Busy", "sessionRecordingStartFailed(2,Busy)"},
        {false, 3, "Disk space", "sessionRecordingStartFailed(3,Disk space)"},
        {false, 0, "Disk space quota is exhausted", "sessionRecordingStartFailed(0,Disk space quota is exhausted)"},
        {false, 9, "odd", "sessionRecordingStartFailed(255,odd)"},
        {true, 0, "", ""},
        {true, 2, "Busy", "sessionRecordingStopFailed(2,Busy)"},
        {true, 3, "Disk space quota is exhausted", "sessionRecordingStopFailed(3,Disk space quota is exhausted)"},
        {true, 0, "Warning, available storage space size is too low",
         "sessionRecordingStopFailed(0,Warning, available storage space size is too low)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + c.text + (c.recording ? " while recording" : ""));
        server.setResponseCode("RECORDING", c.code);
        server.setResponseText("RECORDING", c.text);
        // Sets the state by hand, because an accepted command in the previous case has let the
        // bridge's notification change it. Both the argument sent and the choice between start and
        // stop callbacks depend on this value.
        conference->setRecording(c.recording);
        rec.clear();
        ASSERT_TRUE(client->toggleRecording());
        // The answer is judged before the bridge's own notification, which follows an accepted command and is
        // reported as the conference's new state.
        ASSERT_TRUE(flush());
        const std::string sentText = lastLine("RECORDING");
        // The argument is the state asked for, so it is the opposite of the one set above.
        EXPECT_EQ(sentText.substr(sentText.rfind(' ') + 1), c.recording ? "False" : "True");
        std::vector<std::string> expected{c.recording ? "sessionRecordingWillStop()" : "sessionRecordingWillStart()"};
        if (!c.expected.empty()) expected.push_back(c.expected);
        // The bridge's notification depends on the code alone. With code 0 and the quota text
        // while not recording, the expected list is therefore sessionRecordingWillStart(), then
        // sessionRecordingStartFailed with code 0, then sessionRecordingStarted(31337): a failure
        // and a start for one command.
        if (c.code == 0)
            expected.push_back(c.recording ? "sessionRecordingStopped(31337)" : "sessionRecordingStarted(31337)");
        std::vector<std::string> got;
        for (const std::string& t : callbacks())
            if (t.rfind("sessionRecording", 0) == 0) got.push_back(t);
        EXPECT_EQ(got, expected);
    }
}

TEST_F(ConferenceCommandsTest, LockToggleSendsTheOppositeAndReportsFailuresByTheLockAtTheAnswer) {
    ASSERT_TRUE(call.join());
    const auto conference = client->getConferenceDescriptor();
    struct Case {
        bool locked;
        int code;
        std::string text;
        std::string expected;
    };
    // Unlike recording, no text is excused here: success needs code 0 together with an empty text.
    // Code 0 with "Not now" fails, and so does code 1 with no text at all.
    const std::vector<Case> cases = {
        {false, 0, "", ""},
        {false, 0, "Not now", "sessionLockFailed(0,Not now)"},
        {false, 1, "", "sessionLockFailed(1,)"},
        {true, 0, "", ""},
        {true, 0, "Not now", "sessionUnlockFailed(0,Not now)"},
        {true, 4, "Refused", "sessionUnlockFailed(4,Refused)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + c.text + (c.locked ? " while locked" : ""));
        server.setResponseCode("SECURE", c.code);
        server.setResponseText("SECURE", c.text);
        // Written straight into the descriptor, which isLocked() reads, so each case begins from
        // its own state whatever the bridge reported after the case before.
        conference->setLocked(c.locked);
        EXPECT_EQ(client->isLocked(), c.locked);
        rec.clear();
        ASSERT_TRUE(client->toggleLock());
        ASSERT_TRUE(flush());
        const std::string line = lastLine("SECURE");
        EXPECT_EQ(line.substr(line.rfind(' ') + 1), c.locked ? "False" : "True");
        std::vector<std::string> expected{c.locked ? "sessionWillUnlocked()" : "sessionWillLocked()"};
        if (!c.expected.empty()) expected.push_back(c.expected);
        std::vector<std::string> got;
        // "ockFailed" without its first letter matches both sessionLockFailed and
        // sessionUnlockFailed, whose "l" differs in case. A callback outside these names, such as
        // a report of the new lock state, doesn't enter the comparison.
        for (const std::string& t : callbacks())
            if (t.rfind("sessionWill", 0) == 0 || t.find("ockFailed") != std::string::npos) got.push_back(t);
        EXPECT_EQ(got, expected);
    }
}

TEST_F(ConferenceCommandsTest, DialoutLineAndItsAnswers) {
    ASSERT_TRUE(call.join());
    // Stays open for the whole test, so the cases below look at the growth in warnings and not at
    // the total.
    cvn::testing::LogCapture logs;
    ASSERT_TRUE(client->dialout("a", "b", "c", ""));
    ASSERT_TRUE(flush());
    // "DIALOUT" and its blank fill positions 0 to 7, so the search from 8 starts in the command id
    // and finds the blank behind it. What remains is the argument list, and an empty fourth
    // argument must leave no trailing blank.
    EXPECT_EQ(lastLine("DIALOUT").substr(lastLine("DIALOUT").find(' ', 8)), " a b c");
    ASSERT_TRUE(client->dialout("a", "b", "c", "d"));
    ASSERT_TRUE(flush());
    EXPECT_EQ(lastLine("DIALOUT").substr(lastLine("DIALOUT").find(' ', 8)), " a b c d");

    struct Case {
        int code;
        std::string text;  // empty: the bridge's own answer, the new session id
        std::string expected;
        bool warned;
    };
    // Used by the case with code 0 and no text of its own, where the bridge answers with the next
    // id: dialoutStarted(77).
    server.setNextDialoutId(77);
    // Codes 0 and 7 both count as started. The text is then read as the new session id, and one
    // that can't be read, "x" or "-1", still gives a start, with id 0 and one warning. Other codes
    // report the code and ignore the text, so code 5 with "42" fails without a warning.
    const std::vector<Case> cases = {
        {0, "", "dialoutStarted(77)", false},   {0, "42", "dialoutStarted(42)", false},
        {0, "x", "dialoutStarted(0)", true},    {0, "-1", "dialoutStarted(0)", true},
        {7, "42", "dialoutStarted(42)", false}, {2, "", "dialoutFailed(2)", false},
        {5, "42", "dialoutFailed(5)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + c.text);
        server.setResponseCode("DIALOUT", c.code);
        server.setResponseText("DIALOUT", c.text);
        rec.clear();
        // Taken just before the command, so that only this case's answer can add to the count.
        const size_t warningsBefore = dialoutWarnings(logs);
        ASSERT_TRUE(client->dialout("5551234", "Bob", "audio", ""));
        ASSERT_TRUE(flush());
        std::vector<std::string> got;
        for (const std::string& t : callbacks())
            if (t.rfind("dialoutStarted", 0) == 0 || t.rfind("dialoutFailed", 0) == 0) got.push_back(t);
        EXPECT_EQ(got, std::vector<std::string>{c.expected});
        EXPECT_EQ(dialoutWarnings(logs) - warningsBefore, c.warned ? 1u : 0u);
    }

    // Released unanswered at the end of the call: no dial-out started.
    server.setResponseCode("DIALOUT", 0);
    // Code 0 with this text would be reported as dialoutStarted(42) if it were handled as an
    // ordinary answer, which makes a wrong start visible below.
    server.setResponseText("DIALOUT", "42");
    server.holdResponses(true);
    rec.clear();
    const size_t linesBefore = server.clientLines().size();
    ASSERT_TRUE(client->dialout("5551234", "Bob", "audio", ""));
    // Waits until the bridge has the line, so the command is really pending when the meeting is
    // taken down. flush() can't serve here, as its own answer would be held back too.
    ASSERT_TRUE(call.runUntil([&] { return server.clientLines().size() > linesBefore; }));
    // Taking the meeting down completes the pending command with code 255. The checks follow
    // without running the loop, so the failure must have been reported by the time this returns.
    client->destroyMeetingObjects();
    EXPECT_EQ(rec.callsNamed("dialoutStarted").size(), 0u);
    ASSERT_EQ(rec.callsNamed("dialoutFailed").size(), 1u);
    EXPECT_EQ(rec.callsNamed("dialoutFailed")[0].text(), "dialoutFailed(255)");
}

TEST_F(ConferenceCommandsTest, DialoutDropModeratorAndConferenceStopAnswers) {
    ASSERT_TRUE(call.join());
    ASSERT_TRUE(client->dialoutDrop(types::SessionId(77)));
    ASSERT_TRUE(flush());
    // Keeps the blank in front of the last word, so that 77 has to be the complete argument.
    EXPECT_EQ(lastLine("DIALOUT-DROP").substr(lastLine("DIALOUT-DROP").rfind(' ')), " 77");
    // A drop that the bridge accepts gives no failure callback; the next one, with code 4, does.
    EXPECT_EQ(rec.count("dialoutDropFailed"), 0u);
    server.setResponseCode("DIALOUT-DROP", 4);
    ASSERT_TRUE(client->dialoutDrop(types::SessionId(77)));
    ASSERT_TRUE(flush());
    EXPECT_EQ(rec.callsNamed("dialoutDropFailed").back().text(), "dialoutDropFailed(4)");

    // The caller's text goes as it stands.
    server.setResponseCode("SET-MODERATOR", 2);
    ASSERT_TRUE(client->setModerator("4321 extra"));
    ASSERT_TRUE(flush());
    // The text holds a blank itself, so the last blank can't mark its start. "SET-MODERATOR" has
    // 13 characters, which puts the command id at 14, and the first blank from there begins the
    // caller's text.
    EXPECT_EQ(lastLine("SET-MODERATOR").substr(lastLine("SET-MODERATOR").find(' ', 14)), " 4321 extra");
    EXPECT_EQ(rec.callsNamed("setModeratorFailed").back().text(), "setModeratorFailed(2)");

    server.setResponseCode("CONF-DROP", 3);
    ASSERT_TRUE(client->stopConference());
    ASSERT_TRUE(flush());
    // "CONF-DROP" and its blank take positions 0 to 9, so a blank found from 10 on would mean that
    // something follows the command id.
    const std::string drop = lastLine("CONF-DROP");
    // The keyword and the command id, nothing more.
    EXPECT_EQ(drop.find(' ', 10), std::string::npos) << drop;
    EXPECT_EQ(rec.callsNamed("sessionConferenceStopFailed").back().text(), "sessionConferenceStopFailed(3)");
}

// The counterpart of the refused stop: no response code is set, the bridge accepts, and the
// application is asked to clean up exactly once. The test waits for that callback instead of
// flushing, because the call is ending.
TEST_F(ConferenceCommandsTest, ConferenceStopEndsTheCall) {
    ASSERT_TRUE(call.join());
    ASSERT_TRUE(client->stopConference());
    ASSERT_TRUE(call.runUntil([&] { return rec.count("sessionCleanUpRequired") == 1; }))
        << ::testing::PrintToString(callbacks());
    EXPECT_EQ(rec.count("sessionConferenceStopFailed"), 0u);
}

TEST_F(ConferenceCommandsTest, ModeratorIsNotAskedToBecomeOne) {
    ASSERT_TRUE(call.joinAsModerator());
    ASSERT_EQ(client->getClientRole(), types::CallRole::Moderator);
    EXPECT_FALSE(client->setModerator("4321"));
    // Gives a wrongly sent SET-MODERATOR time to reach the bridge; without it the empty result
    // below would prove little.
    ASSERT_TRUE(flush());
    EXPECT_EQ(lastLine("SET-MODERATOR"), "");
}

// The sharing requests reach the sharing engine; those that need a target refuse the empty session id, and a
// promotion may clear the director.
TEST_F(ConferenceCommandsTest, SharingRequestsAndTheirRefusals) {
    ASSERT_TRUE(call.join());
    const auto sharing = client->getScreenSharingController();
    ASSERT_TRUE(sharing);
    const auto me = client->getOwnMeetingAttendee();
    ASSERT_TRUE(me);
    // Adds the sharing bit to the flags the attendee already has, so its other media stay as the
    // join left them.
    me->setMediaFlags(me->getMediaFlags() | types::MEDIA_SCREEN_SHARING);
    vz::ScreenSharingEngine* engine = client->screenSharingEngine();
    ASSERT_TRUE(engine);
    // A default-built id is the empty one that the targeted requests must refuse.
    const types::SessionId none;
    const types::SessionId seven(7);
    EXPECT_TRUE(client->isScreenSharingMode());
    EXPECT_TRUE(client->setWhiteboardSharingMode());
    // No size has been set yet, so the whiteboard starts at 800 by 600. The size set below
    // replaces it in a new broadcast record, and it's kept when the mode changes back: the last
    // record is 1, 640, 480.
    EXPECT_EQ(engine->recordForTesting().broadcastSources.back(), (std::vector<unsigned>{2, 800, 600}));
    EXPECT_TRUE(client->isScreenSharingMode()) << "the mode the presenter announced";
    EXPECT_TRUE(client->setWhiteboardSize(640, 480));
    EXPECT_EQ(sharing->getWhiteboardSize(), std::make_pair(640, 480));
    EXPECT_EQ(engine->recordForTesting().broadcastSources.back(), (std::vector<unsigned>{2, 640, 480}));
    EXPECT_FALSE(client->isWhiteboardAllowed());
    EXPECT_TRUE(client->setRemoteWhiteboardAllowed(true));
    EXPECT_FALSE(client->isWhiteboardAllowed()) << "announced to the watchers, not to the presenter itself";

    // Marks where the requests under test begin, so packets sent while setting up the whiteboard
    // aren't counted.
    const size_t before = cvn::testing::sharingSends(*engine).size();
    // Gives the later promotion with the empty id a director to clear.
    sharing->setDirectorId(seven);
    EXPECT_FALSE(client->requestWhiteboardAction(none, types::WhiteboardAction(1)));
    EXPECT_FALSE(client->directorRequest(none));
    EXPECT_TRUE(client->requestWhiteboardAction(seven, types::WhiteboardAction(2)));
    EXPECT_TRUE(client->directorRequest(seven));
    // The empty id is valid here, unlike in the two refusals above. It clears the director, and
    // the cancel that follows depends on that: by then 7 is no longer the director, so the call
    // returns true but sends no packet.
    EXPECT_TRUE(client->directorPromote(none));
    EXPECT_EQ(sharing->getDirectorId(), none);
    EXPECT_TRUE(client->directorCancelRemoteControl(seven));
    EXPECT_TRUE(client->directorPromoteStatus(seven, 3));
    // The status is sent from the SDK thread's running loop; the test's thread runs it here.
    ASSERT_TRUE(flush());
    EXPECT_TRUE(client->directorKeyboardData(seven, "a", 38, true, false, 4));
    EXPECT_TRUE(client->directorMouseData(seven, 1, 2, 3, 40, 50, 8));
    EXPECT_TRUE(client->directorScrollWheelData(seven, -1, 2, 0));
    EXPECT_TRUE(client->directorClibpoardData(seven));
    EXPECT_TRUE(client->presenterTakeControl(seven));
    EXPECT_TRUE(client->presenterReleaseControl(seven));
    EXPECT_TRUE(client->setScreenSharingMode());
    EXPECT_EQ(engine->recordForTesting().broadcastSources.back(), (std::vector<unsigned>{1, 640, 480}));
    std::vector<int> kinds;
    std::vector<unsigned> targets;
    const auto all = cvn::testing::sharingSends(*engine);
    // Reads each recorded packet back from its bytes, so the check covers what was really
    // serialized and not only which method was called.
    for (size_t i = before; i < all.size(); ++i) {
        Buffer buffer;
        buffer.assign(all[i].bytes.data(), static_cast<uint32_t>(all[i].bytes.size()), true);
        kinds.push_back(VZPacket::deserialize(buffer)->type());
        targets.push_back(all[i].target);
    }
    // The cancel is for neither the director nor the presenter, and the application's clipboard is empty.
    EXPECT_EQ(kinds,
              (std::vector<int>{VZWhiteBoardActionPkt::Type, VZDirectorRequestPkt::Type, VZDirectorPromotePkt::Type,
                                VZDirectorPromoteStatusPkt::Type, VZDirectorKeyboardEventPkt::Type,
                                VZDirectorMouseEventPkt::Type, VZDirectorScrollWheelEventPkt::Type,
                                VZPresenterTakeControlPkt::Type, VZPresenterReleaseControlPkt::Type}));
    // Matches the kinds entry by entry. The third is the promotion that cleared the director: with
    // no session to address, its target is the packet's own type number, while the others go to 7.
    EXPECT_EQ(targets, (std::vector<unsigned>{7, 7, VZDirectorPromotePkt::Type, 7, 7, 7, 7, 7, 7}));
}

// Promotion requests as the bridge reads them; the promoted attendee itself only declines, and a refused
// proposal ends the promotion.
TEST_F(ConferenceCommandsTest, PromotionCommandsAtTheBridge) {
    ASSERT_TRUE(call.join());
    const auto sharing = client->getScreenSharingController();
    ASSERT_TRUE(sharing);
    const types::SessionId own = client->getClientId();
    const types::SessionId target(4711);
    const std::string ownText = std::to_string(own.value());
    // The cases run in order on one controller and share its state, so each action must leave
    // behind what the next can start from. The first one clears the presenter again for that
    // reason.
    struct Case {
        const char* name;
        std::function<void()> action;
        std::string keyword;
        std::string arguments;  // after the command id; empty: nothing sent
        unsigned transferState;
    };
    // The outcome depends on who was promoted. Stopping sends "Normal" for another attendee and
    // nothing when it's the client itself, while cancelling sends "Cancelled" in both cases. The
    // transfer state stays 2 after these, since sending a reject doesn't reset it.
    const std::vector<Case> cases = {
        {"a moderator stops the presenter",
         [&] {
             sharing->setPresenterId(target);
             sharing->stopPresenter();
             sharing->setPresenterId(types::SessionId());
         },
         "BROADCAST-REJECT", "4711 screensharing Revoke", 0},
        {"the requester cancels",
         [&] {
             sharing->promoteAsPresenter(target, false);
             sharing->onBroadcastPromoted(target, types::ProposalParams{});
             sharing->cancelBroadcastPromotion();
         },
         "BROADCAST-REJECT", "4711 screensharing Cancelled", 2},
        {"the requester stops",
         [&] {
             sharing->onBroadcastPromoted(target, types::ProposalParams{});
             sharing->stopBroadcastPromotion();
         },
         "BROADCAST-REJECT", "4711 screensharing Normal", 2},
        {"the promoted attendee's stop sends nothing",
         [&] {
             sharing->onBroadcastPromoted(own, types::ProposalParams{});
             sharing->stopBroadcastPromotion();
         },
         "BROADCAST-REJECT", "", 2},
        {"the promoted attendee declines",
         [&] {
             sharing->onBroadcastPromoted(own, types::ProposalParams{});
             sharing->cancelBroadcastPromotion();
         },
         "BROADCAST-REJECT", ownText + " screensharing Cancelled", 2},
        {"promotion with control", [&] { sharing->promoteAsPresenter(target, true); }, "BROADCAST-PROPOSAL",
         "4711 screensharing mode=director,from=" + ownText, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = server.clientLines().size();
        c.action();
        ASSERT_TRUE(flush());
        std::vector<std::string> lines;
        const auto all = server.clientLines();
        for (size_t i = before; i < all.size(); ++i) {
            // Passes over the flush's line and those of other commands, such as the proposal sent
            // by the case where the requester cancels.
            if (all[i].rfind(c.keyword + " ", 0) != 0) continue;
            // For "BROADCAST-REJECT 12 4711 screensharing Revoke" the keyword has 16 characters,
            // the search starts at 17, finds the blank at 19 and leaves "4711 screensharing
            // Revoke". A line without arguments is kept as an empty entry, so it still differs
            // from no line at all.
            const size_t blank = all[i].find(' ', c.keyword.size() + 1);
            lines.push_back(blank == std::string::npos ? std::string() : all[i].substr(blank + 1));
        }
        EXPECT_EQ(lines, c.arguments.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.arguments});
        EXPECT_EQ(sharing->getPresenterTransferState(), c.transferState);
    }

    rec.clear();
    // The last case left the transfer state at 2, so the 0 checked at the end can only come from
    // the refusal.
    server.setResponseCode("BROADCAST-PROPOSAL", 4);
    sharing->promoteAsPresenter(target, false);
    ASSERT_TRUE(call.runUntil([&] { return rec.count("screenSharingPromotionFailed") == 1; }));
    EXPECT_EQ(rec.callsNamed("screenSharingPromotionFailed").front().text(), "screenSharingPromotionFailed(4)");
    EXPECT_EQ(sharing->getPresenterTransferState(), 0u);
}

// Each broadcast command's refusal reaches the application only where it means something; an unknown command is not
// sent at all.
TEST_F(ConferenceCommandsTest, BroadcastCommandRefusalsByCommand) {
    ASSERT_TRUE(call.join());
    const auto sharing = client->getScreenSharingController();
    ASSERT_TRUE(sharing);
    const types::SessionId target(4711);
    struct Case {
        std::string command;
        std::vector<std::string> told;
    };
    // The same code 3 goes to each command. Only a refused start and a refused proposal are told
    // to the application, each through its own callback; the other two stay silent.
    const std::vector<Case> cases = {
        {"BROADCAST-START", {"screenSharingPresentingStartFailed(3)"}},
        {"BROADCAST-UPDATE", {}},
        {"BROADCAST-REJECT", {}},  // for another attendee
        {"BROADCAST-PROPOSAL", {"screenSharingPromotionFailed(3)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        rec.clear();
        server.setResponseCode(c.command, 3);
        sharing->sendSharingCommand(c.command, target, "screensharing");
        ASSERT_TRUE(flush());
        EXPECT_TRUE(server.clientSent(c.command));
        std::vector<std::string> told;
        // Looks only at the sharing callbacks, so raw in-call messages and other events of the
        // call can't disturb the comparison.
        for (const auto& t : rec.texts())
            if (t.rfind("screenSharing", 0) == 0) told.push_back(t);
        EXPECT_EQ(told, c.told);
    }
    sharing->sendSharingCommand("BROADCAST-ANY", target, "screensharing");
    ASSERT_TRUE(flush());
    EXPECT_FALSE(server.clientSent("BROADCAST-ANY"));
    // A reason number without a word of its own gives an empty text.
    EXPECT_EQ(ScreenSharingController::getBroadcastRejectReason(5), "");
}

// Works without joining a call: configuring, starting and stopping the dump need only the client.
TEST_F(ConferenceCommandsTest, VideoDumpRunsThroughTheCaptureHandler) {
    // The process id in the name keeps test processes running at the same time out of each other's
    // folder.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("cvn-conference-dump-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    struct Case {
        std::filesystem::path folder;
        size_t files;
    };
    // The start is reported also when the folder can't take the file.
    for (const Case& c : {Case{dir, 1}, Case{dir / "absent", 0}}) {
        SCOPED_TRACE(c.folder.string());
        rec.clear();
        client->configureVideoDump(DumpWriter::Parameters{c.folder.string(), "conf_"});
        client->setVideoDumpMetadata("meta");
        client->startVideoDumpWrite();
        client->stopVideoDumpWrite();
        // Checked without running the loop, so both callbacks must have arrived by the time the
        // stop returns.
        EXPECT_EQ(callbacks(), (std::vector<std::string>{"videoDumpStarted()", "videoDumpStopped()"}));
        EXPECT_FALSE(CaptureHandler<VideoProcessing::I420FrameBuffer>::instance()->isAvailable());
    }
    // Counts by the prefix given in the parameters. The iterator doesn't descend into subfolders,
    // so only files placed directly in the folder count, and just the first case can have made
    // one.
    size_t made = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        made += entry.path().filename().string().rfind("conf_", 0) == 0;
    EXPECT_EQ(made, 1u);
    // The checks above are EXPECT and not ASSERT, so a failed one still lets the test reach this
    // removal.
    std::filesystem::remove_all(dir);
}

}  // namespace rz::conference_commands_test
