#include "cvn_meetingclient/rz/AttendeesManager.h"
#include "cvn_meetingclient/rz/MeetingAttendee.h"

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include <atomic>
#include <thread>

namespace rz {
namespace {

using types::CallRole;
using types::SessionId;

boost::shared_ptr<MeetingAttendee> attendee(uint32_t id, int room = 0, unsigned media = 0,
                                            CallRole role = CallRole::Speaker) {
    auto a = boost::make_shared<MeetingAttendee>(SessionId(id), "A" + std::to_string(id), role, 0, 0, media, "", "", 0,
                                                 false, types::MutePolicy::None, types::MutePolicy::None,
                                                 types::MutePolicy::None, "");
    a->setRoom(room);
    return a;
}

class AttendeesManagerTest : public ::testing::Test {
protected:
    AttendeesManager store{boost::shared_ptr<MeetingClient>()};
};

TEST_F(AttendeesManagerTest, LooksUpCountsAndCopiesByRoom) {
    store.addAttendee(attendee(1, 0));
    store.addAttendee(attendee(2, 3));
    store.addAttendee(attendee(3, 0));
    store.addAttendee(attendee(2, 0, 4));  // rejoin replaces in place

    EXPECT_EQ(store.getAttendee(SessionId(9)), nullptr);
    ASSERT_NE(store.getAttendee(SessionId(2)), nullptr);
    EXPECT_TRUE(store.getAttendee(SessionId(2))->hasVideo());

    struct Case {
        int room;
        int count;
        std::vector<uint32_t> ids;
    };
    store.getAbstractAttendee(SessionId(3))->setRoom(5);
    const Case cases[] = {{-2, 3, {1, 2, 3}}, {-5, 3, {1, 2, 3}}, {0, 2, {1, 2}}, {5, 1, {3}}, {-1, 0, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.room);
        EXPECT_EQ(store.getAttendeesCount(c.room), c.count);
        std::vector<uint32_t> ids;
        for (const auto& a : store.getAttendeesSnapshot(c.room)) ids.push_back(a.getSessionId().value());
        EXPECT_EQ(ids, c.ids);
    }

    // A snapshot is a copy: later changes to the stored record do not reach it.
    auto snapshot = store.getAttendeesSnapshot(-2);
    store.getAbstractAttendee(SessionId(1))->setMediaFlags(7);
    EXPECT_EQ(snapshot[0].getMediaFlags(), 0u);
}

TEST_F(AttendeesManagerTest, QueryRemovalAndActiveSpeakers) {
    store.addAttendee(attendee(1, 0, 2));
    store.addAttendee(attendee(2, 1, 2));
    store.addAttendee(attendee(3, 0, 1));
    auto presenters = store.queryAbstractAttendees([](const auto& a) { return a->hasScreenSharing(); }, {-2});
    ASSERT_EQ(presenters.size(), 2u);
    EXPECT_EQ(presenters[1]->getName(), "A2");
    EXPECT_EQ(store.queryAbstractAttendees([](const auto& a) { return a->hasScreenSharing(); }, {0}).size(), 1u);

    EXPECT_NE(store.removeAttendee(SessionId(2)), nullptr);
    EXPECT_EQ(store.removeAttendee(SessionId(2)), nullptr);
    EXPECT_EQ(store.getAttendeesCount(-2), 2);
    store.removeAllAttendees();
    EXPECT_EQ(store.getAttendeesCount(-2), 0);

    store.announceActiveSpeaker(true, false);
    store.setActiveSpeakers({SessionId(4), SessionId(5), SessionId(6), SessionId(7)});
    EXPECT_EQ(store.getActiveSpeakerAttendee(), SessionId(4));
    EXPECT_EQ(store.getActiveSpeakers(2), (std::vector<SessionId>{SessionId(4), SessionId(5)}));
    EXPECT_EQ(store.getActiveSpeakers(3).size(), 4u) << "three or more gives the whole list";
    store.announceActiveSpeaker(false, false);
    EXPECT_EQ(store.getActiveSpeakerAttendee(), SessionId());
    EXPECT_TRUE(store.getActiveSpeakers(5).empty());
}

TEST(MeetingAttendeeTest, ExtraRoleComesFromAModeratorsTags) {
    struct Case {
        CallRole role;
        types::CallTags tags;
        unsigned extra;
    };
    const Case cases[] = {{CallRole::Moderator, 2, 129},
                          {CallRole::Moderator, 4, 130},
                          {CallRole::Moderator, 1, 0},
                          {CallRole::Speaker, 2, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.role) * 100 + static_cast<int>(c.tags));
        auto a = attendee(1, 0, 0, c.role);
        a->setTags(c.tags);
        EXPECT_EQ(a->getExtraRole(), c.extra);
    }
    auto a = attendee(1);
    a->setSpeakerLevel(17);
    EXPECT_EQ(a->getSpeakerLevel(), 17u);
    EXPECT_NE(a->getSpeakerLevelTime(), 0);
    EXPECT_TRUE(a->isVideoAllowed());
}

// Readers on other threads see whole records while the SDK thread updates the store.
TEST_F(AttendeesManagerTest, ConcurrentReadersSeeAConsistentStore) {
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!stop.load()) {
            for (const auto& a : store.getAttendeesSnapshot(-2))
                EXPECT_EQ(a.getName(), "A" + std::to_string(a.getSessionId().value()));
            store.getAttendeesCount(0);
            if (auto a = store.getAttendee(SessionId(1))) a->getMediaFlags();
            ++reads;
        }
    });
    for (uint32_t i = 0; i < 300; ++i) {
        store.addAttendee(attendee(i % 20 + 1, static_cast<int>(i % 3), i % 8));
        if (auto a = store.getAbstractAttendee(SessionId(1))) a->setMediaFlags(i % 8);
        if (i % 7 == 0) store.removeAttendee(SessionId(i % 20 + 1));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (reads.load() < 5 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    stop = true;
    reader.join();
    EXPECT_GE(reads.load(), 5);
}

}  // namespace
}  // namespace rz
