/*
 * Tests OM::Si2s, the object a page uses to choose what to share, over a real Si2sController. The
 * controller gets its monitors and windows from a test screen source through a capture thread and
 * a capture module, and its calls out are recorded by the fixture's owner. Tests pass loosely
 * typed script values in, then read the result back through getState() and getShareObject(), so
 * both directions of the conversion are covered. Two further tests leave out the controller or the
 * capture module.
 */
#include "OM/Meeting/Si2s.h"

#include "Si2sFixture.h"

#include "async/TaskList.h"

#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_screencapture/TestScreenSource.h"
#include "cvn_vzcapture/VZDesktopCaptureThread.h"

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace si2s_object_test {

using Meeting::Si2sController;
using sciter::value;
using Type = Si2sController::SharedObjectType;

// Keys come back in the map's own order, which lets a test check order as well as presence. A
// value without map items gives an empty list.
std::vector<std::string> keysOf(const value& map) {
    std::vector<std::string> keys;
    if (const auto* items = map.map_items()) {
        for (const auto& [key, v] : *items) keys.push_back(key);
    }
    return keys;
}

// Both parts are script values, so a test can pass a word, a number or undefined as the type.
value object(value type, value id) {
    value m = value::make_map();
    m.set_item("type", type);
    m.set_item("id", id);
    return m;
}

// The page's object over a selection controller on the capture test backend, two monitors with a window each.
class Si2sObjectTest : public ::testing::Test {
protected:
    // The steps depend on each other: the source factory is in place before the capture thread is
    // created, the module needs the thread's capture, and the controller reaches the module
    // through its services.
    void SetUp() override {
        VZDesktopCapture::setSourceFactoryForTesting([] {
            auto source = std::make_unique<cvn::screencapture::TestScreenSource>();
            // The monitors lie side by side, each 1000 wide. The windows are 300 wide and start at
            // x 100 and x 1100, so Editor spans 100 to 400 on the left monitor and Viewer 1100 to
            // 1400 on the right.
            source->monitorList = {{"Left", {0, 0, 1000, 800}}, {"Right", {1000, 0, 2000, 800}}};
            for (const auto& [id, title, x] : {std::tuple(1u, "Editor", 100), std::tuple(2u, "Viewer", 1100)}) {
                cvn::screencapture::TestScreenSource::Window w;
                w.info = {id, 100, "app", title, "/usr/bin/app", 0, {x, 10, x + 300, 310}, true};
                source->stack.push_back(w);
            }
            return source;
        });
        thread = VZDesktopCaptureThread::createInstance(nullptr, 40);
        VZDesktopCaptureThread::setGlobalCaptureThread(thread);
        module = boost::make_shared<si2s_fixture::CaptureModule>(thread->capture());
        Si2sController::Services services;
        // The member is read at each call, so the controller sees whatever module the fixture
        // holds then.
        services.capture = [this] { return module; };
        controller = std::make_shared<Si2sController>(&owner, services);
        controller->startup();
    }
    // Undoes SetUp from the top down: the controller goes first because it uses the module, and
    // the module goes before the capture thread it was built on. The global thread pointer is
    // cleared before the thread is destroyed, so it is not left dangling.
    void TearDown() override {
        controller->shutdown();
        controller.reset();
        async::force_clear();
        module.reset();
        VZDesktopCaptureThread::setGlobalCaptureThread(nullptr);
        VZDesktopCaptureThread::destroyInstance(thread);
        VZDesktopCapture::setSourceFactoryForTesting({});
    }

    // The chosen tile as "type/id", or "" with none.
    std::string chosen() {
        // Reads the page's state rather than the controller, so the conversion to script values is
        // tested too. The first selected tile wins.
        const value options = si2s.getState().get_item("shareOptions");
        for (size_t i = 0; i < options.length(); ++i) {
            const value o = options.get_item(i);
            if (o.get_item("selected").get_bool()) {
                return o.get_item("type").get_chars() + "/" + std::to_string(o.get_item("id").get_int64());
            }
        }
        return "";
    }

    cvn::mainloop::TestMainLoop loop;
    VZDesktopCaptureThread* thread = nullptr;
    boost::shared_ptr<si2s_fixture::CaptureModule> module;
    si2s_fixture::Owner owner;
    std::shared_ptr<Si2sController> controller;
    // The lookup reads the controller member at each call. That is why this object can be built
    // with the fixture, before SetUp creates the controller.
    OM::Si2s si2s{[this] { return controller; }};
};

TEST_F(Si2sObjectTest, StateAndMonitorsReachThePageInTheirKeyOrder) {
    controller->show(Si2sController::State::Mode::Start, "");
    const value state = si2s.getState();
    EXPECT_EQ(keysOf(state), (std::vector<std::string>{"mode", "view", "shareOptions", "paused", "soundSharingEnabled",
                                                       "autoSharingEnabled", "remoteName"}));
    EXPECT_EQ(state.get_item("mode").get_chars(), "start");
    EXPECT_EQ(state.get_item("view").get_chars(), "main");
    EXPECT_EQ(state.get_item("shareOptions").get_item(size_t(2)).get_item("type").get_chars(), "choose_apps");

    // Monitor ids count from 0 in the source's list, so 1 is "Right".
    const value monitor = si2s.getShareObject(object("monitor", 1));
    EXPECT_EQ(keysOf(monitor),
              (std::vector<std::string>{"type", "id", "name", "selected", "selectedAll", "sharedItems"}));
    EXPECT_EQ(monitor.get_item("name").get_chars(), "Right");
    // The size_t makes this a lookup by index; a plain 0 could also convert to a null string key.
    const value desktop = monitor.get_item("sharedItems").get_item(size_t(0));
    EXPECT_EQ(keysOf(desktop), (std::vector<std::string>{"type", "id", "name", "filename", "selected"}));
    EXPECT_EQ(desktop.get_item("type").get_chars(), "desktop");
    EXPECT_EQ(desktop.get_item("id"), value(-1));
    // The desktop entry comes first, then the windows on this monitor. Viewer is listed because
    // its x of 1100 falls within 1000 to 2000.
    EXPECT_EQ(monitor.get_item("sharedItems").get_item(size_t(1)).get_item("name").get_chars(), "Viewer");
    // -1 comes back as the desktop's id.
    si2s.selectShareObjectItem(object("monitor", 1), value(-1), value(true));
    // Here the type is given as the number 1, which names a monitor just as the word does.
    EXPECT_TRUE(
        si2s.getShareObject(object(1, 1)).get_item("sharedItems").get_item(size_t(0)).get_item("selected").get_bool());
    // An id written as text is 0: nothing of the right monitor is chosen, and the left one was cleared.
    si2s.selectShareObjectItem(object("monitor", 1), value("-1"), value(true));
    EXPECT_TRUE(si2s.getShareObject(object("monitor", 1)).get_item("selected").get_bool());
    // The text "1" does not pick window 1, so the left monitor ends with nothing chosen. The call
    // still drops the desktop chosen earlier on the right one.
    si2s.selectShareObjectItem(object("monitor", 0), value("1"), value(true));
    EXPECT_FALSE(si2s.getShareObject(object("monitor", 0)).get_item("selected").get_bool());
    EXPECT_FALSE(si2s.getShareObject(object("monitor", 1)).get_item("selected").get_bool());

    // Tiles without a share object.
    for (const char* tile : {"choose_apps", "whiteboard", "broadcaster", "Monitor"}) {
        // "Monitor" is in the list because type words are matched with their exact case.
        SCOPED_TRACE(tile);
        EXPECT_TRUE(si2s.getShareObject(object(tile, 0)).is_undefined());
    }
}

TEST_F(Si2sObjectTest, OptionTypesReadAsWordsOrCodes) {
    controller->show(Si2sController::State::Mode::Start, "");
    // The first three fields are what the page passes; the last is the tile expected to be
    // selected afterwards, in the form chosen() returns.
    struct Case {
        value type;
        value id;
        value selected;
        const char* chosen;
    };
    const Case cases[] = {
        {value("monitor"), value(1), value(true), "monitor/1"},
        {value(1), value(1), value(true), "monitor/1"},
        {value("whiteboard"), value(0), value(1), "whiteboard/0"},
        {value("Monitor"), value(1), value(true), ""},
        {value(9), value(0), value(true), ""},
        {value("monitor"), value(0), value("yes"), ""},
        {value(), value(), value(true), ""},
    };
    // The rows share one controller, so order matters. "Monitor" follows a selected whiteboard,
    // and its empty result shows that an unknown type clears the earlier choice. A selected flag
    // of 1 counts as true, while the text "yes" does not.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        si2s.selectOption(object(c.type, c.id), c.selected);
        EXPECT_EQ(chosen(), c.chosen);
    }
    // Not a map: every key absent.
    si2s.selectOption(object("monitor", 0), value(true));
    // The line above selects a real tile first, so an empty result here means the call cleared it.
    si2s.selectOption(value("monitor"), value(true));
    EXPECT_EQ(chosen(), "");
}

TEST_F(Si2sObjectTest, ActionAndViewTexts) {
    struct Case {
        value text;
        const char* call;
    };
    // Anything but the exact words stop, pause and resume ends as cancel, including another case,
    // an empty text, undefined and a number.
    const Case cases[] = {
        {value("stop"), "stop"}, {value("pause"), "pause"}, {value("resume"), "resume"}, {value("cancel"), "cancel"},
        {value(""), "cancel"},   {value("Stop"), "cancel"}, {value(), "cancel"},         {value(2), "cancel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // An action leaves the mode at none, so each round has to show the window again. The
        // owner's calls are cleared after that, which leaves just those made by the action.
        controller->show(Si2sController::State::Mode::Change, "");
        owner.calls.clear();
        si2s.action(c.text);
        EXPECT_EQ(owner.calls, (std::vector<std::string>{c.call, "window off"}));
        EXPECT_EQ(si2s.getState().get_item("mode").get_chars(), "none");
    }
    owner.calls.clear();
    // The mode is none after the last round, so even a valid action reaches the owner with
    // nothing.
    si2s.action(value("stop"));
    EXPECT_TRUE(owner.calls.empty());

    controller->show(Si2sController::State::Mode::Start, "");
    // Each unknown name follows a view other than main, so reading "main" shows a fall back to it
    // and not a view left unchanged.
    for (const auto& [text, view] :
         {std::pair("choose_apps", "choose_apps"), std::pair("broadcaster", "broadcaster"),
          std::pair("gallery", "main"), std::pair("choose_apps", "choose_apps"), std::pair("", "main")}) {
        si2s.openView(value(text));
        EXPECT_EQ(si2s.getState().get_item("view").get_chars(), view);
    }
    // A non-zero number switches the setting on, as true would.
    si2s.setSoundSharingEnabled(value(1));
    si2s.setAutoSharingEnabled(value(false));
    EXPECT_TRUE(si2s.getState().get_item("soundSharingEnabled").get_bool());
    EXPECT_FALSE(si2s.getState().get_item("autoSharingEnabled").get_bool());
}

TEST(Si2sObjectOutsideMeetingTest, EveryMethodIsUndefinedAndDoesNothing) {
    cvn::mainloop::TestMainLoop loop;
    // Covers both ways to have no controller: a lookup that returns null, and an empty lookup that
    // must not be called at all.
    for (const bool withLookup : {false, true}) {
        OM::Si2s si2s(withLookup ? OM::Si2s::Lookup([] { return std::shared_ptr<Si2sController>(); })
                                 : OM::Si2s::Lookup());
        EXPECT_TRUE(si2s.getState().is_undefined());
        EXPECT_TRUE(si2s.getShareObject(object("monitor", 0)).is_undefined());
        // These calls have no result to compare; the test passes if they return normally.
        si2s.selectOption(object("monitor", 0), value(true));
        si2s.selectShareObject(object("monitor", 0), value(true));
        si2s.selectShareObjectItem(object("monitor", 0), value(1), value(true));
        si2s.action(value("start"));
        si2s.openView(value("main"));
        si2s.setSoundSharingEnabled(value(true));
        si2s.setAutoSharingEnabled(value(true));
    }
}

TEST(Si2sObjectEmptyListTest, AnEmptyOptionListIsUndefined) {
    cvn::mainloop::TestMainLoop loop;
    si2s_fixture::Owner owner;
    auto controller = std::make_shared<Si2sController>(&owner, Si2sController::Services());
    controller->startup();  // no capture module: nothing is listed
    OM::Si2s si2s([controller] { return controller; });
    const value state = si2s.getState();
    // The state is still a full map when nothing is listed; a page has to expect undefined instead
    // of an empty array for the tiles.
    EXPECT_TRUE(state.is_map());
    EXPECT_TRUE(state.get_item("shareOptions").is_undefined());
    controller->shutdown();
}

}  // namespace si2s_object_test
