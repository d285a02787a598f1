// The program's tray through the composition root, on a private X server and session bus with a status notifier
// watcher of the test's.
#include "Composition/TrayWiring.h"

#include "Composition/Composition.h"
#include "Desktop/Tray/Tray.h"
#include "Desktop/linux/VizianoClientAppDelegate.h"
#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Conference/StatisticController.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Platform/Platform.h"
#include "UIWindows/IUIWindowsController.h"
#include "Video/VideoController.h"
#include "async/TaskList.h"

#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_windows_testing/TestMenuBar.h"
#include "cvn_testing/DBusFixture.h"
#include "cvn_testing/XvfbServer.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/ProgramWiring.h"

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using cvn::testing::controllersOnly;
using cvn::testing::pumpMainContextUntil;

// An image of the artwork that the build makes for the program's archive, decoded.
GdkPixbuf* archiveIcon(const std::string& path) {
    return gdk_pixbuf_new_from_file((std::string(CVN_PAGE_ART_DIR) + "/" + path).c_str(), nullptr);
}

// The program's tray: the platform object's unread count and attention requests reach it, and attention also marks
// the main window urgent; mode 0 clears both.
TEST(TrayWiringTest, PlatformCountAndAttentionReachTheTrayAndTheMainWindow) {
    cvn::testing::XvfbServer xvfb;
    std::string error;
    ASSERT_TRUE(xvfb.start(&error)) << error;
    xvfb.becomeDesktop();
    ASSERT_TRUE(cvn::testing::PrivateBuses::shared().ok());
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    cvn::mainloop::TestMainLoop loop;
    cvn::testing::FakeStatusNotifierWatcher watcher;
    ASSERT_TRUE(watcher.ready());

    cvn::testing::CallLog log;
    auto controller = std::make_shared<cvn::testing::FakeMeetingController>(log);
    Application::ProgramParts parts = controllersOnly();
    // The test's meeting controller: the tray needs no meeting of the program's.
    parts.meeting = [controller] { return controller; };
    auto& app = Application::compose(std::move(parts));
    EXPECT_FALSE(platform().setUnreadCounter(1));  // no tray yet
    app.controllers().setup(app);
    auto tray = app.environment().createTray();
    ASSERT_TRUE(tray);
    ASSERT_TRUE(pumpMainContextUntil([&] { return watcher.registrations().size() == 1; }));

    // The icon is the application icon of the pages' brand, from the program's archive, filling the tile.
    auto pixmap = watcher.readProperty("IconPixmap");
    ASSERT_TRUE(pumpMainContextUntil([&] { return pixmap->done.load(); }) && pixmap->ok) << pixmap->error;
    ASSERT_FALSE(pixmap->pixmaps.empty());
    const auto& shown = pixmap->pixmaps[0];
    GdkPixbuf* icon = archiveIcon("images/logo/plenaro-icon.png");
    ASSERT_NE(icon, nullptr);
    for (auto [fx, fy] : {std::pair{0.5, 0.5}, std::pair{0.5, 0.3}, std::pair{0.5, 0.1}}) {
        SCOPED_TRACE(std::to_string(fx) + "," + std::to_string(fy));
        const int x = int(fx * shown.width), y = int(fy * shown.height);
        const uint8_t* want = gdk_pixbuf_read_pixels(icon) +
                              int(fy * gdk_pixbuf_get_height(icon)) * gdk_pixbuf_get_rowstride(icon) +
                              int(fx * gdk_pixbuf_get_width(icon)) * gdk_pixbuf_get_n_channels(icon);
        const uint8_t* got = shown.argb.data() + (size_t(y) * shown.width + x) * 4;
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[1 + c], want[c], 12) << "channel " << c;
    }
    g_object_unref(icon);

    // The main window as its page reports it: the view inside the window.
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* view = gtk_drawing_area_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    app.environment().commandLine.windows()->notifyWindowOpened("main", view);

    auto property = [&](const char* name) {
        auto reply = watcher.readProperty(name);
        EXPECT_TRUE(pumpMainContextUntil([&] { return reply->done.load(); }) && reply->ok) << reply->error;
        return reply->text;
    };
    EXPECT_TRUE(platform().setUnreadCounter(5));
    loop.runPending();
    ASSERT_TRUE(pumpMainContextUntil([&] { return property("ToolTip") == "('', [], 'Corvana', '5')"; }));
    EXPECT_EQ(property("Status"), "'NeedsAttention'");
    EXPECT_TRUE(gtk_window_get_urgency_hint(GTK_WINDOW(window)));

    struct Case {
        Platform::WRA_MODE mode;
        const char* status;
        bool urgent;
    };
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
    conference->clientId = rz::types::SessionId(7);
    conference->attendeeManager = std::make_shared<Meeting::Attendee::AttendeeManager>(
        rz::types::SessionId(7), std::list<rz::types::SessionId>{rz::types::SessionId(8)}, &events);
    conference->attendeeManager->start(false);
    controller->conference = conference;
    auto shownIcon = [&] {
        auto reply = watcher.readProperty("IconPixmap");
        EXPECT_TRUE(pumpMainContextUntil([&] { return reply->done.load(); }) && reply->ok) << reply->error;
        return reply->pixmaps.empty() ? std::vector<uint8_t>() : reply->pixmaps[0].argb;
    };
    tray->start();  // as the application does once it has started
    const auto noMeeting = shownIcon();
    controller->state = Meeting::InMeeting;
    controller->meetingStatus(true);
    ASSERT_TRUE(pumpMainContextUntil([&] { return shownIcon() != noMeeting; }));
    const auto withoutMedia = shownIcon();
    conference->mediaFlags = 1;
    // The manager signals only attendees it holds; this fixture has no SDK records, so the signal stands in.
    conference->attendeeManager->notifyAttendeeChanged(rz::types::SessionId(8), Meeting::Attendee::MediaFlags);
    loop.runPending();
    EXPECT_EQ(shownIcon(), withoutMedia) << "another attendee's media leaves the icon alone";
    conference->attendeeManager->notifyAttendeeChanged(rz::types::SessionId(7), Meeting::Attendee::MediaFlags);
    loop.runPending();
    ASSERT_TRUE(pumpMainContextUntil([&] { return shownIcon() != withoutMedia; }));
    EXPECT_NE(shownIcon(), noMeeting);
    // The menu's Video Statistics opens the conference's statistics; its Show Team Chat takes the meeting out of
    // the compact view once the main window has come forward.
    const auto statistic = std::make_shared<Meeting::StatisticController>();
    conference->statistic = statistic;
    conference->video = std::make_shared<Video::VideoController>();
    conference->video->setViewMode(Video::ViewMode::Gallery);
    conference->video->setViewMode(Video::ViewMode::Compact);
    ASSERT_EQ(conference->video->getState().mode, Video::ViewMode::Compact);
    tray->onMenuItem(Screen::MenuProvider::VideoStatistics);
    EXPECT_TRUE(statistic->getState().shown);
    tray->onMenuItem(Screen::MenuProvider::ShowTeamChat);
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
    conference->attendeeManager->stop();

    // Once the tray is gone, counts posted for it fall on nothing.
    platform().setUnreadCounter(7);
    tray.reset();
    loop.runPending();
    app.controllers().cleanup(app);
    Application::resetForTesting();
    EXPECT_FALSE(platform().setUnreadCounter(1));
    gtk_widget_destroy(window);
}

// The delegate over the program's services hides the main window's menu bar while the current conference's layout
// is the compact view, and shows it when the layout leaves it or the conference ends in it.
TEST(TrayWiringTest, MainWindowMenuBarFollowsTheConferencesCompactView) {
    cvn::mainloop::TestMainLoop loop;
    cvn::testing::CallLog log;
    auto controller = std::make_shared<cvn::testing::FakeMeetingController>(log);
    Application::ProgramParts parts = controllersOnly();
    parts.meeting = [controller] { return controller; };
    Application::compose(std::move(parts));
    auto services = Application::VizianoClientAppDelegate::programServices();
    ASSERT_TRUE(services.compactView && services.connectMeetingStateChanged && services.connectVideoChanged);
    cvn::testing::TestMenuBar* bar = nullptr;
    // No main window here: the test's bar stands in for the window's.
    services.createMenuBar = [&bar](cvn::windows::MenuBar::Listener& listener) {
        auto made = std::make_unique<cvn::testing::TestMenuBar>(listener);
        bar = made.get();
        return made;
    };
    {
        Application::VizianoClientAppDelegate delegate(std::move(services));
        delegate.setupNativeMenu();
        delegate.applicationDidFinishLaunching();
        ASSERT_NE(bar, nullptr);

        auto conference = std::make_shared<cvn::testing::FakeConference>(log);
        conference->video = std::make_shared<Video::VideoController>();
        controller->conference = conference;
        controller->state = Meeting::InMeeting;
        controller->stateChanged();
        conference->video->setViewMode(Video::ViewMode::Gallery);
        EXPECT_EQ(bar->shownCalls, std::vector<bool>{});
        conference->video->setViewMode(Video::ViewMode::Compact);
        EXPECT_EQ(bar->shownCalls, std::vector<bool>{false});
        conference->video->setViewMode(Video::ViewMode::Gallery);
        EXPECT_EQ(bar->shownCalls, (std::vector<bool>{false, true}));

        conference->video->setViewMode(Video::ViewMode::Compact);
        controller->conference.reset();
        controller->state = Meeting::Idle;
        controller->stateChanged();
        EXPECT_EQ(bar->shownCalls, (std::vector<bool>{false, true, false, true})) << "the meeting is over";
        conference->video->setViewMode(Video::ViewMode::Gallery);
        conference->video->setViewMode(Video::ViewMode::Compact);
        EXPECT_EQ(bar->shownCalls.size(), 4u) << "the ended conference's layout is no longer followed";
    }
    Application::resetForTesting();
}

}  // namespace
