/*
 * Drives the presenter lock against a real layout state and slot pool, with a fake SDK video
 * feature, a recording owner and a clock moved by hand. Time passes in beatAfter, which advances
 * the clock and then runs the scheduler once, so each countdown step is exact. The tests watch the
 * state fields, the calls that reach the SDK and the calls that reach the owner. Countdown tasks
 * live in a global task list, which is why the fixture empties it before and after each test.
 */
#include "Video/Layout/LockManager.h"

#include "Video/Layout/Slot.h"
#include "Video/Layout/SlotsManager.h"
#include "Video/Layout/State.h"
#include "async/TaskList.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/app/FakeMeetingSdk.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace lock_manager_test {

using rz::types::SessionId;
using Video::Slot;

constexpr unsigned A = 11, B = 12;

// The video controller's part: it forwards to the lock as the real one does, and records the calls.
class Owner final : public Video::ILockOwner {
public:
    void toggleLock(SessionId id) override {
        // Recorded before forwarding, so the list keeps the order in which the calls arrived.
        calls.push_back("toggleLock " + std::to_string(id.value()));
        lock->toggleLockPresenter(id);
    }
    void unlockPresenterIfHasLocked() override {
        calls.push_back("unlock");
        lock->unlockPresenterIfHasLocked();
    }
    void notifySlotChanged(int streamId) override { calls.push_back("slot " + std::to_string(streamId)); }

    // Not owned, and null until SetUp points it at the fixture's lock.
    Video::LockManager* lock = nullptr;
    std::vector<std::string> calls;
};

class VideoPresenterLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        async::force_clear();
        state.mode = Video::ViewMode::ActiveSpeaker;
        state.gallery_size = 2;
        // A goes to main on stream 0. One entry is then left and self video is off, so B gets
        // neither grid nor preview and slot 1 stays without an attendee.
        slots.presentersChainUpdate({A, B}, 5, false);
        ASSERT_EQ(state.main_slot, slots.getSlot(0));
        owner.lock = &lock;
    }
    void TearDown() override { async::force_clear(); }

    // Moves the clock on and lets the scheduler beat once.
    void beatAfter(uint64_t ms) {
        now += ms;
        async::heartbit();
    }
    uint32_t mainStatus() const { return lock.getLockStatus(slots.getSlot(0)); }
    std::vector<std::string> sdkCalls() {
        // The feature's own mutex guards its list while it is copied.
        std::lock_guard<std::mutex> guard(feature.lock);
        return feature.calls;
    }

    uint64_t now = 1'000'000;
    // False makes the owner callback return null, as when there is no current conference.
    bool withOwner = true;
    Video::State state;
    Video::SlotsManager slots{state};
    cvn::testing::FakeVideoFeature feature;
    Owner owner;
    // Declared last, so it is built after the state, slots, feature and owner and destroyed before
    // them. The callbacks read the members at each call, so a test can change the clock or
    // withOwner later on.
    Video::LockManager lock{state, Video::LockServices{
                                       .video = [this]() -> rz::meeting::MeetingVideoFeature* { return &feature; },
                                       .owner = [this]() -> Video::ILockOwner* { return withOwner ? &owner : nullptr; },
                                       .now = [this] { return now; },
                                   }};
};

TEST_F(VideoPresenterLockTest, ToggleLocksThenUnlocksAndTellsTheSdk) {
    lock.toggleLockPresenter(SessionId(A));
    EXPECT_TRUE(state.presenter_locked);
    EXPECT_TRUE(lock.isLocked(SessionId(A)));
    EXPECT_FALSE(lock.isLocked(SessionId(B)));
    EXPECT_EQ(mainStatus(), 100u);
    EXPECT_EQ(lock.getLockStatus(slots.getSlot(1)), 0u);
    lock.toggleLockPresenter(SessionId(A));
    EXPECT_FALSE(state.presenter_locked);
    EXPECT_FALSE(lock.hasLocked());
    EXPECT_EQ(mainStatus(), 0u);
    // The last number is the presenter: 11 for the lock, then 0 to take the selection back.
    EXPECT_EQ(sdkCalls(), (std::vector<std::string>{"selectVideoPresenter 0 11", "selectVideoPresenter 0 0"}));

    // Without the SDK's video the lock is kept all the same.
    Video::LockManager bare(state);
    // This lock has default services, so the fixture's feature must see no third call, though both
    // locks write to the same state.
    bare.lockPresenter(SessionId(B));
    EXPECT_TRUE(bare.isLocked(SessionId(B)));
    EXPECT_EQ(sdkCalls().size(), 2u);
}

TEST_F(VideoPresenterLockTest, TimedLockCountsDownEvery600msAndEndsAfter20s) {
    lock.lockPresenterTimely(SessionId(A));
    EXPECT_EQ(state.timed_presenter, SessionId(A));
    // No beat has run yet, so this is the task's initial progress.
    EXPECT_EQ(mainStatus(), 99u);
    // The first beat starts the countdown and brings it to 98 without notifying the owner; notices
    // begin with the step at 600 ms.
    beatAfter(0);
    EXPECT_EQ(mainStatus(), 98u);
    beatAfter(599);
    EXPECT_EQ(mainStatus(), 98u);  // not yet awake
    EXPECT_TRUE(owner.calls.empty());
    beatAfter(1);
    EXPECT_EQ(mainStatus(), 97u);
    EXPECT_EQ(owner.calls, std::vector<std::string>{"slot 0"});
    // Then about 3 less every step until the last one reads 1.
    for (int expected = 94; expected >= 1; expected -= 3) {
        beatAfter(600);
        ASSERT_EQ(mainStatus(), static_cast<uint32_t>(expected));
    }
    EXPECT_TRUE(lock.isLocked(SessionId(A)));
    // At 20400 ms the 20 seconds are over. The task unlocks through the owner, which calls back
    // into the lock, and that sends 0 to the SDK.
    beatAfter(600);
    EXPECT_FALSE(lock.hasLocked());
    EXPECT_EQ(mainStatus(), 0u);
    EXPECT_EQ(owner.calls.back(), "unlock");
    EXPECT_EQ(sdkCalls().back(), "selectVideoPresenter 0 0");
    EXPECT_EQ(async::active_tasks(), 0u);
}

TEST_F(VideoPresenterLockTest, LockClicksMakeTheLockPermanentThenRemoveIt) {
    lock.lockPresenterTimely(SessionId(A));
    beatAfter(0);
    beatAfter(600);
    ASSERT_EQ(mainStatus(), 97u);

    lock.slotLockClick(slots.getSlot(1));  // shows B: nothing
    EXPECT_EQ(mainStatus(), 97u);
    // A click during the countdown keeps the presenter but ends the time limit: the status jumps
    // from 97 to 100 and the timed presenter is reset. The owner's list still holds just the
    // earlier progress notice, so this click does not go through toggleLock.
    lock.slotLockClick(slots.getSlot(0));
    EXPECT_EQ(mainStatus(), 100u);
    EXPECT_EQ(state.timed_presenter, SessionId());
    EXPECT_EQ(owner.calls, std::vector<std::string>{"slot 0"});
    // The dropped countdown never unlocks.
    beatAfter(30000);
    EXPECT_TRUE(lock.isLocked(SessionId(A)));
    EXPECT_EQ(async::active_tasks(), 0u);

    // The lock is permanent now, so this click asks the owner to toggle it, and the toggle removes
    // it.
    lock.slotLockClick(slots.getSlot(0));
    EXPECT_EQ(owner.calls.back(), "toggleLock 11");
    EXPECT_FALSE(lock.hasLocked());
}

TEST_F(VideoPresenterLockTest, ClickInTheLast200msIsIgnored) {
    lock.lockPresenterTimely(SessionId(A));
    beatAfter(0);
    // With 100 ms left, less than one point of 200 ms, the progress rounds down to 0.
    beatAfter(19900);
    ASSERT_EQ(mainStatus(), 0u);  // progress 0 shows as no lock for an instant
    // With status 0 the click does not make the lock permanent: the timed presenter stays, and the
    // next beat, at 20500 ms, unlocks as planned.
    lock.slotLockClick(slots.getSlot(0));
    EXPECT_EQ(state.timed_presenter, SessionId(A));
    beatAfter(600);
    EXPECT_FALSE(lock.hasLocked());
}

TEST_F(VideoPresenterLockTest, ANewLockCancelsTheCountdown) {
    lock.lockPresenterTimely(SessionId(A));
    beatAfter(0);
    cvn::testing::LogCapture log;
    lock.lockPresenter(SessionId(B));
    EXPECT_TRUE(log.contains(Log::EVT, "[video] Cancel Unlock task"));
    // Cancelling does not remove the task from the scheduler's list, so it still counts as active
    // until the beat at 600 ms.
    EXPECT_EQ(async::active_tasks(), 1u);  // it ends at its next wake time
    beatAfter(600);
    EXPECT_EQ(async::active_tasks(), 0u);
    EXPECT_TRUE(lock.isLocked(SessionId(B)));
    EXPECT_EQ(state.timed_presenter, SessionId());
    // The cancelled task woke without a progress notice or an unlock, either of which would have
    // hit the new lock on B.
    EXPECT_TRUE(owner.calls.empty());
}

TEST_F(VideoPresenterLockTest, WithoutAControllerTheCountdownEndsSilently) {
    withOwner = false;
    lock.lockPresenterTimely(SessionId(A));
    cvn::testing::LogCapture log;
    beatAfter(0);
    beatAfter(20000);
    EXPECT_EQ(async::active_tasks(), 0u);
    EXPECT_FALSE(log.contains(Log::EVT, "[video] Timely unlock"));
    EXPECT_FALSE(log.contains(Log::INF, "[video][lock] notify unlock progress="));
    // The countdown unlocks only through the owner, so with none the task ends and the lock
    // remains.
    EXPECT_TRUE(lock.isLocked(SessionId(A)));  // nobody took it off
}

TEST_F(VideoPresenterLockTest, LockDropsWhenThePresenterLeavesTheHeadOfTheChain) {
    lock.lockPresenter(SessionId(A));
    const size_t sent = sdkCalls().size();
    // Neither a chain headed by A nor an empty one counts as A having left.
    lock.presentersChainUpdate({A, B});
    lock.presentersChainUpdate({});
    EXPECT_TRUE(lock.isLocked(SessionId(A)));
    cvn::testing::LogCapture log;
    lock.presentersChainUpdate({B, A});
    EXPECT_FALSE(lock.hasLocked());
    EXPECT_FALSE(state.presenter_locked);
    EXPECT_TRUE(log.contains(Log::EVT, "[video][lock] Locked presenter has gone."));
    // The count is unchanged, so this drop sends no deselection, unlike unlocking by toggle.
    EXPECT_EQ(sdkCalls().size(), sent);

    // A lock on someone the main slot does not show stays.
    lock.lockPresenter(SessionId(B));
    lock.presentersChainUpdate({A, B});
    EXPECT_TRUE(lock.isLocked(SessionId(B)));
}

TEST_F(VideoPresenterLockTest, ForcedUpdateAndDiscardedPrimaryStream) {
    struct Case {
        unsigned locked;
        bool sharing;
        bool closed;
        unsigned asked;
        bool force;
        bool discard;
    };
    // The layout is not recomputed between cases, so A stays in the main slot. An asked id of 0
    // stands for an unlock: with A locked it forces an update while sharing with the sidebar
    // closed, but not with it open or without sharing. The primary stream is discarded in the one
    // case that has sharing, a closed sidebar and no lock.
    const Case cases[] = {
        {0, false, false, A, true, false},  // the main slot shows it
        {0, false, false, B, false, false}, {A, true, true, 0, true, false}, {A, true, false, 0, false, false},
        {A, false, true, 0, false, false},  {0, true, true, 0, false, true}, {B, true, false, B, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.locked) + " " + std::to_string(c.sharing) + std::to_string(c.closed) + " " +
                     std::to_string(c.asked));
        state.locked_presenter = SessionId(c.locked);
        state.screen_sharing = c.sharing;
        state.sidebar_closed = c.closed;
        EXPECT_EQ(lock.forceUpdateOnLock(SessionId(c.asked)), c.force);
        EXPECT_EQ(lock.discardPrimaryStream(), c.discard);
    }
    // The same values as the forced unlock case above, except that no main slot exists, which
    // turns the answer to false.
    state.main_slot = nullptr;
    state.locked_presenter = SessionId(A);
    state.screen_sharing = state.sidebar_closed = true;
    EXPECT_FALSE(lock.forceUpdateOnLock(SessionId()));  // no main stream in the layout
}

}  // namespace lock_manager_test
