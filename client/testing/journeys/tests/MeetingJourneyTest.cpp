// What a person does in a meeting, through the real program: the local tree's corvana against
// corvana-local-service, two instances on one screen under a window manager, clicked and typed at with XTest, checked
// by what the screen shows and what the service saw. Each step's screen goes into the test's output folder.
#include "cvn_journeys/Desktop.h"
#include "cvn_journeys/MeetingSteps.h"
#include "cvn_journeys/Programs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using cvn::journeys::chooseComputerAudio;
using cvn::journeys::Desktop;
using cvn::journeys::FrontWindow;
using cvn::journeys::joinFromOptions;
using cvn::journeys::LocalService;
using cvn::journeys::Millis;
using cvn::journeys::Program;
using cvn::journeys::ShownWindow;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A start, a sign-in or a meeting's start in a sanitized program beside other tests.
constexpr Millis kStep = 45s;

// Where the pages put their controls in the program's 1024x768 main window, from its top-left corner: the window
// opens at that size, and the pages lay out with the fonts tools/deps.txt installs.
struct Spot {
    int x;
    int y;
};
constexpr Spot kLogInLink{980, 93};
constexpr Spot kSignInEmail{542, 355};
constexpr Spot kSignInPassword{542, 413};
constexpr Spot kSignInButton{542, 502};
constexpr Spot kHost{731, 419};
constexpr Spot kHomeJoin{326, 382};
constexpr Spot kJoinName{542, 335};
constexpr Spot kJoinEmail{542, 393};
constexpr Spot kJoinMeeting{542, 452};
constexpr Spot kJoinButton{542, 541};
constexpr Spot kLobbyJoin{511, 579};
// The options' Mute above Join the meeting; the top of Join, where Mute's tooltip shows; the options' box beside.
constexpr Spot kOptionsMute{477, 505};
constexpr Spot kLobbyJoinUnderTooltip{480, 559};
constexpr Spot kOptionsBox{290, 580};
// On the attendees button whether the host's toolbar holds Chat yet (her meeting's chat) or not.
constexpr Spot kAttendees{518, 729};
constexpr Spot kAdmitAll{896, 237};
constexpr Spot kLeave{974, 738};
constexpr Spot kPreferences{894, 733};
// Ben's row in Ann's attendee list (below her own), and its microphone, left of the actions icon.
constexpr Spot kBenRow{800, 275};
constexpr Spot kBenRowMute{977, 275};
// The avatar column of Ann's attendee list, left of the avatars' centres, down the rows; a disc spans more of it
// than a lobby header's line.
constexpr Spot kListAvatars{721, 170};
constexpr int kListHeight = 390;
constexpr int kDiscSpan = 15;
// The tones the two microphones play.
constexpr double kAnnTone = 440;
constexpr double kBenTone = 660;
// In the Preferences window, from its top-left corner.
constexpr Spot kEnableShortcuts{204, 269};
constexpr Spot kPreferencesClose{750, -10};

class MeetingJourney : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const fs::path root = fs::path(CVN_JOURNEY_OUTPUT) / "MeetingJourney";
        std::error_code ec;
        fs::remove_all(root, ec);
        // Room for the two main windows side by side, so that a click on one never lands on the other.
        s_desktop = std::make_unique<Desktop>(root / "screens", "2100x840");
        std::string error;
        if (!s_desktop->start(&error)) {
            s_failure = "desktop: " + error;
            return;
        }
        s_service = std::make_unique<LocalService>(CVN_LOCAL_SERVICE, root / "service");
        if (!s_service->start(CVN_JOURNEY_SERVICE_PORT, &error)) {
            s_failure = "service: " + error;
            return;
        }
        for (const auto& [name, tone] : {std::pair<const char*, double>{"ann", kAnnTone}, {"ben", kBenTone}}) {
            std::vector<std::string> env = s_desktop->seat(name, tone);
            env.push_back("DISPLAY=" + s_desktop->display());
            env.push_back("SSL_CERT_DIR=" + (s_service->dataFolder() / "trust").string() + ":/usr/lib/ssl/certs");
            auto program = std::make_unique<Program>(CVN_LOCAL_PROGRAM, root / "profiles" / name, env);
            if (!program->start()) {
                s_failure = std::string("the program did not start for ") + name;
                return;
            }
            (std::string(name) == "ann" ? s_ann : s_ben) = std::move(program);
        }
        // Ann's window on the left, Ben's on the right.
        for (const auto& place : {std::pair<Program*, int>{s_ann.get(), 10}, {s_ben.get(), 1060}}) {
            Program* const program = place.first;
            const int left = place.second;
            auto window = s_desktop->waitForWindow(program->pid(), "Corvana", kStep);
            if (!window) {
                s_failure = "no main window: " + s_desktop->describeWindows();
                return;
            }
            s_desktop->move(*window, left, 40);
            const bool moved = cvn::journeys::waitUntil(
                [&] {
                    for (const ShownWindow& w : s_desktop->windows(program->pid()))
                        if (w.id == window->id) return w.x >= left && w.x < left + 40;
                    return false;
                },
                10s);
            if (!moved) {
                s_failure = "the window did not move: " + s_desktop->describeWindows();
                return;
            }
        }
    }
    static void TearDownTestSuite() {
        s_ben.reset();
        s_ann.reset();
        s_service.reset();
        s_desktop.reset();
    }
    void SetUp() override {
        if (!s_failure.empty()) GTEST_SKIP() << s_failure;
    }
    void TearDown() override {
        // The last step's screen, so that a failure shows what the person saw.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        s_desktop->screenshot(std::string(info->name()) + "-last");
    }

    // The program's main window, raised and focused as a click on it would; none when it did not show in time.
    static std::optional<ShownWindow> front(Program& program) {
        auto window = s_desktop->waitForWindow(program.pid(), "Corvana", kStep);
        if (!window) return window;
        s_desktop->activate(*window);
        std::this_thread::sleep_for(300ms);
        return window;
    }
    static void click(const ShownWindow& window, Spot spot) {
        s_desktop->click(window.x + spot.x, window.y + spot.y);
        std::this_thread::sleep_for(400ms);
    }
    static void fill(const ShownWindow& window, Spot spot, const std::string& text) {
        click(window, spot);
        s_desktop->type(text);
    }
    // Clicks the spot until the service logs the text after the mark; a first click can go to a tooltip or to the
    // window's focus rather than to the page.
    static bool clickUntilService(Program& program, Spot spot, const std::string& text, size_t mark, Millis bound) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            auto window = front(program);
            if (!window) return false;
            click(*window, spot);
            if (s_service->line(text, bound / 3, mark)) return true;
        }
        return false;
    }
    static std::string shot(const std::string& step) { return s_desktop->screenshot(step); }
    // Whether the window shows the meeting options' white box (left of Join the meeting), not the dark stage.
    static bool optionsShown(const ShownWindow& window) {
        const cvn::journeys::Picture p = s_desktop->grab(window.x + kOptionsBox.x, window.y + kOptionsBox.y, 1, 1);
        return p.rgb.size() == 3 && p.rgb[0] > 240 && p.rgb[1] > 240 && p.rgb[2] > 240;
    }
    // The attendee rows of Ann's open attendee list: the avatars' discs down its avatar column, beside their centres
    // so that two rows' discs do not touch.
    static int listRows() {
        auto window = s_desktop->waitForWindow(s_ann->pid(), "Corvana", 1s);
        if (!window) return -1;
        const cvn::journeys::Picture column =
            s_desktop->grab(window->x + kListAvatars.x, window->y + kListAvatars.y, 1, kListHeight);
        int rows = 0;
        int run = 0;
        for (size_t i = 0; i + 2 < column.rgb.size(); i += 3) {
            const bool disc = std::abs(column.rgb[i] - 231) <= 6 && std::abs(column.rgb[i + 1] - 234) <= 6 &&
                              std::abs(column.rgb[i + 2] - 235) <= 6;
            run = disc ? run + 1 : 0;
            if (run == kDiscSpan) ++rows;
        }
        return rows;
    }
    // Whether the seat's speaker plays the tone (within a bound), or stays silent of it over three spans in a row.
    static bool hears(const std::string& seat, double tone) {
        return cvn::journeys::waitUntil([&] { return s_desktop->heard(seat, tone) > 0.05; }, 20s, 200ms);
    }
    static bool silent(const std::string& seat, double tone) {
        int quiet = 0;
        return cvn::journeys::waitUntil(
            [&] {
                quiet = s_desktop->heard(seat, tone) < 0.01 ? quiet + 1 : 0;
                return quiet >= 3;
            },
            20s, 200ms);
    }

    static std::unique_ptr<Desktop> s_desktop;
    static std::unique_ptr<LocalService> s_service;
    static std::unique_ptr<Program> s_ann;
    static std::unique_ptr<Program> s_ben;
    static std::string s_failure;
};

std::unique_ptr<Desktop> MeetingJourney::s_desktop;
std::unique_ptr<LocalService> MeetingJourney::s_service;
std::unique_ptr<Program> MeetingJourney::s_ann;
std::unique_ptr<Program> MeetingJourney::s_ben;
std::string MeetingJourney::s_failure;

// Ann signs in with her password and hosts; Ben, signed out, joins by her meeting's address and waits in the lobby;
// Ann opens the attendees and admits him with a click.
TEST_F(MeetingJourney, SignInHostJoinAndAdmitFromTheLobby) {
    auto ann = front(*s_ann);
    ASSERT_TRUE(ann) << s_desktop->describeWindows();
    shot("01-ann-home");
    click(*ann, kLogInLink);
    const std::string email = "ann.local@corvana.local";
    const std::string password = s_service->password(email);
    ASSERT_FALSE(password.empty()) << s_service->output();
    size_t mark = s_service->lines();
    fill(*ann, kSignInEmail, email);
    fill(*ann, kSignInPassword, password);
    shot("02-ann-sign-in");
    ASSERT_TRUE(clickUntilService(*s_ann, kSignInButton, "ann.local@corvana.local signed in", mark, kStep))
        << s_service->output();

    mark = s_service->lines();
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(clickUntilService(*s_ann, kHost, "ann.local gateway", mark, kStep)) << s_service->output();
    shot("03-ann-hosts");
    const FrontWindow annNow = [] { return front(*s_ann); };
    ASSERT_TRUE(chooseComputerAudio(*s_desktop, annNow, kStep)) << shot("03-ann-no-audio-choice");
    ASSERT_TRUE(s_service->line("joined", kStep, mark)) << s_service->output();
    ann = front(*s_ann);
    // Her pointer rests on the options' Mute until its tooltip shows over the top of Join the meeting; one click
    // there joins: the tooltip lets it through to the button beneath.
    ASSERT_TRUE(cvn::journeys::waitUntil([&] { return optionsShown(*ann); }, kStep)) << s_desktop->describeWindows();
    s_desktop->moveTo(ann->x + kOptionsMute.x, ann->y + kOptionsMute.y);
    std::this_thread::sleep_for(1500ms);
    shot("03-ann-mute-tooltip");
    click(*ann, kLobbyJoinUnderTooltip);
    EXPECT_TRUE(cvn::journeys::waitUntil([&] { return !optionsShown(*ann); }, 10s)) << "the click did not join";
    shot("03-ann-joined");
    if (optionsShown(*ann)) click(*ann, kLobbyJoin);

    auto ben = front(*s_ben);
    ASSERT_TRUE(ben) << s_desktop->describeWindows();
    click(*ben, kHomeJoin);
    fill(*ben, kJoinName, "Ben");
    fill(*ben, kJoinEmail, "ben@example.org");
    fill(*ben, kJoinMeeting, "ann.local");
    shot("04-ben-join-form");
    mark = s_service->lines();
    ASSERT_TRUE(clickUntilService(*s_ben, kJoinButton, "joined (in the lobby)", mark, kStep)) << s_service->output();
    const FrontWindow benNow = [] { return front(*s_ben); };
    ASSERT_TRUE(chooseComputerAudio(*s_desktop, benNow, kStep)) << shot("05-ben-no-audio-choice");
    ASSERT_TRUE(joinFromOptions(*s_desktop, benNow, kStep)) << shot("05-ben-options-stay");
    shot("05-ben-lobby");

    mark = s_service->lines();
    ann = front(*s_ann);
    click(*ann, kAttendees);
    shot("06-ann-attendees");
    ASSERT_TRUE(clickUntilService(*s_ann, kAdmitAll, "admitted from the lobby", mark, kStep)) << s_service->output();
    shot("07-ann-admitted");
    // Her list holds both of them, and again when she opens it anew.
    EXPECT_TRUE(cvn::journeys::waitUntil([] { return listRows() == 2; }, 10s)) << listRows() << " rows";
    for (const char* step : {"closed", "opened"}) {
        ann = front(*s_ann);
        click(*ann, kAttendees);
        std::this_thread::sleep_for(1s);
        shot(std::string("07-ann-list-") + step);
    }
    EXPECT_TRUE(cvn::journeys::waitUntil([] { return listRows() == 2; }, 10s)) << listRows() << " rows";
}

// In the meeting, Ann presses the mute hot key (Shift+Alt+M, the program's own until she changes it): the
// conference hears her mute herself and Ben's speaker goes silent; a second press unmutes her and he hears her tone
// again.
TEST_F(MeetingJourney, MuteWithTheHotKey) {
    ASSERT_TRUE(hears("ben", kAnnTone)) << "Ben never heard Ann: " << s_desktop->heard("ben", kAnnTone);
    auto ann = front(*s_ann);
    ASSERT_TRUE(ann) << s_desktop->describeWindows();
    // Shortcuts are off in a new profile: she turns them on in Preferences first.
    click(*ann, kPreferences);
    auto preferences = s_desktop->waitForWindow(s_ann->pid(), "Preferences", kStep);
    ASSERT_TRUE(preferences) << s_desktop->describeWindows();
    std::this_thread::sleep_for(1s);
    click(*preferences, kEnableShortcuts);
    shot("08-ann-shortcuts-enabled");
    ASSERT_TRUE(s_ann->waitForLog("Enabled: 150, ", 10s)) << s_ann->log();
    s_desktop->key("Escape");
    std::this_thread::sleep_for(500ms);
    if (auto still = s_desktop->waitForWindow(s_ann->pid(), "Preferences", 1s)) click(*still, kPreferencesClose);
    shot("08-ann-preferences-closed");
    for (const char* step : {"mute", "unmute"}) {
        SCOPED_TRACE(step);
        const size_t mark = s_service->lines();
        ASSERT_TRUE(s_desktop->key("m", {"Shift_L", "Alt_L"}));
        EXPECT_TRUE(s_service->line("ann.local command MUTE-SELF", 5s, mark)) << s_service->output();
        const bool muted = std::string(step) == "mute";
        EXPECT_TRUE(muted ? silent("ben", kAnnTone) : hears("ben", kAnnTone))
            << "Ben's speaker: " << s_desktop->heard("ben", kAnnTone);
        shot(std::string("08-ann-") + step);
    }
}

// From her attendee list Ann, the host, mutes Ben (his row's microphone): the conference hears her mute him and her
// speaker goes silent, although his program still sends; a second click unmutes him and she hears his tone again.
TEST_F(MeetingJourney, TheHostMutesAnAttendeeFromHerList) {
    ASSERT_TRUE(hears("ann", kBenTone)) << "Ann never heard Ben: " << s_desktop->heard("ann", kBenTone);
    for (const char* step : {"mute", "unmute"}) {
        SCOPED_TRACE(step);
        const size_t mark = s_service->lines();
        bool told = false;
        for (int attempt = 0; attempt < 3 && !told; ++attempt) {
            auto ann = front(*s_ann);
            ASSERT_TRUE(ann) << s_desktop->describeWindows();
            // The row's icons show while the pointer is over it.
            s_desktop->moveTo(ann->x + kBenRow.x, ann->y + kBenRow.y);
            std::this_thread::sleep_for(1s);
            click(*ann, kBenRowMute);
            // The host's own command, not a caller's MUTE-SELF.
            const auto line = s_service->line("ann.local command MUTE", 5s, mark);
            told = line && line->size() >= 4 && line->substr(line->size() - 4) == "MUTE";
        }
        shot(std::string("09-ann-") + step + "s-ben");
        ASSERT_TRUE(told) << s_service->output();
        const bool muted = std::string(step) == "mute";
        EXPECT_TRUE(muted ? silent("ann", kBenTone) : hears("ann", kBenTone))
            << "Ann's speaker: " << s_desktop->heard("ann", kBenTone);
    }
}

// Ben leaves; while his program runs at home, he opens a meeting link (a second start of the program with it, the
// link percent-escaped as a web page hands it to the desktop): the running program takes the link and joins Ann's
// meeting, into the lobby.
TEST_F(MeetingJourney, JoinFromALinkHandedToTheRunningProgram) {
    size_t mark = s_service->lines();
    ASSERT_TRUE(clickUntilService(*s_ben, kLeave, "left", mark, kStep)) << s_service->output();
    // Ann's list holds only her.
    EXPECT_TRUE(cvn::journeys::waitUntil([] { return listRows() == 1; }, 10s)) << listRows() << " rows";
    shot("11-ben-left");
    mark = s_service->lines();
    const int status =
        s_ben->startAgain({"qa-plenaro://--join%20ann.local%20-n%20Ben%20-e%20ben%40example.org"}, kStep);
    EXPECT_EQ(0, status);
    EXPECT_TRUE(s_ben->running());
    ASSERT_TRUE(s_service->line("joined (in the lobby)", kStep, mark)) << s_service->output();
    shot("12-ben-joined-from-link");
}

}  // namespace
