/*
 * Checks that a conference descriptor starts empty, takes a full update or single changes, and
 * hands out snapshots that are never a mix of two updates. The second test proves this with one
 * thread writing while another reads.
 */
#include "cvn_meetingclient/rz/ConferenceDescriptor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace rz {
namespace {

bool sameState(const ConferenceState& a, const ConferenceState& b) {
    return a.conferenceId == b.conferenceId && a.conferenceNumber == b.conferenceNumber && a.locked == b.locked &&
           a.recording == b.recording && a.qa == b.qa && a.creationDateTime == b.creationDateTime;
}

TEST(ConferenceDescriptorTest, StartsEmptyAndTakesUpdates) {
    ConferenceDescriptor descriptor;
    EXPECT_TRUE(sameState(descriptor.snapshot(), ConferenceState{}));
    // Locked, recording and QA are given as true, false, true, and each is then flipped by its own
    // setter; the final snapshot shows that the other fields stayed.
    descriptor.updateConference({7, 123456789012ull, true, false, true, 1700000000u});
    EXPECT_EQ(descriptor.getConferenceId(), 7u);
    EXPECT_EQ(descriptor.getConferenceNumber(), 123456789012ull);
    EXPECT_TRUE(descriptor.isLocked());
    EXPECT_FALSE(descriptor.isRecording());
    EXPECT_TRUE(descriptor.isQA());
    EXPECT_EQ(descriptor.getCreationDateTime(), 1700000000u);
    descriptor.setLocked(false);
    descriptor.setRecording(true);
    descriptor.setQA(false);
    EXPECT_TRUE(sameState(descriptor.snapshot(), ConferenceState{7, 123456789012ull, false, true, false, 1700000000u}));
}

// A reader on another thread sees either all of an update or none of it.
TEST(ConferenceDescriptorTest, OtherThreadsSeeUpdatesWhole) {
    const ConferenceState before{1, 10, false, false, false, 100};
    const ConferenceState after{2, 20, true, true, true, 200};
    ConferenceDescriptor descriptor;
    // Must come before the reader starts, or its first snapshot could be the empty state and count
    // as torn.
    descriptor.updateConference(before);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!stop.load()) {
            const ConferenceState seen = descriptor.snapshot();
            if (!sameState(seen, before) && !sameState(seen, after)) ++torn;
            ++reads;
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Writes at least 20000 times, then continues until the reader has made 100 reads or the
    // deadline passes, so a slow reader start can't leave the test without overlap or hang it.
    for (int i = 0; i < 20000 || (reads.load() < 100 && std::chrono::steady_clock::now() < deadline); ++i)
        descriptor.updateConference(i % 2 ? before : after);
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(reads.load(), 0);
}

}  // namespace
}  // namespace rz
