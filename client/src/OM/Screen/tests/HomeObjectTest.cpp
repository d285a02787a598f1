/*
 * Checks the home screen's script object at two levels: the converters that turn script maps into
 * credentials and invitations, called directly, and OM::Home itself, called through the toolkit as
 * a page calls it. The fixture puts a real HomeScreenController between the object and a fake
 * account, meeting and UI host, so a call travels from script values through the controller to a
 * fake whose fields the test reads. Reads go the other way and are compared by key list or JSON
 * text. The last test reaches the object through OM::Screen instead.
 */
#include "OM/Screen/Home.h"

#include "OM/Screen/Screen.h"
#include "OM/Values/ValueConverters.h"

#include "Composition/Composition.h"
#include "Screen/Home/HomeScreenController.h"
#include "WebAPI/Data/WebData.h"
#include "async/TaskList.h"

#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_uikit/Backend.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAccount.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/ScopedRegistry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using sciter::value;
using Kit = cvn::uikit::Kit;

value mapOf(std::vector<std::pair<const char*, value>> items) {
    value m = value::make_map();
    for (auto& [k, v] : items) m.set_item(k, v);
    return m;
}

// Names of the entries in the order the map holds them, so a comparison checks their order as well
// as their presence. A null from map_items() gives an empty list.
std::vector<std::string> keys(const value& map) {
    std::vector<std::string> out;
    if (const auto* items = map.map_items())
        for (const auto& [key, v] : *items) out.push_back(key);
    return out;
}

// Holds an initialized controller and the script object over it. Members are destroyed in reverse
// order of declaration, so the loop and the log, declared first, outlast the fakes that refer to
// the log.
class HomeObjectTest : public ::testing::Test {
protected:
    HomeObjectTest() {
        uiHost = std::make_shared<cvn::testing::FakeUIHost>(log);
        registry.set(&Application::Registry::uiHost, uiHost);
        account = std::make_shared<cvn::testing::FakeAccount>(log);
        Screen::HomeScreenServices s;
        // Captures the fixture and not the account, so the controller gets whatever the member
        // holds at the time of the call.
        s.account = [this]() -> std::shared_ptr<Controllers::IAccount> { return account; };
        s.meeting = [this] { return &meeting; };
        s.showModalBox = [this](Screen::ModalBox) { log.record("screen.showModalBox"); };
        controller = std::make_shared<Screen::HomeScreenController>(std::move(s));
        controller->initialize();
        object = new OM::Home(controller);
    }
    // The object lets go of the controller before it is stopped, and the process-wide task list
    // and application state are cleared last, once the fixture has given up both.
    ~HomeObjectTest() override {
        object = nullptr;
        controller->stop();
        controller.reset();
        async::force_clear();
        Application::resetForTesting();
    }
    value call(const char* method, std::vector<value> args = {}) { return Kit::callMethod(object.ptr(), method, args); }
    value get(const char* property) { return Kit::getProperty(object.ptr(), property); }

    cvn::mainloop::TestMainLoop loop;
    cvn::testing::CallLog log;
    std::shared_ptr<cvn::testing::FakeUIHost> uiHost;
    cvn::testing::ScopedRegistry registry;
    std::shared_ptr<cvn::testing::FakeAccount> account;
    cvn::testing::FakeMeetingController meeting{log};
    std::shared_ptr<Screen::HomeScreenController> controller;
    sciter::om::hasset<OM::Home> object;
};

// Stores one script value under six keys read by three converters, so each row shows how the same
// value reads as text, flag, integer, brand and list.
TEST(HomeArgumentsTest, ReadingRules) {
    struct Case {
        const char* what;
        value entry;
        std::string text;
        bool flag;
        // Fractions are cut toward zero. In each row the flag is true exactly when this is
        // nonzero: -2.75 gives -2 and true, 0.5 gives 0 and false.
        int32_t integer;
        // Text is matched by name, case included, so "google" gives 1 and "Google" 0. A number is
        // taken as it is: 7 stays 7.
        int brand;
        // nullopt means no list at all, an empty vector a value that is present but yields no
        // items: missing and null give the first, true and 7 the second.
        std::optional<std::vector<std::string>> list;
    };
    // Mixes text and a number to show that items are converted one by one: 2 arrives as "2".
    value list = value::make_array({value("1"), value(2)});
    const Case cases[] = {
        {"missing", value(), "", false, 0, 0, std::nullopt},
        {"null", value::null(), "null", false, 0, 0, std::nullopt},
        {"true", value(true), "true", true, 1, 1, std::vector<std::string>{}},
        {"false", value(false), "false", false, 0, 0, std::vector<std::string>{}},
        {"integer", value(7), "7", true, 7, 7, std::vector<std::string>{}},
        {"zero", value(0), "0", false, 0, 0, std::vector<std::string>{}},
        {"fraction", value(-2.75), "", true, -2, -2, std::vector<std::string>{}},
        {"small fraction", value(0.5), "", false, 0, 0, std::vector<std::string>{}},
        {"brand name", value("google"), "google", false, 0, 1, std::vector<std::string>{}},
        {"directory name", value("cvn_ad"), "cvn_ad", false, 0, 4, std::vector<std::string>{}},
        {"capital name", value("Google"), "Google", false, 0, 0, std::vector<std::string>{}},
        {"array", list, "", false, 0, 0, std::vector<std::string>{"1", "2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        value m = value::make_map();
        // The "missing" row leaves the map empty, so it tests absent keys and not keys that hold
        // undefined.
        if (!c.entry.is_undefined()) {
            for (const char* key : {"login", "persist", "sso_brand", "name", "history", "date_time_utc"})
                m.set_item(key, c.entry);
        }
        const HostCredentials h = OM::hostCredentialsOf(m);
        const JoinCredentials j = OM::joinCredentialsOf(m);
        const SendInvitation s = OM::sendInvitationOf(m);
        // Arrays and fractions skip this check, so the empty text in their rows is a filler and
        // not an expected result.
        if (!c.entry.is_array() && !c.entry.is_float()) {
            EXPECT_EQ(h.login, c.text);
        }
        EXPECT_EQ(h.persist, c.flag);
        EXPECT_EQ(int(h.sso_brand), c.brand);
        EXPECT_EQ(s.date_time_utc, c.integer);
        EXPECT_EQ(j.history, c.list);
        // Both fields are read as plain text from the same value, so they must agree even in the
        // rows whose text is not compared above.
        EXPECT_EQ(j.name, h.login);
    }
    // Not a map at all: every field keeps its empty value.
    const auto user = OM::scheduleUserOf(value("x"));
    EXPECT_EQ(user.id + user.name + user.email, "");
}

TEST(HomeArgumentsTest, HostCredentialsScriptForm) {
    struct Case {
        const char* what;
        value brand;
        // Takes a boolean or a number: 1 reads as true, 0 as false, and an absent key as false.
        value persist;
        int expectedBrand;
        bool expectedPersist;
    };
    const Case cases[] = {
        {"google", value("google"), value(true), 1, true},
        {"facebook", value("facebook"), value(1), 2, true},
        {"apple", value("apple"), value(false), 3, false},
        {"directory", value("cvn_ad"), value(0), 4, false},
        {"unc", value("unc"), value(), 5, false},
        {"other word", value("okta"), value(), 0, false},
        {"integer brand", value(3), value(), 3, false},
        {"non-numeric brand", value(value::null()), value(), 0, false},
        {"missing brand", value(), value(), 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        value m = value::make_map();
        m.set_item("login", value("ann@corp.example"));
        m.set_item("password", value("pw"));
        m.set_item("site_tag", value("promo"));
        // Put in the map on purpose: the converter has to leave this key unread, and the check
        // below wants the field empty.
        m.set_item("access_token", value("not from scripts"));
        if (!c.brand.is_undefined()) m.set_item("sso_brand", c.brand);
        if (!c.persist.is_undefined()) m.set_item("persist", c.persist);
        const HostCredentials h = OM::hostCredentialsOf(m);
        EXPECT_EQ(int(h.sso_brand), c.expectedBrand);
        EXPECT_EQ(h.persist, c.expectedPersist);
        EXPECT_EQ(h.login, "ann@corp.example");
        EXPECT_EQ(h.password, "pw");
        EXPECT_EQ(h.site_tag, "promo");
        EXPECT_EQ(h.access_token, "") << "tokens come only from the command line";
        EXPECT_EQ(h.refresh_token, "");
    }
}

// The account supplies the defaults, and what was typed in a join takes their place field by
// field.
TEST_F(HomeObjectTest, JoinCredentialsDefaultsAndHistory) {
    account->defaultJoin.name = "Prefs Name";
    account->defaultJoin.meetingId = "111";
    account->defaultJoin.persist = true;
    value v = get("joinCredentials");
    // While the account has no history the key is left out altogether. That differs from the kept
    // but empty list at the end, where the key is there and its value is undefined.
    EXPECT_EQ(keys(v), (std::vector<std::string>{"name", "email", "meeting_id", "persist"}));
    EXPECT_EQ(v.get_item("name").get_chars(), "Prefs Name");
    EXPECT_TRUE(v.get_item("persist").get_bool());

    account->defaultJoin.history = std::vector<std::string>{"9", "8"};
    // Only the name is filled in. Later reads give "Typed" in place of "Prefs Name", while the
    // meeting id left empty lets the account's "111" show through.
    controller->joinWithCredentials(JoinCredentials{"Typed", "", "", "", false, {}}, std::nullopt);
    v = get("joinCredentials");
    EXPECT_EQ(v.get_item("name").get_chars(), "Typed");
    EXPECT_EQ(v.get_item("meeting_id").get_chars(), "111");
    EXPECT_EQ(v.get_item("history").to_json_literal(), R"(["9","8"])");

    // A kept but empty history is undefined to the pages.
    account->defaultJoin.history = std::vector<std::string>{};
    v = get("joinCredentials");
    EXPECT_EQ(keys(v).back(), "history");
    EXPECT_TRUE(v.get_item("history").is_undefined());
}

TEST_F(HomeObjectTest, CurrentAdhocAndEnabledAdhoc) {
    EXPECT_TRUE(get("currentAdhoc").is_undefined());
    // An empty list reads like no list: undefined, not an empty map.
    account->adhoc->references = std::make_shared<std::vector<web::AdhocReference>>();
    EXPECT_TRUE(get("currentAdhoc").is_undefined());
    // Of two references the first is published; the second is there to show that it is passed
    // over.
    account->adhoc->references = std::make_shared<std::vector<web::AdhocReference>>(
        std::vector<web::AdhocReference>{{10, 20, "https://m.example/1", "S"}, {30, 40, "x", "y"}});
    EXPECT_EQ(get("currentAdhoc").to_json_literal(),
              R"({"created_date":10,"expiration_date":20,"meeting_url":"https://m.example/1","subscription_id":"S"})");

    EXPECT_FALSE(get("enabledAdhoc").get_bool());
    struct Case {
        const char* text;
        Controllers::IAdhocController::MeetingOption option;
    };
    // The text is compared exactly, so "EXISTING_ADHOC" and the empty text both end as Pmi, the
    // option for which enabledAdhoc is false.
    const Case cases[] = {{"existing_adhoc", Controllers::IAdhocController::ExistingAdhoc},
                          {"new_adhoc", Controllers::IAdhocController::NewAdhoc},
                          {"EXISTING_ADHOC", Controllers::IAdhocController::Pmi},
                          {"", Controllers::IAdhocController::Pmi}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        call("setMeetingOption", {value(c.text)});
        EXPECT_EQ(account->adhoc->option, c.option);
        EXPECT_EQ(get("enabledAdhoc").get_bool(), c.option != Controllers::IAdhocController::Pmi);
        // The state names the option that was chosen, so an unknown text comes back as "pmi" and
        // not as it was passed.
        EXPECT_EQ(call("getState").get_item("meetingOption").get_chars(),
                  std::string(c.option == Controllers::IAdhocController::Pmi ? "pmi" : c.text));
    }
}

TEST_F(HomeObjectTest, AddressChecks) {
    // This build names no provider's addresses.
    EXPECT_TRUE(call("SSOBrandByEmail", {value("ann@b.cd")}).is_undefined());
    EXPECT_TRUE(call("checkEmail", {value("ann@b.cd")}).get_bool());
    // The answer to a number has to be a boolean false; checking the type first keeps an undefined
    // from counting as one.
    const value bad = call("checkEmail", {value(5)});
    EXPECT_TRUE(bad.is_bool());
    EXPECT_FALSE(bad.get_bool());
    EXPECT_EQ(sciter::setter(SSOBrand(1)).get_chars(), "google");
    // 9 is no known brand, and a value without a name converts to undefined.
    EXPECT_TRUE(sciter::setter(SSOBrand(9)).is_undefined());
}

// One controller serves the whole test, so each step starts from the state the step before it
// left.
TEST_F(HomeObjectTest, StateMap) {
    value s = call("getState");
    // The keys present at the start; loginError joins them only after the refused sign-in below.
    EXPECT_EQ(keys(s), (std::vector<std::string>{"currentScreen", "progress", "loggedIn", "hostAfterLogin",
                                                 "adhocAvailable", "ssoEnabled", "brandSSOEnabled", "name", "email",
                                                 "meetingId", "meetingOption"}));
    EXPECT_EQ(s.get_item("currentScreen").get_chars(), "home");

    // Trimming leaves "nope", which is no email address, so the state gains an error filed under
    // the login field.
    call("loginWithCredentials", {mapOf({{"login", value("  nope ")}, {"password", value("pw")}})});
    s = call("getState");
    EXPECT_EQ(s.get_item("loginError").to_json_literal(),
              R"({"valid":false,"fields":{"login":"This email address looks invalid. Please review and try again."}})");

    // A password sign-in with the trimmed login.
    call("loginWithCredentials", {mapOf({{"login", value(" ann@b.cd ")}, {"password", value(" pw ")}})});
    EXPECT_EQ(account->lastLogin.login, "ann@b.cd");
    // Only the login is trimmed. Spaces can be part of a password, so it must arrive unchanged.
    EXPECT_EQ(account->lastLogin.password, " pw ");
    EXPECT_TRUE(call("getState").get_item("progress").get_bool());

    // schedule() without its argument shows the schedule view with no users.
    uiHost->events.clear();
    call("schedule");
    EXPECT_EQ(call("getState").get_item("currentScreen").get_chars(), "schedule");
    // The list was emptied just before the call, so the last event comes from schedule() itself;
    // its undefined payload tells the pages that no users were given.
    ASSERT_EQ(uiHost->events.back().first, "schedule-contacts-change");
    EXPECT_TRUE(uiHost->events.back().second.is_undefined());

    EXPECT_EQ(get("invitation").to_json_literal(), R"({"copyState":"none","html":"","text":"","from":""})");
    const value access = get("meetingAccess");
    EXPECT_EQ(keys(access), (std::vector<std::string>{"number_type", "dial_in_number_obj", "online_meeting_id",
                                                      "dial_in_number", "access_code", "security_code"}));
    EXPECT_EQ(access.get_item("number_type").get_chars(), "toll");
}

// The casts make numbers outside each enumeration, to show what a page gets for a value that has
// no text.
TEST_F(HomeObjectTest, EnumerationTexts) {
    EXPECT_TRUE(sciter::setter(Screen::HomeScreenController::HomeScreenId(5)).is_undefined());
    EXPECT_EQ(sciter::setter(Screen::HomeScreenController::sso_wait).get_chars(), "sso_wait");
    EXPECT_TRUE(sciter::setter(Controllers::IAdhocController::MeetingOption(3)).is_undefined());
    EXPECT_TRUE(sciter::setter(Screen::Invitation::CopyState(4)).is_undefined());
    EXPECT_EQ(sciter::setter(Screen::Invitation::CopyFailed).get_chars(), "copy_failed");
    EXPECT_TRUE(sciter::setLowARPUState(4).is_undefined());
    EXPECT_EQ(sciter::setLowARPUState(2).get_chars(), "reactivation_needed");
    // Unlike the converters above, this one does not answer undefined for these numbers: 0, 4 and
    // -1 fall back to "toll".
    for (const int t : {0, 4, -1}) EXPECT_EQ(sciter::setNumberType(t).get_chars(), "toll") << t;
    EXPECT_EQ(sciter::setNumberType(3).get_chars(), "toll_free");
}

TEST(HomeOnScreenTest, ReadTwiceIsTheSameObject) {
    cvn::mainloop::TestMainLoop loop;
    cvn::testing::CallLog log;
    Screen::ScreenServices s;
    // The home controller's services are left empty, which is enough for getState to name the home
    // screen.
    s.createHomeScreen = [] { return std::make_shared<Screen::HomeScreenController>(Screen::HomeScreenServices{}); };
    auto controller = std::make_shared<Screen::ScreenController>(std::move(s));
    controller->initialize();
    {
        // The inner block releases both values and the screen object, with the home object it
        // keeps, before the controller is stopped and reset.
        sciter::om::hasset<OM::Screen> screen(new OM::Screen(controller));
        const value first = Kit::getProperty(screen.ptr(), "home");
        const value second = Kit::getProperty(screen.ptr(), "home");
        ASSERT_TRUE(first.is_asset());
        EXPECT_EQ(first.get_asset(), second.get_asset());
        EXPECT_EQ(Kit::callMethod(first.get_asset(), "getState", {}).get_item("currentScreen").get_chars(), "home");
    }
    controller->stop();
    controller.reset();
    Application::resetForTesting();
}

}  // namespace
