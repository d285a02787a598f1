/*
 * Checks the adaptor with a small controller and a script object built on it. Calls go through the
 * kit by method name, as a script's would, so the passport and the conversion of the state record
 * are covered too. One test changes the state between two calls, the other follows the
 * controller's lifetime through a weak pointer.
 */
#include "OM/Values/ControllerAdaptor.h"

#include "cvn_platform_uikit/Backend.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace Demo {

struct State {
    std::string currentScreen = "home";
    bool loggedIn = false;
};

class DemoController {
public:
    State getState() const { return state; }
    State state;
};

}  // namespace Demo

// Lists the fields that toValue walks; their names become the keys of the map.
BOOST_FUSION_ADAPT_STRUCT(Demo::State, currentScreen, loggedIn)

namespace {

class DemoObject : public OM::ControllerAdaptor<DemoObject, Demo::DemoController> {
public:
    using ControllerAdaptor::ControllerAdaptor;
    som_passport_t* asset_get_passport() const override {
        // One static definition serves all DemoObject instances. callMethod finds "getState" by
        // the name given here.
        static sciter::om::passport_def def("Demo", {sciter::om::method<&DemoObject::getState>("getState")}, {});
        return def.get();
    }
};

TEST(ControllerAdaptorTest, GetStateBuildsAFreshMapOnEveryCall) {
    auto controller = std::make_shared<Demo::DemoController>();
    sciter::om::hasset<DemoObject> object(new DemoObject(controller));

    const sciter::value first = cvn::uikit::Kit::callMethod(object.ptr(), "getState", {});
    EXPECT_EQ(sciter::value("home"), first.get_item("currentScreen"));
    EXPECT_EQ(sciter::value(false), first.get_item("loggedIn"));

    // The test and the object share one controller, so this change shows in the next call.
    controller->state = {"meeting", true};
    const sciter::value second = cvn::uikit::Kit::callMethod(object.ptr(), "getState", {});
    EXPECT_EQ(sciter::value("meeting"), second.get_item("currentScreen"));
    EXPECT_EQ(sciter::value(true), second.get_item("loggedIn"));
    EXPECT_EQ(sciter::value("home"), first.get_item("currentScreen"));  // the first map is its own
}

TEST(ControllerAdaptorTest, KeepsTheControllerAliveWhileHeld) {
    auto controller = std::make_shared<Demo::DemoController>();
    std::weak_ptr<Demo::DemoController> weak = controller;
    sciter::om::hasset<DemoObject> object(new DemoObject(controller));
    // From here the object is the controller's only owner.
    controller.reset();
    {
        const sciter::value scriptRef = sciter::value::wrap_asset(object.ptr());
        object = nullptr;
        EXPECT_FALSE(weak.expired());  // a script still holds the object
    }
    // The end of the block released the last reference to the object, and the controller went with
    // it.
    EXPECT_TRUE(weak.expired());
}

}  // namespace
