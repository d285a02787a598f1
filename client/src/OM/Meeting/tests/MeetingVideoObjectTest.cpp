#include "OM/Meeting/Meeting.h"
#include "OM/Meeting/MeetingVideo.h"

#include "Application/App.h"
#include "Composition/Composition.h"
#include "Meeting/Attendee/ConferenceAttendee.h"
#include "Preferences/Record/Preferences.h"
#include "Video/Layout/Slot.h"
#include "Video/VideoController.h"
#include "async/TaskList.h"

#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_uikit/Backend.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/FakeMeetingSdk.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace meeting_video_object_test {

using Kit = cvn::uikit::Kit;
using rz::types::SessionId;
using sciter::value;
using Video::ViewMode;

constexpr unsigned A = 31, B = 32, C = 33;

std::vector<std::string> keysOf(const value& map) {
    std::vector<std::string> keys;
    if (const auto* items = map.map_items()) {
        for (const auto& [key, item] : *items) keys.push_back(key);
    }
    return keys;
}

// `meeting.video` over a real video controller of the current conference, whose SDK video feature records the
// layout calls; attendees A and B are known to the meeting, C is not.
class MeetingVideoObjectTest : public ::testing::Test {
protected:
    MeetingVideoObjectTest() {
        Application::App::Environment env;
        env.meeting = [c = meetings] { return std::static_pointer_cast<Meeting::IMeetingController>(c); };
        Application::installApp(std::make_unique<Application::App>(std::move(env)));
        Video::setAttendeeLookup([](SessionId id) -> std::shared_ptr<Meeting::Attendee::ConferenceAttendee> {
            if (id.value() == A) return cvn::testing::makeConferenceAttendee(id, "Ann", false);
            if (id.value() == B) return cvn::testing::makeConferenceAttendee(id, "Bob", false);
            return nullptr;
        });
        // The current conference's controller, as the program's wiring finds it.
        Video::setVideoControllerSource([m = meetings]() -> std::shared_ptr<Video::VideoController> {
            auto* conference = m->getConference();
            return conference ? conference->getVideoController() : nullptr;
        });
        meeting = new OM::Meeting(meetings);
    }
    ~MeetingVideoObjectTest() override {
        meeting = nullptr;
        conference->video.reset();
        Video::setAttendeeLookup(nullptr);
        Video::setVideoControllerSource(nullptr);
        Application::resetForTesting();
        async::force_clear();
    }

    // A conference whose controller starts in the view of the preference, the page's slots asked for.
    void join(const std::string& preference = "AS", bool started = true) {
        prefs.viewer.mode = preference;
        conference->video = std::make_shared<Video::VideoController>(
            true, Video::VideoControllerServices{
                      .video = [this]() -> rz::meeting::MeetingVideoFeature* { return &feature; },
                      .preferences = [this] { return &prefs; },
                      .track = [this](const std::string& action,
                                      const std::string& label) { tracked.push_back(action + " " + label); },
                  });
        meetings->conference = conference;
        if (!started) return;
        controller().startup({});
        controller().changeView({.requestedSlots = 5});
        take();
    }
    Video::VideoController& controller() { return *conference->video; }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> guard(feature.lock);
        return std::exchange(feature.calls, {});
    }
    som_asset_t* video() { return Kit::getProperty(meeting.ptr(), "video").get_asset(); }
    value call(const char* method, std::vector<value> args = {}) { return Kit::callMethod(video(), method, args); }
    static value get(const value& object, const char* property) {
        return Kit::getProperty(object.get_asset(), property);
    }

    cvn::mainloop::TestMainLoop loop;
    cvn::testing::CallLog log;
    std::shared_ptr<cvn::testing::FakeMeetingController> meetings =
        std::make_shared<cvn::testing::FakeMeetingController>(log);
    std::shared_ptr<cvn::testing::FakeConference> conference = std::make_shared<cvn::testing::FakeConference>(log);
    cvn::testing::FakeVideoFeature feature;
    Application::Preferences prefs;
    std::vector<std::string> tracked;
    sciter::om::hasset<OM::Meeting> meeting;
};

TEST_F(MeetingVideoObjectTest, ChangeViewReadsItsMapByExactNames) {
    struct Case {
        const char* what;
        value config;
        ViewMode mode;
        unsigned requested;
    };
    auto map = [](std::initializer_list<std::pair<const char*, value>> items) {
        value m = value::make_map();
        for (const auto& [key, item] : items) m.set_item(key, item);
        return m;
    };
    const Case cases[] = {
        {"a mode by name", map({{"mode", value("gallery")}}), ViewMode::Gallery, 5},
        {"only the slot count", map({{"requestedSlots", value(9)}}), ViewMode::ActiveSpeaker, 9},
        {"a mode by number", map({{"mode", value(2)}}), ViewMode::Gallery, 5},
        {"another letter case", map({{"mode", value("Gallery")}}), ViewMode::ActiveSpeaker, 5},
        {"the name of the analytics label", map({{"mode", value("active_speaker")}}), ViewMode::ActiveSpeaker, 5},
        {"a number outside the modes", map({{"mode", value(7)}}), ViewMode::ActiveSpeaker, 5},
        {"an empty map", value::make_map(), ViewMode::ActiveSpeaker, 5},
        {"not a map", value("gallery"), ViewMode::ActiveSpeaker, 5},
        {"both", map({{"mode", value("compact")}, {"requestedSlots", value(9)}}), ViewMode::Compact, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        join("AS");
        EXPECT_TRUE(call("changeView", {c.config}).is_undefined());
        EXPECT_EQ(controller().getState().mode, c.mode);
        EXPECT_EQ(controller().getState().requested_slots, c.requested);
    }
}

TEST_F(MeetingVideoObjectTest, ArgumentsOfTheWrongKindReadAsNothing) {
    join("GV");
    const std::pair<value, std::string> views[] = {{value("as"), "change_video_view active_speaker"},
                                                   {value("compact"), "change_video_view compact"},
                                                   {value("Gallery"), "change_video_view "},
                                                   {value("active_speaker"), "change_video_view "},
                                                   {value("gallery"), ""}};  // the current view
    for (const auto& [name, event] : views) {
        tracked.clear();
        call("trackChangeView", {name});
        EXPECT_EQ(tracked, event.empty() ? std::vector<std::string>{} : std::vector<std::string>{event})
            << name.to_json_literal();
    }
    EXPECT_EQ(controller().getState().mode, ViewMode::Gallery);  // tracking changes no view

    call("setSlotSize", {value("a"), value(2), value(3), value(4)});
    call("setSlotSize");
    EXPECT_EQ(take(), (std::vector<std::string>{"setViewLayoutFormat 0,2 3,4", "setViewLayoutFormat 0,0 0,0"}));
    // Nothing to page: 0, and no step reaches the SDK.
    EXPECT_EQ(call("rewind"), value(0));
    EXPECT_EQ(call("rewind", {value(true)}), value(0));
    EXPECT_TRUE(take().empty());
}

TEST_F(MeetingVideoObjectTest, TheStateAndTheSidebar) {
    join("AS");
    const value state = call("getState");
    EXPECT_EQ(keysOf(state),
              (std::vector<std::string>{"has_more_slots", "sidebar_closed", "screen_sharing", "screen_sharing_paused",
                                        "requested_slots", "mode", "before_compact_mode"}));
    EXPECT_EQ(state.get_item("mode"), value("as"));
    EXPECT_EQ(state.get_item("requested_slots"), value(5));
    EXPECT_TRUE(state.get_item("before_compact_mode").is_undefined());

    for (const bool closed : {true, false, true}) {
        EXPECT_TRUE(Kit::setProperty(video(), "sidebarClosed", value(closed)) == closed);
        EXPECT_EQ(controller().getState().sidebar_closed, closed);
        EXPECT_EQ(Kit::getProperty(video(), "sidebarClosed"), value(closed));
    }
    call("changeView", {[] {
             value m = value::make_map();
             m.set_item("mode", value("compact"));
             return m;
         }()});
    EXPECT_EQ(call("getState").get_item("before_compact_mode"), value("as"));
    call("restoreFromCompact");
    EXPECT_EQ(controller().getState().mode, ViewMode::ActiveSpeaker);
}

TEST_F(MeetingVideoObjectTest, TheLayoutFollowsTheView) {
    join("AS");
    controller().videoPresentersChainUpdated2(vz::ViE::Sidebar, {A, B, C}, 3);
    const value as = call("getSlotsLayout2");
    EXPECT_EQ(keysOf(as), (std::vector<std::string>{"mode", "as"}));
    EXPECT_EQ(as.get_item("mode"), value("as"));
    const value inner = as.get_item("as");
    ASSERT_EQ(keysOf(inner).front(), "main");
    EXPECT_EQ(keysOf(inner.get_item("gallery")), (std::vector<std::string>{"slots", "hasMore"}));
    const value main = inner.get_item("main");
    EXPECT_EQ(get(main, "attendeeId"), value(int(A)));
    EXPECT_EQ(get(main, "streamId"), value(0));
    EXPECT_EQ(get(main, "type"), value("avatar"));
    EXPECT_EQ(get(main, "primaryIdentifier"), value("Ann (no audio)"));
    EXPECT_TRUE(get(main, "attendee").is_asset());
    // Each read makes new objects over the same slots.
    const value again = call("getSlotsLayout2").get_item("as").get_item("main");
    EXPECT_NE(again.get_asset(), main.get_asset());
    EXPECT_NE(get(main, "attendee").get_asset(), get(main, "attendee").get_asset());
    EXPECT_EQ(get(again, "attendeeId"), get(main, "attendeeId"));

    // The older layout has no mode and names the grid "grid".
    const value old = call("getSlotsLayout");
    EXPECT_EQ(keysOf(old).front(), "main");
    EXPECT_EQ(keysOf(old).back(), "hasMore");

    controller().changeView({.mode = ViewMode::Gallery});
    controller().changeView({.requestedSlots = 9});
    controller().videoPresentersChainUpdated2(vz::ViE::Gallery, {A, B, C}, 3);
    const value gallery = call("getSlotsLayout2");
    EXPECT_EQ(keysOf(gallery), (std::vector<std::string>{"mode", "gallery"}));
    const value slots = gallery.get_item("gallery").get_item("slots");
    ASSERT_GE(slots.length(), 3u);
    // An attendee the meeting does not know yet: the place is kept, the slot shows nobody.
    const value unknown = slots.get_item(2);
    EXPECT_EQ(get(unknown, "attendeeId"), value(int(C)));
    EXPECT_EQ(get(unknown, "type"), value("fake"));
    EXPECT_TRUE(get(unknown, "attendee").is_undefined());
    EXPECT_TRUE(get(unknown, "avatar").is_asset());

    controller().changeView({.mode = ViewMode::Compact});
    const value compact = call("getSlotsLayout2");
    EXPECT_EQ(compact.get_item("mode"), value("compact"));
    EXPECT_EQ(keysOf(compact.get_item("compact")), (std::vector<std::string>{"main"}));
}

TEST_F(MeetingVideoObjectTest, OnlyTheMainSlotShowsTheLock) {
    join("AS");
    controller().videoPresentersChainUpdated2(vz::ViE::Sidebar, {A, B, C}, 3);
    controller().toggleLock(SessionId(A));
    const value as = call("getSlotsLayout2").get_item("as");
    const value main = as.get_item("main");
    EXPECT_EQ(get(main, "locked"), value(100));
    // The lock click on the main slot removes the permanent lock.
    Kit::callMethod(main.get_asset(), "onLockClick", {});
    EXPECT_FALSE(controller().isPresenterLocked(SessionId(A)));
    EXPECT_EQ(get(main, "locked"), value(0));
    const value slots = as.get_item("gallery").get_item("slots");
    for (size_t i = 0; i < slots.length(); ++i) {
        EXPECT_EQ(get(slots.get_item(i), "locked"), value(0));
    }
}

TEST_F(MeetingVideoObjectTest, AfterTheMeetingEverythingReadsAsNothing) {
    join("AS");
    controller().videoPresentersChainUpdated2(vz::ViE::Sidebar, {A, B, C}, 3);
    const value main = call("getSlotsLayout2").get_item("as").get_item("main");
    const value stage = Kit::getProperty(meeting.ptr(), "video");

    conference->video.reset();
    meetings->conference.reset();
    // A slot object kept by the page reads as a slot without attendee and reaches no controller.
    EXPECT_EQ(get(main, "attendeeId"), value(0));
    EXPECT_EQ(get(main, "type"), value("fake"));
    EXPECT_TRUE(get(main, "attendee").is_undefined());
    EXPECT_EQ(get(main, "primaryIdentifier"), value(""));
    EXPECT_EQ(get(main, "locked"), value(0));
    EXPECT_TRUE(Kit::callMethod(main.get_asset(), "onDoubleClick", {}).is_undefined());
    // The stage object answers as outside a meeting.
    for (const char* method : {"getState", "getSlotsLayout", "getSlotsLayout2", "dumpState", "rewind"}) {
        EXPECT_TRUE(Kit::callMethod(stage.get_asset(), method, {}).is_undefined()) << method;
    }
    EXPECT_EQ(Kit::getProperty(stage.get_asset(), "sidebarClosed"), value(false));

    // A slot object of the last meeting reaches nothing of the next one.
    join("AS");
    controller().videoPresentersChainUpdated2(vz::ViE::Sidebar, {B}, 1);
    take();
    Kit::callMethod(main.get_asset(), "onDoubleClick", {});
    Kit::callMethod(main.get_asset(), "onLockClick", {});
    EXPECT_TRUE(take().empty());
}

TEST_F(MeetingVideoObjectTest, BeforeTheLayoutIsReadyThereIsNoViewToDraw) {
    join("AS", false);
    EXPECT_TRUE(call("getSlotsLayout2").is_undefined());
    EXPECT_EQ(keysOf(call("getSlotsLayout")), (std::vector<std::string>{"hasMore"}));
    EXPECT_TRUE(call("getState").get_item("mode").is_undefined());
}

}  // namespace meeting_video_object_test
