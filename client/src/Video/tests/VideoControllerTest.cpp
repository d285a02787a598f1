/*
 * Drives a real VideoController through fakes and checks its answers in two ways: the strings the
 * fake video feature recorded for the SDK, and the controller's own state and signals. The first
 * fixture leaves the listening services empty and calls the notification methods directly. The
 * second wires SDK adaptors, render streams, attendees and a lobby, so a report made through an
 * adaptor arrives after the main loop runs its pending work. In both, start() builds the
 * controller and take() empties the recorded calls, so an expectation covers just what happened
 * since the previous take().
 */
#include "Video/VideoController.h"

#include "Composition/Composition.h"
#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Meeting/Lobby/ILobbyController.h"
#include "Preferences/Record/Preferences.h"
#include "Streams/IStreamsController.h"
#include "Video/Layout/Slot.h"
#include "async/TaskList.h"

#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/FakeMeetingSdk.h"
#include "cvn_testing/app/ScopedRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace video_controller_test {

using rz::types::SessionId;
using Video::ViewMode;

// Plain unsigned because the SDK's presenters chain carries raw numbers; comparisons with slots
// and locks wrap them in SessionId.
constexpr unsigned A = 21, B = 22, C = 23, D = 24;

// A started controller against a recording video feature, with the page's slot count not yet asked.
class VideoLayoutControllerTest : public ::testing::Test {
protected:
    void SetUp() override { async::force_clear(); }
    void TearDown() override { async::force_clear(); }

    // Builds and starts a fresh controller. Tests that count changes or calls reset the counters
    // or call take() afterwards, because startup and the first slot request may already have added
    // to them.
    void start(const std::string& preference, Video::LayoutVars::Restriction restriction = {},
               bool chainReceived = true) {
        // Has to be set before startup, which picks the first view from it: "AS" gives the speaker
        // view and "GV" the gallery. The empty string also ends up as the gallery, as the case
        // table below shows.
        prefs.viewer.mode = preference;
        // Shared ownership is required, since startup throws std::bad_weak_ptr without it. The
        // services capture this fixture, whose other collaborators are declared before the
        // controller and so are destroyed after it.
        controller = std::make_shared<Video::VideoController>(
            chainReceived,
            Video::VideoControllerServices{
                .video = [this]() -> rz::meeting::MeetingVideoFeature* { return withVideo ? &feature : nullptr; },
                .preferences = [this] { return &prefs; },
                .track = [this](const std::string& action,
                                const std::string& label) { tracked.push_back(action + " " + label); },
                .toggleFullScreen = [this] { ++fullScreenToggles; },
                .now = [] { return uint64_t{5'000'000}; },
            });
        // Connected before startup so that no early change is missed. A second start() in the same
        // test replaces the old scoped connection, which disconnects it.
        changes.emplace(controller->stateChanged.connect([this] { ++stateChanges; }));
        slotChanges.emplace(controller->slotChanged.connect([this](int id) { changedSlots.push_back(id); }));
        controller->startup(restriction);
    }
    // The SDK calls since the last take.
    std::vector<std::string> take() {
        // The calls are read under the fake's own mutex and swapped for an empty list, so a call
        // is reported by one take() and not by the next.
        std::lock_guard<std::mutex> guard(feature.lock);
        return std::exchange(feature.calls, {});
    }
    // Valid after start() only, because getSlots() is null before startup.
    Video::Slot* slot(int streamId) const { return controller->getSlots()->getSlot(streamId); }

    cvn::testing::FakeVideoFeature feature;
    // Read by the video service at every call, so a test can take the feature away and give it
    // back while the controller runs.
    bool withVideo = true;
    Application::Preferences prefs;
    std::vector<std::string> tracked;
    int fullScreenToggles = 0;
    int stateChanges = 0;
    std::vector<int> changedSlots;
    std::shared_ptr<Video::VideoController> controller;
    std::optional<boost::signals2::scoped_connection> changes, slotChanges;
};

// The recorded text is layout, stream count and discard flag. The speaker view (layout 0) adds the
// main video to the requested tiles: 5 gives 6, 24 gives 25, and 40 would give 41 but is held at
// 25. A closed sidebar asks for 2 and the compact view for 1. The gallery (layout 1) sends the
// count as requested, 9 for 9, but not below 5, so 4 becomes 5.
TEST_F(VideoLayoutControllerTest, ConferenceModeFollowsTheViewAndTheSlotCount) {
    struct Case {
        const char* preference;
        unsigned slots;
        bool sidebarClosed;
        // An optional view change made after the slots were requested; when set, the expected
        // calls are those of this second change alone.
        std::optional<ViewMode> then;
        Video::LayoutVars::Restriction restriction;
        std::vector<std::string> calls;
    };
    // The four restrictions separate the exemptions. Being host lifts the Q&A restriction but not
    // the attendee video policy, so policyOff expects flag 4 even with host set, while qaHost
    // expects 0. Being in a room lifts the lecture restriction.
    const Video::LayoutVars::Restriction open{}, policyOff{.attendeeVideoEnabled = false, .host = true},
        qa{.qaMode = true}, qaHost{.host = true, .qaMode = true}, lectureRoom{.lectureMode = true, .inRoom = true};
    const Case cases[] = {
        {"AS", 5, false, {}, open, {"setConferenceMode 0 6 0", "setViewLayoutFlags 0"}},
        {"AS", 5, true, {}, open, {"setConferenceMode 0 2 0", "setViewLayoutFlags 0"}},
        {"AS", 25, false, {}, open, {"setConferenceMode 0 25 0", "setViewLayoutFlags 0"}},
        {"AS", 24, false, {}, open, {"setConferenceMode 0 25 0", "setViewLayoutFlags 0"}},
        {"AS", 40, false, {}, open, {"setConferenceMode 0 25 0", "setViewLayoutFlags 0"}},  // held at 25
        {"AS", 5, false, ViewMode::Compact, open, {"setConferenceMode 0 1 0", "setViewLayoutFlags 0"}},
        {"GV", 9, false, {}, open, {"setConferenceMode 1 9 0", "setViewLayoutFlags 0"}},
        {"", 4, false, {}, open, {"setConferenceMode 1 5 0", "setViewLayoutFlags 0"}},  // held at 5 at least
        {"GV", 9, false, {}, policyOff, {"setConferenceMode 1 9 0", "setViewLayoutFlags 4"}},
        {"GV", 9, false, {}, qa, {"setConferenceMode 1 9 0", "setViewLayoutFlags 4"}},
        {"GV", 9, false, {}, qaHost, {"setConferenceMode 1 9 0", "setViewLayoutFlags 0"}},
        {"GV", 9, false, {}, lectureRoom, {"setConferenceMode 1 9 0", "setViewLayoutFlags 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.preference) + " slots " + std::to_string(c.slots));
        start(c.preference, c.restriction);
        // Set before the page has asked for slots, so it changes the state without reaching the
        // SDK; the later request then takes it into account.
        controller->setSidebarClosed(c.sidebarClosed);
        EXPECT_TRUE(take().empty());  // nothing before the page asks for its slots
        // The mode is left at None, which keeps the current view and changes just the slot count.
        controller->changeView({.requestedSlots = c.slots});
        if (c.then) {
            // Drops the calls of the slot request. The compact view keeps the requested slots, so
            // its change is sent at once and is what remains to compare.
            take();
            controller->changeView({.mode = *c.then});
        }
        EXPECT_EQ(take(), c.calls);
        // Entering the compact view must not overwrite the stored choice. Without that step the
        // record holds the view in use, so the empty preference has become "GV".
        EXPECT_EQ(prefs.viewer.mode, c.then ? c.preference : (std::string(c.preference) == "AS" ? "AS" : "GV"));
    }
}

// With 5 slots the speaker view needs 6 streams. A share takes the main place, so the primary
// stream is discarded and the request becomes 5 with flag 1. A locked presenter needs that stream
// again, which brings back 6 with flag 0 until the unlock.
TEST_F(VideoLayoutControllerTest, AScreenShareDiscardsThePrimaryStreamUntilAPresenterIsLocked) {
    start("AS");
    controller->changeView({.requestedSlots = 5});
    take();
    controller->layoutOnScreenSharing(true);
    EXPECT_EQ(take(), (std::vector<std::string>{"setConferenceMode 0 5 1", "setViewLayoutFlags 0"}));
    controller->toggleLock(SessionId(A));
    const auto calls = take();
    // Stops the test here on an empty list, since back() on an empty vector is undefined. The last
    // call alone is compared, because the lock sends its own calls before the mode.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "setConferenceMode 0 6 0");
    controller->unlockPresenterIfHasLocked();
    // Attendee id 0 releases the selected presenter. The release comes before the new mode, and
    // the layout flags are not repeated because they did not change.
    EXPECT_EQ(take(), (std::vector<std::string>{"selectVideoPresenter 0 0", "setConferenceMode 0 5 1"}));
    controller->layoutOnScreenSharing(false);
    EXPECT_EQ(take(), (std::vector<std::string>{"setConferenceMode 0 6 0", "setViewLayoutFlags 0"}));
}

// A share forces the speaker view without making it the user's choice: the state changes, the
// stored preference does not, and the end of the share returns to the gallery.
TEST_F(VideoLayoutControllerTest, AScreenShareInTheGalleryShowsTheSpeakerUntilItEnds) {
    start("GV");
    controller->changeView({.requestedSlots = 9});
    controller->layoutOnScreenSharing(true);
    EXPECT_EQ(controller->getState().mode, ViewMode::ActiveSpeaker);
    // The choice stored while sharing is still the gallery.
    controller->changeView({.requestedSlots = 5});
    EXPECT_EQ(prefs.viewer.mode, "GV");
    controller->layoutOnScreenSharing(false);
    EXPECT_EQ(controller->getState().mode, ViewMode::Gallery);
    EXPECT_FALSE(controller->getState().screen_sharing);
}

// The steps run in order on one controller, so each expectation depends on the state the earlier
// steps left. A report that leaves the computed flags as they were must send nothing, even though
// it was a real change of role or policy.
TEST_F(VideoLayoutControllerTest, SessionReportsResendOnlyChangedFlags) {
    using rz::types::CallRole;
    using rz::types::MutePolicy;
    struct Step {
        const char* what;
        std::function<void(Video::VideoController&)> report;
        std::vector<std::string> calls;
    };
    // The three possible outcomes of a step: the restriction flag is set, the flags are cleared,
    // or the SDK hears nothing.
    const std::vector<std::string> on{"setViewLayoutFlags 4"}, off{"setViewLayoutFlags 0"}, none{};
    // Moving or inserting a step changes the later expectations. For example, "host" clears the
    // flags only because Q&A is still on, and "no longer host" brings them back for the same
    // reason. A strict mute policy for the moderators' group does not count as a lecture; the same
    // policy for speakers does.
    const Step steps[] = {
        {"Q&A on", [](auto& c) { c.sessionQAModeChanged(true); }, on},
        {"Q&A again", [](auto& c) { c.sessionQAModeChanged(true); }, none},
        {"host", [](auto& c) { c.sessionRoleChanged(CallRole::Moderator); }, off},
        {"no longer host", [](auto& c) { c.sessionRoleChanged(CallRole::Speaker); }, on},
        {"into a room", [](auto& c) { c.sessionSubconferenceEnter(2); }, off},
        {"out of it", [](auto& c) { c.sessionSubconferenceLeave(); }, on},
        {"Q&A off", [](auto& c) { c.sessionQAModeChanged(false); }, off},
        {"lecture for moderators only", [](auto& c) { c.sessionGroupChanged(CallRole::Moderator, MutePolicy::Strict); },
         none},
        {"lecture", [](auto& c) { c.sessionGroupChanged(CallRole::Speaker, MutePolicy::Strict); }, on},
        {"lecture over", [](auto& c) { c.sessionGroupChanged(CallRole::Speaker, MutePolicy::Relaxed); }, off},
        {"attendee video off",
         [](auto& c) {
             // Value 0 turns attendee video off. The following step makes the user host and
             // expects no call, because this restriction holds for hosts too.
             c.sessionAttributeChanged({rz::types::ConferenceAttributeType::VideoPolicy, 0u});
         },
         on},
        {"host with video off", [](auto& c) { c.sessionRoleChanged(CallRole::Moderator); }, none},
        {"attendee video on",
         [](auto& c) {
             // A value other than 0 allows attendee video again. Q&A and the lecture have ended by
             // now, so no restriction is left and the flags drop to 0.
             c.sessionAttributeChanged({rz::types::ConferenceAttributeType::VideoPolicy, 2u});
         },
         off},
    };
    start("GV");
    controller->changeView({.requestedSlots = 9});
    // Fixes the role as a non-host before the table starts; a host would be exempt and the first
    // Q&A step would send nothing.
    controller->sessionRoleChanged(CallRole::Speaker);
    take();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.report(*controller);
        EXPECT_EQ(take(), step.calls);
    }
}

// A slot count already sent is not repeated, but a change between the speaker view and the gallery
// makes it stale. The same number 5 then has to be asked for again, because it means 6 streams in
// one view and 5 in the other.
TEST_F(VideoLayoutControllerTest, TheSlotCountIsSentOnceUntilTheModeChanges) {
    start("AS");
    controller->changeView({.requestedSlots = 5});
    take();
    controller->changeView({.requestedSlots = 5});
    // The sidebar is already open, so this sets the value it has and must not cause another send.
    controller->setSidebarClosed(false);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(controller->getState().requested_slots, 5u);

    // Into the gallery: the page is asked again and a provisional layout of empty slots stands meanwhile.
    {
        std::lock_guard<std::mutex> guard(feature.lock);
        // Tells the fake that three presenters are in the gallery's stack; the provisional layout
        // takes its number of empty slots from it, hence the grid of 3 below.
        feature.stackSize = 3;
        feature.stackLayout = vz::ViE::Gallery;
    }
    controller->changeView({.mode = ViewMode::Gallery});
    // The SDK hears nothing yet, because the tile count that suits the new view is not known until
    // the page sends it.
    EXPECT_TRUE(take().empty());
    EXPECT_FALSE(controller->getState().slots_requested);
    EXPECT_EQ(controller->getState().grid.size(), 3u);
    controller->changeView({.requestedSlots = 5});
    EXPECT_EQ(take(), (std::vector<std::string>{"setConferenceMode 1 5 0", "setViewLayoutFlags 0"}));
}

// The controller starts as if no presenters chain had arrived. Until one does, view changes update
// the state and the mode to be used, but the SDK is not called.
TEST_F(VideoLayoutControllerTest, BeforeTheFirstChainNothingGoesToTheSdk) {
    start("AS", {}, false);
    // Forgets the changes raised during startup, so the counts below start from the slot request.
    stateChanges = 0;
    controller->changeView({.requestedSlots = 5});
    EXPECT_TRUE(take().empty());
    // The mode is worked out and remembered although nothing was sent: 5 requested tiles plus the
    // main video make 6, with the primary stream kept.
    EXPECT_EQ(controller->getSentMode(), rz::types::ConferenceMode(6, false, vz::ViE::Sidebar, true));
    EXPECT_EQ(stateChanges, 1);

    // The first chain is only noted; the next one is laid out.
    controller->videoPresentersChainUpdated2(vz::ViE::Sidebar, {A, B}, 2);
    // An empty id shows that the first chain was not laid out, although the received flag is set
    // and a state change was raised.
    EXPECT_EQ(slot(0)->attendeeId, SessionId());
    EXPECT_TRUE(controller->presentersChainReceived());
    EXPECT_EQ(stateChanges, 2);
    // The same chain as before. It is laid out this time because the received flag is set, not
    // because its content differs.
    controller->videoPresentersChainUpdated2(vz::ViE::Sidebar, {A, B}, 2);
    EXPECT_EQ(controller->getState().main_slot, slot(0));
    EXPECT_EQ(slot(0)->attendeeId, SessionId(A));
    EXPECT_EQ(stateChanges, 3);
}

// Without a video feature the request must not be remembered as sent. Otherwise the flags, still 0
// when the feature returns, would look unchanged and would be left out of the last expectation.
TEST_F(VideoLayoutControllerTest, NoVideoFeatureSendsNothingAndRemembersNothing) {
    start("AS");
    withVideo = false;
    controller->changeView({.requestedSlots = 5});
    EXPECT_TRUE(take().empty());
    withVideo = true;
    // The first change with the feature back. The slot request survived in the state, so the
    // closed sidebar's 2 streams and the flags both go out now.
    controller->setSidebarClosed(true);
    EXPECT_EQ(take(), (std::vector<std::string>{"setConferenceMode 0 2 0", "setViewLayoutFlags 0"}));
}

// The SDK can still report a chain for a layout the view has left. Such a chain is dropped whole:
// no slot is filled and no change is raised.
TEST_F(VideoLayoutControllerTest, OnlyChainsOfTheShownLayoutAreLaidOut) {
    start("AS");
    controller->changeView({.requestedSlots = 5});
    stateChanges = 0;
    controller->videoPresentersChainUpdated2(vz::ViE::Gallery, {A, B, C}, 3);
    EXPECT_EQ(stateChanges, 0);
    EXPECT_EQ(controller->getState().main_slot, nullptr);
    controller->videoPresentersChainUpdated2(vz::ViE::Sidebar, {A, B, C}, 3);
    EXPECT_EQ(stateChanges, 1);
    ASSERT_NE(controller->getState().main_slot, nullptr);
    EXPECT_EQ(controller->getState().main_slot->attendeeId, SessionId(A));
    // The first id of the chain takes the main slot, so three presenters leave two for the grid.
    EXPECT_EQ(controller->getState().grid.size(), 2u);
}

// The chain fills four tiles of ten presenters, so there is more to page. The step is the size of
// the grid, 4, and not the 5 slots requested; its sign gives the direction.
TEST_F(VideoLayoutControllerTest, RewindPagesByTheGridUntilEverythingIsShown) {
    start("GV");
    controller->changeView({.requestedSlots = 5});
    controller->videoPresentersChainUpdated2(vz::ViE::Gallery, {A, B, C, D}, 10);
    take();
    ASSERT_TRUE(controller->getState().has_more_slots);
    EXPECT_EQ(controller->rewind(false), -4);
    EXPECT_EQ(controller->rewind(true), 4);
    EXPECT_EQ(take(), (std::vector<std::string>{"rewindSecondaryStreams -4", "rewindSecondaryStreams 4"}));
    // Both directions record the same analytics event, labelled with the view.
    EXPECT_EQ(tracked, (std::vector<std::string>{"paginate_video_view gallery", "paginate_video_view gallery"}));

    // Every presenter fits: the paging ends.
    controller->videoPresentersStackUpdated2(vz::ViE::Gallery, 4);
    // The new stack count of 4 equals the four tiles on show, so nothing is left to page. A rewind
    // then returns 0 and does not call the SDK.
    EXPECT_FALSE(controller->getState().has_more_slots);
    EXPECT_EQ(controller->rewind(true), 0);
    EXPECT_TRUE(take().empty());
}

// Compare with the test above: there the stack count shrinks to the tiles, here the chain grows to
// the count.
TEST_F(VideoLayoutControllerTest, RewindWithEveryTileShownClearsTheMoreFlag) {
    start("GV");
    controller->changeView({.requestedSlots = 5});
    controller->videoPresentersChainUpdated2(vz::ViE::Gallery, {A, B, C, D}, 10);
    take();
    // Ten ids against a count of ten. The flag is already down once this chain is laid out, before
    // rewind is called.
    std::vector<unsigned> ten{A, B, C, D, 25, 26, 27, 28, 29, 30};
    controller->videoPresentersChainUpdated2(vz::ViE::Gallery, ten, 10);
    // The flag is cleared by the rewind itself when it finds nothing more to page.
    EXPECT_FALSE(controller->getState().has_more_slots);
    EXPECT_EQ(controller->rewind(false), 0);
    EXPECT_TRUE(take().empty());
}

// What a double click does depends on the slot: the main video toggles full screen, a grid tile
// locks its presenter for a time, and the screen share's slot releases the lock.
TEST_F(VideoLayoutControllerTest, DoubleClicksLockOrGoFullScreen) {
    start("AS");
    controller->changeView({.requestedSlots = 5});
    controller->videoPresentersChainUpdated2(vz::ViE::Sidebar, {A, B, C}, 3);
    take();

    controller->slotDoubleClick(controller->getState().main_slot);
    EXPECT_EQ(fullScreenToggles, 1);
    EXPECT_TRUE(take().empty());

    // Of the chain A, B, C this is B's tile, since A has the main slot. The expected selection is
    // therefore "selectVideoPresenter 0 22".
    Video::Slot* grid = controller->getState().grid.at(0);
    controller->slotDoubleClick(grid);
    EXPECT_EQ(controller->getState().timed_presenter, grid->attendeeId);
    // An exact value can be expected because the clock given in start() stands still.
    EXPECT_EQ(controller->getLockStatus(grid), 99u);
    EXPECT_EQ(take().front(), "selectVideoPresenter 0 " + std::to_string(grid->attendeeId.value()));

    controller->slotDoubleClick(slot(Video::Slot::kScreenShareStream));
    EXPECT_FALSE(controller->getState().presenter_locked);
    EXPECT_EQ(take().front(), "selectVideoPresenter 0 0");
    // A null slot is accepted and must neither toggle full screen nor disturb the lock.
    controller->slotDoubleClick(nullptr);  // logged only
    EXPECT_EQ(fullScreenToggles, 1);
}

// The gallery has no main place for a locked presenter, so a lock taken there moves to the speaker
// view first.
TEST_F(VideoLayoutControllerTest, LockingFromTheAttendeeListSwitchesToTheSpeaker) {
    start("GV");
    controller->changeView({.requestedSlots = 9});
    take();
    controller->toggleLock(SessionId(B));
    EXPECT_EQ(controller->getState().mode, ViewMode::ActiveSpeaker);
    EXPECT_TRUE(controller->isPresenterLocked(SessionId(B)));
    const auto calls = take();
    ASSERT_FALSE(calls.empty());
    // The mode goes out ahead of the presenter's selection. The 9 slots requested for the gallery
    // are reused without asking the page again, and the main video makes 10.
    EXPECT_EQ(calls.front(), "setConferenceMode 0 10 0");
    controller->unlockPresenterIfHasLocked();
    EXPECT_FALSE(controller->isPresenterLocked(SessionId(B)));
}

// The view to return to is noted on entering the compact view. Restoring outside it must do
// nothing, or a second call could move the user to an old view.
TEST_F(VideoLayoutControllerTest, CompactReturnsToTheModeBeforeIt) {
    start("GV");
    controller->changeView({.requestedSlots = 9});
    controller->setViewMode(ViewMode::Compact);
    EXPECT_EQ(controller->getState().before_compact_mode, ViewMode::Gallery);
    EXPECT_TRUE(controller->viewModeSupportsPresenterLock());
    controller->restoreFromCompact();
    EXPECT_EQ(controller->getState().mode, ViewMode::Gallery);
    controller->restoreFromCompact();  // not in compact: nothing
    EXPECT_EQ(controller->getState().mode, ViewMode::Gallery);
}

TEST_F(VideoLayoutControllerTest, TrackedViewChangesNameTheNewView) {
    const std::pair<ViewMode, std::string> cases[] = {{ViewMode::Compact, "change_video_view compact"},
                                                      {ViewMode::Gallery, ""},  // already the view
                                                      {ViewMode::ActiveSpeaker, "change_video_view active_speaker"},
                                                      {ViewMode::None, "change_video_view "}};
    start("GV");
    // Tracking records the event without changing the view, so the controller stays in the gallery
    // for the whole table. That is why the Gallery case, coming after Compact, still counts as no
    // change.
    for (const auto& [mode, event] : cases) {
        tracked.clear();
        controller->trackChangeView(mode);
        // An empty expected string means that no event is recorded. The None case does record one,
        // with an empty label, which leaves the trailing space.
        EXPECT_EQ(tracked, event.empty() ? std::vector<std::string>{} : std::vector<std::string>{event});
    }
}

TEST_F(VideoLayoutControllerTest, SlotSizesAndBlackScreens) {
    start("AS");
    // The smallest tile comes first, then the largest, both as width and height; the SDK receives
    // them in the same order.
    controller->setSlotSize({160, 90}, {1280, 720});
    EXPECT_EQ(take(), (std::vector<std::string>{"setViewLayoutFormat 160,90 1280,720"}));

    controller->changeView({.requestedSlots = 5});
    controller->videoPresentersChainUpdated2(vz::ViE::Sidebar, {A, B, C}, 3);
    changedSlots.clear();
    // The chain put A, B and C on streams 0, 1 and 2, so stream 1 has a slot and announces its
    // change. Streams 7 and 500 have none and must be ignored.
    controller->onBlackScreenChanged(1, true);
    EXPECT_TRUE(slot(1)->blackScreen);
    controller->onBlackScreenChanged(7, true);  // not in the layout: no event
    controller->onBlackScreenChanged(500, true);
    EXPECT_EQ(changedSlots, (std::vector<int>{1}));
}

// A slot can show an attendee the conference does not know yet. The id waits as pending, and the
// join refreshes the slots that show it.
TEST_F(VideoLayoutControllerTest, PendingAttendeesRefreshTheirSlotsWhenTheyJoin) {
    start("AS");
    controller->changeView({.requestedSlots = 5});
    controller->videoPresentersChainUpdated2(vz::ViE::Sidebar, {A, B, C}, 3);
    changedSlots.clear();
    controller->add(SessionId(B));
    // Pending ids are a set, so adding B twice still leaves one entry, which a single join
    // removes.
    controller->add(SessionId(B));
    EXPECT_TRUE(controller->hasPending());
    // C is on show but not pending, so its join must not raise a slot change.
    controller->applyAttendeeJoined(SessionId(C));  // not pending
    EXPECT_TRUE(changedSlots.empty());
    controller->applyAttendeeJoined(SessionId(B));
    EXPECT_EQ(changedSlots, (std::vector<int>{1}));
    EXPECT_FALSE(controller->hasPending());
    // B is no longer pending after its first join, so a repeated report adds no second event.
    controller->applyAttendeeJoined(SessionId(B));
    EXPECT_EQ(changedSlots.size(), 1u);
}

}  // namespace video_controller_test

namespace video_controller_events_test {

using rz::types::SessionId;
using Video::ViewMode;

// A separate namespace lets these ids repeat the names used above. Self is the local attendee and
// is kept apart from the presenters in the chains.
constexpr unsigned Self = 7, A = 21, B = 22, C = 23;

// Render streams whose start and stop are recorded ("start 300", "stop 300", "startVideoStreams", ...).
class RecordedStreams final : public Streams::IStreamsController {
public:
    // Writes its start and stop into the log of the RecordedStreams that owns it, so stream calls
    // and controller-wide calls share one order.
    class RecordedStream final : public Streams::Stream {
    public:
        RecordedStream(uint32_t id, std::vector<std::string>& log) : Stream(id, nullptr), m_log(log) {}
        bool start() override {
            m_log.push_back("start " + std::to_string(id()));
            return true;
        }
        bool stop() override {
            m_log.push_back("stop " + std::to_string(id()));
            return true;
        }

    private:
        // A reference and not a copy: the stream must not start or stop after the owning log is
        // gone.
        std::vector<std::string>& m_log;
    };

    void registerDestination(uint32_t, Streams::RenderDestination*) override {}
    void unregisterDestination(uint32_t, Streams::RenderDestination*) override {}
    void startVideoStreams() override { log.push_back("startVideoStreams"); }
    void stopAllStreams() override { log.push_back("stopAllStreams"); }
    // The received share, 300, is the one stream that exists here; any other id gives null.
    std::shared_ptr<Streams::Stream> getStream(uint32_t id) override { return id == 300 ? share : nullptr; }

    // Declared before share, whose stream is built with a reference to it; members are built in
    // this order and destroyed in reverse.
    std::vector<std::string> log;
    std::shared_ptr<RecordedStream> share = std::make_shared<RecordedStream>(300, log);
};

// A lobby whose visibility signal the tests raise by hand. Raising it does not change the shown
// member, so the controller's reaction comes from the signal's argument.
class VisibleLobby final : public Meeting::ILobbyController {
public:
    bool isShown() const override { return shown; }
    boost::signals2::connection connectVisibility(std::function<void(bool)> slot) override {
        return visibility.connect(std::move(slot));
    }
    bool shown = false;
    boost::signals2::signal<void(bool)> visibility;
};

// A started controller that hears the SDK through its own adaptors and follows recorded collaborators; the page has
// asked for its slots.
class VideoControllerEventsTest : public ::testing::Test {
protected:
    void SetUp() override { async::force_clear(); }
    void TearDown() override {
        // Shutdown has to come before the reset. The controller's connections hold it by shared
        // ownership, so dropping this pointer alone would leave it alive and listening. Tests that
        // shut down themselves make this a second call, and a test that gave up its pointer is
        // covered by the check.
        if (controller) controller->shutdown();
        controller.reset();
        async::force_clear();
    }

    // Unlike the first fixture's start(), this also makes the page's slot request and discards its
    // SDK calls, so tests begin with a laid-out view and an empty record.
    void start(const std::string& preference, unsigned slots = 5) {
        prefs.viewer.mode = preference;
        Video::VideoControllerServices services{
            .video = [this]() -> rz::meeting::MeetingVideoFeature* { return &feature; },
            .preferences = [this] { return &prefs; },
            .listenVideo = events.video.listening(),
            .listenScreenSharing = events.screenSharing.listening(),
            .listenSession = events.session.listening(),
            .listenAttendees = events.bundledAttendee.listening(),
            .streams = [this]() -> Streams::IStreamsController* { return &streams; },
            // The attendees and the lobby as the conference gives them.
            .connectAttendeeChanged =
                [this](std::function<void(SessionId, bool)> slot) {
                    // Adapts the attendee manager's reason to the boolean the controller expects:
                    // true for a change of media flags, false for any other reason.
                    return attendees->connectAttendeeChanged(
                        [slot](SessionId id, Meeting::Attendee::ChangedReason reason) {
                            slot(id, reason == Meeting::Attendee::MediaFlags);
                        });
                },
            .connectBroadcasterChanged = [this](auto slot) { return attendees->broadcasterChanged.connect(slot); },
            .broadcaster =
                [this] {
                    rz::types::BroadcasterType type = rz::types::BroadcasterType::None;
                    // The call fills in type through its parameter, so it needs its own statement
                    // ahead of the pair; as arguments of one call the two could be evaluated in
                    // either order.
                    const SessionId id = attendees->getBroadcaster(type);
                    return std::make_pair(id, type);
                },
            .selfId = [this] { return attendees->getSelfId(); },
            .selfSendsVideo =
                [this] {
                    // There may be no local attendee, which counts as not sending video.
                    const auto self = attendees->getSelf();
                    return self && self->isVideoPresenter();
                },
            .connectLobbyVisibility = [this](auto slot) { return lobby->connectVisibility(slot); },
            .connectPresentingMode = [this](std::function<void(int)> slot) { return presenting.connect(slot); },
            .sharesMainWindowMonitor = [this] { return sameMonitor; },
            .updateWindowsLevel = [this](bool reset) { windowLevels.push_back(reset); },
        };
        // The first argument marks the presenters chain as already received, so the slot request
        // reaches the SDK and the first chain of a test is laid out instead of only being noted.
        controller = std::make_shared<Video::VideoController>(true, std::move(services));
        slotChanges.emplace(controller->slotChanged.connect([this](int id) { changedSlots.push_back(id); }));
        controller->startup({});
        controller->changeView({.requestedSlots = slots});
        take();
    }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> guard(feature.lock);
        return std::exchange(feature.calls, {});
    }
    const Video::State& state() const { return controller->getState(); }

    cvn::mainloop::TestMainLoop loop;
    // Declared before the attendee manager, which is given its address at construction, and so
    // destroyed after it.
    Meeting::MeetingEvents events;
    cvn::testing::FakeVideoFeature feature;
    Application::Preferences prefs;
    RecordedStreams streams;
    std::shared_ptr<Meeting::Attendee::AttendeeManager> attendees =
        std::make_shared<Meeting::Attendee::AttendeeManager>(SessionId(Self), std::list<SessionId>{}, &events);
    std::shared_ptr<VisibleLobby> lobby = std::make_shared<VisibleLobby>();
    boost::signals2::signal<void(int)> presenting;
    // Asked for at the time presenting starts, so a test may set it before or after start().
    bool sameMonitor = false;
    std::vector<bool> windowLevels;
    std::vector<int> changedSlots;
    std::shared_ptr<Video::VideoController> controller;
    std::optional<boost::signals2::scoped_connection> slotChanges;
};

TEST_F(VideoControllerEventsTest, HearsTheSdkAndItsCollaboratorsOnlyUntilShutdown) {
    start("AS");
    EXPECT_EQ(streams.log, (std::vector<std::string>{"startVideoStreams"}));
    // The SDK reports from its own thread; the adaptors deliver on the main thread.
    std::thread sdk([this] { events.video.videoPresentersChainUpdated2(vz::ViE::Sidebar, {A, B, C}, 3); });
    // Joining first makes sure the report has been handed over before the loop runs. The loop then
    // delivers it on this thread, which the controller requires.
    sdk.join();
    loop.runPending();
    ASSERT_NE(state().main_slot, nullptr);
    EXPECT_EQ(state().main_slot->attendeeId, SessionId(A));
    // The stream signals are raised directly on the main thread, so their effect is visible
    // without running the loop.
    streams.blackScreenChanged(1, true);
    EXPECT_TRUE(controller->getSlots()->getSlot(1)->blackScreen);

    // The connections hold the controller until shutdown lets it go.
    std::weak_ptr<Video::VideoController> weak = controller;
    // Still usable after the fixture's pointer is reset, because the connections own the
    // controller. Shutdown gives up those last owners, so raw must not be used once it has
    // returned.
    auto* raw = controller.get();
    controller.reset();
    ASSERT_FALSE(weak.expired());
    raw->shutdown();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(streams.log.back(), "stopAllStreams");

    // Nothing reaches it any more.
    events.video.videoPresentersChainUpdated2(vz::ViE::Sidebar, {C}, 1);
    // From here each kind of source is poked once more: SDK adaptors, streams, broadcaster,
    // presenting mode and lobby. One connection left behind would call into a destroyed
    // controller.
    events.session.sessionQAModeChanged(true);
    loop.runPending();
    streams.firstFrameReceived(300);
    attendees->broadcasterChanged(SessionId(B), rz::types::BroadcasterType::Video, true);
    presenting(2);
    lobby->visibility(true);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(streams.log.back(), "stopAllStreams");
}

// The pages hear of the layout only through these events: a gallery whose slots fill after it was first read, a
// view change made by the page, and one slot's change, each reach the pages.
TEST_F(VideoControllerEventsTest, ThePagesHearTheLayoutAndEachSlotChange) {
    cvn::testing::CallLog log;
    const auto pages = std::make_shared<cvn::testing::FakeUIHost>(log);
    cvn::testing::ScopedRegistry registry;
    // The pages are reached through the registry, so the fake host must be in place before an
    // event is raised.
    registry.set(&Application::Registry::uiHost, pages);
    const auto heard = [&] {
        std::vector<std::string> names;
        // Takes the events out as it reads them, so each call returns what came since the last. A
        // numeric value is appended to the name, which gives "meeting-slot-change 300" for the
        // share's slot; other values are left out.
        for (const auto& [name, value] : std::exchange(pages->events, {})) {
            names.push_back(value.is_int() ? name + " " + std::to_string(value.get_int64()) : name);
        }
        return names;
    };
    start("GV", 9);
    heard();

    events.video.videoPresentersChainUpdated2(vz::ViE::Gallery, {A, B, C}, 3);
    loop.runPending();
    // Three slots were filled, yet the pages hear one event for the layout as a whole and none for
    // the single slots.
    EXPECT_EQ(heard(), (std::vector<std::string>{"meeting-video-change"}));
    ASSERT_EQ(state().grid.size(), 3u);
    EXPECT_EQ(state().grid[2]->attendeeId, SessionId(C));

    controller->changeView({.mode = ViewMode::ActiveSpeaker});
    EXPECT_EQ(state().mode, ViewMode::ActiveSpeaker);
    // The loop is not run in between: a view change made by the page is announced before
    // changeView returns.
    EXPECT_EQ(heard(), (std::vector<std::string>{"meeting-video-change"}));

    events.screenSharing.screenSharingPaused();
    loop.runPending();
    EXPECT_EQ(heard(), (std::vector<std::string>{"meeting-slot-change 300"}));
}

// A change the SDK is told of directly (the compact view keeps the requested slots) still reaches the pages once;
// a request that changes nothing raises nothing.
TEST_F(VideoControllerEventsTest, TheCompactViewAndANewSlotCountReachThePages) {
    cvn::testing::CallLog log;
    const auto pages = std::make_shared<cvn::testing::FakeUIHost>(log);
    cvn::testing::ScopedRegistry registry;
    registry.set(&Application::Registry::uiHost, pages);
    start("GV", 9);
    events.video.videoPresentersChainUpdated2(vz::ViE::Gallery, {A, B, C}, 3);
    loop.runPending();
    struct Case {
        const char* name;
        Video::VideoConfig config;
        // How many "meeting-video-change" events the step must raise. It is independent of the SDK
        // call: entering compact again sends the mode once more but tells the pages nothing.
        size_t events;
        const char* sent;  // The first SDK call, or empty for none.
    };
    // The cases build on each other. From 9 slots the first goes down to 5, the second repeats
    // that 5 and so neither sends nor announces anything, and the last repeats the compact view
    // the third entered.
    const Case cases[] = {
        {"fewer slots", {.requestedSlots = 5}, 1, "setConferenceMode 1 5 0"},
        {"the same slots", {.requestedSlots = 5}, 0, ""},
        {"compact view", {.mode = ViewMode::Compact}, 1, "setConferenceMode 0 1 0"},
        {"compact again", {.mode = ViewMode::Compact}, 0, "setConferenceMode 0 1 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pages->events.clear();
        take();
        controller->changeView(c.config);
        loop.runPending();
        size_t heard = 0;
        // The comparison adds 0 or 1, so events of other names do not disturb the count.
        for (const auto& event : pages->events) heard += event.first == "meeting-video-change";
        EXPECT_EQ(heard, c.events);
        const auto calls = take();
        EXPECT_EQ(calls.empty() ? std::string() : calls.front(), c.sent);
    }
    EXPECT_EQ(state().mode, ViewMode::Compact);
}

TEST_F(VideoControllerEventsTest, StartupNeedsASharedOwner) {
    {
        // Lives on the stack without a shared owner. The listening services are real so that a
        // startup that fails halfway would leave a listener registered with the adaptors.
        Video::VideoController loose(true, Video::VideoControllerServices{
                                               .listenVideo = events.video.listening(),
                                               .listenScreenSharing = events.screenSharing.listening(),
                                               .listenSession = events.session.listening(),
                                           });
        EXPECT_THROW(loose.startup({}), std::bad_weak_ptr);
    }
    // The adaptors outlive the controller: a listener left behind would be called after its end (ASan).
    events.session.sessionQAModeChanged(true);
    // By now the controller is destroyed. Both reports are delivered by the loop below, and would
    // reach freed stack memory if startup had registered before it threw.
    events.video.videoPresenterStopped(SessionId(Self));
    loop.runPending();
}

// Follows a received share from first frame to end. The gallery gives way to the speaker view, but
// the gallery is remembered and returns when the share stops.
TEST_F(VideoControllerEventsTest, AReceivedShareTakesTheGalleryAndStream300) {
    start("GV", 9);
    controller->videoPresentersChainUpdated2(vz::ViE::Gallery, {A, B, C}, 3);
    // The first frame of the share: the speaker's view; the page asks for its slots again and the primary stream is
    // dropped for the share.
    streams.firstFrameReceived(300);
    EXPECT_EQ(state().mode, ViewMode::ActiveSpeaker);
    EXPECT_TRUE(state().screen_sharing);
    EXPECT_TRUE(take().empty());
    controller->changeView({.requestedSlots = 5});
    // Five tiles and the main video would be 6 streams; the share replaces the primary one, which
    // leaves 5 with the discard flag set.
    EXPECT_EQ(take(), (std::vector<std::string>{"setConferenceMode 0 5 1", "setViewLayoutFlags 0"}));
    // A repeated first frame finds the sharing state already set and must not send the mode again.
    streams.firstFrameReceived(300);  // once only
    EXPECT_TRUE(take().empty());

    // Paused and unpaused: the share's slot is told each time.
    changedSlots.clear();
    events.screenSharing.screenSharingPaused();
    loop.runPending();
    EXPECT_TRUE(state().screen_sharing_paused);
    events.screenSharing.screenSharingUnpaused();
    loop.runPending();
    EXPECT_FALSE(state().screen_sharing_paused);
    EXPECT_EQ(changedSlots, (std::vector<int>{300, 300}));

    events.screenSharing.screenSharingStarted();
    loop.runPending();
    // The SDK's start report starts the render stream; the change of view came earlier, from the
    // stream's first frame.
    EXPECT_EQ(streams.log.back(), "start 300");
    events.screenSharing.screenSharingStopped();
    loop.runPending();
    EXPECT_EQ(streams.log.back(), "stop 300");
    EXPECT_EQ(state().mode, ViewMode::Gallery);
    EXPECT_FALSE(state().screen_sharing);
    EXPECT_EQ(state().sharing_presenter, SessionId());
}

// The compact view is entered when the presented content would be covered by the main window: for
// the whiteboard, and for a screen only if it is the one showing the window. The end of presenting
// or the lobby coming up undoes it.
TEST_F(VideoControllerEventsTest, PresentingShrinksToCompactAndItsEndOrTheLobbyBringsTheViewBack) {
    struct Case {
        const char* what;
        const char* preference;
        // The value raised as the presenting mode: 1 is the screen, 2 the whiteboard, 3 stands
        // here for a value that presents nothing, and 0 is used below as the end.
        int mode;
        bool sameMonitor;
        ViewMode during;
    };
    const Case cases[] = {
        {"whiteboard from the gallery", "GV", 2, false, ViewMode::Compact},
        {"whiteboard from the speaker", "AS", 2, false, ViewMode::Compact},
        {"the window's own screen", "AS", 1, true, ViewMode::Compact},
        {"another screen", "GV", 1, false, ViewMode::Gallery},
        {"watching", "GV", 3, true, ViewMode::Gallery},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sameMonitor = c.sameMonitor;
        start(c.preference);
        const ViewMode before = state().mode;
        // Forgets any restacking done during startup, so the expectation below sees just the one
        // caused by presenting.
        windowLevels.clear();
        presenting(c.mode);
        EXPECT_EQ(state().mode, c.during);
        if (c.during == ViewMode::Compact) {
            EXPECT_EQ(take(), (std::vector<std::string>{"setConferenceMode 0 1 0", "setViewLayoutFlags 0"}));
            EXPECT_EQ(state().before_compact_mode, before);
            EXPECT_EQ(windowLevels, (std::vector<bool>{false}));
        } else {
            EXPECT_TRUE(take().empty());
            EXPECT_TRUE(windowLevels.empty());
        }
        // Hiding the lobby must not end the compact view; showing it does.
        lobby->visibility(false);
        EXPECT_EQ(state().mode, c.during);
        lobby->visibility(true);
        EXPECT_EQ(state().mode, before);
        // Needed before the next start() replaces the pointer. The old controller's connections
        // would otherwise keep it alive, and it would react to the same signals as the new one.
        controller->shutdown();

        // The presenting's end brings the view back too.
        start(c.preference);
        presenting(c.mode);
        presenting(0);
        EXPECT_EQ(state().mode, before);
        controller->shutdown();
    }
    // A compact view the person chose stays when a presenting ends.
    start("GV");
    // Compact is the user's own choice this time, so the presenting that follows did not cause it
    // and its end must not undo it.
    controller->changeView({.mode = ViewMode::Compact});
    presenting(2);
    presenting(0);
    EXPECT_EQ(state().mode, ViewMode::Compact);
}

// Two temporary views overlap: compact because of the whiteboard, then the speaker because of the
// share. Leaving compact must go to the speaker while the share lasts, and still keep the gallery
// as the view for the end of the share.
TEST_F(VideoControllerEventsTest, LeavingCompactDuringAShareKeepsTheGalleryForItsEnd) {
    start("GV", 9);
    presenting(2);
    streams.firstFrameReceived(300);
    lobby->visibility(true);
    EXPECT_EQ(state().mode, ViewMode::ActiveSpeaker);
    events.screenSharing.screenSharingStopped();
    loop.runPending();
    EXPECT_EQ(state().mode, ViewMode::Gallery);
}

// A video broadcast moves the gallery to the speaker view and locks the broadcaster. The view
// before it is kept in the state, so the end can restore it and then clear it to None.
TEST_F(VideoControllerEventsTest, AVideoBroadcasterIsLockedWhileItBroadcasts) {
    using rz::types::BroadcasterType;
    start("GV", 9);
    controller->videoPresentersChainUpdated2(vz::ViE::Gallery, {A, B, C}, 3);
    take();
    // The signal is raised on the attendee manager itself, so the controller reacts before the
    // next line without the loop.
    attendees->broadcasterChanged(SessionId(B), BroadcasterType::Recording, true);  // not a video broadcaster
    EXPECT_EQ(state().mode, ViewMode::Gallery);
    EXPECT_TRUE(take().empty());

    attendees->broadcasterChanged(SessionId(B), BroadcasterType::Video, true);
    EXPECT_EQ(state().mode, ViewMode::ActiveSpeaker);
    EXPECT_TRUE(controller->isPresenterLocked(SessionId(B)));
    EXPECT_EQ(state().broadcaster, SessionId(B));
    const auto calls = take();
    // Searches the whole list, because the change of view sends calls of its own along with the
    // selection of attendee 22, which is B.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "selectVideoPresenter 0 22"), calls.end());

    // Its end unlocks it and gives the gallery back.
    attendees->broadcasterChanged(SessionId(B), BroadcasterType::Video, false);
    EXPECT_FALSE(controller->isPresenterLocked(SessionId(B)));
    EXPECT_EQ(state().mode, ViewMode::Gallery);
    EXPECT_EQ(state().broadcaster, SessionId());
    EXPECT_EQ(state().mode_before_broadcast, ViewMode::None);

    // The end of another one leaves the lock alone.
    attendees->broadcasterChanged(SessionId(B), BroadcasterType::Video, true);
    // C is not the recorded broadcaster, so its stop must leave B locked and the speaker view in
    // place.
    attendees->broadcasterChanged(SessionId(C), BroadcasterType::Video, false);
    EXPECT_TRUE(controller->isPresenterLocked(SessionId(B)));
    EXPECT_EQ(state().mode, ViewMode::ActiveSpeaker);
}

// The local camera matters to the requested mode in the speaker and compact views, but not in the
// gallery. The state follows the camera in all three; just the sending differs.
TEST_F(VideoControllerEventsTest, TheOwnCameraResendsTheModeOnlyInTheSpeakerViews) {
    struct Case {
        const char* preference;
        std::optional<ViewMode> then;
        bool resent;
    };
    const Case cases[] = {{"AS", {}, true}, {"AS", ViewMode::Compact, true}, {"GV", {}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.preference) + (c.then ? " then compact" : ""));
        start(c.preference);
        if (c.then) controller->changeView({.mode = *c.then});
        take();
        const std::vector<std::string> none;
        events.video.videoPresenterChanged(3, SessionId(A), false);  // someone else
        // With the flag true, even the local attendee's report does not count as its camera being
        // on; the same report with false does.
        events.video.videoPresenterChanged(3, SessionId(Self), true);
        loop.runPending();
        EXPECT_TRUE(take().empty());
        EXPECT_FALSE(state().self_video);

        events.video.videoPresenterChanged(3, SessionId(Self), false);
        loop.runPending();
        EXPECT_TRUE(state().self_video);
        EXPECT_EQ(!take().empty(), c.resent);
        // Repeats the last report. The camera state is already set, so the mode must not be sent a
        // second time in any view.
        events.video.videoPresenterChanged(3, SessionId(Self), false);  // no change
        loop.runPending();
        EXPECT_TRUE(take().empty());
        events.video.videoPresenterStopped(SessionId(Self));
        loop.runPending();
        EXPECT_FALSE(state().self_video);
        EXPECT_EQ(!take().empty(), c.resent);
        controller->shutdown();
    }
}

// The flag is set by Q&A and then held by the video policy. Becoming host lifts the first reason
// but not the second, so the flags stay at 4 and nothing more is sent.
TEST_F(VideoControllerEventsTest, RestrictionReportsArriveThroughTheSessionAdaptor) {
    start("GV", 9);
    events.session.sessionQAModeChanged(true);
    loop.runPending();
    EXPECT_EQ(take(), (std::vector<std::string>{"setViewLayoutFlags 4"}));
    events.session.sessionAttributeChanged({rz::types::ConferenceAttributeType::VideoPolicy, 0u});
    events.session.sessionRoleChanged(rz::types::CallRole::Moderator);
    loop.runPending();
    EXPECT_TRUE(take().empty());  // still restricted: attendee video is off
}

// The controller hears of joining attendees while some id is pending. A's join arrives in that
// time but is not the one awaited; B's refreshes stream 1, where the chain placed it, and leaves
// nothing pending.
TEST_F(VideoControllerEventsTest, APendingAttendeeIsHeardJoiningThroughTheAdaptor) {
    start("AS");
    controller->videoPresentersChainUpdated2(vz::ViE::Sidebar, {A, B, C}, 3);
    changedSlots.clear();
    controller->add(SessionId(B));
    events.bundledAttendee.onAttendeeJoined(SessionId(A));
    loop.runPending();
    EXPECT_TRUE(changedSlots.empty());
    events.bundledAttendee.onAttendeeJoined(SessionId(B));
    loop.runPending();
    EXPECT_EQ(changedSlots, (std::vector<int>{1}));
    EXPECT_FALSE(controller->hasPending());
}

}  // namespace video_controller_events_test
