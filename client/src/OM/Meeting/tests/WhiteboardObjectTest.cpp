/*
 * Tests OM::Whiteboard, the script object for drawing on a shared whiteboard, over a real
 * WhiteboardController and real painters. Calls go in by method name through Kit. Their effects
 * are read from the returned state, the log of the recording screen feature, the painter's pixels,
 * the state event counter and a file on disk. A test normally calls painterReady() first, which
 * picks the presenter or watcher role and restarts the counters, so that later checks cover just
 * the test's own calls. Clearing inMeeting makes the object lose its controller while the
 * controller itself lives on for inspection.
 */
#include "OM/Meeting/Whiteboard.h"

#include "Meeting/Events/MeetingEvents.h"
#include "Meeting/ScreenSharing/IWhiteboardSnapshotProvider.h"
#include "Meeting/ScreenSharing/WhiteboardController.h"

#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_uikit/Backend.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/RecordingScreenFeature.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace whiteboard_object_test {

using cvn::uikit::Kit;
using Meeting::WhiteboardController;
using sciter::value;
using Tool = WhiteboardController::State::Tool;

// The result follows the map's own order, so comparing it with a list also checks the order of the
// keys.
std::vector<std::string> keysOf(const value& map) {
    std::vector<std::string> keys;
    if (const auto* items = map.map_items())
        for (const auto& [key, v] : *items) keys.push_back(key);
    return keys;
}

// Counts its requests and answers only when the test says so.
class SlowProvider final : public Meeting::IWhiteboardSnapshotProvider {
public:
    int created = 0;
    // Delivers one picture of four bytes per pixel, so 8 by 6 takes 192 bytes. The buffer comes
    // from malloc and is not freed here; its pointer goes out with the snapshot.
    void answer(uint32_t width, uint32_t height) {
        // Widening to size_t first keeps the product from being computed in 32 bits.
        auto* pixels = static_cast<uint8_t*>(std::malloc(size_t(width) * height * 4));
        std::memset(pixels, 0x80, size_t(width) * height * 4);
        whiteboardSnapshotReady({width, height, pixels, uint64_t(width) * height * 4});
    }

private:
    // Does not deliver anything, so the request stays open until the test calls answer().
    void createWhiteboardSnapshot() override { ++created; }
};

// The script object over a real whiteboard controller and the whiteboard engine's painter, as a page calls it.
class WhiteboardObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        WhiteboardController::Services services;
        services.screen = [this] { return &feature; };
        services.isSelfHost = [] { return false; };
        // Read at each call, so a test can change the mode after the controller has been created.
        services.ownerMode = [this] { return ownerMode; };
        // Keeps the first two arguments as one line, such as "start_draw whiteboard", and leaves
        // out the third.
        services.trackInMeeting = [this](const std::string& a, const std::string& l, const std::string&) {
            tracked.push_back(a + " " + l);
        };
        services.requestFileName = [this] { log.record("request-file-name"); };
        services.events = &events;
        controller = std::make_shared<WhiteboardController>(services);
        controller->stateChanged.connect([this] { ++stateEvents; });
        controller->startup({}, 0);
        // Startup may raise events of its own; resetting here keeps them out of the tests' counts.
        stateEvents = 0;
        // The lookup runs at each call, so setting inMeeting to false takes effect at once for an
        // object that already exists.
        object = new OM::Whiteboard([this] { return inMeeting ? controller : nullptr; });
        // The process id keeps test processes that run at the same time from sharing a file. A
        // leftover of the same name is removed so it cannot pass for fresh output.
        path = std::filesystem::path(::testing::TempDir()) / ("wb-object-" + std::to_string(getpid()) + ".out");
        std::filesystem::remove(path);
    }
    void TearDown() override {
        controller->shutdown();
        std::filesystem::remove(path);
    }
    // The presenter's own painter, or a watcher's.
    void painterReady(bool presenter) {
        // The role is set before the controller hears of the painter, so both agree from the first
        // call on.
        feature.presenter = presenter;
        if (presenter) {
            painter = RefObj::Ptr<WhiteBoard::Painter>(new WhiteBoard::LocalPainter(1, 5, 64, 48, 0xFFFFFFFF));
        } else {
            painter = RefObj::Ptr<WhiteBoard::Painter>(new WhiteBoard::RemotePainter(2, 5, 64, 48));
        }
        controller->screenSharingRequestedPainterReady(painter);
        stateEvents = 0;
        // Remembers the log's length, so newCalls() can skip what the hand-over itself recorded.
        calledBefore = log.calls().size();
    }
    // The calls since the painter came.
    std::vector<std::string> newCalls(const std::string& prefix = "") const {
        std::vector<std::string> out;
        const auto calls = log.calls();
        // rfind with position 0 matches just at the start of the line, so this is a prefix test.
        // The empty default prefix accepts each line.
        for (size_t i = calledBefore; i < calls.size(); ++i)
            if (calls[i].rfind(prefix, 0) == 0) out.push_back(calls[i]);
        return out;
    }
    value call(const char* method, std::vector<value> args = {}) { return Kit::callMethod(object.ptr(), method, args); }
    std::string tool() { return call("getState").get_item("tool").get_chars(); }
    bool inked(int x, int y) {
        // The painter's lock is held for as long as the row pointer is used.
        Utils::LockGuard lock(painter->image.lock);
        const auto* row = reinterpret_cast<const uint32_t*>(painter->image.pixels.row(y));
        // The mask drops the top byte, so the blank 0xFFFFFFFF compares as white and any other
        // colour in the low 24 bits counts as ink.
        return (row[x] & 0xFFFFFF) != 0xFFFFFF;
    }
    // Compares whole lines, unlike the prefix match in newCalls().
    int count(const std::string& line) const {
        const auto calls = log.calls();
        return int(std::count(calls.begin(), calls.end(), line));
    }
    std::string fileStart(size_t n) const {
        std::ifstream in(path, std::ios::binary);
        std::string bytes(n, '\0');
        in.read(bytes.data(), std::streamsize(n));
        // Reading fewer than n bytes fails the stream, so an empty result means the file is
        // missing or shorter than n.
        return in ? bytes : std::string();
    }

    cvn::mainloop::TestMainLoop loop;
    cvn::testing::CallLog log;
    // Takes the log by its constructor, so the log must be declared first.
    cvn::testing::RecordingScreenFeature feature{log};
    Meeting::MeetingEvents events;
    std::shared_ptr<WhiteboardController> controller;
    RefObj::Ptr<WhiteBoard::Painter> painter;
    sciter::om::hasset<OM::Whiteboard> object;
    bool inMeeting = true;
    int stateEvents = 0;
    // Analytics events; the log would fold a repeated line.
    std::vector<std::string> tracked;
    size_t calledBefore = 0;
    int32_t ownerMode = WhiteboardController::kPresentingWhiteboard;
    std::filesystem::path path;
};

TEST_F(WhiteboardObjectTest, OutsideAMeetingEveryMethodDoesNothingAndStateIsUndefined) {
    // With a painter in place these calls would have an effect in a meeting, so the missing
    // controller is what stops them.
    painterReady(true);
    inMeeting = false;
    const std::vector<std::pair<const char*, std::vector<value>>> calls = {
        {"getState", {}},
        {"setTool", {value("pen")}},
        {"setColor", {value("#FF0000")}},
        {"clear", {value(true)}},
        {"deleteArrows", {value(true)}},
        {"undo", {}},
        {"getWhiteboardSnapshot", {}},
        {"setAnnotationsAllowed", {value(true)}},
        {"showToolbar", {value(true)}},
        {"setSize", {value(800), value(600)}},
        {"setFileReady", {value(path.string()), value("png")}},
        {"saveTool", {}},
        {"restoreTool", {}},
    };
    for (const auto& [method, args] : calls) {
        SCOPED_TRACE(method);
        EXPECT_TRUE(call(method, args).is_undefined());
    }
    EXPECT_EQ(stateEvents, 0);
    // Asks the controller directly, because the object itself returns undefined here.
    EXPECT_EQ(controller->getState().tool, Tool::None);
    EXPECT_TRUE(newCalls().empty());
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(WhiteboardObjectTest, StateIsTheEightKeysInOrder) {
    painterReady(true);
    const value state = call("getState");
    EXPECT_EQ(keysOf(state),
              (std::vector<std::string>{"tool", "presenting", "visible", "hostControls", "toolbarVisible",
                                        "watchingAnnotationsAllowed", "presentingAnnotationsAllowed", "color"}));
    EXPECT_EQ(std::string(state.get_item("tool").get_chars()), "none");
    EXPECT_TRUE(state.get_item("presenting").get_bool());
    EXPECT_EQ(std::string(state.get_item("color").get_chars()), "#2773a7");
}

// The tool by its exact name; anything else, another case or no string at all, is none.
TEST_F(WhiteboardObjectTest, ToolNamesAreExact) {
    painterReady(true);
    struct Row {
        value given;
        const char* tool;
    };
    // Rows run in order on one object. "Pen" follows "pen" and "ARROW" follows "arrow", so reading
    // none shows that a wrong name resets the tool and is not just ignored.
    const Row rows[] = {{value("pen"), "pen"},     {value("Pen"), "none"},   {value("eraser"), "eraser"},
                        {value("arrow"), "arrow"}, {value("ARROW"), "none"}, {value("pen"), "pen"},
                        {value(1), "none"},        {value("pen "), "none"},  {value(), "none"}};
    for (const auto& r : rows) {
        call("setTool", {r.given});
        EXPECT_EQ(tool(), r.tool);
    }
}

TEST_F(WhiteboardObjectTest, WithoutAPainterTheToolStaysAndNoEventComes) {
    // painterReady() is left out on purpose here: there is no painter to take the tool.
    call("setTool", {value("pen")});
    EXPECT_EQ(tool(), "none");
    EXPECT_EQ(stateEvents, 0);
}

TEST_F(WhiteboardObjectTest, TheSameColourRaisesNoEventButStartDrawIsStillRecorded) {
    painterReady(true);
    call("setColor", {value("#FF0000")});
    // Taken after the first call, so the comparison below covers just the repeated colour.
    const int events = stateEvents;
    call("setColor", {value("#FF0000")});
    EXPECT_EQ(stateEvents, events);
    EXPECT_EQ(tracked, (std::vector<std::string>{"start_draw whiteboard", "start_draw whiteboard"}));
    EXPECT_EQ(std::string(call("getState").get_item("color").get_chars()), "#FF0000");
    // Over a presented screen the event names it.
    ownerMode = WhiteboardController::kPresentingScreen;
    // The colour is new, but what matters is the changed owner mode, which the controller reads
    // through its service.
    call("setColor", {value("#00FF00")});
    EXPECT_EQ(tracked.back(), "start_draw screenshare");
}

TEST_F(WhiteboardObjectTest, SavingTheToolTwiceThenRestoringLeavesNone) {
    painterReady(true);
    call("setTool", {value("eraser")});
    call("saveTool");
    EXPECT_EQ(tool(), "none");
    // The first save stored eraser and set the tool to none. This one stores none over it, so the
    // restore has no eraser to bring back.
    call("saveTool");
    call("restoreTool");
    EXPECT_EQ(tool(), "none");
}

TEST_F(WhiteboardObjectTest, SizesWithAZeroSideOrUnchangedAreIgnored) {
    painterReady(true);
    struct Row {
        value width, height;
        const char* sent;  // null: nothing
    };
    // Each row builds on the size left by the ones before. The second repeats 800 by 600 and sends
    // nothing. The text "900" is not read as a number, so that row is dropped, and 900 by 700
    // still counts as new in the next. In the last row 950.7 loses its fraction and true becomes
    // 1.
    const Row rows[] = {{value(800), value(600), "setWhiteboardSize 800 600"},
                        {value(800), value(600), nullptr},
                        {value(0), value(600), nullptr},
                        {value(800), value(0), nullptr},
                        {value("900"), value(700), nullptr},
                        {value(900), value(700), "setWhiteboardSize 900 700"},
                        {value(950.7), value(true), "setWhiteboardSize 950 1"}};
    for (const auto& r : rows) {
        const auto before = log.calls().size();
        const int events = stateEvents;
        call("setSize", {r.width, r.height});
        const auto calls = log.calls();
        if (r.sent) {
            // Stops the test on a wrong count, so back() is not read from a list that lacks the
            // new line.
            ASSERT_EQ(calls.size(), before + 1);
            EXPECT_EQ(calls.back(), r.sent);
        } else {
            EXPECT_EQ(calls.size(), before);
        }
        // A state event comes with a sent size and not with an ignored one.
        EXPECT_EQ(stateEvents, events + (r.sent ? 1 : 0));
    }
}

TEST_F(WhiteboardObjectTest, ClearingAllErasesThePresentersDrawingsAndAWatcherOnlyAsks) {
    painterReady(true);
    call("setTool", {value("pen")});
    // The stroke runs along y 5 from x 5 to x 40, so the pixel at 20, 5 lies on it.
    controller->toolPressed(5, 5);
    controller->toolMoved(40, 5);
    controller->toolReleased(40, 5);
    // Without ink here, the check after clear would pass without proving anything.
    ASSERT_TRUE(inked(20, 5));
    call("clear", {value(true)});
    EXPECT_FALSE(inked(20, 5));
    EXPECT_TRUE(newCalls("requestWhiteboardAction").empty());

    // Switches to a watcher with a new painter and restarts the call count, so the request below
    // belongs to this role.
    painterReady(false);
    call("clear", {value(true)});
    EXPECT_EQ(newCalls("requestWhiteboardAction").size(), 1u);
}

TEST_F(WhiteboardObjectTest, TheToolbarIsAWatchersOnly) {
    painterReady(true);
    call("showToolbar", {value(true)});
    EXPECT_FALSE(call("getState").get_item("toolbarVisible").get_bool());
    painterReady(false);
    call("showToolbar", {value(1)});
    EXPECT_TRUE(call("getState").get_item("toolbarVisible").get_bool());
    // A float counts by its integer part, a string not at all.
    for (const auto& [shown, visible] :
         {std::pair{value(0.5), false}, std::pair{value(2.5), true}, std::pair{value("true"), false}}) {
        // The toolbar is visible when the loop starts. 0.5 has the integer part 0 and hides it,
        // 2.5 shows it again, and the text "true" hides it, so each row changes what the last one
        // left.
        call("showToolbar", {shown});
        EXPECT_EQ(call("getState").get_item("toolbarVisible").get_bool(), visible);
    }
}

// A snapshot is asked for and the call returns at once; a second ask while the provider works is dropped; the
// delivered picture brings the page's file request, and the file's format follows the exact lower-case rule.
TEST_F(WhiteboardObjectTest, SnapshotsAndSavedFiles) {
    painterReady(true);
    SlowProvider provider;
    controller->addWhiteboardSnapshotProvider(&provider);
    EXPECT_TRUE(call("getWhiteboardSnapshot").is_undefined());
    EXPECT_TRUE(call("getWhiteboardSnapshot").is_undefined());
    // Two asks reached the object, but the provider was started once, since its first request was
    // still open.
    EXPECT_EQ(provider.created, 1);
    EXPECT_EQ(count("request-file-name"), 0);
    provider.answer(8, 6);
    // Runs the work queued on the main loop before the request count is read.
    loop.runPending();
    EXPECT_EQ(count("request-file-name"), 1);

    struct Row {
        const char* path;
        const char* format;
        std::string start;  // empty: no file
    };
    // The first bytes of a PNG and of a JPEG file, which tell the two formats apart whatever the
    // file is called.
    const std::string png("\x89PNG", 4);
    const std::string jpeg("\xFF\xD8\xFF", 3);
    // An empty path or an empty format writes no file. Exact "jpg" and "jpeg" give JPEG, while
    // "JPG" and the unknown "bmp" both give PNG.
    const Row rows[] = {{"", "jpg", ""},        {"file", "", ""},      {"file", "JPG", png},
                        {"file", "jpeg", jpeg}, {"file", "jpg", jpeg}, {"file", "bmp", png}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.path) + " " + r.format);
        // Removes the previous row's file, so the bytes read below can come just from this row.
        std::filesystem::remove(path);
        // Each row gets its own snapshot, handed straight to the controller instead of through the
        // script method.
        provider.requestWhiteboardSnapshot([this](Meeting::IWhiteboardSnapshotProvider::WhiteboardSnapshot s) {
            controller->onWhiteboardSnapshotReady(s);
        });
        provider.answer(8, 6);
        loop.runPending();
        // A non-empty path in the table just means the fixture's temporary file; its text is not
        // used as a name.
        call("setFileReady", {value(*r.path ? path.string() : std::string()), value(r.format)});
        // When no file is expected, one byte is asked for, because reading zero bytes would give
        // an empty string from an existing file as well.
        EXPECT_EQ(fileStart(r.start.empty() ? 1 : r.start.size()), r.start);
    }
    // The provider is a local that the controller knows by address, so it is taken out before it
    // is destroyed.
    controller->removeWhiteboardSnapshotProvider(&provider);
}

}  // namespace whiteboard_object_test
