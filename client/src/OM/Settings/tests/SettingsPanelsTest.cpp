#include "OM/ScriptOM.h"
#include "OM/Settings/GeneralPanel.h"
#include "OM/Settings/Settings.h"
#include "OM/Settings/VideoPanel.h"

#include "Account/IAccount.h"
#include "Composition/Composition.h"
#include "Desktop/ShortcutsController.h"
#include "I18n/II18nController.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Preferences/Record/Preferences.h"
#include "Streams/IStreamsController.h"
#include "Update/Changelog/Changelog.h"
#include "Update/Install/Installer.h"
#include "Update/UpdateManager.h"
#include "Utils/Signals/SignalSlots.h"
#include "Video/Devices/VideoDevicesController.h"
#include "Video/IVirtualBackgroundController.h"
#include "WebAPI/Data/WebData.h"
#include "async/TaskList.h"

#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_uikit/Backend.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/FakeMeetingSdk.h"
#include "cvn_testing/app/ScopedRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <locale>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using sciter::value;
using Kit = cvn::uikit::Kit;
using Controller = Settings::SettingsController;

// An account whose subscription updates end at once; it records what it was asked to send.
class PanelAccount final : public Controllers::IAccount {
public:
    std::shared_ptr<Controllers::ILoginTask> login(const HostCredentials&, bool) override { return nullptr; }
    // Signed in means having a subscription, so assigning that field is all a test does to sign
    // the user in; there is no separate flag to keep in step.
    bool isLoggedIn() override { return subscription != nullptr; }
    const PersonalNumberInfo& getPersonalNumberInfo() override { return info; }
    std::string webURL(const std::string& path) override { return "https://site.example/signed/" + path; }
    int getSSOStatus() override { return 0; }
    void SSOCancel() override {}
    void updateTokens(const std::string&, const std::string&) override {}
    std::shared_ptr<web::Subscription> getSubscription() override { return subscription; }
    const web::ConferenceInvite* getInvitation() const override { return invite.get(); }
    // The entry has the form "audio name=value", for example "audio wait_for_host=2m". The kind
    // comes first so that one list can hold calls of different kinds in the order they were made.
    std::shared_ptr<async::job> updateAudioAttribute(const std::string& n, const std::string& v) override {
        sent.push_back("audio " + n + "=" + v);
        return nullptr;
    }
    std::shared_ptr<async::job> updateCustomizationAttribute(const std::string& n, const std::string& v) override {
        sent.push_back("custom " + n + "=" + v);
        return nullptr;
    }
    // Records each code that reaches the account. A code the panel refuses leaves no entry, which
    // is how the tests tell a refusal from a sent update.
    std::shared_ptr<async::job> updateResourcePassword(const std::string& code) override {
        sent.push_back("password " + code);
        return nullptr;
    }
    std::shared_ptr<async::job> updateResourcePasswordScope(const std::vector<std::string>& scope) override {
        // Joins the names in the order given: a scope holding just "radio" becomes "scope radio",
        // and an empty scope becomes plain "scope".
        std::string text = "scope";
        for (const auto& s : scope) text += " " + s;
        sent.push_back(text);
        return nullptr;
    }

    // Null at first, which is the signed-out state. Tests swap or edit it in the middle of a run
    // and expect panels to read the new content at their next read.
    std::shared_ptr<web::Subscription> subscription;
    std::unique_ptr<web::ConferenceInvite> invite;
    std::vector<std::string> sent;

private:
    PersonalNumberInfo info;
};

// Builds a toll number whose id is also its last digits: number("2", "ca") reads "(555) 2". The
// ids let a test say which of several numbers was picked.
web::Number number(const std::string& id, const std::string& country) {
    web::Number n;
    n.id = id;
    n.country_code = country;
    n.in_country_format = "(555) " + id;
    return n;
}

// Holds a settings controller over test doubles. Its services capture the fixture and read its
// members at each call, so a test may change the account or preferences after construction.
// Members are destroyed in reverse order of declaration, so the settings object and controller go
// before the data their services refer to.
class SettingsPanelsTest : public ::testing::Test {
protected:
    SettingsPanelsTest() {
        // The host is registered before the controller and the settings object exist, so an event
        // either of them sends from then on lands in the list that panelEvents counts.
        registry.set(&Application::Registry::uiHost, host);
        Settings::Services s;
        s.account = [this]() -> std::shared_ptr<Controllers::IAccount> { return account; };
        s.preferences = [this]() -> Application::Preferences& { return prefs; };
        // Counts the writes without performing one; the stored values themselves are checked on
        // prefs. This separates changing a preference in memory from writing the document.
        s.savePreferences = [this] { ++saves; };
        s.proxyURL = [] { return std::string(); };
        s.login = [this](const HostCredentials& c) { logins.push_back(c); };
        s.webSiteBase = "https://site.example";
        controller = std::make_shared<Controller>(std::move(s));
        controller->initialize();
        settings = new OM::Settings(controller);
    }
    ~SettingsPanelsTest() override {
        // Released by hand because members outlive the destructor's body: without this line the
        // settings object would still exist while the application state is being reset, and would
        // be destroyed after it.
        settings = nullptr;
        Application::resetForTesting();
    }

    // The value that carries the asset is a temporary and is gone when this returns. The raw
    // pointer is therefore usable only because the settings object keeps its panels, which is also
    // why two lookups of one name give the same object.
    som_asset_t* panel(const char* name) { return Kit::callMethod(settings.ptr(), "panel", {value(name)}).get_asset(); }
    // Looks the panel up again for each call, so state checked after several calls has to live in
    // the panel and not in anything this helper holds.
    value call(const char* name, const char* method, std::vector<value> args = {}) {
        return Kit::callMethod(panel(name), method, args);
    }
    value get(const char* name, const char* property) { return Kit::getProperty(panel(name), property); }
    static int num(const value& v) {
        // Starts at -1 so that a value from which no integer is written does not pass for 0, a
        // result many of the tests expect.
        int32_t i = -1;
        v.get_int(&i);
        return i;
    }
    static std::string text(const value& v) {
        // Stays empty if nothing is read into it, so an expected empty text does not by itself
        // prove that the property exists.
        std::string s;
        sciter::getter(v, &s);
        return s;
    }
    // Counts from the start of the test and is not reset, so callers note the count first and
    // compare the difference. Events with other names sent to the host are ignored.
    int panelEvents() const {
        return int(std::count_if(host->events.begin(), host->events.end(),
                                 [](const auto& e) { return e.first == "settings-panel-change"; }));
    }
    // Builds the map a page would pass from its form fields. values({}) is a map without keys,
    // which is a different argument from the undefined value().
    static value values(std::vector<std::pair<const char*, value>> items) {
        value m = value::make_map();
        for (auto& [k, v] : items) m.set_item(k, v);
        return m;
    }

    // Declared first and therefore destroyed last, after the controller and the settings object.
    cvn::mainloop::TestMainLoop loop;
    // Has to stay above host, whose initializer takes it; member initializers run in order of
    // declaration.
    cvn::testing::CallLog log;
    std::shared_ptr<cvn::testing::FakeUIHost> host = std::make_shared<cvn::testing::FakeUIHost>(log);
    cvn::testing::ScopedRegistry registry;
    std::shared_ptr<PanelAccount> account = std::make_shared<PanelAccount>();
    Application::Preferences prefs;
    int saves = 0;
    std::vector<HostCredentials> logins;
    std::shared_ptr<Controller> controller;
    sciter::om::hasset<OM::Settings> settings;
};

// Checks the mapping from page names to panel classes, what the panels expose to scripts, and that
// a panel is one lasting object and not rebuilt at each lookup.
TEST_F(SettingsPanelsTest, PanelObjectsByName) {
    // A null class means the name must answer undefined. "phone" is such a name just like
    // "unknown", and "General" shows that names are matched with their case.
    const std::vector<std::pair<const char*, const char*>> rows{
        {"general", "GeneralPanel"},   {"profile", "ProfilePanel"},
        {"audio", "AudioPanel"},       {"meeting_settings", "MeetingSettingsPanel"},
        {"security", "SecurityPanel"}, {"advanced", "AdvancedPanel"},
        {"messages", "MessagesPanel"}, {"phone", nullptr},
        {"video", "VideoPanel"},       {"updates", "UpdatesPanel"},
        {"unknown", nullptr},          {"General", nullptr},
    };
    for (const auto& [name, cls] : rows) {
        SCOPED_TRACE(name);
        const value v = Kit::callMethod(settings.ptr(), "panel", {value(name)});
        if (!cls) {
            EXPECT_TRUE(v.is_undefined());
            continue;
        }
        Kit::ClassInfo info;
        // An assertion and not an expectation, because the lines below read info, which is
        // meaningful only after a successful describe.
        ASSERT_TRUE(Kit::describe(v.get_asset(), &info));
        EXPECT_EQ(info.name, cls);
        // Compares addresses: the second lookup must return the very same object, or a working
        // value typed into a panel would be lost between calls.
        EXPECT_EQ(v.get_asset(), panel(name));
        for (const auto& [property, writable] : info.properties) EXPECT_FALSE(writable) << property;
        // Every panel but the messages one lets scripts clear its errors.
        EXPECT_EQ(std::count(info.methods.begin(), info.methods.end(), "clearErrors"),
                  std::string(name) == "messages" ? 0 : 1);
    }
    // A working value set through one answer is seen through the next.
    call("advanced", "setProxyType", {value(2)});
    EXPECT_EQ(num(get("advanced", "proxyType")), 2);
    // The chosen type is a working value of the panel. The stored preference stays 0 until the
    // panel is saved.
    EXPECT_EQ(prefs.connection.proxy_type, 0);
}

TEST_F(SettingsPanelsTest, ArgumentsConvertWithoutErrors) {
    // A boolean from the text "true" is false; an integer from "12" is 0; a text from 12 is "12".
    call("messages", "updateMessagesAttribute", {value(12), value("true"), value(1), value(true)});
    // The four arguments show one conversion each: the number 12 becomes the text "12", the text
    // "true" becomes false, while the integer 1 and a real true both become true.
    EXPECT_EQ(prefs.presence.settings.chat_notifications, "12");
    EXPECT_FALSE(prefs.presence.settings.disable_in_conference_audio_notifications);
    EXPECT_TRUE(prefs.presence.settings.show_avatars);
    EXPECT_TRUE(prefs.presence.settings.show_link_previews);
    // The messages panel puts its changes straight into the preferences in memory, but the
    // document is not written until its save, which is called at the end of this test.
    EXPECT_EQ(saves, 0);
    call("advanced", "setProxyType", {value("12")});
    EXPECT_EQ(num(get("advanced", "proxyType")), 0);
    // Properties are read-only.
    EXPECT_FALSE(Kit::setProperty(panel("advanced"), "proxyType", value(1)));
    // The refused write must also leave the value alone, so the property is read again and not
    // just the result of the attempt checked.
    EXPECT_EQ(num(get("advanced", "proxyType")), 0);
    // Checks that read nothing accept anything.
    for (const char* name : {"audio", "profile", "meeting_settings", "security", "messages"}) {
        SCOPED_TRACE(name);
        // The argument is undefined here, so a check that tried to read form fields from it would
        // be caught.
        EXPECT_TRUE(call(name, "isValid", {value()}).get_bool());
    }
    call("messages", "save", {value()});
    EXPECT_EQ(saves, 1);
}

// Covers the check of the typed name and e-mail address, then the rule that a save writes the
// document once if something differs and not at all if nothing does.
TEST_F(SettingsPanelsTest, GeneralChecksAndSavesNameAndEmail) {
    prefs.general.name = "Ann";
    prefs.general.lang = "en";
    // The errors map answers before any check has run, with its flags off, so the page can read it
    // as soon as it opens.
    EXPECT_FALSE(get("general", "errors").get_item("name").get_bool());
    struct Case {
        const char* name;
        const char* email;
        bool valid, nameError, emailError;
    };
    // Each failing row breaks one field only, which shows the flags to be independent: "Bob #1"
    // sets the name flag alone, and a bad address the e-mail flag alone. An empty address is
    // valid.
    const Case cases[] = {
        {"Bob", "", true, false, false},
        {"Bob #1", "", false, true, false},
        {"Bob", "not an address", false, false, true},
        {"Bob", "bob@example.com", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "|" + c.email);
        // A check sends two events whether it passes or fails, so the page is told even when the
        // flags end up as they were.
        const int before = panelEvents();
        EXPECT_EQ(call("general", "isValid", {values({{"name", value(c.name)}, {"email", value(c.email)}})}).get_bool(),
                  c.valid);
        const value errors = get("general", "errors");
        EXPECT_EQ(errors.get_item("name").get_bool(), c.nameError);
        EXPECT_EQ(errors.get_item("email").get_bool(), c.emailError);
        EXPECT_EQ(panelEvents(), before + 2);
    }

    // The trimmed name is stored, the document written once; the same values again store nothing.
    const value typed = values({{"name", value("  Bob Smith ")}, {"email", value("")}, {"lang", value("en")}});
    call("general", "save", {typed});
    EXPECT_EQ(prefs.general.name, "Bob Smith");
    EXPECT_EQ(text(get("general", "name")), "Bob Smith");
    EXPECT_EQ(saves, 1);
    // The typed name still has its spaces, so the comparison with the stored name must be made
    // after trimming; comparing "  Bob Smith " with "Bob Smith" directly would cause a second
    // write.
    call("general", "save", {typed});
    EXPECT_EQ(saves, 1);
    // A different language alone writes the document but stores no language.
    call("general", "save", {values({{"name", value("Bob Smith")}, {"email", value("")}, {"lang", value("de")}})});
    // Name and address are unchanged in this call, so the third count step can only come from "de"
    // differing from the stored "en".
    EXPECT_EQ(saves, 2);
    EXPECT_EQ(prefs.general.lang, "en");
    // A new e-mail address is stored and written once.
    call("general", "save",
         {values({{"name", value("Bob Smith")}, {"email", value(" b@x.example")}, {"lang", value("en")}})});
    // The leading space is dropped from the address too, as it was from the name.
    EXPECT_EQ(prefs.general.email, "b@x.example");
    EXPECT_EQ(saves, 3);
    EXPECT_FALSE(get("general", "errors").get_item("email").get_bool());
}

// Follows a language from being picked, through being applied, to being forgotten, over a real
// translations controller that reads the test resources. It then checks the shortcut calls with no
// shortcuts controller behind them.
TEST_F(SettingsPanelsTest, GeneralLanguageChoice) {
    I18n::I18nEnvironment env;
    env.userLanguage = [] { return std::string("en"); };
    env.resourcesDir = [] { return std::filesystem::path(CVN_OM_TEST_RESOURCES); };
    auto i18n = I18n::makeI18nController(env);
    i18n->start();
    // The hook is static, so it affects panels beyond this fixture. It shares ownership of the
    // controller, which stays alive until the hooks are reset at the end of the test.
    OM::GeneralPanel::i18nController = [i18n] { return i18n; };

    EXPECT_EQ(text(get("general", "language")), "en");
    const value languages = get("general", "languages");
    ASSERT_TRUE(languages.is_array());
    // The expected length comes from the controller's own list, so adding a supported language
    // does not break this test.
    EXPECT_EQ(languages.length(), I18n::II18nController::getSupportedLangs().size());
    call("general", "selectLanguage", {value("de")});
    EXPECT_EQ(text(get("general", "language")), "de");
    // The choice is compared with the language in use, which is still "en": picking "de" counts as
    // new, and picking "en" again below does not.
    EXPECT_TRUE(get("general", "isNewLanguage").get_bool());
    call("general", "selectLanguage", {value("en")});
    EXPECT_FALSE(get("general", "isNewLanguage").get_bool());
    // Nothing chosen: switching does nothing, not even a write.
    call("general", "switchLanguage");
    EXPECT_EQ(saves, 0);
    call("general", "selectLanguage", {value("de")});
    // Applies the pending choice to the translations controller and writes the document once.
    // Merely selecting a language did neither.
    call("general", "switchLanguage");
    EXPECT_EQ(i18n->getLang(), "de");
    EXPECT_EQ(saves, 1);
    // The choice stays until a save clears it.
    EXPECT_TRUE(get("general", "isNewLanguage").get_bool());
    // An empty map is enough: the pending choice is dropped by the act of saving, not by any field
    // passed in.
    call("general", "save", {values({})});
    EXPECT_FALSE(get("general", "isNewLanguage").get_bool());

    // Without a shortcuts controller the shortcut calls answer empty.
    OM::GeneralPanel::shortcutsController = [] { return nullptr; };
    EXPECT_EQ(text(call("general", "getShortcutKeyLabel", {value(150)})), "");
    EXPECT_TRUE(call("general", "assignShortcutKey", {value(150), value(46), value(1), value(false)})
                    .get_item("result")
                    .is_undefined());
    EXPECT_FALSE(get("general", "shortcutsEnabled").get_bool());

    OM::GeneralPanel::resetHooks();
    // The global locale belongs to the whole process, so it is put back to the classic one for
    // tests that run afterwards.
    std::locale::global(std::locale::classic());
}

// Checks how the proxy form is judged and what is stored for it. The two are separate steps, and
// saving does not depend on the check having passed.
TEST_F(SettingsPanelsTest, AdvancedPortsAndHost) {
    // The three flags are what the check should report, while saved is the port expected in the
    // preferences even for a row that fails the check.
    struct Case {
        int type;
        const char* host;
        value port;
        bool valid, hostError, portError;
        int saved;
    };
    // The port text is read as a leading integer: " 8080x" gives 8080, "abc" gives 0, and a number
    // too large for an int also gives 0. For type 1 the result must lie in 1 to 65535, and the
    // host must not be empty, though a single space is accepted. Types 0 and 2 skip both checks,
    // so "abc" is valid there and stores 0.
    const Case cases[] = {
        {1, "proxy", value("0"), false, false, true, 0},
        {1, "proxy", value("1"), true, false, false, 1},
        {1, "proxy", value("65535"), true, false, false, 65535},
        {1, "proxy", value("65536"), false, false, true, 65536},
        {1, "proxy", value("abc"), false, false, true, 0},
        {1, "proxy", value("12345678901234567890"), false, false, true, 0},
        {1, "proxy", value(""), false, false, true, 0},
        {1, "proxy", value(3128), true, false, false, 3128},
        {1, "proxy", value(" 8080x"), true, false, false, 8080},
        {1, "proxy", value("-80"), false, false, true, -80},
        {1, "", value("8080"), false, true, false, 8080},
        {1, " ", value("8080"), true, false, false, 8080},
        {0, "", value(""), true, false, false, 0},
        {2, "", value("abc"), true, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "|" + c.host + "|" + c.port.to_json_literal());
        call("advanced", "setProxyType", {value(c.type)});
        const value typed = values({{"host", value(c.host)}, {"port", c.port}});
        const int before = panelEvents();
        EXPECT_EQ(call("advanced", "isValid", {typed}).get_bool(), c.valid);
        // One event for each check here, unlike the general panel, which sends two.
        EXPECT_EQ(panelEvents(), before + 1);
        const value errors = get("advanced", "errors");
        EXPECT_EQ(errors.get_item("host").get_bool(), c.hostError);
        EXPECT_EQ(errors.get_item("port").get_bool(), c.portError);
        const int saved = saves;
        // Saves even the rows that failed the check: "65536" is reported as an error, yet 65536 is
        // what ends up stored. Callers that want to keep bad ports out must call isValid first.
        call("advanced", "save", {typed});
        EXPECT_EQ(prefs.connection.proxy_type, c.type);
        // The host is stored exactly as typed, without trimming; the row with a single space keeps
        // it.
        EXPECT_EQ(prefs.connection.host, c.host);
        EXPECT_EQ(prefs.connection.port, c.saved);
        EXPECT_EQ(num(get("advanced", "proxyPort")), c.saved);
        // Each save writes once, even if nothing differs. This panel does not compare with the
        // stored values the way the general one does.
        EXPECT_EQ(saves, saved + 1);
    }
    // Choosing a type clears the flags a failed check set and tells the page; clearErrors tells it nothing.
    call("advanced", "setProxyType", {value(1)});
    // Fields missing from the map count as empty, so with type 1 both the host and the port flag
    // are set.
    call("advanced", "isValid", {values({})});
    ASSERT_TRUE(get("advanced", "errors").get_item("host").get_bool());
    int before = panelEvents();
    // The type is already 1. Choosing it again still clears the flags and sends the event, so
    // there is no early exit for an unchanged type.
    call("advanced", "setProxyType", {value(1)});
    EXPECT_FALSE(get("advanced", "errors").get_item("host").get_bool());
    EXPECT_EQ(panelEvents(), before + 1);
    call("advanced", "isValid", {values({})});
    before = panelEvents();
    call("advanced", "clearErrors");
    EXPECT_FALSE(get("advanced", "errors").get_item("port").get_bool());
    EXPECT_EQ(panelEvents(), before);
    // The capture method is written back with every save, though the page does not show it.
    prefs.screen_sharing.capture_method = "changed elsewhere";
    call("advanced", "save", {values({})});
    // The panel holds its own capture method and writes it over whatever the preferences contain
    // at that moment, so a change made elsewhere is lost at the next save.
    EXPECT_EQ(prefs.screen_sharing.capture_method, "default");
}

TEST_F(SettingsPanelsTest, SecurityCodeAndScopes) {
    account->subscription = std::make_shared<web::Subscription>();
    // The controller was initialized while the account had no subscription, so it is told about
    // the change explicitly; assigning the field alone notifies nobody.
    controller->onSubscriptionChange();
    struct Case {
        size_t length;
        bool refused;
    };
    // The lengths sit on both sides of each limit: 6 and 32 are accepted, 5 and 33 refused. Length
    // 0 is accepted as a special case although it is below the lower limit.
    const Case cases[] = {{0, false}, {5, true}, {6, false}, {32, false}, {33, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        account->sent.clear();
        // Switched on again for every row, because an accepted code ends editing. Without it the
        // later check could not tell a code that ended editing from editing that never began.
        call("security", "setCodeEditingMode", {value(true)});
        call("security", "updateResourcePassword", {value(std::string(c.length, '7'))});
        EXPECT_EQ(get("security", "errors").get_item("password").get_bool(), c.refused);
        // A refused code keeps the user editing it.
        EXPECT_EQ(get("security", "codeEditing").get_bool(), c.refused);
        // An accepted code is sent at once, in a single update; a refused one never reaches the
        // account.
        EXPECT_EQ(account->sent.size(), c.refused ? 0u : 1u);
    }
    // Editing again clears the error; the scope toggles send nothing until the panel is saved.
    call("security", "setCodeEditingMode", {value(true)});
    EXPECT_FALSE(get("security", "errors").get_item("password").get_bool());
    account->sent.clear();
    // The answer is not the state of the resource after the call: the second call returns false,
    // yet radio reads as protected just below.
    EXPECT_TRUE(call("security", "protectResource", {value("radio")}).get_bool());
    EXPECT_FALSE(call("security", "protectResource", {value("radio")}).get_bool());
    EXPECT_TRUE(get("security", "resourcePasswordScope").get_item("radio").get_bool());
    EXPECT_FALSE(get("security", "resourcePasswordScope").get_item("meeting").get_bool());
    EXPECT_TRUE(account->sent.empty());
    call("security", "save", {value()});
    // However many toggles came before, saving sends a single update with the whole scope, and
    // lists only the names that are switched on.
    EXPECT_EQ(account->sent, std::vector<std::string>{"scope radio"});
    // Editing was switched on again before the toggles, so this shows that saving the panel ends
    // it as well.
    EXPECT_FALSE(get("security", "codeEditing").get_bool());
    std::vector<std::string> keys;
    const value scope = get("security", "resourcePasswordScope");
    for (const auto& [k, v] : *scope.map_items()) keys.push_back(k);
    // The map lists all five resources in a fixed order, including those that are off, so the page
    // can draw its switches without knowing the names beforehand.
    EXPECT_EQ(keys,
              (std::vector<std::string>{"meeting", "meeting_wall", "meeting_resources", "meeting_schedule", "radio"}));
    EXPECT_EQ(text(get("security", "wallURL")), "https://site.example/signed/");
}

// Checks which toll number the profile shows and the shape of the meeting map when there is none
// to show.
TEST_F(SettingsPanelsTest, ProfileMeetingNumberChoice) {
    // Signed out, the whole meeting is undefined and not an empty map, while the address and the
    // flag below still answer with plain values.
    EXPECT_TRUE(get("profile", "meeting").is_undefined());
    EXPECT_EQ(text(get("profile", "internationalNumbersURL")), "");
    EXPECT_FALSE(get("profile", "hasPWYC").get_bool());
    struct Case {
        const char* what;
        const char* country;
        std::vector<web::Number> numbers;
        const char* chosen;  // null: no number
    };
    // The first number of the subscription's own country wins, then the first one for "us",
    // otherwise none. For "ca" with numbers in "gb" and "us" the answer is the second, id "2".
    // Country codes are compared exactly, so "CA" does not match "ca".
    const std::vector<Case> cases{
        {"own country second", "ca", {number("1", "us"), number("2", "ca")}, "2"},
        {"falls back to us", "ca", {number("1", "gb"), number("2", "us")}, "2"},
        {"none matches", "ca", {number("1", "gb"), number("2", "fr")}, nullptr},
        {"first of two", "gb", {number("1", "gb"), number("2", "gb")}, "1"},
        {"case matters", "CA", {number("1", "ca")}, nullptr},
        {"no numbers", "us", {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = std::make_shared<web::Subscription>();
        s->meeting_url = "ann";
        s->access_code = "123456";
        s->subscriber_pin = "9999";
        s->country_code = c.country;
        s->toll_numbers = c.numbers;
        // A new subscription for each row, with no notice to the controller: the panel must ask
        // the account at every read and keep no copy of the earlier one.
        account->subscription = s;
        const value meeting = get("profile", "meeting");
        std::vector<std::string> keys;
        for (const auto& [k, v] : *meeting.map_items()) keys.push_back(k);
        if (c.chosen) {
            EXPECT_EQ(keys, (std::vector<std::string>{"id", "number", "access_code", "pin"}));
            EXPECT_EQ(text(meeting.get_item("number").get_item("id")), c.chosen);
        } else {
            // With no matching number the key is left out altogether, not set to null, so the page
            // can test for its presence.
            EXPECT_EQ(keys, (std::vector<std::string>{"id", "access_code", "pin"}));
        }
        EXPECT_EQ(text(meeting.get_item("pin")), "9999");
    }
    // The last row's subscription is still in place, so its meeting_url "ann" forms the middle of
    // the path. Both addresses start from the web site base and lack the account's "signed/" part.
    EXPECT_EQ(text(get("profile", "internationalNumbersURL")), "https://site.example/wall/ann/international");
    EXPECT_EQ(text(get("profile", "pwycURL")), "https://site.example/pricing");
}

// Covers three independent things on the profile panel: turning the sign-in map into credentials,
// showing and hiding the PIN, and passing attribute changes on to the account.
TEST_F(SettingsPanelsTest, ProfileSignInMapsAndToggles) {
    struct Case {
        const char* what;
        value map;
        SSOBrand brand;
        const char* login;
        const char* password;
    };
    // The presence of sso_brand decides the kind of sign-in, not its value: with a null provider
    // the login in the same map is ignored and stays empty. Without that key the login is trimmed,
    // but the password is kept to the letter, as its spaces may be part of it.
    const std::vector<Case> cases{
        {"provider only", values({{"sso_brand", value("apple")}}), SSOBrand(3), "", ""},
        {"null provider wins over a login", values({{"sso_brand", value::null()}, {"login", value("a@b.example")}}),
         SSOBrand(0), "", ""},
        {"login trimmed, password as typed", values({{"login", value("  a@b.example ")}, {"password", value(" pw")}}),
         SSOBrand(0), "a@b.example", " pw"},
        {"nothing", values({}), SSOBrand(0), "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        logins.clear();
        call("profile", "login", {c.map});
        // Stops the test if no sign-in was requested, since reading logins[0] from an empty list
        // would be undefined behavior.
        ASSERT_EQ(logins.size(), 1u);
        EXPECT_EQ(logins[0].sso_brand, c.brand);
        EXPECT_EQ(logins[0].login, c.login);
        EXPECT_EQ(logins[0].password, c.password);
    }

    const int before = panelEvents();
    call("profile", "togglePin");
    EXPECT_TRUE(get("profile", "pinVisible").get_bool());
    // The PIN is already visible here, so this call changes nothing and sends no event: the three
    // calls add two events, one for each toggle.
    call("profile", "showPin");
    call("profile", "togglePin");
    EXPECT_FALSE(get("profile", "pinVisible").get_bool());
    EXPECT_EQ(panelEvents(), before + 2);

    account->subscription = std::make_shared<web::Subscription>();
    // The attribute means the opposite of the argument: showing the badge sends
    // suppress_heart_badge=off, and hiding it sends on.
    call("profile", "showSupportBadge", {value(true)});
    call("profile", "showSupportBadge", {value(false)});
    call("profile", "updateAudioAttribute", {value("invite_show_international_numbers"), value("on")});
    EXPECT_EQ(account->sent,
              (std::vector<std::string>{"custom suppress_heart_badge=off", "custom suppress_heart_badge=on",
                                        "audio invite_show_international_numbers=on"}));
    call("profile", "save", {value()});
    // The count of one also shows that signing in, toggling the PIN and sending attributes wrote
    // nothing.
    EXPECT_EQ(saves, 1);
}

// Checks that this panel is a view of the account's subscription: it answers defaults without one
// and picks up each edit at the next read.
TEST_F(SettingsPanelsTest, MeetingSettingsReadTheSubscription) {
    EXPECT_EQ(text(get("meeting_settings", "wait_for_host")), "");
    EXPECT_FALSE(get("meeting_settings", "has_teammates").get_bool());
    // Without a subscription nothing manages the settings, so changing them is allowed by default.
    EXPECT_TRUE(get("meeting_settings", "abilityToChange").get_bool());

    auto s = std::make_shared<web::Subscription>();
    s->audio_attrs.wait_for_host = "5m";
    s->audio_attrs.conference_ss_policy = "hp";
    s->audio_attrs.conference_chat_message_private = "off";
    account->subscription = s;
    EXPECT_EQ(text(get("meeting_settings", "wait_for_host")), "5m");
    EXPECT_EQ(text(get("meeting_settings", "conference_ss_policy")), "hp");
    EXPECT_EQ(text(get("meeting_settings", "conference_chat_message_private")), "off");
    // A user has teammates exactly when the subscription is managed. Changing is possible if it is
    // not managed, or if the managed settings permit it; only managed without permission gives
    // false.
    struct Case {
        bool managed, change, teammates, able;
    };
    for (const auto& c :
         {Case{false, false, false, true}, Case{true, true, true, true}, Case{true, false, true, false}}) {
        SCOPED_TRACE(std::to_string(c.managed) + std::to_string(c.change));
        // Edits the subscription the account already holds, since s and the account share it;
        // nothing is reassigned or announced.
        s->managed = c.managed;
        s->managed_settings.audio_settings.change = c.change;
        EXPECT_EQ(get("meeting_settings", "has_teammates").get_bool(), c.teammates);
        EXPECT_EQ(get("meeting_settings", "abilityToChange").get_bool(), c.able);
    }
    call("meeting_settings", "updateAudioAttribute", {value("wait_for_host"), value("2m")});
    // The change goes to the account immediately, unlike the security scope, which waits for the
    // panel's save.
    EXPECT_EQ(account->sent, std::vector<std::string>{"audio wait_for_host=2m"});
    EXPECT_TRUE(call("meeting_settings", "isValid", {value(1)}).get_bool());
}

// The updates tab over a registered updater whose configuration, changelog and installers the test sets.
TEST_F(SettingsPanelsTest, UpdatesPanelReadsTheUpdaterAtEachRead) {
    // Read before anything is registered: a missing updater must give an ordinary false and,
    // below, a readable reason.
    EXPECT_FALSE(Kit::getProperty(panel("updates"), "hasUpdate").get_bool());  // no updater yet
    // Nor can it be up to date.
    EXPECT_EQ(text(Kit::getProperty(panel("updates"), "updateCheckFailure")), "Updates are not available");
    auto updater = std::make_shared<Update::UpdateManager>(Update::WebConfig::Server{});
    updater->initialize();
    // Registers the updater for the whole process, beyond this fixture, so the end of the test has
    // to stop and unregister it.
    Update::setUpdater(updater);
    const std::string log = "#### Version 3.2.0\n- new\n#### Version 3.1.0\n- older\n#### Version 3.0.0\n- oldest\n";
    updater->changelog->content = log;

    // The last two texts are the parts of the changelog belonging to the offered version and to
    // those listed below it.
    struct Case {
        const char* action;
        const char* offered;
        bool hasUpdate;
        const char* whatsNew;
        const char* previous;
    };
    // Whether there is an update depends on the action, compared with its case: "Update" is not
    // "update". The changelog is split by the offered version alone. For 3.2.0 the new part is the
    // text between its header and the next, and the rest starts at the 3.1.0 header. An offered
    // 3.9.0 has no header, so the new part is empty and the rest is the whole log.
    const Case cases[] = {
        {"update_available", "3.2.0", true, "\n- new\n", "#### Version 3.1.0\n- older\n#### Version 3.0.0\n- oldest\n"},
        {"update", "3.2.0", true, "\n- new\n", "#### Version 3.1.0\n- older\n#### Version 3.0.0\n- oldest\n"},
        {"Update", "3.9.0", false, "", log.c_str()},
        {"none", "", false, log.c_str(), log.c_str()},
        {"", "", false, log.c_str(), log.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        updater->webConfig->config.action = c.action;
        updater->webConfig->config.package.version = c.offered;
        EXPECT_EQ(get("updates", "hasUpdate").get_bool(), c.hasUpdate);
        EXPECT_EQ(text(get("updates", "newAppVersion")), c.offered);
        EXPECT_EQ(text(get("updates", "newAppChangelogContent")), c.whatsNew);
        EXPECT_EQ(text(get("updates", "previousChangelogContent")), c.previous);
        EXPECT_EQ(text(get("updates", "changelogContent")), log);
    }
    // The offered version's header as the last line: nothing after it.
    updater->webConfig->config.package.version = "3.2.0";
    // The older version stands above the offered one here. Text before the offered header belongs
    // to neither part, so both come out empty.
    updater->changelog->content = "#### Version 3.1.0\n- older\n#### Version 3.2.0";
    EXPECT_EQ(text(get("updates", "newAppChangelogContent")), "");
    EXPECT_EQ(text(get("updates", "previousChangelogContent")), "");

    struct Progress {
        double fraction;
        int percent;
    };
    // The fraction is cut down to a whole percent, not rounded: 0.999 gives 99, so 100 appears
    // only when loading is complete.
    for (const Progress& p : {Progress{0.5, 50}, Progress{0.999, 99}, Progress{1.0, 100}, Progress{0.0, 0}}) {
        SCOPED_TRACE(p.fraction);
        updater->installer->progress = p.fraction;
        updater->addonInstaller->progress = p.fraction;
        EXPECT_EQ(num(get("updates", "installerLoadingProgress")), p.percent);
        EXPECT_EQ(num(get("updates", "addonInstallerLoadingProgress")), p.percent);
    }
    // Launching: the update asked for, the installer starting, or handed over; the add-on's own flag only.
    EXPECT_FALSE(get("updates", "installerLaunching").get_bool());
    updater->installer->launched = true;
    EXPECT_TRUE(get("updates", "installerLaunching").get_bool());
    // Put back before the next flag is set, so that each source is shown to be enough on its own.
    updater->installer->launched = false;
    updater->launching = true;
    EXPECT_TRUE(get("updates", "installerLaunching").get_bool());
    // The application's update is launching at this point, and the add-on must not report it as
    // its own.
    EXPECT_FALSE(get("updates", "addonInstallerLaunching").get_bool());
    updater->addonInstaller->launching = true;
    EXPECT_TRUE(get("updates", "addonInstallerLaunching").get_bool());
    EXPECT_EQ(text(get("updates", "appFullName")), "Corvana");
    // Why the last check got no answer, as the configuration's loader has it: nothing before one has ended.
    EXPECT_FALSE(text(get("updates", "updateCheckFailure")).empty());
    // Set on the loader directly: the panel must pass the text on unchanged and, once it is
    // cleared, answer empty again.
    updater->webConfig->loadFailure = "The server answered 503";
    EXPECT_EQ(text(get("updates", "updateCheckFailure")), "The server answered 503");
    updater->webConfig->loadFailure.clear();
    EXPECT_EQ(text(get("updates", "updateCheckFailure")), "");

    // Two checks in a row: one request, shown as checking until it ends.
    int starts = 0;
    updater->signals.configLoadStart.connect([&] { ++starts; });
    call("updates", "checkUpdates");
    // Nothing has run the first request to its end, so this call finds it pending and must not
    // start another.
    call("updates", "checkUpdates");
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(get("updates", "checkingUpdates").get_bool());
    EXPECT_TRUE(call("updates", "isValid", {value::make_map()}).get_bool());
    // Ends the pending check before the updater is unregistered, so that neither the request nor
    // the registration carries over into the next test.
    updater->stop();
    Update::setUpdater({});
}

// The video panel over a real cameras controller on listed cameras, a recording background and self-view stream.
namespace video_panel {

using Reason = Video::VideoDevicesController::StartFailedReason;

class Cameras final : public Devices::DevicesMonitor {
public:
    std::vector<vz::ViE::Device> getVideoDevices() const override { return cameras; }
    // The list is replaced before the notice goes out, because listeners answer it by asking
    // getVideoDevices again.
    void plug(std::vector<vz::ViE::Device> now) {
        cameras = std::move(now);
        notifyVideoDevicesChanged();
    }
    std::vector<vz::ViE::Device> cameras;
};

// Records what the panel asks of the background. Showing the panel should leave "use" and hiding
// it "clear", in the order of the calls.
class Background final : public Video::IVirtualBackgroundController {
public:
    void UIUseVirtualBackground() override { calls.push_back("use"); }
    void clearErrors() override { calls.push_back("clear"); }
    bool isAddonAvailable() const override { return false; }
    std::vector<std::string> calls;
};

class SelfView final : public Streams::Stream {
public:
    // The id 256 is the one under which the registry below hands out this stream; both must agree
    // with the id the panel asks for.
    SelfView() : Stream(256, nullptr) {}
    bool start() override {
        calls.push_back("start");
        return true;
    }
    bool stop() override {
        calls.push_back("stop");
        return true;
    }
    std::vector<std::string> calls;
};

class StreamsRegistry final : public Streams::IStreamsController {
public:
    void registerDestination(uint32_t, Streams::RenderDestination*) override {}
    void unregisterDestination(uint32_t, Streams::RenderDestination*) override {}
    void startVideoStreams() override {}
    void stopAllStreams() override {}
    std::shared_ptr<Streams::Stream> getStream(uint32_t id) override {
        // Noted before the id is examined, so a request for a wrong id can be seen even though it
        // is answered with null.
        asked.push_back(id);
        return id == 256 ? selfView : nullptr;
    }
    std::shared_ptr<SelfView> selfView = std::make_shared<SelfView>();
    std::vector<uint32_t> asked;
};

const vz::ViE::Device camA("cam-a", "Camera A");
const vz::ViE::Device camB("cam-b", "Camera B");

// Adds a video panel built directly from its sources, not looked up by name, so that a test can
// leave sources out or change what they answer. make must run before the other helpers, since it
// creates the panel and, unless told otherwise, the cameras controller.
class VideoPanelTest : public SettingsPanelsTest {
protected:
    ~VideoPanelTest() override {
        // The panel goes first because it may still hold a capture request that it gives back to
        // the controller. The controller is stopped next, and then the queued tasks are dropped,
        // all before the base fixture resets the application.
        videoPanel = nullptr;
        if (devices) devices->stop();
        async::force_clear();
    }

    // The cameras controller over these cameras, and a panel over it (none: a panel without one).
    void make(std::vector<vz::ViE::Device> list, bool withDevices = true) {
        cameras->cameras = std::move(list);
        if (withDevices) {
            Video::VideoDevicesController::Environment env;
            // Hands out the address of a member, so the feature has to outlive the controller; it
            // is declared above devices for that reason.
            env.video = [this]() -> rz::meeting::MeetingVideoFeature* { return &feature; };
            env.monitor = [this] { return std::static_pointer_cast<Devices::DevicesMonitor>(cameras); };
            env.translate = [](const std::string& text) { return text; };
            env.listenVideo = events.video.listening();
            env.notifyUI = false;
            devices = std::make_shared<Video::VideoDevicesController>(env);
            devices->start();
        }
        OM::VideoPanel::Sources sources;
        sources.devices = [this] { return devices; };
        sources.background = [this] { return background; };
        // Read at the time of each call, so a test moves the panel into or out of a meeting by
        // assigning meetingState.
        sources.meetingState = [this] { return meetingState; };
        sources.streams = [this] { return streams.get(); };
        videoPanel = new OM::VideoPanel(controller, sources);
        // Drops what starting the controller recorded, so a test sees only the calls its own steps
        // cause.
        feature.calls.clear();
    }
    value callVideo(const char* method, std::vector<value> args = {}) {
        return Kit::callMethod(videoPanel.ptr(), method, args);
    }
    // capture_unknown, capture_already_used as the page reads them.
    std::pair<bool, bool> errors() {
        const value e = Kit::getProperty(videoPanel.ptr(), "errors");
        // The number of keys is checked too, so a new error flag cannot appear without this helper
        // being extended.
        EXPECT_EQ(e.length(), 2);
        return {e.get_item("capture_unknown").get_bool(), e.get_item("capture_already_used").get_bool()};
    }
    // Counts the capture requests of all holders, not just the panel's. It needs a cameras
    // controller, so it cannot be used after make was told to leave one out.
    int users() const { return devices->captureUsersForTesting(); }
    // Hands over the calls and leaves an empty list, so each comparison covers only what happened
    // since the previous one.
    std::vector<std::string> takeStream() { return std::exchange(streams->selfView->calls, {}); }
    std::vector<std::string> takeBackground() { return std::exchange(background->calls, {}); }
    bool cameraRunning() const {
        const auto& s = devices->getState();
        // A capture that is still starting counts as running, so the tests need not wait for the
        // camera to report success.
        return s.captureInProgress || s.captureStarted;
    }

    Meeting::MeetingEvents events;
    cvn::testing::FakeVideoFeature feature;
    std::shared_ptr<Cameras> cameras = std::make_shared<Cameras>();
    std::shared_ptr<Video::VideoDevicesController> devices;
    std::shared_ptr<Background> background = std::make_shared<Background>();
    std::shared_ptr<StreamsRegistry> streams = std::make_shared<StreamsRegistry>();
    int meetingState = 0;
    sciter::om::hasset<OM::VideoPanel> videoPanel;
};

TEST_F(VideoPanelTest, ShowingHoldsOneRequestAndRunsTheSelfViewOutsideMeetings) {
    make({camA});
    callVideo("panelShown", {value(true)});
    callVideo("panelShown", {value(true)});
    // The panel holds at most one request however often it is shown, while the background and the
    // stream are told again each time.
    EXPECT_EQ(users(), 1);
    EXPECT_TRUE(cameraRunning());
    EXPECT_EQ(takeBackground(), (std::vector<std::string>{"use", "use"}));
    EXPECT_EQ(takeStream(), (std::vector<std::string>{"start", "start"}));
    EXPECT_EQ(streams->asked, (std::vector<uint32_t>{256, 256}));

    // Another preview keeps the camera running after the tab is left; once it lets go the camera stops.
    ASSERT_TRUE(devices->startCapture());
    callVideo("panelShown", {value(false)});
    callVideo("panelShown", {value(false)});
    EXPECT_EQ(users(), 1);
    EXPECT_TRUE(cameraRunning());
    EXPECT_EQ(takeBackground(), (std::vector<std::string>{"clear", "clear"}));
    EXPECT_EQ(takeStream(), (std::vector<std::string>{"stop", "stop"}));
    devices->stopCapture();
    EXPECT_FALSE(cameraRunning());
    // Showing and hiding come from the page itself, so no event is sent back to it.
    EXPECT_EQ(panelEvents(), 0);

    // The self view belongs to the meeting while one runs or stops; the camera is still the panel's to hold.
    struct Case {
        int state;
        bool streamDriven;
    };
    // In states 0 and 1 the panel starts and stops the stream itself; in 2 and 3 it leaves it
    // alone. The camera request is taken and given back in all four.
    for (const Case c : {Case{1, true}, Case{2, false}, Case{3, false}, Case{0, true}}) {
        SCOPED_TRACE(c.state);
        meetingState = c.state;
        callVideo("panelShown", {value(true)});
        EXPECT_EQ(users(), 1);
        callVideo("panelShown", {value(false)});
        EXPECT_EQ(users(), 0);
        EXPECT_EQ(takeStream(),
                  c.streamDriven ? (std::vector<std::string>{"start", "stop"}) : std::vector<std::string>{});
    }
}

TEST_F(VideoPanelTest, AFailedStartWhileShownIsReportedUntilRefreshed) {
    // The flag selects the error: true sets capture_unknown and false sets capture_already_used,
    // never both.
    const std::pair<bool, std::pair<bool, bool>> cases[] = {{true, {true, false}}, {false, {false, true}}};
    for (const auto& [flag, expected] : cases) {
        SCOPED_TRACE(flag);
        make({camA});
        callVideo("panelShown", {value(true)});
        const int before = panelEvents();
        devices->videoStartCaptureDeviceFailure(flag);
        EXPECT_EQ(errors(), expected);
        EXPECT_EQ(panelEvents(), before + 1);
        // A failed start also gives up the panel's request. Otherwise the refresh below would
        // believe it still held one and would not start again.
        EXPECT_EQ(users(), 0);
        // Clearing the page's errors leaves the camera's; Refresh clears them and starts again.
        callVideo("clearErrors");
        EXPECT_EQ(errors(), expected);
        callVideo("refreshCapture");
        EXPECT_EQ(errors(), (std::pair<bool, bool>{false, false}));
        EXPECT_EQ(users(), 1);
        EXPECT_EQ(panelEvents(), before + 2);
        // Hidden, the same report changes nothing.
        callVideo("panelShown", {value(false)});
        // The capture is started by the test and not the hidden panel, so the failure that follows
        // is somebody else's and must leave the panel's flags and event count alone.
        ASSERT_TRUE(devices->startCapture());
        devices->videoStartCaptureDeviceFailure(flag);
        EXPECT_EQ(errors(), (std::pair<bool, bool>{false, false}));
        EXPECT_EQ(panelEvents(), before + 2);
        // The next row calls make again on the same fixture, so the panel is released and its
        // controller stopped here, in the order the destructor uses.
        videoPanel = nullptr;
        devices->stop();
    }
}

TEST_F(VideoPanelTest, ChoosingACameraStartsCaptureUntilHiddenOrGone) {
    make({camA, camB});
    callVideo("selectDevice", {value("cam-b")});
    EXPECT_EQ(devices->getState().currentDeviceId, "cam-b");
    // Choosing a camera takes a request even though the panel was never reported as shown.
    EXPECT_EQ(users(), 1);
    EXPECT_EQ(panelEvents(), 1);
    const auto calls = feature.calls;
    // Searches the calls instead of comparing the whole list, so other calls to the feature around
    // this one do not matter.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "startVideoCapturing cam-b 1280x720 update"), calls.end());
    callVideo("selectDevice", {value("cam-a")});
    // Changing cameras keeps the same single request. A second one would survive the hiding below,
    // which gives back only one.
    EXPECT_EQ(users(), 1);
    callVideo("panelShown", {value(false)});
    EXPECT_EQ(users(), 0);

    // Held when the panel goes: the request goes with it.
    callVideo("selectDevice", {value("cam-b")});
    EXPECT_EQ(users(), 1);
    videoPanel = nullptr;
    EXPECT_EQ(users(), 0);
    EXPECT_FALSE(cameraRunning());
}

TEST_F(VideoPanelTest, ARefusedStartIsTriedAgainLater) {
    make({});
    callVideo("panelShown", {value(true)});
    // With no camera the start is refused, so no request is kept; nor is an error shown, since the
    // flags are for failures reported after a start.
    EXPECT_EQ(users(), 0);
    EXPECT_EQ(errors(), (std::pair<bool, bool>{false, false}));
    cameras->plug({camA});
    callVideo("refreshCapture");
    EXPECT_EQ(users(), 1);
    // A second refresh finds the request already held and adds none.
    callVideo("refreshCapture");
    EXPECT_EQ(users(), 1);
}

TEST_F(VideoPanelTest, WithoutACamerasControllerOnlyTheSelfViewAndThePageEventsRemain) {
    make({}, false);
    callVideo("panelShown", {value(true)});
    callVideo("selectDevice", {value("cam-a")});
    callVideo("refreshCapture");
    callVideo("panelShown", {value(false)});
    EXPECT_EQ(takeStream(), (std::vector<std::string>{"start", "stop"}));
    // Showing asked the background for nothing, as there are no cameras to use it with, but hiding
    // still clears its errors.
    EXPECT_EQ(takeBackground(), std::vector<std::string>{"clear"});
    // One event each from choosing a camera and refreshing; showing and hiding send none.
    EXPECT_EQ(panelEvents(), 2);
    EXPECT_EQ(errors(), (std::pair<bool, bool>{false, false}));
}

TEST_F(VideoPanelTest, SavesThePreferencesAndLinksTheRequirementsOfTheWebSite) {
    make({camA});
    EXPECT_TRUE(callVideo("isValid", {value()}).get_bool());
    callVideo("save", {value::make_map()});
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(text(Kit::getProperty(videoPanel.ptr(), "systemRequirementsURL")),
              "https://site.example/system-requirements");
    // Every service is left unset, including the web site base. The address must then come out
    // empty, not as a bare path.
    Settings::Services s;
    auto siteless = std::make_shared<Controller>(std::move(s));
    // The panel also gets empty sources, so reading this property must not call any of them.
    sciter::om::hasset<OM::VideoPanel> bare(new OM::VideoPanel(siteless, {}));
    EXPECT_EQ(text(Kit::getProperty(bare.ptr(), "systemRequirementsURL")), "");
}

}  // namespace video_panel

}  // namespace
