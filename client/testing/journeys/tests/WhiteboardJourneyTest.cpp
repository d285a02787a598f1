// The whiteboard of a meeting, through the real program: the local tree's corvana against corvana-local-service,
// two instances on one screen under a window manager. The host shares her desktop, switches to the whiteboard and
// draws on it with the mouse; the attendee sees the stroke on his stage. The host lets the others draw; the attendee
// draws, and the host's whiteboard shows his stroke. Checked by what each screen shows.
#include "cvn_journeys/Journey.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace cvn::journeys::whiteboard_journey {

using namespace std::chrono_literals;

// The host's toolbar holds Chat too, once her meeting's chat is there.
constexpr Spot kAttendees{500, 729};
// In the share selection window: the tiles two to a row (the desktop, the broadcaster; the apps, the whiteboard).
constexpr Spot kWhiteboardTile{322, 234};
// The compact meeting window's Share menu's first entry.
constexpr Spot kSelectItems{150, 96};
// In the whiteboard window: its caption's strip, then the pen and the permission for the others in its toolbar.
constexpr int kBoardCaptionHeight = 32;
constexpr Spot kBoardPen{61, kBoardCaptionHeight + 20};
constexpr Spot kBoardAllow{491, kBoardCaptionHeight + 20};
// The row of Ben's toolbar's icons, and the band of its labels between the springs. A guest's middle buttons are
// Invite, the whiteboard once he may draw, Attendees, Chat (once his meeting's chat seats him) and Reactions, so the
// whiteboard's is the second label from the left.
constexpr int kBenIconRow = 729;
constexpr Box kBenLabels{250, 742, 500, 12};
// Ben's drawing toolbar over the bottom of his stage: the pen and the red.
constexpr Spot kBenPen{61, 680};
constexpr Spot kBenRed{223, 680};
constexpr int kDrawingToolbarHeight = 45;
// The host's pen colour (#2773a7), and the red of the drawing toolbar's colours.
constexpr int kPresenterPen[3] = {0x27, 0x73, 0xa7};
constexpr int kRed[3] = {0xff, 0x00, 0x00};
// A stroke 400 pixels long, at any scale the pictures are shown in, has at least this many pixels of its colour.
constexpr int kStroke = 200;
// The whiteboard window, and its caption's and toolbar's rows at its top.
constexpr int kBoardWidth = 800;
constexpr int kBoardHeight = 600;
constexpr int kBoardToolbarHeight = kBoardCaptionHeight + 45;
// Where the whiteboard window is put, its toolbar clear of the others.
constexpr Spot kBoardPlace{10, 30};
// Where Ben draws on his stage, over the whiteboard's picture and below her stroke.
constexpr int kBenStrokeY = 560;
// A little longer than a data connection may hear nothing before it ends (20 s).
constexpr Millis kQuietLimit = 22s;
// The chosen tool's blue.
constexpr int kChosen[3] = {0x3d, 0x8f, 0xd8};

class WhiteboardJourney : public Journey {
protected:
    static void SetUpTestSuite() { startSuite("WhiteboardJourney"); }
    static void TearDownTestSuite() { stopSuite(); }

    // Clicks the tool's button until it shows as chosen; a first click can go to the window's focus, and a loaded
    // machine can take seconds to draw the choice. The window's place is read again before each click.
    static bool chooseTool(const ShownWindow& window, Spot spot) {
        ShownWindow at = window;
        const auto chosen = [&] {
            const Picture p = s_desktop->grab(at.x + spot.x - 8, at.y + spot.y - 8, 16, 16);
            return pixelsNear(p, kChosen[0], kChosen[1], kChosen[2]) >= 30;
        };
        for (int attempt = 0; attempt < 4; ++attempt) {
            if (const auto now = s_desktop->current(window)) at = *now;
            click(at, spot);
            if (waitUntil(chosen, 8s, 200ms)) return true;
        }
        return false;
    }
};

// Ann shares her desktop, then presents the whiteboard instead and draws a stroke with the pen; Ben's stage shows it.
// Ann lets the others draw; Ben takes the pen from his drawing toolbar and draws in red; Ann's whiteboard shows his
// stroke, and his stage still shows hers. The board stays up longer than a data connection may stay quiet.
TEST_F(WhiteboardJourney, StrokesBothWays) {
    ASSERT_TRUE(signIn(kAnn));
    const size_t logMark = s_ann->log().size();
    ASSERT_TRUE(host());
    // Her meeting's chat, which puts Chat on her toolbar.
    ASSERT_TRUE(s_ann->waitForLog("active set to 1", kStep, logMark)) << s_ann->log().substr(logMark);
    ASSERT_TRUE(joinAsGuest());
    ASSERT_TRUE(admitFromBubble());
    // Her attendee list closed again: the stage has the window's width.
    auto ann = front(*s_ann);
    ASSERT_TRUE(ann);
    click(*ann, kAttendees);
    shot("01-admitted");

    // Ann shares her desktop (Share, the desktop's tile, Continue); her meeting goes to its compact window. From
    // its Share menu she selects what to share again and takes the whiteboard's tile: her whiteboard window opens
    // while the desktop's share ends.
    ASSERT_TRUE(shareDesktop());
    std::optional<ShownWindow> compact;
    ASSERT_TRUE(waitUntil([&] { return (compact = compactWindow(*s_ann)).has_value(); }, kStep))
        << s_desktop->describeWindows();
    auto ben = s_desktop->waitForWindow(s_ben->pid(), "Corvana", kStep);
    ASSERT_TRUE(ben);
    const auto stageColours = [&] {
        return colourCount(s_desktop->grab(ben->x, ben->y + kStageTop, 1024, kStageHeight));
    };
    const int before = stageColours();
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(shownWithin([&] { return stageColours() > 2 * before; }, kStep, 500ms, "10-ben-sees-the-desktop"))
        << "colours before " << before << ", now " << stageColours();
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
    selection = settled(*selection);
    ASSERT_TRUE(selection) << "the share selection did not stay: " << s_desktop->describeWindows();
    click(*selection, kWhiteboardTile);
    shot("11-ann-chose-the-whiteboard");
    ASSERT_TRUE(continueSelection(*selection)) << "the share selection stayed: " << s_desktop->describeWindows();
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
    // The window may still be on its way from where it first showed, or be placed again as its page shows it: it is
    // moved until it is at its place, and read from there (a place read on the way puts the clicks beside the pen).
    const auto boardPlaced = [&] {
        const auto now = s_desktop->current(*board);
        if (now) board = now;
        return now && now->x == kBoardPlace.x && now->y == kBoardPlace.y;
    };
    bool placed = false;
    for (int attempt = 0; attempt < 5 && !placed; ++attempt) {
        s_desktop->move(*board, kBoardPlace.x, kBoardPlace.y);
        placed = waitUntil(boardPlaced, 3s);
    }
    ASSERT_TRUE(placed) << s_desktop->describeWindows();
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
    ASSERT_TRUE(shownWithin([&] { return onStage(kPresenterPen) >= kStroke; }, kStep, 250ms, "12-ben-sees-anns-stroke"))
        << onStage(kPresenterPen) << " pixels of her pen on his stage";

    // She lets the others draw; his toolbar offers the whiteboard, whose drawing toolbar shows over his stage.
    s_desktop->activate(*board);
    std::this_thread::sleep_for(300ms);
    // The middles of the labels of Ben's middle buttons, from the left.
    const auto benButtons = [&] { return toolbarLabels(*ben, kBenLabels); };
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
    EXPECT_TRUE(shownWithin([&] { return onBoard(kRed) >= kStroke; }, kStep, 250ms, "15-ann-sees-bens-stroke"))
        << onBoard(kRed) << " pixels of his red on her board";
    // Her own stroke stays on both, and her board never lost its data connection on the way.
    EXPECT_GE(onBoard(kPresenterPen), kStroke);
    EXPECT_GE(onStage(kPresenterPen), kStroke);
    EXPECT_EQ(s_ann->log().find("error on READ - IO Timeout"), std::string::npos);
}

}  // namespace cvn::journeys::whiteboard_journey
