// The attendee objects from page script in WebKitGTK over a host's real conference at the fake bridge: the program's
// UI host gives the page its root object and its "meeting-end" event; the yes/no box is the screen's.
#include "WebKitFixture.h"

#include "HostedConference.h"
#include "OM/Meeting/Attendee/AttendeeList.h"
#include "cvn_app_ui_testing/ProgramUIHost.h"

#include "Application/App.h"
#include "Composition/Composition.h"
#include "Meeting/Attendee/AttendeeManager.h"
#include "Screen/ScreenController.h"
#include "WebAPI/Data/WebData.h"
#include "async/SDK/RURevodore.h"
#include "async/TaskList.h"

#include "cvn_apigate/rz/API.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"
#include "cvn_meetingclient/rz/meeting/MeetingVideoFeature.h"
#include "cvn_testing/FakeConferenceServer.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/HeadlessSession.h"
#include "cvn_testing/app/ScopedRegistry.h"
#include "cvn_vie_testing/CameraTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace cvn::testing {
extern const unsigned char meetingPages[];
extern const size_t meetingPages_size;
}  // namespace cvn::testing

namespace attendee_page_session_test {

using cvn::testing::FakeConferenceServer;
using namespace std::chrono_literals;

// The plan of a host whose number and PIN the fake bridge admits as moderator.
std::shared_ptr<web::Subscription> hostPlan() {
    auto plan = std::make_shared<web::Subscription>();
    web::Number number;
    number.dial_in_number = FakeConferenceServer::Options().number;
    number.in_country_format = number.dial_in_number;
    number.international_format = number.dial_in_number;
    plan->toll_numbers.push_back(number);
    plan->subscriber_pin = FakeConferenceServer::Options().hostPin;
    plan->access_code = "123456";
    return plan;
}

// The bridge answers video offers; what it carries is seen only where a test starts video.
FakeConferenceServer::Options serverOptions() {
    FakeConferenceServer::Options options;
    options.acceptVideo = true;
    return options;
}

class AttendeePageSessionTest : public cvn::testing::WebKitFixture {
protected:
    AttendeePageSessionTest() : WebKitFixture(cvn::testing::meetingPages, cvn::testing::meetingPages_size) {
        cameras->cameras.push_back({"scripted0", "Scripted Camera"});
        vie_camera_testing::install(cameras);
    }
    ~AttendeePageSessionTest() override { vie_camera_testing::install(nullptr); }

    void SetUp() override {
        WebKitFixture::SetUp();
        if (HasFatalFailure()) return;
        // The program's scheduler beat on the page's main loop.
        beat = loop->addRepeatingTimer(cvn::mainloop::kSchedulerBeatPeriod, [] {
            if (async::active_tasks() > 0) async::heartbit();
        });
        ASSERT_TRUE(rz::InitAPI({}));
        sdkUp = true;
        ASSERT_TRUE(meetingClient.init());
        ASSERT_TRUE(meetingClient.client->start());
        RURevodore::Sdk sdk;
        sdk.initAPI = [] { return true; };
        sdk.releaseAPI = [] { return true; };  // released once, at the end
        sdk.getMeetingClient = [c = meetingClient.client] { return c; };
        RURevodore::instance().setSdk(sdk);
        ASSERT_TRUE(RURevodore::instance().init(nullptr));

        Application::App::Environment env;
        env.meeting = [c = controller] { return std::static_pointer_cast<Meeting::IMeetingController>(c); };
        Application::installApp(std::make_unique<Application::App>(std::move(env)));
        controller->signalling = server.wsURL();
        Application::registry().app->controllers().screen = screen;
        OM::ConferenceAttendee::screenCommands = [held = std::weak_ptr<Screen::ScreenController>(screen)] {
            return Application::screenCommands(held.lock());
        };
        // The meeting controller's status signal as the program links it to the UI host.
        registry.set(
            &Application::Registry::Links::connectMeetingStatus,
            [c = controller](const std::function<void(bool)>& slot) { return c->meetingStatus.connect(slot); });
        // The meeting controller's end: the meeting goes, then the status turns to false.
        controller->onEnded = [c = controller](Meeting::IMeeting&) {
            c->current.reset();
            c->state = Meeting::Idle;
            c->meetingStatus(false);
        };

        host = std::make_unique<cvn::testing::ProgramUIHost>();
        registry.set(&Application::Registry::uiHost, host->host());
        // The host opens the program's pages; this test shows its own.
        ASSERT_TRUE(host->showPages(cvn::testing::meetingPages, cvn::testing::meetingPages_size));
    }

    void TearDown() override {
        if (window) {
            SciterWindowExec(window->get_hwnd(), SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
            window = nullptr;
        }
        if (host) host->cleanup();
        const auto session = RURevodore::instance().session();
        if (session && session->isActive()) {
            session->close();
            runUntil([&] { return !session->isActive(); }, 20);
        }
        if (conference && conference->getAttendeeManager()) conference->getAttendeeManager()->stop();
        conference.reset();
        registry.restore();
        host.reset();
        if (meetingClient.client) {
            meetingClient.client->stop();
            meetingClient.client->release();
            meetingClient.client.reset();
        }
        if (sdkUp) rz::ReleaseAPI();
        Application::resetForTesting();
        if (loop) {
            runUntil([] { return false; }, 1);
            loop->removeTimer(beat);
        }
        // A job still pending holds the conference, whose desktop watch has its own X connection: dropped while the
        // server still runs, since closing it after the fixture stopped the server ends the process through Xlib.
        async::force_clear();
        ::mediakit::AudioDeviceModule::SetFactoryForTesting({});
        WebKitFixture::TearDown();
    }

    // Hosts the conference at the bridge with no lobby; true once the host has joined.
    bool hostTheConference() {
        conference = cvn::testing::makeHostedConference(*controller, hostPlan());
        controller->current = conference;
        Meeting::MeetingStartRequest request;
        request.skipLobby = true;
        conference->start(request);
        const bool joined = runUntil(
            [&] {
                const auto calls = log.calls();
                return std::any_of(calls.begin(), calls.end(),
                                   [](const std::string& c) { return c.rfind("control.joined", 0) == 0; });
            },
            30);
        if (joined) controller->state = Meeting::InMeeting;
        return joined;
    }

    // Runs the page's step and answers the JSON text it returned; empty when the page gave nothing.
    std::string step(const std::string& call) {
        std::optional<std::vector<std::string>> results;
        kit->evaluateInWindowsForTesting("steps." + call, [&](std::vector<std::string> r) { results = std::move(r); });
        if (!runUntil([&] { return results.has_value(); }, 30) || results->empty()) return {};
        return results->front();
    }

    // The client lines since `from` that begin with the keyword and name the attendee.
    std::vector<std::string> sent(size_t from, const std::string& keyword, uint32_t id) const {
        std::vector<std::string> out;
        const auto lines = server.clientLines();
        for (size_t i = from; i < lines.size(); ++i)
            if (lines[i].rfind(keyword + " ", 0) == 0 && lines[i].find(" " + std::to_string(id)) != std::string::npos)
                out.push_back(lines[i]);
        return out;
    }

    cvn::testing::CallLog log;
    FakeConferenceServer server{serverOptions()};
    std::shared_ptr<vie_camera_testing::CameraScript> cameras = std::make_shared<vie_camera_testing::CameraScript>();
    Meeting::SuiteMeetingClient meetingClient;
    bool sdkUp = false;
    cvn::mainloop::TimerId beat{};
    std::shared_ptr<cvn::testing::FakeMeetingController> controller =
        std::make_shared<cvn::testing::FakeMeetingController>(log);
    std::shared_ptr<Meeting::IConference> conference;
    std::shared_ptr<Screen::ScreenController> screen =
        std::make_shared<Screen::ScreenController>(Screen::ScreenServices{});
    std::unique_ptr<cvn::testing::ProgramUIHost> host;
    cvn::testing::ScopedRegistry registry;
    sciter::om::hasset<cvn::testing::PageWindow> window;
};

TEST_F(AttendeePageSessionTest, AtTheBridgeRowsBoxedActionsAvatarsAndTheMeetingsEndReachThePage) {
    ASSERT_TRUE(hostTheConference());
    server.addAttendee({900, "Guest 900"});
    server.addAttendee({901, "Guest 901"});
    // A session id above the largest 32-bit signed integer: the page reads it as written and asks for it back.
    server.addAttendee({3000000000u, "Guest 3000000000"});
    window = new cvn::testing::PageWindow(u"this://app/attendee-session.html");
    SciterWindowExec(window->get_hwnd(), SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
    ASSERT_TRUE(runUntil([&] { return !step("open()").empty(); }, 60));
    EXPECT_EQ(step("open()"), R"({"list":true,"same":true})");

    // The host and the guests, walked by index.
    const std::string guests =
        R"j({"names":["Caller (self)","Guest 3000000000","Guest 900","Guest 901"],"pastTheEnd":true})j";
    EXPECT_TRUE(runUntil([&] { return step("rows()") == guests; }, 30)) << step("rows()");

    // Two reads of a picture: two objects that read the same.
    const std::string pictures = step("avatar('Guest 901')");
    EXPECT_EQ(pictures, R"({"same":true,"twoObjects":true})") << step("avatar('Guest 901', true)");

    // Each action opens the box; only the answer "yes" sends its line. The role change goes first: the drop takes
    // the guest away.
    struct Case {
        const char* call;
        const char* keyword;
        const char* message;
    };
    const Case cases[] = {
        {"'setExtraRole', [130]", "SET-ROLE", "Are you sure you want to make the "},
        {"'drop', []", "DROP", "Are you sure you want to remove this attendee from the meeting?"},
    };
    for (const Case& c : cases) {
        const size_t before = server.clientLines().size();
        for (const char* answer : {"no", "", "Yes", "yes"}) {
            SCOPED_TRACE(std::string(c.keyword) + " answered '" + answer + "'");
            const std::string seen = step(std::string("act('Guest 900', ") + c.call + ", '" + answer + "')");
            // The box a user reads, closed by the answer.
            EXPECT_EQ(seen.rfind(std::string(R"({"message":")") + c.message, 0), 0u) << seen;
            EXPECT_NE(seen.find(R"("stillOpen":false})"), std::string::npos) << seen;
            if (std::string(answer) == "yes") {
                EXPECT_TRUE(runUntil([&] { return sent(before, c.keyword, 900).size() == 1; }, 10));
            } else {
                // A line sent anyway would reach the bridge well within this.
                runUntil([] { return false; }, 1);
                EXPECT_TRUE(sent(before, c.keyword, 900).empty());
            }
        }
    }

    // The bridge ends the conference: the page hears "meeting-end" once the meeting's objects are gone.
    EXPECT_EQ(step("ended()"), "null");
    server.terminate("Conference-Ended");
    ASSERT_TRUE(runUntil([&] { return step("ended()") != "null"; }, 30));
    // The list the page held still answers.
    EXPECT_EQ(step("ended()"), R"({"list":"null","rooms":"null","oldListAnswers":true})");
}

// The statistics window's record after one refresh of the host's session sending its camera at the bridge.
TEST_F(AttendeePageSessionTest, TheStatisticsWindowReadsTheSessionsVideoAfterOneRefresh) {
    // The bridge lets two of the three layers flow.
    server.videoBridge().setFlowControlOnJoin({0x13, 0x1C});
    ASSERT_TRUE(hostTheConference());
    // Media wait for the end of the welcome prompt.
    server.send("NOTIFY-ENDOFWELCOME");
    const auto session = RURevodore::instance().session();
    ASSERT_TRUE(session);
    rz::meeting::MeetingVideoFeature* video = session->video();
    ASSERT_NE(video, nullptr);
    std::vector<vz::ViE::Device> devices;
    ASSERT_TRUE(runUntil([&] { return !(devices = video->getCaptureDevices()).empty(); }, 10));
    video->startVideoCapturing(devices.front(), 640, 480, true);
    video->start(rz::meeting::VideoTransmission::SendReceive, true);
    ASSERT_TRUE(runUntil([&] { return server.videoBridge().mediaCount() > 20; }, 20))
        << "packets at the video bridge: " << server.videoBridge().mediaCount();

    window = new cvn::testing::PageWindow(u"this://app/statistic-session.html");
    SciterWindowExec(window->get_hwnd(), SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
    std::string opened;
    ASSERT_TRUE(runUntil([&] { return !(opened = step("open()")).empty(); }, 60));
    // Before the first refresh: the window closed, every incoming slot there and nothing counted.
    EXPECT_EQ(opened, R"({"shown":false,"incoming":25,"totalOut":"","same":true})");

    std::string record;
    ASSERT_TRUE(
        runUntil([&] { return (record = step("record()")).find(R"("totalOutBytes":"")") == std::string::npos; }, 10))
        << record;
    SCOPED_TRACE(record);
    // What the window shows: the camera's frame and rates; the two layers the bridge lets flow with whole-kilobit
    // rates, sizes in their units and their frames, the held layer empty; the totals as rates and sizes; nobody's
    // incoming stream and no sharing.
    const auto has = [&](const std::string& pattern) { return std::regex_search(record, std::regex(pattern)); };
    const std::string counted = R"re(\{"bitrate":"[1-9][0-9]*Kb/s","txBytes":"[0-9]+(\.[0-9])?(B|KB|MB)",)re"
                                R"re("txPackets":"[1-9][0-9]*(\.[0-9])?K?","rtxBytes":"[^"]*","rtxPackets":"[^"]*",)re";
    EXPECT_TRUE(has(R"re("shown":true)re"));
    EXPECT_TRUE(has(R"re("statsOut720":)re" + counted + R"re("resolution":"640x480")re"));
    EXPECT_TRUE(has(R"re("statsOut360":\{"bitrate":"","txBytes":"","txPackets":"",)re"));
    EXPECT_TRUE(has(R"re("statsOut180":)re" + counted + R"re("resolution":"320x240")re"));
    EXPECT_TRUE(has(R"re("statsSS":\{"inBytes":"","outBytes":"","inBitrate":"","outBitrate":""\})re"));
    EXPECT_TRUE(has(R"re("totalInBitrate":"","totalOutBitrate":"[0-9]+(\.[0-9])?(Kb/s|Mb/s)",)re"
                    R"re("totalInBytes":"","totalOutBytes":"[0-9]+(\.[0-9])?(KB|MB)","sourceFrame":"640x480",)re"
                    R"re("scaledFrame":"","sourceRate":"[1-9][0-9]*","preEncodedRate":"[1-9][0-9]*",)re"
                    R"re("postEncodedRate":"[1-9][0-9]*","overuseEnabled":false)re"));
    // The total sent is the layers' sizes added, within the rounding of the three texts.
    const auto kilobytes = [](const std::string& text, const std::string& key) {
        std::smatch m;
        if (!std::regex_search(text, m, std::regex("\"" + key + R"re(":"([0-9.]+)(B|KB|MB)")re"))) return -1.0;
        const double scale = m[2] == "B" ? 1.0 / 1024 : m[2] == "KB" ? 1.0 : 1024.0;
        return std::stod(m[1]) * scale;
    };
    const size_t layer180 = record.find(R"("statsOut180")");
    ASSERT_NE(layer180, std::string::npos);
    const double sent720 = kilobytes(record.substr(0, layer180), "txBytes");
    const double sent180 = kilobytes(record.substr(layer180), "txBytes");
    EXPECT_GT(sent720, sent180) << "the larger layer carries more";
    EXPECT_GT(sent180, 0);
    EXPECT_NEAR(kilobytes(record, "totalOutBytes"), sent720 + sent180, 0.15);
    // 25 incoming slots, all empty.
    const std::string emptyIn = R"({"bitrate":"","txBytes":"","txPackets":"")";
    const size_t in = record.find(R"("statsIn":[)");
    ASSERT_NE(in, std::string::npos);
    const std::string incoming = record.substr(in, record.find(R"("statsSS")") - in);
    size_t slots = 0;
    for (size_t at = incoming.find(emptyIn); at != std::string::npos && slots < 100;
         at = incoming.find(emptyIn, at + 1))
        ++slots;
    EXPECT_EQ(slots, 25u);

    EXPECT_EQ(step("close()"), R"({"shown":false})");
    // The camera stops before the session and the display go.
    video->stop();
    video->stopVideoCapturing(true);
    EXPECT_TRUE(runUntil([&] { return !cameras->running; }, 10));
}

}  // namespace attendee_page_session_test
