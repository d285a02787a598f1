// Two people see each other: two client processes on the program's composition, each with its window on its own X
// server and a synthetic camera of its own identity mark, at the fake service and the fake conference whose video
// bridge serves the video calls. Each presses its meeting window's video button: its own camera starts and the call
// sends and receives video, and each window's screen shows the other's camera, read back by its mark, also after the
// bridge has lost a packet; pressed again, that camera stops, the other keeps running, and the other side's window
// shows the placeholder in its place.
#include "cvn_testing/Eventually.h"
#include "cvn_testing/XvfbServer.h"

#include "EndToEndFixture.h"
#include "MeetingWindowsPointer.h"
#include "VideoCallScreen.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace video_call_windows_test {

using cvn::testing::ClientProcess;
using cvn::testing::FakeConferenceServer;
using e2e_fixture::answers;
using e2e_fixture::is;
using e2e_fixture::quit;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kStepBound = ClientProcess::kStepBound;
// The View menu's first entry.
constexpr int kActiveSpeakerView = 1;

// The last line of the client's log holding the text; what its video layout last laid out, for a failure's message.
std::string lastLogLine(const ClientProcess& client, const std::string& text) {
    std::string last;
    e2e_fixture::forEachLogLine(client, [&](std::string&& line) {
        if (line.find(text) != std::string::npos) last = std::move(line);
    });
    return last;
}

uint64_t number(ClientProcess::Status& s, const std::string& key) {
    const std::string& text = s[key];
    return text.empty() ? 0 : std::stoull(text);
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

    // The view chosen from the toolbar's View menu, as its user picks it: its entry at that place (from 1).
    bool chooseView(int entry) {
        std::string last;
        if (process->request("click button.tb-button.view", "click ") != "click clicked") return false;
        return answers(
            *process, "click menu.toolbar-menu li:nth-of-type(" + std::to_string(entry) + ")",
            [](const std::string& t) { return t == "clicked"; }, last);
    }

    // The blocks the screen shows inside the box of what the selector finds (" :: <text>" keeps the elements
    // holding the text): a synthetic camera's frame counter and mark as a user sees them; empty when none shows.
    std::vector<video_call_screen::Blocks> blocksIn(const std::string& selector) {
        const std::optional<std::array<int, 2>> at = pageOrigin();
        int x = 0, y = 0, w = 0, h = 0;
        const std::string box = process->request("box " + selector, "box ");
        if (!at || std::sscanf(box.c_str(), "box %d %d %d %d", &x, &y, &w, &h) != 4 || w <= 0 || h <= 0) return {};
        return video_call_screen::readBlocks(
            video_call_screen::screenPixels(screen.display(), x + (*at)[0], y + (*at)[1], w, h), w, h);
    }

    // Until the screen shows the camera of that mark inside what the selector finds; what it showed, or none.
    std::optional<video_call_screen::Blocks> showsMark(const std::string& selector, uint16_t mark) {
        const auto deadline = std::chrono::steady_clock::now() + kStepBound;
        for (int round = 0; round < 300 && std::chrono::steady_clock::now() < deadline; ++round) {
            for (const video_call_screen::Blocks& seen : blocksIn(selector))
                if (seen.marks(mark)) return seen;
            std::this_thread::sleep_for(100ms);
        }
        return std::nullopt;
    }

    cvn::testing::XvfbServer screen{"1024x768"};
    std::unique_ptr<ClientProcess> process;

private:
    // The screen point of the page's top-left corner, read once with the pointer over its toolbar.
    std::optional<std::array<int, 2>> pageOrigin() {
        if (!m_origin) {
            m_origin = meeting_windows_pointer::pageOrigin(
                screen.display(), [this] { return process->request("pointer", "pointer "); }, 250, 745);
        }
        return m_origin;
    }
    std::optional<std::array<int, 2>> m_origin;
};

// Ann's plan has video for hosts and participants.
class VideoCallWindowsTest : public ::testing::Test,
                             protected e2e_fixture::ScratchFolder,
                             protected e2e_fixture::AnnsMeeting {
protected:
    VideoCallWindowsTest()
        : ScratchFolder("cvn_e2e_video"),
          AnnsMeeting(conferenceOptions(), R"("products":["video"],"audio_attrs":{"conference_video_policy":"hp"},)") {
        // The 720p and 180p layers flow for every client that configures at the video bridge.
        conference.videoBridge().setFlowControlOnJoin({0x13, 0x1C});
    }
    static FakeConferenceServer::Options conferenceOptions() {
        auto options = twoGateways();
        options.acceptVideo = true;
        options.playWelcome = true;
        options.attributes = {{"conference_video_policy", "hp"}};
        return options;
    }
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

    // In the gallery, a new user's view, each window's tiles show both cameras under their names: the own one
    // (mirrored) and the other's, each with its mark on the screen.
    const uint16_t annMark = uint16_t(std::stoul(annStatus["mark"]));
    const uint16_t beaMark = uint16_t(std::stoul(beaStatus["mark"]));
    struct Sight {
        CameraClient* viewer;
        const char* ownName;
        uint16_t own;
        const char* otherName;
        uint16_t other;
        std::optional<video_call_screen::Blocks> counter;
    };
    Sight sights[] = {{&host, "Ann Lee", annMark, "Bea", beaMark, {}},
                      {&joiner, "Bea", beaMark, "Ann Lee", annMark, {}}};
    for (Sight& sight : sights) {
        const std::string tile = "div.slot[type=video] :: ";
        EXPECT_TRUE(sight.viewer->showsMark(tile + sight.ownName, sight.own)) << "own tile of " << sight.ownName;
        EXPECT_TRUE(sight.viewer->showsMark(tile + sight.otherName, sight.other))
            << sight.otherName << "'s tile for " << sight.ownName;
    }

    // Each chooses the active speaker's view from the toolbar's View menu: the main slot shows the other's camera
    // under the other's name, the self view over it a picture of its own.
    for (CameraClient* client : {&host, &joiner})
        ASSERT_TRUE(client->chooseView(kActiveSpeakerView)) << client->client().last();
    for (Sight& sight : sights) {
        sight.counter = sight.viewer->showsMark(std::string("div.slot[main] :: ") + sight.otherName, sight.other);
        EXPECT_TRUE(sight.counter) << "the other's camera in the main slot of " << sight.viewer->client().last() << "\n"
                                   << lastLogLine(sight.viewer->client(), "[video] State:");
        std::string self;
        EXPECT_TRUE(answers(
            sight.viewer->client(), "box div.slot[overlay][type=video]", [](const std::string& t) { return t != "-"; },
            self))
            << self;
    }

    // The bridge loses a packet on its way to each receiver; each one's main slot goes on showing newer frames.
    auto losses = std::make_shared<std::map<uint32_t, unsigned>>();
    auto lossesLock = std::make_shared<std::mutex>();
    conference.videoBridge().setDropRule([losses, lossesLock](uint32_t receiver, const std::string&) {
        std::lock_guard<std::mutex> guard(*lossesLock);
        return ++(*losses)[receiver] == 20;
    });
    const auto bothLost = [&] {
        std::lock_guard<std::mutex> guard(*lossesLock);
        return losses->size() == 2 && losses->begin()->second >= 20 && losses->rbegin()->second >= 20;
    };
    ASSERT_TRUE(cvn::testing::eventually(bothLost, 5s, 50ms));
    for (Sight& sight : sights) {
        if (!sight.counter) continue;
        // Two later readings, each past the one before: the frame number's low bits, those the screen shows (a
        // slot that crops the picture hides the highest ones).
        for (int reading = 0; reading < 2; ++reading) {
            const video_call_screen::Blocks before = *sight.counter;
            std::optional<video_call_screen::Blocks> later;
            unsigned ahead = 0;
            for (int round = 0; round < 50 && ahead == 0; ++round) {
                later = sight.viewer->showsMark("div.slot[main]", sight.other);
                if (!later) break;
                const unsigned low = unsigned(before.shown & later->shown);
                ahead = unsigned(later->counter - before.counter) & low;
                // Behind rather than ahead when past half the span the bits shown count.
                if (ahead > low / 2) ahead = ~0u;
                if (ahead == 0) std::this_thread::sleep_for(100ms);
            }
            ASSERT_TRUE(later) << "the other's camera left the main slot";
            EXPECT_NE(ahead, ~0u) << "frame " << later->counter << " after " << before.counter;
            EXPECT_NE(ahead, 0u) << "the other's picture stands still at frame " << before.counter;
            sight.counter = later;
        }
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
    // On the host's side the joiner's slot turns to the placeholder, and her camera is gone from its screen.
    std::string placeholder;
    EXPECT_TRUE(answers(
        ann, "texts div.slot[type=avatar] :: Bea", [](const std::string& t) { return t != "-"; }, placeholder))
        << placeholder << "\n"
        << lastLogLine(ann, "[video] State:");
    bool gone = false;
    for (int round = 0; round < 50 && !gone; ++round) {
        const auto seen = host.blocksIn("div.slot[main]");
        gone = std::none_of(seen.begin(), seen.end(), [&](const auto& b) { return b.marks(beaMark); });
        if (!gone) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(gone) << "the stopped camera still shows";

    // The joiner leaves, then the host alone, confirming in its window; both quit.
    for (ClientProcess* client : {&bea, &ann}) {
        EXPECT_EQ(client->request("stop 0 0"), "ok");
        std::string asked;
        if (answers(
                *client, "read dialog#message-box button#yes", [](const std::string& t) { return t != "-"; }, asked)) {
            EXPECT_EQ(client->request("click dialog#message-box button#yes", "click "), "click clicked");
        }
        ASSERT_TRUE(client->waitFor([](auto& s) { return is(s, "meeting", "0"); })) << client->last();
    }
    for (ClientProcess* client : {&ann, &bea}) quit(*client);
}

}  // namespace video_call_windows_test
