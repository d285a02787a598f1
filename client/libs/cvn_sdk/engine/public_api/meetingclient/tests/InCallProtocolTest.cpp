// The in-call protocol of a meeting client in a call with the fake conference bridge: command numbering and
// responses, raw messages both ways, bridge timers, and log lines free of the call's secrets.
#include "MeetingClient.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_meetingclient/rz/BridgeDetails.h"
#include "cvn_meetingclient/rz/ConferenceTimersController.h"
#include "cvn_meetingclient/rz/RTNotificationsController.h"
#include "cvn_meetingclient/rz/RawRTMessagesController.h"
#include "cvn_meetingclient/rz/TimerAction.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/call/MeetingCall.h"

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace rz {
namespace {

using cvn::testing::LogCapture;
using cvn::testing::MeetingCall;
using Response = std::tuple<uint32_t, uint32_t, std::string>;

// Each test joins a fresh MeetingCall, then drives the client and the fake server from both ends
// and compares what each side recorded. Commands leave through the client's controllers and are
// looked up among the lines the server received; answers to commands sent with recorder() come
// back into responses. The traffic is asynchronous, so a test waits with runUntil for a visible
// effect before it checks what depends on it. Command ids run on through the whole call, so an
// expected number depends on the commands sent before it.
class InCallProtocolTest : public ::testing::Test {
protected:
    // The references point into call, so call is declared first: it is built before they bind and
    // destroyed after them. client refers to the call's own pointer and adds no owner.
    InCallProtocolTest() : server(call.server()), rec(call.delegates()), client(call.client()) {}

    // The fatal assertion needs a void function and ends only this helper; the test body that
    // called it runs on after a failed join.
    void join() { ASSERT_TRUE(call.join()); }
    template <class Condition>
    bool runUntil(Condition done) {
        return call.runUntil(done);
    }
    bool rawReceived(const std::string& text) const { return call.rawReceived(text); }

    // One recorder can serve several commands, because the id in each entry tells them apart. The
    // code is stored as a plain number so that a test can compare it with values such as 3 or 255.
    RTNotificationsController::ResponseCallback recorder() {
        return [this](uint32_t id, types::RTResponseCodes code, const std::string& text) {
            responses.emplace_back(id, uint32_t(code), text);
        };
    }

    // Compares whole lines, so "SECURE 3" does not match "SECURE 3 True". The lines are taken once
    // into a local, which keeps begin and end on the same vector.
    bool clientSent(const std::string& line) const {
        const std::vector<std::string> lines = server.clientLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    MeetingCall call;
    cvn::testing::FakeConferenceServer& server;
    cvn::testing::RecordingDelegates& rec;
    const boost::shared_ptr<MeetingClient>& client;
    std::vector<Response> responses;
};

TEST_F(InCallProtocolTest, FirstCommandOfTheCallIsNumberedOneAndAnswered) {
    join();
    const auto rt = client->getRTNotificationsController();
    ASSERT_TRUE(rt);
    EXPECT_EQ(rt->getBridgeDetails()->version, "4.0.190");
    // The end of the join makes the client ask for the attributes first; nothing waits for that answer.
    EXPECT_TRUE(server.clientSent("ATTRIBUTE-GET 1 "));
    // ATTRIBUTE-GET took id 1, so this command gets 2. With an empty argument the line ends at the
    // id, "QA-TALK-NEXT 2".
    EXPECT_EQ(rt->sendRTCommand("QA-TALK-NEXT", "", recorder()), 2u);
    // Set before SECURE is sent, so that its answer carries 3 while QA-TALK-NEXT keeps 0. The
    // callback must pass on a nonzero code as it came.
    server.setResponseCode("SECURE", 3);
    const uint32_t secure = rt->sendRTCommand("SECURE", "True", recorder());
    ASSERT_TRUE(runUntil([&] { return responses.size() == 2; }));
    EXPECT_TRUE(clientSent("QA-TALK-NEXT 2"));
    EXPECT_TRUE(clientSent("SECURE " + std::to_string(secure) + " True"));
    EXPECT_EQ(responses, (std::vector<Response>{{2, 0, ""}, {secure, 3, ""}}));

    // An unanswered command is released with 255 and its own line when the call's objects go.
    server.holdResponses(true);
    const uint32_t held = rt->sendRTCommand("LOBBY-ADMIT", "7", recorder());
    // Waiting for the line at the server proves that the command went out and is pending, not
    // still queued, when the call is torn down.
    ASSERT_TRUE(runUntil([&] { return clientSent("LOBBY-ADMIT " + std::to_string(held) + " 7"); }));
    client->destroyMeetingObjects();
    // No wait comes before this check, so the callback has to run before destroyMeetingObjects
    // returns.
    EXPECT_EQ(responses.back(), Response(held, 255, "LOBBY-ADMIT " + std::to_string(held) + " 7"));
}

TEST_F(InCallProtocolTest, RawMessagesPassBothWaysUntouched) {
    join();
    const auto raw = client->getRawRTMessagesController();
    ASSERT_TRUE(raw);
    // The empty message goes first: once APP-PING has arrived, an empty line sent ahead of it
    // would be among the server's lines, which the last loop checks.
    raw->sendRawRTMessage("");
    raw->sendRawRTMessage("APP-PING 'one two'");
    ASSERT_TRUE(runUntil([&] { return clientSent("APP-PING 'one two'"); }));
    // One message carries two lines. The first also updates the bridge details, yet both must stay
    // in the raw text given to the delegate.
    server.send("NOTIFY-VERSION 4.0.191\r\nAPP-PONG x");
    ASSERT_TRUE(runUntil([&] { return rawReceived("APP-PONG x"); }));
    // Whole, the line the protocol handles included.
    const auto whole = rec.callsNamed("onRawRTMessageReceived").back().args.at(0);
    // npos is the largest size_t, so this also fails when the version line is missing; the wait
    // above has already found APP-PONG.
    EXPECT_LT(whole.find("NOTIFY-VERSION 4.0.191"), whole.find("APP-PONG x")) << whole;
    EXPECT_EQ(client->getRTNotificationsController()->getBridgeDetails()->version, "4.0.191");
    for (const std::string& line : server.clientLines()) EXPECT_FALSE(line.empty());
}

TEST_F(InCallProtocolTest, BridgeTimersAreKeptUnderTheBridgesIds) {
    join();
    // The bridge names its timer in the description of its answer.
    server.holdResponses(true);
    // Automatic answers are held, so the hook writes them. tokens[1] is the command's id, which
    // ties the answer to its command; 0 is the code and 17 the timer's id. The answer to
    // DELETE-TIMER needs no description.
    server.setCommandHook([this](const std::vector<std::string>& tokens) {
        if (tokens[0] == "SET-TIMER") server.send("RESPONSE " + tokens[1] + " 0 17");
        if (tokens[0] == "DELETE-TIMER") server.send("RESPONSE " + tokens[1] + " 0");
    });
    const auto timers = client->getTimersController();
    ASSERT_TRUE(timers);
    timers->setTimer(boost::make_shared<DropCallTimerAction>(30, 12));
    ASSERT_TRUE(runUntil([&] { return timers->timers().count(17) == 1; }));
    // Asking for the next id also uses one up. If SET-TIMER went out as 2, this call returns 3,
    // setId is 2, and DELETE-TIMER goes out as 4, hence setId + 2 below.
    const uint32_t setId = client->nextRtCommandId() - 1;
    EXPECT_TRUE(clientSent("SET-TIMER " + std::to_string(setId) + " 30 DROP 12"));
    timers->deleteTimer(17);
    ASSERT_TRUE(runUntil([&] { return timers->timers().empty(); }));
    EXPECT_TRUE(clientSent("DELETE-TIMER " + std::to_string(setId + 2) + " 17"));
}

TEST_F(InCallProtocolTest, NoSecretReachesAnyLogLine) {
    // Opened before the join, so that the lines about the PIN in the join script are captured too.
    LogCapture logs;
    join();
    const auto rt = client->getRTNotificationsController();
    server.holdResponses(true);
    rt->sendRTCommand("PASSWORD", "hunter2", recorder());
    server.send("CHAT-MSG 7 private c2ShjcO1XBQjlKY=\r\nRP_OPEN-ACK u?pswd=cXdlcnR5&id=3");
    // The server must receive the real password: masking belongs to the log and must not change
    // what is sent.
    ASSERT_TRUE(runUntil([&] { return clientSent("PASSWORD 2 hunter2") && rawReceived("RP_OPEN-ACK"); }));
    client->cleanUp();
    // With no captured lines the loop below would pass without checking anything. The two masked
    // lines then show that these messages were logged with *** and not just left out.
    ASSERT_FALSE(logs.lines().empty());
    EXPECT_TRUE(logs.contains(Log::EVT, "RT_COMMAND: PASSWORD 2 ***"));
    EXPECT_TRUE(logs.contains(Log::EVT, "RT_MESSAGE: NOTIFY-PIN, ***, "));
    for (const auto& line : logs.lines()) {
        SCOPED_TRACE(line.text);
        // The bridge's PIN from the join script, the password, the chat text and a media password.
        for (const char* secret : {"246810", "hunter2", "c2ShjcO1XBQjlKY=", "cXdlcnR5"})
            EXPECT_EQ(line.text.find(secret), std::string::npos);
    }
}

}  // namespace
}  // namespace rz
