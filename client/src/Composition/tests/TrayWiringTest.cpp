// The program's tray through the composition root, on a private X server and session bus with a status notifier
// watcher of the test's.
#include "Composition/TrayWiring.h"

#include "Composition/Composition.h"
#include "Desktop/ShortcutsController.h"
#include "Desktop/Tray/Tray.h"
#include "Desktop/linux/TrayIconLinux.h"
#include "Desktop/linux/VizianoClientAppDelegate.h"
#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Conference/StatisticController.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Platform/Platform.h"
#include "Platform/linux/TargetConfiguration.h"
#include "Screen/ScreenController.h"
#include "UIWindows/IUIWindowsController.h"
#include "Video/VideoController.h"
#include "async/TaskList.h"
#include "async/Tasks/Tasks.h"
#include "cvn_platform_windows_testing/TestMenuBar.h"

#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/DBusFixture.h"
#include "cvn_testing/XvfbServer.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAccount.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/ProgramWiring.h"

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using cvn::testing::controllersOnly;
using cvn::testing::onlySet;
using cvn::testing::pumpMainContextUntil;

// Turns a check's outcome into the text the check tables below give back: empty text when the
// member was reached, otherwise the reason it was not.
std::string unless(bool reached, const std::string& instead) { return reached ? std::string() : instead; }

// The names() of these three go beside the check tables of the second test, whose keys are these
// same member names, so a member added to a list needs an entry in its table.
CVN_MEMBER_NAMES(menu_members, Screen::MenuServices, CVN_MENU_SERVICES_MEMBERS)
CVN_MEMBER_NAMES(tray_members, Screen::TrayServices, CVN_TRAY_SERVICES_MEMBERS)
CVN_MEMBER_NAMES(tray_linux_members, Application::TrayLinuxServices, CVN_TRAY_LINUX_SERVICES_MEMBERS)

// An image of the artwork that the build makes for the program's archive, decoded.
GdkPixbuf* archiveIcon(const std::string& path) {
    // The caller owns the returned pixbuf and unrefs it. With no error pointer passed, a file that
    // cannot be read or decoded shows only as null, so callers test for null before they use the
    // image.
    return gdk_pixbuf_new_from_file((std::string(CVN_PAGE_ART_DIR) + "/" + path).c_str(), nullptr);
}

// The program's tray: the platform object's unread count and attention requests reach it, and attention also marks
// the main window urgent; mode 0 clears both.
TEST(TrayWiringTest, PlatformCountAndAttentionReachTheTrayAndTheMainWindow) {
    // The X server has to be running before gtk_init_check below, which opens the default display.
    cvn::testing::XvfbServer xvfb;
    std::string error;
    ASSERT_TRUE(xvfb.start(&error)) << error;
    xvfb.becomeDesktop();
    ASSERT_TRUE(cvn::testing::PrivateBuses::shared().ok());
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    cvn::mainloop::TestMainLoop loop;
    // The watcher is ready before the tray is made, so that the tray's registration has somewhere
    // to arrive.
    cvn::testing::FakeStatusNotifierWatcher watcher;
    ASSERT_TRUE(watcher.ready());

    cvn::testing::CallLog log;
    // The composition gets this same object through the lambda below, so the later steps steer the
    // program's meeting by writing the fake's fields and raising its signals.
    auto controller = std::make_shared<cvn::testing::FakeMeetingController>(log);
    Application::ProgramParts parts = controllersOnly();
    // The test's meeting controller: the tray needs no meeting of the program's.
    parts.meeting = [controller] { return controller; };
    auto& app = Application::compose(std::move(parts));
    // The call reports whether anything took the count: false here and again after the reset at
    // the end, true while the tray exists.
    EXPECT_FALSE(platform().setUnreadCounter(1));  // no tray yet
    app.controllers().setup(app);
    auto tray = app.environment().createTray();
    ASSERT_TRUE(tray);
    // Registration comes over the session bus, so the main context has to run until it has
    // arrived; reading properties before that would be too early.
    ASSERT_TRUE(pumpMainContextUntil([&] { return watcher.registrations().size() == 1; }));

    // The icon is the application icon of the pages' brand, from the program's archive, filling the tile.
    auto pixmap = watcher.readProperty("IconPixmap");
    // The reply is filled in while the main context runs. The && keeps ok from being read before
    // done is set.
    ASSERT_TRUE(pumpMainContextUntil([&] { return pixmap->done.load(); }) && pixmap->ok) << pixmap->error;
    ASSERT_FALSE(pixmap->pixmaps.empty());
    const auto& shown = pixmap->pixmaps[0];
    GdkPixbuf* icon = archiveIcon("images/logo/plenaro-icon.png");
    ASSERT_NE(icon, nullptr);
    // Three points down the vertical centre line, given as fractions because the shown pixmap and
    // the artwork may differ in size. The one at a tenth of the height is what tells an icon that
    // fills the tile from one with a wide margin.
    for (auto [fx, fy] : {std::pair{0.5, 0.5}, std::pair{0.5, 0.3}, std::pair{0.5, 0.1}}) {
        SCOPED_TRACE(std::to_string(fx) + "," + std::to_string(fy));
        // For a tile of 48 by 48, the fractions 0.5 and 0.1 give x = 24 and y = 4.
        const int x = int(fx * shown.width), y = int(fy * shown.height);
        // Rows of a GdkPixbuf may be padded, so the row offset uses the rowstride, and a pixel is
        // three or four bytes depending on alpha.
        const uint8_t* want = gdk_pixbuf_read_pixels(icon) +
                              int(fy * gdk_pixbuf_get_height(icon)) * gdk_pixbuf_get_rowstride(icon) +
                              int(fx * gdk_pixbuf_get_width(icon)) * gdk_pixbuf_get_n_channels(icon);
        // The item's pixmap is packed at four bytes a pixel with no row padding. In the 48 by 48
        // example, the point (24, 4) starts at byte (4 * 48 + 24) * 4 = 864.
        const uint8_t* got = shown.argb.data() + (size_t(y) * shown.width + x) * 4;
        // Alpha comes first in the shown pixel and last, if at all, in the artwork, hence the
        // shift by one. A difference of up to 12 in 255 passes, since scaling may alter the
        // colours a little.
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[1 + c], want[c], 12) << "channel " << c;
    }
    g_object_unref(icon);

    // The main window as its page reports it: the view inside the window.
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* view = gtk_drawing_area_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    // The registry is told of the view, while the urgency checks below look at the toplevel around
    // it, so they pass only if the window is found from its view.
    app.environment().commandLine.windows()->notifyWindowOpened("main", view);

    // Makes a fresh read at each call and pumps until it is answered. The text is in GVariant
    // print form, so strings keep their quotes, as in 'Active'.
    auto property = [&](const char* name) {
        auto reply = watcher.readProperty(name);
        EXPECT_TRUE(pumpMainContextUntil([&] { return reply->done.load(); }) && reply->ok) << reply->error;
        return reply->text;
    };
    EXPECT_TRUE(platform().setUnreadCounter(5));
    // The count travels through the main loop, so pending work runs before the tooltip is looked
    // at.
    loop.runPending();
    // The tooltip's four parts are icon name, icon pixmaps, title and text; the unread count is
    // the text.
    ASSERT_TRUE(pumpMainContextUntil([&] { return property("ToolTip") == "('', [], 'Corvana', '5')"; }));
    // No attention has been requested yet: the unread count alone raises the status and the
    // window's urgency.
    EXPECT_EQ(property("Status"), "'NeedsAttention'");
    EXPECT_TRUE(gtk_window_get_urgency_hint(GTK_WINDOW(window)));

    // One attention request with the item status and the window urgency expected after it.
    struct Case {
        Platform::WRA_MODE mode;
        const char* status;
        bool urgent;
    };
    // The cases run in order on one tray, each starting from the state the last one left. The
    // first cancel clears what the count of 5 raised, and the last one clears a real request.
    for (const Case& c :
         {Case{Platform::WRA_CANCEL, "'Active'", false}, Case{Platform::WRA_CRITICAL, "'NeedsAttention'", true},
          Case{Platform::WRA_INFORMATIONAL, "'NeedsAttention'", true}, Case{Platform::WRA_CANCEL, "'Active'", false}}) {
        SCOPED_TRACE(int(c.mode));
        platform().requestAttention(c.mode);
        EXPECT_EQ(property("Status"), c.status);
        EXPECT_EQ(gtk_window_get_urgency_hint(GTK_WINDOW(window)), c.urgent);
    }

    // In a conference the icon follows the own attendee's media, as the conference's attendee manager reports it.
    Meeting::MeetingEvents events;
    auto conference = std::make_shared<cvn::testing::FakeConference>(log);
    // Session 7 is the own attendee and 8 another one. The id here has to match the one given to
    // the attendee manager, because the steps below tell own media from another's by it.
    conference->clientId = rz::types::SessionId(7);
    conference->attendeeManager = std::make_shared<Meeting::Attendee::AttendeeManager>(
        rz::types::SessionId(7), std::list<rz::types::SessionId>{rz::types::SessionId(8)}, &events);
    conference->attendeeManager->start(false);
    controller->conference = conference;
    // Gives the raw bytes of the first pixmap, or an empty vector when there is none. Icons are
    // compared only as equal or different, so the test does not depend on how each one is drawn.
    auto shownIcon = [&] {
        auto reply = watcher.readProperty("IconPixmap");
        EXPECT_TRUE(pumpMainContextUntil([&] { return reply->done.load(); }) && reply->ok) << reply->error;
        return reply->pixmaps.empty() ? std::vector<uint8_t>() : reply->pixmaps[0].argb;
    };
    tray->start();  // as the application does once it has started
    // The picture outside a meeting is the baseline; the icon has to come back to exactly these
    // bytes once the meeting ends.
    const auto noMeeting = shownIcon();
    // The state and the conference are in place before the signal is raised, so that whoever hears
    // it and asks the controller finds the meeting already there.
    controller->state = Meeting::InMeeting;
    controller->meetingStatus(true);
    ASSERT_TRUE(pumpMainContextUntil([&] { return shownIcon() != noMeeting; }));
    const auto withoutMedia = shownIcon();
    // The flags change before either notice goes out. The first notice, for session 8, must leave
    // the icon as it is although the new flags could already be read; the second, for session 7,
    // must change it.
    conference->mediaFlags = 1;
    // The manager signals only attendees it holds; this fixture has no SDK records, so the signal stands in.
    conference->attendeeManager->notifyAttendeeChanged(rz::types::SessionId(8), Meeting::Attendee::MediaFlags);
    // Pending work is run before the comparison, otherwise an unchanged icon could just mean that
    // the notice had not been handled yet.
    loop.runPending();
    EXPECT_EQ(shownIcon(), withoutMedia) << "another attendee's media leaves the icon alone";
    conference->attendeeManager->notifyAttendeeChanged(rz::types::SessionId(7), Meeting::Attendee::MediaFlags);
    loop.runPending();
    ASSERT_TRUE(pumpMainContextUntil([&] { return shownIcon() != withoutMedia; }));
    // Together with the waits above this shows three distinct pictures: no meeting, a meeting
    // without media and a meeting with media.
    EXPECT_NE(shownIcon(), noMeeting);
    // The menu's Video Statistics opens the conference's statistics; its Show Team Chat takes the meeting out of
    // the compact view once the main window has come forward.
    const auto statistic = std::make_shared<Meeting::StatisticController>();
    conference->statistic = statistic;
    conference->video = std::make_shared<Video::VideoController>();
    // Gallery is set first to give the compact view a mode to go back to, which is the one
    // expected after Show Team Chat.
    conference->video->setViewMode(Video::ViewMode::Gallery);
    conference->video->setViewMode(Video::ViewMode::Compact);
    ASSERT_EQ(conference->video->getState().mode, Video::ViewMode::Compact);
    // The statistics open within the call, so no beats are needed before the check that follows.
    tray->onMenuItem(Screen::MenuProvider::VideoStatistics);
    EXPECT_TRUE(statistic->getState().shown);
    tray->onMenuItem(Screen::MenuProvider::ShowTeamChat);
    // Leaving the compact view is put off, so time has to pass: three beats move the test loop on
    // by 180 ms in all, running async's tasks and then pending loop work at each.
    for (int beat = 0; beat < 3; ++beat) {
        loop.advance(std::chrono::milliseconds(60));
        async::heartbit();
        loop.runPending();
    }
    EXPECT_EQ(conference->video->getState().mode, Video::ViewMode::Gallery);
    statistic->close();
    conference->video.reset();
    conference->statistic.reset();

    controller->state = Meeting::Idle;
    controller->meetingStatus(false);
    ASSERT_TRUE(pumpMainContextUntil([&] { return shownIcon() == noMeeting; }));
    // The manager was given the address of events, so it is stopped while events still exists.
    conference->attendeeManager->stop();

    // Once the tray is gone, counts posted for it fall on nothing.
    platform().setUnreadCounter(7);
    // The tray goes before the loop runs, so the count of 7 posted just above is still under way
    // when its receiver disappears. Running the loop first would deliver it and leave this case
    // untested.
    tray.reset();
    loop.runPending();
    // The controllers are cleaned up after the tray has gone and before the composition is reset,
    // the reverse of the order in which they were brought up.
    app.controllers().cleanup(app);
    Application::resetForTesting();
    EXPECT_FALSE(platform().setUnreadCounter(1));
    gtk_widget_destroy(window);
}

// Each member of what the tray is made with reaches what is behind it: the account, the program's meeting and its
// conference, the main loop, the program's links and the main window.
TEST(TrayWiringTest, EveryServiceMemberReachesItsModule) {
    // No tray is made in this test, just the services it would take, so it needs neither a private
    // bus nor a watcher; the display is for the main window used further down.
    cvn::testing::XvfbServer xvfb;
    std::string error;
    ASSERT_TRUE(xvfb.start(&error)) << error;
    xvfb.becomeDesktop();
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    cvn::mainloop::TestMainLoop loop;

    cvn::testing::CallLog log;
    auto controller = std::make_shared<cvn::testing::FakeMeetingController>(log);
    Application::ProgramParts parts = controllersOnly();
    parts.meeting = [controller] { return controller; };
    // The parts are copied here rather than moved, because the two service calls below still need
    // them.
    auto& app = Application::compose(parts);
    app.controllers().setup(app);
    // The services are made once, before any conference, account or main window exists. The checks
    // below put those in place later, so a member passes only if it looks up its module when
    // called and not when made.
    const auto m = Application::programMenuServices(parts);
    const auto t = Application::programTrayServices(parts);
    const auto l = Application::programTrayLinuxServices();

    Meeting::MeetingEvents events;
    auto conference = std::make_shared<cvn::testing::FakeConference>(log);
    conference->clientId = rz::types::SessionId(7);
    conference->attendeeManager = std::make_shared<Meeting::Attendee::AttendeeManager>(
        rz::types::SessionId(7), std::list<rz::types::SessionId>{rz::types::SessionId(8)}, &events);
    conference->attendeeManager->start(false);

    // What an account flag reads without an account and with one that says no and yes.
    const auto followsTheAccount = [&](const std::function<bool()>& read,
                                       const std::function<void(cvn::testing::FakeAccount&, bool)>& set) {
        // Three reads: without an account, with one that says no and with one that says yes. Only
        // false, false, true passes, so a member stuck on either answer fails.
        const bool none = read();
        auto account = std::make_shared<cvn::testing::FakeAccount>(log);
        Application::setAccount(account);
        set(*account, false);
        const bool no = read();
        set(*account, true);
        const bool yes = read();
        // The account is taken away again so that the checks that follow start without one.
        Application::setAccount(nullptr);
        return unless(!none && !no && yes, "not the account's answer");
    };
    // Lets 180 ms pass on the test loop in three steps, enough for work the members put off, such
    // as the 20 ms defer below.
    const auto beats = [&] {
        for (int beat = 0; beat < 3; ++beat) {
            loop.advance(std::chrono::milliseconds(60));
            async::heartbit();
            loop.runPending();
        }
    };
    // The lambdas run when the table is handed over below, not here, and in the map's order by
    // name. They share one controller and one conference, so those that set a conference, a state
    // or an account put it back before they return.
    const std::map<std::string, cvn::testing::MemberCheck> menuChecks = {
        {"loggedIn",
         [&] { return followsTheAccount(m.loggedIn, [](cvn::testing::FakeAccount& a, bool on) { a.loggedIn = on; }); }},
        {"presenceEnabled",
         [&] {
             return followsTheAccount(m.presenceEnabled,
                                      [](cvn::testing::FakeAccount& a, bool on) { a.presenceEnabled = on; });
         }},
        {"webURL",
         [&] {
             // The same page is asked for twice: signed out it has no address, signed in it has
             // the account's.
             const auto none = m.webURL("profile");
             Application::setAccount(std::make_shared<cvn::testing::FakeAccount>(log));
             const auto signedIn = m.webURL("profile");
             Application::setAccount(nullptr);
             return unless(none.empty() && signedIn == "https://signed.example/profile", "not the account's page");
         }},
        {"shortcuts",
         [&] {
             // A reference to the program's own slot is filled after the services were made, and
             // the pointer given back must be that very object. The slot is emptied again, so the
             // later cleanup does not meet the test's controller.
             const bool noneBefore = m.shortcuts() == nullptr;
             // As the application's set holds them once it has made them.
             auto& set = app.controllers().shortcuts;
             set = std::make_shared<Shortcuts::ShortcutsController>(Shortcuts::ShortcutsController::Environment{});
             const bool reached = set && m.shortcuts() == set.get();
             set.reset();
             return unless(noneBefore && reached, "not the program's shortcuts");
         }},
        // The menus' screen commands go to the program's screen controller, which a test process shows no window of.
        {"screen", [&] { return onlySet(m.screen && m.screen() != nullptr)(); }},
        {"stopMeeting",
         [&] {
             // The kind and the flags must arrive unaltered. The fake logs them as numbers, so the
             // menu kind reads as 2 and a plain leave as 1.
             Meeting::StopMeeting request;
             request.kind = Meeting::StopMeeting::KindMenu;
             request.flags = Meeting::StopMeeting::PlainLeave;
             m.stopMeeting(request);
             const auto calls = log.calls();
             return unless(!calls.empty() && calls.back() == "meeting.stop kind=2 flags=1",
                           "not the program's meeting controller");
         }},
        // The report window is a page of the UI host; none in this process.
        {"showReportIssue", onlySet(bool(m.showReportIssue))},
        {"showStatistics",
         [&] {
             // The statistics object is held here as well as by the conference, so its state can
             // be read directly after the call.
             const auto statistic = std::make_shared<Meeting::StatisticController>();
             conference->statistic = statistic;
             controller->conference = conference;
             m.showStatistics();
             const bool shown = statistic->getState().shown;
             statistic->close();
             conference->statistic.reset();
             controller->conference = nullptr;
             return unless(shown, "not the conference's statistics");
         }},
        {"restoreFromCompact",
         [&] {
             conference->video = std::make_shared<Video::VideoController>();
             conference->video->setViewMode(Video::ViewMode::Gallery);
             conference->video->setViewMode(Video::ViewMode::Compact);
             controller->conference = conference;
             m.restoreFromCompact();
             // The way out of the compact view is deferred, so the mode is read after the beats
             // and not straight after the call.
             beats();
             const bool restored = conference->video->getState().mode == Video::ViewMode::Gallery;
             conference->video.reset();
             controller->conference = nullptr;
             return unless(restored, "not the conference's video");
         }},
        // These reach the desktop (its browser, its window manager), which a test process cannot watch.
        {"openURL", onlySet(bool(m.openURL))},
        {"hideApp", onlySet(bool(m.hideApp))},
        {"hideOtherApps", onlySet(bool(m.hideOtherApps))},
        {"showAllApps", onlySet(bool(m.showAllApps))},
        {"termsOfServiceURL",
         [&] {
             // The test for emptiness matters: without it, two empty links would compare equal and
             // pass.
             return unless(!m.termsOfServiceURL().empty() && m.termsOfServiceURL() == WebLinks::getTermsOfServiceURL(),
                           "not the program's link");
         }},
        {"privacyPolicyURL",
         [&] {
             return unless(!m.privacyPolicyURL().empty() && m.privacyPolicyURL() == WebLinks::getPrivacyPolicyURL(),
                           "not the program's link");
         }},
        {"supportContactURL",
         [&] {
             return unless(!m.supportContactURL().empty() && m.supportContactURL() == WebLinks::getSupportContactURL(),
                           "not the program's link");
         }},
        // Closing ends the application this test runs in.
        {"closeApplication", onlySet(bool(m.closeApplication))},
        {"defer",
         [&] {
             // The count right after the call shows that the work was not run inside it, and the
             // count after 180 ms that it ran exactly once: before is 0 and ran is 1.
             int ran = 0;
             m.defer(20, [&ran] { ++ran; });
             const int before = ran;
             beats();
             return unless(before == 0 && ran == 1, "not run once, later, on the main loop");
         }},
        {"displayName",
         [&] {
             return unless(!m.displayName.empty() && m.displayName == Screen::ScreenController::displayName,
                           "not the program's name");
         }},
    };
    cvn::testing::expectEachMemberReachesItsModule("menu services", menu_members::names(), menuChecks);

    const std::map<std::string, cvn::testing::MemberCheck> trayChecks = {
        {"meeting", [&] { return unless(t.meeting() == controller.get(), "not the program's meeting controller"); }},
        {"isInConference",
         [&] {
             // The conference is set for both reads, so the meeting's state alone makes the
             // difference between them.
             controller->conference = conference;
             controller->state = Meeting::Idle;
             const bool idle = t.isInConference();
             controller->state = Meeting::InMeeting;
             const bool in = t.isInConference();
             controller->state = Meeting::Idle;
             controller->conference = nullptr;
             return unless(!idle && in, "not the meeting's state");
         }},
        {"ownSessionId",
         [&] {
             // Without a conference the id is 0; with one it is the conference's client id, 7.
             const int none = t.ownSessionId();
             controller->conference = conference;
             const int own = t.ownSessionId();
             controller->conference = nullptr;
             return unless(none == 0 && own == 7, "not the current meeting's session");
         }},
        {"connectAttendeeChanged",
         [&] {
             // Outside a conference there is nothing to listen to, and the connection comes back
             // unconnected rather than the call failing.
             const bool noneOutside = !t.connectAttendeeChanged([](int, int) {}).connected();
             controller->conference = conference;
             std::vector<std::pair<int, int>> heard;
             auto connection =
                 t.connectAttendeeChanged([&heard](int id, int reason) { heard.emplace_back(id, reason); });
             // Session 8 is not the own attendee, yet its change must be heard: this member passes
             // on every attendee, and the icon's indifference to others is covered by the first
             // test.
             conference->attendeeManager->notifyAttendeeChanged(rz::types::SessionId(8), Meeting::Attendee::MediaFlags);
             loop.runPending();
             // The slot writes to heard by reference, so it is disconnected before heard goes out
             // of scope.
             connection.disconnect();
             controller->conference = nullptr;
             return unless(
                 noneOutside && heard == std::vector<std::pair<int, int>>{{8, int(Meeting::Attendee::MediaFlags)}},
                 "not the conference's attendee manager");
         }},
    };
    cvn::testing::expectEachMemberReachesItsModule("tray services", tray_members::names(), trayChecks);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* view = gtk_drawing_area_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    app.environment().commandLine.windows()->notifyWindowOpened("main", view);
    const std::map<std::string, cvn::testing::MemberCheck> linuxChecks = {
        // The screen's busy answer and its reopening act on the program's screen controller's pages.
        {"isBusy", onlySet(bool(l.isBusy))},
        {"openFromTray", onlySet(bool(l.openFromTray))},
        {"setUrgent",
         [&] {
             // Urgency is both raised and lowered, so a hint that merely stays on does not pass.
             l.setUrgent(true);
             const bool on = gtk_window_get_urgency_hint(GTK_WINDOW(window));
             l.setUrgent(false);
             const bool off = gtk_window_get_urgency_hint(GTK_WINDOW(window));
             return unless(on && !off, "not the main window");
         }},
        {"icon",
         [&] {
             GdkPixbuf* want = archiveIcon("images/logo/plenaro-icon.png");
             GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
             // The service holds the icon as an encoded image, so it has to be decoded. Closing
             // the loader ends the decoding and reports incomplete data, and an empty icon stops
             // the chain before anything is written.
             const bool read = !l.icon.empty() &&
                               gdk_pixbuf_loader_write(loader, l.icon.data(), l.icon.size(), nullptr) &&
                               gdk_pixbuf_loader_close(loader, nullptr);
             // The loader owns this pixbuf, so it is not unreffed here and its size is read before
             // the loader is released.
             GdkPixbuf* got = read ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
             // Only the sizes are compared; the colours are checked against the same artwork in
             // the first test.
             const bool same = want && got && gdk_pixbuf_get_width(got) == gdk_pixbuf_get_width(want) &&
                               gdk_pixbuf_get_height(got) == gdk_pixbuf_get_height(want);
             g_object_unref(loader);
             if (want) g_object_unref(want);
             return unless(same, "not the brand's icon from the program's archive");
         }},
        {"title", [&] { return unless(l.title == m.displayName && !l.title.empty(), "not the program's name"); }},
    };
    cvn::testing::expectEachMemberReachesItsModule("tray desktop services", tray_linux_members::names(), linuxChecks);

    conference->attendeeManager->stop();
    app.controllers().cleanup(app);
    Application::resetForTesting();
    gtk_widget_destroy(window);
}

// The delegate over the program's services hides the main window's menu bar while the current conference's layout
// is the compact view, and shows it when the layout leaves it or the conference ends in it.
TEST(TrayWiringTest, MainWindowMenuBarFollowsTheConferencesCompactView) {
    // Nothing here opens a display: the menu bar is the test's own, so a main loop is enough.
    cvn::mainloop::TestMainLoop loop;
    cvn::testing::CallLog log;
    auto controller = std::make_shared<cvn::testing::FakeMeetingController>(log);
    Application::ProgramParts parts = controllersOnly();
    parts.meeting = [controller] { return controller; };
    Application::compose(std::move(parts));
    auto services = Application::VizianoClientAppDelegate::programServices();
    // The scenario rests on these three, and an empty one should fail here with a clear message.
    ASSERT_TRUE(services.compactView && services.connectMeetingStateChanged && services.connectVideoChanged);
    cvn::testing::TestMenuBar* bar = nullptr;
    // No main window here: the test's bar stands in for the window's.
    services.createMenuBar = [&bar](cvn::windows::MenuBar::Listener& listener) {
        auto made = std::make_unique<cvn::testing::TestMenuBar>(listener);
        // The delegate gets ownership, and the test keeps a plain pointer to read the calls, valid
        // only while the delegate lives in the block below.
        bar = made.get();
        return made;
    };
    {
        // The block ends the delegate before the composition that its services reach into is
        // reset.
        Application::VizianoClientAppDelegate delegate(std::move(services));
        delegate.setupNativeMenu();
        delegate.applicationDidFinishLaunching();
        ASSERT_NE(bar, nullptr);

        auto conference = std::make_shared<cvn::testing::FakeConference>(log);
        conference->video = std::make_shared<Video::VideoController>();
        // The conference and its video are in place before the state signal, which is when the
        // delegate finds the layout it has to follow.
        controller->conference = conference;
        controller->state = Meeting::InMeeting;
        controller->stateChanged();
        conference->video->setViewMode(Video::ViewMode::Gallery);
        // The menu bar is shown to begin with, so a layout that is not compact brings no call; the
        // list gains an entry when the compact view is entered or left.
        EXPECT_EQ(bar->shownCalls, std::vector<bool>{});
        conference->video->setViewMode(Video::ViewMode::Compact);
        EXPECT_EQ(bar->shownCalls, std::vector<bool>{false});
        conference->video->setViewMode(Video::ViewMode::Gallery);
        EXPECT_EQ(bar->shownCalls, (std::vector<bool>{false, true}));

        // The conference ends while compact, which adds false for the layout and then true for the
        // end, four entries in all. Otherwise the bar would stay hidden with no conference left to
        // bring it back.
        conference->video->setViewMode(Video::ViewMode::Compact);
        controller->conference.reset();
        controller->state = Meeting::Idle;
        controller->stateChanged();
        EXPECT_EQ(bar->shownCalls, (std::vector<bool>{false, true, false, true})) << "the meeting is over";
        // The local pointer keeps the ended conference's video alive, so its layout can still
        // change. A delegate still listening would add a fifth entry on the second change.
        conference->video->setViewMode(Video::ViewMode::Gallery);
        conference->video->setViewMode(Video::ViewMode::Compact);
        EXPECT_EQ(bar->shownCalls.size(), 4u) << "the ended conference's layout is no longer followed";
    }
    Application::resetForTesting();
}

}  // namespace
