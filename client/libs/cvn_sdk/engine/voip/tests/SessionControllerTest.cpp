/*
 * Drives a client's SessionController with signalling text, call and media events and speaker
 * levels, and checks the tables, reports and broadcast callbacks that result. The fixture owns the
 * io context, the client and a hand-moved clock, and collects participant reports through an
 * observer. Text enters by two routes, selected by the flag of onCallMessage(): the filtered route
 * feeds participants(), while text marked as arrived feeds allParticipants(), so tests that
 * compare the tables send the same lines both ways. Joins stay invisible until
 * NOTIFY-ENDOFJOINING, which is why nearly all tests on participants send it early. State carries
 * over from step to step within a test, so the order of table entries matters.
 */
#include "cvn_voip/SessionController.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_voip/OLCManager.h"
#include "cvn_voip/VoIPClient.h"
#include "cvn_voip/VoIPService.h"
#include "cvn_voip/VoIPSession.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using SC = vz::SessionController;
using VC = vz::VoIPClient;

// Records broadcast callbacks in the order they come and ignores the others, so a test can compare
// the exact sequence, including that nothing was called.
class BroadcastClient : public VC {
public:
    void onCallStarted(ErrorCode) override {}
    void onCallHungUp(ErrorCode) override {}
    void onCallStateChanged(State) override {}
    void onMediaStateChanged(MediaType, State) override {}
    void onBroadcastStateChanged(MediaType type, bool broadcasting, bool presenter) override {
        changes.emplace_back(type, broadcasting, presenter);
    }

    std::vector<std::tuple<MediaType, bool, bool>> changes;
};

// One call of the report observer, reduced to the values the tests compare.
struct ParticipantReport {
    bool joined;
    uint32_t id;
    bool bundle;
    bool operator==(const ParticipantReport& o) const { return joined == o.joined && id == o.id && bundle == o.bundle; }
};

// GoogleTest picks this up to print mismatches; {true, 20, false} reads "joined 20".
std::ostream& operator<<(std::ostream& out, const ParticipantReport& r) {
    return out << (r.joined ? "joined " : "left ") << r.id << (r.bundle ? " (bundle)" : "");
}

// A NOTIFY-JOIN line: id, media list, origin, audio key, role, the three mute states, then padding up to the
// lobby position when a lobby word is given.
std::string join(uint32_t id, const std::string& medias = "audio", const std::string& origin = "Private",
                 uint32_t key = 0, const std::string& role = "Speaker", const std::string& lobby = "") {
    std::string line = "NOTIFY-JOIN " + std::to_string(id) + " " + medias + " " + origin + " " + std::to_string(key) +
                       " " + role + " False False False";
    if (lobby.empty()) return line;
    // Counting the command as word 0, the third mute state is word 8. Twelve fillers take
    // positions 9 to 20, which puts the lobby word at 21.
    for (int position = 9; position < 21; ++position) line += " x";
    return line + " " + lobby;
}

// A client's session with its controller; the clock is the test's, in microseconds.
class SessionControllerTest : public ::testing::Test {
protected:
    // The io context is installed before the client is created, so the client's whole life falls
    // within the time the service points at it. The clock and the observer capture this and read
    // or fill members of the fixture.
    SessionControllerTest() {
        vz::VoIPService::instance()->setIOServiceForTesting(&io);
        client = std::make_unique<BroadcastClient>();
        controller().setClockForTesting([this] { return nowUs; });
        controller().setReportObserverForTesting([this](bool joined, const SC::Participant& p, bool bundle) {
            reports.push_back(ParticipantReport{joined, p.id, bundle});
        });
    }
    ~SessionControllerTest() override {
        // The client is destroyed here by hand: left to the member destructors, it would go after
        // the service had already lost the test's io context.
        client.reset();
        vz::OLCManager::cleanup();
        vz::VoIPService::instance()->setIOServiceForTesting(nullptr);
    }

    SC& controller() { return client->session()->controller(); }

    // The filtered text, as the session hands it on after the client saw it.
    void rt(const std::string& text) { controller().onCallMessage(text, false); }
    // The text as it arrived on the signalling channel.
    void arrived(const std::string& text) { controller().onCallMessage(text, true); }

    // Returns the reports and empties the list in one go, so the next call shows just what came in
    // between.
    std::vector<ParticipantReport> takeReports() { return std::exchange(reports, {}); }

    // Declared before the client so that it is destroyed after it.
    boost::asio::io_context io;
    std::unique_ptr<BroadcastClient> client;
    std::vector<ParticipantReport> reports;
    // Tests advance this by hand; 500'000 is half a second.
    int64_t nowUs = 1'700'000'000'000'000;
};

TEST_F(SessionControllerTest, JoinLinesBecomeParticipants) {
    struct Case {
        const char* name;
        std::string line;
        uint32_t audioKey;
        bool isPrivate, privateASD, inLobby;
        SC::Role role;
        std::map<VC::MediaType, bool> medias;
        const char* fault;  // FLT line expected, or null
    };
    // The ":p" mark becomes the true value in the media map. In "screensharing:p,chat" the word
    // chat adds no entry, so one medium is expected.
    const Case cases[] = {
        {"private",
         join(10, "audio,video:p", "Private", 5, "Moderator"),
         5,
         true,
         false,
         false,
         SC::RL_Moderator,
         {{VC::MT_Audio, false}, {VC::MT_Video, true}},
         nullptr},
        {"foreign",
         join(11, "AUDIO", "Foreign", 6, "Listener"),
         6,
         false,
         false,
         false,
         SC::RL_Listener,
         {{VC::MT_Audio, false}},
         nullptr},
        {"private asd",
         join(12, "screensharing:p,chat", "Private-ASD", 7),
         7,
         true,
         true,
         false,
         SC::RL_Speaker,
         {{VC::MT_ScreenSharing, true}},
         nullptr},
        {"other origin keeps no key",
         join(13, "audio", "Phone", 8),
         0,
         false,
         false,
         false,
         SC::RL_Speaker,
         {{VC::MT_Audio, false}},
         nullptr},
        {"in lobby",
         join(14, "audio", "Private", 0, "Speaker", "True"),
         0,
         true,
         false,
         true,
         SC::RL_Speaker,
         {{VC::MT_Audio, false}},
         nullptr},
        {"lobby word other than True",
         join(15, "audio", "Private", 0, "Speaker", "False"),
         0,
         true,
         false,
         false,
         SC::RL_Speaker,
         {{VC::MT_Audio, false}},
         nullptr},
        {"role the controller does not map",
         join(16, "audio", "Private", 0, "CoHost"),
         0,
         true,
         false,
         false,
         SC::RL_Listener,
         {{VC::MT_Audio, false}},
         "Unknown RT role: CoHost"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cvn::testing::LogCapture log;
        rt(c.line);
        // Without this line the table would still read as empty.
        rt("NOTIFY-ENDOFJOINING");
        const SC::Participants table = controller().participants();
        // "NOTIFY-JOIN " is 12 characters long, and stoul stops at the space after the id, so
        // "NOTIFY-JOIN 10 audio,video:p" gives 10.
        const uint32_t id = std::stoul(c.line.substr(12));
        ASSERT_EQ(table.count(id), 1u);
        const SC::Participant& p = table.at(id);
        EXPECT_EQ(p.audioKey, c.audioKey);
        EXPECT_EQ(p.isPrivate, c.isPrivate);
        EXPECT_EQ(p.privateASD, c.privateASD);
        EXPECT_EQ(p.inLobby, c.inLobby);
        EXPECT_EQ(p.role, c.role);
        EXPECT_EQ(p.medias, c.medias);
        EXPECT_EQ(p.muteSelf, SC::MS_False);
        if (c.fault) {
            EXPECT_TRUE(log.contains(Log::FLT, c.fault));
        }
        // Ending the call empties the participant table and puts the controller back into joining,
        // so the next case starts afresh.
        controller().onCallStateChanged(VC::ST_Terminated);
        takeReports();
    }
}

TEST_F(SessionControllerTest, JoiningIsReportedOnceItEnds) {
    // Both lines travel in one message, separated by CR LF, and the higher id comes first.
    rt(join(30) + "\r\n" + join(20));
    EXPECT_TRUE(controller().participants().empty());
    EXPECT_TRUE(takeReports().empty());

    rt("NOTIFY-ENDOFJOINING");
    // Two participants joined but one report is made for the whole joining. It carries 20, the
    // lower id, although 30 was sent first.
    EXPECT_EQ(takeReports(), (std::vector<ParticipantReport>{{true, 20, false}}));
    EXPECT_EQ(controller().participants().size(), 2u);

    rt(join(40));
    // Once joining has ended, a join is reported straight away under its own id.
    EXPECT_EQ(takeReports(), (std::vector<ParticipantReport>{{true, 40, false}}));
}

TEST_F(SessionControllerTest, LinesChangeKnownParticipants) {
    struct Case {
        const char* line;
        std::vector<ParticipantReport> reports;
    };
    // The lines run in sequence against the same participant 7, so each expectation depends on
    // those above it. A repeated line gives no report because it changes nothing; 99 has not
    // joined, so lines about it are ignored. Associating 7 with 44 is reported as leaving with the
    // bundle flag, and associating it with 0 as joining again.
    const Case cases[] = {
        {"NOTIFY-SET_MEDIA 7 audio,video", {{true, 7, false}}},
        {"NOTIFY-SET_MEDIA 7 audio,video", {}},
        {"NOTIFY-SET_MEDIA 7 audio,video:p", {{true, 7, false}}},
        {"NOTIFY-SET_MEDIA 99 audio", {}},
        // A known participant only takes a new media list from a repeated join.
        {"NOTIFY-JOIN 7 audio,video:p Private 0 Moderator Strict Strict Strict", {}},
        {"NOTIFY-SUBCONFERENCE-ENTER 7 x 12345678901", {{true, 7, false}}},
        {"NOTIFY-SUBCONFERENCE-LEAVE 7", {{true, 7, false}}},
        {"NOTIFY-MUTE Strict Relaxed Bogus x 7", {{true, 7, false}}},
        {"NOTIFY-SET_ROLE 7 Moderator", {{true, 7, false}}},
        {"NOTIFY-LOBBY-ADMIT 7", {{true, 7, false}}},
        {"NOTIFY-ASSOCIATE 7 44", {{false, 7, true}}},
        {"NOTIFY-ASSOCIATE 7 44", {}},
        {"NOTIFY-ASSOCIATE 7 0", {{true, 7, true}}},
        {"NOTIFY-MUTE 7", {}},
        {"NOTIFY-SET_ROLE 7", {}},
        {"NOTIFY-SET_ROLE x7 Listener", {}},
        {"NOTIFY-DROP 99", {}},
        {"NOTIFY-UNHEARD 7", {}},
        {"NOTIFY-DROP 7", {{false, 7, false}}},
        {"NOTIFY-SET_ROLE 7 Listener", {}},
    };
    // Participant 7 starts in the lobby so that NOTIFY-LOBBY-ADMIT has something to change later.
    rt(join(7, "audio", "Private", 0, "Speaker", "True") + "\nNOTIFY-ENDOFJOINING");
    takeReports();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        rt(c.line);
        EXPECT_EQ(takeReports(), c.reports);
        const SC::Participants table = controller().participants();
        const std::string line = c.line;
        // These branches match on the full text: editing a line in the table without its twin here
        // silently drops the extra check.
        if (line == "NOTIFY-SUBCONFERENCE-ENTER 7 x 12345678901") {
            // The id does not fit 32 bits; cut to that width it would read 3755744309.
            EXPECT_EQ(table.at(7).subConferenceId, 12345678901u);
        } else if (line == "NOTIFY-MUTE Strict Relaxed Bogus x 7") {
            EXPECT_EQ(table.at(7).muteSelf, SC::MS_Strict);
            EXPECT_EQ(table.at(7).muteModerator, SC::MS_Relaxed);
            // The unknown word "Bogus" raises no error and leaves this state at false, while the
            // two valid words before it still apply.
            EXPECT_EQ(table.at(7).muteQA, SC::MS_False);
        } else if (line == "NOTIFY-SET_ROLE 7 Moderator") {
            EXPECT_EQ(table.at(7).role, SC::RL_Moderator);
        } else if (line == "NOTIFY-LOBBY-ADMIT 7") {
            EXPECT_FALSE(table.at(7).inLobby);
        } else if (line == "NOTIFY-JOIN 7 audio,video:p Private 0 Moderator Strict Strict Strict") {
            // The repeated join names Moderator and Strict, yet role and mute state stay as they
            // were. It causes no report either, since its media list equals the one set two
            // changes earlier.
            EXPECT_EQ(table.at(7).role, SC::RL_Speaker);
            EXPECT_EQ(table.at(7).muteSelf, SC::MS_False);
        } else if (line == "NOTIFY-DROP 7") {
            EXPECT_EQ(table.count(7), 0u);
        }
    }
}

TEST_F(SessionControllerTest, MalformedLinesAreSkippedAndTheRestApplies) {
    cvn::testing::LogCapture log;
    // Each bad line breaks in its own way: a negative id, a key that is no number, too few words
    // in two commands, and an open quote. The good join stands last, so it takes effect only if
    // none of them stops the processing of the message.
    rt("NOTIFY-JOIN -3 audio Private 0 Speaker False False False\n"
       "NOTIFY-JOIN 8 audio Private notakey Speaker False False False\n"
       "NOTIFY-JOIN 9 audio Private\n"
       "NOTIFY-SUBCONFERENCE-ENTER 9 x\n"
       "\"unterminated\n" +
       join(5) + "\nNOTIFY-ENDOFJOINING");
    // The part after "RT processing error: " is the text of Boost's bad_lexical_cast, so the check
    // depends on that library's wording.
    EXPECT_TRUE(log.contains(Log::FLT,
                             "RT processing error: bad lexical cast: source type value could not be "
                             "interpreted as target"));
    const SC::Participants table = controller().participants();
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table.begin()->first, 5u);
}

TEST_F(SessionControllerTest, ForbiddenIdsStayOutOfTheCallTableUntilDropped) {
    // Joining is ended first so that a missing participant below is due to the ban and not to
    // joins being held back.
    rt("NOTIFY-ENDOFJOINING");
    cvn::testing::LogCapture log;
    controller().forbidParticipant(9);
    EXPECT_TRUE(log.contains(Log::EVT, "Session(9) is added to forbidden"));

    // The same join goes in by both routes: the ban keeps 9 out of participants(), while
    // allParticipants() still lists it.
    arrived(join(9));
    rt(join(9));
    EXPECT_EQ(controller().participants().count(9), 0u);
    EXPECT_EQ(controller().allParticipants().count(9), 1u);
    EXPECT_TRUE(takeReports().empty());

    // The drop lifts the ban, even though 9 was not in the call's table at that moment, so the
    // join after it is accepted and reported like any other.
    rt("NOTIFY-DROP 9");
    rt(join(9));
    EXPECT_EQ(controller().participants().count(9), 1u);
    EXPECT_EQ(takeReports(), (std::vector<ParticipantReport>{{true, 9, false}}));
}

TEST_F(SessionControllerTest, BundlesShowTheirPrivateMemberAndShareItsLevel) {
    // Participants 3 and 4 share audio key 77 and so form a bundle, of which the private one, 3,
    // is shown. Key 78 belongs to 5 alone.
    const std::string lines = join(3, "audio", "Private", 77) + "\n" + join(4, "audio", "Foreign", 77) + "\n" +
                              join(5, "audio", "Foreign", 78) + "\nNOTIFY-ENDOFJOINING";
    // Both tables need the lines, because the test looks at hidden members in each of them.
    arrived(lines);
    rt(lines);
    SC::Participants table = controller().participants();
    EXPECT_EQ(table.count(3), 1u);
    EXPECT_EQ(table.count(4), 0u) << "the foreign member of a bundle is hidden";
    EXPECT_EQ(table.count(5), 1u) << "a key of one participant is no bundle";
    EXPECT_EQ(controller().allParticipants().count(4), 0u);
    SC::Participant hidden;
    // A lookup by id still finds the hidden member, although the listing leaves it out.
    ASSERT_TRUE(controller().participant(4, hidden));

    // The levels for 4 add up over the two calls, 6 + 9 = 15, and the entry of 50 for an id that
    // did not join does not count towards it.
    controller().onActiveSpeakerUpdated({{4, 6}, {268435455, 50}});
    controller().onActiveSpeakerUpdated({{4, 9}});
    // Taking 4 out of the bundle makes it visible again, so the level can be read from both former
    // members.
    arrived("NOTIFY-ASSOCIATE 4 0");
    rt("NOTIFY-ASSOCIATE 4 0");
    table = controller().participants();
    EXPECT_EQ(table.at(3).speechLevel, 15);
    EXPECT_EQ(table.at(4).speechLevel, 15);
}

TEST_F(SessionControllerTest, TopSpeakersFollowVaryingLevelsOnTheClock) {
    std::string lines;
    // 27 participants are two more than the 25 ranks that the end of the test fills.
    for (uint32_t id = 1; id <= 27; ++id) lines += join(id) + "\n";
    rt(lines + "NOTIFY-ENDOFJOINING");
    auto rankOf = [this](uint32_t id) { return controller().participants().at(id).speakerRank; };

    controller().onActiveSpeakerUpdated({{1, 10}});
    EXPECT_EQ(rankOf(1), 0u) << "one sample never makes a top speaker";
    nowUs += 500'000;
    // The second sample differs from the first (30 after 10), and this makes 1 a top speaker, half
    // a second into the test.
    controller().onActiveSpeakerUpdated({{1, 30}});
    EXPECT_EQ(rankOf(1), 1u);

    nowUs += 500'000;
    // Now at 1.0 s, only 0.5 s after the last change of the list, so 2 has to wait despite its
    // varying level.
    controller().onActiveSpeakerUpdated({{2, 10}, {268435455, 1}});
    controller().onActiveSpeakerUpdated({{2, 90}});
    EXPECT_EQ(rankOf(2), 0u) << "the top list changes at most every 2 s";
    EXPECT_EQ(rankOf(1), 1u);

    // The clock reaches 2.5 s, exactly 2 s after the change at 0.5 s. No new sample is sent:
    // reading the table is enough for the pending change to show. The newcomer gets the next rank
    // and 1 keeps its own.
    nowUs += 1'500'000;
    EXPECT_EQ(rankOf(2), 2u);
    EXPECT_EQ(rankOf(1), 1u);

    // 25 more distinct top speakers, one per 2 s, push the first one out.
    for (uint32_t id = 3; id <= 27; ++id) {
        // One millisecond more than the 2 s limit, so every round may change the list.
        nowUs += 2'001'000;
        // Two different samples at the same clock time are enough, since it is the change in level
        // that counts.
        controller().onActiveSpeakerUpdated({{id, 1}});
        controller().onActiveSpeakerUpdated({{id, 5}});
    }
    const SC::Participants table = controller().participants();
    // Ranks run from the oldest entry to the newest. With 27 speakers for 25 places, 1 and 2 have
    // fallen out, 3 has moved up to rank 1 and 27 holds rank 25.
    EXPECT_EQ(table.at(27).speakerRank, 25u);
    EXPECT_EQ(table.at(3).speakerRank, 1u);
    EXPECT_EQ(table.at(1).speakerRank, 0u);
    EXPECT_EQ(table.at(2).speakerRank, 0u);
}

TEST_F(SessionControllerTest, DroppedSpeakersLeaveTheHistory) {
    rt(join(1) + "\n" + join(2) + "\nNOTIFY-ENDOFJOINING");
    // A varying level, the same pattern that earns a rank in the test above.
    controller().onActiveSpeakerUpdated({{1, 10}});
    controller().onActiveSpeakerUpdated({{1, 40}});
    rt("NOTIFY-DROP 1");
    // The same id comes back, so a rank left over from before the drop would show up on the new
    // entry.
    rt(join(1));
    EXPECT_EQ(controller().participants().at(1).speakerRank, 0u);
}

TEST_F(SessionControllerTest, OwnBroadcastStateFollowsOwnMediaAndItsAnnouncement) {
    // Announcements take effect only during an active call, as the last step shows.
    controller().onCallStateChanged(VC::ST_Active);
    const std::string own = std::to_string(client->sessionID());
    using Change = std::tuple<VC::MediaType, bool, bool>;
    struct Step {
        const char* what;
        std::function<void(SC&)> apply;
        std::vector<Change> changes;
    };
    // The steps build on one another. The screen counts as broadcast once it is both active and
    // announced; rejecting and withdrawing the announcement report nothing while the medium is
    // still active, and its end then reports the stop. Ending the call clears the video state
    // without a callback.
    const Step steps[] = {
        {"own screen active before the announcement",
         [](SC& c) { c.onCallMediaChanged(VC::MT_ScreenSharing, VC::MM_SendReceive, VC::ST_Active); },
         {}},
        {"announced as presenter",
         [&](SC& c) { c.onCallMessage("NOTIFY-SET_MEDIA " + own + " audio,screensharing:p", false); },
         {{VC::MT_ScreenSharing, true, true}}},
        {"another participant's lines change nothing",
         [&](SC& c) { c.onCallMessage("NOTIFY-SET_MEDIA 4242 audio", false); },
         {}},
        {"broadcast rejected",
         [&](SC& c) { c.onCallMessage("NOTIFY-BROADCAST-REJECT " + own + " screensharing", false); },
         {}},
        {"announcement withdrawn", [&](SC& c) { c.onCallMessage("NOTIFY-SET_MEDIA " + own + " audio", false); }, {}},
        {"own screen ends",
         [](SC& c) { c.onCallMediaChanged(VC::MT_ScreenSharing, VC::MM_SendReceive, VC::ST_Terminated); },
         {{VC::MT_ScreenSharing, false, false}}},
        {"receive-only video announced without mark",
         [&](SC& c) {
             c.onCallMediaChanged(VC::MT_Video, VC::MM_ReceiveOnly, VC::ST_Active);
             // This announcement comes by the arrived route and still counts. Without the ":p"
             // mark the presenter value is false.
             c.onCallMessage("NOTIFY-SET_MEDIA " + own + " audio,video", true);
         },
         {{VC::MT_Video, true, false}}},
        {"the call ends", [](SC& c) { c.onCallStateChanged(VC::ST_Terminated); }, {}},
        {"no announcement applies without an active call",
         [&](SC& c) {
             c.onCallMediaChanged(VC::MT_ScreenSharing, VC::MM_SendReceive, VC::ST_Active);
             c.onCallMessage("NOTIFY-SET_MEDIA " + own + " screensharing:p", false);
         },
         {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.apply(controller());
        // The recorded changes are emptied after every step, so an empty expectation means that
        // this very step made no callback.
        EXPECT_EQ(std::exchange(client->changes, {}), s.changes);
    }
}

TEST_F(SessionControllerTest, PresenterMediaKeepsBroadcastingUntilRejected) {
    controller().onCallStateChanged(VC::ST_Active);
    const std::string own = std::to_string(client->sessionID());
    controller().onCallMediaChanged(VC::MT_ScreenSharing, VC::MM_SendReceive, VC::ST_Active);
    rt("NOTIFY-SET_MEDIA " + own + " screensharing:p");
    // The reverse order of the test above: the medium ends first and the rejection comes last.
    controller().onCallMediaChanged(VC::MT_ScreenSharing, VC::MM_SendReceive, VC::ST_Terminated);
    rt("NOTIFY-SET_MEDIA " + own + " audio");
    EXPECT_EQ(client->changes.size(), 1u) << "a presenter media not rejected keeps its state";
    // With the medium already over, the rejection is what ends the broadcast state, giving the
    // second callback.
    rt("NOTIFY-BROADCAST-REJECT " + own + " screensharing");
    ASSERT_EQ(client->changes.size(), 2u);
    EXPECT_EQ(client->changes.back(), std::make_tuple(VC::MT_ScreenSharing, false, false));
}

TEST_F(SessionControllerTest, TerminatedCallResetsAllButTheConferenceTable) {
    // Key 7 joins 3 and 4 into a bundle, which would hide 4 from allParticipants() as long as it
    // existed.
    const std::string lines =
        join(3, "audio", "Private", 7) + "\n" + join(4, "audio", "Foreign", 7) + "\nNOTIFY-ENDOFJOINING";
    arrived(lines);
    rt(lines);
    takeReports();
    controller().onCallStateChanged(VC::ST_Active);
    controller().onCallStateChanged(VC::ST_Terminated);
    EXPECT_TRUE(controller().participants().empty());
    EXPECT_TRUE(controller().allParticipants().empty()) << "nothing reads before the next joining ends";

    // Ending a joining without any joins makes the tables readable again. The call's own table
    // stays empty, while the conference table still has both entries, and 4 is no longer hidden.
    rt("NOTIFY-ENDOFJOINING");
    EXPECT_TRUE(controller().participants().empty());
    const SC::Participants conference = controller().allParticipants();
    EXPECT_EQ(conference.size(), 2u) << "the bundle went with the reset";
    // With nobody in the call's table, the end of joining has no one to report.
    EXPECT_TRUE(takeReports().empty());
}

}  // namespace
