/*
 * Runs a real whiteboard controller against fakes and checks what it draws, publishes and sends.
 * The fixture's services read plain fields, so a test changes the role, the mode or the own id by
 * assigning a field, and outgoing calls land in one ordered log. Most tests hand the controller a
 * local (presenting) or remote (watching) painter, drive tools and presses, then compare the
 * board's bytes, the state and the last logged call. The snapshot tests follow a longer path: a
 * request, a picture from the provider, a run of the main loop, and a file name that makes the
 * controller write the file.
 */
#include "Meeting/ScreenSharing/WhiteboardController.h"

#include "Meeting/Events/MeetingEvents.h"
#include "ShareTestFakes.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/app/CallLog.h"

#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace WhiteboardControllerTestFile {

using Tool = Meeting::WhiteboardController::State::Tool;
using Snapshot = Meeting::IWhiteboardSnapshotProvider::WhiteboardSnapshot;

// Copies the visible pixels under the image lock, so two moments of the same board can be compared
// after more drawing. Only width * 4 bytes are taken from each row, which leaves out any padding
// between rows: a view of 64 by 48 gives 12288 bytes.
std::vector<uint8_t> boardBytes(WhiteBoard::Painter& painter) {
    Utils::LockGuard lock(painter.image.lock);
    const auto& view = painter.image.pixels;
    std::vector<uint8_t> out;
    for (int y = 0; y < view.height; ++y) {
        // The cast makes the pointer step in bytes, so that width * 4 below is a byte offset.
        const auto* row = reinterpret_cast<const uint8_t*>(view.row(y));
        out.insert(out.end(), row, row + size_t(view.width) * 4);
    }
    return out;
}

// Takes the same lock as the pixels and returns a copy, so the caller compares the colour without
// holding the lock.
uint32_t penColour(WhiteBoard::Painter& painter) {
    Utils::LockGuard lock(painter.image.lock);
    return painter.penColour;
}

// A provider that answers each creation with a picture the test made, once the test says so.
class TestProvider final : public Meeting::IWhiteboardSnapshotProvider {
public:
    // Counts creation requests, which shows whether a second request was merged into a pending
    // one.
    int created = 0;
    // Makes a picture of one colour, four bytes a pixel with blue first and full alpha, and passes
    // its byte size along: 20 by 10 gives 800. The buffer comes from malloc and is not freed here,
    // because it leaves with the snapshot.
    void deliver(uint32_t width, uint32_t height, uint8_t b, uint8_t g, uint8_t r) {
        auto* pixels = static_cast<uint8_t*>(std::malloc(size_t(width) * height * 4));
        for (size_t i = 0; i < size_t(width) * height; ++i) {
            pixels[i * 4] = b;
            pixels[i * 4 + 1] = g;
            pixels[i * 4 + 2] = r;
            pixels[i * 4 + 3] = 255;
        }
        whiteboardSnapshotReady({width, height, pixels, uint64_t(width) * height * 4});
    }
    // An empty snapshot plays a provider that failed: the controller logs it and has nothing to
    // save afterwards.
    void deliverNothing() { whiteboardSnapshotReady({}); }

private:
    // Only counts. The picture waits for deliver(), which lets a test put a second request in
    // between.
    void createWhiteboardSnapshot() override { ++created; }
};

class WhiteboardControllerTest : public ::testing::Test {
protected:
    // The lambdas capture the fixture and read its fields at each call, so a test may still change
    // mode or selfId after this has run. Calling it again replaces the controller with a fresh
    // one.
    void SetUp() override {
        Meeting::WhiteboardController::Services services;
        services.screen = [this] { return withFeature ? &feature : nullptr; };
        services.isSelfHost = [this] { return host; };
        services.selfId = [this] { return selfId; };
        services.ownerMode = [this] { return mode; };
        // The third argument is left out of the log, so a press reads "track start_draw
        // whiteboard".
        services.trackInMeeting = [this](const std::string& action, const std::string& label, const std::string&) {
            log.record("track " + action + " " + label);
        };
        services.requestFileName = [this] { log.record("request-file-name"); };
        services.whiteboardStream = [this](bool start) { log.record(start ? "stream.start" : "stream.stop"); };
        services.events = &events;
        controller = std::make_shared<Meeting::WhiteboardController>(services);
        controller->stateChanged.connect([this] { ++changes; });
        controller->startup({}, 0);
        // Signals sent during startup must not count towards a test's own changes.
        changes = 0;
    }
    void TearDown() override { controller->shutdown(); }

    // Hands the painter straight to the controller's callback and returns a reference to the same
    // object, so the test sees the pixels, tool and colour the controller sets on it.
    RefObj::Ptr<WhiteBoard::Painter> deliverPainter(bool local, uint32_t width = 64, uint32_t height = 48) {
        RefObj::Ptr<WhiteBoard::Painter> painter;
        if (local) {
            painter = RefObj::Ptr<WhiteBoard::Painter>(
                new WhiteBoard::LocalPainter(1, 5, int(width), int(height), 0xFFFFFFFF));
        } else {
            painter = RefObj::Ptr<WhiteBoard::Painter>(new WhiteBoard::RemotePainter(1, 5, int(width), int(height)));
        }
        controller->screenSharingRequestedPainterReady(painter);
        return painter;
    }
    std::vector<std::string> calls() const { return log.calls(); }

    // Declaration order matters: feature holds a reference to log, and controller comes after
    // everything its services point to, so it is destroyed before them.
    cvn::mainloop::TestMainLoop loop;
    cvn::testing::CallLog log;
    ShareTestFakes::ScreenFeature feature{log};
    Meeting::MeetingEvents events;
    bool withFeature = true;
    bool host = false;
    rz::types::SessionId selfId{130};
    int32_t mode = Meeting::WhiteboardController::kWatchingScreen;
    std::shared_ptr<Meeting::WhiteboardController> controller;
    int changes = 0;
};

// Without a painter a tool choice is dropped: the state stays at None and no signal goes out.
TEST_F(WhiteboardControllerTest, ToolsNeedAPainter) {
    controller->setTool(Tool::Pen);
    EXPECT_EQ(controller->getState().tool, Tool::None);
    EXPECT_EQ(changes, 0);

    // The watching tests that draw allow the whiteboard before delivering a remote painter; the
    // presenting tests do without this.
    feature.whiteboardAllowed = true;
    auto painter = deliverPainter(false);
    // Delivering a painter can signal too, so the count restarts to leave exactly one change for
    // each of the three tools.
    changes = 0;
    const struct {
        Tool tool;
        uint32_t mode;
    } cases[] = {{Tool::Arrow, WhiteBoard::Painter::kArrowTool},
                 {Tool::Eraser, WhiteBoard::Painter::kEraser},
                 {Tool::Pen, WhiteBoard::Painter::kPen}};
    for (const auto& c : cases) {
        controller->setTool(c.tool);
        EXPECT_EQ(controller->getState().tool, c.tool);
        // The guard ends with each iteration, so the lock is free again before the next setTool
        // call.
        Utils::LockGuard lock(painter->image.lock);
        EXPECT_EQ(painter->tool, c.mode);
    }
    EXPECT_EQ(changes, 3);
    // Pen is the last of the cases, which makes this a repeat of the current tool.
    controller->setTool(Tool::Pen);
    EXPECT_EQ(changes, 3) << "the same tool again sends nothing";
    // The interface takes the tool as a number. 4 and -1 lie outside the range, while 3 is Arrow,
    // which differs from the current Pen and so shows that a valid number gets through.
    Meeting::IWhiteboardController& shortcuts = *controller;
    shortcuts.setTool(4);
    shortcuts.setTool(-1);
    EXPECT_EQ(controller->getState().tool, Tool::Pen) << "numbers outside the tools change nothing";
    shortcuts.setTool(3);
    EXPECT_EQ(controller->getState().tool, Tool::Arrow);
}

// The two watching ids, 130 and 127, both lie past the last index (126) of the 127-entry colour
// table and must still get a colour. The presenter has the same id 130 as the first watcher but
// another colour, so the role decides there and not the id.
TEST_F(WhiteboardControllerTest, TheFirstPainterChoosesTheColourByRole) {
    const struct {
        bool local;
        uint32_t self;
        std::string colour;
        uint32_t pen;
    } cases[] = {
        {false, 130, "#003399", 0x003399}, {true, 130, "#2773a7", 0x2773a7}, {false, 127, "#003366", 0x003366}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.colour);
        // The colour is chosen once per controller, so each case needs a new one.
        SetUp();
        // Setting the id after SetUp is early enough, because the service reads the field when it
        // is called and the colour is chosen with the first painter.
        selfId = rz::types::SessionId{c.self};
        auto painter = deliverPainter(c.local);
        EXPECT_EQ(controller->getState().color, c.colour);
        EXPECT_EQ(controller->getState().presenting, c.local);
        EXPECT_EQ(penColour(*painter), c.pen);
        // The second painter has the opposite role. Choosing again would show: the first case
        // would move from #003399 to #2773a7.
        auto next = deliverPainter(!c.local);
        EXPECT_EQ(controller->getState().color, c.colour) << "later painters keep the chosen colour";
        EXPECT_EQ(penColour(*next), c.pen);
        TearDown();
    }
    EXPECT_EQ(Meeting::colorTable().size(), 127u);
}

TEST_F(WhiteboardControllerTest, APressWithTheArrowPlacesItAndMovesSendNothing) {
    mode = Meeting::WhiteboardController::kPresentingWhiteboard;
    auto painter = deliverPainter(true);
    ASSERT_TRUE(controller->getState().visible);
    controller->setTool(Tool::Arrow);
    const auto blank = boardBytes(*painter);
    controller->toolPressed(10, 10);
    // Copied before the move and the release, so the later equality proves that neither changed a
    // single byte.
    const auto placed = boardBytes(*painter);
    EXPECT_NE(placed, blank) << "the press draws the arrow";
    controller->toolMoved(40, 30);
    controller->toolReleased(40, 30);
    EXPECT_EQ(boardBytes(*painter), placed);

    controller->setTool(Tool::Pen);
    // The stroke runs along y = 40, away from the arrow's press at (10, 10).
    controller->toolPressed(5, 40);
    controller->toolMoved(50, 40);
    controller->toolReleased(50, 40);
    EXPECT_NE(boardBytes(*painter), placed) << "the pen draws on moves";
    // One press with the arrow and one with the pen make two lines; moves and releases add none.
    EXPECT_EQ(log.lines({"[call] track"}).size(), 2u) << "every press is tracked";
    EXPECT_EQ(calls().back(), "track start_draw whiteboard");
}

// A watcher's three commands go out as action numbers: 3 to clear all, 2 to delete the arrow, 1 to
// allow annotations.
TEST_F(WhiteboardControllerTest, ClearAllByAWatcherAsksThePresenterAndLeavesTheOwnDrawings) {
    feature.whiteboardAllowed = true;
    auto painter = deliverPainter(false);
    controller->setTool(Tool::Pen);
    const auto blank = boardBytes(*painter);
    controller->toolPressed(5, 5);
    controller->toolMoved(40, 30);
    controller->toolReleased(40, 30);
    const auto drawn = boardBytes(*painter);
    // If the stroke had drawn nothing, the later check that the drawings stay would pass without
    // proving anything.
    ASSERT_NE(drawn, blank);

    controller->clear(true);
    EXPECT_EQ(calls().back(), "requestWhiteboardAction 7 3");
    EXPECT_EQ(boardBytes(*painter), drawn) << "the watcher's drawings stay";

    controller->deleteArrow(true);
    EXPECT_EQ(calls().back(), "requestWhiteboardAction 7 2");
    controller->setAnnotationsAllowed(true);
    EXPECT_EQ(calls().back(), "requestWhiteboardAction 7 1");
    // Asking does not change the watcher's own flag; the flag turns on where the action arrives,
    // as the presenter's test shows.
    EXPECT_FALSE(controller->getState().presentingAnnotationsAllowed);
}

// Draws twice, because each form of clear needs something to remove: clear(false) takes the own
// drawings, clear(true) takes everything, and both must bring back the blank bytes.
TEST_F(WhiteboardControllerTest, ThePresenterClearsEverythingAndAnswersTheWatchersActions) {
    auto painter = deliverPainter(true);
    controller->setTool(Tool::Pen);
    const auto blank = boardBytes(*painter);
    controller->toolPressed(5, 5);
    controller->toolMoved(40, 30);
    controller->toolReleased(40, 30);
    ASSERT_NE(boardBytes(*painter), blank);
    controller->clear(false);
    EXPECT_EQ(boardBytes(*painter), blank) << "the own drawings go";
    controller->toolPressed(5, 40);
    controller->toolMoved(50, 40);
    controller->toolReleased(50, 40);
    ASSERT_NE(boardBytes(*painter), blank);
    // Counted after the stroke, since its press is tracked and would raise the number.
    const auto sent = calls().size();
    controller->clear(true);
    EXPECT_EQ(boardBytes(*painter), blank);
    EXPECT_EQ(calls().size(), sent) << "the presenter asks nobody";

    // Action 1 is the number a watcher's setAnnotationsAllowed(true) sends. Here it arrives at the
    // presenter, which updates its state and passes the permission on.
    controller->screenSharingWhiteboardAction(rz::types::WhiteboardAction(1));
    EXPECT_TRUE(controller->getState().presentingAnnotationsAllowed);
    EXPECT_EQ(calls().back(), "setRemoteWhiteboardAllowed true");
}

// The cases share one controller, so their order counts. The zero width must not be stored: if it
// were, 640 by 480 would then be a new size and would signal. The last two sizes each differ from
// the one before, so both signal, but only the last reaches the SDK.
TEST_F(WhiteboardControllerTest, TheSizeGoesToTheSdkOnlyWhilePresentingTheWhiteboard) {
    const struct {
        const char* what;
        uint32_t width, height;
        int32_t mode;
        bool event;
        const char* sdk;
    } cases[] = {
        {"a zero width", 0, 200, Meeting::WhiteboardController::kPresentingWhiteboard, false, nullptr},
        {"the stored size", 640, 480, Meeting::WhiteboardController::kPresentingWhiteboard, false, nullptr},
        {"watching", 800, 600, Meeting::WhiteboardController::kWatchingScreen, true, nullptr},
        {"presenting the whiteboard", 1024, 768, Meeting::WhiteboardController::kPresentingWhiteboard, true,
         "setWhiteboardSize 1024 768"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mode = c.mode;
        const auto before = calls().size();
        changes = 0;
        controller->setSize(c.width, c.height);
        EXPECT_EQ(changes, c.event ? 1 : 0);
        const auto after = calls();
        if (c.sdk) {
            // Stops here when no call was added, since back() would then show an older one.
            ASSERT_EQ(after.size(), before + 1);
            EXPECT_EQ(after.back(), c.sdk);
        } else {
            EXPECT_EQ(after.size(), before);
        }
    }
}

TEST_F(WhiteboardControllerTest, AStoppedStreamResetsThePainterAndTheStream) {
    auto painter = deliverPainter(true);
    EXPECT_EQ(calls().back(), "stream.start");
    EXPECT_TRUE(controller->getState().visible);
    controller->screenSharingStreamStopped(rz::types::SessionId{7});
    // The test still holds its own reference, so an empty painter() means the controller let go of
    // it, not that the object died.
    EXPECT_FALSE(controller->painter());
    EXPECT_FALSE(controller->getState().visible);
    EXPECT_FALSE(controller->getState().presenting);
    EXPECT_EQ(calls().back(), "stream.stop");
}

// Each format, the encoder the saved bytes show and the colour read back.
TEST_F(WhiteboardControllerTest, SavedSnapshotsDecodeInTheirFormat) {
    // The process id keeps test runs at the same time out of each other's folder.
    const auto dir = std::filesystem::temp_directory_path() / ("wb-save-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Only the lower-case names "jpg" and "jpeg" give a JPEG. "JPG" and "bmp" are written as PNG,
    // so the file's extension need not match its content.
    const struct {
        const char* format;
        bool jpeg;
    } cases[] = {{"png", false}, {"jpg", true}, {"jpeg", true}, {"JPG", false}, {"bmp", false}};
    TestProvider provider;
    controller->addWhiteboardSnapshotProvider(&provider);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        controller->getWhiteboardSnapshot();
        provider.deliver(20, 10, 0x30, 0x60, 0xC0);  // B, G, R
        // The delivered picture is handled in pending loop work, so the loop runs before the file
        // name is given.
        loop.runPending();
        const auto path = (dir / (std::string("board.") + c.format)).string();
        controller->setFileReady(path, c.format);
        EXPECT_TRUE(log.contains(Log::INF, "[WhiteboardController] success saving image"));
        std::ifstream in(path, std::ios::binary);
        // Filled with zero bytes, so a file that is missing or too short matches neither
        // signature.
        std::string head(4, '\0');
        in.read(head.data(), 4);
        EXPECT_EQ(head.substr(0, 3) == "\xFF\xD8\xFF", c.jpeg);
        EXPECT_EQ(head == "\x89PNG", !c.jpeg);
        GError* error = nullptr;
        GdkPixbuf* image = gdk_pixbuf_new_from_file(path.c_str(), &error);
        ASSERT_TRUE(image) << (error ? error->message : "");
        EXPECT_EQ(gdk_pixbuf_get_width(image), 20);
        EXPECT_EQ(gdk_pixbuf_get_height(image), 10);
        // Points at column 7 of row 5. The row stride allows for padding and the channel count for
        // an alpha byte: with a stride of 60 and 3 channels the offset is 321.
        const guchar* px =
            gdk_pixbuf_get_pixels(image) + 5 * gdk_pixbuf_get_rowstride(image) + 7 * gdk_pixbuf_get_n_channels(image);
        // The picture was delivered blue first and gdk-pixbuf reads red first, so swapped channels
        // would show as 0x30 here. PNG must match exactly; JPEG is lossy and gets a tolerance of
        // 4.
        EXPECT_NEAR(px[0], 0xC0, c.jpeg ? 4 : 0);
        EXPECT_NEAR(px[1], 0x60, c.jpeg ? 4 : 0);
        EXPECT_NEAR(px[2], 0x30, c.jpeg ? 4 : 0);
        g_object_unref(image);
        controller->setFileReady(path, c.format);
        EXPECT_TRUE(log.contains(Log::FLT, "[WhiteboardController] failed to capture whiteboard image"))
            << "the snapshot is released after a save";
    }
    // The controller was given a plain pointer to a local object, so the provider is taken out
    // before it goes out of scope; TearDown runs only after that.
    controller->removeWhiteboardSnapshotProvider(&provider);
    std::filesystem::remove_all(dir);
}

// Walks one controller through the snapshot's states: no provider, a provider added twice, a
// request pending, a picture held, a picture saved, a failed provider, and a provider removed
// twice.
TEST_F(WhiteboardControllerTest, TwoRequestsBeforeThePictureGiveOneSnapshot) {
    TestProvider provider;
    controller->getWhiteboardSnapshot();
    EXPECT_TRUE(log.contains(Log::FLT, "[WhiteboardController] no image providers yet"));
    controller->addWhiteboardSnapshotProvider(&provider);
    controller->addWhiteboardSnapshotProvider(&provider);
    EXPECT_TRUE(log.contains(Log::FLT, "already registered"));
    controller->getWhiteboardSnapshot();
    controller->getWhiteboardSnapshot();
    // The second request joined the pending one, so the provider was asked once.
    EXPECT_EQ(provider.created, 1);
    provider.deliver(4, 4, 1, 2, 3);
    provider.deliver(4, 4, 1, 2, 3);  // nobody asked: freed, not delivered
    loop.runPending();
    EXPECT_EQ(log.lines({"[call] request-file-name"}).size(), 1u);

    // An empty format means that no file was chosen: a warning is logged and nothing is written.
    controller->setFileReady("/tmp/never-written.png", "");
    EXPECT_TRUE(log.contains(Log::WRN, "[WhiteboardController] no file selected"));
    const auto dir = std::filesystem::temp_directory_path() / ("wb-kept-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    controller->setFileReady((dir / "kept.png").string(), "png");
    EXPECT_TRUE(std::filesystem::exists(dir / "kept.png")) << "the snapshot was kept for the later call";
    std::filesystem::remove_all(dir);

    controller->getWhiteboardSnapshot();
    provider.deliverNothing();
    loop.runPending();
    EXPECT_TRUE(log.contains(Log::FLT, "[WhiteboardController] failed to get whiteboard snapshot from provider"));
    // No snapshot is held, so the report is about the capture. With one held, the same missing
    // folder gives the "failed to create" line of the next test.
    controller->setFileReady("/nonexistent-dir/x.png", "png");
    EXPECT_TRUE(log.contains(Log::FLT, "[WhiteboardController] failed to capture whiteboard image"));
    controller->removeWhiteboardSnapshotProvider(&provider);
    controller->removeWhiteboardSnapshotProvider(&provider);
    EXPECT_TRUE(log.contains(Log::FLT, "image provider registered"));
}

// A snapshot is held here, so the failure comes from opening the file, and both the path and the
// failed save are logged.
TEST_F(WhiteboardControllerTest, AFileThatCannotBeCreatedIsReported) {
    TestProvider provider;
    controller->addWhiteboardSnapshotProvider(&provider);
    controller->getWhiteboardSnapshot();
    provider.deliver(4, 4, 1, 2, 3);
    loop.runPending();
    controller->setFileReady("/nonexistent-dir/board.png", "png");
    EXPECT_TRUE(log.contains(Log::FLT, "[WhiteboardController] failed to create '/nonexistent-dir/board.png' file"));
    EXPECT_TRUE(log.contains(Log::FLT, "[WhiteboardController] failed to save image"));
    controller->removeWhiteboardSnapshotProvider(&provider);
}

}  // namespace WhiteboardControllerTestFile
