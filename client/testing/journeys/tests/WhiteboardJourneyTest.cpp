// The whiteboard of a meeting, through the real program: the local tree's corvana against corvana-local-service,
// two instances on one screen under a window manager. The host shares her desktop, switches to the whiteboard and
// draws on it with the mouse; the attendee sees the stroke on his stage. The host lets the others draw; the attendee
// draws, and the host's whiteboard shows his stroke. Checked by what each screen shows.
#include "cvn_journeys/Desktop.h"
#include "cvn_journeys/MeetingSteps.h"
#include "cvn_journeys/Programs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace cvn::journeys::whiteboard_journey {

using cvn::journeys::Desktop;
using cvn::journeys::LocalService;
using cvn::journeys::Millis;
using cvn::journeys::Picture;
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
constexpr Spot kAdmitAll{896, 237};
// The host's toolbar holds Chat too, once her meeting's chat is there.
constexpr Spot kShare{373, 729};
constexpr Spot kAttendees{500, 729};
// Where the waiting-list bubble stands over the attendees button, and a spot on its message.
constexpr Spot kBubble{420, 640};
constexpr int kBubbleWidth = 230;
constexpr int kBubbleHeight = 66;
constexpr Spot kBubbleMessage{500, 678};
// In the share selection window: the tiles two to a row (the desktop, the broadcaster; the apps, the whiteboard).
constexpr Spot kDesktopTile{114, 74};
constexpr Spot kWhiteboardTile{322, 234};
// The compact meeting window's Share while sharing, and its menu's first entry.
constexpr Spot kCompactShare{77, 160};
constexpr Spot kSelectItems{150, 96};
constexpr Spot kContinue{574, 388};
// In the whiteboard window: the pen and the permission for the others in its toolbar.
constexpr Spot kBoardPen{61, 20};
constexpr Spot kBoardAllow{491, 20};
// The row of Ben's toolbar's icons, and the band of its labels between the springs. A guest's middle buttons are
// Invite, the whiteboard once he may draw, Attendees, Chat (once his meeting's chat seats him) and Reactions, so the
// whiteboard's is the second label from the left.
constexpr int kBenIconRow = 729;
struct Box {
    int x;
    int y;
    int width;
    int height;
};
constexpr Box kBenLabels{250, 742, 500, 12};
// Ben's drawing toolbar over the bottom of his stage: the pen and the red.
constexpr Spot kBenPen{61, 680};
constexpr Spot kBenRed{223, 680};
constexpr int kDrawingToolbarHeight = 45;
// The stage's rows in the main window.
constexpr int kStageTop = 70;
constexpr int kStageHeight = 620;
// The host's pen colour (#2773a7), and the red of the drawing toolbar's colours.
constexpr int kPresenterPen[3] = {0x27, 0x73, 0xa7};
constexpr int kRed[3] = {0xff, 0x00, 0x00};
// A stroke 400 pixels long, at any scale the pictures are shown in, has at least this many pixels of its colour.
constexpr int kStroke = 200;
// The whiteboard window, and its toolbar's rows at its top.
constexpr int kBoardWidth = 800;
constexpr int kBoardHeight = 600;
constexpr int kBoardToolbarHeight = 45;
// Where Ben draws on his stage, over the whiteboard's picture and below her stroke.
constexpr int kBenStrokeY = 560;
// A little longer than a data connection may hear nothing before it ends (20 s).
constexpr Millis kQuietLimit = 22s;
// The chosen tool's blue.
constexpr int kChosen[3] = {0x3d, 0x8f, 0xd8};

// Pixels of the picture near the colour (each channel within the tolerance).
int pixelsNear(const Picture& picture, int r, int g, int b, int tolerance = 14) {
    int count = 0;
    for (size_t i = 0; i + 2 < picture.rgb.size(); i += 3)
        count += std::abs(picture.rgb[i] - r) <= tolerance && std::abs(picture.rgb[i + 1] - g) <= tolerance &&
                         std::abs(picture.rgb[i + 2] - b) <= tolerance
                     ? 1
                     : 0;
    return count;
}

class WhiteboardJourney : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const fs::path root = fs::path(CVN_JOURNEY_OUTPUT) / "WhiteboardJourney";
        std::error_code ec;
        fs::remove_all(root, ec);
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
            const bool moved = waitUntil(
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
    static bool clickUntilService(Program& program, Spot spot, const std::string& text, size_t mark, Millis bound) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            auto window = front(program);
            if (!window) return false;
            click(*window, spot);
            if (s_service->line(text, bound / 3, mark)) return true;
        }
        return false;
    }
    static bool signInAndHost() {
        auto ann = front(*s_ann);
        if (!ann) return false;
        size_t mark = s_service->lines();
        click(*ann, kLogInLink);
        const std::string email = "ann.local@corvana.local";
        const std::string password = s_service->password(email);
        if (password.empty()) return false;
        fill(*ann, kSignInEmail, email);
        fill(*ann, kSignInPassword, password);
        if (!clickUntilService(*s_ann, kSignInButton, "ann.local@corvana.local signed in", mark, kStep)) return false;
        std::this_thread::sleep_for(1s);
        mark = s_service->lines();
        const size_t logMark = s_ann->log().size();
        if (!clickUntilService(*s_ann, kHost, "ann.local gateway", mark, kStep)) return false;
        const FrontWindow annNow = [] { return front(*s_ann); };
        if (!chooseComputerAudio(*s_desktop, annNow, kStep) || !joinFromOptions(*s_desktop, annNow, kStep)) {
            ADD_FAILURE() << "Ann's meeting did not open: " << shot("ann-not-joined");
            return false;
        }
        if (!s_service->line("joined", kStep, mark)) return false;
        // Her meeting's chat, which puts Chat on her toolbar.
        return s_ann->waitForLog("active set to 1", kStep, logMark);
    }
    static bool joinAndBeAdmitted() {
        auto ben = front(*s_ben);
        if (!ben) return false;
        size_t mark = s_service->lines();
        click(*ben, kHomeJoin);
        fill(*ben, kJoinName, "Ben");
        fill(*ben, kJoinEmail, "ben@example.org");
        fill(*ben, kJoinMeeting, "ann.local");
        if (!clickUntilService(*s_ben, kJoinButton, "joined (in the lobby)", mark, kStep)) return false;
        const FrontWindow benNow = [] { return front(*s_ben); };
        if (!chooseComputerAudio(*s_desktop, benNow, kStep) || !joinFromOptions(*s_desktop, benNow, kStep)) {
            ADD_FAILURE() << "Ben did not get to the lobby: " << shot("ben-not-in-lobby");
            return false;
        }
        mark = s_service->lines();
        auto ann = front(*s_ann);
        if (!ann) return false;
        const auto bubbleShown = [&] {
            const Picture above = s_desktop->grab(ann->x + kBubble.x, ann->y + kBubble.y, kBubbleWidth, kBubbleHeight);
            return pixelsNear(above, 255, 255, 255, 4) >= 300;
        };
        if (!waitUntil(bubbleShown, kStep, 250ms)) {
            ADD_FAILURE() << "no waiting-list bubble";
            return false;
        }
        click(*ann, kBubbleMessage);
        if (!clickUntilService(*s_ann, kAdmitAll, "admitted from the lobby", mark, kStep)) return false;
        // Her attendee list closed again: the stage has the window's width.
        ann = front(*s_ann);
        click(*ann, kAttendees);
        return true;
    }
    static std::string shot(const std::string& step) { return s_desktop->screenshot(step); }
    // Clicks the tool's button until it shows as chosen; a first click can go to the window's focus, and a loaded
    // machine can take seconds to draw the choice.
    static bool chooseTool(const ShownWindow& window, Spot spot) {
        const auto chosen = [&] {
            const Picture p = s_desktop->grab(window.x + spot.x - 8, window.y + spot.y - 8, 16, 16);
            return pixelsNear(p, kChosen[0], kChosen[1], kChosen[2]) >= 30;
        };
        for (int attempt = 0; attempt < 4; ++attempt) {
            click(window, spot);
            if (waitUntil(chosen, 8s, 200ms)) return true;
        }
        return false;
    }

    static std::unique_ptr<Desktop> s_desktop;
    static std::unique_ptr<LocalService> s_service;
    static std::unique_ptr<Program> s_ann;
    static std::unique_ptr<Program> s_ben;
    static std::string s_failure;
};

std::unique_ptr<Desktop> WhiteboardJourney::s_desktop;
std::unique_ptr<LocalService> WhiteboardJourney::s_service;
std::unique_ptr<Program> WhiteboardJourney::s_ann;
std::unique_ptr<Program> WhiteboardJourney::s_ben;
std::string WhiteboardJourney::s_failure;

// Ann shares her desktop, then presents the whiteboard instead and draws a stroke with the pen; Ben's stage shows it.
// Ann lets the others draw; Ben takes the pen from his drawing toolbar and draws in red; Ann's whiteboard shows his
// stroke, and his stage still shows hers. The board stays up longer than a data connection may stay quiet.
TEST_F(WhiteboardJourney, StrokesBothWays) {
    ASSERT_TRUE(signInAndHost()) << s_service->output();
    ASSERT_TRUE(joinAndBeAdmitted()) << s_service->output();
    shot("01-admitted");

    // Ann shares her desktop (Share, the desktop's tile, Continue); her meeting goes to its compact window. From
    // its Share menu she selects what to share again and takes the whiteboard's tile: her whiteboard window opens
    // while the desktop's share ends.
    auto ann = front(*s_ann);
    ASSERT_TRUE(ann);
    click(*ann, kShare);
    auto chooser = s_desktop->waitForWindow(s_ann->pid(), "corvana-local", kStep);
    ASSERT_TRUE(chooser) << s_desktop->describeWindows();
    std::this_thread::sleep_for(1s);
    click(*chooser, kDesktopTile);
    click(*chooser, kContinue);
    std::optional<ShownWindow> compact;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const ShownWindow& w : s_desktop->windows(s_ann->pid()))
                if (w.title == "Corvana" && w.width < 400) compact = w;
            return compact.has_value();
        },
        kStep))
        << s_desktop->describeWindows();
    auto ben = s_desktop->waitForWindow(s_ben->pid(), "Corvana", kStep);
    ASSERT_TRUE(ben);
    const auto stageColours = [&] {
        return cvn::journeys::colourCount(s_desktop->grab(ben->x, ben->y + kStageTop, 1024, kStageHeight));
    };
    const int before = stageColours();
    std::this_thread::sleep_for(2s);
    const bool sharing = waitUntil([&] { return stageColours() > 2 * before; }, kStep, 500ms);
    shot("10-ben-sees-the-desktop");
    ASSERT_TRUE(sharing) << "colours before " << before << ", now " << stageColours();
    std::optional<ShownWindow> selection;
    for (int attempt = 0; attempt < 3 && !selection; ++attempt) {
        s_desktop->activate(*compact);
        std::this_thread::sleep_for(300ms);
        click(*compact, kCompactShare);
        click(*compact, kSelectItems);
        // The selection window, not the desktop-wide frame around what is shared.
        waitUntil(
            [&] {
                for (const ShownWindow& w : s_desktop->windows(s_ann->pid()))
                    if (w.title == "corvana-local" && w.width < 1000) selection = w;
                return selection.has_value();
            },
            5s);
    }
    ASSERT_TRUE(selection) << s_desktop->describeWindows();
    std::this_thread::sleep_for(1s);
    click(*selection, kWhiteboardTile);
    shot("11-ann-chose-the-whiteboard");
    click(*selection, kContinue);
    std::optional<ShownWindow> board;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const ShownWindow& w : s_desktop->windows(s_ann->pid()))
                if (w.width == kBoardWidth && w.height == kBoardHeight) board = w;
            return board.has_value();
        },
        kStep))
        << s_desktop->describeWindows();
    const auto presented = std::chrono::steady_clock::now();
    s_desktop->move(*compact, 10, 645);
    s_desktop->move(*board, 10, 30);
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const ShownWindow& w : s_desktop->windows(s_ann->pid()))
                if (w.id == board->id && w.x < 40 && w.y < 60) {
                    board = w;
                    return true;
                }
            return false;
        },
        10s))
        << s_desktop->describeWindows();
    // Her board's picture, below its toolbar, and his stage above where his drawing toolbar shows.
    const auto onBoard = [&](const int(&colour)[3]) {
        const Picture p =
            s_desktop->grab(board->x, board->y + kBoardToolbarHeight, kBoardWidth, kBoardHeight - kBoardToolbarHeight);
        return pixelsNear(p, colour[0], colour[1], colour[2]);
    };
    const auto onStage = [&](const int(&colour)[3]) {
        const Picture p = s_desktop->grab(ben->x, ben->y + kStageTop, 1024, kStageHeight - kDrawingToolbarHeight);
        return pixelsNear(p, colour[0], colour[1], colour[2]);
    };
    EXPECT_LT(onStage(kPresenterPen), kStroke) << "her pen's colour before she drew";

    // Ann's stroke, left to right across the middle of her board.
    s_desktop->activate(*board);
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(chooseTool(*board, kBoardPen)) << "her pen is not chosen: " << s_desktop->describeWindows();
    s_desktop->drag(board->x + 200, board->y + 300, board->x + 600, board->y + 300);
    EXPECT_TRUE(waitUntil([&] { return onBoard(kPresenterPen) >= kStroke; }, 10s, 250ms))
        << onBoard(kPresenterPen) << " pixels of her pen on her board";
    const bool benSees = waitUntil([&] { return onStage(kPresenterPen) >= kStroke; }, kStep, 250ms);
    shot("12-ben-sees-anns-stroke");
    ASSERT_TRUE(benSees) << onStage(kPresenterPen) << " pixels of her pen on his stage";

    // She lets the others draw; his toolbar offers the whiteboard, whose drawing toolbar shows over his stage.
    s_desktop->activate(*board);
    std::this_thread::sleep_for(300ms);
    // The middles of the labels of Ben's middle buttons, from the left: runs of light columns a button's gap apart.
    const auto benButtons = [&] {
        const Picture band =
            s_desktop->grab(ben->x + kBenLabels.x, ben->y + kBenLabels.y, kBenLabels.width, kBenLabels.height);
        std::vector<int> middles;
        int first = -1, last = -1;
        for (int x = 0; x < band.width; ++x) {
            bool light = false;
            for (int y = 0; y < band.height && !light; ++y) {
                const uint8_t* p = &band.rgb[(size_t(y) * size_t(band.width) + size_t(x)) * 3];
                light = p[0] + p[1] + p[2] > 450;
            }
            if (!light) continue;
            if (first >= 0 && x - last > 12) {
                middles.push_back(kBenLabels.x + (first + last) / 2);
                first = -1;
            }
            if (first < 0) first = x;
            last = x;
        }
        if (first >= 0) middles.push_back(kBenLabels.x + (first + last) / 2);
        return middles;
    };
    const size_t buttonsBefore = benButtons().size();
    const auto benMayDraw = [&] { return benButtons().size() == buttonsBefore + 1; };
    bool allowed = false;
    for (int attempt = 0; attempt < 3 && !allowed; ++attempt) {
        click(*board, kBoardAllow);
        allowed = waitUntil(benMayDraw, 10s, 250ms);
    }
    shot("13-ann-lets-others-draw");
    ASSERT_TRUE(allowed) << "no whiteboard button on Ben's toolbar";
    const std::vector<int> buttons = benButtons();
    ASSERT_GE(buttons.size(), size_t(2));
    ben = front(*s_ben);
    ASSERT_TRUE(ben);
    click(*ben, Spot{buttons[1], kBenIconRow});
    ASSERT_TRUE(chooseTool(*ben, kBenPen)) << "his pen is not chosen";
    click(*ben, kBenRed);

    // A person draws for longer than a data connection may stay quiet (20 s): the board outlives it.
    const auto since = std::chrono::steady_clock::now() - presented;
    if (since < kQuietLimit) std::this_thread::sleep_for(kQuietLimit - since);
    shot("14-ben-takes-the-red-pen");
    s_desktop->drag(ben->x + 300, ben->y + kBenStrokeY, ben->x + 700, ben->y + kBenStrokeY);
    EXPECT_TRUE(waitUntil([&] { return onStage(kRed) >= kStroke; }, 10s, 250ms))
        << onStage(kRed) << " pixels of red on his stage";
    const bool annSees = waitUntil([&] { return onBoard(kRed) >= kStroke; }, kStep, 250ms);
    shot("15-ann-sees-bens-stroke");
    EXPECT_TRUE(annSees) << onBoard(kRed) << " pixels of his red on her board";
    // Her own stroke stays on both, and her board never lost its data connection on the way.
    EXPECT_GE(onBoard(kPresenterPen), kStroke);
    EXPECT_GE(onStage(kPresenterPen), kStroke);
    EXPECT_EQ(s_ann->log().find("error on READ - IO Timeout"), std::string::npos);
}

}  // namespace cvn::journeys::whiteboard_journey
