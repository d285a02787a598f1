/*
 * Checks the screen object that script uses, over a real ScreenController. Calls go in by method
 * name, and the tests look either at the map from getState or at the controller's own state to see
 * what they did. Opening a settings panel is the one service wired up; it records the panel number
 * in the fixture. Dialogs are opened from both sides, by script and by the controller, and
 * answered by script.
 */
#include "OM/Screen.h"

#include "Platform/linux/Composition.h"

#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_uikit/Backend.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using sciter::value;

class ScreenObjectTest : public ::testing::Test {
protected:
    ScreenObjectTest() {
        Screen::ScreenServices s;
        // Records the number that the controller passes on, so a panel name can be checked after
        // it has gone through both the object and the controller.
        s.showSettingsPanel = [this](int panel) { panels.push_back(panel); };
        controller = std::make_shared<Screen::ScreenController>(std::move(s));
        controller->initialize();
        object = new OM::Screen(controller);
    }
    // The script object goes first, then the fixture's controller, and the application is reset
    // after both. The loop is a member and outlives all three.
    ~ScreenObjectTest() override {
        object = nullptr;
        controller.reset();
        Application::resetForTesting();
    }
    value call(const char* method, std::vector<value> args = {}) {
        return cvn::uikit::Kit::callMethod(object.ptr(), method, args);
    }
    // Keeps the map's own order. For a value that is not a map it gives an empty list.
    static std::vector<std::string> keys(const value& map) {
        std::vector<std::string> out;
        if (const auto* items = map.map_items())
            for (const auto& [key, v] : *items) out.push_back(key);
        return out;
    }

    cvn::mainloop::TestMainLoop loop;
    std::vector<int> panels;
    std::shared_ptr<Screen::ScreenController> controller;
    sciter::om::hasset<OM::Screen> object;
};

TEST_F(ScreenObjectTest, StateMapHasThePublishedKeysInOrderAndRecordsOnlyWhenHeld) {
    const std::vector<std::string> base{
        "currentScreen",      "loggedIn",           "mainWindowShown",  "si2sWindowShown", "reportIssueWindowShown",
        "frontendModalShown", "dialpadWindowShown", "proxyWindowShown", "settingsShown",   "sidebarShown",
        "incomingCallShown",  "phoneIncomingCall",  "chatIncomingCall"};
    EXPECT_EQ(keys(call("getState")), base);

    // The security code is shown before the modal box, yet modalBox comes first in the map: the
    // key order is fixed and does not follow the order of events.
    controller->showSecurityCode({true, false});
    call("showModalBox", {value("T"), value("**m**")});
    const value state = call("getState");
    std::vector<std::string> withRecords = base;
    withRecords.push_back("modalBox");
    withRecords.push_back("securityCode");
    EXPECT_EQ(keys(state), withRecords);
    EXPECT_EQ(state.get_item("currentScreen"), value("security_code"));
    const value box = state.get_item("modalBox");
    EXPECT_EQ(keys(box), (std::vector<std::string>{"type", "commonBoxType", "title", "message", "object_id"}));
    EXPECT_EQ(box.get_item("type"), value("common"));
    // Script gave just a title and a message; "common" and "ok" are what showModalBox fills in.
    EXPECT_EQ(box.get_item("commonBoxType"), value("ok"));
    EXPECT_EQ(box.get_item("title"), value("T"));
}

TEST_F(ScreenObjectTest, ScriptCallsReachTheController) {
    call("goToScreen", {value("phone")});
    EXPECT_EQ(controller->getState().currentScreen, Screen::ScreenController::phone);
    // Names are case sensitive, and an unknown one leads to the home screen. Having gone to phone
    // first makes that change visible.
    call("goToScreen", {value("Phone")});
    EXPECT_EQ(controller->getState().currentScreen, Screen::ScreenController::home);

    struct Case {
        value panel;
        int expected;
    };
    // Known names map to their panel numbers, 10 and 6 here. Undefined and the wrongly cased
    // "Audio" still open the settings, with panel 0.
    for (const Case& c :
         {Case{value("updates"), 10}, Case{value("meeting_settings"), 6}, Case{value(), 0}, Case{value("Audio"), 0}}) {
        // Cleared so that the size check means exactly one request per call.
        panels.clear();
        call("showSettings", {c.panel});
        ASSERT_EQ(panels.size(), 1u);
        EXPECT_EQ(panels[0], c.expected);
    }

    std::string answer;
    // The callback receives the text that script sends as the answer, and answering also removes
    // the box from the state.
    controller->confirm("?", [&](const std::string& a) { answer = a; });
    call("modalBoxResponse", {value("yes")});
    EXPECT_EQ(answer, "yes");
    EXPECT_FALSE(controller->getState().modalBox.has_value());

    // The number 1 counts as true here.
    call("setFrontendModalState", {value(1)});
    EXPECT_TRUE(controller->getState().frontendModalShown);
    EXPECT_EQ(call("closeMainWindowRequest"), value(false));  // a page dialog is open
    // 12 is taken as the numeric value of ModalBox::about.
    call("testShowModal", {value(12)});
    EXPECT_TRUE(controller->hasModalShown(Screen::ModalBox::about));
    EXPECT_EQ(call("getCurrentBanner"), value(""));
}

}  // namespace
