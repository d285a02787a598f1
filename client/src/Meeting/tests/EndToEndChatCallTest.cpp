// Chat calls between two people, each a client process of its own on the program's composition, signed in as two
// users of the fake service and the fake chat service, whose calls in private chats are announced to both with the
// caller's meeting at the fake conference: one places a call in their private chat, the other is offered it and
// accepts, and both reach the bridge; a decline ends the caller's call as rejected; a call nobody answers rings out
// and shows the caller that the contact is unavailable.
#include "EndToEndFixture.h"

#include "cvn_testing/FakeChatServer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace e2e_chat_call_test {

using cvn::testing::ClientProcess;
using cvn::testing::FakeChatServer;
using cvn::testing::FakeConferenceServer;
using cvn::testing::FakeRestService;
using cvn::testing::HttpRequest;
using cvn::testing::HttpResponse;
using cvn::testing::RestCall;
using Status = ClientProcess::Status;
using e2e_fixture::is;
using e2e_fixture::quit;
using e2e_fixture::waitUntil;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr char kPin[] = "8642";
constexpr uint64_t kAnn = 7001;
constexpr uint64_t kBea = 7002;
// The meeting every chat call of the test runs in.
constexpr char kRoom[] = "room.one";

// Each user's own plan: its subscription id is its chat login and its "ws_token" the chat token.
HttpResponse plan(const std::string& id, const std::string& first, const std::string& numberId) {
    return FakeRestService::json(R"({"retcode":0,"subscription":{"id":")" + id +
                                 R"(","status":"active","first_name":")" + first + R"(","last_name":"Test","email":")" +
                                 first + R"(@corp.example","user_id":"u-)" + id +
                                 R"(","access_code":"111222333","subscriber_pin":")" + kPin + R"(","ws_token":"WS-)" +
                                 id + R"(","meeting_url":")" + id + R"(","toll_numbers":[{"id":")" + numberId +
                                 R"(","country_code":"us","dial_in_number":"8005550100"}]}})");
}

class EndToEndChatCallTest : public ::testing::Test, protected e2e_fixture::ScratchFolder {
protected:
    EndToEndChatCallTest() : ScratchFolder("cvn_e2e_chat") {
        // Each password sign-in gets its user's tokens; the plan follows the token.
        fake.on("POST", "/api/v4/token", [](const RestCall& call) {
            const bool ann = call.param("username").rfind("ann", 0) == 0;
            return FakeRestService::json(std::string(R"({"access_token":")") + (ann ? "A1" : "A2") +
                                         R"(-SECRET","refresh_token":"R-SECRET","expires_in":3600})");
        });
        fake.on("GET", "/api/v4/subscription", [](const RestCall& call) {
            return call.http.header("Authorization") == "Bearer A1-SECRET" ? plan("s1", "ann", "41")
                                                                           : plan("s2", "bea", "41");
        });
        fake.on("GET", std::string("/api/v4/meeting_url/") + kRoom + "/subscription", plan("room", "room", "42"));
        fake.on("GET", "/api/v4/country_code", FakeRestService::json(R"({"country_code":"us"})"));
        fake.on("GET", "/api/v4/user", FakeRestService::json(R"({"user":{"id":"u1"}})"));
        fake.serveEquipment("41", "", conference.wsURL(0));
        fake.serveEquipment("42", "", conference.wsURL(0));
    }
    FakeChatServer::Options chatOptions() const {
        FakeChatServer::Options options;
        // The chat speaks TLS, as the service's does, under a CA the clients are given to trust.
        options.certificate = pki.issue({"127.0.0.1"});
        options.directory = {{"s1", kAnn, "Ann Test"}, {"s2", kBea, "Bea Test"}};
        options.relay = true;
        options.privateChatLoads = true;
        // The sign-in answers twice, as the service does: the first answer names the signed-in user.
        options.loginTwoSteps = true;
        options.resolve = true;
        options.firstCallId = 500;
        options.callDetails = [](uint64_t) {
            return std::string(R"({"online_id":")") + kRoom + R"(","access_code":"111222333","pin":")" + kPin + R"("})";
        };
        return options;
    }
    static FakeConferenceServer::Options conferenceOptions() {
        FakeConferenceServer::Options options;
        options.hostPin = kPin;
        options.relayMedia = true;
        options.joinWithOfferedMedia = true;
        return options;
    }
    // The presence configuration names the chat service; every other query gets an empty configuration.
    HttpResponse webConfig(const HttpRequest& request) const {
        if (request.target.find("query_action=presence") == std::string::npos)
            return HttpResponse::ok("{}", "application/json");
        return HttpResponse::ok(
            R"({"server":{"host":"127.0.0.1","url":"wss://127.0.0.1:)" + std::to_string(chat.port()) + R"("}})",
            "application/json");
    }
    std::vector<std::string> environment(double tone, int ringing) const {
        return {"CVN_E2E_REST_URL=" + fake.baseUrl(), "CVN_E2E_CONFIG_URL=" + configServer.url(""),
                "CVN_E2E_TONE_HZ=" + std::to_string(tone), "CVN_E2E_CHAT_RINGING_S=" + std::to_string(ringing),
                "SSL_CERT_DIR=" + trust.string()};
    }
    // Both sign in and their team chat connects as their own user.
    void signIn(ClientProcess& client, const std::string& login) {
        EXPECT_EQ(client.request("signin " + login + " PW-SECRET"), "ok");
        EXPECT_TRUE(client.waitFor([](Status& s) { return is(s, "signedin", "1") && is(s, "chat", "1"); }))
            << client.last();
    }
    // The chat service heard the end of the call with this reason word.
    std::optional<std::string> endReason(uint64_t from) const {
        for (const auto& p : chat.received()) {
            if (p.command != 20 || !(p.flags & cvn::testing::chatwire::Removed) || p.signedInAs != from) continue;
            const auto reason = p.find(45);
            return reason ? reason->value : std::string();
        }
        return std::nullopt;
    }
    // What the chat service received, one "<user>:<command>" each, for a failure's message.
    std::string chatTraffic() const {
        std::string text;
        for (const auto& p : chat.received())
            text += std::to_string(p.signedInAs) + ":" + std::to_string(p.command) + " ";
        return text;
    }
    FakeRestService fake;
    cvn::testing::TestPki pki;
    const std::filesystem::path trust = pki.writeTrustFolder(root / "trust");
    FakeChatServer chat{chatOptions()};
    FakeConferenceServer conference{conferenceOptions()};
    cvn::testing::HttpTestServer configServer{[this](const HttpRequest& request) { return webConfig(request); }};
};

TEST_F(EndToEndChatCallTest, AnAcceptedCallBringsBothToTheBridge) {
    ClientProcess ann(CVN_E2E_CHILD, "ann", root, environment(440, 30));
    ClientProcess bea(CVN_E2E_CHILD, "bea", root, environment(660, 30));
    ASSERT_TRUE(ann.started() && bea.started());
    signIn(ann, "ann@corp.example");
    signIn(bea, "bea@corp.example");
    if (HasFailure()) return;

    EXPECT_EQ(ann.request("chat-call " + std::to_string(kBea)), "ok");
    ASSERT_TRUE(bea.waitFor([](Status& s) { return is(s, "offer", "1"); })) << bea.last() << "\n" << chatTraffic();
    EXPECT_EQ(bea.request("chat-accept"), "ok");
    for (ClientProcess* client : {&ann, &bea}) {
        ASSERT_TRUE(client->waitFor([](Status& s) {
            return is(s, "meeting", "2") && is(s, "chatcall", "1") && s["client"] != "0";
        })) << client->last();
    }
    Status annStatus = ann.status();
    Status beaStatus = bea.status();
    EXPECT_NE(annStatus["client"], beaStatus["client"]) << "two callers at the bridge";
    EXPECT_EQ(beaStatus["offer"], "0") << "the accepted offer is withdrawn";
    for (ClientProcess* client : {&bea, &ann}) quit(*client);
}

TEST_F(EndToEndChatCallTest, ADeclineEndsTheCallersCallAsRejected) {
    ClientProcess ann(CVN_E2E_CHILD, "ann", root, environment(440, 30));
    ClientProcess bea(CVN_E2E_CHILD, "bea", root, environment(660, 30));
    ASSERT_TRUE(ann.started() && bea.started());
    signIn(ann, "ann@corp.example");
    signIn(bea, "bea@corp.example");
    if (HasFailure()) return;

    EXPECT_EQ(ann.request("chat-call " + std::to_string(kBea)), "ok");
    ASSERT_TRUE(bea.waitFor([](Status& s) { return is(s, "offer", "1"); })) << bea.last() << "\n" << chatTraffic();
    ASSERT_TRUE(ann.waitFor([](Status& s) { return is(s, "chatcall", "1"); })) << ann.last();
    EXPECT_EQ(bea.request("chat-decline"), "ok");
    ASSERT_TRUE(ann.waitFor([](Status& s) { return is(s, "meeting", "0") && is(s, "chatcall", "0"); })) << ann.last();
    ASSERT_TRUE(waitUntil([&] { return endReason(kAnn).has_value(); }));
    EXPECT_EQ(endReason(kAnn), "REJECTED");
    Status annStatus = ann.status();
    EXPECT_EQ(annStatus["unavailable"], "0");
    EXPECT_TRUE(bea.waitFor([](Status& s) { return is(s, "offer", "0") && is(s, "meeting", "0"); })) << bea.last();
    for (ClientProcess* client : {&bea, &ann}) quit(*client);
}

TEST_F(EndToEndChatCallTest, ACallNobodyAnswersRingsOutAndShowsTheContactUnavailable) {
    // The caller's call rings for 2 s here.
    ClientProcess ann(CVN_E2E_CHILD, "ann", root, environment(440, 2));
    ClientProcess bea(CVN_E2E_CHILD, "bea", root, environment(660, 30));
    ASSERT_TRUE(ann.started() && bea.started());
    signIn(ann, "ann@corp.example");
    signIn(bea, "bea@corp.example");
    if (HasFailure()) return;

    EXPECT_EQ(ann.request("chat-call " + std::to_string(kBea)), "ok");
    ASSERT_TRUE(bea.waitFor([](Status& s) { return is(s, "offer", "1"); })) << bea.last() << "\n" << chatTraffic();
    ASSERT_TRUE(ann.waitFor([](Status& s) { return is(s, "unavailable", "1") && is(s, "meeting", "0"); }))
        << ann.last();
    ASSERT_TRUE(waitUntil([&] { return endReason(kAnn).has_value(); }));
    EXPECT_EQ(endReason(kAnn), "UNANSWERED");
    // The call's end withdraws the other's offer.
    EXPECT_TRUE(bea.waitFor([](Status& s) { return is(s, "offer", "0"); })) << bea.last();
    for (ClientProcess* client : {&bea, &ann}) quit(*client);
}

}  // namespace e2e_chat_call_test
