// The program's settings services, member by member from the struct's own list: each reaches the module behind it
// in the program's composition with its screen controller, in a meeting at our conference bridge.
#include "Composition/SettingsWiring.h"

#include "Account/IAccount.h"
#include "Composition/AccountWiring.h"
#include "Composition/Composition.h"
#include "Meeting/IMeetingControl.h"
#include "Meeting/IMeetingController.h"
#include "Notifications/Center/NotificationCenter.h"
#include "Notifications/NotificationController.h"
#include "Phone/IPhoneController.h"
#include "Platform/Platform.h"
#include "Preferences/IPreferencesController.h"
#include "Screen/Home/HomeScreenController.h"
#include "Settings/SettingsController.h"
#include "Update/UpdateManager.h"
#include "async/TaskList.h"

#include "MeetingAtTheBridge.h"
#include "cvn_app_ui_testing/ProgramUIHost.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/HttpTestServer.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/app/ProgramWiring.h"
#include "cvn_testing/app/RecordingCenter.h"

#include <gtest/gtest.h>
#include <boost/signals2/connection.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

CVN_MEMBER_NAMES(settings_services, Settings::Services, CVN_SETTINGS_SERVICES_MEMBERS)

std::string unless(bool reached, const std::string& instead) { return reached ? std::string() : instead; }

// How many more times the settings controller told its window of a change when the signal was raised twice over
// the connections the member made than without them (the set's controller keeps its own): every event is heard, not
// only the first; -1: it made none.
int changesHeard(Settings::SettingsController& settings,
                 const std::function<std::vector<boost::signals2::connection>()>& connect,
                 const std::function<void()>& raise) {
    int changes = 0;
    boost::signals2::scoped_connection heard = settings.stateChanged.connect([&changes] { ++changes; });
    raise();
    raise();
    const int without = changes;
    const auto connections = connect();
    if (connections.empty()) return -1;
    changes = 0;
    raise();
    raise();
    for (auto c : connections) c.disconnect();
    return changes - without;
}

// Each of the two raises heard once.
std::string heardOnceEach(int changes) {
    return changes == 2  ? std::string()
           : changes < 0 ? "connects nothing"
                         : "heard " + std::to_string(changes) + " times for two raises";
}

TEST(SettingsWiringTest, EveryServiceReachesItsModule) {
    cvn::testing::ProgramDataFolder data;
    cvn::mainloop::TestMainLoop loop;
    // The configuration server knows no action: a load through the updater fails at once.
    cvn::testing::HttpTestServer config([](const cvn::testing::HttpRequest&) {
        cvn::testing::HttpResponse missing = cvn::testing::HttpResponse::ok("{}", "application/json");
        missing.status = 404;
        return missing;
    });
    std::string base = config.url("");
    if (!base.empty() && base.back() == '/') base.pop_back();
    auto updater =
        std::make_shared<Update::UpdateManager>(Update::WebConfig::Server{base, "Linux-6.1.0", "1.2.3", "linux"});
    Application::ProgramParts parts = cvn::testing::controllersOnly();
    // The updater the checks drive, at a configuration server that knows no action.
    parts.updater = [updater] { return updater; };
    // The account operations are the home screen's, which the screen controller makes; the home screen tracks
    // through the analytics controller (not started here: an event it is handed is refused, and it says so).
    parts.createScreen = true;
    parts.analyticsURL = "https://events.corvana.test";
    auto& app = Application::compose(parts);
    auto& set = app.controllers();
    set.setup(app);
    // Preferences that count their saves.
    int saves = 0;
    const auto prefs = cvn::testing::installEmptyPreferences([&saves](const std::string&) { ++saves; });
    const auto meetings = Meeting::getMeetingController();
    const auto home = Application::registry().homeScreen.lock();
    ASSERT_TRUE(meetings && home && set.settings && set.account);
    // This user's attendee, which the settings rename, is the meeting's at the bridge.
    const auto control = std::dynamic_pointer_cast<Meeting::IMeetingControl>(meetings);
    ASSERT_TRUE(control);
    cvn::testing::MeetingAtTheBridge meeting(loop);
    ASSERT_TRUE(meeting.join(control.get())) << "the session did not join the bridge";
    const auto s = Settings::programSettingsServices(app.environment().meeting);

    const auto analyticsRefuses = [](const std::function<void()>& track) {
        cvn::testing::LogCapture lines;
        track();
        return unless(lines.contains(Log::FLT, "[analytics] Couldn't post event"), "the analytics saw nothing");
    };
    const std::map<std::string, cvn::testing::MemberCheck> checks = {
        {"account", [&] { return unless(s.account() == set.account, "not the set's account"); }},
        {"meeting", [&] { return unless(s.meeting() == meetings, "not the program's meeting controller"); }},
        {"preferences", [&] { return unless(&s.preferences() == &Application::prefs(), "not the live record"); }},
        {"savePreferences",
         [&] {
             const int before = saves;
             s.savePreferences();
             return unless(saves == before + 1, "the preferences saved nothing");
         }},
        {"proxyURL",
         [&] {
             auto& connection = Application::prefs().connection;
             const auto before = connection;
             connection.proxy_type = Application::Preferences::Connection::EProxyTypeManual;
             connection.host = "127.0.0.1";
             connection.port = 3128;
             const std::string proxy = s.proxyURL();
             connection = before;
             return unless(proxy == "127.0.0.1:3128", "not the preferences' proxy: \"" + proxy + "\"");
         }},
        {"setProxy",
         [&] {
             const auto before = cvn::testing::pagesProxy();
             s.setProxy("10.0.0.9:8080");
             const auto set = cvn::testing::pagesProxy();
             s.setProxy(before);
             return unless(set == "10.0.0.9:8080", "the pages' requests keep their proxy");
         }},
        // The application takes no capture method on this platform (its screen capture has only the one): the
        // method handed on leaves the stored choice and the highlight window's leave to the settings controller.
        {"setScreenCaptureMethod",
         [&] {
             auto& method = Application::prefs().screen_sharing.capture_method;
             const std::string before = method;
             const bool highlight = platform().isHighlightWindowAllowed();
             s.setScreenCaptureMethod("dup");
             return unless(bool(s.setScreenCaptureMethod) && method == before &&
                               platform().isHighlightWindowAllowed() == highlight,
                           "the application stored a choice of its own");
         }},
        {"login",
         [&] {
             // Credentials with nothing in them stop at the home screen's check.
             s.login(HostCredentials{});
             const bool refused = home->getState().loginError.has_value();
             return unless(refused, "the home screen checked nothing");
         }},
        {"logout",
         [&] {
             // In a meeting the home screen's sign-out leaves it first; its end signs out.
             auto& stops = meeting.conference->stops;
             stops.clear();
             s.logout();
             const bool left = !stops.empty() && stops.back().kind == Meeting::StopMeeting::KindSignOut;
             stops.clear();
             return unless(left, "the meeting was not left to sign out");
         }},
        {"forgotPassword", [&] { return analyticsRefuses([&] { s.forgotPassword(); }); }},
        {"showNotification",
         [&] {
             // The desktop's notification server is the far end; the queue hands the notification to a recorder.
             auto* notifications = &Notifications::NotificationController::instance();
             if (!notifications) return std::string("no notifications to reach");
             cvn::testing::RecordingCenter center;
             const auto kept = notifications->services();
             auto services = kept;
             services.center = [&center]() -> Notifications::NotificationCenter* { return &center; };
             services.allowed = [] { return true; };
             notifications->setServices(services);
             notifications->start();
             s.showNotification("walk notice");
             for (int beat = 0; beat < 5 && center.shown.empty(); ++beat) {
                 async::heartbit();
                 loop.runPending();
             }
             notifications->stop();
             notifications->setServices(kept);
             return unless(center.texts() == std::vector<std::string>{"walk notice"}, "the desktop showed nothing");
         }},
        {"webConfigAction",
         [&] {
             updater->webConfig->config.action = "update_available";
             const std::string action = s.webConfigAction();
             updater->webConfig->config.action.clear();
             return unless(action == "update_available", "not the updater's configuration");
         }},
        {"connectUpdater",
         [&] {
             return heardOnceEach(changesHeard(
                 *set.settings, [&] { return s.connectUpdater(set.settings); },
                 [&] { updater->signals.configLoadStart(); }));
         }},
        // Each connection by its own signal and its own slot, raised twice: the phone's status and its country list
        // tell the window only while it shows the phone panel, its enabling whatever panel it shows.
        {"connectPhone",
         [&] {
             auto* phone = Phone::getPhone();
             if (!phone) return std::string("no phone to reach");
             struct Connection {
                 const char* signal;
                 std::function<void()> raise;
                 Settings::SettingsController::PanelId panel;
                 int heard;
             };
             using Panel = Settings::SettingsController;
             const Connection connections[] = {
                 {"readyChanged -> onPhoneStatus", [&] { phone->readyChanged(true); }, Panel::phone, 2},
                 {"readyChanged -> onPhoneStatus", [&] { phone->readyChanged(false); }, Panel::general, 0},
                 {"phoneEnabledChanged -> onPhoneEnabled", [&] { phone->phoneEnabledChanged(true); }, Panel::general,
                  2},
                 {"countryListChanged -> onPhoneCountryListChange", [&] { phone->countryListChanged(); }, Panel::phone,
                  2},
                 {"countryListChanged -> onPhoneCountryListChange", [&] { phone->countryListChanged(); },
                  Panel::general, 0},
             };
             std::string failures;
             for (const auto& c : connections) {
                 set.settings->show(c.panel);
                 const int heard = changesHeard(
                     *set.settings, [&] { return s.connectPhone(set.settings); }, c.raise);
                 if (heard != c.heard)
                     failures += std::string(c.signal) + " on panel " + std::to_string(int(c.panel)) + ": heard " +
                                 std::to_string(heard) + " times for two raises, not " + std::to_string(c.heard) + "; ";
             }
             set.settings->show(Panel::general);
             return failures;
         }},
        // A build setting, the same as the account's web site.
        {"webSiteBase",
         [&] {
             return unless(s.webSiteBase == Controllers::programAccountEnvironment().webSite,
                           "not the account's web site");
         }},
        {"renameSelf",
         [&] {
             s.renameSelf("Ann Renamed");
             return unless(meeting.sent("SET-CUSTOMNAME", meeting.selfText() + " '\"Ann Renamed\"'"),
                           "the bridge saw no rename");
         }},
        {"setSelfCallingNumber",
         [&] {
             s.setSelfCallingNumber("ann@example.com");
             return unless(meeting.sent("SET-CALLINGNUMBER", meeting.selfText() + " \"ann@example.com\""),
                           "the bridge saw no calling number");
         }},
    };
    cvn::testing::expectEachMemberReachesItsModule("settings services", settings_services::names(), checks);

    meeting.leave();
    set.cleanup(app);
    Controllers::setPreferencesController(nullptr);
    Application::resetForTesting();
    Update::setUpdater({});
}

}  // namespace
