/*
 * Checks the settings object that pages use, covering its state, the choice of panel and the
 * panels it hands out. Calls go by method name to an object over a real SettingsController, and
 * results are read back through getState or from the controller. The last test takes the object
 * from ScriptOM instead, which must hand out one and the same object on each read.
 */
#include "OM/Settings/Settings.h"

#include "OM/ScriptOM.h"

#include "Composition/Composition.h"
#include "cvn_platform_uikit/Backend.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using sciter::value;
using Kit = cvn::uikit::Kit;
using Controller = Settings::SettingsController;

// Supplies a single service, whose answer stays empty in these tests, and leaves the others unset.
// The controller is shared with the tests, so they can compare it with what scripts see.
class SettingsObjectTest : public ::testing::Test {
protected:
    SettingsObjectTest() {
        Settings::Services s;
        s.webConfigAction = [this] { return action; };
        controller = std::make_shared<Controller>(std::move(s));
        object = new OM::Settings(controller);
    }
    ~SettingsObjectTest() override {
        object = nullptr;
        ScriptOM::settingsController = nullptr;
        Application::resetForTesting();
    }
    value call(const char* method, std::vector<value> args = {}) { return Kit::callMethod(object.ptr(), method, args); }

    std::string action;
    std::shared_ptr<Controller> controller;
    sciter::om::hasset<OM::Settings> object;
};

// Pins the keys and their order at both levels. The panel key is present from the start but
// undefined until something is shown.
TEST_F(SettingsObjectTest, StateBeforeAnySubscription) {
    const value state = call("getState");
    std::vector<std::string> keys;
    for (const auto& [key, v] : *state.map_items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"disabled", "panel", "pinVisible", "subscriptionUpdating",
                                              "logoutDisabled", "security", "hasUpdate"}));
    EXPECT_TRUE(state.get_item("panel").is_undefined());
    std::vector<std::string> security;
    for (const auto& [key, v] : *state.get_item("security").map_items()) security.push_back(key);
    EXPECT_EQ(security, std::vector<std::string>{"passwordUpdating"});
}

TEST_F(SettingsObjectTest, ShowTakesPanelNames) {
    struct Case {
        value name;
        std::string shown;
    };
    // Names match exactly, so "Security" is not "security", and whatever is not a known name
    // selects general. The empty name follows meeting_settings to show that a bad name moves to
    // general and does not leave the earlier panel in place. The updates row stays last because
    // the snapshot check below expects it.
    const std::vector<Case> cases{
        {value("security"), "security"}, {value("meeting_settings"), "meeting_settings"},
        {value(""), "general"},          {value("Security"), "general"},
        {value(7), "general"},           {value(), "general"},
        {value("updates"), "updates"},
    };
    for (const auto& c : cases) {
        call("show", {c.name});
        std::string shown;
        call("getState").get_item("panel").to_string(&shown);
        EXPECT_EQ(shown, c.shown) << c.name.to_json_literal();
    }
    // A snapshot: later changes do not alter a state already read.
    const value before = call("getState");
    call("show", {value("audio")});
    EXPECT_EQ(before.get_item("panel").get_chars(), "updates");
}

// Unlike show, panel does not fall back to general: an unknown or empty name gives undefined. The
// phone tab is also undefined, as this fixture sets no source for it.
TEST_F(SettingsObjectTest, PanelsOutsideThisBuildAreUndefined) {
    for (const char* name : {"phone", "Security", ""}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(call("panel", {value(name)}).is_undefined());
    }
    EXPECT_TRUE(call("panel", {value("general")}).is_asset());
    EXPECT_TRUE(call("panel", {value("updates")}).is_asset());
    EXPECT_TRUE(call("panel", {value("video")}).is_asset());
}

TEST_F(SettingsObjectTest, ScriptOMHandsOutOneObjectOverTheController) {
    sciter::om::hasset<ScriptOM> root = new ScriptOM();
    // Read before the source is set, then again on the same root, so an undefined answer must not
    // be remembered.
    EXPECT_TRUE(Kit::getProperty(root.ptr(), "settings").is_undefined());
    ScriptOM::settingsController = [this] { return controller; };
    const value settings = Kit::getProperty(root.ptr(), "settings");
    ASSERT_TRUE(settings.is_asset());
    EXPECT_EQ(settings.get_asset(), Kit::getProperty(root.ptr(), "settings").get_asset());
    Kit::callMethod(settings.get_asset(), "show", {value("advanced")});
    EXPECT_EQ(controller->getState().panel, Controller::advanced);
    // Released here, while the source and the application it was used with are still in place.
    root = nullptr;
}

}  // namespace
