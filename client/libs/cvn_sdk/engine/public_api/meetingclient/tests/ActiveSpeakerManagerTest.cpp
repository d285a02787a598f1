// The active-speaker manager on the test clock, over attendee records and a delegate of our own.
#include "ActiveSpeakerManagerImpl.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_meetingclient/rz/ActiveSpeakerNotificationsDelegate.h"
#include "cvn_meetingclient/rz/MeetingAttendee.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace rz {
namespace {

using types::CallOrigin;
using types::CallRole;
using types::MutePolicy;
using types::SessionId;
using namespace std::chrono_literals;

// Replaces the speaker clock for the life of the object, so time moves only when a test changes
// now. The installed function captures this, so the destructor must remove it before the object is
// gone.
struct SpeakerTestClock {
    SpeakerTestClock() {
        SpeakerClock::setForTesting([this] { return now; });
    }
    ~SpeakerTestClock() { SpeakerClock::setForTesting({}); }
    // Starts well above zero, so a test can set the clock back, as the seat test does by 20
    // seconds.
    types::SpeakerTime now{std::chrono::hours(10)};
};

// Stands in for the session the manager asks about the client and its attendees. Tests change the
// public fields directly, and the manager sees the change at its next question.
class FakeDelegate final : public ActiveSpeakerManagerImpl::Delegate {
public:
    SessionId getClientId() const override { return clientId; }
    CallRole getClientRole() const override { return clientRole; }
    bool showAttendees() const override { return everyone; }
    // Notes the request and also applies it to the attendee, so a test can check both that the
    // manager went through the session and that the state changed. An unknown id is noted too and
    // still answered with true.
    bool setSpeakerState(SessionId id, int64_t state) override {
        states.emplace_back(id.value(), state);
        if (const auto a = getLiveAttendee(id)) a->setActiveSpeakerState(static_cast<ActiveSpeakerState>(state));
        return true;
    }
    ActiveSpeakerManagerImpl::Attendee getLiveAttendee(SessionId id) const override {
        // An id without a record gives null, which is how a test presents an attendee that is not
        // live.
        auto it = legs.find(id.value());
        return it == legs.end() ? nullptr : it->second;
    }

    // An attendee added with id 1 therefore has the client's own id.
    SessionId clientId{1};
    CallRole clientRole = CallRole::Moderator;
    bool everyone = true;
    std::map<uint32_t, boost::shared_ptr<MeetingAttendee>> legs;
    std::vector<std::pair<uint32_t, int64_t>> states;
};

// Keeps one entry per callback, so the vector's size tells how often the manager reported and an
// empty vector that it stayed silent. Ids become plain numbers to compare with literals.
class RecordingSpeakers final : public IActiveSpeakerNotificationsDelegate {
public:
    void activeSpeakerStatusUpdated(const std::vector<SessionId>& ids) override {
        std::vector<uint32_t> v;
        for (SessionId id : ids) v.push_back(id.value());
        status.push_back(v);
    }
    void activeSpeakerOrderUpdated(const std::map<int, SessionId>& seats) override {
        std::map<int, uint32_t> m;
        for (const auto& [seat, id] : seats) m[seat] = id.value();
        order.push_back(m);
    }
    std::vector<std::vector<uint32_t>> status;
    std::vector<std::map<int, uint32_t>> order;
};

class ActiveSpeakerManagerTest : public ::testing::Test {
protected:
    // The clock is declared first, so it is already replaced when the manager is built and is
    // restored only after the manager is destroyed.
    ActiveSpeakerManagerTest() : delegate(boost::make_shared<FakeDelegate>()), manager(delegate) {
        manager.setNotificationsDelegate(&speakers);
    }

    boost::shared_ptr<MeetingAttendee> add(uint32_t id, const std::string& name = "",
                                           CallRole role = CallRole::Speaker) {
        auto a = boost::make_shared<MeetingAttendee>(SessionId(id), name.empty() ? "A" + std::to_string(id) : name,
                                                     role, types::AudioKey(), CallOrigin::Private, 1, "", "", 0, false,
                                                     MutePolicy::None, MutePolicy::None, MutePolicy::None, 0);
        // The record must be in place before the join: the manager tracks nothing for an id that
        // has no live attendee.
        delegate->legs[id] = a;
        manager.onAttendeeJoined(SessionId(id));
        return a;
    }
    // Ids in the manager's own order, including attendees that are hidden from the client.
    std::vector<uint32_t> tracked() const {
        std::vector<uint32_t> ids;
        for (const auto& a : manager.trackedAttendees()) ids.push_back(a->getId().value());
        return ids;
    }
    static std::vector<uint32_t> ids(const std::vector<meeting::MeetingAttendeeData>& list) {
        std::vector<uint32_t> out;
        for (const auto& a : list) out.push_back(a.getId().value());
        return out;
    }

    SpeakerTestClock clock;
    boost::shared_ptr<FakeDelegate> delegate;
    ActiveSpeakerManagerImpl manager;
    RecordingSpeakers speakers;
};

TEST_F(ActiveSpeakerManagerTest, SpeakerStatesAgeByTheTimeSinceTheLastLevel) {
    const auto a = add(2);
    // Stamps the attendee at the current test time, from which the ages below are measured.
    a->setSpeakerLevel(40);
    EXPECT_FALSE(manager.update(true)) << "a poll with nothing to report";
    EXPECT_TRUE(speakers.status.empty());
    // Each change is reported once: passive is new at 2 s and unchanged at 30 s, idle is new at 31
    // s and unchanged at 65 s.
    const struct {
        std::chrono::seconds at;
        ActiveSpeakerState state;
        bool reported;
    } steps[] = {{2s, ActiveSpeakerState::Passive, true},
                 {30s, ActiveSpeakerState::Passive, false},
                 {31s, ActiveSpeakerState::Idle, true},
                 {65s, ActiveSpeakerState::Idle, false}};
    const types::SpeakerTime start = clock.now;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.at.count());
        speakers.status.clear();
        // Offsets count from the start, not from the step before, so the third step is 31 s after
        // the level and not 63 s.
        clock.now = start + s.at;
        EXPECT_EQ(manager.update(true), s.reported);
        EXPECT_EQ(a->getActiveSpeakerState(), s.state);
        EXPECT_EQ(speakers.status.size(), s.reported ? 1u : 0u);
    }
    // Once idle, the attendee no longer keeps the level of 40.
    EXPECT_EQ(a->getSpeakerLevel(), 0u);

    // A muted attendee that speaks becomes idle at the next poll and never takes a presence place.
    const auto b = add(3);
    b->setSpeakerLevel(10);
    b->mute(true);
    speakers.status.clear();
    // No time has passed since the level was set, so it is the mute and not age that makes the
    // attendee idle.
    EXPECT_TRUE(manager.update(true));
    EXPECT_TRUE(b->isIdle());
    EXPECT_EQ(speakers.status, (std::vector<std::vector<uint32_t>>{{3}}));
    EXPECT_TRUE(manager.getPresenceActiveSpeakers().empty());
}

TEST_F(ActiveSpeakerManagerTest, SeatsWithTenAndElevenAttendees) {
    // Ids 2 to 11 make ten attendees, the largest number here that still has a seat for everyone.
    for (uint32_t id = 2; id <= 11; ++id) add(id);
    manager.update(false);
    EXPECT_EQ(manager.speakersLimit(), 10u);
    // Index 8 is the ninth place, which is inside ten seats but outside six. It is read from the
    // manager because the order is the manager's, not that of joining.
    delegate->legs[manager.trackedAttendees()[8]->getId().value()]->setSpeakerLevel(5);
    speakers.order.clear();
    manager.update(false);
    EXPECT_TRUE(speakers.order.empty()) << "ten seats for ten attendees: nobody moves";

    add(12);
    // The eleventh attendee lowers the limit from ten to six.
    EXPECT_EQ(manager.speakersLimit(), 6u);
    manager.update(false);  // sorts the newcomer in
    // Looked up again, as the newcomer may have shifted the places.
    const uint32_t speaker = manager.trackedAttendees()[8]->getId().value();
    delegate->legs[speaker]->setSpeakerLevel(5);
    speakers.order.clear();
    manager.update(false);
    // One report with one seat: the speaker moves from the ninth place to one of seats 0 to 5, and
    // the unchanged seats are not listed.
    ASSERT_EQ(speakers.order.size(), 1u);
    ASSERT_EQ(speakers.order[0].size(), 1u);
    EXPECT_EQ(speakers.order[0].begin()->second, speaker);
    EXPECT_LT(speakers.order[0].begin()->first, 6);
}

TEST_F(ActiveSpeakerManagerTest, FiveOfSevenSpeakersTakeThePresencePlaces) {
    for (uint32_t id = 2; id <= 8; ++id) {
        add(id)->setSpeakerLevel(10);
        // Gives the seven speakers distinct times, 100 ms apart, so which of them spoke last is
        // well defined.
        clock.now += 100ms;
    }
    EXPECT_TRUE(manager.update(true));
    // Seven attendees spoke, but only five presence places exist.
    EXPECT_EQ(manager.presenceSpeakers().size(), 5u);
    ASSERT_EQ(speakers.order.size(), 1u);
    std::vector<int> seats;
    for (const auto& [seat, id] : speakers.order[0]) seats.push_back(seat);
    EXPECT_TRUE(std::is_sorted(seats.begin(), seats.end()));
    EXPECT_EQ(ids(manager.getPresenceActiveSpeakers()).size(), 5u);
}

TEST_F(ActiveSpeakerManagerTest, TheOldestSeatHolderGivesWayToANewSpeaker) {
    manager.setSpeakersLimit(3, 3);
    const types::SpeakerTime now = clock.now;
    const uint32_t order[] = {2, 3, 4, 5};
    // Attendee 2 spoke 20 s ago, 3 spoke 10 s ago, 4 spoke 5 s ago and 5 speaks now. With three
    // seats, 5 starts outside them.
    const std::chrono::seconds ago[] = {20s, 10s, 5s, 0s};
    for (size_t i = 0; i < 4; ++i) {
        // The level takes its time from the clock, so the clock is set back before each one and
        // put right after the loop.
        clock.now = now - ago[i];
        add(order[i], "N" + std::to_string(i))->setSpeakerLevel(7);
    }
    clock.now = now;
    speakers.status.clear();
    EXPECT_TRUE(manager.update(false));
    // The three earlier speakers turned passive in this poll; 5 is still active and so is not
    // listed.
    EXPECT_EQ(speakers.status, (std::vector<std::vector<uint32_t>>{{2, 3, 4}}));
    // Attendee 5 trades places with 2, the one silent longest; 3 and 4 keep their seats.
    EXPECT_EQ(tracked(), (std::vector<uint32_t>{5, 3, 4, 2}));
    EXPECT_TRUE(manager.trackedAttendees()[3]->isPassive());
    ASSERT_EQ(speakers.order.size(), 1u);
    // Only the seat that changed hands is reported: seat 0 now belongs to 5.
    EXPECT_EQ(speakers.order[0], (std::map<int, uint32_t>{{0, 5}}));

    // An idle holder gives way before an older non-idle one.
    delegate->legs[3]->setActiveSpeakerState(ActiveSpeakerState::Idle);
    // Attendee 2, now outside the seats, speaks again and takes seat 1 from the idle 3, while 5
    // and 4 stay seated.
    delegate->legs[2]->setSpeakerLevel(3);
    speakers.order.clear();
    manager.update(false);
    ASSERT_EQ(speakers.order.size(), 1u);
    EXPECT_EQ(speakers.order[0], (std::map<int, uint32_t>{{1, 2}}));
}

TEST_F(ActiveSpeakerManagerTest, PriorityOrderAndHostOnlyVisibility) {
    // Added in nearly the reverse of the expected order, so a list left in joining order would
    // fail. The mixed case matters too: by byte value "Bob" would come before "alice".
    add(9, "zed");
    add(8, "Bob");
    add(7, "alice");
    const auto host = add(6, "Host", CallRole::Moderator);
    const auto cohost = add(5, "Co", CallRole::Moderator);
    cohost->setTags(2);
    const auto panelist = add(4, "Pan", CallRole::Moderator);
    panelist->setTags(4);
    const auto self = add(1, "Me");
    self->setLocalAttendee(true);
    manager.update(true);
    // The client itself comes first, then the moderator without tags, the one with tags 2 and the
    // one with tags 4, and then the others by name regardless of case: alice, Bob, zed.
    EXPECT_EQ(tracked(), (std::vector<uint32_t>{1, 6, 5, 4, 7, 8, 9}));

    // Attendees shown to the host only: a participant sees the moderators, the presenter and itself.
    delegate->everyone = false;
    delegate->clientRole = CallRole::Speaker;
    // Makes 8 visible although it is no moderator, while 7 and 9 stay hidden.
    delegate->legs[8]->setMediaFlags(types::MEDIA_SCREEN_SHARING_PRESENTER);
    EXPECT_EQ(ids(manager.getOrderedCollection()), (std::vector<uint32_t>{1, 6, 5, 4, 8}));
    // Hiding affects the ordered collection, not the tracked list, which still holds all seven.
    EXPECT_EQ(tracked().size(), 7u);
    EXPECT_FALSE(manager.isAttendeeVisible(SessionId(9)));

    // A leg that turns into a bundled telephone leg is no longer visible and leaves the list.
    delegate->legs[9]->associateWithAudioKey(types::AudioKey(4));
    // The session's record for id 9 is replaced by one with an audio key and another call origin,
    // as the manager will find when it next looks the id up.
    delegate->legs[9] = boost::make_shared<MeetingAttendee>(SessionId(9), "zed", CallRole::Speaker, types::AudioKey(4),
                                                            CallOrigin::Other, 1, "", "", 0, false, MutePolicy::None,
                                                            MutePolicy::None, MutePolicy::None, 0);
    // The manager does not watch the session's records, so this notice is what makes it drop the
    // leg.
    manager.onAttendeeMediaChanged(SessionId(9), 1);
    EXPECT_EQ(tracked().size(), 6u);
}

TEST_F(ActiveSpeakerManagerTest, TargetedRefreshAgesOnlyTheListed) {
    cvn::testing::LogCapture logs;
    const auto a = add(2);
    const auto b = add(3);
    a->setSpeakerLevel(1);
    b->setSpeakerLevel(1);
    manager.trackForTesting(boost::make_shared<MeetingAttendee>(), false);  // no record: reports id 0
    // Longer than the 31 s at which the first test sees an attendee turn idle, so both would age
    // if both were polled.
    clock.now += 40s;
    std::vector<uint32_t> seen;
    // Asks for a tracked attendee, an id nobody has, and the id of the empty record; only the
    // first reaches the callback.
    manager.update({SessionId(2), SessionId(77), SessionId(0)},
                   [&](meeting::MeetingAttendeeData& d) { seen.push_back(d.getId().value()); });
    EXPECT_EQ(seen, (std::vector<uint32_t>{2}));
    // The 0 is the numeric value of the idle state, passed on for attendee 2 alone.
    EXPECT_EQ(delegate->states, (std::vector<std::pair<uint32_t, int64_t>>{{2, 0}})) << "idle goes through the session";
    EXPECT_TRUE(a->isIdle());
    EXPECT_TRUE(b->isActive()) << "an unlisted attendee is not aged";
    bool warned = false;
    for (const auto& line : logs.lines())
        warned |= line.level == Log::WRN && line.text == "Unknown attendee requested: 0";
    EXPECT_TRUE(warned);
}

TEST_F(ActiveSpeakerManagerTest, LeavingRemovesOneEntryADeadOneFirst) {
    const auto a = add(2);
    add(3);
    // The record stays in the session's map but no longer counts as alive, so its entry is the
    // first to go.
    a->setAlive(false);
    manager.onAttendeeLeft(SessionId(3));
    // The call named 3, yet the dead 2 was removed and 3 is still tracked; one call takes out one
    // entry, so the second call removes 3.
    EXPECT_EQ(tracked(), (std::vector<uint32_t>{3}));
    manager.onAttendeeLeft(SessionId(3));
    EXPECT_TRUE(tracked().empty());
    // Id 99 was never put in the session's map, so the lookup gives null.
    manager.onAttendeeJoined(SessionId(99));
    EXPECT_TRUE(tracked().empty()) << "no live attendee, nothing tracked";
}

}  // namespace
}  // namespace rz
