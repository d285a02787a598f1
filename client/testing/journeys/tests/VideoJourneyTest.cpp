// Video in a meeting, through the real program: Ann hosts, Ben joins, each sends the local tree's synthetic test
// camera and sees the other's picture on the stage; from her attendee panel Ann locks her view to Ben and makes him
// presenter, and the service sees both. Each step's screen goes into the test's output folder.
#include "cvn_journeys/Desktop.h"
#include "cvn_journeys/MeetingSteps.h"
#include "cvn_journeys/Programs.h"

#include <gtest/gtest.h>

#include <chrono>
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
using cvn::journeys::waitUntil;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A start, a sign-in or a meeting's start in a sanitized program beside other tests.
constexpr Millis kStep = 45s;

// Where the pages put their controls in the program's 1024x768 main window, from its top-left corner.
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
constexpr Spot kAttendees{531, 729};
constexpr Spot kAdmitAll{896, 237};
constexpr Spot kVideo{114, 729};
constexpr Spot kVideoMenu{149, 729};
constexpr Spot kShare{373, 729};
// In the share selection window.
constexpr Spot kDesktopTile{114, 74};
constexpr Spot kContinue{574, 388};
// The menu bar's Meeting, and its In-meeting Commands entry, from a window's top-left corner.
constexpr Spot kMeetingMenu{82, 11};
constexpr Spot kInMeetingCommands{150, 163};
// The compact window with its attendee panel: its height, Ben's row, the row's actions and their Allow control.
constexpr int kCompactPanelHeight = 600;
constexpr Spot kCompactBenRow{90, 315};
constexpr Spot kCompactBenActions{277, 315};
constexpr Spot kCompactAllowControl{196, 455};

// A box of the main window, from its top-left corner.
struct Box {
    int x;
    int y;
    int width;
    int height;
};
// Inside the other's tile, the gallery's second on Ann's side (her attendee panel open) and first on Ben's.
constexpr Box kAnnSeesBen{380, 250, 300, 200};
constexpr Box kBenSeesAnn{30, 250, 450, 200};
// Where the video button's menu opens, over the stage's dark floor.
constexpr Box kCameraMenu{100, 570, 300, 120};
// An avatar and a name have a few colours; a camera's picture many.
constexpr int kFewColours = 150;
constexpr int kPictureColours = 300;
// Ben's row in Ann's attendee panel, and its actions icon.
constexpr Spot kBenRow{800, 275};
constexpr Spot kBenRowActions{1001, 275};
// The entries of the row's actions menu.
constexpr Spot kSwitchPresenter{931, 303};
constexpr Spot kRequestControl{930, 381};
// The menu's first two entries, below the actions icon.
constexpr Box kFirstEntry{850, 290, 150, 60};
constexpr Spot kLockView{909, 415};
// Ben's answer to a proposal that he present: the share chooser's Decline.
constexpr Spot kDeclinePresenting{764, 544};
// The confirmation's Yes, in its own window.
constexpr Spot kConfirmYes{183, 132};

// The pixels of a tooltip's black face; a menu's text is a dark grey.
int blackPixels(const cvn::journeys::Picture& picture) {
    int black = 0;
    for (size_t i = 0; i + 2 < picture.rgb.size(); i += 3)
        black += picture.rgb[i] < 8 && picture.rgb[i + 1] < 8 && picture.rgb[i + 2] < 8 ? 1 : 0;
    return black;
}

// The pixels of a menu's white face; the stage's floor is a dark grey.
int whitePixels(const cvn::journeys::Picture& picture) {
    int white = 0;
    for (size_t i = 0; i + 2 < picture.rgb.size(); i += 3)
        white += picture.rgb[i] > 230 && picture.rgb[i + 1] > 230 && picture.rgb[i + 2] > 230 ? 1 : 0;
    return white;
}

class VideoJourney : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const fs::path root = fs::path(CVN_JOURNEY_OUTPUT) / "VideoJourney";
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
        for (const auto& [name, tone] : {std::pair<const char*, double>{"ann", 440}, {"ben", 660}}) {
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
    // The colours the box of the program's window shows now.
    static int tileColours(Program& program, Box box) {
        auto window = s_desktop->waitForWindow(program.pid(), "Corvana", kStep);
        if (!window) return 0;
        return cvn::journeys::colourCount(s_desktop->grab(window->x + box.x, window->y + box.y, box.width, box.height));
    }
    // Ann's pointer over Ben's row in her attendee panel shows its icons; a click on the actions icon opens its menu.
    static bool openBenActions() {
        auto ann = front(*s_ann);
        if (!ann) return false;
        s_desktop->moveTo(ann->x + kBenRow.x, ann->y + kBenRow.y);
        std::this_thread::sleep_for(1s);
        click(*ann, kBenRowActions);
        std::this_thread::sleep_for(500ms);
        return true;
    }
    // The caller id of the service's line "<meeting> caller <id> joined<rest>"; empty when there is none.
    static std::string callerOf(const std::string& rest, size_t mark) {
        const auto line = s_service->line(" joined" + rest, kStep, mark);
        if (!line) return "";
        const size_t end = line->rfind(" joined");
        const size_t begin = line->rfind(' ', end - 1);
        return begin == std::string::npos ? "" : line->substr(begin + 1, end - begin - 1);
    }
    static std::string shot(const std::string& step) { return s_desktop->screenshot(step); }

    static std::unique_ptr<Desktop> s_desktop;
    static std::unique_ptr<LocalService> s_service;
    static std::unique_ptr<Program> s_ann;
    static std::unique_ptr<Program> s_ben;
    static std::string s_failure;
    // The conference's ids of Ann's and Ben's calls.
    static std::string s_annCaller;
    static std::string s_benCaller;
};

std::unique_ptr<Desktop> VideoJourney::s_desktop;
std::unique_ptr<LocalService> VideoJourney::s_service;
std::unique_ptr<Program> VideoJourney::s_ann;
std::unique_ptr<Program> VideoJourney::s_ben;
std::string VideoJourney::s_failure;
std::string VideoJourney::s_annCaller;
std::string VideoJourney::s_benCaller;

// Ann signs in and hosts; Ben joins by her meeting's address and waits in the lobby; Ann admits him.
TEST_F(VideoJourney, SignInHostJoinAndAdmit) {
    auto ann = front(*s_ann);
    ASSERT_TRUE(ann) << s_desktop->describeWindows();
    click(*ann, kLogInLink);
    const std::string email = "ann.local@corvana.local";
    const std::string password = s_service->password(email);
    ASSERT_FALSE(password.empty()) << s_service->output();
    size_t mark = s_service->lines();
    fill(*ann, kSignInEmail, email);
    fill(*ann, kSignInPassword, password);
    ASSERT_TRUE(clickUntilService(*s_ann, kSignInButton, "ann.local@corvana.local signed in", mark, kStep))
        << s_service->output();

    mark = s_service->lines();
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(clickUntilService(*s_ann, kHost, "ann.local gateway", mark, kStep)) << s_service->output();
    const FrontWindow annNow = [] { return front(*s_ann); };
    ASSERT_TRUE(chooseComputerAudio(*s_desktop, annNow, kStep)) << shot("ann-no-audio-choice");
    ASSERT_TRUE(joinFromOptions(*s_desktop, annNow, kStep)) << shot("ann-options-stay");
    s_annCaller = callerOf("", mark);

    auto ben = front(*s_ben);
    ASSERT_TRUE(ben) << s_desktop->describeWindows();
    click(*ben, kHomeJoin);
    fill(*ben, kJoinName, "Ben");
    fill(*ben, kJoinEmail, "ben@example.org");
    fill(*ben, kJoinMeeting, "ann.local");
    mark = s_service->lines();
    ASSERT_TRUE(clickUntilService(*s_ben, kJoinButton, "joined (in the lobby)", mark, kStep)) << s_service->output();
    s_benCaller = callerOf(" (in the lobby)", mark);
    const FrontWindow benNow = [] { return front(*s_ben); };
    ASSERT_TRUE(chooseComputerAudio(*s_desktop, benNow, kStep)) << shot("ben-no-audio-choice");
    ASSERT_TRUE(joinFromOptions(*s_desktop, benNow, kStep)) << shot("ben-options-stay");

    mark = s_service->lines();
    ann = front(*s_ann);
    click(*ann, kAttendees);
    ASSERT_TRUE(clickUntilService(*s_ann, kAdmitAll, "admitted from the lobby", mark, kStep)) << s_service->output();
    shot("01-ann-admitted");
}

// Ann starts her video, then Ben his: each stage shows the other's picture, the synthetic camera's many colours
// where the attendee's tile had a few.
TEST_F(VideoJourney, VideoBothWays) {
    // Neither sends yet: each shows the other's tile with its avatar and name.
    for (const auto& [program, tile] : {std::pair{s_ann.get(), kAnnSeesBen}, {s_ben.get(), kBenSeesAnn}})
        ASSERT_LT(tileColours(*program, tile), kFewColours);
    shot("02-before-video");

    auto ann = front(*s_ann);
    ASSERT_TRUE(ann);
    // The video button's menu lists the cameras, the test camera named for what it is.
    const auto menuWhite = [] {
        auto window = s_desktop->waitForWindow(s_ann->pid(), "Corvana", kStep);
        return window ? whitePixels(s_desktop->grab(window->x + kCameraMenu.x, window->y + kCameraMenu.y,
                                                    kCameraMenu.width, kCameraMenu.height))
                      : 0;
    };
    const int closedWhite = menuWhite();
    click(*ann, kVideoMenu);
    EXPECT_TRUE(cvn::journeys::waitUntil(
        [&] { return menuWhite() > closedWhite + kCameraMenu.width * kCameraMenu.height / 2; }, 10s))
        << closedWhite << " white before, " << menuWhite() << " after";
    shot("02-ann-cameras");
    s_desktop->key("Escape");
    std::this_thread::sleep_for(500ms);
    size_t annsLog = s_ann->log().size();
    click(*ann, kVideo);
    EXPECT_TRUE(s_ann->waitForLog("capture device: [NONE] => [Synthetic test camera]", kStep, annsLog)) << s_ann->log();
    EXPECT_TRUE(cvn::journeys::waitUntil([] { return tileColours(*s_ben, kBenSeesAnn) > kPictureColours; }, kStep))
        << tileColours(*s_ben, kBenSeesAnn);
    // Ann's own picture is no picture of Ben's.
    EXPECT_LT(tileColours(*s_ann, kAnnSeesBen), kFewColours);
    shot("03-ann-video");

    auto ben = front(*s_ben);
    ASSERT_TRUE(ben);
    click(*ben, kVideo);
    EXPECT_TRUE(cvn::journeys::waitUntil([] { return tileColours(*s_ann, kAnnSeesBen) > kPictureColours; }, kStep))
        << tileColours(*s_ann, kAnnSeesBen);
    shot("04-ben-video");
}

// In her attendee panel Ann locks her view to Ben: the video bridge gets her configuration with her stage locked to
// him. Then she makes him presenter (after her yes to the confirmation): the conference hears the proposal, Ben is
// offered what to share, and his no reaches the conference.
TEST_F(VideoJourney, LockAndMakePresenterFromTheAttendeePanel) {
    ASSERT_FALSE(s_annCaller.empty() || s_benCaller.empty()) << s_service->output();
    size_t mark = s_service->lines();
    ASSERT_TRUE(openBenActions());
    shot("05-ann-ben-actions");
    auto ann = front(*s_ann);
    ASSERT_TRUE(ann);
    click(*ann, kLockView);
    // Her view goes to one slot, locked to Ben.
    const std::string locked = "ann.local video client " + s_annCaller + " locks " + s_benCaller;
    EXPECT_TRUE(cvn::journeys::waitUntil(
        [&] {
            const auto line = s_service->line(locked, Millis(0), mark);
            return line && line->size() >= locked.size() && line->substr(line->size() - locked.size()) == locked;
        },
        kStep))
        << s_service->output();
    shot("06-ann-locked-to-ben");

    mark = s_service->lines();
    ASSERT_TRUE(openBenActions());
    ann = front(*s_ann);
    ASSERT_TRUE(ann);
    click(*ann, kSwitchPresenter);
    auto confirm = s_desktop->waitForWindow(s_ann->pid(), "Make a selection", kStep);
    ASSERT_TRUE(confirm) << s_desktop->describeWindows();
    shot("07-ann-confirms-presenter");
    EXPECT_FALSE(s_service->line("ann.local command BROADCAST-PROPOSAL", 1s, mark)) << "proposed before the yes";
    click(*confirm, kConfirmYes);
    EXPECT_TRUE(s_service->line("ann.local command BROADCAST-PROPOSAL", kStep, mark)) << s_service->output();
    std::this_thread::sleep_for(2s);
    shot("08-ben-asked-to-present");
    const size_t annsLog = s_ann->log().size();
    EXPECT_TRUE(clickUntilService(*s_ben, kDeclinePresenting, "ann.local command BROADCAST-REJECT", mark, kStep))
        << s_service->output();
    // Ann hears of his no: Ben is no longer becoming presenter.
    EXPECT_TRUE(s_ann->waitForLog("RT_MESSAGE: NOTIFY-BROADCAST-REJECT, " + s_benCaller + ", ", kStep, annsLog));
    std::this_thread::sleep_for(1s);
    shot("09-ben-declined");
}

// Ann's menu on Ben's row offers remote control: her Request control asks the conference to have him present with
// her directing (after her yes to the confirmation), and Ben is asked for his consent (the share chooser naming her);
// his no reaches the conference.
TEST_F(VideoJourney, RequestControlAsksTheAttendeeToShareUnderHerControl) {
    ASSERT_FALSE(s_annCaller.empty() || s_benCaller.empty()) << s_service->output();
    const size_t mark = s_service->lines();
    const size_t bensLog = s_ben->log().size();
    ASSERT_TRUE(openBenActions());
    auto ann = front(*s_ann);
    ASSERT_TRUE(ann);
    // Her hand rests on the actions icon a while: its tooltip does not cover the menu the icon opened.
    s_desktop->moveTo(ann->x + kBenRowActions.x + 1, ann->y + kBenRowActions.y + 1);
    std::this_thread::sleep_for(2s);
    shot("10-ann-ben-actions");
    const cvn::journeys::Picture first =
        s_desktop->grab(ann->x + kFirstEntry.x, ann->y + kFirstEntry.y, kFirstEntry.width, kFirstEntry.height);
    EXPECT_LT(blackPixels(first), kFirstEntry.width * kFirstEntry.height / 10) << "a tooltip covers the menu";
    click(*ann, kRequestControl);
    // She confirms that she would take control over him.
    auto confirm = s_desktop->waitForWindow(s_ann->pid(), "Make a selection", kStep);
    ASSERT_TRUE(confirm) << s_desktop->describeWindows();
    shot("11-ann-confirms-control");
    EXPECT_FALSE(s_service->line("ann.local command BROADCAST-PROPOSAL", 1s, mark)) << "proposed before the yes";
    click(*confirm, kConfirmYes);
    ASSERT_TRUE(s_service->line("ann.local command BROADCAST-PROPOSAL", kStep, mark)) << s_service->output();
    // The proposal names Ann as the one who would direct.
    EXPECT_TRUE(s_ben->waitForLog(
        "[NOTIFY-BROADCAST-PROPOSAL " + s_benCaller + " screensharing mode=director,from=" + s_annCaller, kStep,
        bensLog))
        << s_ben->log().substr(bensLog);
    std::this_thread::sleep_for(2s);
    shot("12-ben-asked-for-control");
    EXPECT_TRUE(clickUntilService(*s_ben, kDeclinePresenting, "ann.local command BROADCAST-REJECT", mark, kStep))
        << s_service->output();
    std::this_thread::sleep_for(1s);
    shot("13-ben-declined-control");
}

// While Ann shares her whole screen, her menu on Ben's row (in the compact window's attendee panel) offers Allow
// control; after her yes, Ben's program grants itself the control she gave, and her list names him its controller.
TEST_F(VideoJourney, AllowControlWhileSharingHerScreen) {
    ASSERT_FALSE(s_annCaller.empty() || s_benCaller.empty()) << s_service->output();
    auto ann = front(*s_ann);
    ASSERT_TRUE(ann);
    click(*ann, kShare);
    auto chooser = s_desktop->waitForWindow(s_ann->pid(), "corvana-local", kStep);
    ASSERT_TRUE(chooser) << s_desktop->describeWindows();
    std::this_thread::sleep_for(1s);
    click(*chooser, kDesktopTile);
    click(*chooser, kContinue);
    // While she shares, her meeting is in its compact window.
    const auto compactWindow = [&] {
        std::optional<ShownWindow> found;
        for (const ShownWindow& w : s_desktop->windows(s_ann->pid()))
            if (w.title == "Corvana" && w.width < 400) found = w;
        return found;
    };
    std::optional<ShownWindow> compact;
    ASSERT_TRUE(waitUntil([&] { return (compact = compactWindow()).has_value(); }, kStep))
        << s_desktop->describeWindows();
    std::this_thread::sleep_for(2s);
    shot("20-ann-shares");
    // Meeting > In-meeting Commands > Show Attendee List opens the list under the compact toolbar.
    s_desktop->activate(*compact);
    click(*compact, kMeetingMenu);
    s_desktop->moveTo(compact->x + kInMeetingCommands.x, compact->y + kInMeetingCommands.y);
    std::this_thread::sleep_for(700ms);
    for (const char* key : {"Right", "Down", "Return"}) {
        s_desktop->key(key);
        std::this_thread::sleep_for(200ms);
    }
    ASSERT_TRUE(waitUntil([&] { return (compact = compactWindow()) && compact->height >= kCompactPanelHeight; }, kStep))
        << s_desktop->describeWindows();
    std::this_thread::sleep_for(1s);
    s_desktop->moveTo(compact->x + kCompactBenRow.x, compact->y + kCompactBenRow.y);
    std::this_thread::sleep_for(1s);
    click(*compact, kCompactBenActions);
    std::this_thread::sleep_for(1s);
    shot("21-ann-ben-actions");
    const size_t annsLog = s_ann->log().size();
    const size_t bensLog = s_ben->log().size();
    click(*compact, kCompactAllowControl);
    auto confirm = s_desktop->waitForWindow(s_ann->pid(), "Allow control", kStep);
    ASSERT_TRUE(confirm) << s_desktop->describeWindows();
    std::this_thread::sleep_for(1s);
    shot("22-ann-confirms-allow-control");
    EXPECT_EQ(s_ann->log().find("directorPromote toWhom", annsLog), std::string::npos) << "promoted before the yes";
    click(*confirm, kConfirmYes);
    const std::string promote = "ScreenSharingController::directorPromote toWhom = " + s_benCaller;
    ASSERT_TRUE(s_ann->waitForLog(promote, kStep, annsLog)) << s_ann->log().substr(annsLog);
    // Ben's program hears the offer and grants itself the control; hers learns that he directs.
    EXPECT_TRUE(s_ben->waitForLog(
        "onDirectorPromote clientId = " + s_benCaller + " who = " + s_annCaller + " toWhom = " + s_benCaller, kStep,
        bensLog))
        << s_ben->log().substr(bensLog);
    EXPECT_TRUE(s_ann->waitForLog("uStatus = 2 directorId = " + s_benCaller, kStep, annsLog))
        << s_ann->log().substr(annsLog);
    std::this_thread::sleep_for(2s);
    shot("23-ben-controls");
}

}  // namespace
