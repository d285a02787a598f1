/*
 * Checks the script object that pages read as "videoDevices", using a real controller fed by an
 * in-memory camera list. The fixture builds the controller, hands it to ScriptOM through a static
 * hook, then reads properties and calls methods by name, as script does. Results are checked both
 * in the returned script values and in the controller's own state. The hook is shared by the whole
 * process, so the fixture clears it on the way out.
 */
#include "OM/Settings/VideoDevices.h"

#include "OM/ScriptOM.h"

#include "Composition/Composition.h"
#include "Meeting/Events/MeetingEvents.h"
#include "async/TaskList.h"

#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_uikit/Backend.h"
#include "cvn_testing/app/FakeMeetingSdk.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace VideoDevicesObjectTest {

using sciter::value;
using Kit = cvn::uikit::Kit;

// Changing the list tells nobody; a test must call notifyVideoDevicesChanged() afterwards for the
// controller to see it.
class Cameras final : public Devices::DevicesMonitor {
public:
    std::vector<vz::ViE::Device> getVideoDevices() const override { return list; }
    std::vector<vz::ViE::Device> list;
};

// The real controller over two listed cameras, reached from the root as the pages reach it.
class VideoDevicesObjectTest : public ::testing::Test {
protected:
    VideoDevicesObjectTest() {
        // The quotes inside the first name make the state test cover JSON escaping as well.
        cameras->list = {vz::ViE::Device("cam-a", "Front \"HD\""), vz::ViE::Device("cam-b", "Desk")};
        Video::VideoDevicesController::Environment env;
        env.video = [this]() -> rz::meeting::MeetingVideoFeature* { return &feature; };
        env.monitor = [this] { return std::static_pointer_cast<Devices::DevicesMonitor>(cameras); };
        env.openPrivacySettings = [this] { ++privacyOpened; };
        env.listenVideo = events.video.listening();
        env.notifyUI = false;
        controller = std::make_shared<Video::VideoDevicesController>(env);
        controller->start();
        ScriptOM::videoDevicesController = [this] { return controller; };
        root = new ScriptOM();
    }
    ~VideoDevicesObjectTest() override {
        // The script root goes first, then the hook, whose lambda captures this fixture. The
        // controller is stopped while the feature and events it was given still exist, since
        // members outlive the destructor body.
        root = nullptr;
        ScriptOM::videoDevicesController = nullptr;
        controller->stop();
        async::force_clear();
        Application::resetForTesting();
    }

    value object() { return Kit::getProperty(root.ptr(), "videoDevices"); }
    value call(const char* method, std::vector<value> args = {}) {
        return Kit::callMethod(object().get_asset(), method, args);
    }

    cvn::mainloop::TestMainLoop loop;
    Meeting::MeetingEvents events;
    cvn::testing::FakeVideoFeature feature;
    std::shared_ptr<Cameras> cameras = std::make_shared<Cameras>();
    int privacyOpened = 0;
    std::shared_ptr<Video::VideoDevicesController> controller;
    sciter::om::hasset<ScriptOM> root;
};

TEST_F(VideoDevicesObjectTest, TheStateReadsInItsKeyOrder) {
    ASSERT_TRUE(object().is_asset());
    EXPECT_EQ(object().get_asset(), object().get_asset());
    // Two cameras give three entries: the "auto" entry comes first and borrows the name of the
    // first camera.
    EXPECT_EQ(call("getState").to_json_literal(),
              R"({"ready":true,"devicesList":[{"name":"Automatically selected - Front \"HD\"","id":"auto"},)"
              R"({"name":"Front \"HD\"","id":"cam-a"},{"name":"Desk","id":"cam-b"}],"currentDeviceId":"auto",)"
              R"("captureInProgress":false,"captureStarted":false,"permissionsGranted":true})");
    EXPECT_TRUE(call("hasDevices").get_bool());

    cameras->list.clear();
    cameras->notifyVideoDevicesChanged();
    const value state = call("getState");
    // With no cameras the list member is undefined rather than an empty array, while the choice
    // stays "auto".
    EXPECT_TRUE(state.get_item("devicesList").is_undefined());
    EXPECT_EQ(state.get_item("ready"), value(false));
    EXPECT_EQ(state.get_item("currentDeviceId"), value("auto"));
    EXPECT_FALSE(call("hasDevices").get_bool());
}

TEST_F(VideoDevicesObjectTest, CallsReachTheController) {
    struct Case {
        std::vector<value> args;
        std::string current;
    };
    // The cases share one controller, so order matters: an unlisted id and the number 7 keep
    // "cam-b", and a call without arguments keeps "auto".
    const Case cases[] = {
        {{value("cam-b")}, "cam-b"}, {{value("cam-none")}, "cam-b"},  // not listed: nothing changes
        {{value(7)}, "cam-b"},       {{value("auto")}, "auto"},      {{}, "auto"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(call("selectDevice", c.args).is_undefined());
        EXPECT_EQ(controller->getState().currentDeviceId, c.current);
    }
    EXPECT_TRUE(call("openSystemPreferences").is_undefined());
    EXPECT_EQ(privacyOpened, 1);
}

// Uses no fixture, so the hook holds no controller here, even when fixture tests ran earlier in
// the process.
TEST(VideoDevicesObjectAbsentTest, WithoutTheControllerTheObjectIsUndefined) {
    cvn::mainloop::TestMainLoop loop;
    sciter::om::hasset<ScriptOM> root = new ScriptOM();
    EXPECT_TRUE(Kit::getProperty(root.ptr(), "videoDevices").is_undefined());
}

}  // namespace VideoDevicesObjectTest
