#include "Meeting/Events/ConferenceStat.h"

#include "Meeting/Events/MeetingEvents.h"

#include "cvn_platform_mainloop/TestMainLoop.h"

#include <gtest/gtest.h>

#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using rz::types::SessionId;

// One notification as the SDK raises it on the process's bundled-attendee adaptor.
struct Notice {
    enum Kind { Joined, Media } kind;
    uint32_t id;
    unsigned media;
};

class ConferenceStatTest : public ::testing::Test {
protected:
    void deliver(const std::vector<Notice>& notices) {
        auto& adaptor = Meeting::getMeetingEvents().bundledAttendee;
        for (const auto& n : notices) {
            if (n.kind == Notice::Joined)
                adaptor.onAttendeeJoined(SessionId(n.id));
            else
                adaptor.onAttendeeMediaChanged(SessionId(n.id), n.media);
        }
        loop.runPending();
    }

    // The session's attendees and their media flags; ids not in the map have no attendee.
    Meeting::ConferenceStat::MediaFlagsSource session(std::map<uint32_t, unsigned> media) {
        return [media](const SessionId& id) -> std::optional<unsigned> {
            const auto found = media.find(id.value());
            if (found == media.end()) return std::nullopt;
            return found->second;
        };
    }

    cvn::mainloop::TestMainLoop loop;
};

TEST_F(ConferenceStatTest, MeaningfulOnceSomeoneElseJoinedAndMediaWasUsed) {
    struct Case {
        const char* name;
        std::list<SessionId> known;
        bool activeSession;
        std::map<uint32_t, unsigned> media;  // the session's attendees
        std::vector<Notice> notices;
        bool othersJoined, mediaUsed;
    };
    const Case cases[] = {
        {"alone, nothing happens", {SessionId(1)}, true, {{1, 0}}, {}, false, false},
        {"alone, someone joins", {SessionId(1)}, true, {{1, 0}}, {{Notice::Joined, 2, 0}}, true, false},
        {"alone, join then media",
         {SessionId(1)},
         true,
         {{1, 0}},
         {{Notice::Joined, 2, 0}, {Notice::Media, 2, 4}},
         true,
         true},
        {"alone with media, nobody joins", {SessionId(1)}, true, {{1, 1}}, {}, false, true},
        {"two known, one with media", {SessionId(1), SessionId(2)}, true, {{1, 0}, {2, 1}}, {}, true, true},
        {"two known, unknown attendee skipped", {SessionId(9), SessionId(2)}, true, {{2, 1}}, {}, true, true},
        {"media back to 0 keeps it",
         {SessionId(1), SessionId(2)},
         true,
         {{1, 0}, {2, 0}},
         {{Notice::Media, 2, 1}, {Notice::Media, 2, 0}},
         true,
         true},
        {"media flags 0 do not count", {SessionId(1), SessionId(2)}, true, {}, {{Notice::Media, 2, 0}}, true, false},
        {"no active session: only notices count",
         {SessionId(1), SessionId(2)},
         false,
         {{1, 1}, {2, 1}},
         {},
         true,
         false},
        {"no active session, then media",
         {SessionId(1)},
         false,
         {{1, 1}},
         {{Notice::Media, 1, 2}, {Notice::Joined, 3, 0}},
         true,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Meeting::ConferenceStat stat(c.known, c.activeSession ? session(c.media) : nullptr);
        deliver(c.notices);
        EXPECT_EQ(stat.othersJoined, c.othersJoined);
        EXPECT_EQ(stat.mediaUsed, c.mediaUsed);
    }
}

TEST_F(ConferenceStatTest, StopsListeningWhenDestroyed) {
    // A listener left behind would be called after its end: the sanitizer reports that.
    struct Case {
        const char* name;
        std::list<SessionId> known;
        std::map<uint32_t, unsigned> media;
        std::vector<Notice> before;
        bool unsubscribeFirst;
    };
    const Case cases[] = {
        {"destroyed while listening", {SessionId(1)}, {{1, 0}}, {}, false},
        {"destroyed after someone joined", {SessionId(1)}, {{1, 0}}, {{Notice::Joined, 2, 0}}, false},
        {"settled by notices", {SessionId(1)}, {{1, 0}}, {{Notice::Joined, 2, 0}, {Notice::Media, 2, 1}}, false},
        {"settled at once", {SessionId(1), SessionId(2)}, {{2, 1}}, {}, false},
        {"unsubscribed twice first", {SessionId(1)}, {{1, 0}}, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto stat = std::make_unique<Meeting::ConferenceStat>(c.known, session(c.media));
        deliver(c.before);
        if (c.unsubscribeFirst) {
            stat->unsubsribe();
            stat->unsubsribe();
        }
        stat.reset();
        deliver({{Notice::Joined, 5, 0}, {Notice::Media, 5, 1}});
    }
}

}  // namespace
