/*
 * Checks how a chain of presenters becomes the slots of the video layout, and how the view
 * preference, slot count and restriction rules behave alone. A SlotsManager is built over a
 * Video::State that the test owns; the test sets fields of that state, calls presentersChainUpdate
 * and compares main, grid and preview slots as one short string. The state is read at the time of
 * the update, so its fields must be set before the chain is passed.
 */
#include "Video/Layout/SlotsManager.h"

#include "Meeting/Attendee/ConferenceAttendee.h"
#include "Preferences/Record/Preferences.h"
#include "Video/Layout/Slot.h"
#include "Video/Layout/State.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace slots_manager_test {

using rz::types::SessionId;
using Video::Slot;
using Mode = Video::ViewMode;

// "(stream,attendee)" of a slot, "-" for none.
std::string show(const Slot* s) {
    // A slot without an attendee still prints, with 0 in the second place: "(2,0)" is stream 2
    // with nobody in it, while "-" means that there is no slot.
    return s ? "(" + std::to_string(s->streamId) + "," + std::to_string(s->attendeeId.value()) + ")" : "-";
}

// The layout as "main grid... | preview".
std::string layout(const Video::State& state) {
    std::string out = show(state.main_slot) + " [";
    for (const Slot* s : state.grid) out += show(s);
    return out + "] " + show(state.preview_slot);
}

// The session id is fixed at 500; slot.attendeeId is a separate field that a test sets itself
// where it matters. The media flags decide between video and avatar, and the name shows up in the
// identifiers.
std::shared_ptr<Meeting::Attendee::ConferenceAttendee> person(uint32_t flags, const char* name = "Pat") {
    rz::meeting::MeetingAttendeeData r;
    r.alive = true;
    r.sessionId = SessionId(500);
    r.mediaFlags = flags;
    r.primaryIdentifier = name;
    r.secondaryIdentifier = "Sales";
    return std::make_shared<Meeting::Attendee::ConferenceAttendee>(r);
}

// Valid streams are 0 to 24, 256 for the preview of one's own video and 300 for a shared screen.
// The ids tried sit on the edges: 24 has a slot and 25 must be refused, as must 255 just below
// 256.
TEST(VideoSlotsTest, EveryStreamWithASlotAndOnlyThose) {
    Video::State state;
    Video::SlotsManager manager(state);
    for (int id : {0, 7, 24, 256, 300}) {
        const Slot* slot = manager.getSlot(id);
        ASSERT_NE(slot, nullptr) << id;
        EXPECT_EQ(slot->streamId, id);
        EXPECT_EQ(slot->type, id == 300 ? Slot::Type::ScreenSharing : Slot::Type::Fake) << id;
        EXPECT_FALSE(slot->isInLayout());
    }
    for (int id : {-1, 25, 255, 500}) {
        cvn::testing::LogCapture log;
        EXPECT_EQ(manager.getSlot(id), nullptr) << id;
        EXPECT_TRUE(log.contains(Log::WRN, "[video] Requested slot with wrong stream_id: " + std::to_string(id)));
    }
}

TEST(VideoSlotsTest, TypeFollowsVideoPresenceAndBlackScreen) {
    Slot slot(3);
    // Id and attendee are put in by hand because there is no conference to look the id up in.
    // applyAttendeeChanged then derives the type from what the slot holds.
    slot.attendeeId = SessionId(500);
    slot.attendee = person(rz::types::MEDIA_AUDIO | rz::types::MEDIA_VIDEO_PRESENTER);
    slot.applyAttendeeChanged();
    EXPECT_EQ(slot.type, Slot::Type::Video);
    slot.setBlackScreen(true);
    EXPECT_EQ(slot.type, Slot::Type::Avatar);
    slot.setBlackScreen(false);
    EXPECT_EQ(slot.type, Slot::Type::Video);
    EXPECT_TRUE(slot.hasAudio());
    EXPECT_EQ(slot.getPrimaryIdentifier(), "Pat");
    EXPECT_EQ(slot.getSecondaryIdentifier(), "Sales");

    slot.attendee = person(0);
    slot.applyAttendeeChanged();
    EXPECT_EQ(slot.type, Slot::Type::Avatar);
    EXPECT_EQ(slot.getPrimaryIdentifier(), "Pat (no audio)");
    EXPECT_FALSE(slot.hasSpeakerControl());

    // The same id again: nothing is looked up and the attendee stays.
    slot.setAttendee(SessionId(500));
    EXPECT_NE(slot.attendee, nullptr);
    slot.clearAttendee();
    EXPECT_EQ(slot.type, Slot::Type::Fake);
    EXPECT_EQ(slot.attendee, nullptr);
    EXPECT_EQ(slot.getPrimaryIdentifier(), "");
    EXPECT_FALSE(slot.isMuted());

    cvn::testing::LogCapture log;
    // With no attendee left there is nothing to derive a type from, so the call warns and the slot
    // stays Fake.
    slot.applyAttendeeChanged();
    EXPECT_TRUE(log.contains(Log::WRN, "[slot] updated fake avatar."));
    EXPECT_EQ(slot.type, Slot::Type::Fake);
}

TEST(VideoSlotsTest, ScreenShareSlotStaysAScreenShare) {
    Slot slot(300);
    slot.setAttendee(SessionId(77));  // unknown: no conference here
    EXPECT_EQ(slot.type, Slot::Type::ScreenSharing);
    EXPECT_EQ(slot.attendeeId, SessionId(77));
    EXPECT_EQ(slot.attendee, nullptr);
    EXPECT_EQ(slot.getPrimaryIdentifier(), "");
    // The sharer has video, yet the type must not become Video, because stream 300 fixes it. The
    // primary name turns into "Kim's screen" and the secondary one passes through.
    slot.attendee = person(rz::types::MEDIA_AUDIO | rz::types::MEDIA_VIDEO_PRESENTER, "Kim");
    slot.applyAttendeeChanged();
    EXPECT_EQ(slot.type, Slot::Type::ScreenSharing);
    EXPECT_EQ(slot.getPrimaryIdentifier(), "Kim's screen");
    EXPECT_EQ(slot.getSecondaryIdentifier(), "Sales");
    slot.clearAttendee();
    EXPECT_EQ(slot.type, Slot::Type::ScreenSharing);
    EXPECT_EQ(slot.attendeeId, SessionId());
}

TEST(VideoLayoutStateTest, ViewPreferenceLoadsAndSaves) {
    struct Load {
        const char* stored;
        bool sharing;
        Mode mode;
        uint32_t slots;
    };
    // The stored text is matched exactly: "as" in lower case gives Gallery, just as an empty
    // record does. ActiveSpeaker starts with 5 slots and Gallery with 9. In the last row a running
    // share turns the stored "GV" into ActiveSpeaker.
    for (const Load& c : {Load{"AS", false, Mode::ActiveSpeaker, 5}, Load{"GV", false, Mode::Gallery, 9},
                          Load{"", false, Mode::Gallery, 9}, Load{"as", false, Mode::Gallery, 9},
                          Load{"GV", true, Mode::ActiveSpeaker, 5}}) {
        Application::Preferences prefs;
        prefs.viewer.mode = c.stored;
        Video::State state;
        state.screen_sharing = c.sharing;
        state.loadFromPreferences(prefs);
        EXPECT_EQ(state.mode, c.mode) << c.stored << c.sharing;
        EXPECT_EQ(state.requested_slots, c.slots) << c.stored << c.sharing;
    }

    // restore and before describe a share in progress. With restore set, the mode from before the
    // share decides what is written, so a temporary ActiveSpeaker does not replace the user's
    // Gallery.
    struct Save {
        Mode mode;
        bool restore;
        Mode before;
        const char* written;  // over "old"
    };
    // The third row is a share begun in Gallery: "GV" is written although the current mode is
    // ActiveSpeaker. Compact before the share is written as "AS". None before it leaves "old" in
    // place, and so does a current mode of Compact or None without a share.
    for (const Save& c :
         {Save{Mode::Gallery, false, Mode::None, "GV"}, Save{Mode::ActiveSpeaker, false, Mode::None, "AS"},
          Save{Mode::ActiveSpeaker, true, Mode::Gallery, "GV"}, Save{Mode::ActiveSpeaker, true, Mode::Compact, "AS"},
          Save{Mode::ActiveSpeaker, true, Mode::None, "old"}, Save{Mode::Compact, false, Mode::None, "old"},
          Save{Mode::None, false, Mode::None, "old"}}) {
        Application::Preferences prefs;
        prefs.viewer.mode = "old";
        Video::State state;
        state.mode = c.mode;
        state.restore_after_sharing = c.restore;
        state.mode_before_sharing = c.before;
        state.saveToPreferences(prefs);
        EXPECT_EQ(prefs.viewer.mode, c.written) << static_cast<int>(c.mode) << c.restore << static_cast<int>(c.before);
        // Saving changes the state too in this case: Compact as the mode before the share is
        // turned into ActiveSpeaker.
        if (c.before == Mode::Compact) {
            EXPECT_EQ(state.mode_before_sharing, Mode::ActiveSpeaker);
        }
    }
}

TEST(VideoLayoutStateTest, SlotCountIsHeldBetweenFiveAndTwentyFive) {
    Video::State state;
    state.requested_slots = 9;
    // Pairs of asked and resulting count. Zero keeps the current 9, 3 is raised to 5 and 30 is cut
    // to 25, while 12 and 24 pass unchanged.
    const std::pair<unsigned, unsigned> cases[] = {{0, 9},   {1, 5},   {3, 5},   {5, 5},
                                                   {12, 12}, {24, 24}, {25, 25}, {30, 25}};
    for (const auto& [asked, fixed] : cases) EXPECT_EQ(state.fixSlotsCount(asked), fixed) << asked;
}

TEST(VideoLayoutStateTest, RestrictionAppliesToAttendeesOfQAAndLectureMeetings) {
    using R = Video::LayoutVars::Restriction;
    // Disabled attendee video restricts even a host in a room. Q&A and lecture mode are milder:
    // here being host lifts the first and being in a room lifts the second.
    const std::pair<R, bool> cases[] = {
        {R{}, false},
        {R{.attendeeVideoEnabled = false}, true},
        {R{.attendeeVideoEnabled = false, .host = true, .inRoom = true}, true},
        {R{.qaMode = true}, true},
        {R{.lectureMode = true}, true},
        {R{.host = true, .qaMode = true}, false},
        {R{.lectureMode = true, .inRoom = true}, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].first.isApplied(), cases[i].second) << i;
}

TEST(VideoLayoutStateTest, PresentersChainBecomesTheLayout) {
    constexpr unsigned A = 11, B = 12, C = 13, Me = 40;
    struct Case {
        const char* name;
        Mode mode;
        bool sharing;
        uint32_t sharer;
        bool closed;
        bool locked;  // the local attendee when `lockSelf`, else A
        bool lockSelf;
        bool selfVideo;
        unsigned gallery;
        std::vector<unsigned> chain;
        unsigned count;
        bool fill;
        const char* expected;
    };
    // The stream id is the index in the chain: {7, 0, 9} fills streams 0 and 2, and stream 1 is
    // skipped because its attendee is 0. In ActiveSpeaker the first entry takes main and the rest
    // form the strip, so {11, 12, 13} gives "(0,11) [(1,12)(2,13)] -". A known sharer takes main
    // on stream 300 and pushes the first entry out of it; with a presenter locked, the share goes
    // to the preview instead.
    const Case cases[] = {
        {"gallery skips empty streams",
         Mode::Gallery,
         false,
         0,
         false,
         false,
         false,
         false,
         3,
         {7, 0, 9},
         9,
         false,
         "- [(0,7)(2,9)] -"},
        {"gallery fills to the count",
         Mode::Gallery,
         false,
         0,
         false,
         false,
         false,
         false,
         2,
         {A, B},
         5,
         true,
         "- [(0,11)(1,12)(2,0)] -"},
        {"gallery ignores the share",
         Mode::Gallery,
         true,
         C,
         false,
         false,
         false,
         false,
         2,
         {A, B},
         2,
         false,
         "- [(0,11)(1,12)] -"},
        {"speaker with strip",
         Mode::ActiveSpeaker,
         false,
         0,
         false,
         false,
         false,
         false,
         3,
         {A, B, C},
         5,
         false,
         "(0,11) [(1,12)(2,13)] -"},
        {"one left shows no strip",
         Mode::ActiveSpeaker,
         false,
         0,
         false,
         false,
         false,
         false,
         2,
         {A, B},
         5,
         false,
         "(0,11) [] -"},
        {"strip closed with own video",
         Mode::ActiveSpeaker,
         false,
         0,
         true,
         false,
         false,
         true,
         2,
         {A, B},
         5,
         false,
         "(0,11) [] (256,40)"},
        {"own lock previews the next",
         Mode::ActiveSpeaker,
         false,
         0,
         true,
         true,
         true,
         true,
         2,
         {A, B},
         5,
         false,
         "(0,11) [] (1,12)"},
        {"empty chain", Mode::ActiveSpeaker, false, 0, false, false, false, true, 1, {0, 0}, 5, false, "- [] -"},
        {"unknown sharer gives way",
         Mode::ActiveSpeaker,
         true,
         0,
         true,
         false,
         false,
         false,
         1,
         {A},
         5,
         false,
         "(0,11) [] -"},
        {"share main, strip below",
         Mode::ActiveSpeaker,
         true,
         C,
         false,
         false,
         false,
         false,
         2,
         {A, B},
         5,
         false,
         "(300,13) [(0,11)(1,12)] -"},
        {"locked: share previewed",
         Mode::ActiveSpeaker,
         true,
         C,
         false,
         true,
         false,
         false,
         2,
         {A, B},
         5,
         false,
         "(0,11) [(1,12)] (300,13)"},
        {"share, strip closed",
         Mode::Compact,
         true,
         C,
         true,
         false,
         false,
         false,
         2,
         {A, B},
         5,
         false,
         "(300,13) [] (0,11)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Video::State state;
        Video::SlotsManager manager(state);
        state.mode = c.mode;
        state.screen_sharing = c.sharing;
        state.sharing_presenter = SessionId(c.sharer);
        state.sidebar_closed = c.closed;
        state.locked_presenter = SessionId(c.locked ? (c.lockSelf ? Me : A) : 0);
        state.presenter_locked = c.locked;
        state.self_video = c.selfVideo;
        state.self_id = SessionId(Me);
        state.gallery_size = c.gallery;
        manager.presentersChainUpdate(c.chain, c.count, c.fill);
        EXPECT_EQ(layout(state), c.expected);
        // Roles match the places, and nothing outside the layout keeps an attendee.
        for (int id = 0; id < 301; ++id) {
            // getSlot has slots just for these ids; for the others it returns null, which the
            // checks below would dereference.
            if (id > 24 && id != 256 && id != 300) continue;
            const Slot* s = manager.getSlot(id);
            const bool placed = s == state.main_slot || s == state.preview_slot ||
                                std::find(state.grid.begin(), state.grid.end(), s) != state.grid.end();
            EXPECT_EQ(s->isInLayout(), placed) << id;
            if (!placed) {
                EXPECT_EQ(s->attendeeId, SessionId()) << id;
            }
        }
    }
}

TEST(VideoLayoutStateTest, ANewChainEmptiesTheSlotsItLeavesOut) {
    Video::State state;
    Video::SlotsManager manager(state);
    state.mode = Mode::ActiveSpeaker;
    state.gallery_size = 3;
    manager.presentersChainUpdate({11, 12, 13}, 5, false);
    ASSERT_EQ(layout(state), "(0,11) [(1,12)(2,13)] -");
    // Closing the strip takes slots 1 and 2 out of the layout. They were filled by the first chain
    // and must give up their attendees.
    state.sidebar_closed = true;
    manager.presentersChainUpdate({12, 11, 13}, 5, false);
    EXPECT_EQ(layout(state), "(0,12) [] -");
    EXPECT_EQ(manager.getSlot(1)->attendeeId, SessionId());
    EXPECT_EQ(manager.getSlot(2)->attendeeId, SessionId());
    EXPECT_EQ(state.getSlotByStream(0), manager.getSlot(0));
    // The state finds a slot only while it is in the layout, whereas the manager hands it out by
    // stream id regardless.
    EXPECT_EQ(state.getSlotByStream(1), nullptr);
}

TEST(VideoLayoutStateTest, MoreSlotsOnlyOnceThePageAskedForThem) {
    Video::State state;
    Video::SlotsManager manager(state);
    state.mode = Mode::Gallery;
    // 12 presenters and 5 slots leave 7 to page to, but the flag stays false until slots_requested
    // is set.
    state.gallery_size = 12;
    manager.presentersChainUpdate({1, 2, 3, 4, 5}, 5, false);
    EXPECT_FALSE(state.has_more_slots);
    state.slots_requested = true;
    manager.presentersChainUpdate({1, 2, 3, 4, 5}, 5, false);
    EXPECT_TRUE(state.has_more_slots);
    state.gallery_size = 5;
    EXPECT_FALSE(state.calcHasMoreSlots());

    // An empty grid has more only with the strip closed and something to put in it.
    state.mode = Mode::ActiveSpeaker;
    state.sidebar_closed = true;
    manager.presentersChainUpdate({1, 2}, 5, false);
    EXPECT_TRUE(state.has_more_slots);
    state.gallery_size = 1;
    EXPECT_FALSE(state.calcHasMoreSlots());
}

TEST(VideoLayoutStateTest, SlotsFoundByAttendeeAndLogLine) {
    Video::State state;
    Video::SlotsManager manager(state);
    state.mode = Mode::ActiveSpeaker;
    state.sidebar_closed = true;
    state.self_video = true;
    state.self_id = SessionId(40);
    state.gallery_size = 2;
    // Id 40 heads the chain and so takes main; as the local attendee with video it also takes the
    // preview, and findSlots must return both. Presenter 12 has no place because the strip is
    // closed.
    manager.presentersChainUpdate({40, 12}, 5, false);
    const auto [first, second] = state.findSlots(SessionId(40));
    EXPECT_EQ(first, manager.getSlot(0));
    EXPECT_EQ(second, manager.getSlot(256));
    EXPECT_EQ(state.findSlots(SessionId(12)).first, nullptr);
    // The lock is set after the layout was made, and both slots are still marked "(lo)", since
    // dumpState reads the state when called.
    state.locked_presenter = SessionId(40);
    EXPECT_EQ(state.dumpState(),
              " Config: mode << 1 sidebar_closed: 1 requested_slots: 1 Main Slot: (0,40(me)(lo)) "
              "Preview Slot: (256,40(me)(lo)) Grid: []");

    // The capture must exist before the inner scope ends, because the line is logged when that
    // second manager is destroyed.
    cvn::testing::LogCapture log;
    { Video::SlotsManager gone(state); }
    EXPECT_TRUE(log.contains(Log::INF, "[video] SlotsManager dtor"));
}

}  // namespace slots_manager_test
