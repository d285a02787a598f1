// The settings window's phone tab object: what it reads from the phone at each read, what its calls reach, and the
// country lists as the page receives them.
#include "OM/Settings/Settings.h"

#include "Application/App.h"
#include "Composition/Composition.h"
#include "Phone/IPhoneController.h"
#include "Preferences/Record/Preferences.h"
#include "WebAPI/Data/WebData.h"

#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_uikit/Backend.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace phone_panel_object_test {

using sciter::value;
using Kit = cvn::uikit::Kit;

// Hands out its state by reference, so a test edits the fields directly and the panel's next read
// must show them. The other answers are fixed.
class PanelPhone final : public Phone::IPhoneController {
public:
    State& getState() override { return state; }
    bool isPhoneReady() override { return true; }
    void showDialer(const std::string&) override {}
    std::shared_ptr<Phone::IncomingCall> getIncomingCall() override { return nullptr; }
    State state;
};

// Puts a fake phone and recording functions behind the phone tab. The settings object is not made
// here but by makeSettings, because each test chooses the web site address first.
class PhonePanelObjectTest : public ::testing::Test {
protected:
    PhonePanelObjectTest() {
        phone.state.number = "+1 555-0199";
        phone.state.level = 3;
        phone.state.rate = "international";
        // Every function captures the fixture and looks at its members when called, so later
        // changes to them reach the panel without new wiring.
        auto source = std::make_shared<OM::PhonePanelSource>();
        source->phone = [this]() -> Phone::IPhoneController* { return &phone; };
        source->copyToClipboard = [this](const std::string& text) { calls.push_back("copy " + text); };
        source->ringingEnabled = [this] { return ringing; };
        // Flips the same flag that ringingEnabled reads, so a change made by the page can be read
        // straight back.
        source->enableRinging = [this](bool on) {
            ringing = on;
            calls.push_back(std::string("ringing ") + (on ? "on" : "off"));
        };
        source->upgradePhone = [this] { calls.push_back("upgrade"); };
        source->loadCountryList = [this] { calls.push_back("load countries"); };
        // A null pointer stands for lists that have not been loaded yet.
        source->countryList = [this] { return countries; };
        source->settingURL = [] { return std::string("https://site.example/signed/phone"); };
        source->termsOfServiceURL = [] { return std::string("https://www.site.example/terms-of-service"); };
        OM::Settings::programPhonePanel = source;
    }
    ~PhonePanelObjectTest() override {
        // The settings object goes first, while the source and the phone it points to are still
        // there. The static source is then dropped because its functions refer to this fixture.
        settings = nullptr;
        OM::Settings::programPhonePanel = nullptr;
        Application::resetForTesting();
    }

    // Builds the controller over the fixture's preferences and counts saves instead of storing
    // anything. A second call replaces both controller and settings object, and picks up the
    // programPhonePanel set at that moment.
    void makeSettings(std::string webSite) {
        Settings::Services s;
        s.preferences = [this]() -> Application::Preferences& { return prefs; };
        s.savePreferences = [this] { ++saves; };
        s.proxyURL = [] { return std::string(); };
        s.webSiteBase = std::move(webSite);
        controller = std::make_shared<Settings::SettingsController>(std::move(s));
        controller->initialize();
        settings = new OM::Settings(controller);
    }
    // Asks for the panel by name on each use, so no test holds on to a panel from an earlier
    // settings object.
    som_asset_t* panel() { return Kit::callMethod(settings.ptr(), "panel", {value("phone")}).get_asset(); }
    value call(const char* method, std::vector<value> args = {}) { return Kit::callMethod(panel(), method, args); }
    value get(const char* property) { return Kit::getProperty(panel(), property); }
    static std::string text(const value& v) {
        std::string s;
        sciter::getter(v, &s);
        return s;
    }

    cvn::mainloop::TestMainLoop loop;
    PanelPhone phone;
    bool ringing = true;
    std::shared_ptr<const web::SoftphoneCountries> countries;
    std::vector<std::string> calls;
    Application::Preferences prefs;
    int saves = 0;
    std::shared_ptr<Settings::SettingsController> controller;
    sciter::om::hasset<OM::Settings> settings;
};

// Reads all properties, changes the phone, and reads again to show that the panel keeps no copy of
// number, level or rate.
TEST_F(PhonePanelObjectTest, EveryPropertyAsksThePhoneAtEachRead) {
    makeSettings("https://www.site.example");
    ASSERT_NE(panel(), nullptr);
    EXPECT_EQ(text(get("phoneNumber")), "+1 555-0199");
    EXPECT_EQ(get("level"), value(3));
    EXPECT_EQ(text(get("rate")), "international");
    EXPECT_EQ(get("ringingEnabled"), value(true));
    EXPECT_EQ(text(get("settingURL")), "https://site.example/signed/phone");
    // This link is made from the web site base plus /phone/acceptableuse, whereas the other two
    // come unchanged from the source's functions.
    EXPECT_EQ(text(get("userPolicyURL")), "https://www.site.example/phone/acceptableuse");
    EXPECT_EQ(text(get("termsOfServiceURL")), "https://www.site.example/terms-of-service");
    // The phone's state changes; the same object reads the new state.
    phone.state.number = "+1 555-0111";
    phone.state.level = 1;
    // A cleared rate must read as empty text and not as the earlier "international".
    phone.state.rate.clear();
    EXPECT_EQ(text(get("phoneNumber")), "+1 555-0111");
    EXPECT_EQ(get("level"), value(1));
    EXPECT_EQ(text(get("rate")), "");
}

// Covers the panel's commands, then validation and saving with arguments of several kinds.
TEST_F(PhonePanelObjectTest, CallsReachThePhoneAndSaveStoresThePreferencesWhateverItsArgument) {
    makeSettings("https://www.site.example");
    call("copyNumberToClipboard");
    call("enableRinging", {value(false)});
    // The new preference reads at once; nothing is stored before a save.
    EXPECT_EQ(get("ringingEnabled"), value(false));
    EXPECT_EQ(saves, 0);
    call("upgradePhone");
    call("loadCountryList");
    // The page passes no text when copying, so the number in the first entry was taken from the
    // phone's state. The order of the entries is the order of the calls.
    EXPECT_EQ(calls, (std::vector<std::string>{"copy +1 555-0199", "ringing off", "upgrade", "load countries"}));
    // Undefined, a string, a number and an empty map, none of which may change the outcome of
    // isValid or save.
    const std::vector<value> arguments{value(), value("x"), value(7), value::make_map()};
    for (const auto& a : arguments) {
        EXPECT_EQ(call("isValid", {a}), value(true));
    }
    for (const auto& a : arguments) call("save", {a});
    // Four saves for four arguments. As the isValid calls came after the earlier zero check, this
    // also shows that validating stores nothing.
    EXPECT_EQ(saves, int(arguments.size()));
    EXPECT_TRUE(call("clearErrors").is_undefined());
}

// Follows the lists from not loaded, to loaded, to gone again, with undefined at both ends.
TEST_F(PhonePanelObjectTest, CountryListIsUndefinedUntilLoadedThenBothListsInOrder) {
    makeSettings("https://www.site.example");
    EXPECT_TRUE(get("countryList").is_undefined());
    auto loaded = std::make_shared<web::SoftphoneCountries>();
    // The inner braces hold the country's id, name and code, and the text after them is the
    // entry's type.
    loaded->international.push_back({{49, "Germany", "DE"}, "all"});
    loaded->international.push_back({{44, "United Kingdom", "GB"}, "mobile"});
    // Setting the member is enough, since the source's function returns whatever it holds at the
    // next read.
    countries = loaded;
    // Keys in their order, the empty domestic list as an empty array.
    EXPECT_EQ(get("countryList").to_json_literal(),
              "{\"domestic\":[],\"international\":[{\"country\":{\"id\":49,\"name\":\"Germany\",\"code\":\"DE\"},"
              "\"type\":\"all\"},{\"country\":{\"id\":44,\"name\":\"United Kingdom\",\"code\":\"GB\"},"
              "\"type\":\"mobile\"}]}");
    // Read anew: the phone's next lists show at once.
    countries = nullptr;
    EXPECT_TRUE(get("countryList").is_undefined());
}

// Two kinds of absence: an empty web site leaves the tab in place with an empty link, not a bare
// /phone/acceptableuse, while a missing phone source removes the tab itself.
TEST_F(PhonePanelObjectTest, WithoutAWebSiteThePolicyLinkIsEmptyAndWithoutAPhoneThereIsNoTab) {
    makeSettings("");
    EXPECT_EQ(text(get("userPolicyURL")), "");
    // The old object is released before its source is withdrawn, and the new one is made
    // afterwards so that it finds none.
    settings = nullptr;
    OM::Settings::programPhonePanel = nullptr;
    makeSettings("https://www.site.example");
    EXPECT_TRUE(Kit::callMethod(settings.ptr(), "panel", {value("phone")}).is_undefined());
}

}  // namespace phone_panel_object_test
