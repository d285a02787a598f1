#include "Meeting/ScreenSharing/WhiteboardBehaviours.h"

#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Director/DirectorControllerLinux.h"
#include "Meeting/Director/DirectorRemoteControl.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Meeting/ScreenSharing/ScreenSharingController.h"
#include "Meeting/ScreenSharing/WhiteboardController.h"
#include "Streams/IStreamsController.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_uikit/Backend.h"
#include "cvn_platform_uikit/TestKit.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/RecordingScreenFeature.h"

#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <boost/signals2/signal.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace WhiteboardBehavioursTest {

using Tool = Meeting::WhiteboardController::State::Tool;
using sciter::value;

class Page : public sciter::window {
public:
    Page() : sciter::window(SW_MAIN) { bind(); }
};

// The render streams as the surface reads them: stream 500 with the geometry the test sets, and its area signal.
class BoardStream final : public Streams::Stream {
public:
    BoardStream() : Streams::Stream(500, nullptr) {}
    void set(uint32_t width, uint32_t height, rz::types::Rect area) {
        Utils::LockGuard lock(m_geometryLock);
        m_geometry = {width, height, area};
    }
};

class Streams500 final : public Streams::IStreamsController {
public:
    void registerDestination(uint32_t, Streams::RenderDestination*) override {}
    void unregisterDestination(uint32_t, Streams::RenderDestination*) override {}
    void startVideoStreams() override {}
    void stopAllStreams() override {}
    std::shared_ptr<Streams::Stream> getStream(uint32_t id) override { return id == 500 ? board : nullptr; }
    std::shared_ptr<BoardStream> board = std::make_shared<BoardStream>();
};

// The remote control the surface drives, recording what it sends.
class RecordingRemote final : public Meeting::RemoteControlInput {
public:
    bool directing() override { return on; }
    boost::signals2::connection connectChanged(std::function<void()> handler) override {
        return changed.connect(std::move(handler));
    }
    void sendMouseEvent(int32_t kind, int32_t button, int32_t clicks, int32_t x, int32_t y, int32_t m) override {
        sent.push_back("mouse " + std::to_string(kind) + " " + std::to_string(button) + " " + std::to_string(clicks) +
                       " " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(m));
    }
    void sendWheelEvent(int32_t dx, int32_t dy, int32_t m) override {
        sent.push_back("wheel " + std::to_string(dx) + " " + std::to_string(dy) + " " + std::to_string(m));
    }
    void sendKeyEvent(const std::string& text, int32_t code, bool down, bool repeat, int32_t m) override {
        sent.push_back("key '" + text + "' " + std::to_string(code) + (down ? " down" : " up") +
                       (repeat ? " repeat " : " ") + std::to_string(m));
    }
    void set(bool directing) {
        on = directing;
        changed();
    }
    std::vector<std::string> take() { return std::exchange(sent, {}); }

    bool on = false;
    boost::signals2::signal<void()> changed;
    std::vector<std::string> sent;
};

using Sent = std::vector<std::string>;

// The real image provider under a name of the test's, so that the test holds the behaviour it made.
class HeldProviderFactory final : public sciter::behavior_factory {
public:
    HeldProviderFactory() : sciter::behavior_factory("held-image-provider") {}
    sciter::event_handler* create(HELEMENT) override {
        made = new sciter::UIImageProvider();
        return made;
    }
    sciter::UIImageProvider* made = nullptr;
};

// The surface's behaviours over a presenter's whiteboard with the pen chosen, on the kit's test backend.
class WhiteboardBehavioursTest : public ::testing::Test {
protected:
    void SetUp() override {
        (void)&sciter::whiteboard_factory_instance;
        (void)&sciter::image_provider_factory_instance;
        Meeting::WhiteboardController::Services services;
        services.screen = [this] { return &feature; };
        services.ownerMode = [] { return int32_t(Meeting::WhiteboardController::kPresentingWhiteboard); };
        services.trackInMeeting = [this](const std::string& a, const std::string& l, const std::string&) {
            log.record("track " + a + " " + l);
        };
        services.requestFileName = [this] { log.record("request-file-name"); };
        services.events = &events;
        controller = std::make_shared<Meeting::WhiteboardController>(services);
        controller->startup({}, 0);
        feature.presenter = true;
        painter = RefObj::Ptr<WhiteBoard::Painter>(new WhiteBoard::LocalPainter(1, 5, 64, 48, 0xFFFFFFFF));
        controller->screenSharingRequestedPainterReady(painter);
        controller->setTool(Tool::Pen);
        Meeting::setWhiteboardBehaviourLookup([this] { return controller; });
        Meeting::setRemoteControlBehaviourLookup([this] { return remote; });
        Streams::setStreams(streams);
        // The board fills the element one to one until a test fits it otherwise.
        streams->board->set(64, 48, {0, 0, 64, 48});
    }
    void TearDown() override {
        Meeting::setWhiteboardBehaviourLookup({});
        Meeting::setRemoteControlBehaviourLookup({});
        Streams::setStreams(nullptr);
        controller->shutdown();
    }

    bool inked(int x, int y) {
        Utils::LockGuard lock(painter->image.lock);
        const auto* row = reinterpret_cast<const uint32_t*>(painter->image.pixels.row(y));
        return (row[x] & 0xFFFFFF) != 0xFFFFFF;
    }
    HELEMENT surface(const char* behaviour) {
        HELEMENT he = kit.addElement(page->get_hwnd(), {behaviour});
        if (std::string(behaviour) == "whiteboard") place(he, {0, 0, 64, 48});
        return he;
    }
    // The page's report of where the element lies, through the element's script object.
    void place(HELEMENT he, sciter::UIWhiteboard::Box box) {
        const auto objects = kit.scriptObjectsOf(he);
        ASSERT_EQ(objects.size(), 1u);
        const auto answer = cvn::uikit::Kit::callMethod(
            objects[0], "reportScreenPosition", {value(box.x), value(box.y), value(box.width), value(box.height)});
        EXPECT_TRUE(answer.is_bool() && !answer.get_bool());
    }
    void areaChanges(uint32_t width, uint32_t height, rz::types::Rect area) {
        streams->board->set(width, height, area);
        streams->areaChanged(500, width, height, area);
    }
    // A directing surface with no tool chosen.
    HELEMENT directingSurface() {
        controller->setTool(Tool::None);
        remote->on = true;
        return surface("whiteboard");
    }
    bool press(HELEMENT he, unsigned cmd, int x, int y, unsigned buttons, unsigned keys = 0) {
        return kit.mouse(he, MOUSE_PARAMS{cmd, he, {x, y}, buttons, keys});
    }
    bool key(HELEMENT he, unsigned cmd, unsigned code, unsigned keys = 0) {
        return kit.key(he, KEY_PARAMS{cmd | SINKING, he, code, keys});
    }

    cvn::mainloop::TestMainLoop loop;
    cvn::uikit::TestKit kit;
    sciter::om::hasset<Page> page{new Page()};
    cvn::testing::CallLog log;
    cvn::testing::RecordingScreenFeature feature{log};
    Meeting::MeetingEvents events;
    std::shared_ptr<Meeting::WhiteboardController> controller;
    RefObj::Ptr<WhiteBoard::Painter> painter;
    std::shared_ptr<Streams500> streams = std::make_shared<Streams500>();
    std::shared_ptr<RecordingRemote> remote = std::make_shared<RecordingRemote>();
};

TEST_F(WhiteboardBehavioursTest, TheMouseDrawsWhereItIsAndAPointerOutsideEndsAtTheEdge) {
    HELEMENT he = surface("whiteboard");
    ASSERT_NE(he, nullptr);
    EXPECT_TRUE(kit.mouse(he, MOUSE_DOWN, 10, 10));
    EXPECT_TRUE(kit.mouse(he, MOUSE_MOVE, 40, 10));
    EXPECT_TRUE(kit.mouse(he, MOUSE_MOVE, 40, -30));
    EXPECT_TRUE(kit.mouse(he, MOUSE_UP, 40, -30));
    EXPECT_TRUE(inked(25, 10)) << "along the stroke";
    EXPECT_TRUE(inked(40, 1)) << "up to the top edge";
    EXPECT_FALSE(inked(25, 30)) << "away from it";
    EXPECT_EQ(log.calls().back(), "track start_draw whiteboard");
}

TEST_F(WhiteboardBehavioursTest, ASurfaceGoingWithTheButtonHeldEndsTheStroke) {
    HELEMENT he = surface("whiteboard");
    kit.mouse(he, MOUSE_DOWN, 5, 5);
    kit.mouse(he, MOUSE_MOVE, 20, 5);
    kit.removeElement(he);
    // A move with no press after it draws nothing: the stroke was released.
    HELEMENT next = surface("whiteboard");
    kit.mouse(next, MOUSE_MOVE, 20, 40);
    EXPECT_TRUE(inked(12, 5));
    EXPECT_FALSE(inked(20, 30));
}

TEST_F(WhiteboardBehavioursTest, TheImageProviderServesTheWhiteboardWhileItIsAttached) {
    cvn::testing::LogCapture logs;
    HELEMENT he = surface("image-provider");
    // The test backend renders nothing: the request reaches the provider and comes back empty.
    controller->getWhiteboardSnapshot();
    loop.runPending();
    EXPECT_TRUE(logs.contains(Log::FLT, "failed to get whiteboard snapshot from provider"));
    EXPECT_FALSE(logs.contains(Log::FLT, "no image providers yet"));
    kit.removeElement(he);
    controller->getWhiteboardSnapshot();
    EXPECT_TRUE(logs.contains(Log::FLT, "no image providers yet"));
}

// The program's remote control over the director controller: the surface follows the controller's mode, and while
// the user directs, its pointer, wheel and keys reach the controller, which sends them to the presenter.
TEST_F(WhiteboardBehavioursTest, TheDirectorControllerReceivesTheSurfacesInputWhileTheUserDirects) {
    constexpr uint32_t kSelf = 11;
    feature.presenterId = rz::types::SessionId(99);
    Director::DirectorServices services;
    services.feature = [this] { return &feature; };
    services.events = &events;
    const auto director = Director::createDirectorControllerLinux(std::move(services));
    director->startup(std::make_shared<Meeting::ScreenSharingController>(),
                      std::make_shared<Meeting::Attendee::AttendeeManager>(rz::types::SessionId(kSelf),
                                                                           std::list<rz::types::SessionId>{}));
    Meeting::setRemoteControlBehaviourLookup([&] { return Meeting::remoteControlOf(director); });
    const auto status = [&](unsigned value) {
        events.screenSharing.screenSharingDirectorPromoteStatus(rz::types::SessionId(), rz::types::SessionId(kSelf),
                                                                value);
        loop.runPending();
    };
    size_t seen = 0;
    const auto sent = [&] {
        const auto calls = log.calls();
        Sent out;
        for (size_t i = seen; i < calls.size(); ++i)
            if (calls[i].rfind("director", 0) == 0) out.push_back(calls[i]);
        seen = calls.size();
        return out;
    };
    controller->setTool(Tool::None);
    HELEMENT he = surface("whiteboard");
    const auto input = [&] {
        press(he, MOUSE_DOWN, 10, 12, MAIN_MOUSE_BUTTON, SHIFT_KEY_PRESSED);
        press(he, MOUSE_MOVE, 20, 12, MAIN_MOUSE_BUTTON);
        press(he, MOUSE_UP, 20, 12, MAIN_MOUSE_BUTTON);
        press(he, MOUSE_WHEEL, 10, 12, 0x0001FFFF);
        key(he, KEY_DOWN, KB_ESCAPE);
    };
    sent();
    input();
    EXPECT_EQ(sent(), Sent{}) << "before control is granted";

    status(2);
    ASSERT_EQ(director->getState().mode, Director::DirectorController::Mode::Director);
    sent();
    input();
    EXPECT_EQ(sent(), (Sent{"directorMouseData 99 1 0 1 10 12 1", "directorMouseData 99 3 0 1 20 12 0",
                            "directorMouseData 99 2 0 1 20 12 0", "directorScrollWheelData 99 1 -1 0",
                            "directorKeyboardData 99 \"\" 53 down 0", "directorKeyboardData 99 \"\" 53 up 0"}));

    status(4);
    sent();
    input();
    EXPECT_EQ(sent(), Sent{}) << "after control ended";
    kit.removeElement(he);
    director->shutdown();
}

// The page's report and the stream's area place the image in the element: fitted to the narrower side and centred,
// a pointer maps to the board point under it, both ends of the image count as inside. The tools and remote control
// see the same mapping.
TEST_F(WhiteboardBehavioursTest, TheImageIsFittedAndThePointerMappedToTheBoard) {
    struct Row {
        sciter::UIWhiteboard::Box box;
        rz::types::Rect area;
        int px, py;
        // Empty: outside the image.
        std::string board;
    };
    const Row rows[] = {
        // Fills the width: image (0, 75, 800, 450) at 0.5.
        {{0, 0, 800, 600}, {0, 0, 1600, 900}, 400, 300, "800,450"},
        {{0, 0, 800, 600}, {0, 0, 1600, 900}, 400, 50, ""},
        {{0, 0, 800, 600}, {0, 0, 1600, 900}, 0, 75, "0,0"},
        {{0, 0, 800, 600}, {0, 0, 1600, 900}, 800, 525, "1600,900"},
        {{0, 0, 800, 600}, {0, 0, 1600, 900}, 400, 526, ""},
        // The area's offset in the frame is added.
        {{0, 0, 800, 600}, {100, 40, 1600, 900}, 400, 300, "900,490"},
        // Fills the height: image (300, 0, 400, 400) at 0.4.
        {{0, 0, 1000, 400}, {0, 0, 1000, 1000}, 300, 0, "0,0"},
        {{0, 0, 1000, 400}, {0, 0, 1000, 1000}, 299, 0, ""},
        {{0, 0, 1000, 400}, {0, 0, 1000, 1000}, 500, 200, "500,500"},
        // Where the element lies on screen does not move the point.
        {{250, 130, 800, 600}, {0, 0, 1600, 900}, 400, 300, "800,450"},
        // A tie fills the width.
        {{0, 0, 640, 480}, {0, 0, 1280, 960}, 3, 5, "6,10"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.box.width) + "x" + std::to_string(r.box.height) + " at " + std::to_string(r.px) +
                     "," + std::to_string(r.py));
        controller->setTool(Tool::Pen);
        remote->set(false);
        HELEMENT he = surface("whiteboard");
        areaChanges(uint32_t(r.area.width + r.area.x), uint32_t(r.area.height + r.area.y), r.area);
        place(he, r.box);
        // A tool press is taken only inside; its release ends it.
        EXPECT_EQ(press(he, MOUSE_DOWN, r.px, r.py, MAIN_MOUSE_BUTTON), !r.board.empty());
        EXPECT_EQ(kit.captured(), r.board.empty() ? nullptr : he);
        EXPECT_EQ(press(he, MOUSE_UP, r.px, r.py, MAIN_MOUSE_BUTTON), !r.board.empty());
        EXPECT_EQ(kit.captured(), nullptr);
        // Under remote control the point goes to the presenter; outside, nothing does, and the event is swallowed.
        controller->setTool(Tool::None);
        remote->set(true);
        EXPECT_TRUE(press(he, MOUSE_MOVE, r.px, r.py, 0));
        EXPECT_EQ(remote->take(), r.board.empty() ? Sent{} : Sent{"mouse 0 0 0 " + r.board + " 0"});
        kit.removeElement(he);
    }
}

// With nothing to fit into or nothing to fit, the scale is 1 and the image keeps its last place: (0, 75, 800, 450).
TEST_F(WhiteboardBehavioursTest, AnEmptyBoxFrameOrAreaLeavesTheImageWhereItWas) {
    struct Row {
        const char* what;
        sciter::UIWhiteboard::Box box;
        uint32_t frameWidth, frameHeight;
        rz::types::Rect area;
    };
    const Row rows[] = {
        {"frame height 0", {0, 0, 800, 600}, 1600, 0, {0, 0, 1600, 900}},
        {"area width 0", {0, 0, 800, 600}, 1600, 900, {0, 0, 0, 900}},
        {"area height 0", {0, 0, 800, 600}, 1600, 900, {0, 0, 1600, 0}},
        {"box width 0", {0, 0, 0, 600}, 1600, 900, {0, 0, 1600, 900}},
        {"box height 0", {0, 0, 800, 0}, 1600, 900, {0, 0, 1600, 900}},
    };
    controller->setTool(Tool::None);
    remote->on = true;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        HELEMENT he = surface("whiteboard");
        areaChanges(1600, 900, {0, 0, 1600, 900});
        place(he, {0, 0, 800, 600});
        areaChanges(r.frameWidth, r.frameHeight, r.area);
        place(he, r.box);
        // At scale 1: (400 - 0, 300 - 75).
        press(he, MOUSE_MOVE, 400, 300, 0);
        EXPECT_EQ(remote->take(), Sent{"mouse 0 0 0 400,225 0"});
        kit.removeElement(he);
    }
}

TEST_F(WhiteboardBehavioursTest, TheGeometryOfStream500AtAttachIsUsedFromTheFirstReport) {
    controller->setTool(Tool::None);
    remote->on = true;
    streams->board->set(1600, 900, {0, 0, 1600, 900});
    HELEMENT he = kit.addElement(page->get_hwnd(), {"whiteboard"});
    // Another stream's area is not the board's.
    streams->areaChanged(300, 100, 100, {0, 0, 100, 100});
    place(he, {0, 0, 800, 600});
    press(he, MOUSE_MOVE, 400, 300, 0);
    EXPECT_EQ(remote->take(), Sent{"mouse 0 0 0 800,450 0"});
}

// Under remote control each pointer event becomes one of the presenter's, by its kind and buttons.
TEST_F(WhiteboardBehavioursTest, PointerEventsUnderRemoteControl) {
    struct Row {
        unsigned cmd, buttons, keys;
        int x, y;
        bool handled;
        Sent sent;
    };
    const unsigned allKeys = SHIFT_KEY_PRESSED | CONTROL_KEY_PRESSED | ALT_KEY_PRESSED;
    const Row rows[] = {
        {MOUSE_DCLICK, MAIN_MOUSE_BUTTON, 0, 10, 12, true, {"mouse 1 0 2 10,12 0"}},
        {MOUSE_DOWN, MAIN_MOUSE_BUTTON, 0, 10, 12, true, {"mouse 1 0 1 10,12 0"}},
        {MOUSE_DOWN, PROP_MOUSE_BUTTON, 0, 10, 12, true, {"mouse 1 1 1 10,12 0"}},
        {MOUSE_DOWN, MIDDLE_MOUSE_BUTTON, 0, 10, 12, true, {"mouse 1 2 1 10,12 0"}},
        {MOUSE_DOWN, PROP_MOUSE_BUTTON | MIDDLE_MOUSE_BUTTON, 0, 1, 1, true, {"mouse 1 1 1 1,1 0"}},
        {MOUSE_UP, MAIN_MOUSE_BUTTON, 0, 10, 12, true, {"mouse 2 0 1 10,12 0"}},
        {MOUSE_MOVE, 0, 0, 10, 12, true, {"mouse 0 0 0 10,12 0"}},
        {MOUSE_MOVE, MAIN_MOUSE_BUTTON, 0, 10, 12, true, {"mouse 3 0 1 10,12 0"}},
        {MOUSE_DOWN, MAIN_MOUSE_BUTTON, allKeys, 10, 12, true, {"mouse 1 0 1 10,12 11"}},
        {MOUSE_DOWN, MAIN_MOUSE_BUTTON, CONTROL_KEY_PRESSED | 0x80, 10, 12, true, {"mouse 1 0 1 10,12 2"}},
        {MOUSE_DOWN, MAIN_MOUSE_BUTTON, 0, 100, 12, true, {}},
        {MOUSE_WHEEL, 0x0001FFFF, 0, 100, 100, true, {"wheel 1 -1 0"}},
        {MOUSE_WHEEL, 0xFFFF0002, SHIFT_KEY_PRESSED, 0, 0, true, {"wheel -1 2 1"}},
        {MOUSE_WHEEL, 0, 0, 10, 12, true, {}},
        {MOUSE_DOWN | SINKING, MAIN_MOUSE_BUTTON, 0, 10, 12, false, {}},
        {MOUSE_ENTER, 0, 0, 10, 12, false, {}},
    };
    HELEMENT he = directingSurface();
    for (const auto& r : rows) {
        SCOPED_TRACE("cmd " + std::to_string(r.cmd) + " buttons " + std::to_string(r.buttons));
        EXPECT_EQ(press(he, r.cmd, r.x, r.y, r.buttons, r.keys), r.handled);
        EXPECT_EQ(remote->take(), r.sent);
    }
}

TEST_F(WhiteboardBehavioursTest, TheSurfaceTakesTheFocusWhenRemoteControlStartsAndOnAPress) {
    controller->setTool(Tool::None);
    HELEMENT he = surface("whiteboard");
    EXPECT_EQ(kit.focused(), nullptr);
    remote->set(true);
    EXPECT_EQ(kit.focused(), he);
    HELEMENT other = kit.addElement(page->get_hwnd(), {});
    kit.setFocus(other);
    // Already directing: no focus taken again, until a press.
    remote->set(true);
    EXPECT_EQ(kit.focused(), other);
    press(he, MOUSE_DOWN, 1, 1, MAIN_MOUSE_BUTTON);
    EXPECT_EQ(kit.focused(), he);
}

// Keys under remote control: a control shortcut or a special key goes at once as down and up, and the rest of its
// events are swallowed; any other key waits for its character, which carries the key down's code and modifiers.
TEST_F(WhiteboardBehavioursTest, KeysUnderRemoteControl) {
    struct Step {
        unsigned cmd, code, keys;
        bool handled;
    };
    struct Row {
        const char* what;
        std::vector<Step> steps;
        Sent sent;
    };
    const unsigned ctrl = CONTROL_KEY_PRESSED;
    const Row rows[] = {
        {"control C",
         {{KEY_DOWN, KB_A + 2, ctrl, true}, {KEY_CHAR, 3, ctrl, true}, {KEY_UP, KB_A + 2, ctrl, true}},
         {"key '' 67 down 18", "key '' 67 up 18"}},
        {"control K",
         {{KEY_DOWN, KB_A + 10, ctrl, true}, {KEY_UP, KB_A + 10, ctrl, true}},
         {"key '' 75 down 2", "key '' 75 up 2"}},
        {"a",
         {{KEY_DOWN, KB_A, 0, false}, {KEY_CHAR, 'a', 0, false}, {KEY_UP, KB_A, 0, false}},
         {"key 'a' 65 down 0", "key 'a' 65 up 0"}},
        // The up carries the down's code and modifiers, not its own.
        {"shift A",
         {{KEY_DOWN, KB_A, SHIFT_KEY_PRESSED, false},
          {KEY_CHAR, 'A', SHIFT_KEY_PRESSED, false},
          {KEY_UP, KB_A, 0, false}},
         {"key 'A' 65 down 1", "key 'A' 65 up 1"}},
        {"e acute", {{KEY_DOWN, KB_0 + 2, 0, false}, {KEY_CHAR, 0xE9, 0, false}}, {"key '\xC3\xA9' 50 down 0"}},
        {"escape",
         {{KEY_DOWN, KB_ESCAPE, 0, true}, {KEY_UP, KB_ESCAPE, 0, true}},
         {"key '' 256 down 0", "key '' 256 up 0"}},
        {"F12", {{KEY_DOWN, KB_F12, 0, true}}, {"key '' 301 down 0", "key '' 301 up 0"}},
        {"keypad enter",
         {{KEY_DOWN, KB_NUMPAD_ENTER, ALT_KEY_PRESSED, true}},
         {"key '' 335 down 8", "key '' 335 up 8"}},
        {"right super", {{KEY_DOWN, KB_RIGHT_SUPER, 0, true}}, {"key '' 347 down 0", "key '' 347 up 0"}},
        // Insert is no special key: it waits for a character that never comes, and goes up alone.
        {"insert", {{KEY_DOWN, KB_INSERT, 0, false}, {KEY_UP, KB_INSERT, 0, false}}, {"key '' 260 up 0"}},
    };
    HELEMENT he = directingSurface();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        for (const auto& step : r.steps) EXPECT_EQ(key(he, step.cmd, step.code, step.keys), step.handled) << step.cmd;
        EXPECT_EQ(remote->take(), r.sent);
    }
    // Keys in the bubbling phase are not the behaviour's.
    EXPECT_FALSE(kit.key(he, KEY_PARAMS{KEY_DOWN, he, KB_ESCAPE, 0}));
    EXPECT_TRUE(remote->take().empty());
}

// A chosen tool takes the pointer also while the user directs, and no key is handled then, nor without remote
// control.
TEST_F(WhiteboardBehavioursTest, AChosenToolTakesThePointerWhileDirectingAndNoKeys) {
    remote->on = true;
    HELEMENT he = surface("whiteboard");
    EXPECT_TRUE(kit.mouse(he, MOUSE_DOWN, 10, 30));
    EXPECT_TRUE(kit.mouse(he, MOUSE_MOVE, 40, 30));
    EXPECT_TRUE(kit.mouse(he, MOUSE_UP, 40, 30));
    EXPECT_TRUE(inked(25, 30));
    EXPECT_FALSE(key(he, KEY_DOWN, KB_ESCAPE, 0));
    EXPECT_FALSE(key(he, KEY_DOWN, KB_A + 2, CONTROL_KEY_PRESSED));
    // A move with the button but no press, and a press of another button, are not the tool's.
    EXPECT_FALSE(kit.mouse(he, MOUSE_MOVE, 20, 20));
    EXPECT_FALSE(press(he, MOUSE_DOWN, 20, 20, PROP_MOUSE_BUTTON));
    EXPECT_TRUE(remote->take().empty());
    controller->setTool(Tool::None);
    remote->set(false);
    EXPECT_FALSE(key(he, KEY_DOWN, KB_ESCAPE, 0));
    // No tool and no remote control: a press is still the tools' (the whiteboard ignores it), never the presenter's.
    EXPECT_TRUE(press(he, MOUSE_DOWN, 20, 20, MAIN_MOUSE_BUTTON));
    EXPECT_TRUE(remote->take().empty());
}

TEST_F(WhiteboardBehavioursTest, WithoutAMeetingPressesAreTrackedAndNothingIsCalled) {
    Meeting::setWhiteboardBehaviourLookup({});
    Meeting::setRemoteControlBehaviourLookup({});
    HELEMENT he = surface("whiteboard");
    EXPECT_TRUE(kit.mouse(he, MOUSE_DOWN, 10, 10));
    EXPECT_FALSE(kit.mouse(he, MOUSE_DOWN, 12, 10)) << "a press is in progress";
    EXPECT_TRUE(kit.mouse(he, MOUSE_UP, 30, 10));
    EXPECT_FALSE(key(he, KEY_DOWN, KB_ESCAPE, 0));
    kit.removeElement(he);
    EXPECT_FALSE(inked(20, 10));
    EXPECT_TRUE(remote->take().empty());
}

// The size of the picture the whiteboard was last handed, as it saves it; 0x0 when it saved none.
std::string savedSize(Meeting::WhiteboardController& controller) {
    const auto path =
        std::filesystem::path(::testing::TempDir()) / ("wb-provider-" + std::to_string(getpid()) + ".png");
    std::filesystem::remove(path);
    controller.setFileReady(path.string(), "png");
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
    std::filesystem::remove(path);
    if (!pixbuf) return "0x0";
    const std::string size =
        std::to_string(gdk_pixbuf_get_width(pixbuf)) + "x" + std::to_string(gdk_pixbuf_get_height(pixbuf));
    g_object_unref(pixbuf);
    return size;
}

TEST_F(WhiteboardBehavioursTest, TheLastAttachedProviderAnswersAndAfterItGoesTheOneBefore) {
    HELEMENT first = surface("image-provider");
    kit.setPicture(first, 30, 20, 0xFF0000FF);
    HELEMENT second = surface("image-provider");
    kit.setPicture(second, 40, 10, 0xFF00FF00);
    controller->getWhiteboardSnapshot();
    loop.runPending();
    EXPECT_EQ(savedSize(*controller), "40x10");
    kit.removeElement(second);
    controller->getWhiteboardSnapshot();
    loop.runPending();
    EXPECT_EQ(savedSize(*controller), "30x20");
    const auto calls = log.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "request-file-name"), 2);
}

TEST_F(WhiteboardBehavioursTest, AProviderAttachedOutsideAMeetingNeverServes) {
    cvn::testing::LogCapture logs;
    Meeting::setWhiteboardBehaviourLookup({});
    HELEMENT he = surface("image-provider");
    kit.setPicture(he, 30, 20, 0xFF0000FF);
    // The meeting starts while the element stays.
    Meeting::setWhiteboardBehaviourLookup([this] { return controller; });
    controller->getWhiteboardSnapshot();
    loop.runPending();
    EXPECT_TRUE(logs.contains(Log::FLT, "no image providers yet"));
    const auto calls = log.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "request-file-name"), 0);
}

// A snapshot is the element's whole picture, 4 bytes a pixel, handed over once; a second request while the first
// is under way is dropped.
TEST_F(WhiteboardBehavioursTest, ASnapshotIsTheElementsPictureDeliveredOnce) {
    HeldProviderFactory factory;
    HELEMENT he = surface("held-image-provider");
    ASSERT_NE(factory.made, nullptr);
    kit.setPicture(he, 800, 600, 0xFF336699);
    std::vector<Meeting::IWhiteboardSnapshotProvider::WhiteboardSnapshot> got;
    auto keep = [&got](Meeting::IWhiteboardSnapshotProvider::WhiteboardSnapshot s) { got.push_back(s); };
    factory.made->requestWhiteboardSnapshot(keep);
    factory.made->requestWhiteboardSnapshot(keep);
    loop.runPending();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].width, 800u);
    EXPECT_EQ(got[0].height, 600u);
    EXPECT_EQ(got[0].size, 1'920'000u);
    ASSERT_NE(got[0].pixels, nullptr);
    uint32_t last = 0;
    std::memcpy(&last, got[0].pixels + got[0].size - 4, 4);
    EXPECT_EQ(last, 0xFF336699u);
    std::free(got[0].pixels);
    // The element renders as no picture: an empty snapshot, with the line.
    cvn::testing::LogCapture logs;
    HELEMENT blank = surface("held-image-provider");
    factory.made->requestWhiteboardSnapshot(keep);
    loop.runPending();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].pixels, nullptr);
    EXPECT_TRUE(logs.contains(Log::FLT, "[WhiteboardController] image is invalid"));
    kit.removeElement(blank);
    kit.removeElement(he);
}

// The kit answers no rendering once the element is gone: the request is answered, empty, when the provider goes.
TEST_F(WhiteboardBehavioursTest, AProviderGoingWhileItRendersStillAnswersOnce) {
    HeldProviderFactory factory;
    HELEMENT he = surface("held-image-provider");
    kit.setPicture(he, 30, 20, 0xFF336699);
    int answers = 0;
    bool empty = false;
    factory.made->requestWhiteboardSnapshot([&](Meeting::IWhiteboardSnapshotProvider::WhiteboardSnapshot s) {
        ++answers;
        empty = s.pixels == nullptr;
        std::free(s.pixels);
    });
    kit.removeElement(he);
    loop.runPending();
    EXPECT_EQ(answers, 1);
    EXPECT_TRUE(empty);
}

}  // namespace WhiteboardBehavioursTest
