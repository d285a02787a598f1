// The background choice as the pages call it: each script method reaches the controller with its argument, and the
// state and error text read back as the controller holds them.
#include "OM/Settings/VirtualBackground.h"

#include "OM/ScriptOM.h"

#include "Composition/Composition.h"
#include "Utils/Signals/SignalSlots.h"
#include "Video/IVideoAddonController.h"

#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_uikit/Backend.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace virtual_background_object_test {

using sciter::value;
using Kit = cvn::uikit::Kit;
namespace fs = std::filesystem;

// Reports an add-on that is already installed and idle, so the tests need no install phase. The
// counters show whether a script call got as far as the installer.
class InstalledAddon final : public Video::IAddonInstaller {
public:
    bool isInstalled() override { return true; }
    bool isLoading() override { return false; }
    bool isLaunching() override { return false; }
    void cancel() override { ++cancels; }
    bool updateAddon(bool) override {
        ++updates;
        return true;
    }
    int cancels = 0;
    int updates = 0;
};

// Keeps each applied effect as "type:path", so one string comparison checks both parts; blur,
// which has no picture, is recorded as "2:".
class RecordingAddon final : public Video::IVideoAddonController {
public:
    bool isVisible() const override { return true; }
    bool isAllowed() const override { return true; }
    bool applyEffect(const Video::Effect& e) override {
        applied.push_back(std::to_string(e.type) + ":" + e.path);
        return true;
    }
    // Like the real one, a stop always reports stopped.
    void stopAddon() override { m_signals.stopped(); }
    Video::VideoAddonSignals& signals() override { return m_signals; }
    std::vector<std::string> applied;

private:
    Video::VideoAddonSignals m_signals;
};

class VirtualBackgroundObjectTest : public ::testing::Test {
protected:
    VirtualBackgroundObjectTest() {
        // mkdtemp overwrites the X characters in place, so the pattern has to be a writable array.
        // Each test gets a folder of its own.
        char pattern[] = "/tmp/cvn_vb_om_XXXXXX";
        m_root = ::mkdtemp(pattern);
        fs::create_directories(m_root / "default");
        // One picture under "default" and one directly in the folder give the two kinds of tile:
        // built-in and the user's own.
        std::ofstream(m_root / "default" / "beach.png") << "png";
        std::ofstream(m_root / "1234.jpg") << "jpg";
        Video::VirtualBackgroundServices s;
        s.installer = installer;
        s.addon = addon;
        s.folder = m_root.string();
        s.readChoice = [this] { return stored; };
        s.storeChoice = [this](const std::string& id) { stored = id; };
        s.translate = [](const std::string& text) { return text; };
        // Work meant for the main thread runs at once, inside the call, so a test can check its
        // result on the next line without turning the loop.
        s.toMainThread = [](std::function<void()> fn) { fn(); };
        controller = std::make_shared<Video::VirtualBackgroundController>(std::move(s));
        controller->initialize();
        ScriptOM::virtualBackgroundController = [this] { return controller; };
        root = new ScriptOM();
        object = Kit::getProperty(root.ptr(), "virtualBackground");
    }
    ~VirtualBackgroundObjectTest() override {
        // The cached object and the root are released before the hook and the controller they were
        // reached through. The hook then gets back a supplier of the shared controller, not null,
        // and the folder is deleted once the fixture has dropped its controller.
        object = value();
        root = nullptr;
        ScriptOM::virtualBackgroundController = [] { return Video::getVirtualBackgroundController(); };
        controller.reset();
        fs::remove_all(m_root);
        Application::resetForTesting();
    }

    value call(const char* method, std::vector<value> args = {}) {
        return Kit::callMethod(object.get_asset(), method, args);
    }

    cvn::mainloop::TestMainLoop loop;
    fs::path m_root;
    // Stands in for the saved preference: the controller reads and writes it through the two
    // lambdas, so a test can see what would be kept.
    std::string stored;
    std::shared_ptr<InstalledAddon> installer = std::make_shared<InstalledAddon>();
    std::shared_ptr<RecordingAddon> addon = std::make_shared<RecordingAddon>();
    std::shared_ptr<Video::VirtualBackgroundController> controller;
    sciter::om::hasset<ScriptOM> root;
    value object;
};

TEST_F(VirtualBackgroundObjectTest, TheStateReadsTheTilesAndTheChoiceAsTheControllerHoldsThem) {
    ASSERT_TRUE(object.is_asset());
    // A second read of the property must give the same asset, which is why the fixture can fetch
    // it once and keep it.
    EXPECT_EQ(object.get_asset(), Kit::getProperty(root.ptr(), "virtualBackground").get_asset());
    call("UIUpdateVirtualBackgroundState");
    controller->UIUpdateVirtualBackground();
    const value s = call("getState");
    const std::string builtIn = (m_root / "default" / "beach.png").string();
    const std::string own = (m_root / "1234.jpg").string();
    // The built-in tile comes before the user's own, and each tile carries its full path twice, as
    // the effect and as the image to show.
    EXPECT_EQ(s.get_item("tiles").to_json_literal(), R"([{"isCustom":false,"effect":")" + builtIn + R"(","img_url":")" +
                                                         builtIn + R"("},{"isCustom":true,"effect":")" + own +
                                                         R"(","img_url":")" + own + R"("}])");
    EXPECT_EQ(s.get_item("selected").get_chars(), "none");
    EXPECT_TRUE(s.get_item("ready").get_bool());
    EXPECT_FALSE(s.get_item("disabled").get_bool());
    EXPECT_EQ(s.get_item("install_progress").to_json_literal(), "0");
    EXPECT_FALSE(s.get_item("not_supported").get_bool());
    ASSERT_NE(s.map_items(), nullptr);
    // Pins the number of keys in the state, so a field added or dropped there has to be matched
    // here.
    EXPECT_EQ(s.map_items()->size(), 10u);
}

TEST_F(VirtualBackgroundObjectTest, EachMethodReachesTheControllerWithItsArgument) {
    // The steps below form one sequence on a single controller, and later counts depend on earlier
    // steps: two tiles at first, three after the add, two after the removal.
    controller->UIUpdateVirtualBackground();
    const std::string own = (m_root / "1234.jpg").string();

    EXPECT_TRUE(call("selectVirtualBackground", {value("blur")}).is_undefined());
    // Exactly one effect was applied.
    EXPECT_EQ(addon->applied, std::vector<std::string>{"2:"});
    EXPECT_EQ(controller->getState().selected, "blur");
    EXPECT_EQ(stored, "blur");

    // A picture of the user's own goes into the folder under its hashed name and becomes a tile.
    const fs::path picked = m_root.parent_path() / (m_root.filename().string() + "-Beach.PNG");
    // The source lies beside the folder, not in it, so the third tile can only come from the
    // controller's copy. Its name starts with the unique folder name to keep parallel runs apart,
    // and the upper-case extension has to be accepted too.
    std::ofstream(picked) << "png";
    call("addCustomVirtualBackground", {value(picked.string())});
    EXPECT_TRUE(controller->getState().ui_started);
    EXPECT_EQ(controller->getState().tiles.size(), 3u);
    fs::remove(picked);

    call("removeCustomVirtualBackground", {value(own)});
    // Removing a tile also deletes its picture from disk; the list alone would not show that.
    EXPECT_FALSE(fs::exists(own));
    EXPECT_EQ(controller->getState().tiles.size(), 2u);

    // An add-on failure's words come back as the page's error text; reinstalling clears the code.
    addon->signals().error(Video::LaunchFailed);
    // The page sees a plain number for the failure, 2 for a failed launch, and asks for the words
    // separately.
    EXPECT_EQ(controller->getState().error, 2);
    const value message = call("getErrorMessage");
    ASSERT_TRUE(message.is_string());
    EXPECT_EQ(message.get_chars(), controller->errorMessage());
    EXPECT_FALSE(controller->errorMessage().empty());
    call("reinstallAddon");
    EXPECT_EQ(controller->getState().error, 0);
    // Reinstalling went through the installer exactly once, besides clearing the error.
    EXPECT_EQ(installer->updates, 1);

    call("cancelInstall");
    EXPECT_EQ(installer->cancels, 1);
    // After a cancel the choice reads "none", although blur was selected at the start of this
    // test.
    EXPECT_EQ(controller->getState().selected, "none");
}

}  // namespace virtual_background_object_test
