// Two people see each other: two client processes on the program's composition, each with its window on its own X
// server and a synthetic camera of its own identity mark, at the fake service and the fake conference whose video
// bridge serves the video calls. Each presses its meeting window's video button: its own camera starts and the call
// sends and receives video; pressed again, that camera stops and the other keeps running.
#include "cvn_testing/ClientProcess.h"
#include "cvn_testing/FakeConferenceServer.h"
#include "cvn_testing/FakeRestService.h"
#include "cvn_testing/HttpTestServer.h"
#include "cvn_testing/XvfbServer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace video_call_windows_test {

using cvn::testing::ClientProcess;
using cvn::testing::FakeConferenceServer;
using cvn::testing::FakeRestService;
using cvn::testing::HttpRequest;
using cvn::testing::HttpResponse;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr char kPin[] = "8642";
constexpr auto kStepBound = ClientProcess::kStepBound;

HttpResponse tokens() {
    return FakeRestService::json(R"({"access_token":"A1-SECRET","refresh_token":"R1-SECRET","expires_in":3600})");
}

// The host's plan, with video for hosts and participants; the joiner reaches the same meeting through its meeting
// address, on the second gateway.
HttpResponse plan(const std::string& numberId) {
    return FakeRestService::json(
        R"({"retcode":0,"subscription":{"id":"s1","status":"active","first_name":"Ann","last_name":"Lee",)"
        R"("email":"ann@corp.example","user_id":"u1","access_code":"111222333","subscriber_pin":")" +
        std::string(kPin) +
        R"(","ws_token":"WS-SECRET","meeting_url":"ann.lee",)"
        R"("products":["video"],"audio_attrs":{"conference_video_policy":"hp"},)"
        R"("toll_numbers":[{"id":")" +
        numberId + R"(","country_code":"us","dial_in_number":"8005550100"}]}})");
}

bool is(ClientProcess::Status& s, const std::string& key, const std::string& value) { return s[key] == value; }

uint64_t number(ClientProcess::Status& s, const std::string& key) {
    const std::string& text = s[key];
    return text.empty() ? 0 : std::stoull(text);
}

// Until the condition holds of what the client answers; bounded in time and in rounds.
bool answers(ClientProcess& client, const std::string& command, const std::function<bool(const std::string&)>& ok,
             std::string& last) {
    const auto deadline = std::chrono::steady_clock::now() + kStepBound;
    for (int round = 0; round < 1000 && std::chrono::steady_clock::now() < deadline; ++round) {
        const std::string prefix = command.substr(0, command.find(' ')) + " ";
        last = client.request(command, prefix);
        if (last.size() >= prefix.size() && ok(last.substr(prefix.size()))) return true;
        std::this_thread::sleep_for(150ms);
    }
    return false;
}

// One client with its window alone on its own X server and a synthetic camera named after its user.
class CameraClient {
public:
    CameraClient(const std::string& name, const fs::path& root, std::vector<std::string> environment) {
        const fs::path pages = root / name / "data" / "Corvana" / "pages";
        fs::create_directories(pages);
        std::ofstream(pages / "Corvana state.json") << R"({"fullMonitor":0,"fullPlacement":[0,0,1024,768]})";
        std::string error;
        if (!screen.start(&error)) {
            ADD_FAILURE() << error;
            return;
        }
        environment.push_back("DISPLAY=" + screen.display());
        environment.push_back("CVN_E2E_CAMERA_MARK=camera-of-" + name);
        process = std::make_unique<ClientProcess>(CVN_E2E_WINDOW_CHILD, name, root, environment);
    }

    bool started() const { return process && process->started(); }
    ClientProcess& client() { return *process; }

    // The meeting window's video button pressed, as its user clicks it, once the button can be pressed.
    bool pressVideo() {
        std::string last;
        if (!answers(
                *process, "texts .video-button button.video:not([disabled])",
                [](const std::string& t) { return t != "-"; }, last)) {
            ADD_FAILURE() << "the video button stays disabled: " << process->last();
            return false;
        }
        return process->request("click .video-button button.video", "click ") == "click clicked";
    }

    cvn::testing::XvfbServer screen{"1024x768"};
    std::unique_ptr<ClientProcess> process;
};

class VideoCallWindowsTest : public ::testing::Test {
protected:
    VideoCallWindowsTest() {
        char pattern[] = "/tmp/cvn_e2e_video_XXXXXX";
        root = ::mkdtemp(pattern);
        fake.on("POST", "/api/v4/token", tokens());
        fake.on("GET", "/api/v4/subscription", plan("42"));
        fake.on("GET", "/api/v4/meeting_url/ann.lee/subscription", plan("43"));
        fake.on("GET", "/api/v4/country_code", FakeRestService::json(R"({"country_code":"us"})"));
        fake.on("GET", "/api/v4/user", FakeRestService::json(R"({"user":{"id":"u1"}})"));
        fake.serveEquipment("42", "", conference.wsURL(0));
        fake.serveEquipment("43", "", conference.wsURL(1));
    }
    ~VideoCallWindowsTest() override { fs::remove_all(root); }

    std::vector<std::string> environment(double tone) const {
        return {"CVN_E2E_REST_URL=" + fake.baseUrl(), "CVN_E2E_CONFIG_URL=" + configServer.url(""),
                "CVN_E2E_TONE_HZ=" + std::to_string(tone)};
    }
    static FakeConferenceServer::Options conferenceOptions() {
        FakeConferenceServer::Options options;
        options.hostPin = kPin;
        options.gateways = 2;
        options.relayMedia = true;
        options.joinWithOfferedMedia = true;
        options.acceptVideo = true;
        return options;
    }
    fs::path root;
    FakeRestService fake;
    cvn::testing::HttpTestServer configServer{
        [](const HttpRequest&) { return HttpResponse::ok("{}", "application/json"); }};
    FakeConferenceServer conference{conferenceOptions()};
};

TEST_F(VideoCallWindowsTest, EachVideoButtonStartsItsOwnCameraInTheCallAndAgainStopsIt) {
    CameraClient host("host", root, environment(440));
    CameraClient joiner("joiner", root, environment(660));
    ASSERT_TRUE(host.started() && joiner.started());
    ClientProcess& ann = host.client();
    ClientProcess& bea = joiner.client();

    // The host signs in and hosts with computer audio; the joiner joins by the meeting's address.
    EXPECT_EQ(ann.request("signin ann@corp.example PW-SECRET"), "ok");
    ASSERT_TRUE(ann.waitFor([](auto& s) { return is(s, "signedin", "1") && is(s, "signingin", "0"); })) << ann.last();
    EXPECT_EQ(ann.request("host"), "ok");
    ASSERT_TRUE(ann.waitFor([](auto& s) { return s["lobby"] != "0"; })) << ann.last();
    EXPECT_EQ(ann.request("voip"), "ok");
    ASSERT_TRUE(ann.waitFor([](auto& s) { return is(s, "meeting", "2") && is(s, "lobby", "0"); })) << ann.last();
    EXPECT_EQ(bea.request("join ann.lee Bea bea@x.example"), "ok");
    ASSERT_TRUE(bea.waitFor([](auto& s) { return s["lobby"] != "0"; })) << bea.last();
    EXPECT_EQ(bea.request("voip"), "ok");
    ASSERT_TRUE(bea.waitFor([](auto& s) { return is(s, "meeting", "2") && is(s, "lobby", "0"); })) << bea.last();
    auto annStatus = ann.status();
    auto beaStatus = bea.status();
    // Each camera carries a mark of its own; neither runs before its user asks for it.
    EXPECT_NE(annStatus["mark"], "0");
    EXPECT_NE(annStatus["mark"], beaStatus["mark"]);
    EXPECT_EQ(annStatus["camrunning"], "0");
    EXPECT_EQ(beaStatus["camrunning"], "0");

    // Each presses its video button: its own camera runs and the call sends and receives video.
    for (CameraClient* client : {&host, &joiner}) ASSERT_TRUE(client->pressVideo());
    for (ClientProcess* client : {&ann, &bea}) {
        ASSERT_TRUE(client->waitFor([](auto& s) {
            return is(s, "camrunning", "1") && number(s, "camframes") > 30 && is(s, "videocall", "2");
        })) << client->last();
    }

    // Pressed again, the joiner's camera stops; the host's keeps running.
    ASSERT_TRUE(joiner.pressVideo());
    ASSERT_TRUE(bea.waitFor([](auto& s) { return is(s, "camrunning", "0") && s["videocall"] != "2"; })) << bea.last();
    annStatus = ann.status();
    EXPECT_EQ(annStatus["camrunning"], "1");
    EXPECT_EQ(annStatus["videocall"], "2");
    const uint64_t stoppedAt = number(beaStatus = bea.status(), "camframes");
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(number(beaStatus = bea.status(), "camframes"), stoppedAt) << "the stopped camera still delivers";

    // The joiner leaves, then the host alone, confirming in its window; both quit.
    for (ClientProcess* client : {&bea, &ann}) {
        EXPECT_EQ(client->request("stop 0 0"), "ok");
        std::string asked;
        if (answers(
                *client, "read dialog#message-box button#yes", [](const std::string& t) { return t != "-"; }, asked))
            EXPECT_EQ(client->request("click dialog#message-box button#yes", "click "), "click clicked");
        ASSERT_TRUE(client->waitFor([](auto& s) { return is(s, "meeting", "0"); })) << client->last();
    }
    for (ClientProcess* client : {&ann, &bea}) {
        client->send("quit");
        client->closeInput();
        EXPECT_EQ(client->waitExit(30s), 0);
    }
}

}  // namespace video_call_windows_test
