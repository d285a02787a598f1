// The main window's meeting view in WebKitGTK under a private X server over a host's real conference at the fake
// bridge: the program's UI host gives the page its root object, the attendee panel draws the bridge's attendees and
// its lobby, and what a user clicks reaches the bridge as its lines.
#include "WebKitFixture.h"
#include "XWindowFunctions.h"

#include "Application/App.h"
#include "Composition/Composition.h"
#include "Meeting/Attendee/AttendeeListController.h"
#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Attendee/RoomsController.h"
#include "Meeting/Conference/IConference.h"
#include "Meeting/IMeetingController.h"
#include "Meeting/ScreenSharing/ScreenSharingController.h"
#include "Meeting/ScreenSharing/ShareWindowsController.h"
#include "Meeting/ScreenSharing/SharingPresenterControl.h"
#include "Meeting/ScreenSharing/Si2sController.h"
#include "Meeting/ScreenSharing/SoundSharingController.h"
#include "Meeting/ScreenSharing/WhiteboardBehaviours.h"
#include "Meeting/ScreenSharing/WhiteboardController.h"
#include "Meeting/Video/VideoCallController.h"
#include "Meeting/Video/VideoPresenterLock.h"
#include "OM/Meeting/Attendee/AttendeeList.h"
#include "Platform/Devices/DevicesMonitor.h"
#include "Screen/ScreenController.h"
#include "Streams/IStreamsController.h"
#include "UI/UIHost.h"
#include "Video/Layout/Slot.h"
#include "Video/VideoController.h"
#include "WebAPI/Data/WebData.h"
#include "async/SDK/RURevodore.h"
#include "async/TaskList.h"

#include "cvn_apigate/rz/API.h"
#include "cvn_meetingclient/rz/capture/ScreenCapture.h"
#include "cvn_meetingclient/rz/meeting/MeetingScreenSharingFeature.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"
#include "cvn_testing/FakeConferenceServer.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/LoopbackMediaBridge.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/HeadlessSession.h"
#include "cvn_testing/app/ScopedRegistry.h"

#include "HostedConference.h"
#include "PresenterNode.h"
#include "RunningStreams.h"
#include "VideoParties.h"
#include "cvn_app_ui_testing/ProgramUIHost.h"
#include "cvn_app_ui_testing/XDesktop.h"
#include "cvn_app_ui_testing/XHints.h"
#include "cvn_platform_screencapture/TestScreenSource.h"
#include "cvn_vzcapture/VZDesktopCapture.h"
#include "cvn_vzcapture/VZDesktopCaptureThread.h"

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace cvn::testing {
extern const unsigned char meetingSessionPages[];
extern const size_t meetingSessionPages_size;
}  // namespace cvn::testing

namespace meeting_session_pages_test {

using cvn::testing::FakeConferenceServer;
using cvn::testing::Rgb;

// The plan of a host whose number and PIN the fake bridge admits as moderator.
std::shared_ptr<web::Subscription> moderatorPlan() {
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

// A suite sets it to have its bridges' data server take the screen-sharing medium too.
bool s_screenSharingBridge = false;

// A bridge whose lobby holds callers until the host admits them, and whose video bridge serves video calls.
FakeConferenceServer::Options waitingLobby() {
    FakeConferenceServer::Options options;
    options.lobbyMode = "wait";
    options.acceptVideo = true;
    options.acceptScreenSharing = s_screenSharingBridge;
    return options;
}

// The boxes of the page's boxes() step: {"name":[x,y,w,h],...}.
std::map<std::string, std::array<int, 4>> parseBoxes(const std::string& json) {
    std::map<std::string, std::array<int, 4>> out;
    size_t at = 0;
    while ((at = json.find('"', at)) != std::string::npos) {
        const size_t end = json.find('"', at + 1);
        if (end == std::string::npos) break;
        const std::string name = json.substr(at + 1, end - at - 1);
        std::array<int, 4> b{};
        if (std::sscanf(json.c_str() + end + 1, ":[%d,%d,%d,%d]", &b[0], &b[1], &b[2], &b[3]) == 4) out[name] = b;
        at = json.find(']', end);
        if (at == std::string::npos) break;
    }
    return out;
}

// Stands for any grey darker than the panel's white: a thin icon's edges blend into the background.
constexpr Rgb kAnyGrey{-1, -1, -1};

bool shows(Rgb seen, Rgb colour) {
    if (colour.r >= 0) return cvn::testing::near(seen, colour);
    const int high = std::max({seen.r, seen.g, seen.b}), low = std::min({seen.r, seen.g, seen.b});
    return seen.r >= 0 && high < 200 && high - low < 30;
}

// How many pixels inside the box show the colour.
int pixelsOf(const cvn::uikit::WebKitKit::Capture& capture, const std::array<int, 4>& b, Rgb colour) {
    int n = 0;
    for (int y = b[1]; y < b[1] + b[3]; ++y)
        for (int x = b[0]; x < b[0] + b[2]; ++x)
            if (x >= 0 && y >= 0 && shows(cvn::testing::pixelAt(capture, x, y), colour)) ++n;
    return n;
}

class MeetingSessionPagesTest : public cvn::testing::WebKitFixture {
protected:
    MeetingSessionPagesTest()
        : WebKitFixture(cvn::testing::meetingSessionPages, cvn::testing::meetingSessionPages_size) {}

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
        screen->initialize();
        Application::registry().app->controllers().screen = screen;
        OM::ConferenceAttendee::screenCommands = [held = std::weak_ptr<Screen::ScreenController>(screen)] {
            return Application::screenCommands(held.lock());
        };
        // The rooms' boxes on the screen, as the program's wiring gives them.
        Meeting::Attendee::RoomBoxes boxes;
        boxes.showTimer = [s = screen](int room) {
            s->showModalBox(Screen::ModalBox(Screen::ModalBox::room_timer, static_cast<uint32_t>(room)));
        };
        boxes.shownRoom = [s = screen]() -> std::optional<int> {
            const auto& box = s->getState().modalBox;
            if (!box || (box->type != Screen::ModalBox::room_timer && box->type != Screen::ModalBox::manage_room))
                return std::nullopt;
            return static_cast<int>(box->object_id);
        };
        boxes.cancel = [s = screen] { s->cancelModal(true); };
        Meeting::Attendee::setRoomBoxes(std::move(boxes));
        // The attendee rows' screen share and video stage: the conference's own, as the program's wiring gives them.
        Meeting::Attendee::AttendeeStage stage;
        stage.screenSharing = []() -> std::shared_ptr<Meeting::Attendee::IPresenterControl> {
            auto sharing = Meeting::getScreenSharingController();
            return sharing ? std::make_shared<Meeting::SharingPresenterControl>(std::move(sharing)) : nullptr;
        };
        stage.video = []() -> std::shared_ptr<Meeting::Attendee::IPresenterLock> {
            auto video = Video::getVideoController();
            return video ? std::make_shared<Meeting::VideoPresenterLock>(std::move(video)) : nullptr;
        };
        Meeting::Attendee::setAttendeeStage(std::move(stage));
        Meeting::Attendee::setRoomDialogPresenter([s = screen](int room, std::function<void()> answered) {
            s->showModalBox(Screen::ModalBox(
                Screen::ModalBox::manage_room, [answered = std::move(answered)](const std::string&) { answered(); },
                static_cast<uint32_t>(room)));
        });
        registry.set(
            &Application::Registry::Links::connectMeetingStatus,
            [c = controller](const std::function<void(bool)>& slot) { return c->meetingStatus.connect(slot); });
        controller->onEnded = [c = controller](Meeting::IMeeting&) {
            c->current.reset();
            c->state = Meeting::Idle;
            c->meetingStatus(false);
        };

        // The video layout's slots, streams and the pages' video behaviour, as the program's wiring gives them.
        Video::setAttendeeLookup(
            [this](rz::types::SessionId id) -> std::shared_ptr<Meeting::Attendee::ConferenceAttendee> {
                const auto manager = conference ? conference->getAttendeeManager() : nullptr;
                return manager ? manager->getConferenceAttendee(id) : nullptr;
            });
        Video::setVideoControllerSource([]() -> std::shared_ptr<Video::VideoController> {
            const auto meeting = Meeting::getMeetingController();
            auto* conference = meeting ? meeting->getConference() : nullptr;
            return conference ? conference->getVideoController() : nullptr;
        });
        Video::VideoControllerServices layout;
        layout.streams = [] { return Streams::getStreams(); };
        Video::setVideoControllerDefaults(std::move(layout));
        Meeting::VideoCallServices call;
        call.video = []() -> rz::meeting::MeetingVideoFeature* {
            const auto session = RURevodore::instance().session();
            return session && session->isActive() ? session->video() : nullptr;
        };
        Meeting::setVideoCallDefaults(std::move(call));
        cvn::testing::RunningStreams::Options streamsOptions;
        streamsOptions.session = [] { return RURevodore::instance().session(); };
        streams = std::make_unique<cvn::testing::RunningStreams>(std::move(streamsOptions));

        host = std::make_unique<cvn::testing::ProgramUIHost>();
        registry.set(&Application::Registry::uiHost, host->host());
        // The host opens the program's pages; this test shows them with its own steps page beside them.
        ASSERT_TRUE(host->showPages(cvn::testing::meetingSessionPages, cvn::testing::meetingSessionPages_size));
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
        Meeting::Attendee::setRoomBoxes({});
        Meeting::Attendee::setRoomDialogPresenter({});
        Meeting::Attendee::setAttendeeStage({});
        streams.reset();
        Video::setVideoControllerDefaults({});
        Meeting::setVideoCallDefaults({});
        Video::setAttendeeLookup(nullptr);
        Video::setVideoControllerSource(nullptr);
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
        // A job still pending (the meeting's end starts the post-meeting popup's) holds the conference, whose desktop
        // watch has a connection of its own to the X server. Left to the process's end, it would close that
        // connection after the fixture stopped the server, and Xlib's fatal I/O error ends the process with 1.
        async::force_clear();
        ::mediakit::AudioDeviceModule::SetFactoryForTesting({});
        WebKitFixture::TearDown();
    }

    // Hosts the conference at the bridge with no lobby page of its own; true once the host has joined. `sharing`
    // gives the screen sharing's parts, as the program's wiring does; without it the conference's own defaults.
    bool hostTheConference(std::function<Meeting::ScreenSharingServices()> sharing = {}) {
        conference = cvn::testing::makeHostedConference(*controller, moderatorPlan(), std::move(sharing));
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
        if (!joined) return false;
        controller->state = Meeting::InMeeting;
        auto& s = controller->controllerState;
        s.inMeeting = true;
        s.host = true;
        s.hostExtra = true;
        s.attendeeCountShown = true;
        s.attendeeListShownViewer = true;
        // As the meeting controller opens the list with its panel.
        const auto list = conference->getAttendeeList();
        if (!list) return false;
        list->show(true);
        return true;
    }

    // Runs the steps page's call in the main window and answers its JSON text; empty when it gave nothing.
    std::string step(const std::string& call) {
        std::optional<std::vector<std::string>> results;
        kit->evaluateInWindowsForTesting("window.steps ? steps." + call + " : ''",
                                         [&](std::vector<std::string> r) { results = std::move(r); });
        if (!runUntil([&] { return results.has_value(); }, 30)) return {};
        for (const auto& r : *results)
            if (!r.empty()) return r;
        return {};
    }
    // What the other windows' pages (a dialog's) answer to the script, joined.
    std::string inOtherWindows(const std::string& script) {
        std::optional<std::vector<std::string>> results;
        kit->evaluateInWindowsForTesting("window.steps ? '' : (" + script + ")",
                                         [&](std::vector<std::string> r) { results = std::move(r); });
        if (!runUntil([&] { return results.has_value(); }, 30)) return {};
        std::string all;
        for (const auto& r : *results) all += r;
        return all;
    }
    std::string otherWindowsText() { return inOtherWindows("document.body.innerText"); }
    bool clientSent(size_t from, const std::string& line) const {
        const auto lines = server.clientLines();
        for (size_t i = from; i < lines.size(); ++i)
            if (lines[i].rfind(line, 0) == 0) return true;
        return false;
    }

    // Waits until each named box holds enough pixels of its colour on screen.
    void expectOnScreen(const char* what, const std::vector<std::pair<std::string, Rgb>>& expected) {
        SCOPED_TRACE(what);
        std::string seen;
        const bool painted = runUntil(
            [&] {
                const auto found = parseBoxes(step("boxes()"));
                const auto capture = kit->captureWindowForTesting(window->get_hwnd());
                cvn::testing::keepShot(capture, std::string("session-") + what);
                seen.clear();
                bool all = true;
                for (const auto& [name, colour] : expected) {
                    const auto it = found.find(name);
                    const int n = it == found.end() ? -1 : pixelsOf(capture, it->second, colour);
                    seen += name + "=" + std::to_string(n) + " ";
                    all = all && n >= 6;
                }
                return all;
            },
            cvn::testing::kColourWaitSeconds);
        EXPECT_TRUE(painted) << seen << step("boxes()");
        expectLooksWhole();
    }

    // What a person sees of the page breaks none of the look rules (page-look.js).
    void expectLooksWhole() {
        step("look()");
        std::string findings;
        ASSERT_TRUE(runUntil(
            [&] {
                findings = step("looked()");
                return !findings.empty();
            },
            60));
        EXPECT_EQ("[]", findings) << "what a person sees wrong, one finding a string";
    }

    cvn::testing::CallLog log;
    FakeConferenceServer server{waitingLobby()};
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
    std::unique_ptr<cvn::testing::RunningStreams> streams;
    sciter::om::hasset<cvn::testing::PageWindow> window;
};

TEST_F(MeetingSessionPagesTest, HostsPanelListsTheBridgesAttendeesAndItsLobbyAndActsOnThem) {
    ASSERT_TRUE(hostTheConference());
    // The conference's lobby holds callers (as a co-host's setting reaches everyone).
    server.sendToAll("NOTIFY-LOBBY-MODE wait");
    server.addAttendee({900, "Guest 900"});
    server.addAttendee({901, "Guest 901"});
    FakeConferenceServer::Attendee waiting{902, "Guest 902"};
    waiting.inLobby = true;
    server.addAttendee(waiting);
    // The bridge mutes one guest and holds the other.
    server.sendToAll("NOTIFY-MUTE True False False True 900");
    server.sendToAll("NOTIFY-HOLD False True True 901");
    screen->updateScreen(Screen::ScreenController::meeting);

    window = new cvn::testing::PageWindow(u"this://app/checked-meeting-session.html");
    SciterWindowExec(window->get_hwnd(), SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);

    // The lobby's header with its count and buttons, the host's own row, a muted and a held guest, the waiting one.
    const std::string panel = R"j([{"title":"Meeting lobby (1)","buttons":["Admit all","Deny all"],"rows":[)j"
                              R"j({"name":"Guest 902","labels":[],"status":"","buttons":[]}]},)j"
                              R"j({"title":"In-meeting list (3)","buttons":[],"rows":[)j"
                              R"j({"name":"Caller","labels":["(You)","Host"],"status":"","buttons":[]},)j"
                              R"j({"name":"Guest 900","labels":[],"status":"muted","buttons":[]},)j"
                              R"j({"name":"Guest 901","labels":[],"status":"pause","buttons":[]}]}])j";
    ASSERT_TRUE(runUntil([&] { return step("panel()") == panel; }, 60)) << step("panel()") << "\n" << step("why()");
    // On screen: the dark stage, the lobby's blue and red buttons, the red muted microphone, the grey held mark.
    expectOnScreen("the panel", {{"stage", {17, 20, 22}},
                                 {"admit-all", {61, 143, 216}},
                                 {"deny-all", {224, 60, 49}},
                                 {"status:Guest 900", {231, 76, 60}},
                                 {"status:Guest 901", kAnyGrey}});

    // In a chat call the host's own row names no host: the meeting's change says so, the list unchanged.
    for (const bool chatCall : {true, false}) {
        SCOPED_TRACE(chatCall ? "a chat call" : "a meeting");
        controller->controllerState.chatCall = chatCall;
        BEHAVIOR_EVENT_PARAMS changed;
        changed.name = u"meeting-changed";
        ASSERT_TRUE(SciterFireEvent(&changed, true, nullptr));
        const std::string caller =
            chatCall ? R"j({"name":"Caller","labels":["(You)"],)j" : R"j({"name":"Caller","labels":["(You)","Host"],)j";
        EXPECT_TRUE(runUntil([&] { return step("panel()").find(caller) != std::string::npos; }, 10)) << step("panel()");
    }

    // The pointer over the waiting guest: its Admit and Deny.
    EXPECT_EQ(step("hover('Guest 902')"), R"({"ok":true})");
    EXPECT_TRUE(
        runUntil([&] { return step("panel()").find(R"("buttons":["Admit","Deny"])") != std::string::npos; }, 10))
        << step("panel()");
    expectOnScreen("the waiting row", {{"admit:Guest 902", {61, 143, 216}}, {"deny:Guest 902", {224, 60, 49}}});

    // A guest's context menu; its Remove asks first, and "no" sends nothing.
    std::string entries;
    EXPECT_TRUE(runUntil(
        [&] {
            entries = step("menu('Guest 900')");
            return entries.find("Remove") != std::string::npos;
        },
        10))
        << entries;
    expectOnScreen("the context menu", {{"menu", {255, 255, 255}}});
    const size_t beforeRemove = server.clientLines().size();
    EXPECT_EQ(step("pick('Remove')"), R"({"ok":true})");
    const std::string question = "Are you sure you want to remove this attendee from the meeting?";
    EXPECT_TRUE(runUntil([&] { return step("modalBox()").find(question) != std::string::npos; }, 10))
        << step("modalBox()");
    EXPECT_TRUE(runUntil([&] { return otherWindowsText().find(question) != std::string::npos; }, 30))
        << otherWindowsText();
    EXPECT_EQ(step("answer('no')"), R"({"open":false})");
    runUntil([] { return false; }, 1);
    EXPECT_FALSE(clientSent(beforeRemove, "DROP ")) << testing::PrintToString(server.clientLines());

    // The muted microphone a hovered muted guest's row offers unmutes the guest at the bridge.
    EXPECT_EQ(step("hover('Guest 900')"), R"({"ok":true})");
    const size_t beforeMute = server.clientLines().size();
    EXPECT_TRUE(runUntil([&] { return step("rowClick('Guest 900', 'i.action.muted')") == R"({"ok":true})"; }, 10))
        << step("rowClick('Guest 900', 'i.action.muted')");
    EXPECT_TRUE(runUntil([&] { return clientSent(beforeMute, "MUTE "); }, 10))
        << testing::PrintToString(server.clientLines());
    EXPECT_EQ(step("hover('Guest 900', true)"), R"({"ok":true})");

    // The host's own pointer rests on the waiting guest's Admit until its tooltip shows (the view's own is a window
    // of its own); admitted from the lobby's header, the guest leaves the lobby and the tooltip goes with the row,
    // the pointer resting where it was.
    const auto inPage = [&](const std::string& script) {
        std::optional<std::vector<std::string>> results;
        kit->evaluateInWindowsForTesting("window.steps ? '' + (" + script + ") : ''",
                                         [&](std::vector<std::string> r) { results = std::move(r); });
        if (!runUntil([&] { return results.has_value(); }, 30)) return std::string();
        for (const auto& r : *results)
            if (!r.empty()) return r;
        return std::string();
    };
    const auto tooltipsShown = [&] {
        const std::string page =
            inPage("[...document.querySelectorAll('[role=tooltip]')].filter((e) => e.getClientRects().length).length");
        return std::atoi(page.c_str()) + std::max(0, cvn::testing::xPopupsShown(xvfb.display()));
    };
    const std::string title = inPage("document.title");
    ASSERT_FALSE(title.empty());
    bool overAdmit = false;
    for (int attempt = 0; attempt < 20 && !(overAdmit && tooltipsShown() > 0); ++attempt) {
        // Onto the row, which then offers its Admit, and onto that.
        const auto found = parseBoxes(step("boxes()"));
        const auto admit = found.find("admit:Guest 902");
        std::array<int, 4> b{};
        if (admit != found.end()) {
            b = admit->second;
        } else {
            const std::string row = inPage(
                "[...document.querySelectorAll('.attendees-list .attendee-row')].filter((r) => r.querySelector('.name')"
                " && r.querySelector('.name').textContent.trim() === 'Guest 902').map((r) => r.getBoundingClientRect())"
                ".map((r) => [r.left, r.top, r.width, r.height].map(Math.round).join()).join()");
            ASSERT_EQ(4, std::sscanf(row.c_str(), "%d,%d,%d,%d", &b[0], &b[1], &b[2], &b[3])) << row;
        }
        ASSERT_TRUE(cvn::testing::xMoveInWindow(xvfb.display(), title, b[0] + b[2] / 2 + attempt % 2, b[1] + b[3] / 2));
        runUntil(
            [&] {
                overAdmit = inPage("!!document.querySelector('button.admit:hover')") == "true";
                return overAdmit && tooltipsShown() > 0;
            },
            2);
    }
    ASSERT_TRUE(overAdmit) << "the pointer never came over Admit";
    ASSERT_GT(tooltipsShown(), 0) << "no tooltip over Admit";
    const std::string tip = inPage("[...document.querySelectorAll('[role=tooltip]')].map((e) => e.textContent).join()");
    EXPECT_EQ("Allow the attendee to enter", tip);

    // Admit all: the bridge hears it and lets the guest in; the lobby's header goes.
    const size_t beforeAdmit = server.clientLines().size();
    EXPECT_EQ(step("click('.lobby-header button.admit-all')"), R"({"ok":true})");
    EXPECT_TRUE(runUntil([&] { return server.lobby().empty(); }, 20)) << testing::PrintToString(server.clientLines());
    EXPECT_TRUE(clientSent(beforeAdmit, "LOBBY-ADMIT")) << testing::PrintToString(server.clientLines());
    EXPECT_TRUE(runUntil([&] { return !parseBoxes(step("boxes()")).count("admit:Guest 902"); }, 20)) << step("boxes()");
    EXPECT_TRUE(runUntil([&] { return tooltipsShown() == 0; }, 2)) << "a tooltip stays after the row has gone";
    runUntil([] { return false; }, 1);
    EXPECT_EQ(0, tooltipsShown()) << "a tooltip came back";
    // The pointer goes back to the stage, leaving the rows as the page draws them unhovered.
    const auto stage = parseBoxes(step("boxes()"))["stage"];
    ASSERT_TRUE(cvn::testing::xMoveInWindow(xvfb.display(), title, stage[0] + 20, stage[1] + 20));
    const std::string admitted =
        R"j([{"title":"","buttons":[],"rows":[{"name":"Caller","labels":["(You)","Host"],"status":"","buttons":[]},)j"
        R"j({"name":"Guest 900","labels":[],"status":"","buttons":[]},)j"
        R"j({"name":"Guest 901","labels":[],"status":"pause","buttons":[]},)j"
        R"j({"name":"Guest 902","labels":[],"status":"","buttons":[]}]}])j";
    EXPECT_TRUE(runUntil([&] { return step("panel()") == admitted; }, 20)) << step("panel()");

    // The menu a video slot opens on the guest offers Mute, which reaches the bridge and mutes the guest.
    std::string slotEntries;
    EXPECT_TRUE(runUntil(
        [&] {
            slotEntries = step("slotMenu('Guest 900')");
            return slotEntries.find(R"("Mute")") != std::string::npos;
        },
        10))
        << slotEntries;
    const size_t beforeMenuMute = server.clientLines().size();
    EXPECT_EQ(step("pick('Mute')"), R"({"ok":true})");
    EXPECT_TRUE(runUntil([&] { return clientSent(beforeMenuMute, "MUTE "); }, 10))
        << testing::PrintToString(server.clientLines());
    EXPECT_TRUE(runUntil(
        [&] { return step("panel()").find(R"("name":"Guest 900","labels":[],"status":"muted")") != std::string::npos; },
        10))
        << step("panel()");

    // A role change from the guest's menu asks first: the bridge hears of it only once the box's Yes is clicked,
    // and the box is gone then.
    EXPECT_TRUE(runUntil(
        [&] {
            entries = step("menu('Guest 900')");
            return entries.find("Change role") != std::string::npos;
        },
        10))
        << entries;
    EXPECT_EQ(step("pick('Change role')"), R"({"ok":true})");
    const size_t beforeRole = server.clientLines().size();
    EXPECT_TRUE(runUntil(
        [&] {
            return step("pickSubmenu('Co-Host')") == R"({"ok":true,"entries":["Participant","Co-Host","Panelist"]})";
        },
        10))
        << step("pickSubmenu('Co-Host')");
    const std::string roleQuestion = "Are you sure you want to make the participant a co-host?";
    EXPECT_TRUE(runUntil([&] { return step("modalBox()").find(roleQuestion) != std::string::npos; }, 10))
        << step("modalBox()");
    EXPECT_TRUE(runUntil([&] { return otherWindowsText().find(roleQuestion) != std::string::npos; }, 30))
        << otherWindowsText();
    runUntil([] { return false; }, 1);
    EXPECT_FALSE(clientSent(beforeRole, "SET-ROLE ")) << testing::PrintToString(server.clientLines());
    EXPECT_EQ(inOtherWindows("document.querySelector('dialog#message-box button#yes') ? "
                             "(document.querySelector('dialog#message-box button#yes').click(), 'clicked') : ''"),
              "clicked");
    const auto roleSent = [&] {
        const auto lines = server.clientLines();
        return std::any_of(lines.begin() + long(beforeRole), lines.end(), [](const std::string& l) {
            return l.rfind("SET-ROLE ", 0) == 0 && l.size() > 12 && l.compare(l.size() - 11, 11, " 900 CoHost") == 0;
        });
    };
    EXPECT_TRUE(runUntil(roleSent, 20)) << testing::PrintToString(server.clientLines());
    EXPECT_TRUE(runUntil([&] { return step("modalBox()").find(R"("message":null)") != std::string::npos; }, 10))
        << step("modalBox()");
}

TEST_F(MeetingSessionPagesTest, RoomsPanelSetsUpAndOpensBreakoutRoomsAtTheBridgeAndItsTimerDialogActs) {
    ASSERT_TRUE(hostTheConference());
    server.addAttendee({900, "Guest 900"});
    server.addAttendee({901, "Guest 901"});
    screen->updateScreen(Screen::ScreenController::meeting);
    window = new cvn::testing::PageWindow(u"this://app/checked-meeting-session.html");
    SciterWindowExec(window->get_hwnd(), SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
    ASSERT_TRUE(runUntil([&] { return step("panel()").find("Guest 901") != std::string::npos; }, 60))
        << step("panel()") << "\n"
        << step("why()");

    // The conference controls' Rooms: the start page.
    EXPECT_EQ(step("click('.conference-controls-bar .option.rooms')"), R"({"ok":true})");
    ASSERT_TRUE(runUntil([&] { return step("rooms()").find("Setup breakout rooms") != std::string::npos; }, 20))
        << step("rooms()") << "\n"
        << step("why()");
    EXPECT_NE(step("rooms()").find("Use breakout rooms to create smaller meeting groups with your attendees."),
              std::string::npos)
        << step("rooms()");
    expectOnScreen("the start page", {{"setup-rooms", {39, 115, 167}}});

    // The set-up form from the rooms object's defaults: four rooms, the timer off and its input with it.
    EXPECT_EQ(step("click('#panel-rooms button.setup-rooms')"), R"({"ok":true})");
    const std::string form =
        R"j({"headings":["Setup Breakout rooms","Additional Settings"],)j"
        R"j("texts":["Currently there are 2 attendees","Attendees can have ability to jump to a different room on )j"
        R"j(their own.","Rooms are closed after the timer ends and attendees are returned to main room.",)j"
        R"j("This will assign 1 attendee per room, excluding hosts."],)j"
        R"j("sentences":["Create [4] rooms","Set room timer for [15] minutes"],)j"
        R"j("inputs":[["nrooms","1","9",false],["timeout","1","100",true]],)j"
        R"j("switches":[["allow_switch",false],["has_timeout",false],["assign",true]],)j"
        R"j("errors":[],"buttons":["Open Breakout Rooms"],"rooms":[]})j";
    ASSERT_TRUE(runUntil([&] { return step("rooms()") == form; }, 20)) << step("rooms()");
    expectOnScreen("the set-up form", {{"open-rooms", {39, 115, 167}}});

    // Two rooms and a timer the bridge's rooms refuse: the message under its field, nothing sent.
    EXPECT_EQ(step("setField('nrooms', '2')"), R"({"ok":true})");
    EXPECT_EQ(step("setField('has_timeout', 'on')"), R"({"ok":true})");
    EXPECT_EQ(step("setField('timeout', '0')"), R"({"ok":true})");
    const size_t beforeOpen = server.clientLines().size();
    EXPECT_EQ(step("click('#panel-rooms button#open_rooms')"), R"({"ok":true})");
    EXPECT_TRUE(runUntil([&] { return step("rooms()").find(R"("errors":["Invalid time"])") != std::string::npos; }, 10))
        << step("rooms()");
    EXPECT_NE(step("rooms()").find(R"("sentences":["Create [2] rooms","Set room timer for [0] minutes"])"),
              std::string::npos)
        << step("rooms()");
    EXPECT_FALSE(clientSent(beforeOpen, "SUBCONFERENCE-ROOMS")) << testing::PrintToString(server.clientLines());

    // Mended, the rooms open at the bridge and the page lists them with their timers and, once the list refreshes,
    // one guest in each room.
    EXPECT_EQ(step("setField('timeout', '5')"), R"({"ok":true})");
    EXPECT_TRUE(runUntil([&] { return step("rooms()").find(R"("errors":[])") != std::string::npos; }, 10))
        << step("rooms()");
    EXPECT_EQ(step("click('#panel-rooms button#open_rooms')"), R"({"ok":true})");
    EXPECT_TRUE(runUntil([&] { return server.rooms() == "12"; }, 20)) << testing::PrintToString(server.clientLines());
    EXPECT_TRUE(clientSent(beforeOpen, "SUBCONFERENCE-ROOMS")) << testing::PrintToString(server.clientLines());
    const auto roomRow = [&](const std::string& name) {
        const std::string all = step("rooms()");
        const size_t at = all.find(R"({"name":")" + name + "\"");
        return at == std::string::npos ? std::string() : all.substr(at, all.find('}', at) - at + 1);
    };
    EXPECT_TRUE(runUntil(
        [&] {
            return roomRow("Main Room").find(R"j("count":"(1)","timer":false,"join":"","menu":false)j") !=
                       std::string::npos &&
                   roomRow("Room 1").find(R"j("count":"(1)","timer":true,"join":"Join","menu":true)j") !=
                       std::string::npos &&
                   roomRow("Room 2").find(R"j("count":"(1)","timer":true,"join":"Join","menu":true)j") !=
                       std::string::npos;
        },
        30))
        << step("rooms()");
    expectOnScreen("the open rooms", {{"join:Room 1", {61, 143, 216}}, {"room:Room 2", {247, 248, 249}}});

    // The room's menu opens its timer dialog, editing the running timer; "Turn off timer" stops it.
    EXPECT_EQ(step("roomMenu('Room 1', 'Manage room timer')"), R"({"ok":true})");
    EXPECT_TRUE(runUntil(
        [&] {
            const std::string dialog = otherWindowsText();
            return dialog.find("Edit timer") != std::string::npos &&
                   dialog.find("Current timer:") != std::string::npos &&
                   dialog.find("Turn off timer") != std::string::npos;
        },
        30))
        << otherWindowsText();
    EXPECT_EQ(inOtherWindows("document.querySelector('#rooms-timer-edit #turn_off') ? "
                             "(document.querySelector('#rooms-timer-edit #turn_off').click(), 'clicked') : ''"),
              "clicked");
    EXPECT_TRUE(runUntil([&] { return roomRow("Room 1").find(R"("timer":false)") != std::string::npos; }, 20))
        << step("rooms()");
    EXPECT_NE(roomRow("Room 2").find(R"("timer":true)"), std::string::npos) << step("rooms()");
    EXPECT_TRUE(runUntil([&] { return otherWindowsText().find("Edit timer") == std::string::npos; }, 20))
        << otherWindowsText();

    // The room's attendees in the manage-room dialog; Remove sends the guest back to the main room and keeps the
    // dialog open, its list without the guest. While the dialog is open only its list refreshes: the rooms list
    // catches up once it closes.
    EXPECT_EQ(step("roomMenu('Room 2', 'Manage room')"), R"({"ok":true})");
    const std::string names =
        "[...document.querySelectorAll('#manage-room .manage-room-row .name')]"
        ".map((e) => e.textContent).join(',')";
    std::string inRoom;
    EXPECT_TRUE(runUntil(
        [&] {
            inRoom = inOtherWindows(names);
            return inRoom.rfind("Guest 90", 0) == 0 && otherWindowsText().find("Add attendee") != std::string::npos;
        },
        30))
        << otherWindowsText();
    const size_t beforeRemove = server.clientLines().size();
    EXPECT_EQ(inOtherWindows("(document.querySelector('#manage-room button.remove').click(), 'clicked')"), "clicked");
    EXPECT_TRUE(runUntil([&] { return inOtherWindows(names).find(inRoom) == std::string::npos; }, 20))
        << otherWindowsText();
    const auto lines = server.clientLines();
    EXPECT_TRUE(std::any_of(lines.begin() + long(beforeRemove), lines.end(), [&](const std::string& l) {
        return l.rfind("SUBCONFERENCE ", 0) == 0 && l.find(" " + inRoom.substr(6) + " Detach") != std::string::npos;
    })) << testing::PrintToString(lines);
    EXPECT_NE(otherWindowsText().find("Add attendee"), std::string::npos) << otherWindowsText();

    // Adding: Done waits for a pick, and moves the picked attendee in; the closed dialog's room then counts that one
    // alone, the removed guest gone.
    const std::string done =
        "document.querySelector('#manage-room #done') ? "
        "String(document.querySelector('#manage-room #done').disabled) : ''";
    EXPECT_EQ(inOtherWindows("(document.querySelector('#manage-room a.add-attendee').click(), 'clicked')"), "clicked");
    EXPECT_TRUE(runUntil([&] { return inOtherWindows(done) == "true"; }, 10)) << otherWindowsText();
    EXPECT_TRUE(runUntil([&] { return !inOtherWindows(names).empty(); }, 10)) << otherWindowsText();
    // The pick goes to someone other than the removed guest, so that the counts below tell the two apart.
    EXPECT_EQ(
        inOtherWindows("(() => { const row = [...document.querySelectorAll('#manage-room .manage-room-row')]"
                       ".find((r) => r.querySelector('input.pick') && r.querySelector('.name').textContent !== '" +
                       inRoom + "'); return row ? (row.querySelector('input.pick').click(), 'clicked') : ''; })()"),
        "clicked");
    EXPECT_TRUE(runUntil([&] { return inOtherWindows(done) == "false"; }, 10)) << otherWindowsText();
    EXPECT_EQ(inOtherWindows("(document.querySelector('#manage-room #done').click(), 'clicked')"), "clicked");
    EXPECT_TRUE(runUntil([&] { return roomRow("Room 2").find(R"j("count":"(1)")j") != std::string::npos; }, 20))
        << step("rooms()");
    EXPECT_TRUE(runUntil([&] { return otherWindowsText().find("Add attendee") == std::string::npos; }, 20))
        << otherWindowsText();

    // Every room's timer: the edit form over the room still timed; more time than a room may run is refused and the
    // dialog stays with its message, a fitting one goes to the bridge and closes it.
    EXPECT_EQ(step("manageTimer()"), R"({"ok":true})");
    EXPECT_TRUE(runUntil([&] { return otherWindowsText().find("Add more time") != std::string::npos; }, 30))
        << otherWindowsText();
    const auto typeMinutes = [&](const std::string& minutes) {
        return inOtherWindows(
            "(() => { const i = document.querySelector('#rooms-timer-edit input[name=timer]'); if (!i) return ''; "
            "i.value = '" +
            minutes + "'; i.dispatchEvent(new Event('input', { bubbles: true })); return 'typed'; })()");
    };
    const std::string addMore =
        "document.querySelector('#rooms-timer-edit #add_more') ? "
        "(document.querySelector('#rooms-timer-edit #add_more').click(), 'clicked') : ''";
    const size_t beforeMore = server.clientLines().size();
    EXPECT_EQ(typeMinutes("400"), "typed");
    EXPECT_EQ(inOtherWindows(addMore), "clicked");
    EXPECT_TRUE(
        runUntil([&] { return otherWindowsText().find("Please enter valid timeout value") != std::string::npos; }, 10))
        << otherWindowsText();
    EXPECT_FALSE(clientSent(beforeMore, "SET-TIMER")) << testing::PrintToString(server.clientLines());
    EXPECT_EQ(typeMinutes("3"), "typed");
    EXPECT_TRUE(
        runUntil([&] { return otherWindowsText().find("Please enter valid timeout value") == std::string::npos; }, 10))
        << otherWindowsText();
    EXPECT_EQ(inOtherWindows(addMore), "clicked");
    EXPECT_TRUE(runUntil([&] { return clientSent(beforeMore, "SET-TIMER"); }, 20))
        << testing::PrintToString(server.clientLines());
    EXPECT_TRUE(runUntil([&] { return otherWindowsText().find("Add more time") == std::string::npos; }, 20))
        << otherWindowsText();

    // Joining a room: its row offers Leave, and the main room, now elsewhere, Join. The counts: the removed guest in
    // the main room, the host with the first room's guest.
    EXPECT_EQ(step("join('Room 1')"), R"({"ok":true})");
    EXPECT_TRUE(runUntil(
        [&] {
            return roomRow("Room 1").find(R"j("count":"(2)","timer":false,"join":"Leave","menu":true)j") !=
                       std::string::npos &&
                   roomRow("Main Room").find(R"j("count":"(1)","timer":false,"join":"Join","menu":false)j") !=
                       std::string::npos &&
                   roomRow("Room 2").find(R"j("count":"(0)")j") != std::string::npos;
        },
        20))
        << step("rooms()");
}

// The slots the stage drew: type, caption and box, from the steps page's stage() answer.
struct DrawnSlot {
    std::string type;
    std::string name;
    bool main = false;
    std::array<int, 4> box{};
    // What of the box shows the picture: above the caption that lies over it.
    std::array<int, 4> picture{};
};
std::vector<DrawnSlot> parseSlots(const std::string& json) {
    std::vector<DrawnSlot> out;
    size_t at = 0;
    while ((at = json.find(R"({"type":)", at)) != std::string::npos) {
        DrawnSlot slot;
        const auto field = [&](const std::string& key) {
            const size_t k = json.find("\"" + key + "\":", at);
            return k == std::string::npos ? std::string::npos : k + key.size() + 3;
        };
        const auto quoted = [&](size_t from) {
            if (from == std::string::npos || json[from] != '"') return std::string();
            return json.substr(from + 1, json.find('"', from + 1) - from - 1);
        };
        const size_t main = field("main"), box = field("box");
        if (main == std::string::npos || box == std::string::npos) break;
        slot.type = quoted(field("type"));
        slot.name = quoted(field("name"));
        slot.main = json.compare(main, 4, "true") == 0;
        std::sscanf(json.c_str() + box, "[%d,%d,%d,%d]", &slot.box[0], &slot.box[1], &slot.box[2], &slot.box[3]);
        const size_t picture = field("picture");
        slot.picture = slot.box;
        if (picture != std::string::npos)
            std::sscanf(json.c_str() + picture, "[%d,%d,%d,%d]", &slot.picture[0], &slot.picture[1], &slot.picture[2],
                        &slot.picture[3]);
        out.push_back(slot);
        at = json.find(']', at);
        if (at == std::string::npos) break;
    }
    return out;
}

// Whether a pixel shows a party's flat grey, drawn from full-range or studio-range luma.
bool showsLuma(Rgb seen, int luma) {
    const int studio = std::clamp((luma - 16) * 255 / 219, 0, 255);
    for (int grey : {luma, studio})
        if (cvn::testing::near(seen, {grey, grey, grey})) return true;
    return false;
}

// The share of a box's middle third that shows the grey.
double lumaShare(const cvn::uikit::WebKitKit::Capture& capture, const std::array<int, 4>& b, int luma) {
    int n = 0, all = 0;
    for (int y = b[1] + b[3] / 3; y < b[1] + 2 * b[3] / 3; ++y)
        for (int x = b[0] + b[2] / 3; x < b[0] + 2 * b[2] / 3; ++x, ++all)
            if (showsLuma(cvn::testing::pixelAt(capture, x, y), luma)) ++n;
    return all ? double(n) / all : 0;
}

// Nine attendees present video at the bridge, each camera a flat grey of its own sent as its client sends it: the
// conference's video controller lays the chain of presenters out and the meeting window draws it. The gallery, a new
// user's view, shows each tile with its presenter's picture and name beside the user's own, and lays them out again
// when one leaves; the active speaker's view, chosen from the toolbar's View menu, one presenter's picture in the
// main slot under the strip. The meeting's end empties the stage.
TEST_F(MeetingSessionPagesTest, VideoStageDrawsTheBridgesPresentersInActiveSpeakerAndGallery) {
    // The video layout's log lines, for a failure's message.
    cvn::testing::LogCapture logs;
    const auto videoLog = [&] {
        std::string out;
        for (const auto& line : logs.lines())
            if (line.text.find("[video]") != std::string::npos || line.text.find("front chain") != std::string::npos ||
                line.text.find("number of streams") != std::string::npos ||
                line.text.find("[SDK]") != std::string::npos)
                out += line.text + "\n";
        return out.substr(out.size() > 20000 ? out.size() - 20000 : 0);
    };
    ASSERT_TRUE(hostTheConference());
    server.sendToAll("NOTIFY-ENDOFWELCOME");
    // Hosts and participants may send video in this conference.
    server.sendToAll("NOTIFY-ATTRIBUTES conference_video_policy=hp");
    std::map<std::string, int> lumaOf;
    std::vector<video_parties::VideoParties::Party> cameras;
    for (uint32_t i = 0; i < 9; ++i) {
        FakeConferenceServer::Attendee presenter{910 + i, "Guest " + std::to_string(910 + i)};
        presenter.media = "audio,video:p";
        server.addAttendee(presenter);
        const int luma = 40 + 20 * int(i);
        lumaOf[presenter.name] = luma;
        cameras.push_back({presenter.id, uint8_t(luma)});
    }
    video_parties::VideoParties parties(server.videoBridge(), cameras);
    ASSERT_TRUE(parties.ready());
    screen->updateScreen(Screen::ScreenController::meeting);
    window = new cvn::testing::PageWindow(u"this://app/checked-meeting-session.html");
    SciterWindowExec(window->get_hwnd(), SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
    ASSERT_TRUE(runUntil([&] { return step("panel()").find("Guest 918") != std::string::npos; }, 60))
        << step("panel()") << "\n"
        << step("why()");

    // Whether every named slot shows its presenter's grey on screen.
    const auto picturesShown = [&](const std::vector<DrawnSlot>& slots, std::string& seen) {
        const auto capture = kit->captureWindowForTesting(window->get_hwnd());
        bool all = !slots.empty();
        seen.clear();
        for (const DrawnSlot& slot : slots) {
            const auto luma = lumaOf.find(slot.name);
            const double share = luma == lumaOf.end() ? 0 : lumaShare(capture, slot.picture, luma->second);
            seen += slot.name + "=" + std::to_string(share) + " ";
            all = all && share > 0.8;
        }
        return all;
    };

    // A new user's view is the gallery: the nine presenters' pictures with their names and the user's own tile, its
    // avatar (no camera), in rows of three, three and four.
    std::string drawn, seen;
    std::vector<DrawnSlot> tiles, pictures;
    const bool gallery = runUntil(
        [&] {
            drawn = step("stage()");
            if (drawn.find(R"("kind":"grid")") == std::string::npos) return false;
            tiles = parseSlots(drawn);
            pictures.clear();
            for (const DrawnSlot& tile : tiles)
                if (tile.type == "video") pictures.push_back(tile);
            return tiles.size() == 10 && pictures.size() == 9 && picturesShown(pictures, seen);
        },
        60);
    EXPECT_TRUE(gallery) << drawn << "\n" << seen << "\n" << step("layout()") << "\n" << videoLog();
    if (!gallery) return;
    std::vector<std::string> names;
    for (const DrawnSlot& tile : pictures) names.push_back(tile.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Guest 910", "Guest 911", "Guest 912", "Guest 913", "Guest 914",
                                               "Guest 915", "Guest 916", "Guest 917", "Guest 918"}));
    const auto own = std::find_if(tiles.begin(), tiles.end(), [](const DrawnSlot& t) { return t.type == "avatar"; });
    ASSERT_NE(own, tiles.end()) << drawn;
    EXPECT_EQ(own->name, "Caller");
    std::map<int, int> perRow;
    for (const DrawnSlot& tile : tiles) ++perRow[tile.box[1]];
    std::vector<int> rows;
    for (const auto& [top, count] : perRow) rows.push_back(count);
    EXPECT_EQ(rows, (std::vector<int>{3, 3, 4})) << drawn;

    // One presenter leaves: its tile goes and the other nine fill three rows of three, the pictures staying.
    server.dropAttendee(914);
    lumaOf.erase("Guest 914");
    const bool nine = runUntil(
        [&] {
            drawn = step("stage()");
            tiles = parseSlots(drawn);
            pictures.clear();
            for (const DrawnSlot& tile : tiles)
                if (tile.type == "video") pictures.push_back(tile);
            return tiles.size() == 9 && pictures.size() == 8 && picturesShown(pictures, seen);
        },
        30);
    EXPECT_TRUE(nine) << drawn << "\n" << seen;
    perRow.clear();
    for (const DrawnSlot& tile : tiles) {
        ++perRow[tile.box[1]];
        EXPECT_NE(tile.name, "Guest 914");
    }
    rows.clear();
    for (const auto& [top, count] : perRow) rows.push_back(count);
    EXPECT_EQ(rows, (std::vector<int>{3, 3, 3})) << drawn;

    // The active speaker's view, chosen from the toolbar's View menu: a presenter's picture in the main slot, others
    // in the strip above it.
    EXPECT_EQ(step("click('toolbar button.tb-button.view')"), R"({"ok":true})");
    EXPECT_TRUE(runUntil([&] { return step("toolbarPick('Active Speaker View')") == R"({"ok":true})"; }, 10))
        << step("toolbarPick('Active Speaker View')");
    const bool speaker = runUntil(
        [&] {
            drawn = step("stage()");
            if (drawn.find(R"("kind":"as")") == std::string::npos) return false;
            std::vector<DrawnSlot> mainSlot;
            size_t strip = 0;
            for (const DrawnSlot& slot : parseSlots(drawn)) {
                if (slot.main && slot.type == "video") mainSlot.push_back(slot);
                if (!slot.main && slot.type == "video" && lumaOf.count(slot.name)) ++strip;
            }
            return mainSlot.size() == 1 && strip >= 4 && picturesShown(mainSlot, seen);
        },
        60);
    EXPECT_TRUE(speaker) << drawn << "\n" << seen << "\n" << videoLog();

    // A double click on a strip tile locks its presenter into the main slot for a while: the main slot shows that
    // picture and the lock's progress; a click on the lock keeps it for good.
    std::string strip;
    for (const DrawnSlot& slot : parseSlots(drawn))
        if (!slot.main && slot.type == "video" && lumaOf.count(slot.name)) strip = slot.name;
    ASSERT_FALSE(strip.empty()) << drawn;
    EXPECT_EQ(step("dblclickSlot('" + strip + "')"), R"({"ok":true})");
    std::string lock;
    const bool timed = runUntil(
        [&] {
            drawn = step("stage()");
            lock = step("lock()");
            std::vector<DrawnSlot> mainSlot;
            for (const DrawnSlot& slot : parseSlots(drawn))
                if (slot.main && slot.name == strip) mainSlot.push_back(slot);
            return mainSlot.size() == 1 && lock.find(R"("locked":false)") != std::string::npos &&
                   picturesShown(mainSlot, seen);
        },
        20);
    EXPECT_TRUE(timed) << strip << "\n" << drawn << "\n" << lock << "\n" << seen;
    EXPECT_EQ(step("click('.videos.stage .slot[main] button.lock')"), R"({"ok":true})");
    EXPECT_TRUE(runUntil([&] { return step("lock()") == R"({"locked":true,"status":"100%"})"; }, 10)) << step("lock()");

    // The compact view, chosen from the View menu, shows one presenter's picture alone (a new view drops the lock).
    EXPECT_EQ(step("click('toolbar button.tb-button.view')"), R"({"ok":true})");
    EXPECT_TRUE(runUntil([&] { return step("toolbarPick('Compact View')") == R"({"ok":true})"; }, 10))
        << step("toolbarPick('Compact View')");
    const bool compact = runUntil(
        [&] {
            drawn = step("stage()");
            const auto slots = parseSlots(drawn);
            return slots.size() == 1 && slots[0].type == "video" && slots[0].box[3] > 50 && picturesShown(slots, seen);
        },
        20);
    EXPECT_TRUE(compact) << drawn << "\n" << seen << "\n" << step("layout()");

    // The meeting's end empties the stage.
    server.terminate();
    EXPECT_TRUE(runUntil([&] { return step("stage()").find(R"("type":"video")") == std::string::npos; }, 30))
        << step("stage()");

    EXPECT_GT(parties.picturesSent(), 0u);
}

// The machine's monitors as the devices list them: the two of the capture test backend.
class TwoMonitorList final : public Devices::DevicesMonitor {
public:
    std::vector<MonitorInfo> getMonitors() const override {
        return {{1, "Left", "Left - 0"}, {2, "Right", "Right - 1"}};
    }
};

// A host shares in the meeting window at a bridge whose data server takes the screen-sharing medium, over the
// capture test backend's two monitors laid side by side across the X screen, each showing a window of its own colour.
// The screen sharing's parts are the program's own controllers, made as its wiring makes them.
class ShareFlowPagesTest : public MeetingSessionPagesTest {
protected:
    static constexpr uint32_t kLeftColour = 0xFFD03030;  // A, R, G, B from the highest byte down
    static constexpr uint32_t kRightColour = 0xFF30B040;
    static void SetUpTestSuite() { s_screenSharingBridge = true; }
    static void TearDownTestSuite() { s_screenSharingBridge = false; }

    void configure(cvn::uikit::WebKitKit::Options& options) override {
        // The user names a file in the save dialog.
        options.fileChooser = [this](void*, const cvn::uikit::WebKitKit::Options::FileRequest& rq,
                                     std::function<void(std::vector<std::string>)> answer) {
            fileRequests.push_back(rq.mode);
            answer({savedPath.string()});
        };
    }

    void SetUp() override {
        VZDesktopCapture::setSourceFactoryForTesting([] {
            auto source = std::make_unique<cvn::screencapture::TestScreenSource>();
            source->monitorList = {{"Left", {0, 0, 512, 768}}, {"Right", {512, 0, 1024, 768}}};
            const std::tuple<uint32_t, const char*, int32_t, uint32_t> windows[] = {{1, "Editor", 60, kLeftColour},
                                                                                    {2, "Viewer", 572, kRightColour}};
            for (const auto& [id, title, x, colour] : windows) {
                cvn::screencapture::TestScreenSource::Window w;
                w.info = {id, 100, "app", title, "/usr/bin/app", 0, {x, 60, x + 400, 700}, true};
                w.colour = colour;
                source->stack.push_back(w);
            }
            return source;
        });
        thread = VZDesktopCaptureThread::createInstance(nullptr, 40);
        VZDesktopCaptureThread::setGlobalCaptureThread(thread);
        // The SDK's capture module, over that thread, as the program's SDK gives it.
        module = rz::capture::getScreenCapture();
        ASSERT_TRUE(module);
        module->start();
        savedPath =
            std::filesystem::path(::testing::TempDir()) / ("shared-board-" + std::to_string(::getpid()) + ".png");
        std::filesystem::remove(savedPath);
        MeetingSessionPagesTest::SetUp();
        if (HasFatalFailure()) return;
        // The streams with the desktop's live pictures, as the program's platform wiring makes them.
        streams.reset();
        cvn::testing::RunningStreams::Options live;
        live.session = [] { return RURevodore::instance().session(); };
        live.capture = [this] { return capture(); };
        live.captureConfig = [this](bool main, int monitor) { return captureConfig(main, monitor); };
        streams = std::make_unique<cvn::testing::RunningStreams>(std::move(live));
        (void)&sciter::whiteboard_factory_instance;
        (void)&sciter::image_provider_factory_instance;
        Meeting::setWhiteboardBehaviourLookup([]() -> std::shared_ptr<Meeting::WhiteboardController> {
            const auto sharing = Meeting::getScreenSharingController();
            return sharing
                       ? std::dynamic_pointer_cast<Meeting::WhiteboardController>(sharing->getWhiteboardController())
                       : nullptr;
        });
    }

    void TearDown() override {
        // The selection, the share windows and the streams let go of the capture before it goes.
        if (const auto sharing = Meeting::getScreenSharingController(); sharing && sharing->isStarted())
            sharing->shutdown();
        Meeting::setWhiteboardBehaviourLookup({});
        MeetingSessionPagesTest::TearDown();
        if (module) module->stop();
        module.reset();
        if (thread) {
            VZDesktopCaptureThread::setGlobalCaptureThread(nullptr);
            VZDesktopCaptureThread::destroyInstance(thread);
        }
        VZDesktopCapture::setSourceFactoryForTesting({});
        std::filesystem::remove(savedPath);
    }

    boost::shared_ptr<rz::capture::ScreenCapture> capture() const { return module; }

    // One selection of each monitor for its live picture, and the main one for what is presented.
    SILConfig* captureConfig(bool main, int monitor) {
        if (main) return module->mainConfig();
        auto& config = configs[monitor];
        if (!config) {
            config = module->createNewConfig();
            if (config) config->selectMonitor(unsigned(monitor));
        }
        return config;
    }

    // The screen sharing's parts as the program's wiring gives them, over this test's capture and screen.
    Meeting::ScreenSharingServices sharingParts() {
        Meeting::ScreenSharingServices s;
        s.screenRecordingPermitted = [] { return true; };
        s.translate = [](const std::string& text) { return text; };
        s.showPreview = [] { return false; };
        s.captureMethod = [] { return std::string("x11"); };
        s.selectedMonitor = [this] { return int32_t(module->selectedMonitorIdx()); };
        s.ourAppSelected = [this] { return module->mainConfig()->isOurAppSelected(); };
        s.monitorTitles = [] {
            std::vector<std::string> titles;
            for (const auto& info : TwoMonitorList().getMonitors()) titles.push_back(info.title);
            return titles;
        };
        // The two monitors stay as they are for the test.
        s.watchMonitors = [](std::function<void()>) -> std::shared_ptr<void> { return nullptr; };
        s.showSi2sWindow = [screen = screen](bool show) { screen->showSi2sWindow(show); };
        s.makeSi2s = [this](Meeting::ScreenSharingController* owner) -> std::shared_ptr<Meeting::ISi2sController> {
            Meeting::Si2sController::Services selection;
            selection.capture = [this] { return capture(); };
            selection.previewConfig = [this](int monitor) { return captureConfig(false, monitor); };
            selection.meetingEvents = []() -> Meeting::MeetingEvents& { return Meeting::getMeetingEvents(); };
            return std::make_shared<Meeting::Si2sController>(owner, std::move(selection));
        };
        s.makeWhiteboard =
            [](Meeting::ScreenSharingController* owner) -> std::shared_ptr<Meeting::IWhiteboardController> {
            Meeting::WhiteboardController::Services board;
            board.screen = []() -> rz::meeting::MeetingScreenSharingFeature* {
                const auto session = RURevodore::instance().session();
                return session && session->isActive() ? session->screen() : nullptr;
            };
            board.isSelfHost = [] {
                const auto attendees = Meeting::Attendee::getAttendeeManager();
                return attendees && attendees->isSelfHost();
            };
            board.selfId = [] {
                const auto attendees = Meeting::Attendee::getAttendeeManager();
                return attendees ? attendees->getSelfId() : rz::types::SessionId();
            };
            board.ownerMode = [owner] { return int32_t(owner->getState().mode); };
            board.requestFileName = [] {
                if (auto host = Controllers::getUIHost())
                    host->sendDataChangedEvent("request-file-name", sciter::value());
            };
            board.whiteboardStream = [](bool start) {
                auto* all = Streams::getStreams();
                const auto stream = all ? all->getStream(500) : nullptr;
                if (stream) start ? stream->start() : stream->stop();
            };
            return std::make_shared<Meeting::WhiteboardController>(std::move(board));
        };
        s.makeShareWindows = [this]() -> std::shared_ptr<Meeting::IShareWindowsController> {
            Meeting::ShareWindowsController::Services windows;
            windows.capture = [this] { return capture(); };
            windows.isHighlightWindowAllowed = [] { return true; };
            return std::make_shared<Meeting::ShareWindowsController>(std::move(windows));
        };
        s.makeSoundSharing = [] { return std::make_shared<Meeting::SoundSharingController>(); };
        return s;
    }

    std::shared_ptr<Meeting::ScreenSharingController> sharing() const { return Meeting::getScreenSharingController(); }

    // The box of what the selector finds, when the element is laid out and the point at its middle hits it.
    static std::string boxScript(const std::string& selector, const std::string& text = {}) {
        return "(function(){var e=[...document.querySelectorAll('" + selector + "')].find(function(x){return !'" +
               text + "'||x.textContent.trim()==='" + text +
               "';});if(!e)return '';var r=e.getBoundingClientRect();if(!(r.width>0&&r.height>0))return '';"
               "var h=document.elementFromPoint(r.left+r.width/2,r.top+r.height/2);"
               "return h&&(h===e||e.contains(h))?[r.left,r.top,r.width,r.height].map(Math.round).join(','):'';})()";
    }
    static std::vector<int> parseBox(const std::string& text) {
        std::vector<int> box(4);
        if (std::sscanf(text.c_str(), "%d,%d,%d,%d", &box[0], &box[1], &box[2], &box[3]) != 4) return {};
        return box;
    }
    // The box {x, y, width, height} in the main window of what the selector finds there; empty when none.
    std::vector<int> boxInMainWindow(const std::string& selector, const std::string& text = {}) {
        std::optional<std::vector<std::string>> results;
        kit->evaluateInWindowsForTesting("window.steps ? " + boxScript(selector, text) + " : ''",
                                         [&](std::vector<std::string> r) { results = std::move(r); });
        if (!runUntil([&] { return results.has_value(); }, 30)) return {};
        std::string all;
        for (const auto& r : *results) all += r;
        return parseBox(all);
    }
    // A click of the mouse at the middle of what the selector finds in the main window once the page has settled
    // there: the same box twice a moment apart, as a user sees it before clicking.
    bool clickSettledInMainWindow(const std::string& selector) {
        std::vector<int> box;
        const bool settled = runUntil(
            [&] {
                const auto before = boxInMainWindow(selector);
                runUntil([] { return false; }, 1);
                box = boxInMainWindow(selector);
                return box.size() == 4 && box == before;
            },
            60);
        const auto place =
            cvn::testing::xWindowPlace(xvfb.display(), kit->nativeWindowIdForTesting(window->get_hwnd()));
        if (!settled || place.size() != 4) return false;
        return cvn::testing::xClickAt(xvfb.display(), place[0] + box[0] + box[2] / 2, place[1] + box[1] + box[3] / 2);
    }
    // What the main window's page answers to the script.
    std::string inMainWindow(const std::string& script) {
        std::optional<std::vector<std::string>> results;
        kit->evaluateInWindowsForTesting("window.steps ? String(" + script + ") : ''",
                                         [&](std::vector<std::string> r) { results = std::move(r); });
        if (!runUntil([&] { return results.has_value(); }, 30)) return {};
        std::string all;
        for (const auto& r : *results) all += r;
        return all;
    }
    // The box {x, y, width, height} on the X screen of what the selector finds in the main window; empty when none.
    std::vector<int> screenBoxInMainWindow(const std::string& selector) {
        const auto place =
            cvn::testing::xWindowPlace(xvfb.display(), kit->nativeWindowIdForTesting(window->get_hwnd()));
        const auto box = boxInMainWindow(selector);
        if (place.size() != 4 || box.size() != 4) return {};
        return {place[0] + box[0], place[1] + box[1], box[2], box[3]};
    }
    // A click of the mouse at the middle of what the selector (and the text, when given) finds in the main window.
    bool clickInMainWindow(const std::string& selector, const std::string& text = {}) {
        const auto place =
            cvn::testing::xWindowPlace(xvfb.display(), kit->nativeWindowIdForTesting(window->get_hwnd()));
        const auto box = boxInMainWindow(selector, text);
        if (place.size() != 4 || box.size() != 4) return false;
        return cvn::testing::xClickAt(xvfb.display(), place[0] + box[0] + box[2] / 2, place[1] + box[1] + box[3] / 2);
    }
    // The box {x, y, width, height} in its window of what the selector finds in a page of the other windows; empty
    // when none has it.
    std::vector<int> boxInOtherWindows(const std::string& selector) {
        return parseBox(inOtherWindows(boxScript(selector)));
    }
    // A click of the mouse at the middle of what the selector finds in a window at `place`.
    bool clickIn(const std::vector<int>& place, const std::string& selector) {
        const auto box = boxInOtherWindows(selector);
        if (place.size() != 4 || box.size() != 4 || box[2] <= 0 || box[3] <= 0) return false;
        return cvn::testing::xClickAt(xvfb.display(), place[0] + box[0] + box[2] / 2, place[1] + box[1] + box[3] / 2);
    }
    // How many pixels of the screen inside `box` (screen coordinates) show the colour.
    int onScreen(const std::vector<int>& box, Rgb colour) {
        const auto picture = cvn::testing::xScreenPicture(xvfb.display());
        int n = 0;
        for (int y = std::max(0, box[1]); y < std::min(picture.height, box[1] + box[3]); ++y) {
            for (int x = std::max(0, box[0]); x < std::min(picture.width, box[0] + box[2]); ++x) {
                const uint32_t p = picture.at(x, y);
                n += cvn::testing::near(Rgb{int(p >> 16 & 0xff), int(p >> 8 & 0xff), int(p & 0xff)}, colour) ? 1 : 0;
            }
        }
        return n;
    }
    // Waits until the screen inside the box shows at least `least` pixels of each colour; the counts for a failure.
    bool screenShows(const std::vector<int>& box, const std::vector<std::pair<Rgb, int>>& wanted, std::string& seen) {
        return runUntil(
            [&] {
                seen.clear();
                bool all = true;
                for (const auto& [colour, least] : wanted) {
                    const int n = onScreen(box, colour);
                    seen += std::to_string(colour.r) + "," + std::to_string(colour.g) + "," + std::to_string(colour.b) +
                            "=" + std::to_string(n) + " ";
                    all = all && n >= least;
                }
                return all;
            },
            cvn::testing::kColourWaitSeconds);
    }

    // The monitors' places on the X screen {x, y, width, height}, as the capture test backend lays them.
    inline static const std::vector<int> kMonitors[2] = {{0, 0, 512, 768}, {512, 0, 512, 768}};

    // A host in the bridge's meeting, its window open on the meeting screen.
    void openTheMeeting() {
        ASSERT_TRUE(hostTheConference([this] { return sharingParts(); }));
        server.sendToAll("NOTIFY-ENDOFWELCOME");
        ASSERT_TRUE(sharing());
        ASSERT_TRUE(runUntil([&] { return sharing()->getState().visible; }, 30));
        screen->updateScreen(Screen::ScreenController::meeting);
        window = new cvn::testing::PageWindow(u"this://app/checked-meeting-session.html");
        SciterWindowExec(window->get_hwnd(), SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
    }

    // From the meeting toolbar's Share through the selection window to the monitor presented through the SDK at the
    // bridge, framed on screen.
    void presentMonitor(int monitor) {
        using Mode = Meeting::ScreenSharingController::Mode;
        const Rgb blue{61, 143, 216};
        const Rgb grey{196, 203, 209};
        const Rgb left{0xd0, 0x30, 0x30};
        const Rgb right{0x30, 0xb0, 0x40};
        const Rgb frame{0x3f, 0xb9, 0x50};
        std::string seen;

        // Share, clicked in the meeting toolbar.
        ASSERT_TRUE(clickSettledInMainWindow("button.tb-button.share:not([disabled])")) << step("why()");

        // The selection window: each monitor's tile shows that monitor's live picture, Continue waits greyed.
        std::vector<int> selection;
        ASSERT_TRUE(runUntil(
            [&] { return !(selection = cvn::testing::xTopWindowOfSize(xvfb.display(), 640, 420)).empty(); }, 60))
            << "no selection window: asked " << screen->getState().si2sWindowShown << ", pages "
            << inOtherWindows("location.href + ' '") << ", windows "
            << ::testing::PrintToString(cvn::testing::xViewableTopLevels(xvfb.display()));
        EXPECT_TRUE(screenShows(selection, {{left, 40}, {right, 40}, {grey, 40}}, seen))
            << "the tiles' pictures: " << seen;
        EXPECT_EQ(onScreen(selection, blue), 0) << "nothing is chosen yet";
        // Continue's own box: a chosen desktop's options show greys of their own elsewhere in the window.
        const auto continueBox = [&]() -> std::vector<int> {
            const auto b = boxInOtherWindows("button.main-continue");
            if (b.size() != 4) return {};
            return {selection[0] + b[0], selection[1] + b[1], b[2], b[3]};
        };
        const auto greyedBox = continueBox();
        ASSERT_EQ(greyedBox.size(), 4u) << "no Continue in the selection window";
        const int greyed = onScreen(greyedBox, grey);
        EXPECT_GT(greyed, 0) << "Continue waits greyed";

        // The monitor chosen: its tile edged blue and Continue blue.
        const std::string tile = R"(.tile[tile-type="monitor"][tile-id=")" + std::to_string(monitor) + R"("])";
        ASSERT_TRUE(runUntil([&] { return clickIn(selection, tile); }, 30));
        EXPECT_TRUE(screenShows(selection, {{blue, 400}}, seen)) << "the choice: " << seen;
        const auto chosenBox = continueBox();
        ASSERT_EQ(chosenBox.size(), 4u) << "Continue left the selection window";
        EXPECT_LT(onScreen(chosenBox, grey), greyed / 4) << "Continue is no longer greyed";

        // Continue presents the monitor through the SDK; the bridge took the medium; the frame lies around the monitor.
        ASSERT_TRUE(clickIn(selection, "button.main-continue"));
        ASSERT_TRUE(runUntil([&] { return sharing()->getState().mode == Mode::PresentingScreen; }, 60))
            << int(sharing()->getState().mode) << "\n"
            << sdkLines();
        const auto session = RURevodore::instance().session();
        ASSERT_TRUE(session && session->screen());
        EXPECT_TRUE(runUntil([&] { return session->screen()->isActive() && session->screen()->isPresenter(); }, 30));
        EXPECT_EQ(module->selectedMonitorIdx(), unsigned(monitor));
        EXPECT_TRUE(runUntil([&] { return cvn::testing::xTopWindowOfSize(xvfb.display(), 640, 420).empty(); }, 30))
            << "the selection window stays";
        // The frame: a window lying on the monitor, edged in green and clear inside, and none over the other monitor.
        const int x = kMonitors[monitor][0], other = kMonitors[1 - monitor][0];
        const std::vector<int> place = kMonitors[monitor];
        EXPECT_TRUE(runUntil(
            [&] {
                const auto places = cvn::testing::xViewableTopLevels(xvfb.display());
                return std::find(places.begin(), places.end(), place) != places.end();
            },
            30))
            << ::testing::PrintToString(cvn::testing::xViewableTopLevels(xvfb.display()));
        EXPECT_TRUE(screenShows({x, 0, 4, 768}, {{frame, 4 * 700}}, seen)) << "its left edge: " << seen;
        EXPECT_TRUE(screenShows({x + 508, 0, 4, 768}, {{frame, 4 * 700}}, seen)) << "its right edge: " << seen;
        EXPECT_TRUE(screenShows({x, 0, 512, 4}, {{frame, 4 * 450}}, seen)) << "its top edge: " << seen;
        EXPECT_EQ(onScreen({x + 8, 8, 496, 752}, frame), 0) << "inside the frame";
        EXPECT_EQ(onScreen({other + 4, 0, 504, 768}, frame), 0) << "over the other monitor";
    }

    VZDesktopCaptureThread* thread = nullptr;
    boost::shared_ptr<rz::capture::ScreenCapture> module;
    std::map<int, SILConfig*> configs;
    std::filesystem::path savedPath;
    std::vector<std::string> fileRequests;
    cvn::testing::LogCapture logs;
    // The screen sharing's and the SDK's log lines, for a failure's message.
    std::string sdkLines() const {
        std::string out;
        for (const auto& line : logs.lines())
            if (line.text.find("creen") != std::string::npos || line.text.find("[SDK]") != std::string::npos)
                out += line.text + "\n";
        return out.substr(out.size() > 8000 ? out.size() - 8000 : 0);
    }
};

// A host's screen sharing as a new user goes through it: Share in the meeting toolbar opens the selection window
// with both monitors' live pictures; choosing the first monitor enables Continue, which presents it through the SDK
// at the bridge and frames that monitor; the selection opened again takes the whiteboard, whose window shows a stroke
// drawn with the mouse and saves it through the save dialog as a PNG holding the stroke.
TEST_F(ShareFlowPagesTest, ShareAMonitorThenTheWhiteboardDrawOnItAndSaveIt) {
    using Mode = Meeting::ScreenSharingController::Mode;
    ASSERT_NO_FATAL_FAILURE(openTheMeeting());
    const Rgb blue{61, 143, 216};
    const Rgb frame{0x3f, 0xb9, 0x50};
    const Rgb pen{0x27, 0x73, 0xa7};
    std::string seen;
    std::vector<int> selection;

    ASSERT_NO_FATAL_FAILURE(presentMonitor(0));

    // Paused from Share's menu: the SDK pauses the presentation and the button takes its paused look, the pause
    // glyph and a bar in amber; resumed from the menu again, the look goes and the SDK presents again. The button's
    // box is read each time, as the toolbar may lay it out anew.
    const Rgb amber{0xf0, 0xa0, 0x20};
    const auto session = RURevodore::instance().session();
    ASSERT_TRUE(session && session->screen());
    std::vector<int> shareButton;
    const auto amberOnShare = [&](const std::string& selector) {
        shareButton = screenBoxInMainWindow(selector);
        return shareButton.size() == 4 ? onScreen(shareButton, amber) : -1;
    };
    ASSERT_TRUE(runUntil([&] { return amberOnShare("button.tb-button.share[toggled]") == 0; }, 30))
        << "amber before the pause: " << amberOnShare("button.tb-button.share");
    ASSERT_TRUE(clickSettledInMainWindow("button.tb-button.share[toggled]")) << "the Share button is not pressed";
    ASSERT_TRUE(runUntil([&] { return clickInMainWindow("menu.toolbar-menu > li", "Pause screen sharing"); }, 30));
    ASSERT_TRUE(runUntil([&] { return sharing()->getState().paused; }, 60)) << sdkLines();
    EXPECT_TRUE(session->screen()->isPaused());
    EXPECT_TRUE(runUntil([&] { return amberOnShare("button.tb-button.share[paused]") >= 120; },
                         cvn::testing::kColourWaitSeconds))
        << "the paused look: " << amberOnShare("button.tb-button.share") << " amber pixels in "
        << ::testing::PrintToString(shareButton) << ", paused " << sharing()->getState().paused << "\n"
        << inMainWindow("document.querySelector('button.tb-button.share').outerHTML");
    ASSERT_TRUE(clickSettledInMainWindow("button.tb-button.share[toggled][paused]")) << "not paused on the page";
    ASSERT_TRUE(runUntil([&] { return clickInMainWindow("menu.toolbar-menu > li", "Resume screen sharing"); }, 30));
    ASSERT_TRUE(runUntil([&] { return !sharing()->getState().paused; }, 60)) << sdkLines();
    EXPECT_FALSE(session->screen()->isPaused());
    EXPECT_TRUE(runUntil([&] { return amberOnShare("button.tb-button.share[toggled]:not([paused])") == 0; },
                         cvn::testing::kColourWaitSeconds))
        << "amber after the resume: " << amberOnShare("button.tb-button.share");
    EXPECT_EQ(sharing()->getState().mode, Mode::PresentingScreen);

    // Share again, while presenting: its menu's "Select items to share" opens the selection, where the whiteboard
    // chosen and Continue switch to it.
    ASSERT_TRUE(clickSettledInMainWindow("button.tb-button.share[toggled]")) << "the Share button is not pressed";
    ASSERT_TRUE(runUntil([&] { return clickInMainWindow("menu.toolbar-menu > li", "Select items to share"); }, 30))
        << step(
               "boxes && [...document.querySelectorAll('menu')].map(function(m){return "
               "m.className+':'+m.textContent;}).join('|')");
    ASSERT_TRUE(
        runUntil([&] { return !(selection = cvn::testing::xTopWindowOfSize(xvfb.display(), 640, 420)).empty(); }, 60))
        << "no selection window";
    ASSERT_TRUE(runUntil([&] { return clickIn(selection, R"(.tile[tile-type="whiteboard"])"); }, 30));
    EXPECT_TRUE(screenShows(selection, {{blue, 400}}, seen)) << "the whiteboard chosen: " << seen;
    ASSERT_TRUE(clickIn(selection, "button.main-continue"));
    ASSERT_TRUE(runUntil([&] { return sharing()->getState().mode == Mode::PresentingWhiteboard; }, 60))
        << int(sharing()->getState().mode);

    // The whiteboard window with its drawing toolbar, the surface white; the frame gone with the presented screen.
    std::vector<int> board;
    ASSERT_TRUE(
        runUntil([&] { return !(board = cvn::testing::xTopWindowOfSize(xvfb.display(), 800, 600)).empty(); }, 60))
        << "no whiteboard window";
    EXPECT_TRUE(runUntil([&] { return onScreen({0, 0, 1024, 768}, frame) == 0; }, 30)) << "the frame stays";
    ASSERT_TRUE(runUntil([&] { return clickIn(board, R"(button.wb-tool[wb_tool="pen"])"); }, 60))
        << "no drawing toolbar";
    ASSERT_TRUE(runUntil(
        [&] {
            const auto whiteboard = sharing()->getWhiteboardController();
            const auto* real = dynamic_cast<Meeting::WhiteboardController*>(whiteboard.get());
            return real && real->getState().tool == Meeting::WhiteboardController::State::Tool::Pen;
        },
        30));

    const auto surface = boxInOtherWindows(".wb-board");
    ASSERT_EQ(surface.size(), 4u);
    const std::vector<int> shown{board[0] + surface[0], board[1] + surface[1], surface[2], surface[3]};
    EXPECT_TRUE(screenShows(shown, {{{255, 255, 255}, surface[2] * surface[3] * 9 / 10}}, seen))
        << "the surface: " << seen;

    // A stroke across the middle of the surface with the mouse.
    const int y = board[1] + surface[1] + surface[3] / 2;
    const int x0 = board[0] + surface[0] + surface[2] / 4, x1 = board[0] + surface[0] + surface[2] * 3 / 4;
    ASSERT_TRUE(cvn::testing::xDragAlong(xvfb.display(), {{x0, y}, {x1, y}}));
    EXPECT_TRUE(screenShows({x0, y - 4, x1 - x0, 9}, {{pen, (x1 - x0) / 2}}, seen)) << "the stroke: " << seen;
    EXPECT_EQ(onScreen({x0, y + 30, x1 - x0, 20}, pen), 0) << "below the stroke";

    // Save: the save dialog names the file, and the whiteboard writes a PNG holding the stroke.
    ASSERT_TRUE(clickIn(board, "button.wb-save"));
    ASSERT_TRUE(runUntil(
        [&] {
            std::error_code ec;
            return std::filesystem::file_size(savedPath, ec) > 0 && !ec;
        },
        60))
        << "nothing saved";
    EXPECT_EQ(fileRequests, std::vector<std::string>{"save"});
    GError* error = nullptr;
    GdkPixbuf* decoded = nullptr;
    // The file is complete once it decodes.
    std::string why;
    ASSERT_TRUE(runUntil(
        [&] {
            decoded = gdk_pixbuf_new_from_file(savedPath.c_str(), &error);
            if (error) why = error->message;
            g_clear_error(&error);
            return decoded != nullptr;
        },
        10))
        << why;
    const int channels = gdk_pixbuf_get_n_channels(decoded);
    const int stride = gdk_pixbuf_get_rowstride(decoded);
    const guchar* pixels = gdk_pixbuf_read_pixels(decoded);
    int strokePixels = 0;
    for (int py = 0; py < gdk_pixbuf_get_height(decoded); ++py) {
        for (int px = 0; px < gdk_pixbuf_get_width(decoded); ++px) {
            const guchar* p = pixels + size_t(py) * size_t(stride) + size_t(px) * size_t(channels);
            strokePixels += cvn::testing::near(Rgb{p[0], p[1], p[2]}, pen) ? 1 : 0;
        }
    }
    EXPECT_GE(strokePixels, (x1 - x0) / 2) << "the saved picture holds the stroke";
    g_object_unref(decoded);
}

// The second monitor shared: the capture reports its area in that monitor's own coordinates, and the frame still lies
// around that monitor on the desktop, not over the first.
TEST_F(ShareFlowPagesTest, ShareTheSecondMonitorFramedWhereItLies) {
    ASSERT_NO_FATAL_FAILURE(openTheMeeting());
    ASSERT_NO_FATAL_FAILURE(presentMonitor(1));
    const auto windows = sharing()->getShareWindowsController();
    ASSERT_TRUE(windows);
    EXPECT_EQ(windows->getState().shareWindowsArea, (Meeting::IShareWindowsController::Rect{512, 0, 1024, 768}));
}

// Another attendee presents from a node of its own at the bridge's data server and pauses: the user's stage, which
// showed that screen, blurs and darkens it under "Meeting Paused" in large white letters; resumed, the cover goes and
// the screen shows again. The node sets its stream's
// session status as the wire carries it (kind 1005; status 0 paused, 1 running).
TEST_F(ShareFlowPagesTest, AWatchersStageCoversThePresentersPause) {
    using Mode = Meeting::ScreenSharingController::Mode;
    ASSERT_NO_FATAL_FAILURE(openTheMeeting());
    server.addAttendee({7, "Dora"});
    server.attendeePresents(7);
    ASSERT_TRUE(runUntil([&] { return sharing()->getState().mode == Mode::WatchingScreen; }, 60))
        << int(sharing()->getState().mode);
    presenter_node::PresenterNode dora(7, server.screenSharingDataPort(),
                                       FakeConferenceServer::Options().conferenceNumber);
    ASSERT_TRUE(dora.started());
    // The stage's main slot shows the presenter's screen: the red window of the first monitor.
    const Rgb white{255, 255, 255};
    const Rgb red{0xd0, 0x30, 0x30};
    std::vector<int> slot;
    const auto slotShows = [&](const Rgb& colour) {
        slot = screenBoxInMainWindow(".slot[main] .stack");
        return slot.size() == 4 ? onScreen(slot, colour) : -1;
    };
    ASSERT_TRUE(runUntil([&] { return slotShows(red) >= 2000; }, 60)) << "red " << slotShows(red) << "\n"
                                                                      << step("why()");
    const int whiteBefore = slotShows(white);

    const std::vector<char> wirePaused = {'\xAA', '\xAA', 0, 0, '\xED', 3, 0, 0, 0, 0, 0, 0, '\xBB', '\xBB', 0, 0};
    std::vector<char> wireRunning = wirePaused;
    wireRunning[8] = 1;
    // The node's stream and the user's route to it may still be forming: set again, a bounded number of times.
    const auto presenterSays = [&](const std::vector<char>& bytes, bool paused) {
        for (int attempt = 0; attempt < 40; ++attempt) {
            const bool taken = dora.setProperty(1005, bytes);
            if (runUntil([&] { return taken && sharing()->getState().paused == paused; }, 1)) return true;
        }
        return false;
    };
    ASSERT_TRUE(presenterSays(wirePaused, true));
    EXPECT_EQ(sharing()->getState().mode, Mode::WatchingScreen);
    std::string seen;
    EXPECT_TRUE(runUntil(
        [&] {
            return !boxInMainWindow(".slot[main] .stack > .cover", "Meeting Paused").empty() &&
                   slotShows(white) > whiteBefore + 1500 && slotShows(red) == 0;
        },
        cvn::testing::kColourWaitSeconds))
        << "the cover: white " << slotShows(white) << " against " << whiteBefore << ", red " << slotShows(red) << "\n"
        << inMainWindow("(document.querySelector('.slot[main]')||document.body).outerHTML.slice(0,1500)");

    ASSERT_TRUE(presenterSays(wireRunning, false));
    EXPECT_TRUE(runUntil(
        [&] {
            return boxInMainWindow(".slot[main] .stack > .cover").empty() && slotShows(white) < whiteBefore + 500 &&
                   slotShows(red) >= 2000;
        },
        cvn::testing::kColourWaitSeconds))
        << "the cover stays: white " << slotShows(white) << " against " << whiteBefore << ", red " << slotShows(red);

    // The zoom menu on the shared screen is a menu a person can read: the menus' white face over the red screen.
    inMainWindow(
        "(() => { const s = document.querySelector('.slot[main] .stack'); const r = s.getBoundingClientRect();"
        " s.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true,"
        " clientX: r.left + 20, clientY: r.top + 20})); return ''; })()");
    std::vector<int> menu;
    EXPECT_TRUE(runUntil(
        [&] {
            menu = screenBoxInMainWindow("menu.zoom");
            return menu.size() == 4 && onScreen(menu, white) * 10 >= menu[2] * menu[3] * 7;
        },
        cvn::testing::kColourWaitSeconds))
        << "the zoom menu: " << (menu.size() == 4 ? onScreen(menu, white) : -1) << " white of "
        << (menu.size() == 4 ? menu[2] * menu[3] : 0);
}

}  // namespace meeting_session_pages_test
