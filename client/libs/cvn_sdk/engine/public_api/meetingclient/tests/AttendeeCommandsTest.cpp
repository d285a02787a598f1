// The attendee commands as the fake conference bridge reads them, and the notifications its answers bring back.
#include "MeetingClient.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_meetingclient/rz/AttendeesController.h"
#include "cvn_meetingclient/rz/AttendeesManager.h"
#include "cvn_meetingclient_testing/MeetingCall.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace rz::attendee_commands_test {

using cvn::testing::FakeConferenceServer;
using cvn::testing::MeetingCall;
using types::SessionId;

FakeConferenceServer::Options bridgeOfVersion(const std::string& version) {
    FakeConferenceServer::Options options;
    options.version = version;
    return options;
}

class AttendeeCommandsTest : public ::testing::Test {
protected:
    explicit AttendeeCommandsTest(const std::string& version = "4.0.190")
        : call(bridgeOfVersion(version)), server(call.server()), rec(call.delegates()) {}

    // Attendees 7 (speaker) and 8 (listener) are there before the caller, who joins as moderator.
    void joinWithAttendees() {
        server.addAttendee({7, "Ann", "Speaker", "audio", "5550107"});
        server.addAttendee({8, "Bo", "Listener", "audio", "5550108"});
        ASSERT_TRUE(call.joinAsModerator());
        controller = call.client()->getAttendeesController();
        ASSERT_TRUE(controller);
        own = server.connectionId();
    }

    // The command's line after its keyword and id, once the bridge has read it; "?" when it never came.
    std::string sentArguments(const std::string& keyword) {
        std::string found = "?";
        call.runUntil([&] {
            for (const std::string& line : server.clientLines()) {
                if (line.rfind(keyword + " ", 0) != 0) continue;
                const size_t blank = line.find(' ', keyword.size() + 1);
                found = blank == std::string::npos ? std::string() : line.substr(blank + 1);
            }
            return found != "?";
        });
        return found;
    }
    // The callbacks since the last clear, leaving out the raw in-call messages and the bundled view.
    std::vector<std::string> callbacks() const {
        std::vector<std::string> out;
        for (const auto& c : rec.calls())
            if (c.name != "onRawRTMessageReceived" && c.delegate != "BundledAttendee") out.push_back(c.text());
        return out;
    }
    bool told(const std::vector<std::string>& expected) {
        return call.runUntil([&] {
            const std::vector<std::string> got = callbacks();
            return std::search(got.begin(), got.end(), expected.begin(), expected.end()) != got.end();
        });
    }

    MeetingCall call;
    FakeConferenceServer& server;
    cvn::testing::RecordingDelegates& rec;
    boost::shared_ptr<AttendeesController> controller;
    uint32_t own = 0;
};

TEST_F(AttendeeCommandsTest, EachCommandReachesTheBridgeAndItsAnswerComesBack) {
    joinWithAttendees();
    const std::string self = std::to_string(own);
    struct Case {
        std::function<void()> command;
        std::string keyword;
        std::string arguments;
        std::vector<std::string> told;
    };
    const Case cases[] = {
        {[&] { controller->muteGroup(types::MutePolicy::Strict, types::CallRole::Speaker); },
         "MUTE-GROUP",
         "Strict Speaker",
         {"onAttendeeMuteStateChanged(7,0,0,1,1)"}},
        {[&] { controller->muteGroup(types::MutePolicy::None, types::CallRole::Listener); },
         "MUTE-GROUP",
         "False Speaker",
         {"onAttendeeMuteStateChanged(7,0,0,0,0)"}},
        {[&] { controller->muteGroup(types::MutePolicy::Relaxed, types::CallRole::Moderator); },
         "MUTE-GROUP",
         "Relaxed Moderator",
         {"onAttendeeMuteStateChanged(" + self + ",0,0,2,1)"}},
        {[&] { controller->holdGroup(true, types::CallRole::Listener); },
         "HOLD-GROUP",
         "True Listener",
         {"onAttendeeHoldStateChanged(8,0,1,1)"}},
        {[&] { controller->holdGroup(false, types::CallRole::Team); },
         "HOLD-GROUP",
         "False Speaker",
         {"onAttendeeHoldStateChanged(7,0,0,0)"}},
        {[&] { controller->holdSelfAttendee(SessionId(own), true, true); },
         "HOLD-SELF",
         "True " + self + " novoice",
         {"onAttendeeHoldStateChanged(" + self + ",1,0,1)"}},
        {[&] { controller->holdSelfAttendee(SessionId(own), false, false); },
         "HOLD-SELF",
         "False " + self,
         {"onAttendeeHoldStateChanged(" + self + ",0,0,0)"}},
        // The own line without and with the voice prompt; another attendee's line with the moderator's mute.
        {[&] { controller->muteSelf(SessionId(own), types::MutePolicy::Strict, true); },
         "MUTE-SELF",
         "Strict " + self + " novoice",
         {"onAttendeeMuteStateChanged(" + self + ",1,0,0,1)"}},
        {[&] { controller->muteSelf(SessionId(own), types::MutePolicy::None, false); },
         "MUTE-SELF",
         "False " + self,
         {"onAttendeeMuteStateChanged(" + self + ",0,0,0,0)"}},
        {[&] { controller->muteAttendee(SessionId(7), types::MutePolicy::Strict); },
         "MUTE",
         "Strict 7",
         {"onAttendeeMuteStateChanged(7,0,0,1,1)"}},
        {[&] { controller->setQAMode(true); }, "QA-MODE", "True", {"sessionQAModeChanged(1)"}},
        {[&] { controller->qaRequestAttendee(SessionId(7), true); },
         "QA-REQUEST",
         "7 True",
         {"onAttendeeQARequestChanged(7,1)"}},
        {[&] { controller->qaRequestAttendee(SessionId(8), true); },
         "QA-REQUEST",
         "8 True",
         {"onAttendeeQARequestChanged(8,1)"}},
        {[&] { controller->qaTalkNext(); },
         "QA-TALK-NEXT",
         "",
         {"onAttendeeQARequestChanged(7,0)", "onAttendeeQATalkChanged(7,1)"}},
        {[&] { controller->qaTalkAttendee(SessionId(7), false); },
         "QA-TALK",
         "7 False",
         {"onAttendeeQATalkChanged(7,0)"}},
        {[&] { controller->qaClearQueue(); }, "QA-CLEAR-QUEUE", "", {"onAttendeeQARequestChanged(8,0)"}},
        {[&] { controller->setLobbyMode(types::LobbyMode::Wait); }, "LOBBY-MODE", "wait", {"sessionLobbyMode(2)"}},
        {[&] { controller->setLobbyMode(types::LobbyMode::Team); }, "LOBBY-MODE", "team", {"sessionLobbyMode(4)"}},
        // Attendees that join waiting in the lobby, then the host's decision on each.
        {[&] {
             server.addAttendee({9, "Cy", "Speaker", "audio", "5550109", true});
             server.addAttendee({10, "Di", "Speaker", "audio", "5550110", true});
             ASSERT_TRUE(call.runUntil([&] { return server.lobby().size() == 2; }));
             controller->lobbyAdmitAttendee(SessionId(9));
         },
         "LOBBY-ADMIT",
         "9",
         {"onAttendeeLobbyAdmit(9)"}},
        {[&] { controller->lobbyRejectAttendee(SessionId(10)); }, "LOBBY-REJECT", "10", {"onAttendeeLobbyReject(10)"}},
        {[&] { controller->setAttendeeEmoji(SessionId(7), 2); },
         "SET-TELEMOJI",
         "7 2",
         {"onAttendeeReactionChanged(7,2)"}},
        // Quotes, apostrophes and blanks in a name go out as they are.
        {[&] { controller->setAttendeeCustomName(SessionId(7), "Ann \"A\" Lee", "ann@host", false); },
         "SET-CUSTOMNAME",
         "7 '\"Ann \"A\" Lee\"'",
         {"onAttendeeCustomNameChanged(7,Ann \"A\" Lee,1)"}},
        {[&] { controller->setAttendeeCustomName(SessionId(8), "Bo O'Neil", "bo@host", true); },
         "SET-CUSTOMNAME",
         "8 '\"Bo O'Neil\" <sip: bo@host>'",
         {"onAttendeeCustomNameChanged(8,Bo O'Neil,1)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyword + " " + c.arguments);
        rec.clear();
        const size_t before = server.clientLines().size();
        c.command();
        EXPECT_TRUE(call.runUntil([&] { return server.clientLines().size() > before; }));
        const std::string line = server.clientLines().at(before);
        const std::string expected = c.arguments.empty() ? std::string() : " " + c.arguments;  // after "KEYWORD id"
        ASSERT_EQ(line.rfind(c.keyword + " ", 0), 0u) << line;
        const size_t blank = line.find(' ', c.keyword.size() + 1);
        EXPECT_EQ(blank == std::string::npos ? std::string() : line.substr(blank), expected);
        EXPECT_TRUE(told(c.told)) << ::testing::PrintToString(callbacks());
    }
}

TEST_F(AttendeeCommandsTest, EmptySessionIdSendsOnlyTheCommandsThatNameNoLeg) {
    joinWithAttendees();
    const size_t before = server.clientLines().size();
    controller->holdSelfAttendee(SessionId(), true, false);
    controller->muteSelf(SessionId(), types::MutePolicy::Strict, false);
    controller->muteAttendee(SessionId(), types::MutePolicy::Strict);
    controller->setAttendeeCustomName(SessionId(), "Ann", "", false);
    controller->setAttendeeEmoji(SessionId(), 1);
    EXPECT_EQ(sentArguments("SET-TELEMOJI"), "0 1");
    const std::vector<std::string> lines = server.clientLines();
    ASSERT_EQ(lines.size(), before + 1) << ::testing::PrintToString(lines);
}

TEST_F(AttendeeCommandsTest, RefusalsAreOnlyLogged) {
    cvn::testing::LogCapture logs;
    joinWithAttendees();
    server.setResponseCode("HOLD-SELF", 3);
    controller->setLobbyMode(types::LobbyMode::Unknown);  // no mode word: the bridge refuses it
    controller->holdSelfAttendee(SessionId(own), true, false);
    EXPECT_EQ(sentArguments("LOBBY-MODE"), "");
    const auto logged = [&](const std::string& text) {
        return call.runUntil([&] {
            for (const auto& line : logs.lines())
                if (line.level == Log::WRN && line.text.find(text) != std::string::npos) return true;
            return false;
        });
    };
    EXPECT_TRUE(logged("AttendeesController::onSetLobbyModeResult - request failed with description: "));
    EXPECT_TRUE(logged("AttendeesController::onHoldAttendeeResult - request failed with result=3 and description: "));
    for (const auto& c : rec.calls()) EXPECT_EQ(c.name.find("Failed"), std::string::npos) << c.text();
}

// A refused mute is logged and also told as a failed mute of that leg.
TEST_F(AttendeeCommandsTest, RefusedMutesAreLoggedAndToldAsFailed) {
    cvn::testing::LogCapture logs;
    joinWithAttendees();
    server.setResponseCode("MUTE-SELF", 3);
    server.setResponseCode("MUTE", 5);
    controller->muteSelf(SessionId(own), types::MutePolicy::Strict, false);
    controller->muteAttendee(SessionId(7), types::MutePolicy::Strict);
    EXPECT_TRUE(call.runUntil([&] { return rec.count("onAttendeeMuteFailed") == 2; }))
        << ::testing::PrintToString(callbacks());
    EXPECT_TRUE(told({"onAttendeeMuteFailed(" + std::to_string(own) + ",3)", "onAttendeeMuteFailed(7,5)"}))
        << ::testing::PrintToString(callbacks());
    EXPECT_EQ(rec.count("onAttendeeMuteStateChanged"), 0u) << "a refused mute changes nothing";
    size_t warnings = 0;
    for (const auto& line : logs.lines())
        warnings += line.level == Log::WRN &&
                    (line.text.find("AttendeesController::onMuteSelfResult - request failed with result=3 and "
                                    "description: ") != std::string::npos ||
                     line.text.find("AttendeesController::onMuteAttendeeResult - request failed with result=5 and "
                                    "description: ") != std::string::npos);
    EXPECT_EQ(warnings, 2u);
}

class OlderBridgeAttendeeCommandsTest : public AttendeeCommandsTest {
protected:
    OlderBridgeAttendeeCommandsTest() : AttendeeCommandsTest("4.0.188") {}
};

TEST_F(OlderBridgeAttendeeCommandsTest, SipAddressIsQuotedForBridgesBefore4_0_189) {
    joinWithAttendees();
    controller->setAttendeeCustomName(SessionId(8), "Bo", "bo@host", true);
    EXPECT_EQ(sentArguments("SET-CUSTOMNAME"), "8 '\"Bo\" <sip: \"bo@host\">'");
    EXPECT_TRUE(told({"onAttendeeCustomNameChanged(8,Bo,1)"})) << ::testing::PrintToString(callbacks());
}

// Leaving the meeting: a participant that is the caller alone stops its call; one bundled with a telephone leg drops
// that leg and ends the call only when the bridge reports the leg gone.
TEST_F(AttendeeCommandsTest, StopMeetingSessionStopsTheCallOfALoneParticipant) {
    joinWithAttendees();
    controller->stopMeetingSession();
    EXPECT_TRUE(rec.count("sessionEnded") > 0 || call.runUntil([&] { return rec.count("sessionEnded") > 0; }))
        << ::testing::PrintToString(callbacks());
    EXPECT_FALSE(server.clientSent("DROP "));
}

TEST_F(AttendeeCommandsTest, StopMeetingSessionOfABundleDropsItsTelephoneLegFirst) {
    server.addAttendee({9, "Phone", "Speaker", "audio", "5550109"});
    joinWithAttendees();
    // The telephone leg joins the caller's participant.
    server.send("NOTIFY-ASSOCIATE 9 " + std::to_string(own));
    ASSERT_TRUE(call.runUntil([&] {
        auto leg = call.client()->getAttendeesManager()->getAbstractAttendee(SessionId(9));
        return leg && leg->getAudioKey() == types::AudioKey(own);
    }));
    rec.clear();
    controller->stopMeetingSession();
    EXPECT_EQ(sentArguments("DROP"), "9");
    EXPECT_FALSE(call.runUntil([&] { return rec.count("sessionEnded") > 0; }, std::chrono::milliseconds(200)))
        << "the call stays until the leg is gone";
    server.dropAttendee(9);
    EXPECT_TRUE(call.runUntil([&] { return rec.count("sessionEnded") > 0; })) << ::testing::PrintToString(callbacks());
}

}  // namespace rz::attendee_commands_test
