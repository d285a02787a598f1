// Two people meet in windows: two client processes on the program's composition, their windows side by side on one X
// server, at the fake service and the fake conference. Both choose computer audio in the lobby
// popup with the mouse; the joiner's window shows the waiting page until the host, who sees it waiting under
// "Meeting lobby" in its attendee panel, admits it with a click on the row's Admit; then the joiner's window shows
// the meeting, each window's panel lists the other by name, the host's shows the joiner's speech level while its
// tone plays and its muted icon once it mutes itself with its toolbar, a keypad key reaches the bridge as a tone, and
// the joiner's Leave hangs its call up and takes its row from the host's panel.
#include "EndToEndFixture.h"
#include "MeetingWindowsPointer.h"

#include "cvn_testing/Eventually.h"
#include "cvn_testing/XvfbServer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace meeting_windows_test {

using cvn::testing::ClientProcess;
using cvn::testing::FakeConferenceServer;
using e2e_fixture::answers;
using e2e_fixture::is;
using e2e_fixture::quit;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace pointer = meeting_windows_pointer;

constexpr auto kStepBound = ClientProcess::kStepBound;

// Both windows' screen: one beside the other, no window manager.
constexpr int kWindowWidth = 1024;
constexpr char kScreenSize[] = "2048x768";

// A client with the program's window on the shared display, and that display's mouse. Its window opens where its
// user last left it (the place the pages keep in the profile): the host's on the left, the joiner's on the right.
class WindowClient {
public:
    WindowClient(const std::string& name, const fs::path& root, const cvn::testing::XvfbServer& screen, int left,
                 std::vector<std::string> environment)
        : xvfb(screen), left(left) {
        const fs::path pages = root / name / "data" / "Corvana" / "pages";
        fs::create_directories(pages);
        std::ofstream(pages / "Corvana state.json")
            << R"({"fullMonitor":0,"fullPlacement":[)" << left << ",0," << kWindowWidth << ",768]}";
        environment.push_back("DISPLAY=" + xvfb.display());
        process = std::make_unique<ClientProcess>(CVN_E2E_WINDOW_CHILD, name, root, environment);
    }

    bool started() const { return process && process->started(); }
    ClientProcess& client() { return *process; }

    // Where the page's point (0, 0) lies on the screen: the pointer is moved over the window and the page says
    // where it saw it, until the window stands where its user left it.
    bool locateWindow() {
        std::string last;
        process->request("pointer", "pointer ");
        const auto deadline = std::chrono::steady_clock::now() + kStepBound;
        for (int round = 0; round < 300 && std::chrono::steady_clock::now() < deadline; ++round) {
            const int x = left + 300 + round % 7, y = 240 + round % 5;
            pointer::moveTo(xvfb.display(), x, y);
            std::this_thread::sleep_for(100ms);
            last = process->request("pointer", "pointer ");
            int px = 0, py = 0;
            if (std::sscanf(last.c_str(), "pointer %d %d", &px, &py) == 2) {
                offset = {x - px, y - py};
                // The page's origin lies inside the window (below its title area).
                if (offset[0] >= left && offset[0] < left + kWindowWidth / 2 && offset[1] >= 0 && offset[1] < 200)
                    return true;
            }
        }
        ADD_FAILURE() << "the window never stood at " << left << ",0: " << last
                      << "; shown: " << pointer::shownWindows(xvfb.display());
        return false;
    }

    // The screen point at the centre of what the selector finds in the window's page.
    std::optional<std::array<int, 2>> centreOf(const std::string& selector) {
        std::string last;
        int x = 0, y = 0, w = 0, h = 0;
        const bool found = answers(
            *process, "box " + selector,
            [&](const std::string& box) {
                return std::sscanf(box.c_str(), "%d %d %d %d", &x, &y, &w, &h) == 4 && w > 0;
            },
            last);
        if (!found) return std::nullopt;
        return std::array<int, 2>{x + w / 2 + offset[0], y + h / 2 + offset[1]};
    }

    // The pixels drawn on the screen inside the box of what the selector finds: what the user sees of it.
    int drawn(const std::string& selector) {
        std::string last;
        int x = 0, y = 0, w = 0, h = 0;
        const bool found = answers(
            *process, "box " + selector,
            [&](const std::string& box) {
                return std::sscanf(box.c_str(), "%d %d %d %d", &x, &y, &w, &h) == 4 && w > 0;
            },
            last);
        return found ? pointer::drawnPixels(xvfb.display(), x + offset[0], y + offset[1], w, h) : -1;
    }

    // The centre of what the selector finds once it stays put (a popup or panel slides in).
    std::optional<std::array<int, 2>> settledCentreOf(const std::string& selector) {
        std::optional<std::array<int, 2>> at = centreOf(selector), was;
        for (int round = 0; round < 20 && at && at != was; ++round) {
            std::this_thread::sleep_for(100ms);
            was = at;
            at = centreOf(selector);
        }
        return at;
    }

    // The pointer over the centre of what the selector finds, once the page sees it there, as a user's hand waits
    // for the pointer to be over a button before pressing. A window that has moved since it was located is located
    // again from where its page saw the pointer; a page that never sees it (a window not shown or covered) fails.
    std::optional<std::array<int, 2>> pointAt(const std::string& selector) {
        std::string seen;
        for (int attempt = 0; attempt < 4; ++attempt) {
            const auto at = settledCentreOf(selector);
            if (!at || !pointer::moveTo(xvfb.display(), (*at)[0], (*at)[1])) break;
            int px = 0, py = 0;
            bool saw = false;
            for (int round = 0; round < 30; ++round) {
                std::this_thread::sleep_for(50ms);
                seen = process->request("pointer", "pointer ");
                saw = std::sscanf(seen.c_str(), "pointer %d %d", &px, &py) == 2;
                if (saw && px == (*at)[0] - offset[0] && py == (*at)[1] - offset[1]) return at;
            }
            if (saw) offset = {(*at)[0] - px, (*at)[1] - py};
        }
        ADD_FAILURE() << "the page never saw the pointer over " << selector << ": " << seen << "; window at "
                      << offset[0] << "," << offset[1] << "; shown: " << pointer::shownWindows(xvfb.display());
        return std::nullopt;
    }

    bool hover(const std::string& selector) { return pointAt(selector).has_value(); }
    bool click(const std::string& selector) {
        const auto at = pointAt(selector);
        return at && pointer::clickAt(xvfb.display(), (*at)[0], (*at)[1]);
    }

    // Until the texts of what the selector finds hold the text; the last answer stays in shown.
    bool shows(const std::string& selector, const std::string& text, std::string& shown) {
        return answers(
            *process, "texts " + selector, [&](const std::string& t) { return t.find(text) != std::string::npos; },
            shown);
    }

    // Whether the selector finds something in the window's page within about three seconds.
    bool soonHas(const std::string& selector) {
        for (int round = 0; round < 20; ++round) {
            if (process->request("texts " + selector, "texts ") != "texts -") return true;
            std::this_thread::sleep_for(150ms);
        }
        return false;
    }

    // Clicks what the selector finds once it stays put, again if nothing came of it, as a user would, until the page
    // shows what the click leads to (without leadsTo, one click).
    bool clickUntil(const std::string& selector, const std::string& leadsTo) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (!click(selector)) return false;
            if (leadsTo.empty() || soonHas(leadsTo)) return true;
        }
        ADD_FAILURE() << "a click on " << selector << " never led to " << leadsTo
                      << "; the lobby: " << process->request("texts .lobby[disabled]", "texts ") << "; window at "
                      << offset[0] << "," << offset[1] << "; shown: " << pointer::shownWindows(xvfb.display());
        return false;
    }

    // Computer audio in the lobby popup as a user picks it: the option, "Continue", then "Join" on the camera page.
    bool chooseComputerAudio() {
        return clickUntil(".choose-audio-option .audio-option#voip",
                          ".choose-audio-option .audio-option#voip[current]") &&
               clickUntil(".choose-audio-option button.continue:not([disabled])",
                          ".choose-video-options button.join") &&
               clickUntil(".choose-video-options button.join", "");
    }

    const cvn::testing::XvfbServer& xvfb;
    const int left;
    std::unique_ptr<ClientProcess> process;
    std::array<int, 2> offset{0, 0};
};

class MeetingWindowsTwoClientTest : public ::testing::Test,
                                    protected e2e_fixture::ScratchFolder,
                                    protected e2e_fixture::AnnsMeeting {
protected:
    MeetingWindowsTwoClientTest()
        : ScratchFolder("cvn_e2e_windows"),
          AnnsMeeting(conferenceOptions(), R"("audio_attrs":{"conference_lobby":"wait"},)") {}

    static FakeConferenceServer::Options conferenceOptions() {
        auto options = twoGateways();
        options.lobbyMode = "wait";
        return options;
    }

    cvn::testing::XvfbServer screen{kScreenSize};
};

TEST_F(MeetingWindowsTwoClientTest, TheHostAdmitsTheJoinerFromItsPanelEachWindowListsTheOtherAndLeaveTakesTheRow) {
    std::string error;
    ASSERT_TRUE(screen.start(&error)) << error;
    WindowClient host("host", root, screen, 0, environment(440));
    WindowClient joiner("joiner", root, screen, kWindowWidth, environment(660));
    ASSERT_TRUE(host.started() && joiner.started());
    ClientProcess& ann = host.client();
    ClientProcess& bea = joiner.client();

    // The host signs in and hosts with computer audio; its window shows the meeting.
    EXPECT_EQ(ann.request("signin ann@corp.example PW-SECRET"), "ok");
    ASSERT_TRUE(ann.waitFor([](auto& s) { return is(s, "signedin", "1") && is(s, "signingin", "0"); })) << ann.last();
    EXPECT_EQ(ann.request("host"), "ok");
    ASSERT_TRUE(ann.waitFor([](auto& s) { return s["lobby"] != "0"; })) << ann.last();
    ASSERT_TRUE(host.locateWindow());
    ASSERT_TRUE(host.chooseComputerAudio());
    ASSERT_TRUE(ann.waitFor([](auto& s) { return is(s, "meeting", "2") && is(s, "lobby", "0"); })) << ann.last();
    const uint32_t annId = uint32_t(std::stoul(ann.status()["client"]));
    std::string shown;
    ASSERT_TRUE(answers(
        ann, "texts button.attendees", [](const std::string& t) { return t != "-"; }, shown))
        << "the meeting view's toolbar: " << shown;

    // The joiner joins by the meeting's address with computer audio and waits in the lobby.
    EXPECT_EQ(bea.request("join ann.lee Bea bea@x.example"), "ok");
    ASSERT_TRUE(bea.waitFor([](auto& s) { return s["lobby"] != "0"; })) << bea.last();
    ASSERT_TRUE(joiner.locateWindow());
    ASSERT_TRUE(joiner.chooseComputerAudio());
    ASSERT_TRUE(bea.waitFor([](auto& s) { return is(s, "lobby", "2") && s["client"] != "0"; })) << bea.last();
    const uint32_t beaId = uint32_t(std::stoul(bea.status()["client"]));

    // The joiner's window shows the waiting page, drawn on its screen, and no meeting view yet.
    EXPECT_TRUE(joiner.shows(".lobby-waiting h2", "Wait for the host to let you into the meeting", shown)) << shown;
    EXPECT_TRUE(joiner.shows(".lobby-waiting .meeting-url", "ann.lee", shown)) << shown;
    EXPECT_GT(joiner.drawn(".lobby-waiting h2"), 100) << "the waiting page's heading on the screen";
    EXPECT_EQ(bea.request("texts .choose-audio-option", "texts "), "texts -") << "the lobby popup is gone";
    EXPECT_EQ(bea.request("box .stage-area .videos.stage", "box "), "box -") << "no meeting view before admission";

    // The host opens its attendee panel with the mouse: the joiner waits under "Meeting lobby".
    ASSERT_TRUE(host.click("button.attendees"));
    EXPECT_TRUE(host.shows(".lobby-header .name", "Meeting lobby", shown)) << shown;
    EXPECT_TRUE(host.shows(".lobby-header .count", "(1)", shown)) << shown;
    EXPECT_TRUE(host.shows(".attendees-list .attendee-row .name", "Bea", shown)) << shown;
    EXPECT_TRUE(host.shows(".lobby-header button.admit-all", "Admit all", shown)) << shown;

    // The pointer over the waiting row offers Admit (only the row under the pointer shows its actions); a click on
    // it admits the joiner at the bridge.
    ASSERT_TRUE(host.hover(".attendees-list .attendee-row :: Bea"));
    ASSERT_TRUE(host.shows(".attendees-list .attendee-row button.admit", "Admit", shown)) << shown;
    EXPECT_TRUE(conference.lobby() == std::vector<uint32_t>{beaId}) << "nothing admitted before the click";
    // On the screen: the lobby's heading, the waiting name and the Admit button are drawn.
    EXPECT_GT(host.drawn(".lobby-header .name"), 40);
    EXPECT_GT(host.drawn(".attendees-list .attendee-row .name :: Bea"), 50);
    EXPECT_GT(host.drawn(".attendees-list .attendee-row button.admit"), 40);
    ASSERT_TRUE(host.click(".attendees-list .attendee-row button.admit"));
    ASSERT_TRUE(bea.waitFor([](auto& s) { return is(s, "meeting", "2") && is(s, "lobby", "0"); })) << bea.last();
    EXPECT_TRUE(sentCommand(annId, "LOBBY-ADMIT", std::to_string(beaId)));
    EXPECT_TRUE(conference.lobby().empty());

    // The joiner's window now shows the meeting view in place of the waiting page: the stage and its toolbar.
    EXPECT_TRUE(answers(
        bea, "texts .lobby-waiting", [](const std::string& t) { return t == "-"; }, shown))
        << shown;
    EXPECT_TRUE(answers(
        bea, "box .stage-area .videos.stage", [](const std::string& b) { return b != "-"; }, shown))
        << shown;
    EXPECT_TRUE(joiner.shows("button.tb-button.leave", "Leave", shown)) << shown;
    EXPECT_GT(joiner.drawn("button.tb-button.leave"), 40) << "the meeting view's Leave on the screen";

    // Each window's panel lists the other by name; the host's no longer shows a lobby.
    ASSERT_TRUE(joiner.click("button.attendees"));
    EXPECT_TRUE(joiner.shows(".attendees-list .attendee-row .name", "Ann", shown)) << shown;
    EXPECT_TRUE(joiner.shows(".attendees-list .attendee-row .name", "Bea", shown)) << shown;
    EXPECT_GT(joiner.drawn(".attendees-list .attendee-row .name :: Ann"), 50) << "the host's name on the screen";
    EXPECT_TRUE(host.shows(".attendees-list .attendee-row .name", "Bea", shown)) << shown;
    EXPECT_TRUE(answers(
        ann, "texts .lobby-header", [](const std::string& t) { return t == "-"; }, shown))
        << shown;

    // With the pointer off the rows, the host's panel shows the joiner's speech level lit while its tone plays.
    // The bridge marks every relayed packet with one level, and the engine tells only a level that changed: one
    // unchanged for 30 s ages to idle, and on a loaded machine the steps above can take that long. A speaker's
    // level changes as it talks; the bridge marks a new one here.
    conference.mediaBridge().setSpeakerLevel(beaId, cvn::testing::LoopbackMediaBridge::kSpeakingLevel - 1);
    pointer::moveTo(screen.display(), kWindowWidth - 4, 765);
    EXPECT_TRUE(answers(
        ann, "texts .attendees-list .attendee-row:has(volume:not([level=\"0\"])) :: Bea",
        [](const std::string& t) { return t != "-"; }, shown))
        << shown;

    // The joiner mutes itself with its toolbar's audio button: its own button shows it muted, and the host's panel
    // shows the muted icon on its row in place of the level.
    ASSERT_TRUE(joiner.click("button.tb-button.audio"));
    EXPECT_TRUE(answers(
        bea, "texts .audio-button[muted] button.audio", [](const std::string& t) { return t != "-"; }, shown))
        << shown;
    EXPECT_TRUE(answers(
        ann, "texts .attendees-list .attendee-row:has(i.status[status=\"muted\"]) :: Bea",
        [](const std::string& t) { return t != "-"; }, shown))
        << shown;
    EXPECT_EQ(ann.request("texts .attendees-list .attendee-row:has(volume) :: Bea", "texts "), "texts -");

    // Space held in the joiner's window unmutes it for as long as it is down, at its toolbar and at the host's panel;
    // released, it is muted again.
    const std::string hostSeesMuted = "texts .attendees-list .attendee-row:has(i.status[status=\"muted\"]) :: Bea";
    // No window manager gives the keyboard to the window clicked last: the test does, as one would.
    ASSERT_TRUE(joiner.hover(".stage-area .videos.stage"));
    ASSERT_TRUE(pointer::focusWindowAt(screen.display(), kWindowWidth + 300, 300));
    ASSERT_TRUE(pointer::key(joiner.xvfb.display(), "space", true));
    EXPECT_TRUE(answers(
        bea, "texts .audio-button:not([muted]) button.audio", [](const std::string& t) { return t != "-"; }, shown))
        << "Space held: " << shown;
    EXPECT_TRUE(answers(
        ann, hostSeesMuted, [](const std::string& t) { return t == "-"; }, shown))
        << "Space held, the host's panel: " << shown;
    ASSERT_TRUE(pointer::key(joiner.xvfb.display(), "space", false));
    EXPECT_TRUE(answers(
        bea, "texts .audio-button[muted] button.audio", [](const std::string& t) { return t != "-"; }, shown))
        << "Space released: " << shown;
    EXPECT_TRUE(answers(
        ann, hostSeesMuted, [](const std::string& t) { return t != "-"; }, shown))
        << "Space released, the host's panel: " << shown;

    // The joiner opens the keypad (as its menu entry does): a window of its own, 210 x 290, over the meeting. A click
    // on its "5" reaches the bridge as a telephone event on the joiner's call; its close control closes it.
    EXPECT_TRUE(conference.mediaBridge().events().empty());
    EXPECT_EQ(bea.request("keypad"), "ok");
    // No window manager places it: the keypad places itself, centred on the screen.
    const std::array<int, 2> centred{(2 * kWindowWidth - 210) / 2, (768 - 290) / 2};
    std::optional<std::array<int, 2>> keypad;
    for (int round = 0; round < 150 && keypad != centred; ++round) {
        std::this_thread::sleep_for(100ms);
        keypad = pointer::windowOfSize(joiner.xvfb.display(), 210, 290);
    }
    ASSERT_TRUE(keypad == centred) << "the keypad window on the joiner's screen: "
                                   << (keypad ? std::to_string((*keypad)[0]) + "," + std::to_string((*keypad)[1])
                                              : std::string("none"))
                                   << "; shown: " << pointer::shownWindows(joiner.xvfb.display());
    // The pointer over what the selector finds in the keypad, once the keypad's page sees it there. The window takes
    // its place before its page is laid out at its size: until then a box in the page lies beside the window, where
    // a click would land on the meeting window under it.
    const auto pointAtKeypad = [&](const std::string& selector, std::array<int, 4>& box) {
        bea.request("pointer .dialpad-keys", "pointer ");
        std::string seen;
        for (int attempt = 0; attempt < 5; ++attempt) {
            int &x = box[0], &y = box[1], &w = box[2], &h = box[3];
            const bool inside = answers(
                bea, "box " + selector,
                [&](const std::string& b) {
                    return std::sscanf(b.c_str(), "%d %d %d %d", &x, &y, &w, &h) == 4 && w > 0 && h > 0 && x >= 0 &&
                           y >= 0 && x + w <= 210 && y + h <= 290;
                },
                seen);
            if (!inside) break;
            if (!pointer::moveTo(joiner.xvfb.display(), (*keypad)[0] + x + w / 2, (*keypad)[1] + y + h / 2)) break;
            const std::string expected = "pointer " + std::to_string(x + w / 2) + " " + std::to_string(y + h / 2);
            for (int round = 0; round < 30; ++round) {
                std::this_thread::sleep_for(50ms);
                seen = bea.request("pointer .dialpad-keys", "pointer ");
                if (seen == expected) return true;
            }
        }
        ADD_FAILURE() << "the keypad's page never saw the pointer over " << selector << ": " << seen
                      << "; shown: " << pointer::shownWindows(joiner.xvfb.display());
        return false;
    };
    std::array<int, 4> key{};
    ASSERT_TRUE(pointAtKeypad(".dialpad-keys button.key[value=\"5\"]", key));
    const int kx = key[0], ky = key[1], kw = key[2], kh = key[3];
    // On the screen: the key's digit, once the window has painted at its place.
    int digit = 0;
    const auto paintDeadline = std::chrono::steady_clock::now() + kStepBound;
    while ((digit = pointer::drawnPixels(joiner.xvfb.display(), (*keypad)[0] + kx, (*keypad)[1] + ky, kw, kh)) <= 20 &&
           std::chrono::steady_clock::now() < paintDeadline)
        std::this_thread::sleep_for(100ms);
    EXPECT_GT(digit, 20) << "the key's digit on the screen: key " << kx << "," << ky << "," << kw << "," << kh
                         << "; shown: " << pointer::shownWindows(joiner.xvfb.display());
    ASSERT_TRUE(pointer::clickAt(joiner.xvfb.display(), (*keypad)[0] + kx + kw / 2, (*keypad)[1] + ky + kh / 2));
    const auto toneOf5 = [&] {
        const auto events = conference.mediaBridge().events();
        return std::any_of(events.begin(), events.end(), [](const auto& e) { return e.event == 5 && e.end; });
    };
    EXPECT_TRUE(cvn::testing::eventually(toneOf5, kStepBound, 100ms))
        << conference.mediaBridge().events().size() << " telephone events at the bridge";
    for (const auto& e : conference.mediaBridge().events()) EXPECT_EQ(e.event, 5);
    std::array<int, 4> close{};
    ASSERT_TRUE(pointAtKeypad(".dialpad-keys i.close", close));
    ASSERT_TRUE(pointer::clickAt(joiner.xvfb.display(), (*keypad)[0] + close[0] + close[2] / 2,
                                 (*keypad)[1] + close[1] + close[3] / 2));
    for (int round = 0; round < 100 && keypad; ++round) {
        std::this_thread::sleep_for(100ms);
        keypad = pointer::windowOfSize(joiner.xvfb.display(), 210, 290);
    }
    EXPECT_FALSE(keypad) << "the keypad window stayed";
    EXPECT_TRUE(answers(
        bea, "texts .dialpad-keys", [](const std::string& t) { return t == "-"; }, shown))
        << "the keypad's page stayed: " << shown;

    // The joiner leaves with a click on its toolbar's Leave: its call's hang-up reaches its gateway, once, and its
    // row goes from the host's panel.
    const auto hangUps = [&] {
        const auto commands = conference.signalling(1).commands();
        return std::count_if(commands.begin(), commands.end(),
                             [](const std::string& c) { return c.rfind("<stoped", 0) == 0; });
    };
    EXPECT_EQ(hangUps(), 0);
    ASSERT_TRUE(joiner.click("button.tb-button.leave"));
    ASSERT_TRUE(bea.waitFor([](auto& s) { return is(s, "meeting", "0"); })) << bea.last() << "\n"
                                                                            << bea.request("text", "text ");
    cvn::testing::eventually([&] { return hangUps() != 0; }, kStepBound, 100ms);
    EXPECT_EQ(hangUps(), 1);
    EXPECT_TRUE(answers(
        ann, "texts .attendees-list .attendee-row .name",
        [](const std::string& t) { return t.find("Ann") != std::string::npos && t.find("Bea") == std::string::npos; },
        shown))
        << shown;
    EXPECT_TRUE(conference.callers() == std::vector<uint32_t>{annId});

    // Alone, the host leaves after its window's confirmation; both quit.
    EXPECT_EQ(ann.request("stop 0 0"), "ok");
    std::string asked;
    EXPECT_TRUE(answers(
        ann, "read dialog#message-box .message", [](const std::string& t) { return t != "-"; }, asked));
    EXPECT_EQ(asked, "read Do you want to leave the meeting?");
    EXPECT_EQ(ann.request("click dialog#message-box button#yes", "click "), "click clicked");
    ASSERT_TRUE(ann.waitFor([](auto& s) { return is(s, "meeting", "0"); })) << ann.last();
    for (ClientProcess* client : {&ann, &bea}) quit(*client);
}

// A child gets the run's sanitizer options, so that a report in it stops it as one in the test would; leak detection
// stays off in it. The child here is a shell that echoes what it got.
TEST(ClientProcessSanitizerOptionsTest, AChildGetsTheRunsOptionsWithLeakDetectionOff) {
    struct Case {
        const char* ubsan;
        const char* asan;
        std::string expected;
    };
    const std::array cases{
        Case{"halt_on_error=1:suppressions=/tmp/u.supp", "abort_on_error=1",
             "halt_on_error=1:suppressions=/tmp/u.supp|abort_on_error=1:detect_leaks=0"},
        Case{nullptr, nullptr, "unset|detect_leaks=0"},
    };
    std::array<std::optional<std::string>, 2> saved;
    const std::array<const char*, 2> names{"UBSAN_OPTIONS", "ASAN_OPTIONS"};
    for (size_t i = 0; i < names.size(); ++i) {
        if (const char* value = std::getenv(names[i])) saved[i] = value;
    }
    char pattern[] = "/tmp/cvn_e2e_options_XXXXXX";
    const fs::path root = ::mkdtemp(pattern);
    for (const Case& c : cases) {
        const std::array<const char*, 2> values{c.ubsan, c.asan};
        for (size_t i = 0; i < names.size(); ++i) {
            if (values[i]) {
                ::setenv(names[i], values[i], 1);
            } else {
                ::unsetenv(names[i]);
            }
        }
        ClientProcess shell("/bin/sh", "shell", root, {});
        EXPECT_TRUE(shell.started());
        EXPECT_EQ(shell.request("echo \"E2E ${UBSAN_OPTIONS-unset}|${ASAN_OPTIONS-unset}\"", ""), c.expected);
        shell.send("exit");
        shell.closeInput();
        EXPECT_EQ(shell.waitExit(10s), 0);
    }
    for (size_t i = 0; i < names.size(); ++i) {
        if (saved[i]) {
            ::setenv(names[i], saved[i]->c_str(), 1);
        } else {
            ::unsetenv(names[i]);
        }
    }
    fs::remove_all(root);
}

}  // namespace meeting_windows_test
