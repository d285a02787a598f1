// A phone call between two clients, each a process of its own on the program's composition: both sign in, get
// their personal numbers and connect to the fake softphone service; the first dials the second, which answers;
// each is handed over to the fake conference through its own border controller and both reach talking; the first
// hangs up and both calls end.
#include "cvn_testing/ClientProcess.h"
#include "cvn_testing/FakeConferenceServer.h"
#include "cvn_testing/FakeRestService.h"
#include "cvn_testing/FakeSoftphoneService.h"
#include "cvn_testing/HttpTestServer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace EndToEndPhoneTest {

using cvn::testing::ClientProcess;
using cvn::testing::FakeConferenceServer;
using cvn::testing::FakeRestService;
using cvn::testing::FakeSoftphoneService;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

using Status = ClientProcess::Status;

// Each client's voice backend plays a tone of its own.
constexpr double kCallerTone = 440;
constexpr double kCalleeTone = 660;
constexpr char kCallerNumber[] = "15551000001";
constexpr char kCalleeNumber[] = "15551000002";
constexpr auto kPhoneStepBound = 45s;

// One client's service: its plan with the softphone and the personal number its binding answers.
void servePhonePlan(FakeRestService& rest, const std::string& id, const std::string& number) {
    rest.on("POST", "/api/v4/token",
            FakeRestService::json(R"({"access_token":"A-)" + id + R"(","refresh_token":"R-)" + id +
                                  R"(","expires_in":3600})"));
    rest.on(
        "GET", "/api/v4/subscription",
        FakeRestService::json(R"({"retcode":0,"subscription":{"id":")" + id +
                              R"(","status":"active","first_name":"Ann","last_name":"Lee","email":"ann@corp.example",)"
                              R"("user_id":"u1","access_code":"111222333","ws_token":"WS","products":["softphone"],)"
                              R"("customizations":{"softphone_enabled":"on","softphone_ringing":"on"}}})"));
    rest.on("POST", "/api/v4/subscriptions/" + id + "/phone_numbers/binding",
            FakeRestService::json(R"({"redirect_did":")" + number + R"("})"));
    rest.on("GET", "/api/v4/country_code", FakeRestService::json(R"({"country_code":"us"})"));
    rest.on("GET", "/api/v4/user", FakeRestService::json(R"({"user":{"id":"u1"}})"));
}

FakeConferenceServer::Options phoneConferenceOptions() {
    FakeConferenceServer::Options options;
    options.gateways = 2;
    options.relayMedia = true;
    return options;
}

class EndToEndPhone : public ::testing::Test {
protected:
    EndToEndPhone() {
        char pattern[] = "/tmp/cvn_e2e_phone_XXXXXX";
        root = ::mkdtemp(pattern);
        servePhonePlan(callerRest, "s1", kCallerNumber);
        servePhonePlan(calleeRest, "s2", kCalleeNumber);
    }
    ~EndToEndPhone() override { fs::remove_all(root); }

    FakeSoftphoneService::Options serviceOptions() const {
        FakeSoftphoneService::Options options;
        // The conference's number heads the host number the call's meeting dials.
        options.confDID = FakeConferenceServer::Options{}.number;
        options.sbcByPhone = {{kCallerNumber, conference.wsURL(0)}, {kCalleeNumber, conference.wsURL(1)}};
        return options;
    }
    std::vector<std::string> environment(const FakeRestService& rest, double tone) const {
        return {"CVN_E2E_REST_URL=" + rest.baseUrl(), "CVN_E2E_CONFIG_URL=" + configServer.url(""),
                "CVN_E2E_TONE_HZ=" + std::to_string(tone)};
    }
    // Signed in, with its personal number registered at the service and the phone ready.
    void readyPhone(ClientProcess& client, const std::string& number) {
        EXPECT_EQ(client.request("phone-setup " + service.url()), "ok");
        EXPECT_EQ(client.request("signin ann@corp.example PW"), "ok");
        EXPECT_TRUE(
            client.waitFor([](Status& s) { return s["signedin"] == "1" && s["phone"] == "1"; }, kPhoneStepBound))
            << client.last();
        EXPECT_FALSE(service.sessionOf(number).empty()) << "the number is registered";
    }

    fs::path root;
    FakeConferenceServer conference{phoneConferenceOptions()};
    FakeSoftphoneService service{serviceOptions()};
    FakeRestService callerRest;
    FakeRestService calleeRest;
    // The web configuration requires no update and names no phone address: the preferences' one holds.
    cvn::testing::HttpTestServer configServer{
        [](const cvn::testing::HttpRequest&) { return cvn::testing::HttpResponse::ok("{}", "application/json"); }};
};

TEST_F(EndToEndPhone, OneClientCallsTheOtherBothTalkThroughTheConferenceAndTheHangUpEndsBoth) {
    ClientProcess caller(CVN_E2E_CHILD, "caller", root, environment(callerRest, kCallerTone));
    ClientProcess callee(CVN_E2E_CHILD, "callee", root, environment(calleeRest, kCalleeTone));
    ASSERT_TRUE(caller.started() && callee.started());
    readyPhone(caller, kCallerNumber);
    readyPhone(callee, kCalleeNumber);
    ASSERT_FALSE(::testing::Test::HasFailure());

    // The call rings at the callee, which answers.
    EXPECT_EQ(caller.request(std::string("dial ") + kCalleeNumber), "ok");
    ASSERT_TRUE(callee.waitFor([](Status& s) { return s["incoming"] == "1"; }, kPhoneStepBound)) << callee.last();
    EXPECT_EQ(callee.request("accept"), "ok");
    EXPECT_TRUE(service.waitFor([&] { return service.received("accept-call").size() == 1; }, kPhoneStepBound));

    // Each side's meeting joins the conference through its own gateway; with the other in it, both talk.
    for (ClientProcess* side : {&caller, &callee}) {
        EXPECT_TRUE(
            side->waitFor([](Status& s) { return s["call"] == "1" && s["callmeeting"] == "1" && s["talking"] == "1"; },
                          kPhoneStepBound))
            << side->last();
    }
    EXPECT_EQ(conference.callers().size(), 2u);
    // The call's voice goes both ways through the conference.
    EXPECT_TRUE(caller.hears(kCalleeTone, kCallerTone)) << caller.heardText();
    EXPECT_TRUE(callee.hears(kCallerTone, kCalleeTone)) << callee.heardText();

    // The caller hangs up: the service ends the call at both, and both meetings leave the conference.
    EXPECT_EQ(caller.request("hangup"), "ok");
    for (ClientProcess* side : {&caller, &callee}) {
        EXPECT_TRUE(
            side->waitFor([](Status& s) { return s["call"] == "0" && s["callmeeting"] == "0" && s["meeting"] == "0"; },
                          kPhoneStepBound))
            << side->last();
    }
    EXPECT_EQ(service.received("drop-call").size(), 1u) << "one hang-up";
    EXPECT_TRUE(service.waitFor([&] { return conference.callers().empty(); }, kPhoneStepBound));

    caller.send("quit");
    callee.send("quit");
    caller.closeInput();
    callee.closeInput();
    EXPECT_EQ(caller.waitExit(30s), 0);
    EXPECT_EQ(callee.waitExit(30s), 0);
}

}  // namespace EndToEndPhoneTest
