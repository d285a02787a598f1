// The conference's notifications as a joined meeting client reads them from the fake bridge: each line's effect on
// the delegates, the attendee store, the descriptors and the media controllers.
#include "GroupDescriptor.h"
#include "MeetingClient.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_meetingclient/rz/AttendeesManager.h"
#include "cvn_meetingclient/rz/ConferenceDescriptor.h"
#include "cvn_meetingclient/rz/MeetingAttendee.h"
#include "cvn_meetingclient/rz/ScreenSharingController.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/call/MeetingCall.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace rz {
namespace conference_notifications_test {

using cvn::testing::FakeConferenceServer;
using cvn::testing::LogCapture;
using cvn::testing::MeetingCall;
using types::SessionId;

constexpr uint32_t kOwn = 41;  // the fake bridge's first connection id
// The rows spell this id as a literal 7 and the client's own as 41, so changing either constant
// means changing the lines and the expected callback texts too.
constexpr uint32_t kAnn = 7;

// A NOTIFY-JOIN of the bridge's full form, cut to its first `count` tokens (keyword included).
std::string joinLineOf(uint32_t id, size_t count) {
    // Counted from the keyword as token 1, the full line has 23 tokens. Token 5 (9) is read back
    // as the audio key, token 21 (77) as the subscription id, token 22 (True) as the lobby flag
    // and token 23 (6) as the tags. The join test relies on these positions, so a token added in
    // the middle shifts its expectations.
    const std::string full = "NOTIFY-JOIN " + std::to_string(id) +
                             " audio Private 9 Speaker Relaxed Relaxed None False False False False True 1700000000 "
                             "8005550100 555 Name - - 77 True 6";
    std::istringstream in(full);
    std::string word, line;
    // The count is tested before the extraction, so no token beyond the limit is read; a count
    // above 23 simply gives the whole line. Tokens are joined with single spaces and no trailing
    // one.
    for (size_t i = 0; i < count && in >> word; ++i) line += (i ? " " : "") + word;
    return line;
}

// Gives each test its own call that has already joined, with Ann known to the bridge. A test sends
// raw lines through deliver or runRows and then looks at the recorded callbacks, the log and the
// client's own objects.
class ConferenceNotificationsTest : public ::testing::Test {
protected:
    // The references are taken from the call, so it has to be constructed before them. Ann is
    // added here, before SetUp joins, so that she is already at the bridge when the client comes
    // in.
    ConferenceNotificationsTest() : server(call.server()), rec(call.delegates()), client(call.client()) {
        FakeConferenceServer::Attendee ann;
        ann.id = kAnn;
        ann.name = "Ann";
        ann.media = "audio,video:p";
        server.addAttendee(ann);
    }

    // The join happens here and not in the constructor because a fatal assertion needs a function
    // returning void; when it fails, the test body is not run.
    void SetUp() override { ASSERT_TRUE(call.join()); }

    // Sends the lines as one message, followed by a marker line whose report shows that all of them were read.
    void deliver(const std::string& lines) {
        // The marker's report is compared with the count taken before sending, not with a fixed
        // number, because one test delivers many messages over the same call.
        const size_t before = rec.count("sessionLastAttendeeUpdated");
        server.send(lines + "\r\nNOTIFY-ATTENDEE-LAST");
        // A fatal failure leaves only this function. The caller goes on, so after a timeout the
        // row's check still runs and may fail as well.
        ASSERT_TRUE(call.runUntil([&] { return rec.count("sessionLastAttendeeUpdated") > before; })) << lines;
    }
    // Looks the attendee up anew on each call, so that a check reads what the store holds after
    // the line. The pointer is empty for an id the store does not know, and the rows dereference
    // it unchecked; they must name attendees who are present.
    boost::shared_ptr<MeetingAttendee> attendee(uint32_t id) const {
        return client->getAttendeesManager()->getAttendee(SessionId(id));
    }
    // The texts of the callbacks received since the mark.
    std::vector<std::string> since(size_t mark) const {
        // Both iterators below must come from one vector, hence the local copy. The mark is
        // clamped to its size, so a mark past the end gives an empty result and not an invalid
        // range.
        const std::vector<std::string> all = rec.texts();
        return std::vector<std::string>(all.begin() + std::min(mark, all.size()), all.end());
    }
    // Compares the whole text, arguments included: a videoPresenterStopped for attendee 8 does not
    // satisfy a search for videoPresenterStopped(7).
    static bool has(const std::vector<std::string>& texts, const std::string& text) {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
    // How many lines of that level read exactly the text: a warning is written once, not by each layer it passes.
    static size_t linesReading(const LogCapture& log, uint32_t level, const std::string& text) {
        const auto lines = log.lines();
        return size_t(std::count_if(lines.begin(), lines.end(),
                                    [&](const auto& line) { return line.level == level && line.text == text; }));
    }

    // One message and what must hold after it. The calls passed to the check are already filtered
    // by runRows, which is why a row may demand that they be empty or equal to an exact list.
    struct Row {
        const char* line;
        std::function<void(const std::vector<std::string>& calls, const LogCapture& log)> check;
    };
    // Runs the rows in order over the one joined call, without resetting anything between them. A
    // row may therefore depend on the state left by earlier ones, and moving or removing a row can
    // change what a later one should expect.
    void runRows(const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.line);
            // A new capture for each row, opened before the line is sent, keeps an earlier row's
            // warnings from satisfying or spoiling this row's log checks.
            LogCapture log;
            const size_t mark = rec.texts().size();
            deliver(row.line);
            std::vector<std::string> calls = since(mark);
            // Leave out the marker's report, the raw pass-through of the whole message and what the call's video
            // channel reports of its own pictures, on its own schedule.
            static const char* const videoReports[] = {
                "onRawRTMessageReceived(", "videoPresentingChanged(",       "videoPresenterChanged(",
                "videoPresentersChanged(", "videoPresentersStackUpdated2(", "videoPresentersChainUpdated2(",
                "videoPresenterChanging(", "videoStreamingStatusChanged(",
            };
            // remove_if moves the kept texts to the front in their original order, so a row can
            // still compare the sequence of callbacks; erase then cuts off the rest.
            calls.erase(std::remove_if(calls.begin(), calls.end(),
                                       [](const std::string& t) {
                                           if (t == "sessionLastAttendeeUpdated()") return true;
                                           // The prefixes include the opening parenthesis, so a
                                           // whole callback name has to match.
                                           // videoPresenterStopped and videoPresenterStarted are
                                           // not in the list and reach the checks, since the rows
                                           // assert on them.
                                           for (const char* prefix : videoReports)
                                               if (t.rfind(prefix, 0) == 0) return true;
                                           return false;
                                       }),
                        calls.end());
            row.check(calls, log);
        }
    }

    // Must stay the first member: members are initialized in declaration order and destroyed in
    // reverse, and the three references below are bound to what this object returns.
    MeetingCall call;
    FakeConferenceServer& server;
    cvn::testing::RecordingDelegates& rec;
    // A reference to the call's pointer, not a copy, so the fixture adds no owner that would keep
    // the client alive longer.
    const boost::shared_ptr<MeetingClient>& client;
};

// The rows build on each other. Ann's media go from 21 to 1 in the second row and stay there for
// the third and fourth, and the own reaction set to 2 is what the later malformed line must leave
// alone.
TEST_F(ConferenceNotificationsTest, AttendeeStateLines) {
    ASSERT_TRUE(attendee(kAnn));
    // 21 is 16 + 4 + 1. Audio alone reads 1, and losing the video-presenter bit turns 21 into 5,
    // so 16 is the presenting bit and 4 the video itself.
    EXPECT_EQ(attendee(kAnn)->getMediaFlags(), 21u);
    const std::vector<Row> rows = {
        {"NOTIFY-SET_MEDIA 7 audio,video:p:h(overload)",
         [&](const auto& calls, const auto&) {
             // The h(overload) suffix changes neither the flags nor the presenting state: they
             // stay 21, so there is no stop to report.
             EXPECT_EQ(attendee(kAnn)->getMediaFlags(), 21u);
             EXPECT_FALSE(has(calls, "videoPresenterStopped(7)")) << "the old flags were the stored ones";
         }},
        {"NOTIFY-SET_MEDIA 7 audio",
         [&](const auto& calls, const auto&) {
             // Going from 21 to 1 clears the presenting bit, and it is this difference between old
             // and new flags that gives the stop callback.
             EXPECT_EQ(attendee(kAnn)->getMediaFlags(), 1u);
             EXPECT_TRUE(has(calls, "videoPresenterStopped(7)"));
         }},
        {"NOTIFY-SET_MEDIA 0 audio",
         [&](const auto& calls, const auto& log) {
             // Id 0 is not refused on parsing here; it goes as far as the store lookup and ends as
             // an unknown attendee, with one warning and no callback.
             EXPECT_EQ(linesReading(log, Log::WRN, "Attendee 0 is not found"), 1u);
             EXPECT_TRUE(calls.empty()) << ::testing::PrintToString(calls);
         }},
        {"NOTIFY-SET_MEDIA x video\r\nNOTIFY-APPDATA after",
         [&](const auto& calls, const auto&) {
             // The unreadable id costs only its own line: Ann keeps the 1 from the earlier row,
             // although the line names video.
             EXPECT_EQ(attendee(kAnn)->getMediaFlags(), 1u);
             EXPECT_EQ(calls, std::vector<std::string>{"sessionAppDataChanged(after)"}) << "the next line is read";
         }},
        {"NOTIFY-TAGS 41 4",
         [&](const auto& calls, const auto&) {
             // A change of the own tags reaches the delegates as a role report carrying the
             // current role, 2, which is the number the group rows show for Speaker.
             EXPECT_EQ(attendee(kOwn)->getTags(), 4u);
             EXPECT_TRUE(has(calls, "sessionRoleChanged(2)")) << ::testing::PrintToString(calls);
         }},
        {"NOTIFY-TAGS 99 4",
         [&](const auto& calls, const auto& log) {
             EXPECT_EQ(linesReading(log, Log::WRN, "Attendee 99 is not found"), 1u);
             EXPECT_TRUE(calls.empty());
         }},
        {"NOTIFY-TELEMOJI 7:5 bad 41:2",
         [&](const auto&, const auto& log) {
             // The pairs are handled one by one: bad has no colon, is logged and skipped, and 41:2
             // after it still counts. The next row differs: in 7:x the value is not a number,
             // which ends the line, so 41:3 is not applied and the own reaction stays 2.
             EXPECT_EQ(attendee(kAnn)->reactionEmoji(), types::ReactionType(5));
             EXPECT_EQ(attendee(kOwn)->reactionEmoji(), types::ReactionType(2));
             EXPECT_TRUE(log.contains(Log::WRN, "Failure to handle telemoji - bad"));
         }},
        {"NOTIFY-TELEMOJI 7:x 41:3",
         [&](const auto&, const auto&) { EXPECT_EQ(attendee(kOwn)->reactionEmoji(), types::ReactionType(2)); }},
        {"NOTIFY-MEDIA-HOLD True:license False False",
         [&](const auto& calls, const auto&) {
             // The three tokens stand for voice, video and screen sharing in that order. The part
             // after the colon becomes the second argument, 2 for license, and 0 where there is no
             // such part.
             EXPECT_TRUE(has(calls, "voipMediaOnHold(1,2)"));
             EXPECT_TRUE(has(calls, "videoMediaOnHold(0,0)"));
             EXPECT_TRUE(has(calls, "screenSharingMediaOnHold(0,0)"));
         }},
        {"NOTIFY-MUTE Strict Relaxed Foo True 7",
         [&](const auto&, const auto&) {
             // The policies come in the order self, moderator, Q&A, then the muted flag, with the
             // id last. The unknown word Foo is read as the policy None and does not reject the
             // line.
             EXPECT_TRUE(attendee(kAnn)->isMuted());
             EXPECT_EQ(attendee(kAnn)->hasMuteSelf(), types::MutePolicy::Strict);
             EXPECT_EQ(attendee(kAnn)->hasMuteModerator(), types::MutePolicy::Relaxed);
             EXPECT_EQ(attendee(kAnn)->hasMuteQA(), types::MutePolicy::None);
         }},
        {"NOTIFY-ATTENDEE 7 5550199 \"Ann B\"",
         [&](const auto& calls, const auto&) {
             // The quotes keep the name together as one token in spite of its space, and they are
             // not part of the stored name.
             EXPECT_EQ(attendee(kAnn)->getName(), "Ann B");
             EXPECT_EQ(attendee(kAnn)->getPhoneNumber(), "5550199");
             EXPECT_TRUE(has(calls, "sessionAttendeeUpdated(7)"));
         }},
        {"NOTIFY-HOLD True False True 7",
         [&](const auto&, const auto&) {
             EXPECT_TRUE(attendee(kAnn)->hasHoldSelf());
             EXPECT_FALSE(attendee(kAnn)->hasHoldModerator());
             EXPECT_TRUE(attendee(kAnn)->hasHold());
         }},
        {"NOTIFY-QA_STATUS 7 True False x",
         [&](const auto&, const auto&) {
             // The id comes first in this line, while in the mute and hold lines it is last. The
             // surplus x at the end does no harm.
             EXPECT_TRUE(attendee(kAnn)->hasQARequest());
             EXPECT_FALSE(attendee(kAnn)->hasQATalk());
         }},
        {"NOTIFY-ASSOCIATE 7 abc",
         [&](const auto& calls, const auto&) {
             // abc is no number, so there is no key to take over: the attendee's key reads 7 after
             // the line and no delegate hears of it.
             EXPECT_EQ(attendee(kAnn)->getAudioKey(), types::AudioKey(7));
             EXPECT_TRUE(calls.empty());
         }},
        {"NOTIFY-SET_ROLE 41 Moderator",
         [&](const auto& calls, const auto&) {
             EXPECT_EQ(attendee(kOwn)->getRole(), types::CallRole::Moderator);
             EXPECT_TRUE(has(calls, "sessionRoleChanged(1)"));
         }},
        {"NOTIFY-SET_ROLE 7 Listener",
         [&](const auto& calls, const auto&) {
             EXPECT_EQ(attendee(kAnn)->getRole(), types::CallRole::Listener);
             EXPECT_FALSE(has(calls, "sessionRoleChanged(4)")) << "only the own role is the session's";
         }},
        {"NOTIFY-SET_CUSTOMNAME 0 X",
         [&](const auto& calls, const auto& log) {
             // Unlike the media line, this handler refuses id 0 itself, before any lookup, so the
             // log shows a fatal entry and not the attendee-not-found warning.
             EXPECT_TRUE(log.contains(Log::FLT, "Invalid SessionId, handler is stopped!"));
             EXPECT_TRUE(calls.empty());
         }},
        {"NOTIFY-SET_CALLINGNUMBER x 555",
         [&](const auto&, const auto& log) {
             // Two entries from two steps: the conversion reports the text it could not read, then
             // the handler refuses the invalid id that came out of it.
             EXPECT_TRUE(log.contains(Log::FLT, "Can't parse x, error="));
             EXPECT_TRUE(log.contains(Log::FLT, "Invalid SessionId, ignore handleNotifySetCallingNumber"));
         }},
        {"NOTIFY-DIALOUT 7 busy",
         [&](const auto& calls, const auto& log) {
             // An unknown status is not dropped: it is reported as state 0 together with a
             // warning. A known one such as ANSWER gives its own number, 2.
             EXPECT_TRUE(has(calls, "dialoutState(7,0)"));
             EXPECT_TRUE(log.contains(Log::WRN, "Cannot parse dialout status: busy"));
         }},
        {"NOTIFY-DIALOUT 7 ANSWER",
         [&](const auto& calls, const auto&) { EXPECT_TRUE(has(calls, "dialoutState(7,2)")); }},
        {"CHAT-MSG 99 Private aGk=",
         [&](const auto& calls, const auto& log) {
             // The sender is looked up before the message is passed on, so a chat line from an
             // unknown id ends in one warning and no message.
             EXPECT_EQ(linesReading(log, Log::WRN, "Attendee 99 is not found"), 1u);
             EXPECT_TRUE(calls.empty());
         }},
        {"CHAT-MSG 7 Broadcast aGVsbG8gd29ybGQ=",
         [&](const auto& calls, const auto&) { EXPECT_TRUE(has(calls, "onMessageReceived(7,1,hello world)")); }},
        {"CHAT-MSG 7 Private !!!!",
         [&](const auto& calls, const auto& log) {
             // The body travels as base64 and is delivered decoded, as in the broadcast row above.
             // This one cannot be decoded, so the failure is logged under the line's keyword and
             // no message goes out.
             EXPECT_TRUE(calls.empty());
             EXPECT_TRUE(log.contains(Log::FLT, "handleNotification - CHAT-MSG"));
         }},
    };
    runRows(rows);
}

// An attendee's presenting is news only when it happens in the local attendee's room.
TEST_F(ConferenceNotificationsTest, PresentingInAnotherRoomIsNotReported) {
    // The room change has to be in the store before the row is sent, because the presenting report
    // is decided by the rooms at the moment the media line is read.
    server.attendeeEntersRoom(kAnn, 3);
    ASSERT_TRUE(call.runUntil([&] { return attendee(kAnn)->conferenceRoom() == 3; }));
    // The store is updated whatever the room, so the flags drop to 1; only the callback is
    // withheld.
    runRows({{"NOTIFY-SET_MEDIA 7 audio", [&](const auto& calls, const auto&) {
                  EXPECT_EQ(attendee(kAnn)->getMediaFlags(), 1u);
                  EXPECT_FALSE(has(calls, "videoPresenterStopped(7)")) << "room 3, the client in none";
              }}});
    // With the client in room 3 as well, the same attendee's next change, from 1 back to
    // presenting video, is reported.
    server.attendeeEntersRoom(kOwn, 3);
    ASSERT_TRUE(call.runUntil([&] { return attendee(kOwn)->conferenceRoom() == 3; }));
    runRows({{"NOTIFY-SET_MEDIA 7 audio,video:p",
              [&](const auto& calls, const auto&) { EXPECT_TRUE(has(calls, "videoPresenterStarted(7)")); }}});
}

// Media held back for the welcome prompt belong to their call: the call's clean-up drops them, so that none starts
// in the next call and the held screen-sharing start lets go of the client it holds.
TEST_F(ConferenceNotificationsTest, CleanUpDropsMediaHeldForTheWelcome) {
    // SetUp has joined the call, but the bridge has sent no NOTIFY-ENDOFWELCOME, so both requests
    // are put aside and not started.
    client->startVideo(false, true);
    client->startScreenSharingMedia(true, false);
    ASSERT_EQ(client->delayedMediaCountForTesting(), 2u) << "both wait for the welcome";
    client->cleanUp();
    EXPECT_EQ(client->delayedMediaCountForTesting(), 0u);
}

// Covers lines about the conference as a whole. Many rows compare the complete list of callbacks,
// so an additional callback for one of these lines fails its row even if the expected one is
// there.
TEST_F(ConferenceNotificationsTest, ConferenceStateLines) {
    // Both descriptors are fetched once and captured by reference in the rows. That holds because
    // runRows finishes before these locals go away, and because the handlers update the same
    // objects.
    const auto conference = client->getConferenceDescriptor();
    const auto groups = client->getGroupDescriptor();
    const std::vector<Row> rows = {
        {"NOTIFY-LOCK True x",
         [&](const auto& calls, const auto&) {
             EXPECT_TRUE(conference->isLocked());
             EXPECT_EQ(calls, std::vector<std::string>{"sessionLocked()"});
         }},
        {"NOTIFY-LOCK true x",
         [&](const auto& calls, const auto&) {
             // The flag is matched with its case: true is not True, so it counts as false and
             // unlocks the conference that the row before locked.
             EXPECT_FALSE(conference->isLocked());
             EXPECT_EQ(calls, std::vector<std::string>{"sessionUnlocked()"});
         }},
        {"NOTIFY-RECORDING True 1234 x",
         [&](const auto& calls, const auto&) {
             EXPECT_TRUE(conference->isRecording());
             EXPECT_EQ(calls, std::vector<std::string>{"sessionRecordingStarted(1234)"});
         }},
        {"NOTIFY-RECORDING False abc x",
         [&](const auto& calls, const auto& log) {
             // The number cannot be converted, and the line then has no effect at all: the
             // recording state stays on from the row before, even though the line begins with
             // False.
             EXPECT_TRUE(conference->isRecording());
             EXPECT_TRUE(calls.empty());
             EXPECT_TRUE(log.contains(Log::FLT, "exception: "));
         }},
        {"NOTIFY-RECORDING-WARNING \"disk low\"",
         [&](const auto& calls, const auto&) {
             EXPECT_EQ(calls, std::vector<std::string>{"sessionRecordingWarning(disk low)"});
         }},
        {"NOTIFY-GROUP Speaker x Strict x True x",
         [&](const auto& calls, const auto&) {
             // The values stand at the odd places after the keyword: role first, policy third,
             // hold fifth; the x between them are skipped. The callback carries role and policy: 2
             // for Speaker and 1 for Strict, while the Boss row shows 2 for Relaxed.
             const GroupState g = groups->getGroupState(types::CallRole::Speaker);
             EXPECT_EQ(g.mutePolicy, types::MutePolicy::Strict);
             EXPECT_TRUE(g.groupHold);
             EXPECT_FALSE(g.groupVideo || g.groupScreenSharing || g.groupChat);
             EXPECT_EQ(calls, std::vector<std::string>{"sessionGroupChanged(2,1)"});
         }},
        {"NOTIFY-GROUP Speaker x Strict x False x True x False x True",
         [&](const auto&, const auto&) {
             // The longer form adds video at place 7, screen sharing at 9 and chat at 11, here
             // True, False and True.
             const GroupState g = groups->getGroupState(types::CallRole::Speaker);
             EXPECT_TRUE(g.groupVideo);
             EXPECT_FALSE(g.groupScreenSharing);
             EXPECT_TRUE(g.groupChat);
         }},
        {"NOTIFY-GROUP Speaker x Strict x False x True x",
         [&](const auto&, const auto&) {
             // This line ends before places 9 and 11. The missing values are read as false, not
             // left as they were, so the chat that the row before switched on is off again.
             const GroupState g = groups->getGroupState(types::CallRole::Speaker);
             EXPECT_TRUE(g.groupVideo);
             EXPECT_FALSE(g.groupScreenSharing || g.groupChat);
         }},
        {"NOTIFY-GROUP Boss x Relaxed x False x",
         [&](const auto& calls, const auto&) {
             // An unknown role name falls back to Listener, number 4, so the Boss line changes the
             // listeners' group.
             EXPECT_EQ(groups->getGroupState(types::CallRole::Listener).mutePolicy, types::MutePolicy::Relaxed);
             EXPECT_EQ(calls, std::vector<std::string>{"sessionGroupChanged(4,2)"});
         }},
        {"NOTIFY-CONFERENCE-ATTRIBUTES conference_recording=on,conference_mute_policy=h",
         [&](const auto& calls, const auto&) {
             // Each name=value pair gives a callback of its own, in the order of the line. The two
             // rows after it show that the similar keyword NOTIFY-ATTRIBUTES reports nothing, even
             // with the same attribute.
             EXPECT_EQ(calls,
                       (std::vector<std::string>{"sessionAttributeChanged(9:1:on)", "sessionAttributeChanged(4:1:h)"}));
         }},
        {"NOTIFY-ATTRIBUTES conference_recording=on",
         [&](const auto& calls, const auto&) { EXPECT_TRUE(calls.empty()); }},
        {"NOTIFY-ATTRIBUTES a=1 b=2", [&](const auto& calls, const auto&) { EXPECT_TRUE(calls.empty()); }},
        {"NOTIFY-SET-TIMER 77 30 act",
         [&](const auto& calls, const auto&) {
             // Whatever follows the action is handed on after it. With nothing there, the recorded
             // text ends in an empty field, and in the next row p1 and p2 fill it.
             EXPECT_EQ(calls, std::vector<std::string>{"sessionSetTimer(77,30,act,)"});
         }},
        {"NOTIFY-SET-TIMER 77 30 act p1 p2",
         [&](const auto& calls, const auto&) {
             EXPECT_EQ(calls, std::vector<std::string>{"sessionSetTimer(77,30,act,p1,p2)"});
         }},
        {"NOTIFY-SET-TIMER 77 x act",
         [&](const auto& calls, const auto& log) {
             EXPECT_TRUE(calls.empty());
             EXPECT_TRUE(log.contains(Log::FLT, "parse BaseIdentity "));
         }},
        {"NOTIFY-DELETE-TIMER 78",
         [&](const auto& calls, const auto&) { EXPECT_EQ(calls, std::vector<std::string>{"sessionDeleteTimer(78)"}); }},
        {"NOTIFY-TIMELIMIT 60", [&](const auto& calls, const auto&) { EXPECT_TRUE(calls.empty()); }},
        {"NOTIFY-TIMELIMIT 60 -5",
         [&](const auto& calls, const auto&) {
             // Both numbers are required, so the row with 60 alone reports nothing. The second one
             // is signed: -5 comes through unchanged.
             EXPECT_EQ(calls, std::vector<std::string>{"sessionTimeLimit(60,-5)"});
         }},
        {"NOTIFY-LOBBY-ADMIT 0",
         [&](const auto& calls, const auto& log) {
             // Id 0 is refused by the handler. Of the valid ids only the client's own matters to
             // the session: the admission of 41 is reported, the rejection of 7 is not.
             EXPECT_TRUE(calls.empty());
             EXPECT_TRUE(log.contains(Log::FLT, "Invalid SessionId, ignore handleNotifyLobbyAdmit"));
         }},
        {"NOTIFY-LOBBY-ADMIT 41",
         [&](const auto& calls, const auto&) { EXPECT_TRUE(has(calls, "sessionLobbyAdmit()")); }},
        {"NOTIFY-LOBBY-REJECT 7",
         [&](const auto& calls, const auto&) { EXPECT_FALSE(has(calls, "sessionLobbyReject()")); }},
        {"NOTIFY-LOBBY-MODE WAIT",
         [&](const auto& calls, const auto&) { EXPECT_EQ(calls, std::vector<std::string>{"sessionLobbyMode(2)"}); }},
        {"NOTIFY-QA_MODE True x",
         [&](const auto& calls, const auto&) {
             EXPECT_TRUE(conference->isQA());
             EXPECT_EQ(calls, std::vector<std::string>{"sessionQAModeChanged(1)"});
         }},
        {"NOTIFY-APPDATA \"a b\"",
         [&](const auto& calls, const auto&) {
             EXPECT_EQ(calls, std::vector<std::string>{"sessionAppDataChanged(a b)"});
         }},
        {"NOTIFY-DROP-CONF 1 2",
         [&](const auto& calls, const auto& log) {
             // The keyword is matched as a whole. Taken for a NOTIFY-DROP with something behind
             // it, the line could end in an attendee lookup, and the absence of a not-found
             // warning shows that it does not.
             EXPECT_TRUE(calls.empty());
             EXPECT_FALSE(log.contains(Log::WRN, "isn't found"));
         }},
    };
    runRows(rows);
}

// The rows follow a proposal from its start through rejection to the broadcast. The delayed-media
// count of 2 near the end depends on the earlier NOTIFY-BROADCAST-START row, which has already put
// one medium aside.
TEST_F(ConferenceNotificationsTest, PresenterVideoProposalAndRoomLines) {
    const auto sharing = client->getScreenSharingController();
    const std::vector<Row> rows = {
        {"NOTIFY-BROADCAST-PROPOSAL 7 screensharing mode=director,from=3",
         [&](const auto& calls, const auto&) {
             // A proposal to somebody else is reported with that attendee's id and remembered by
             // the controller. The rejection rows below need this remembered id.
             EXPECT_EQ(calls, std::vector<std::string>{"screenSharingPresenterProposed(7)"});
             EXPECT_EQ(sharing->getPromotedAttendeeId(), SessionId(7));
         }},
        {"NOTIFY-BROADCAST-REJECT 7 screensharing Canceled",
         [&](const auto& calls, const auto&) { EXPECT_TRUE(calls.empty()); }},
        {"NOTIFY-BROADCAST-REJECT 7 audio Normal", [&](const auto& calls, const auto&) { EXPECT_TRUE(calls.empty()); }},
        {"NOTIFY-BROADCAST-REJECT 7 screensharing Cancelled",
         [&](const auto& calls, const auto&) {
             // Two rejections before this one had no effect: one spelled the reason Canceled, the
             // other named audio. This one matches medium and reason, so the promotion is reported
             // as over and the remembered id goes back to a default SessionId.
             EXPECT_EQ(calls, std::vector<std::string>{"screenSharingPromotionCanceled(7)"});
             EXPECT_EQ(sharing->getPromotedAttendeeId(), SessionId());
         }},
        {"NOTIFY-BROADCAST-REJECT 0 screensharing Normal",
         [&](const auto& calls, const auto& log) {
             EXPECT_TRUE(calls.empty());
             EXPECT_TRUE(log.contains(Log::FLT, "Invalid SessionId, handler is stopped! %s"));
         }},
        {"NOTIFY-BROADCAST-PROPOSAL 41 screensharing mode=director,from=3",
         [&](const auto& calls, const auto&) {
             // The two numbers come from the options: mode=director gives 2 and from=3 gives 3.
             // The next row has no options and gets 0/0.
             EXPECT_EQ(calls, std::vector<std::string>{"screenSharingPromotedAsPresenter(2/3)"});
             EXPECT_EQ(sharing->getDirectorId(), SessionId()) << "the requester takes control once the stream runs";
         }},
        {"NOTIFY-BROADCAST-PROPOSAL 41 screensharing",
         [&](const auto& calls, const auto&) {
             EXPECT_EQ(calls, std::vector<std::string>{"screenSharingPromotedAsPresenter(0/0)"});
         }},
        {"NOTIFY-BROADCAST-PROPOSAL 41 video", [&](const auto& calls, const auto&) { EXPECT_TRUE(calls.empty()); }},
        {"NOTIFY-BROADCAST-PROPOSAL 0 screensharing",
         [&](const auto&, const auto& log) {
             // The text searched for is a beginning of the one other handlers log with an
             // exclamation mark, so the first check alone would accept both. The second makes sure
             // that it is this handler's own wording.
             EXPECT_TRUE(log.contains(Log::FLT, "Invalid SessionId, handler is stopped"));
             EXPECT_FALSE(log.contains(Log::FLT, "Invalid SessionId, handler is stopped!"));
         }},
        {"NOTIFY-BROADCAST-START 41 x",
         [&](const auto& calls, const auto&) {
             // The start of the own broadcast makes the client the presenter and announces that
             // presenting will start.
             EXPECT_EQ(sharing->getPresenterId(), SessionId(kOwn));
             EXPECT_EQ(calls, std::vector<std::string>{"screenSharingPresentingWillStart()"});
             EXPECT_EQ(sharing->getPromotedAttendeeId(), SessionId()) << "the proposal is over";
         }},
        {"NOTIFY-BROADCAST-UPDATE 41 x y", [&](const auto& calls, const auto&) { EXPECT_TRUE(calls.empty()); }},
        {"NOTIFY-SUBCONFERENCE-ROOMS 1305",
         [&](const auto& calls, const auto&) {
             // Each character is one room, so 1305 means the rooms 1, 3, 0 and 5, not room 1305. A
             // single dash stands for no rooms.
             EXPECT_EQ(calls, std::vector<std::string>{"sessionSubConferenceRoomsChanged(1,3,0,5)"});
         }},
        {"NOTIFY-SUBCONFERENCE-ROOMS -",
         [&](const auto& calls, const auto&) {
             EXPECT_EQ(calls, std::vector<std::string>{"sessionSubConferenceRoomsChanged()"});
         }},
        {"NOTIFY-SUBCONFERENCE-ROOMS 12a",
         [&](const auto& calls, const auto&) {
             // The room number is the character's code minus that of '0', without a check for
             // digits: 'a' is 97, and 97 - 48 gives 49.
             EXPECT_EQ(calls, std::vector<std::string>{"sessionSubConferenceRoomsChanged(1,2,49)"});
         }},
        {"NOTIFY-SUBCONFERENCE-ENTER 7 x 1003",
         [&](const auto& calls, const auto&) {
             // Room 1003 is not taken over: Ann stays at -1, the value that also stands for the
             // main room after she leaves a room further down.
             EXPECT_TRUE(calls.empty());
             EXPECT_EQ(attendee(kAnn)->conferenceRoom(), -1);
         }},
        {"NOTIFY-VIDEO-PROPOSAL 41 True",
         [&](const auto& calls, const auto&) {
             // For the own id the proposal does two things: the attendee is marked as allowed to
             // send video, and the delegate is asked with 41 and 1.
             EXPECT_EQ(calls, std::vector<std::string>{"videoProposal(41,1)"});
             EXPECT_TRUE(attendee(kOwn)->isVideoAllowed());
         }},
        {"NOTIFY-VIDEO-PROPOSAL 99 True",
         [&](const auto& calls, const auto& log) {
             EXPECT_TRUE(calls.empty());
             EXPECT_EQ(linesReading(log, Log::WRN, "Attendee 99 is not found"), 1u);
         }},
        {"NOTIFY-VIDEO-PROPOSAL 7 False",
         [&](const auto& calls, const auto&) {
             // The store loses the video-presenter bit, and the controller sees the change from 21.
             EXPECT_EQ(attendee(kAnn)->getMediaFlags(), 5u);
             // The new value is 21 - 16 = 5, audio and video without presenting. The stop callback
             // depends on the old flags still being known when the change is handled.
             EXPECT_TRUE(has(calls, "onAttendeeMediaChanged(7,5)"));
             EXPECT_TRUE(has(calls, "videoPresenterStopped(7)"));
             EXPECT_FALSE(attendee(kAnn)->isVideoAllowed());
             EXPECT_FALSE(has(calls, "videoProposal(7,0)")) << "only the own proposal is the client's";
             // The client's own video restarts whatever attendee the line names; before the welcome it waits, as
             // the presenting medium asked for at the broadcast start does.
             EXPECT_EQ(client->delayedMediaCountForTesting(), 2u);
         }},
        {"NOTIFY-VIDEO-REJECT",
         [&](const auto& calls, const auto&) { EXPECT_EQ(calls, std::vector<std::string>{"videoRejected()"}); }},
    };
    runRows(rows);

    // Rooms entered and left as the bridge reports them for others and for the client.
    const size_t mark = rec.texts().size();
    // Ann's line is sent first, so once the client's own entry has been reported hers has been
    // read too, and both rooms can be checked without another wait.
    server.attendeeEntersRoom(kAnn, 3);
    server.attendeeEntersRoom(kOwn, 2);
    ASSERT_TRUE(call.runUntil([&] { return rec.count("sessionSubconferenceEnter") == 1; }));
    EXPECT_EQ(attendee(kAnn)->conferenceRoom(), 3);
    EXPECT_EQ(attendee(kOwn)->conferenceRoom(), 2);
    // Only the client's own move is a session event; Ann's entry into room 3 shows in the store
    // alone.
    EXPECT_TRUE(has(since(mark), "sessionSubconferenceEnter(2)"));
    EXPECT_FALSE(has(since(mark), "sessionSubconferenceEnter(3)"));
    server.attendeeLeavesRoom(kOwn);
    ASSERT_TRUE(call.runUntil([&] { return rec.count("sessionSubconferenceLeave") == 1; }));

    // A virtual attendee back in the main room starts presenting its screen: its media gain the presenting
    // screen, then the client watches it.
    server.attendeeLeavesRoom(kAnn);
    ASSERT_TRUE(call.runUntil([&] { return attendee(kAnn)->conferenceRoom() == -1; }));
    server.attendeePresents(kAnn);
    ASSERT_TRUE(call.runUntil([&] { return sharing->getPresenterId() == SessionId(kAnn); }));
    // 10 is 8 + 2, and both bits must be set. The mask leaves her audio and video bits out of the
    // comparison.
    EXPECT_EQ(attendee(kAnn)->getMediaFlags() & 10u, 10u);
}

// A scripted join for each bridge version: what the client asks for, which NOTIFY-JOIN lengths it takes, the
// session's start, restart, welcome, drop and end.
TEST(ConferenceJoinTest, JoinScriptForEachBridgeVersion) {
    // The versions are picked on both sides of each change: between 4.0.175 and 4.0.176 the
    // requested attributes grow from 8 to 19, and between 4.0.187 and 4.0.188 the shortest
    // accepted join goes from 21 to 22 tokens.
    const struct {
        const char* version;
        size_t names;
        const char* lastNames;
        size_t shortestJoin;  // tokens, keyword included
    } versions[] = {
        {"", 7, "conference_subconf_policy,conference_appspecific", 21},
        {"4.0.175", 8, "conference_chat_status,conference_show_attendees", 21},
        {"4.0.176", 19, "conference_chat_message_public,conference_chat_message_host", 21},
        {"4.0.187", 19, "conference_chat_message_public,conference_chat_message_host", 21},
        {"4.0.188", 19, "conference_chat_message_public,conference_chat_message_host", 22},
        {"4.0.190", 19, "conference_chat_message_public,conference_chat_message_host", 22},
    };
    // Each version gets a call of its own, because the version is part of the options with which
    // the fake bridge is created.
    for (const auto& v : versions) {
        SCOPED_TRACE(std::string("version '") + v.version + "'");
        FakeConferenceServer::Options options;
        options.version = v.version;
        MeetingCall call(options);
        FakeConferenceServer& server = call.server();
        cvn::testing::RecordingDelegates& rec = call.delegates();
        // The empty version makes the script's NOTIFY-VERSION a line without a version, which changes nothing.
        ASSERT_TRUE(call.join());
        const auto& client = call.client();

        std::string request;
        // The loop does not stop at the first match, so if the client asks more than once, the
        // last request is the one examined.
        for (const std::string& line : server.clientLines())
            if (line.rfind("ATTRIBUTE-GET ", 0) == 0) request = line;
        const std::string names = request.substr(request.rfind(' ') + 1);
        // The names are the request's last token, separated by commas, so their number is the
        // commas plus one.
        EXPECT_EQ(size_t(std::count(names.begin(), names.end(), ',') + 1), v.names) << request;
        EXPECT_EQ(names.substr(names.size() - std::string(v.lastNames).size()), v.lastNames);
        EXPECT_EQ(names.rfind("call_announceparticipantcount,", 0), 0u);

        const std::vector<std::string> texts = rec.texts();
        // Gives the position of the first such callback, or texts.size() if there is none. That is
        // why a comparison with the size below means that the callback was received.
        const auto at = [&](const std::string& t) { return std::find(texts.begin(), texts.end(), t) - texts.begin(); };
        EXPECT_LT(at("sessionStarted()"), at("sessionJoined()"));
        // Needed beside the order check above: a missing sessionJoined would have the largest
        // position and would pass as coming after sessionStarted.
        EXPECT_LT(at("sessionJoined()"), std::ptrdiff_t(texts.size()));
        EXPECT_LT(at("onChatIdChanged(chat-77)"), std::ptrdiff_t(texts.size()));
        EXPECT_LT(at("sessionPin(246810)"), std::ptrdiff_t(texts.size()));
        EXPECT_EQ(client->getGUID(), "0f3c-guid");
        EXPECT_EQ(client->getConferenceDescriptor()->getConferenceId(), 31337u);
        const auto store = client->getAttendeesManager();
        const auto own = store->getAbstractAttendee(SessionId(kOwn));
        ASSERT_TRUE(own);
        EXPECT_TRUE(own->isLocalAttendee());
        EXPECT_LT(at("onAttendeeJoined(41)"), std::ptrdiff_t(texts.size()));

        // NOTIFY-JOIN of every length around the version's rule.
        LogCapture log;
        // The ids are 40 plus the token count, so attendees 60 to 63 stand for joins of 20 to 23
        // tokens and the id tells which length was accepted.
        for (size_t count = 20; count <= 23; ++count) server.send(joinLineOf(uint32_t(40 + count), count));
        server.send("NOTIFY-ATTENDEE-LAST");
        ASSERT_TRUE(call.runUntil([&] { return rec.count("sessionLastAttendeeUpdated") == 1; }));
        for (size_t count = 20; count <= 23; ++count) {
            SCOPED_TRACE(count);
            const auto joined = store->getAttendee(SessionId(uint32_t(40 + count)));
            // With a minimum of 21, only attendee 60 is refused; with 22, both 60 and 61 are.
            const bool accepted = count >= v.shortestJoin;
            ASSERT_EQ(bool(joined), accepted);
            EXPECT_EQ(log.contains(Log::FLT, "handleNotifyJoin: Invalid number of tokens " + std::to_string(count)),
                      !accepted);
            if (!joined) continue;
            EXPECT_FALSE(joined->isLocalAttendee());
            EXPECT_EQ(joined->subscriptionID(), 77u);
            // The lobby flag is token 22. It is read whenever it is there, also for versions that
            // accept 21 tokens, where a shorter join means not in the lobby.
            EXPECT_EQ(joined->isInLobby(), count >= 22);
            // The tags are token 23, but they are read only for the versions that require 22
            // tokens; the older ones accept the same line and leave the tags at 0.
            EXPECT_EQ(joined->getTags(), count == 23 && v.shortestJoin == 22 ? 6u : 0u);
            EXPECT_EQ(joined->getAudioKey(), types::AudioKey(9));
        }

        // A second NOTIFY-CONFERENCE restarts the session; the welcome releases held media.
        server.send("NOTIFY-CONFERENCE 8005550100 31337 True False True 1700000001");
        // The conference id is the 31337 the client already has, and that makes this a restart;
        // the start callback therefore stays at one.
        ASSERT_TRUE(call.runUntil([&] { return rec.count("sessionRestarted") == 1; }));
        EXPECT_EQ(rec.count("sessionStarted"), 1u);
        EXPECT_TRUE(client->getConferenceDescriptor()->isLocked());
        // The welcome has not ended yet, so the video is held and counted. The line sent next both
        // reports the welcome as played and empties the held list.
        client->startVideo(false, true);
        EXPECT_EQ(client->delayedMediaCountForTesting(), 1u);
        server.send("NOTIFY-ENDOFWELCOME");
        ASSERT_TRUE(call.runUntil([&] { return rec.count("voipWelcomePlayed") == 1; }));
        EXPECT_EQ(client->delayedMediaCountForTesting(), 0u);

        // A drop; then the bridge's end of the call, reported twice.
        server.dropAttendee(62);
        // No attendee 99 exists, so this drop must add no departure. The two departures awaited
        // below come from 62 and 63, whose joins were long enough for every version in the table.
        server.dropAttendee(99);
        server.send("NOTIFY-DROP 63 - \"Distributed conference ended\"");
        ASSERT_TRUE(call.runUntil([&] {
            size_t legs = 0;
            // The recorder notes the same departure for more than one kind of delegate. Counting
            // only those named Attendee gives one for each attendee who left.
            for (const auto& c : rec.callsNamed("onAttendeeLeft")) legs += c.delegate == "Attendee";
            return legs == 2;
        }));
        EXPECT_FALSE(store->getAbstractAttendee(SessionId(62)));
        EXPECT_FALSE(store->getAbstractAttendee(SessionId(63)));
        server.terminate("Bye");
        // The reason goes with the first report only, so the order of the two matters in the
        // checks below.
        ASSERT_TRUE(call.runUntil([&] { return rec.count("sessionTerminatedWithReason") == 2; }));
        const auto ends = rec.callsNamed("sessionTerminatedWithReason");
        EXPECT_EQ(ends[0].args.at(1), "Bye");
        EXPECT_EQ(ends[1].args.at(1), "");
        EXPECT_EQ(rec.callsNamed("sessionTerminateNotificationReceived").at(0).args.at(0), "Bye");
    }
}

// The conference id decides between start and restart, and 0 counts as not yet started. The second
// part shows that a conference line with an unreadable number is dropped whole.
TEST(ConferenceJoinTest, ConferenceIdZeroStartsAgainAndBadDateChangesNothing) {
    FakeConferenceServer::Options options;
    options.conferenceId = 0;
    MeetingCall call(options);
    ASSERT_TRUE(call.join());
    cvn::testing::RecordingDelegates& rec = call.delegates();
    // Opened after the join, so the entries checked below can come only from the lines sent here.
    LogCapture log;
    // The first line is valid and sets the date to 5. The second offers id 77 with the date x; the
    // failed conversion must keep the 77 out as well, so id 0 and date 5 are what remain.
    call.server().send("NOTIFY-CONFERENCE 1 0 False x False 5\r\nNOTIFY-CONFERENCE 1 77 False x False x");
    // The refused chat id must not reach the delegates. The marker at the end shows that all the
    // lines before it have been read, which the checks for absent callbacks depend on.
    call.server().send("NOTIFY-CHAT-ID \"\"\r\nNOTIFY-ATTENDEE-LAST");
    ASSERT_TRUE(call.runUntil([&] { return rec.count("sessionLastAttendeeUpdated") == 1; }));
    // The id stayed 0, so the second start is a start again, not a restart.
    EXPECT_EQ(rec.count("sessionRestarted"), 0u);
    EXPECT_EQ(call.client()->getConferenceDescriptor()->getConferenceId(), 0u);
    EXPECT_EQ(call.client()->getConferenceDescriptor()->getCreationDateTime(), 5u);
    EXPECT_TRUE(log.contains(Log::FLT, "handleNotifyConference - Failed to cast"));
    EXPECT_TRUE(log.contains(Log::FLT, "Invalid ChatId, handler is stopped!"));
    EXPECT_EQ(rec.count("onChatIdChanged"), 1u);  // the script's own
}

}  // namespace conference_notifications_test
}  // namespace rz
