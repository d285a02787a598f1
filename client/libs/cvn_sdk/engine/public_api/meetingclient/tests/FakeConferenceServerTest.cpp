// The fake conference bridge as a bare VoIP client sees it: admission by the hello's number, the join script after
// the answer, a RESPONSE for every command, and the end of the call.
#include "cvn_testing/FakeConferenceServer.h"
#include "cvn_vie/Channel.h"
#include "cvn_voip/VoIPClient.h"
#include "cvn_voip/VoIPService.h"

#include "cvn_testing/StreamTesting.h"
#include "cvn_voip_testing/ServiceEnvironment.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using cvn::testing::FakeConferenceServer;
using vz::VoIPClient;
using namespace std::chrono_literals;

class BareClient : public VoIPClient {
public:
    void onCallStarted(ErrorCode code) override { events.push_back("started " + std::to_string(code)); }
    void onCallHungUp(ErrorCode code) override { events.push_back("hungup " + std::to_string(code)); }
    void onCallStateChanged(State state) override { events.push_back("call " + std::to_string(state)); }
    void onMediaStateChanged(MediaType, State) override {}
    void onCallMessage(const std::string& text) override { received += text + "\n"; }

    bool saw(const std::string& e) const { return std::find(events.begin(), events.end(), e) != events.end(); }

    std::vector<std::string> events;
    std::string received;
};

class FakeConferenceServerTest : public ::testing::Test {
protected:
    explicit FakeConferenceServerTest(FakeConferenceServer::Options options = {}) : server(std::move(options)) {}
    ~FakeConferenceServerTest() override {
        client.reset();
        environment.stop();
    }

    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        return cvn::testing::runUntil(io, done, bound);
    }

    BareClient& call(const std::string& toNumber) {
        client = std::make_unique<BareClient>();
        client->setSBCURL(server.wsURL());
        VoIPClient::CallInfo info;
        info.ToNumber = toNumber;
        client->startCall(info, "");
        return *client;
    }

    boost::asio::io_context io;
    cvn::testing::VoIPServiceEnvironment environment{io};
    FakeConferenceServer server;
    std::unique_ptr<BareClient> client;
};

TEST_F(FakeConferenceServerTest, AdmittedCallerGetsTheJoinScriptAndAnswers) {
    server.addAttendee({7, "Ann \"A\" Lee", "Moderator", "audio,video", "5550107"});
    BareClient& c = call("8005550100_m-1_4321_en");
    ASSERT_TRUE(runUntil([&] {
        return c.saw("call 4") && c.received.find("NOTIFY-ENDOFJOINING") != std::string::npos;
    })) << c.received;
    EXPECT_TRUE(server.lastCallerIsModerator());
    EXPECT_EQ(server.lastToNumber(), "8005550100_m-1_4321_en");
    EXPECT_EQ(c.sessionID(), server.connectionId()) << "the answer carries the connection id";
    const std::string& r = c.received;
    const size_t version = r.find("NOTIFY-VERSION 4.0.190\n");
    const size_t conference = r.find("NOTIFY-CONFERENCE 8005550100 31337 False False False 1700000000\n");
    const size_t other = r.find("NOTIFY-JOIN 7 audio,video Private 7 Moderator ");
    const size_t own = r.find("NOTIFY-JOIN " + std::to_string(server.connectionId()) + " audio Private");
    ASSERT_NE(version, std::string::npos) << r;
    EXPECT_LT(version, conference);
    EXPECT_LT(conference, r.find("NOTIFY-GUID 0f3c-guid"));
    EXPECT_LT(r.find("NOTIFY-PIN 246810"), r.find("NOTIFY-CHAT-ID chat-77"));
    EXPECT_LT(other, own);
    EXPECT_NE(r.find("\"Ann \\\"A\\\" Lee\""), std::string::npos) << "names travel quoted";

    // Commands are answered 0, a scripted code, or held until released.
    server.setResponseCode("SET-TIMER", 5);
    c.sendMessage("QA-TALK-NEXT 11");
    c.sendMessage("SET-TIMER 12 60 \"x\"");
    ASSERT_TRUE(runUntil([&] {
        return r.find("RESPONSE 11 0\n") != std::string::npos && r.find("RESPONSE 12 5\n") != std::string::npos;
    })) << r
        << testing::PrintToString(server.clientLines());
    server.holdResponses(true);
    c.sendMessage("SECURE 13 True");
    ASSERT_TRUE(runUntil([&] { return server.clientSent("SECURE 13"); }));
    EXPECT_EQ(r.find("RESPONSE 13"), std::string::npos);
    server.releaseHeld();
    ASSERT_TRUE(runUntil([&] { return r.find("RESPONSE 13 0\n") != std::string::npos; }));

    server.terminate("Conference-Ended");
    ASSERT_TRUE(runUntil([&] { return c.saw("call 7"); })) << r;
    EXPECT_NE(r.find("NOTIFY-TERMINATION " + std::to_string(server.connectionId()) + " \"Conference-Ended\""),
              std::string::npos);
}

TEST_F(FakeConferenceServerTest, CallerOfAnotherNumberIsNotAdmitted) {
    BareClient& c = call("8009999999_m-1");
    ASSERT_TRUE(runUntil([&] { return !server.signalling().commands().empty(); }));
    runUntil([] { return false; }, 200ms);
    EXPECT_EQ(server.calls(), 0);
    EXPECT_EQ(c.received.find("NOTIFY-"), std::string::npos);
    EXPECT_FALSE(server.lastCallerIsModerator());
}

class PasswordBridgeTest : public FakeConferenceServerTest {
protected:
    static FakeConferenceServer::Options withPassword() {
        FakeConferenceServer::Options options;
        options.password = "open sesame";
        return options;
    }
    PasswordBridgeTest() : FakeConferenceServerTest(withPassword()) {}
};

// The bridge asks for the password instead of joining the caller, refuses a wrong one and joins on the right one.
TEST_F(PasswordBridgeTest, JoinWaitsForTheRightPassword) {
    BareClient& c = call("8005550100_m-1");
    const std::string& r = c.received;
    ASSERT_TRUE(runUntil([&] { return r.find("PASSWORD-REQUIRED\n") != std::string::npos; })) << r;
    EXPECT_EQ(r.find("NOTIFY-"), std::string::npos) << "nobody joins before the password";
    c.sendMessage("PASSWORD 21 open");
    ASSERT_TRUE(runUntil([&] { return r.find("RESPONSE 21 1\n") != std::string::npos; })) << r;
    c.sendMessage("PASSWORD 22 open sesame");
    ASSERT_TRUE(runUntil([&] {
        return r.find("RESPONSE 22 0\n") != std::string::npos && r.find("NOTIFY-ENDOFJOINING") != std::string::npos;
    })) << r;
    EXPECT_LT(r.find("RESPONSE 22 0\n"), r.find("NOTIFY-VERSION"));
    EXPECT_NE(r.find("NOTIFY-JOIN " + std::to_string(server.connectionId())), std::string::npos);
}

}  // namespace
