// The Preferences window's page in a real window under a private X server, over the real settings object, panels
// and settings controller, and the real account controller against the fake service.
#include "OM/ScriptOM.h"
#include "OM/Settings/Settings.h"
#include "OM/Settings/VirtualBackground.h"

#include "Account/IAccount.h"
#include "Application/App.h"
#include "AudioDevices/AudioDevicesController.h"
#include "Composition/AppLinux.h"
#include "Composition/Composition.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Platform/Platform.h"
#include "Preferences/IPreferencesController.h"
#include "Preferences/Record/Preferences.h"
#include "Settings/SettingsController.h"
#include "Settings/Updater/UpdaterSignals.h"
#include "Streams/IStreamsController.h"
#include "UI/UIHost.h"
#include "Update/Install/Installer.h"
#include "Update/UpdateManager.h"
#include "Utils/Signals/SignalSlots.h"
#include "Video/Addon/VirtualBackgroundController.h"
#include "Video/Devices/VideoDevicesController.h"
#include "Video/IVideoAddonController.h"
#include "WebAPI/WebAPI.h"
#include "async/SDK/RURevodore.h"
#include "async/TaskList.h"
#include "cvn_testing/app/ProgramWiring.h"

#include "cvn_platform_camera_synthetic/LocalCameras.h"
#include "cvn_platform_camera_synthetic/SyntheticScene.h"
#include "cvn_platform_effects/Effects.h"
#include "cvn_platform_mainloop/MainThread.h"
#include "cvn_testing/FakeRestService.h"
#include "cvn_testing/FakeUpdateServer.h"
#include "cvn_testing/PulseAudioDaemon.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/FakeMeetingSdk.h"
#include "cvn_testing/app/ScopedRegistry.h"
#include "cvn_testing/app/ServiceTesting.h"

#include "RealAccountForTesting.h"
#include "WebKitFixture.h"

#include <gtest/gtest.h>
#include <libyuv.h>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace cvn::testing {
// Both names are defined elsewhere, so they need extern: a const object at namespace scope is
// otherwise private to its own source file. The three fixtures that derive directly from
// WebKitFixture pass them to its constructor as the pages to serve.
extern const unsigned char settingsWindowPages[];
extern const size_t settingsWindowPages_size;
}  // namespace cvn::testing

namespace {

using namespace cvn::testing;
using sciter::value;
using Controller = Settings::SettingsController;

// The home screen as the window reads it: signed in or not.
class FakeHome : public sciter::om::asset<FakeHome> {
public:
    // The account is looked up again on every call, so the page sees the sign-in as soon as it
    // happens. A missing account reads as signed out, because the null check comes before
    // isLoggedIn().
    value getState() {
        auto account = Controllers::getAccount();
        value m = value::make_map();
        m.set_item("loggedIn", value(account && account->isLoggedIn()));
        m.set_item("progress", value(false));
        return m;
    }
    // Keeps the argument of each call in order. The "invite-copied" action compares the whole list
    // with a single "profile", so a second copy, or one started from another place, fails the
    // check.
    void copyInvitation(std::string from) { copies.push_back(std::move(from)); }
    som_passport_t* asset_get_passport() const override {
        // The passport is a function-local static, built on the first call and shared by every
        // instance. The quoted names are what the page script uses, so renaming one here breaks
        // the script and not the C++ build.
        static sciter::om::passport_def def("Home",
                                            {sciter::om::method<&FakeHome::getState>("getState"),
                                             sciter::om::method<&FakeHome::copyInvitation>("copyInvitation")},
                                            {});
        return def.get();
    }
    std::vector<std::string> copies;
};

// Stands in for the screen object in the script's view. It answers getProfile() with the same
// first name, last name and address as planJson() and hands out the home asset, so the page reads
// one consistent user from both sources.
class FakeScreen : public sciter::om::asset<FakeScreen> {
public:
    // The hasset member holds a counted reference to the new home, so the home lives as long as
    // this screen. The wrapped value from get_home() refers to that same object, which is why the
    // test can later read home->copies directly.
    FakeScreen() { home = new FakeHome(); }
    value get_home() { return value::wrap_asset(home.ptr()); }
    value getProfile() {
        value m = value::make_map();
        m.set_item("first_name", value("Ann"));
        m.set_item("last_name", value("Lee"));
        m.set_item("email", value("ann@site.example"));
        return m;
    }
    som_passport_t* asset_get_passport() const override {
        static sciter::om::passport_def def("Screen", {sciter::om::method<&FakeScreen::getProfile>("getProfile")},
                                            {sciter::om::ro_property<&FakeScreen::get_home>("home")});
        return def.get();
    }
    sciter::om::hasset<FakeHome> home;
};

// What the page's checks call: notes, the test's actions by name, and the screenshot hand-over.
class SettingsProbe : public sciter::om::asset<SettingsProbe> {
public:
    void note(std::string text) { notes.push_back(std::move(text)); }
    // An action registered under the exact name wins, then the fallback in "named" is asked. A
    // name nobody knows gives false and not an error, and the Updates page relies on that: with
    // "case:offered" registered, asking for "case:up-to-date" simply answers false.
    bool act(std::string name) {
        auto it = actions.find(name);
        if (it != actions.end()) return it->second();
        return named && named(name);
    }
    // A name enters the list after the test has judged that screenshot, whether it passed or ran
    // out of time. A page that waits for true before its next step therefore does not change the
    // screen under a capture.
    bool shotTaken(std::string name) { return std::find(shots.begin(), shots.end(), name) != shots.end(); }
    // Matches a whole note, not a part of one. "ok:toggle link_preview" is not satisfied by
    // "ok:toggle link_preview after a choice", so the two are separate checks.
    bool has(const std::string& text) const { return std::find(notes.begin(), notes.end(), text) != notes.end(); }
    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        static passport_def def("SettingsProbe",
                                {method<&SettingsProbe::note>("note"), method<&SettingsProbe::act>("act"),
                                 method<&SettingsProbe::shotTaken>("shotTaken")},
                                {});
        return def.get();
    }
    // Notes are only ever appended. The polling loops in the tests remember how many they have
    // handled by index, so removing or reordering entries would make a loop skip a screenshot or
    // take it twice.
    std::vector<std::string> notes;
    std::vector<std::string> shots;
    // Callbacks the page runs by name. They capture locals of the test by reference, so the page
    // must be gone before those locals are, which is why each test drops its window before it
    // returns.
    std::map<std::string, std::function<bool()>> actions;
    // Asked for a name that has no action of its own.
    std::function<bool(const std::string&)> named;
};

class SettingsRoot : public sciter::om::asset<SettingsRoot> {
public:
    // The probe and the screen are doubles, while the settings asset is the program's own class
    // over the controller the test built. What the page reads and writes under "settings"
    // therefore goes through real code.
    explicit SettingsRoot(std::shared_ptr<Controller> controller) {
        probe = new SettingsProbe();
        screen = new FakeScreen();
        settings = new OM::Settings(std::move(controller));
    }
    value get_probe() { return value::wrap_asset(probe.ptr()); }
    value get_screen() { return value::wrap_asset(screen.ptr()); }
    value get_settings() { return value::wrap_asset(settings.ptr()); }
    std::string get_appName() { return "Corvana"; }
    som_passport_t* asset_get_passport() const override {
        using sciter::om::ro_property;
        // The passport carries the name "ScriptOM" and not this class's own name, and VideoTabRoot
        // and ProgramRoot do the same. The pages thus meet a root under one name whichever test is
        // running.
        static sciter::om::passport_def def(
            "ScriptOM", {},
            {ro_property<&SettingsRoot::get_probe>("probe"), ro_property<&SettingsRoot::get_screen>("screen"),
             ro_property<&SettingsRoot::get_settings>("settings"), ro_property<&SettingsRoot::get_appName>("appName")});
        return def.get();
    }
    sciter::om::hasset<SettingsProbe> probe;
    sciter::om::hasset<FakeScreen> screen;
    sciter::om::hasset<OM::Settings> settings;
};

// "shot:<name>:<point>=x,y;..." notes.
std::map<std::string, std::pair<int, int>> shotPoints(const std::string& note) {
    std::map<std::string, std::pair<int, int>> out;
    // The search starts at 5 to step over the colon of "shot:". In
    // "shot:general:tab=40,20;other=120,20" it finds index 12, and the points begin at 13. With no
    // second colon, npos + 1 wraps to 0 and the whole note is parsed, where an item without both
    // signs is skipped.
    const auto colon = note.find(':', 5);
    std::stringstream in(note.substr(colon + 1));
    std::string item;
    while (std::getline(in, item, ';')) {
        const auto eq = item.find('=');
        const auto comma = item.find(',');
        // An item that lacks either sign, such as the empty one between two semicolons, is dropped
        // quietly. A dropped point shows up later, when the check asks for it with at().
        if (eq == std::string::npos || comma == std::string::npos) continue;
        // For "tab=40,20" the signs are at 3 and 6, so the key is "tab", the x text is the two
        // characters from 4 and the y text starts at 7. A repeated key keeps the last point, and
        // text that is no number makes stoi throw.
        out[item.substr(0, eq)] = {std::stoi(item.substr(eq + 1, comma - eq - 1)), std::stoi(item.substr(comma + 1))};
    }
    return out;
}

using cvn::testing::FakeRestService;
using cvn::testing::RestCall;

// Shared by the GET and PATCH answers of the fake service and by the check that counts the PATCH
// requests. If they differed, the check would look for requests on a path nobody answers.
constexpr char kPlanPath[] = "/api/v4/subscription";

// The account's plan as the fake service keeps it: a policy, a security code protecting the conference, the
// user's own meeting.
std::string planJson(const std::string& waitForHost) {
    // The waiting policy is the one part that varies: "5m" is the plan before the user's change
    // and "10m" the plan after it. The argument is pasted in without escaping, so it must be plain
    // text that is valid inside a JSON string.
    return R"({"retcode":0,"subscription":{"id":"s1","user_id":"u1","first_name":"Ann","last_name":"Lee",)"
           R"("email":"ann@site.example","meeting_url":"ann","subscriber_pin":"4711","access_code":"123456",)"
           R"("resource_password":"246810","resource_password_scope":["meeting"],)"
           R"("audio_attrs":{"wait_for_host":")" +
           waitForHost + R"("}}})";
}

// Fixture for the tests over a settings controller the test builds itself. SetUp points the SDK's
// web services at the fake REST service and keeps the preferences in memory, and TearDown undoes
// both. The account stays null unless a test makes one.
class SettingsPagesTest : public WebKitFixture {
protected:
    SettingsPagesTest() : WebKitFixture(settingsWindowPages, settingsWindowPages_size) {}

    // A member and not a free function, because it needs the fixture's window kit and runUntil. It
    // runs a complete window from start to finish, so one test can call it several times in a row.
    void runUpdatesTab(const std::string& outcome, bool offer, bool answered, const std::vector<std::string>& checks,
                       const std::vector<std::string>& shots);

    void SetUp() override {
        WebKitFixture::SetUp();
        registry.set(&Application::Registry::uiHost, std::make_shared<PagesUIHost>(&fireInPages));
        // The web services of the meeting SDK against the fake service, and the preferences the account keeps its
        // sign-in in.
        services = cvn::testing::SdkEnvironment::services();
        // A fatal failure here skips the test body, but googletest still runs TearDown. That is
        // why TearDown checks both services and account for null before using them.
        ASSERT_TRUE(services);
        // The three callbacks must be in place before init(), which runs on this table. They
        // capture the fixture, and the service address is read when it is asked for and not copied
        // here.
        RURevodore::Sdk sdk;
        sdk.initAPI = [] { return true; };
        sdk.getServices = [this] { return services; };
        sdk.servicesConfiguration = [this] { return cvn::testing::fakeServiceConfiguration(fake.baseUrl()); };
        RURevodore::instance().setSdk(sdk);
        ASSERT_TRUE(RURevodore::instance().init(nullptr));
        registry.set(&Application::Registry::webService, std::make_shared<WebAPI::Service>());
        Controllers::IPreferencesController::Environment prefsEnv;
        // An empty JSON object holds no setting, so a test starts from the record's defaults and
        // never from the preferences of the user who runs it.
        prefsEnv.loadPreferences = [] { return std::string("{}"); };
        // Every save adds a whole document and reports success. The number of entries is how a
        // test proves that a setting was written exactly once, and the last entry is the profile
        // the simulated restart reads.
        prefsEnv.savePreferences = [this](const std::string& text) {
            written.push_back(text);
            return true;
        };
        preferences = Controllers::makePreferencesController(prefsEnv);
        // Loaded before it is published, so code that asks for the global preferences controller
        // never finds one without its values.
        preferences->load();
        Controllers::setPreferencesController(preferences);
        // The scheduler's beat, which runs the account's tasks.
        beat = loop->addRepeatingTimer(std::chrono::milliseconds(120), [] {
            // Runs from a main loop timer every 120 ms and does nothing while no task is active.
            // Without this beat the account's tasks would not advance, and a page waiting for the
            // sign-in would run into the time limit.
            if (async::active_tasks() != 0) async::heartbit();
        });
    }
    void TearDown() override {
        // The beat goes first, so no scheduler round can run an account task while the account and
        // its services are being taken down below.
        loop->removeTimer(beat);
        // The account is stopped and dropped while the web services still exist. After that the
        // services are released, the SDK thread is drained and the tasks still left are cleared,
        // so nothing that is still queued runs into the next test.
        if (account) account->stop();
        account.reset();
        if (services) services->release();
        cvn::testing::SdkEnvironment::drainSdkThread();
        async::force_clear();
        Controllers::setPreferencesController(nullptr);
        Application::resetForTesting();
        WebKitFixture::TearDown();
    }

    // Joins the notes, one to a line, for failure messages. The page's own report is usually the
    // quickest way to see which step stopped.
    static std::string notes(const SettingsProbe& probe) {
        std::string all;
        for (const auto& n : probe.notes) all += n + "\n";
        return all;
    }
    // Filters the requests the fake service has recorded by exact method and path and keeps their
    // order. The checks rely on that order when they tell the first PATCH from the second.
    std::vector<RestCall> calls(const std::string& method, const std::string& path) const {
        std::vector<RestCall> out;
        for (const auto& c : fake.calls())
            if (c.method == method && c.path == path) out.push_back(c);
        return out;
    }

    cvn::testing::ScopedRegistry registry;
    FakeRestService fake;
    boost::shared_ptr<rz::web::CVN::ServicesAPI> services;
    std::shared_ptr<Controllers::IPreferencesController> preferences;
    // The preferences documents written, as the store would put them in the file.
    std::vector<std::string> written;
    // Set by the sign-in test alone. The login callback there captures the fixture and uses this
    // member, so the account has to exist before the page submits its form.
    std::shared_ptr<Controllers::AccountController> account;
    cvn::mainloop::TimerId beat{};
};

// The page script walks through the tabs and reports each check as a note, and this test supplies
// the native side: the answers of the service, the actions the page asks for and the judging of
// the screenshots. Two gates hold back answers, so that short-lived states stay on screen until
// the page has seen them.
TEST_F(SettingsPagesTest, PreferencesWindowSignedOutAndSignedIn) {
    // The sign-in's answer waits until the page is done with the signed-out tabs; a policy change's answer waits
    // until the page has seen the window disabled.
    cvn::testing::Gate signIn, policyAnswer;
    // The handler takes the gate by copy, and "sign-in" later opens the local one, so this depends
    // on both copies sharing one state. Until then the token request stays unanswered and the page
    // remains signed out.
    fake.on("POST", "/api/v4/token", [signIn](const RestCall&) {
        signIn.wait();
        return FakeRestService::json(R"({"access_token":"A1","refresh_token":"R1","expires_in":3600})");
    });
    fake.on("GET", kPlanPath, FakeRestService::json(planJson("5m")));
    fake.on("GET", "/api/v4/user", FakeRestService::json(R"({"user":{"id":"u1"}})"));
    fake.on("GET", "/api/v4/country_code", FakeRestService::json(R"({"country_code":"us"})"));
    fake.on("GET", "/api/v4/subscription/rates", FakeRestService::json(R"({"rates":[]})"));
    fake.on("GET", "/api/v4/subscription/rates/enabled", FakeRestService::json(R"({"rates":[]})"));
    // Two kinds of change arrive on this path. One without "wait_for_host", such as the protected
    // scopes sent on leaving Security, is answered at once with the unchanged plan. The policy
    // change waits for its gate and then comes back as "10m".
    fake.on("PATCH", kPlanPath, [policyAnswer](const RestCall& call) {
        if (call.http.body.find("wait_for_host") == std::string::npos) return FakeRestService::json(planJson("5m"));
        policyAnswer.wait();
        return FakeRestService::json(planJson("10m"));
    });

    account = cvn::testing::makeRealAccount("https://site.example");
    // The account is published before it is initialised and started, so code that looks it up
    // through the application during those steps finds this one.
    Application::setAccount(account);
    account->initialize();
    account->start();

    // A reference to the live record and not a copy. The "proxy-saved" action reads it later to
    // see what the page's input has changed.
    Application::Preferences& prefs = Application::prefs();
    prefs.general.name = "Ann";
    prefs.general.lang = "en";
    Settings::Services s;
    // The services look the account and the preferences up on each call and hold no copy, so the
    // controller follows a replaced preferences controller or a changed sign-in state.
    s.account = [] { return Controllers::getAccount(); };
    s.preferences = []() -> Application::Preferences& { return Application::prefs(); };
    s.savePreferences = [] { Application::prefs().save(); };
    s.proxyURL = [] { return std::string(); };
    s.login = [this](const HostCredentials& c) { account->login(c, false); };
    auto controller = std::make_shared<Controller>(std::move(s));
    controller->initialize();
    controller->show(Controller::none);

    sciter::om::hasset<SettingsRoot> root(new SettingsRoot(controller));
    SettingsProbe& probe = *root->probe;
    // Asks for exactly one write. None would mean leaving the tab saved nothing, and two would
    // mean the save ran twice for one change. The name is looked for in the written document, not
    // in the record in memory.
    probe.actions["name-saved-once"] = [&] {
        return written.size() == 1 && written[0].find(R"("name":"Ann Lee")") != std::string::npos;
    };
    // The service must have seen a single token request with exactly the name and password typed
    // into the form, so a repeated submit fails as well.
    probe.actions["signed-in-with-typed"] = [&] {
        const auto token = calls("POST", "/api/v4/token");
        return token.size() == 1 && token[0].param("username") == "new@user.example" &&
               token[0].param("password") == "pw";
    };
    // Compares the record in memory. The port is checked as a number, which shows that the page's
    // text was converted on its way to the record.
    probe.actions["proxy-saved"] = [&] {
        return prefs.connection.proxy_type == 1 && prefs.connection.host == "proxy.example" &&
               prefs.connection.port == 8080;
    };
    // Opens the gate and returns without waiting. The sign-in completes later through the
    // scheduler's beat, and the page learns of it by reading the state again.
    probe.actions["sign-in"] = [&] {
        signIn.open();
        return true;
    };
    probe.actions["invite-copied"] = [&] { return root->screen->home->copies == std::vector<std::string>{"profile"}; };
    probe.actions["update-sent"] = [&] {
        // Leaving Security sent its protected scopes first; the policy went out with the bearer token.
        const auto patches = calls("PATCH", kPlanPath);
        // The policy request must hold that one field and nothing else, and "Bearer A1" ties it to
        // the token from the sign-in answer. The updating flag is still set here because the
        // answer is held at the gate, which is the state the "disabled" screenshot needs.
        return patches.size() == 2 && patches[0].http.body.find("resource_password_scope") != std::string::npos &&
               patches[1].http.body == R"({"audio_attrs":{"wait_for_host":"10m"}})" &&
               patches[1].http.header("Authorization") == "Bearer A1" && controller->getState().subscriptionUpdating;
    };
    // Called once the page has seen the disabled window. If it were never called, the PATCH
    // handler would stay blocked at the gate and the update would not end.
    probe.actions["finish-update"] = [&] {
        policyAnswer.open();
        return true;
    };

    // The global asset must be set before the window is created, because the page's script looks
    // for it while it loads.
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/checked-settings.html"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);

    // Each screenshot: what the page reported must be on screen before the page goes on.
    const Rgb accent{39, 115, 167};
    const Rgb tabs{242, 244, 246};
    // Counts red pixels in a strip around the reported point: 17 rows, from 8 pixels left of it to
    // 199 right, so 3536 pixels. Counting over a strip finds the error text without knowing where
    // its letters fall.
    const auto redPixels = [](const cvn::uikit::WebKitKit::Capture& shot, std::pair<int, int> at) {
        int red = 0;
        for (int y = at.second - 8; y <= at.second + 8; ++y)
            for (int x = at.first - 8; x < at.first + 200; ++x) {
                const Rgb p = pixelAt(shot, x, y);
                red += p.r > 150 && p.g < 90 && p.b < 90 ? 1 : 0;
            }
        return red;
    };
    // What a screenshot must show at the points the page reported.
    const auto looksRight = [&](const std::string& name, const std::map<std::string, std::pair<int, int>>& points,
                                std::string* seen) {
        // A new capture on every call, since the same name is judged again until it looks right or
        // the wait is over.
        const auto shot = kit->captureWindowForTesting(hwnd);
        keepShot(shot, name);
        // Every screenshot name depends on the current tab's colour. For "disabled" the accent
        // must be gone and red must lie above 59, that is 39 + 20: the accent at half strength
        // over white has a red of 147 and passes, while the full accent fails.
        const Rgb tab = pixelAt(shot, points.at("tab").first, points.at("tab").second);
        *seen = name + " tab=" + std::to_string(tab.r) + "," + std::to_string(tab.g) + "," + std::to_string(tab.b);
        // Disabled: the current tab is drawn faded.
        if (name == "disabled") return !near(tab, accent) && tab.r > accent.r + 20;
        // For the other names a tab without the accent means the page is not painted yet or shows
        // another tab, so the extra points are not looked at.
        if (!near(tab, accent)) return false;
        // Compares a tab that is not current with the plain tab colour, which proves that the
        // highlight marks one tab and not the whole strip.
        if (name == "general") return near(pixelAt(shot, points.at("other").first, points.at("other").second), tabs);
        if (name == "profile")
            return near(pixelAt(shot, points.at("button").first, points.at("button").second), accent);
        // More than 10 red pixels in the strip are enough to show that the message is drawn, and
        // the low bound leaves room for differences in text smoothing.
        if (name == "advanced") return redPixels(shot, points.at("error")) > 10;
        // The remaining names, such as "meeting" and "security", need nothing beyond the
        // highlighted tab. A new name lands here too unless it gets a branch of its own.
        return true;
    };
    // Index of the first note not yet looked at. Together with the pending name it carries the
    // state of the loop from one poll to the next.
    size_t handled = 0;
    std::string seen;
    std::string pending;
    std::map<std::string, std::pair<int, int>> pendingPoints;
    auto pendingSince = std::chrono::steady_clock::now();
    // The predicate is polled while the main loop runs. It judges the pending screenshot first,
    // then reads on in the notes to the next request, and ends when none is pending and the page
    // has reported "done".
    const bool finished = runUntil(
        [&] {
            if (!pending.empty()) {
                // A screenshot may be asked for before the window has painted, so a wrong picture
                // is no failure yet. Returning false leaves the name pending for the next poll,
                // until the wait since the request has passed.
                const bool ok = looksRight(pending, pendingPoints, &seen);
                const bool late =
                    std::chrono::steady_clock::now() - pendingSince > std::chrono::seconds(kColourWaitSeconds);
                if (!ok && !late) return false;
                EXPECT_TRUE(ok) << seen;
                // The name is added even after a failed check. The page then goes on and the later
                // checks still report, so one wrong colour does not end in a timeout as well.
                probe.shots.push_back(pending);
                pending.clear();
            }
            // Stops at the first screenshot request, because the page holds still for that one
            // alone. The increment runs after the body has set the pending name and before the
            // condition ends the loop, so the same note is not read again.
            for (; handled < probe.notes.size() && pending.empty(); ++handled) {
                const std::string& n = probe.notes[handled];
                // rfind with position 0 can match only at the start, so this tests for the prefix
                // without searching the rest of the note.
                if (n.rfind("shot:", 0) != 0) continue;
                // For "shot:general:tab=40,20" the second colon is at 12, so 12 - 5 = 7 characters
                // from index 5 give "general".
                pending = n.substr(5, n.find(':', 5) - 5);
                pendingPoints = shotPoints(n);
                pendingSince = std::chrono::steady_clock::now();
            }
            return pending.empty() && probe.has("done");
        },
        300);
    // Without an end the lists below would be incomplete, so the test stops here and prints the
    // notes, whose last line shows how far the page came.
    ASSERT_TRUE(finished) << notes(probe);
    // A note that starts with "fail:" gives position 0 and is reported with its full text. Each
    // one fails on its own, so a single run shows them all.
    for (const auto& note : probe.notes) EXPECT_NE(0u, note.rfind("fail:", 0)) << note;
    for (const char* name :
         {"signed out: General, Profile, Audio, Video, Advanced and Updates",
          "leaving General with a new name writes the preferences once", "Profile signed out shows the sign-in form",
          "Audio lists no devices without the devices object", "an invalid proxy port keeps the user on Advanced",
          "signed in: Meeting settings and Security", "the window is disabled while an update runs"}) {
        SCOPED_TRACE(name);
        // These names must match the page script's check names letter for letter. A check that is
        // missing because the script skipped it fails here, although it left no "fail:" note.
        EXPECT_TRUE(probe.has(std::string("ok:") + name)) << notes(probe);
    }
    // The order counts as well as the names. It is the order in which the page visited the tabs,
    // and a screenshot taken twice would also fail.
    EXPECT_EQ(probe.shots, (std::vector<std::string>{"general", "profile", "advanced", "meeting", "security",
                                                     "signed-in-profile", "video", "disabled"}));

    // The window goes before the global asset is released, because the page's script may use the
    // root for as long as the page exists.
    window = nullptr;
    SciterReleaseGlobalAsset(root.ptr());
}

// The Messages tab as the user drives it: each toggle clicked and each choice of the notification chosen writes its
// own setting and keeps the others as they show ("set:<control>=<value>" asks the native side to check the whole
// record), the panel's save stores them, and after the program starts again on that profile a new panel shows them.
TEST_F(SettingsPagesTest, TheMessagesTabWritesEachControlsOwnSettingAndReadsItBackAfterARestart) {
    Settings::Services s;
    s.account = [] { return Controllers::getAccount(); };
    s.preferences = []() -> Application::Preferences& { return Application::prefs(); };
    s.savePreferences = [] { Application::prefs().save(); };
    s.proxyURL = [] { return std::string(); };
    auto controller = std::make_shared<Controller>(std::move(s));
    controller->initialize();
    controller->show(Controller::messages);

    // Each control by its key in the record.
    using Record = Application::Preferences::Presence::Settings;
    // One control of the tab as the test models it: the key for failure messages and two functions
    // that put its text form into a record and read it out again. With a shared text form the
    // switches and the choice can go through the same code.
    struct Control {
        const char* key;
        std::function<void(Record&, const std::string&)> write;
        std::function<std::string(const Record&)> read;
    };
    // Builds the entry for a switch from a pointer to the bool member. Any text but "true" writes
    // false. The key is left null here and must be filled in below, because matches() puts it into
    // its message.
    const auto flag = [](bool Record::*member) {
        return Control{nullptr, [member](Record& r, const std::string& v) { r.*member = v == "true"; },
                       [member](const Record& r) { return std::string(r.*member ? "true" : "false"); }};
    };
    std::map<std::string, Control> controls = {
        {"audio_notification", flag(&Record::disable_in_conference_audio_notifications)},
        {"user_avatars", flag(&Record::show_avatars)},
        {"link_preview", flag(&Record::show_link_previews)},
        {"notification_mode",
         {nullptr, [](Record& r, const std::string& v) { r.chat_notifications = v; },
          [](const Record& r) { return r.chat_notifications; }}},
    };
    // These are assigned after the map is built, since flag() does not know its key. A new control
    // needs its line here as well as its entry above.
    controls["audio_notification"].key = "presence.settings.disable_in_conference_audio_notifications";
    controls["user_avatars"].key = "presence.settings.show_avatars";
    controls["link_preview"].key = "presence.settings.show_link_previews";
    controls["notification_mode"].key = "presence.settings.chat_notifications";

    sciter::om::hasset<SettingsRoot> root(new SettingsRoot(controller));
    SettingsProbe& probe = *root->probe;
    // What the whole record should read after the page's steps so far.
    Application::Preferences expected = Application::prefs();
    // Compares the complete record and not just the tab's four settings, so a click that also
    // changes something elsewhere is caught. On a mismatch it names each control that differs with
    // its value and the wanted one. If none differs, it says that the change lies beside the tab.
    const auto matches = [&](const std::string& step) {
        if (Application::prefs() == expected) return true;
        std::string why;
        for (const auto& [name, c] : controls) {
            const std::string now = c.read(Application::prefs().presence.settings);
            const std::string want = c.read(expected.presence.settings);
            if (now != want) why += std::string(" ") + c.key + " is " + now + ", not " + want + " (" + name + ");";
        }
        // The note goes in beside the page's own, so the test fails on it at the end even if the
        // page ignores the false that is returned.
        probe.notes.push_back("fail:native side after " + step + ":" +
                              (why.empty() ? std::string(" a key of the record beside the tab's changed") : why));
        return false;
    };
    // Answers "set:" names. For "set:link_preview=false" the equals sign is at 16, so the key is
    // the 12 characters from 4 and the value starts at 17. Other names, a missing sign and an
    // unknown control give false without touching the expectation.
    probe.named = [&](const std::string& name) {
        if (name.rfind("set:", 0) != 0) return false;
        const auto eq = name.find('=');
        const auto it = controls.find(name.substr(4, eq - 4));
        if (eq == std::string::npos || it == controls.end()) return false;
        // The expectation is updated before the comparison and keeps the earlier steps. Each check
        // therefore also proves that the controls clicked before have kept their values.
        it->second.write(expected.presence.settings, name.substr(eq + 1));
        return matches(name);
    };
    probe.actions["restart"] = [&] {
        // The restart reads the last written document, so there must be one. The explicit note
        // tells a save that never happened from one that stored wrong values.
        if (written.empty()) {
            probe.notes.push_back("fail:native side: the panel's save stored nothing");
            return false;
        }
        // The program again, on the profile the save wrote.
        Controllers::IPreferencesController::Environment again;
        // The text is copied into the lambda. A reference to the last entry could dangle, because
        // a later save appends to the same vector and may move its elements.
        again.loadPreferences = [text = written.back()] { return text; };
        again.savePreferences = [this](const std::string& text) {
            written.push_back(text);
            return true;
        };
        // A new controller that has seen nothing but the written text replaces the old one. What
        // matches() compares afterwards has therefore been through saving and loading, and is not
        // left over in memory.
        preferences = Controllers::makePreferencesController(again);
        preferences->load();
        Controllers::setPreferencesController(preferences);
        return matches("the restart");
    };

    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/checked-messages.html"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
    // No screenshots are judged in this test, so waiting for the page's "done" is enough.
    const bool finished = runUntil([&] { return probe.has("done"); }, 200);
    ASSERT_TRUE(finished) << notes(probe);
    for (const auto& note : probe.notes) EXPECT_NE(0u, note.rfind("fail:", 0)) << note;
    for (const char* name :
         {"toggle audio_notification", "toggle user_avatars", "toggle link_preview", "choice notification_mode None",
          "choice notification_mode First", "toggle link_preview after a choice", "read back after a restart"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(probe.has(std::string("ok:") + name)) << notes(probe);
    }

    window = nullptr;
    SciterReleaseGlobalAsset(root.ptr());
}

// Refuses every package, as a launcher that cannot start the update script; counts its calls.
class RefusingLauncher final : public Update::Platform::Installer {
public:
    using Update::Platform::Installer::Installer;
    // Returning false tells the updater that the package could not be started. The count separates
    // a refused start from one that was never tried, which would leave the page looking much the
    // same.
    bool launch(const LaunchParameters&) override {
        ++launches;
        return false;
    }
    int launches = 0;
};

// "shot:<name>:<key>=l,t,r,b;..." notes.
std::map<std::string, std::array<int, 4>> shotBoxes(const std::string& note) {
    std::map<std::string, std::array<int, 4>> out;
    std::stringstream in(note.substr(note.find(':', 5) + 1));
    std::string item;
    while (std::getline(in, item, ';')) {
        const auto eq = item.find('=');
        if (eq == std::string::npos) continue;
        // The box starts as zeros. "button=10,20,110,50" gives left 10, top 20, right 110 and
        // bottom 50. With fewer numbers the rest stay 0, and numbers after the fourth are ignored.
        std::array<int, 4> b{};
        std::stringstream numbers(item.substr(eq + 1));
        std::string n;
        for (int i = 0; i < 4 && std::getline(numbers, n, ','); ++i) b[size_t(i)] = std::stoi(n);
        out[item.substr(0, eq)] = b;
    }
    return out;
}

// Pixels of the box that differ clearly from the colour beside it (left of the box): what is drawn there.
int drawnPixels(const cvn::uikit::WebKitKit::Capture& shot, const std::array<int, 4>& b) {
    // The reference colour is taken 6 pixels left of the box at half its height: a box of
    // 10,20,110,50 is compared with the pixel at 4,35. The column is held at 0 for boxes near the
    // window's edge.
    const Rgb beside = pixelAt(shot, std::max(0, b[0] - 6), (b[1] + b[3]) / 2);
    int drawn = 0;
    // Right and bottom are exclusive, so a box without width or height counts nothing and fails
    // any check that wants more than a few pixels.
    for (int y = b[1]; y < b[3]; ++y)
        for (int x = b[0]; x < b[2]; ++x) {
            const Rgb p = pixelAt(shot, x, y);
            // The differences of the three channels are added up. A change of 20 in each makes 60
            // and does not count, while 21 in each makes 63 and does, so faint smoothing is left
            // out.
            drawn += std::abs(p.r - beside.r) + std::abs(p.g - beside.g) + std::abs(p.b - beside.b) > 60 ? 1 : 0;
        }
    return drawn;
}

// The Updates tab's page over a real updater against the fake update server: the check is answered with an offered
// update, with nothing to do, or not at all (404); the page script (updates-checks.js) learns which through the probe's
// "case:<name>" and reports each check and screenshot.
void SettingsPagesTest::runUpdatesTab(const std::string& outcome, bool offer, bool answered,
                                      const std::vector<std::string>& checks, const std::vector<std::string>& shots) {
    // Declared first, so it is destroyed after the other locals that talk to it.
    cvn::testing::FakeUpdateServer server;
    // The check stays visible for a moment; the package stops half-way until the page has shown its progress, which
    // a loaded machine could otherwise pass by between two looks.
    server.setConfigDelay(std::chrono::milliseconds(1500));
    // An offered update takes precedence, and "answered" matters only without one. If both are
    // false no configuration is set for the check, and the request fails.
    if (offer)
        server.setConfig("check_update",
                         R"({"action":"update_available","changelog_dir":")" + server.baseUrl() +
                             R"(/changelog","package":{"installer":"corvana_9.0.0_amd64.deb","installer_url":")" +
                             server.fileUrl("corvana_9.0.0_amd64.deb") + R"(","version":"9.0.0"}})");
    else if (answered)
        server.setConfig("check_update", R"({"action":"","changelog_dir":")" + server.baseUrl() + R"(/changelog"})");
    // The language must be the one preferredLang returns below, or the page would have no
    // changelog to show. The bold word in the first list is what the "offered" screenshot measures
    // under "bold".
    server.setChangelog("en",
                        "#### Version 9.0.0\n- **Faster** joins\n- Fewer clicks\n#### Version 8.0.0\n- Older things\n");
    server.addPackage("corvana_9.0.0_amd64.deb", std::string(8000, 'p'));
    // The held delivery lasts until the page asks for "release", and "held" tells the page that
    // the server has reached that point.
    server.setDelivery("corvana_9.0.0_amd64.deb", cvn::testing::FakeUpdateServer::Delivery::Held);

    // The process number keeps runs that happen at the same time apart. The cases of one run share
    // the name, so the folder is emptied here before use and removed again at the end.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("cvn-updates-tab-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    Update::UpdateManager::Settings us;
    us.installationPath = folder;
    us.preferredLang = [] { return "en"; };
    us.publicKeyPem = server.publicKeyPem();
    std::shared_ptr<RefusingLauncher> launcher;
    // The factory also leaves the launcher in the local variable, so the test can count its
    // launches. It is captured by reference, so the variable has to outlive every call of the
    // factory.
    us.makeLauncher = [&launcher](boost::asio::io_context& io) {
        launcher = std::make_shared<RefusingLauncher>(io);
        return launcher;
    };
    // Counts requests to close the program. An installation that starts would need the program to
    // end, so after a refusal the count must still be 0.
    int closes = 0;
    us.close = [&closes] { ++closes; };
    auto updater = std::make_shared<Update::UpdateManager>(
        Update::WebConfig::Server{server.baseUrl(), "Linux-6.1.0", "3.12.7001", "linux"}, us);
    // The updater is initialised and made global before the settings controller exists, so the
    // controller connects to a ready one.
    updater->initialize();
    Update::setUpdater(updater);
    // The running version line reads the application object's version.
    Application::installApp(std::make_unique<Application::App>(Application::App::Environment{}));

    Settings::Services s;
    s.preferences = []() -> Application::Preferences& { return Application::prefs(); };
    s.proxyURL = [] { return std::string(); };
    // Reads the action when it is asked for, because the answer of the check arrives after the
    // controller was built. The captured pointer keeps the updater alive for as long as the
    // controller's services exist.
    s.webConfigAction = [updater] { return updater->webConfig->config.action; };
    // The signal connections get a weak pointer, so they do not keep the controller alive and can
    // tell when it is gone.
    s.connectUpdater = [updater](std::weak_ptr<Controller> c) {
        return Settings::connectUpdaterSignals(*updater, std::move(c));
    };
    auto controller = std::make_shared<Controller>(std::move(s));
    controller->initialize();
    controller->show(Controller::updates);

    sciter::om::hasset<SettingsRoot> root(new SettingsRoot(controller));
    SettingsProbe& probe = *root->probe;
    // Registers this one case. The page asks for the case names it knows and follows the one that
    // answers true.
    probe.actions["case:" + outcome] = [] { return true; };
    probe.actions["held"] = [&] { return server.holding(); };
    probe.actions["release"] = [&] {
        server.releaseHeld();
        return true;
    };
    // The launcher is null until the factory has run, so that is tested first. The rest describes
    // a refusal that was handled completely: one attempt, no closing, and neither a download nor
    // an installation still marked as running, which lets the page give the button back.
    probe.actions["refused"] = [&] {
        return launcher && launcher->launches == 1 && closes == 0 && !updater->installer->loading &&
               !updater->installer->launched;
    };

    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/checked-updates.html"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);

    const Rgb accent{39, 115, 167};
    const auto looksRight = [&](const std::string& name, const std::map<std::string, std::array<int, 4>>& boxes,
                                std::string* seen) {
        const auto shot = kit->captureWindowForTesting(hwnd);
        if (name == "checking") {
            // The spinner turns, so no fixed pixel can be tested. It is enough that more than 20
            // pixels in its box differ from the colour beside it.
            const int spinner = drawnPixels(shot, boxes.at("spinner"));
            *seen = "spinner pixels " + std::to_string(spinner);
            return spinner > 20;
        }
        if (name == "offered") {
            const auto& b = boxes.at("button");
            // Sampled 6 pixels in from the left edge at half height, to meet the button's own
            // colour and not its caption.
            const Rgb middle = pixelAt(shot, b[0] + 6, (b[1] + b[3]) / 2);
            const int heading = drawnPixels(shot, boxes.at("heading"));
            const int bold = drawnPixels(shot, boxes.at("bold"));
            *seen = "button " + std::to_string(middle.r) + "," + std::to_string(middle.g) + "," +
                    std::to_string(middle.b) + " heading " + std::to_string(heading) + " bold " + std::to_string(bold);
            return near(middle, accent) && heading > 40 && bold > 10;
        }
        // Here the text in the button's box counts and its colour does not, because the caption
        // changes with the progress of the download.
        if (name == "loading") {
            const int drawn = drawnPixels(shot, boxes.at("button"));
            *seen = "button pixels " + std::to_string(drawn);
            return drawn > 40;
        }
        if (name == "up-to-date") {
            const int drawn = drawnPixels(shot, boxes.at("line"));
            *seen = "line pixels " + std::to_string(drawn);
            return drawn > 40;
        }
        if (name == "check-failed") {
            // The title in red, the reason beneath it.
            const auto& t = boxes.at("title");
            // Red is counted with a bound of 110 for green and blue, while the other tests use 90,
            // so softer shades at the edges of the letters count too. The reason below the title
            // is judged by drawn pixels of any colour.
            int red = 0;
            for (int y = t[1]; y < t[3]; ++y)
                for (int x = t[0]; x < t[2]; ++x) {
                    const Rgb p = pixelAt(shot, x, y);
                    red += p.r > 150 && p.g < 110 && p.b < 110 ? 1 : 0;
                }
            const int reason = drawnPixels(shot, boxes.at("reason"));
            *seen = "red title pixels " + std::to_string(red) + " reason " + std::to_string(reason);
            return red > 20 && reason > 40;
        }
        return true;
    };
    size_t handled = 0;
    std::string seen;
    std::string pending;
    std::map<std::string, std::array<int, 4>> pendingBoxes;
    auto pendingSince = std::chrono::steady_clock::now();
    // The same polling as in the sign-in test, with boxes in place of points: judge the pending
    // screenshot, then read on to the next one, and end at "done" with nothing pending.
    const bool finished = runUntil(
        [&] {
            if (!pending.empty()) {
                const bool ok = looksRight(pending, pendingBoxes, &seen);
                const bool late =
                    std::chrono::steady_clock::now() - pendingSince > std::chrono::seconds(kColourWaitSeconds);
                if (!ok && !late) return false;
                EXPECT_TRUE(ok) << pending << ": " << seen;
                probe.shots.push_back(pending);
                pending.clear();
            }
            for (; handled < probe.notes.size() && pending.empty(); ++handled) {
                const std::string& n = probe.notes[handled];
                if (n.rfind("shot:", 0) != 0) continue;
                pending = n.substr(5, n.find(':', 5) - 5);
                pendingBoxes = shotBoxes(n);
                pendingSince = std::chrono::steady_clock::now();
            }
            return pending.empty() && probe.has("done");
        },
        120);
    ASSERT_TRUE(finished) << notes(probe);
    for (const auto& note : probe.notes) EXPECT_NE(0u, note.rfind("fail:", 0)) << note;
    for (const std::string& check : checks) {
        SCOPED_TRACE(check);
        EXPECT_TRUE(probe.has("ok:" + check)) << notes(probe);
    }
    EXPECT_EQ(probe.shots, shots);
    if (offer)
        EXPECT_TRUE(std::any_of(probe.notes.begin(), probe.notes.end(), [](const std::string& n) {
            // The page notes each caption it sees on the button. One that starts with "Loading "
            // proves that progress was shown during the download and not just its end.
            return n.rfind("seen:Loading ", 0) == 0;
        })) << notes(probe);
    // One check when the tab opened.
    EXPECT_EQ(server.configQueries().size(), 1u);

    window = nullptr;
    SciterReleaseGlobalAsset(root.ptr());
    // The updater is stopped and taken out of the global slot before its folder is removed, so it
    // no longer works on files there when they go.
    updater->stop();
    Update::setUpdater({});
    std::filesystem::remove_all(folder);
}

// What the Updates tab shows once its check has ended, one case at a time: the offered update and its download, the
// program up to date, or a check that failed, which says so and why and never reads as up to date.
TEST_F(SettingsPagesTest, UpdatesTabShowsWhatTheCheckFound) {
    // One outcome with the checks and screenshots it must produce. The default for "answered" fits
    // the two cases in which the server replies, and the failed check sets it to false.
    struct Case {
        const char* name;
        // Whether the check is answered with an offered update, or answered at all (none: 404).
        bool offer = false;
        bool answered = true;
        std::vector<std::string> checks;
        std::vector<std::string> shots;
    };
    const std::string opening = "opening the tab checks, with a spinner";
    const Case cases[] = {
        {"offered",
         true,
         true,
         {opening, "the offered version with its changelog as Markdown", "the update shows its download's progress",
          "a package that cannot be installed gives the button back"},
         {"checking", "offered", "loading"}},
        {"up-to-date",
         false,
         true,
         {opening, "a check without an update says the program is up to date"},
         {"checking", "up-to-date"}},
        {"check-failed", false, false, {opening, "a check that failed says so and why"}, {"checking", "check-failed"}},
    };
    // Each round builds its own server, updater, controller and window, while the fixture with its
    // preferences is shared. The trace puts the case's name into every failure of its round.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runUpdatesTab(c.name, c.offer, c.answered, c.checks, c.shots);
    }
}

// The add-on's installer as the background choice drives it: installed, every installation starts; counts its calls.
class VideoTabInstaller final : public Video::IAddonInstaller {
public:
    // Reports the add-on as present, so a choice can be applied without an installation first. An
    // update is started by the page's Reinstall alone.
    bool isInstalled() override { return true; }
    bool isLoading() override { return false; }
    bool isLaunching() override { return false; }
    void cancel() override { ++cancels; }
    // Reports a started installation and does nothing more. The progress the page shows comes from
    // the test, which raises loadProgress itself, so the installing state lasts as long as the
    // page needs it.
    bool updateAddon(bool) override {
        ++updates;
        return true;
    }
    int cancels = 0;
    int updates = 0;
};

// The effects add-on: takes every effect and records it as "<type>:<path>".
class VideoTabAddon final : public Video::IVideoAddonController {
public:
    bool isVisible() const override { return true; }
    bool isAllowed() const override { return allowed; }
    // Records the type number and the path and accepts the effect. The checks expect "2:" after
    // blur, "3:" with the file's path for a picture, and "0:" when none is chosen.
    bool applyEffect(const Video::Effect& e) override {
        applied.push_back(std::to_string(e.type) + ":" + e.path);
        return true;
    }
    // Reports the stop within the call itself, so the controller does not have to wait for an
    // answer from an add-on process.
    void stopAddon() override { m_signals.stopped(); }
    Video::VideoAddonSignals& signals() override { return m_signals; }
    std::vector<std::string> applied;
    // Cleared by the "unsupported" action to play a system on which the add-on may not run.
    bool allowed = true;

private:
    Video::VideoAddonSignals m_signals;
};

// The root for the page that shows the Video tab by itself. It offers the background object over
// the real controller and leaves out the settings and devices objects, so that page must manage
// without them.
class VideoTabRoot : public sciter::om::asset<VideoTabRoot> {
public:
    explicit VideoTabRoot(std::shared_ptr<Video::VirtualBackgroundController> controller)
        : probe(new SettingsProbe()), background(new OM::VirtualBackground(std::move(controller))) {}
    value get_probe() { return value::wrap_asset(probe.ptr()); }
    value get_background() { return value::wrap_asset(background.ptr()); }
    std::string get_appName() { return "Corvana"; }
    som_passport_t* asset_get_passport() const override {
        using sciter::om::ro_property;
        static sciter::om::passport_def def("ScriptOM", {},
                                            {ro_property<&VideoTabRoot::get_probe>("probe"),
                                             ro_property<&VideoTabRoot::get_background>("virtualBackground"),
                                             ro_property<&VideoTabRoot::get_appName>("appName")});
        return def.get();
    }
    sciter::om::hasset<SettingsProbe> probe;
    sciter::om::hasset<OM::VirtualBackground> background;
};

// An 8x8 picture of one green, as a user might pick it.
constexpr unsigned char kGreenPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x08, 0x00, 0x00, 0x00, 0x08, 0x08, 0x02, 0x00, 0x00, 0x00, 0x4b, 0x6d, 0x29, 0xdc, 0x00, 0x00, 0x00, 0x11, 0x49,
    0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0x10, 0x59, 0x65, 0x83, 0x15, 0x31, 0x0c, 0x2d, 0x09, 0x00, 0x62, 0x30, 0x3e,
    0x81, 0x3e, 0x22, 0x56, 0x5e, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
// The colour expected in the middle of the picture's tile. The check allows 20 on each channel for
// scaling and colour conversion, so a green from 150 to 190 passes.
const Rgb kGreen{20, 170, 60};

// Each channel is compared by itself and the bound is included. With {185, 145, 155} and 20, a red
// of 165 or 205 still passes and 206 does not, however well the other two fit.
bool within(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::string rgbText(Rgb c) { return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b); }

// The Video tab's page alone, with a file dialog that answers with the user's green picture.
class VideoTabPageTest : public WebKitFixture {
protected:
    VideoTabPageTest() : WebKitFixture(settingsWindowPages, settingsWindowPages_size) {}
    // Replaces the system's file dialog, which could not be operated in a test. Each request is
    // kept, so the test can check the caption, filter and mode the page asked with.
    void configure(cvn::uikit::WebKitKit::Options& options) override {
        options.fileChooser = [this](void*, const cvn::uikit::WebKitKit::Options::FileRequest& rq,
                                     std::function<void(std::vector<std::string>)> answer) {
            requests.push_back(rq);
            // The answer is posted and not given inside the call, so it arrives after the request
            // has returned, as it would from a dialog a user has to operate. The path is copied at
            // that moment, so the picture must have been set before the page asks.
            post_to_main_thread([answer = std::move(answer), path = pickedPicture.string()] { answer({path}); });
        };
    }
    static std::string notes(const SettingsProbe& probe) {
        std::string all;
        for (const auto& n : probe.notes) all += n + "\n";
        return all;
    }
    std::vector<cvn::uikit::WebKitKit::Options::FileRequest> requests;
    std::filesystem::path pickedPicture;
};

// Runs the real background controller over a temporary folder, with doubles for the installer and
// the add-on. The page makes the choices, and the actions check three places after them: the
// effect last applied, the stored choice and the files in the folder.
TEST_F(VideoTabPageTest, BackgroundChoicesBlurAPictureOfTheUsersOwnAndTheAddonsErrors) {
    namespace fs = std::filesystem;
    // A writable array, because mkdtemp replaces the X characters in place. The path is read from
    // the array only after that call.
    char pattern[] = "/tmp/cvn_video_tab_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path root = pattern;
    const fs::path folder = root / "virtual_backgrounds";
    fs::create_directories(folder / "default");
    // The built-in pictures go into a subfolder. Files directly in the parent folder are the
    // user's own, and picture() below depends on that split.
    ASSERT_TRUE(cvn::effects::writeGeneratedBackgrounds((folder / "default").string()));
    // The picked file lies outside the backgrounds folder. The test can therefore tell a copy from
    // the original and check that removing the tile leaves the user's own file alone.
    pickedPicture = root / "Meadow.png";
    // The stream is a temporary, so it is closed and its bytes are on disk by the end of this
    // statement, before anyone reads the file.
    std::ofstream(pickedPicture, std::ios::binary).write(reinterpret_cast<const char*>(kGreenPng), sizeof kGreenPng);

    auto installer = std::make_shared<VideoTabInstaller>();
    auto addon = std::make_shared<VideoTabAddon>();
    std::string stored = "none";
    Video::VirtualBackgroundServices s;
    s.installer = installer;
    s.addon = addon;
    s.folder = folder.string();
    // The stored choice is a local string captured by reference, so a check can compare it
    // directly. It is declared before the controller and so outlives it.
    s.readChoice = [&stored] { return stored; };
    s.storeChoice = [&stored](const std::string& id) { stored = id; };
    s.translate = [](const std::string& text) { return text; };
    // Runs the function at once on the calling thread. The signals in this test are raised from
    // the page's actions, so no change of thread is needed.
    s.toMainThread = [](std::function<void()> fn) { fn(); };
    auto controller = std::make_shared<Video::VirtualBackgroundController>(std::move(s));
    controller->initialize();
    controller->start();
    controller->UIUseVirtualBackground();
    // Turns each state change into a page event, which makes the page read the state again. The
    // connection is kept so that it can be cut before the controller stops.
    auto changes = controller->stateChanged.connect([] { fireInPages("virtual-background-change", value()); });

    sciter::om::hasset<VideoTabRoot> page(new VideoTabRoot(controller));
    SettingsProbe& probe = *page->probe;
    // The user's picture as the folder keeps it: the only file there that is not a folder.
    const auto picture = [&folder]() -> fs::path {
        for (const auto& e : fs::directory_iterator(folder))
            if (!e.is_directory()) return e.path();
        // An empty path means that the folder holds no picture of the user's, which
        // "picture-file-gone" expects and "applied-picture" rejects.
        return {};
    };
    probe.actions["applied-blur"] = [&] { return addon->applied.back() == "2:"; };
    // Exactly one request, with the caption, a filter that includes PNG files and the mode for
    // opening. The test checks them because a user would see them in a real dialog.
    probe.actions["chooser-asked"] = [&] {
        return requests.size() == 1 && requests[0].caption == "Select image file" &&
               requests[0].filter.find("*.png") != std::string::npos && requests[0].mode == "open";
    };
    probe.actions["applied-picture"] = [&] {
        const fs::path p = picture();
        std::ifstream in(p, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // The copy must keep its extension and every byte, and both the applied effect and the
        // stored choice must name the copy. If they named the original, the background would be
        // lost once the user moved that file.
        return !p.empty() && p.extension() == ".png" &&
               bytes == std::string(reinterpret_cast<const char*>(kGreenPng), sizeof kGreenPng) &&
               addon->applied.back() == "3:" + p.string() && stored == p.string();
    };
    probe.actions["addon-no-more-tries"] = [&] {
        addon->signals().error(6);
        return true;
    };
    probe.actions["addon-launch-failed"] = [&] {
        addon->signals().error(5);
        return true;
    };
    // Raises the progress signal with 50 of 100, and the result says whether the page's Reinstall
    // started exactly one installation.
    probe.actions["download-half"] = [&] {
        installer->loadProgress(uint64_t(50), uint64_t(100));
        return installer->updates == 1;
    };
    // Cancelling must reach the installer once and must also leave no effect applied, which the
    // "0:" entry shows.
    probe.actions["cancelled"] = [&] { return installer->cancels == 1 && addon->applied.back() == "0:"; };
    // The remove mark only removes: nothing was chosen since the cancel chose none.
    probe.actions["picture-file-gone"] = [&] {
        return picture().empty() && fs::exists(pickedPicture) && addon->applied.back() == "0:" && stored == "none";
    };
    // Writes the files straight into the folder, so the controller has to be told to read it
    // again. The names mix png, jpg, jpeg and an upper-case PNG, and all five must count for the
    // limit to be reached.
    probe.actions["five-pictures"] = [&] {
        for (const char* name : {"a.png", "b.png", "c.jpg", "d.jpeg", "e.PNG"})
            std::ofstream(folder / name, std::ios::binary)
                .write(reinterpret_cast<const char*>(kGreenPng), sizeof kGreenPng);
        controller->UIUpdateVirtualBackground();
        return true;
    };
    // Still the one request from the first picture. With five pictures present the page must not
    // have opened the dialog a second time.
    probe.actions["chooser-asked-once"] = [&] { return requests.size() == 1; };
    probe.actions["unsupported"] = [&] {
        // The flag alone changes nothing on screen. The update call makes the controller look
        // again and tell the page.
        addon->allowed = false;
        controller->UIUpdateVirtualBackground();
        return true;
    };

    ASSERT_TRUE(SciterSetGlobalAsset(page.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/checked-video.html"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);

    const Rgb accent{39, 115, 167};
    // A tile's frame at the middle of its left edge, and its middle.
    const auto frameOf = [](const cvn::uikit::WebKitKit::Capture& shot, const std::array<int, 4>& b) {
        return pixelAt(shot, b[0] + 1, (b[1] + b[3]) / 2);
    };
    const auto middleOf = [](const cvn::uikit::WebKitKit::Capture& shot, const std::array<int, 4>& b) {
        return pixelAt(shot, (b[0] + b[2]) / 2, (b[1] + b[3]) / 2);
    };
    const auto looksRight = [&](const std::string& name, const std::map<std::string, std::array<int, 4>>& boxes,
                                std::string* seen) {
        const auto shot = kit->captureWindowForTesting(hwnd);
        if (name == "choices") {
            // The generated pictures are vertical gradients: their middle rows are halfway between top and bottom.
            const Rgb none = frameOf(shot, boxes.at("none")), blur = frameOf(shot, boxes.at("blur"));
            // For these two the middle of the tile is compared with fixed colours, so the pictures
            // must really be drawn, each in its own tile.
            const Rgb dawn = middleOf(shot, boxes.at("dawn")), lagoon = middleOf(shot, boxes.at("lagoon"));
            *seen = "none " + rgbText(none) + " blur " + rgbText(blur) + " dawn " + rgbText(dawn) + " lagoon " +
                    rgbText(lagoon);
            // Blur has no single colour to compare, so a large number of differing pixels shows
            // that its tile holds a picture and not just a caption.
            const int blurArt = drawnPixels(shot, boxes.at("blur"));
            *seen += " blur picture pixels " + std::to_string(blurArt);
            return near(none, accent) && !near(blur, accent) && within(dawn, {185, 145, 155}, 20) &&
                   within(lagoon, {85, 150, 180}, 20) && blurArt > 3000;
        }
        if (name == "blur") {
            const Rgb none = frameOf(shot, boxes.at("none")), blur = frameOf(shot, boxes.at("blur"));
            *seen = "none " + rgbText(none) + " blur " + rgbText(blur);
            return near(blur, accent) && !near(none, accent);
        }
        // Checks four things in one capture: the new tile is framed as chosen, its middle has the
        // picture's green, the remove mark is red, and blur has lost its frame.
        if (name == "picture") {
            const Rgb frame = frameOf(shot, boxes.at("picture")), middle = middleOf(shot, boxes.at("picture"));
            const Rgb remove = middleOf(shot, boxes.at("remove")), blur = frameOf(shot, boxes.at("blur"));
            *seen = "frame " + rgbText(frame) + " middle " + rgbText(middle) + " remove " + rgbText(remove) + " blur " +
                    rgbText(blur);
            return near(frame, accent) && within(middle, kGreen, 20) && remove.r > 150 && remove.g < 90 &&
                   !near(blur, accent);
        }
        if (name == "error") {
            const auto& b = boxes.at("error");
            int red = 0;
            for (int y = b[1]; y < b[3]; ++y)
                for (int x = b[0]; x < b[2]; ++x) {
                    const Rgb p = pixelAt(shot, x, y);
                    red += p.r > 150 && p.g < 90 && p.b < 90 ? 1 : 0;
                }
            *seen = "red pixels " + std::to_string(red);
            return red > 40;
        }
        if (name == "installing") {
            const int drawn = drawnPixels(shot, boxes.at("progress"));
            *seen = "progress pixels " + std::to_string(drawn);
            return drawn > 40;
        }
        return true;
    };
    size_t handled = 0;
    std::string seen;
    std::string pending;
    std::map<std::string, std::array<int, 4>> pendingBoxes;
    auto pendingSince = std::chrono::steady_clock::now();
    // Polls as the earlier tests do. The page's actions run in between, on the same main loop, so
    // the controller's state does not change while a capture is being judged.
    const bool finished = runUntil(
        [&] {
            if (!pending.empty()) {
                const bool ok = looksRight(pending, pendingBoxes, &seen);
                const bool late =
                    std::chrono::steady_clock::now() - pendingSince > std::chrono::seconds(kColourWaitSeconds);
                if (!ok && !late) return false;
                EXPECT_TRUE(ok) << pending << ": " << seen;
                probe.shots.push_back(pending);
                pending.clear();
            }
            for (; handled < probe.notes.size() && pending.empty(); ++handled) {
                const std::string& n = probe.notes[handled];
                if (n.rfind("shot:", 0) != 0) continue;
                pending = n.substr(5, n.find(':', 5) - 5);
                pendingBoxes = shotBoxes(n);
                pendingSince = std::chrono::steady_clock::now();
            }
            return pending.empty() && probe.has("done");
        },
        180);
    ASSERT_TRUE(finished) << notes(probe);
    for (const auto& note : probe.notes) EXPECT_NE(0u, note.rfind("fail:", 0)) << note;
    for (const char* name :
         {"none, blur, the built-in pictures and Custom, none chosen", "blur is chosen and marked",
          "a picture of the user's own is added, shown, chosen and marked",
          "an add-on that cannot run shows its words and drops the choice",
          "a broken installation offers Reinstall, which installs with progress and can be cancelled",
          "removing the user's picture takes its file and its tile away",
          "five pictures of the user's own are the limit", "an unsupported system says so and offers no choice"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(probe.has(std::string("ok:") + name)) << notes(probe);
    }
    // The last two checks, the limit and the unsupported system, take no screenshot and are judged
    // by the page's notes alone.
    EXPECT_EQ(probe.shots, (std::vector<std::string>{"choices", "blur", "picture", "error", "installing"}));

    // The window is closed and dropped first, then the global asset and the root that holds the
    // controller through its background object. The signal is cut before stop(), so no event is
    // sent to a page that is gone, and the folder is removed last.
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
    window = nullptr;
    SciterReleaseGlobalAsset(page.ptr());
    page = nullptr;
    changes.disconnect();
    controller->stop();
    controller.reset();
    fs::remove_all(root);
    Application::resetForTesting();
}

// The program's Preferences window on its Video tab: the program's composition and controller set, over a data
// folder of the test's own; the session that would list the cameras is replaced by a monitor listing two, the first
// under the long name the program's own test camera has.
namespace program_video_tab {

// Gives the cameras controller two fixed cameras, whatever the machine has. The automatic choice
// is expected to take the first, "cam-a", and the page then switches to "cam-b".
class ListedCameras final : public Devices::DevicesMonitor {
public:
    std::vector<vz::ViE::Device> getVideoDevices() const override {
        return {vz::ViE::Device("cam-a", camera::synthetic::kTestCameraName), vz::ViE::Device("cam-b", "Camera B")};
    }
};

// The self view's stream as the engine would feed it: while started, the chosen camera's pictures (its identity
// mark in the second row of blocks) go to the bound page elements every 40 ms from a thread of their own.
class CameraSelfView final : public Streams::Stream {
public:
    // The two marks are the same bytes in opposite order. They differ in many blocks, so a picture
    // from the wrong camera cannot be mistaken for the right one.
    static constexpr uint16_t kMarkA = 0xA53C;
    static constexpr uint16_t kMarkB = 0x3CA5;

    // The thread starts inside the initialiser list and may enter run() at once. It uses the stop
    // flag, the running flag, the lock and the set, so those must be initialised before it, which
    // their place ahead of m_thread in the class ensures.
    explicit CameraSelfView(cvn::testing::FakeVideoFeature& feature)
        : Stream(256, nullptr), m_feature(feature), m_thread([this] { run(); }) {}
    // The thread has to be joined before any member goes, and a std::thread destroyed while
    // joinable ends the program. The loop looks at the flag after each sleep, so this waits about
    // one frame at most.
    ~CameraSelfView() override {
        m_stop = true;
        m_thread.join();
    }
    bool start() override {
        m_running = true;
        return Stream::start();
    }
    bool stop() override {
        m_running = false;
        return Stream::stop();
    }
    // The destinations form a set, so binding the same element twice does not feed it twice.
    void addDestination(Streams::RenderDestination* d) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_destinations.insert(d);
    }
    // Frames are delivered under the same lock. Once this returns, no delivery to the element is
    // under way and none will follow, so the caller may destroy it.
    void removeDestination(Streams::RenderDestination* d) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_destinations.erase(d);
    }

private:
    void run() {
        // Both scenes live as long as the thread, so switching cameras means choosing the other
        // scene and needs nothing to be set up.
        camera::synthetic::SyntheticScene a(320, 180, kMarkA), b(320, 180, kMarkB);
        std::vector<uint8_t> argb(size_t(320) * 180 * 4);
        // Bounded far beyond the test's own bounds.
        for (uint32_t n = 1; !m_stop && n < 20000; ++n) {
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            // While stopped, the thread keeps its rhythm but draws nothing, so a new start shows a
            // picture within about 40 ms.
            if (!m_running) continue;
            bool chosenB = false;
            {
                // This lock covers the search alone and is released before m_lock is taken below.
                // The thread never holds both, so it cannot deadlock with code that takes them in
                // the other order.
                std::lock_guard<std::mutex> guard(m_feature.lock);
                // Searched from the newest call back, because the last start decides which camera
                // is in use. With no start recorded the picture is that of the first camera.
                for (auto call = m_feature.calls.rbegin(); call != m_feature.calls.rend(); ++call) {
                    if (call->rfind("startVideoCapturing ", 0) != 0) continue;
                    chosenB = call->find("cam-b") != std::string::npos;
                    break;
                }
            }
            const auto picture = (chosenB ? b : a).Draw(n);
            // Converts to four bytes per pixel, hence a stride of 320 * 4 = 1280 bytes for each
            // row. The buffer made above holds 320 * 180 * 4 = 230400 bytes and is reused for
            // every frame.
            libyuv::I420ToARGB(picture->DataY(), picture->StrideY(), picture->DataU(), picture->StrideU(),
                               picture->DataV(), picture->StrideV(), argb.data(), 320 * 4, 320, 180);
            std::lock_guard<std::mutex> guard(m_lock);
            // An element can end its life before it is removed from the set, so each one is asked
            // before it gets a frame.
            for (auto* d : m_destinations)
                if (d->is_alive()) d->render_frame(320, 180, argb.data(), uint32_t(argb.size()));
        }
    }

    cvn::testing::FakeVideoFeature& m_feature;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_running{false};
    std::mutex m_lock;
    std::set<Streams::RenderDestination*> m_destinations;  // Guarded by m_lock.
    std::thread m_thread;
};

// The registry with the camera's self view.
class SelfViewStreams final : public Streams::IStreamsController {
public:
    explicit SelfViewStreams(cvn::testing::FakeVideoFeature& feature)
        : selfView(std::make_shared<CameraSelfView>(feature)) {}
    // 256 is the number CameraSelfView gives its stream. Destinations of other streams are
    // ignored, since this test shows the self view alone.
    void registerDestination(uint32_t id, Streams::RenderDestination* d) override {
        if (id == 256) selfView->addDestination(d);
    }
    void unregisterDestination(uint32_t id, Streams::RenderDestination* d) override {
        if (id == 256) selfView->removeDestination(d);
    }
    void startVideoStreams() override {}
    void stopAllStreams() override {}
    // Gives null for any other number, so a page element bound to another stream finds nothing to
    // play.
    std::shared_ptr<Streams::Stream> getStream(uint32_t id) override { return id == 256 ? selfView : nullptr; }
    std::shared_ptr<CameraSelfView> selfView;
};

// The identity mark a screenshot shows in the preview's second row of 16-pixel blocks; -1 where a block is neither
// clearly light nor clearly dark.
int shownMark(const cvn::uikit::WebKitKit::Capture& shot, const std::array<int, 4>& preview) {
    int mark = 0;
    for (int bit = 0; bit < 16; ++bit) {
        // Samples the centre of each block: block 0 at 8 pixels from the left and block 15 at 248,
        // in the row 24 pixels below the top. This assumes that the preview shows the picture
        // unscaled from its top left corner.
        const Rgb p = pixelAt(shot, preview[0] + bit * 16 + 8, preview[1] + 16 + 8);
        const int luma = (p.r + p.g + p.b) / 3;
        // Brightness is the plain mean of the three channels. A mean of 80 still counts as dark
        // and 160 as light, and anything between gives -1, which equals neither camera's mark. A
        // frame that is half painted is therefore tried again and not misread.
        if (luma > 80 && luma < 160) return -1;
        // The leftmost block is the highest bit. The first four blocks of 0xA53C are light, dark,
        // light, dark, which is binary 1010.
        if (luma >= 160) mark |= 1 << (15 - bit);
    }
    return mark;
}

// The page's root: the program's own script objects, and the probe the checks report to.
class ProgramRoot : public sciter::om::asset<ProgramRoot> {
public:
    // The program's own script object stands behind this root, and the getters pass its assets on.
    // The probe has to be added here because the program's object does not offer one.
    ProgramRoot() : probe(new SettingsProbe()), om(new ::ScriptOM()) {}
    value get_probe() { return value::wrap_asset(probe.ptr()); }
    value get_settings() { return om->settings(); }
    value get_videoDevices() { return om->videoDevices(); }
    value get_audioDevices() { return om->audioDevices(); }
    value get_virtualBackground() { return om->virtualBackground(); }
    value get_appName() { return om->appName(); }
    som_passport_t* asset_get_passport() const override {
        using sciter::om::ro_property;
        static sciter::om::passport_def def(
            "ScriptOM", {},
            {ro_property<&ProgramRoot::get_probe>("probe"), ro_property<&ProgramRoot::get_settings>("settings"),
             ro_property<&ProgramRoot::get_videoDevices>("videoDevices"),
             ro_property<&ProgramRoot::get_audioDevices>("audioDevices"),
             ro_property<&ProgramRoot::get_virtualBackground>("virtualBackground"),
             ro_property<&ProgramRoot::get_appName>("appName")});
        return def.get();
    }
    sciter::om::hasset<SettingsProbe> probe;
    sciter::om::hasset<::ScriptOM> om;
};

// Sends the program's data and configuration folders to a temporary one by changing two
// environment variables, and puts them back afterwards. The variables belong to the whole process,
// so they would otherwise affect the tests that follow.
class ProgramVideoTabTest : public WebKitFixture {
protected:
    ProgramVideoTabTest() : WebKitFixture(settingsWindowPages, settingsWindowPages_size) {}
    void SetUp() override {
        WebKitFixture::SetUp();
        data = std::filesystem::temp_directory_path() / ("cvn-video-tab-" + std::to_string(::getpid()));
        // Clears what an earlier test with the same process number may have left, so no stored
        // preference can reach this one.
        std::filesystem::remove_all(data);
        std::filesystem::create_directories(data);
        // getenv returns null for a variable that is not set, and a std::string must not be built
        // from null. In that case the saved text stays empty, and TearDown takes empty to mean
        // that the variable is to be removed.
        if (const char* before = std::getenv("XDG_DATA_HOME")) dataBefore = before;
        if (const char* before = std::getenv("XDG_CONFIG_HOME")) configBefore = before;
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        // The preferences the settings window saves go to the test's folder, not the user's.
        ::setenv("XDG_CONFIG_HOME", (data / "config").c_str(), 1);
    }
    void TearDown() override {
        for (const auto& [name, before] :
             {std::pair{"XDG_DATA_HOME", &dataBefore}, {"XDG_CONFIG_HOME", &configBefore}}) {
            if (before->empty()) {
                ::unsetenv(name);
            } else {
                ::setenv(name, before->c_str(), 1);
            }
        }
        std::filesystem::remove_all(data);
        WebKitFixture::TearDown();
    }
    static std::string notes(const SettingsProbe& probe) {
        std::string all;
        for (const auto& n : probe.notes) all += n + "\n";
        return all;
    }
    std::filesystem::path data;
    std::string dataBefore;
    std::string configBefore;
};

// Runs the program's composition with its cameras controller replaced by one over two listed
// cameras. The preview is judged by the mark drawn into each camera's picture, so the test proves
// which camera is on screen and not just that something moves.
TEST_F(ProgramVideoTabTest, TheWindowOpensOnTheVideoTabWithTheCamerasAndTheBackgroundChoices) {
    // The kit is the test's: no UI host of the program's, and none of the hot keys or the session's devices.
    Application::ProgramParts parts = cvn::testing::controllersOnly();
    // The composition comes first and the page host is registered after the set-up, so the page
    // host is the one that stays in place.
    auto& app = Application::compose(std::move(parts));
    app.controllers().setup(app);
    cvn::testing::ScopedRegistry registry;
    registry.set(&Application::Registry::uiHost, std::make_shared<PagesUIHost>(&fireInPages));

    // The program's cameras controller over two listed cameras, as a session would report them.
    if (const auto before = Video::getVideoDevicesController()) before->stop();
    Meeting::MeetingEvents events;
    // Declared before the controller and the streams, which both refer to it. The self view's
    // thread reads its list of calls, so the streams must be gone before this object is.
    cvn::testing::FakeVideoFeature feature;
    Video::VideoDevicesController::Environment env;
    env.video = [&feature]() -> rz::meeting::MeetingVideoFeature* { return &feature; };
    env.monitor = [] { return std::static_pointer_cast<Devices::DevicesMonitor>(std::make_shared<ListedCameras>()); };
    env.translate = [](const std::string& text) { return text; };
    env.listenVideo = events.video.listening();
    auto devices = std::make_shared<Video::VideoDevicesController>(env);
    Video::setVideoDevicesController(devices);
    devices->start();

    // The pages' video behaviour binds the preview to the camera's self view.
    auto streams = std::make_shared<SelfViewStreams>(feature);
    Streams::setStreams(streams);
    // The scheduler's beat, which confirms a camera's start.
    const auto beat = loop->addRepeatingTimer(std::chrono::milliseconds(100), [] {
        if (async::active_tasks() != 0) async::heartbit();
    });

    const auto settingsController = Settings::getSettingsController();
    // The controller comes from the composition and not from the test. If it is missing, the
    // set-up has not done its work and the rest cannot run.
    ASSERT_TRUE(settingsController);
    settingsController->show(Controller::video);

    sciter::om::hasset<ProgramRoot> root(new ProgramRoot());
    SettingsProbe& probe = *root->probe;
    // One user means that the page's preview holds the camera. A count of 2 would show that it was
    // asked for twice and might not be given back.
    probe.actions["capturing"] = [&] { return devices->captureUsersForTesting() == 1; };
    // Reports a failed start as the device would and expects the controller to drop its user at
    // once, within the same call.
    probe.actions["refuse"] = [&] {
        devices->videoStartCaptureDeviceFailure(true);
        return devices->captureUsersForTesting() == 0;
    };
    probe.actions["released"] = [&] { return devices->captureUsersForTesting() == 0; };
    // The choice must be in the controller's state and must also have reached the video feature as
    // an update of the running capture. Either one without the other would leave the list and the
    // picture in disagreement.
    probe.actions["chose-b"] = [&] {
        const auto& calls = feature.calls;
        return devices->getState().currentDeviceId == "cam-b" &&
               std::find(calls.begin(), calls.end(), "startVideoCapturing cam-b 1280x720 update") != calls.end();
    };
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/checked-program-video.html"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);

    const Rgb accent{39, 115, 167};
    std::string seen;
    // What the user sees: on "video" the chosen camera's name in the list, the current tab, none framed as chosen
    // and blur's picture; on "refused" the error's red words and the Refresh button.
    const auto looksRight = [&](const std::string& name, const std::map<std::string, std::array<int, 4>>& boxes) {
        const auto shot = kit->captureWindowForTesting(hwnd);
        keepShot(shot, "video-tab-" + name);
        // After the refused start, Refresh must bring back the camera the user had chosen, so both
        // names expect the second camera's mark.
        if (name == "cam-b" || name == "refreshed") {
            const int mark = shownMark(shot, boxes.at("preview"));
            const auto& p = boxes.at("preview");
            // The mark, the position of the box and two sample colours go into the message, so a
            // failed run shows whether the preview was blank, shifted or from the wrong camera.
            seen = "mark " + std::to_string(mark) + " box " + std::to_string(p[0]) + "," + std::to_string(p[1]) +
                   " corner " + rgbText(pixelAt(shot, p[0] + 24, p[1] + 24)) + " centre " +
                   rgbText(pixelAt(shot, (p[0] + p[2]) / 2, (p[1] + p[3]) / 2));
            return mark == CameraSelfView::kMarkB;
        }
        if (name == "refused") {
            const auto& e = boxes.at("error");
            int red = 0;
            for (int y = e[1]; y < e[3]; ++y)
                for (int x = e[0]; x < e[2]; ++x) {
                    const Rgb p = pixelAt(shot, x, y);
                    red += p.r > 150 && p.g < 90 && p.b < 90 ? 1 : 0;
                }
            const int button = drawnPixels(shot, boxes.at("refresh"));
            seen = "red pixels " + std::to_string(red) + " button pixels " + std::to_string(button);
            return red > 40 && button > 20;
        }
        // What follows judges the first screenshot, "video". It gathers every measurement before
        // deciding, so a failure message shows all of them and not just the first that missed.
        const int listText = drawnPixels(shot, boxes.at("select"));
        const int tabText = drawnPixels(shot, boxes.at("tab"));
        const auto& n = boxes.at("none");
        const auto& b = boxes.at("blur");
        const Rgb none = pixelAt(shot, n[0] + 1, (n[1] + n[3]) / 2);
        const Rgb blurFrame = pixelAt(shot, b[0] + 1, (b[1] + b[3]) / 2);
        const int blurArt = drawnPixels(shot, b);
        const int mark = shownMark(shot, boxes.at("preview"));
        seen = "list pixels " + std::to_string(listText) + " tab pixels " + std::to_string(tabText) + " none " +
               rgbText(none) + " blur " + rgbText(blurFrame) + " blur picture pixels " + std::to_string(blurArt) +
               " mark " + std::to_string(mark);
        return listText > 60 && tabText > 20 && near(none, accent) && !near(blurFrame, accent) && blurArt > 3000 &&
               mark == CameraSelfView::kMarkA;
    };
    size_t handled = 0;
    std::string pending;
    std::map<std::string, std::array<int, 4>> pendingBoxes;
    auto pendingSince = std::chrono::steady_clock::now();
    // Polled on the main loop, while the self view's frames come from their own thread. A capture
    // can therefore fall between two cameras' pictures, and the repeated attempts cover that.
    const bool finished = runUntil(
        [&] {
            if (!pending.empty()) {
                const bool ok = looksRight(pending, pendingBoxes);
                const bool late =
                    std::chrono::steady_clock::now() - pendingSince > std::chrono::seconds(kColourWaitSeconds);
                if (!ok && !late) return false;
                EXPECT_TRUE(ok) << pending << ": " << seen;
                probe.shots.push_back(pending);
                pending.clear();
            }
            for (; handled < probe.notes.size() && pending.empty(); ++handled) {
                const std::string& n = probe.notes[handled];
                if (n.rfind("shot:", 0) != 0) continue;
                pending = n.substr(5, n.find(':', 5) - 5);
                pendingBoxes = shotBoxes(n);
                pendingSince = std::chrono::steady_clock::now();
            }
            return pending.empty() && probe.has("done");
        },
        180);
    ASSERT_TRUE(finished) << notes(probe);
    EXPECT_EQ(probe.shots, (std::vector<std::string>{"video", "cam-b", "refused", "refreshed"}));
    for (const auto& note : probe.notes) EXPECT_NE(0u, note.rfind("fail:", 0)) << note;
    for (const char* name :
         {"the Video tab is offered and current", "the cameras are listed with the automatic choice selected",
          "the background choices are shown", "the preview shows the camera's live picture",
          "choosing another camera reaches the cameras controller", "the preview shows the chosen camera's picture",
          "a camera that fails to start shows the error until Refresh"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(probe.has(std::string("ok:") + name)) << notes(probe);
    }

    // The page goes first, so its elements leave the self view before the streams are dropped.
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
    window = nullptr;
    SciterReleaseGlobalAsset(root.ptr());
    root = nullptr;
    loop->removeTimer(beat);
    // The global slot is cleared before the local pointer, so the reset gives up the last
    // reference held here. The stream's destructor then joins its thread while the feature it
    // reads still exists.
    Streams::setStreams(nullptr);
    streams.reset();
    // The test's devices controller is stopped and unpublished before the program's clean-up,
    // which then finds an empty slot and not a controller it did not make. The tasks still queued
    // are cleared after both.
    devices->stop();
    Video::setVideoDevicesController(nullptr);
    app.controllers().cleanup(app);
    devices.reset();
    async::force_clear();
    Application::resetForTesting();
}

}  // namespace program_video_tab

// The program's Preferences window on its Audio tab, over the program's audio controller, devices monitor and
// preferences, with a private sound server behind them; the session's voice feature records what is applied.
namespace program_audio_tab {

// Adds nothing of its own. It takes over the temporary data and configuration folders, which
// matter here because this test reads the stored preferences back.
class ProgramAudioTabTest : public program_video_tab::ProgramVideoTabTest {};

// The box's pixels that differ clearly between two screenshots: what changed there for the user.
int changedPixels(const cvn::uikit::WebKitKit::Capture& a, const cvn::uikit::WebKitKit::Capture& b,
                  const std::array<int, 4>& box) {
    // Both captures must show the same window at the same size, since the box is applied to each
    // of them unchanged. The bound of 60 is the same as in drawnPixels().
    int changed = 0;
    for (int y = box[1]; y < box[3]; ++y)
        for (int x = box[0]; x < box[2]; ++x) {
            const Rgb p = pixelAt(a, x, y), q = pixelAt(b, x, y);
            changed += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) > 60 ? 1 : 0;
        }
    return changed;
}

// A private sound server supplies the devices, the program's monitor and audio controller work on
// them, and a fake voice feature records what is applied. The chosen speaker is followed from the
// page to the controller, the preferences and the store.
TEST_F(ProgramAudioTabTest, TheAudioTabListsTheSoundServersDevicesAndStoresTheChosenSpeaker) {
    cvn::testing::PulseAudioDaemon daemon;
    std::string error;
    // The list holds pairs of an internal name and the name shown to the user. The server calls in
    // this test use the first, such as "spk", and the checks on the page's choice use the second,
    // such as "Desk Phone".
    ASSERT_TRUE(daemon.start("spk:Speakers,desk:Desk Phone", &error)) << error;
    ASSERT_TRUE(daemon.setDefaultSink("spk"));
    // These calls return a number that is negative on failure, so 0 is a valid result and must
    // pass.
    ASSERT_GE(daemon.addNullSource("mic", "Built-in Mic"), 0);
    ASSERT_TRUE(daemon.setDefaultSource("mic"));

    Application::ProgramParts parts = cvn::testing::controllersOnly();
    // The kit is the test's: no UI host of the program's, and none of the hot keys; the devices monitor is the
    // program's, over the private server.
    parts.makeApp = [](Application::App::Environment env) {
        env.createUIHost = nullptr;
        env.createShortcuts = nullptr;
        env.createAttention = nullptr;
        env.createSystemSession = nullptr;
        return std::make_unique<Application::AppLinux>(std::move(env));
    };
    auto& app = Application::compose(std::move(parts));
    // A session whose voice feature records the devices applied to it.
    cvn::testing::CallLog log;
    // The session keeps a plain pointer to this object, so it is declared before the session and
    // outlives it.
    cvn::testing::FakeVoIPFeature voip;
    auto session = boost::make_shared<cvn::testing::FakeMeetingSession>();
    session->voipFeature = &voip;
    auto client = boost::make_shared<cvn::testing::FakeMeetingClient>(log);
    client->session = session;
    RURevodore::Sdk sdk;
    sdk.initAPI = [] { return true; };
    sdk.getMeetingClient = [client]() -> boost::shared_ptr<rz::meeting::MeetingClient> { return client; };
    // The SDK gets its meeting client before the controllers are set up, so they find a session
    // when they look for one.
    RURevodore::instance().setSdk(sdk);
    ASSERT_TRUE(RURevodore::instance().init(nullptr));
    app.controllers().setup(app);
    cvn::testing::ScopedRegistry registry;
    registry.set(&Application::Registry::uiHost, std::make_shared<PagesUIHost>(&fireInPages));
    // The start-up controller's steps that the tab needs, in its order.
    ASSERT_TRUE(app.controllers().preferences && app.controllers().devicesMonitor);
    // The preferences start first, then the monitor that finds the devices, and the audio devices
    // last, because the audio controller needs both the stored choice and the list.
    app.controllers().preferences->start();
    app.controllers().devicesMonitor->start();
    ASSERT_TRUE(app.environment().startAudioDevices);
    app.environment().startAudioDevices();
    const auto devices = Audio::getAudioDevicesController();
    ASSERT_TRUE(devices);

    const auto settingsController = Settings::getSettingsController();
    ASSERT_TRUE(settingsController);
    settingsController->show(Controller::audio);

    sciter::om::hasset<program_video_tab::ProgramRoot> root(new program_video_tab::ProgramRoot());
    SettingsProbe& probe = *root->probe;
    // The device is added while the tab is open. The page must offer it without being opened
    // again, which proves that the monitor's news reaches it.
    probe.actions["plug"] = [&] { return daemon.addNullSink("head", "Headset") >= 0; };
    probe.actions["chose-desk"] = [&] {
        // The lock guards the list of calls while it is searched, since the voice feature may be
        // called from another thread.
        std::lock_guard<std::mutex> guard(voip.lock);
        // The choice must show in three places: the controller's state, the preferences in memory
        // and the voice feature. Each could be missing by itself, for example when a choice is
        // stored but never applied.
        return devices->state().currentPlayoutDevice == "Desk Phone" &&
               Application::prefs().audio.speakers == "Desk Phone" &&
               std::find(voip.calls.begin(), voip.calls.end(), "setPlayoutDeviceByName 'Desk Phone' 'Speakers'") !=
                   voip.calls.end();
    };
    // What a later start would read back from the store.
    probe.actions["stored"] = [] {
        Controllers::IPreferencesController::Environment stored;
        stored.loadPreferences = [] { return platform().loadPreferences(); };
        const auto reader = Controllers::makePreferencesController(stored);
        reader->load();
        return reader->prefs().audio.speakers == "Desk Phone";
    };
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/checked-program-audio.html"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);

    // What the user sees: on "audio" both device names drawn in their lists and the current tab's caption; on
    // "chosen" the speaker list showing another name than before.
    std::optional<cvn::uikit::WebKitKit::Capture> first;
    std::string seen;
    const auto looksRight = [&](const std::string& name, const std::map<std::string, std::array<int, 4>>& boxes) {
        auto shot = kit->captureWindowForTesting(hwnd);
        if (name == "chosen") {
            // Without a first capture the count is 0, and the check fails with a readable message
            // where an empty optional would otherwise be read.
            const int changed = first ? changedPixels(*first, shot, boxes.at("speakers")) : 0;
            seen = "changed pixels in the speaker list " + std::to_string(changed);
            return changed > 30;
        }
        const int speakers = drawnPixels(shot, boxes.at("speakers"));
        const int mic = drawnPixels(shot, boxes.at("mic"));
        const int tab = drawnPixels(shot, boxes.at("tab"));
        seen = "speaker list pixels " + std::to_string(speakers) + " microphone list pixels " + std::to_string(mic) +
               " tab pixels " + std::to_string(tab);
        const bool ok = speakers > 60 && mic > 60 && tab > 20;
        // Kept only when the capture passed. A half-painted window would differ from any later one
        // and make the comparison succeed without a real change.
        if (ok) first = std::move(shot);
        return ok;
    };
    size_t handled = 0;
    std::string pending;
    std::map<std::string, std::array<int, 4>> pendingBoxes;
    auto pendingSince = std::chrono::steady_clock::now();
    // The same polling once more. The page's wait for the plugged-in speaker runs in between, so
    // the main loop must keep turning while the test waits.
    const bool finished = runUntil(
        [&] {
            if (!pending.empty()) {
                const bool ok = looksRight(pending, pendingBoxes);
                const bool late =
                    std::chrono::steady_clock::now() - pendingSince > std::chrono::seconds(kColourWaitSeconds);
                if (!ok && !late) return false;
                EXPECT_TRUE(ok) << pending << ": " << seen;
                probe.shots.push_back(pending);
                pending.clear();
            }
            for (; handled < probe.notes.size() && pending.empty(); ++handled) {
                const std::string& n = probe.notes[handled];
                if (n.rfind("shot:", 0) != 0) continue;
                pending = n.substr(5, n.find(':', 5) - 5);
                pendingBoxes = shotBoxes(n);
                pendingSince = std::chrono::steady_clock::now();
            }
            return pending.empty() && probe.has("done");
        },
        180);
    ASSERT_TRUE(finished) << notes(probe);
    EXPECT_EQ(probe.shots, (std::vector<std::string>{"audio", "chosen"}));
    for (const auto& note : probe.notes) EXPECT_NE(0u, note.rfind("fail:", 0)) << note;
    for (const char* name :
         {"the Audio tab is offered and current", "the sound server's devices are listed under the system's entry",
          "a speaker plugged in while the tab is open is offered at once",
          "choosing a speaker reaches the audio controller and the preferences",
          "leaving the tab writes the choice to the stored preferences"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(probe.has(std::string("ok:") + name)) << notes(probe);
    }

    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
    window = nullptr;
    SciterReleaseGlobalAsset(root.ptr());
    root = nullptr;
    // The reverse of the start: the audio devices stop before the monitor they listen to, and the
    // controllers are cleaned up after both. The private server is still running then, because it
    // is a local that ends with the test.
    app.environment().stopAudioDevices();
    app.controllers().devicesMonitor->stop();
    app.controllers().cleanup(app);
    async::force_clear();
    Application::resetForTesting();
}

}  // namespace program_audio_tab

}  // namespace
