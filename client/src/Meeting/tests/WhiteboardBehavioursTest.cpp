/*
 * Feeds synthetic mouse input and element removal to the whiteboard behaviours, then checks the
 * painter's pixels, the tracked calls and the log. The fixture installs a lookup that hands out
 * its controller, so elements made by surface() act on the same controller and painter that the
 * tests inspect.
 */
#include "Meeting/WhiteboardBehaviours.h"

#include "Meeting/MeetingEvents.h"
#include "Meeting/WhiteboardController.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_uikit/TestKit.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/RecordingScreenFeature.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace WhiteboardBehavioursTest {

using Tool = Meeting::WhiteboardController::State::Tool;

class Page : public sciter::window {
public:
    Page() : sciter::window(SW_MAIN) { bind(); }
};

// The surface's behaviours over a presenter's whiteboard with the pen chosen, on the kit's test backend.
class WhiteboardBehavioursTest : public ::testing::Test {
protected:
    // Naming the two factory objects makes the linker bring in the code that defines them, which
    // it could otherwise leave out of a static library.
    void SetUp() override {
        (void)&sciter::whiteboard_factory_instance;
        (void)&sciter::image_provider_factory_instance;
        Meeting::WhiteboardController::Services services;
        services.screen = [this] { return &feature; };
        services.ownerMode = [] { return int32_t(Meeting::WhiteboardController::kPresentingWhiteboard); };
        // The third argument is dropped, so a tracked call reads like "track start_draw
        // whiteboard".
        services.trackInMeeting = [this](const std::string& a, const std::string& l, const std::string&) {
            log.record("track " + a + " " + l);
        };
        services.events = &events;
        controller = std::make_shared<Meeting::WhiteboardController>(services);
        controller->startup({}, 0);
        feature.presenter = true;
        painter = RefObj::Ptr<WhiteBoard::Painter>(new WhiteBoard::LocalPainter(1, 5, 64, 48, 0xFFFFFFFF));
        controller->screenSharingRequestedPainterReady(painter);
        controller->setTool(Tool::Pen);
        Meeting::setWhiteboardBehaviourLookup([this] { return controller; });
    }
    void TearDown() override {
        // The lookup captures this fixture, so it is replaced before the controller shuts down and
        // the fixture goes.
        Meeting::setWhiteboardBehaviourLookup({});
        controller->shutdown();
    }

    // Any colour but white counts as ink; the mask ignores the top byte. Coordinates are not
    // checked and must lie inside the painter's image.
    bool inked(int x, int y) {
        Utils::LockGuard lock(painter->image.lock);
        const auto* row = reinterpret_cast<const uint32_t*>(painter->image.pixels.row(y));
        return (row[x] & 0xFFFFFF) != 0xFFFFFF;
    }
    HELEMENT surface(const char* behaviour) { return kit.addElement(page->get_hwnd(), {behaviour}); }

    // Members are destroyed in reverse order: page goes before kit and loop, and log must stay
    // ahead of feature, which is built on it.
    cvn::mainloop::TestMainLoop loop;
    cvn::uikit::TestKit kit;
    sciter::om::hasset<Page> page{new Page()};
    cvn::testing::CallLog log;
    cvn::testing::RecordingScreenFeature feature{log};
    Meeting::MeetingEvents events;
    std::shared_ptr<Meeting::WhiteboardController> controller;
    RefObj::Ptr<WhiteBoard::Painter> painter;
};

TEST_F(WhiteboardBehavioursTest, TheMouseDrawsWhereItIsAndAPointerOutsideEndsAtTheEdge) {
    HELEMENT he = surface("whiteboard");
    ASSERT_NE(he, nullptr);
    EXPECT_TRUE(kit.mouse(he, MOUSE_DOWN, 10, 10));
    EXPECT_TRUE(kit.mouse(he, MOUSE_MOVE, 40, 10));
    // The pointer leaves through the top, so ink is expected up x = 40 from y = 10 to the edge;
    // (40, 1) lies on that stretch.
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
    // A stroke still held at (20, 5) would run down to (20, 40) and ink (20, 30), the point
    // checked below.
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
    // The capture accumulates, so this absence has to be checked before the second request, which
    // logs that very line.
    EXPECT_FALSE(logs.contains(Log::FLT, "no image providers yet"));
    kit.removeElement(he);
    controller->getWhiteboardSnapshot();
    EXPECT_TRUE(logs.contains(Log::FLT, "no image providers yet"));
}

}  // namespace WhiteboardBehavioursTest
