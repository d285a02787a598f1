// The attendee commands as the fake conference bridge reads them, and the notifications its answers bring back.
#include "MeetingClient.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_meetingclient/rz/AttendeesController.h"
#include "cvn_meetingclient/rz/AttendeesManager.h"
#include "cvn_meetingclient/rz/VoIPController.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/call/MeetingCall.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace rz::attendee_commands_test {

using cvn::testing::FakeConferenceServer;
using cvn::testing::MeetingCall;
using types::SessionId;

// The bridge's options have to be ready when MeetingCall is constructed, and the fixture does that
// in its initializer list, so they are built in a function. Everything but the version keeps its
// default.
FakeConferenceServer::Options bridgeOfVersion(const std::string& version) {
    FakeConferenceServer::Options options;
    options.version = version;
    return options;
}

// Construction does not join. That lets a test add attendees first and then pick a plain or a
// moderator join. gtest makes a new fixture for each test, so no attendee, response code or
// recorded callback carries over.
class AttendeeCommandsTest : public ::testing::Test {
protected:
    // The default version lies above 4.0.189, the first one that gets calling numbers and an
    // unquoted SIP address. A fixture for another version passes its own from its default
    // constructor, since gtest passes no arguments.
    explicit AttendeeCommandsTest(const std::string& version = "4.0.190")
        : call(bridgeOfVersion(version)), server(call.server()), rec(call.delegates()) {}

    // Attendees 7 (speaker) and 8 (listener) are there before the caller, who joins as moderator.
    void joinWithAttendees() {
        server.addAttendee({7, "Ann", "Speaker", "audio", "5550107"});
        server.addAttendee({8, "Bo", "Listener", "audio", "5550108"});
        // The ASSERT macros return from the function they stand in, so this helper has to return
        // void.
        ASSERT_TRUE(call.joinAsModerator());
        controller = call.client()->getAttendeesController();
        ASSERT_TRUE(controller);
        // Known only after the join. Wrapped in SessionId, it names the caller's own leg in
        // commands and callbacks.
        own = server.connectionId();
    }

    // The command's line after its keyword and id, once the bridge has read it; "?" when it never came.
    std::string sentArguments(const std::string& keyword) {
        // A marker that differs from the empty string is needed, because a command without
        // arguments rightly gives "".
        std::string found = "?";
        call.runUntil([&] {
            // Each poll rereads all lines from the start and does not stop at a match, so when a
            // keyword was sent more than once the latest line seen wins.
            for (const std::string& line : server.clientLines()) {
                // The blank belongs to the match: without it "MUTE" would also accept MUTE-SELF
                // and MUTE-GROUP lines.
                if (line.rfind(keyword + " ", 0) != 0) continue;
                // The search starts at the id's first character. For "MUTE-SELF 5 Strict 23" it
                // starts at 10, finds the blank at 11 and leaves "Strict 23". With no blank after
                // the id there are no arguments.
                const size_t blank = line.find(' ', keyword.size() + 1);
                found = blank == std::string::npos ? std::string() : line.substr(blank + 1);
            }
            return found != "?";
        });
        return found;
    }
    // The callbacks since the last clear, leaving out the raw in-call messages, the bundled view and the video
    // channel's reports, which come on their own schedule.
    std::vector<std::string> callbacks() const {
        std::vector<std::string> out;
        for (const auto& c : rec.calls())
            if (c.name != "onRawRTMessageReceived" && c.delegate != "BundledAttendee" && c.delegate != "Video")
                out.push_back(c.text());
        return out;
    }
    // Waits until the expected callbacks appear as one unbroken run in the given order. Others may
    // come before or after the run, but one in between makes it fail, which is why callbacks()
    // filters out those with their own schedule.
    bool told(const std::vector<std::string>& expected) {
        return call.runUntil([&] {
            // One copy per poll: callbacks() returns a new vector each time, and the iterators
            // given to std::search must belong to the same one.
            const std::vector<std::string> got = callbacks();
            return std::search(got.begin(), got.end(), expected.begin(), expected.end()) != got.end();
        });
    }

    // Has to stay ahead of the two references below: members are initialised in declaration order,
    // and both references are taken from this object.
    MeetingCall call;
    FakeConferenceServer& server;
    cvn::testing::RecordingDelegates& rec;
    // Empty until joinWithAttendees() or the test itself fetches it after the join. Being declared
    // after the call, it is released before the call is destroyed.
    boost::shared_ptr<AttendeesController> controller;
    uint32_t own = 0;
};

// All rows run in order in one meeting and build on each other. Attendees 7 and 8 must both have
// asked to talk before qaTalkNext picks 7, which leaves only 8 for qaClearQueue to report. Leaving
// the subconference reports the 3 entered in the row before, and the row dropping 8 stands last
// because earlier rows still use 8. Moving or removing a row can break later ones.
TEST_F(AttendeeCommandsTest, EachCommandReachesTheBridgeAndItsAnswerComesBack) {
    joinWithAttendees();
    const std::string self = std::to_string(own);
    // One command with the line it must produce and the callbacks its answer must bring. The id
    // between keyword and arguments is not part of the row, as it is not compared.
    struct Case {
        std::function<void()> command;
        std::string keyword;
        std::string arguments;
        std::vector<std::string> told;
    };
    // Policy None goes out as "False". A group mute for Listener is sent as Speaker, while a group
    // hold keeps Listener and sends Team as Speaker. In the mute callbacks of these rows the
    // second value is the leg's own mute and the third the moderator's, with 1 for Strict, 2 for
    // Relaxed and 0 for None; the hold callbacks keep the same two apart. CoHost and Panelist come
    // back as role 1, like Moderator, and are told apart by the tags callback raised before it.
    const Case cases[] = {
        {[&] { controller->muteGroup(types::MutePolicy::Strict, types::CallRole::Speaker); },
         "MUTE-GROUP",
         "Strict Speaker",
         {"onAttendeeMuteStateChanged(7,0,1,0,1)"}},
        {[&] { controller->muteGroup(types::MutePolicy::None, types::CallRole::Listener); },
         "MUTE-GROUP",
         "False Speaker",
         {"onAttendeeMuteStateChanged(7,0,0,0,0)"}},
        {[&] { controller->muteGroup(types::MutePolicy::Relaxed, types::CallRole::Moderator); },
         "MUTE-GROUP",
         "Relaxed Moderator",
         {"onAttendeeMuteStateChanged(" + self + ",0,2,0,1)"}},
        // The bridge keeps a group's mute until it is lifted: lifted here, so the own lines below stand alone.
        {[&] { controller->muteGroup(types::MutePolicy::None, types::CallRole::Moderator); },
         "MUTE-GROUP",
         "False Moderator",
         {"onAttendeeMuteStateChanged(" + self + ",0,0,0,0)"}},
        {[&] { controller->holdGroup(true, types::CallRole::Listener); },
         "HOLD-GROUP",
         "True Listener",
         {"onAttendeeHoldStateChanged(8,0,1,1)"}},
        {[&] { controller->holdGroup(false, types::CallRole::Team); },
         "HOLD-GROUP",
         "False Speaker",
         {"onAttendeeHoldStateChanged(7,0,0,0)"}},
        {[&] { controller->holdSelfAttendee(SessionId(own), true, true); },
         "HOLD-SELF",
         "True " + self + " novoice",
         {"onAttendeeHoldStateChanged(" + self + ",1,0,1)"}},
        {[&] { controller->holdSelfAttendee(SessionId(own), false, false); },
         "HOLD-SELF",
         "False " + self,
         {"onAttendeeHoldStateChanged(" + self + ",0,0,0)"}},
        // The own line without and with the voice prompt; another attendee's line with the moderator's mute.
        {[&] { controller->muteSelf(SessionId(own), types::MutePolicy::Strict, true); },
         "MUTE-SELF",
         "Strict " + self + " novoice",
         {"onAttendeeMuteStateChanged(" + self + ",1,0,0,1)"}},
        {[&] { controller->muteSelf(SessionId(own), types::MutePolicy::None, false); },
         "MUTE-SELF",
         "False " + self,
         {"onAttendeeMuteStateChanged(" + self + ",0,0,0,0)"}},
        {[&] { controller->muteAttendee(SessionId(7), types::MutePolicy::Strict); },
         "MUTE",
         "Strict 7",
         {"onAttendeeMuteStateChanged(7,0,1,0,1)"}},
        {[&] { controller->setQAMode(true); }, "QA-MODE", "True", {"sessionQAModeChanged(1)"}},
        {[&] { controller->qaRequestAttendee(SessionId(7), true); },
         "QA-REQUEST",
         "7 True",
         {"onAttendeeQARequestChanged(7,1)"}},
        {[&] { controller->qaRequestAttendee(SessionId(8), true); },
         "QA-REQUEST",
         "8 True",
         {"onAttendeeQARequestChanged(8,1)"}},
        {[&] { controller->qaTalkNext(); },
         "QA-TALK-NEXT",
         "",
         {"onAttendeeQARequestChanged(7,0)", "onAttendeeQATalkChanged(7,1)"}},
        {[&] { controller->qaTalkAttendee(SessionId(7), false); },
         "QA-TALK",
         "7 False",
         {"onAttendeeQATalkChanged(7,0)"}},
        {[&] { controller->qaClearQueue(); }, "QA-CLEAR-QUEUE", "", {"onAttendeeQARequestChanged(8,0)"}},
        {[&] { controller->setLobbyMode(types::LobbyMode::Wait); }, "LOBBY-MODE", "wait", {"sessionLobbyMode(2)"}},
        {[&] { controller->setLobbyMode(types::LobbyMode::Team); }, "LOBBY-MODE", "team", {"sessionLobbyMode(4)"}},
        // Attendees that join waiting in the lobby, then the host's decision on each.
        {[&] {
             server.addAttendee({9, "Cy", "Speaker", "audio", "5550109", true});
             server.addAttendee({10, "Di", "Speaker", "audio", "5550110", true});
             // Both must be waiting before the first decision, since the next row rejects 10. The
             // ASSERT leaves only this lambda; the loop's own checks still run afterwards.
             ASSERT_TRUE(call.runUntil([&] { return server.lobby().size() == 2; }));
             controller->lobbyAdmitAttendee(SessionId(9));
         },
         "LOBBY-ADMIT",
         "9",
         {"onAttendeeLobbyAdmit(9)"}},
        {[&] { controller->lobbyRejectAttendee(SessionId(10)); }, "LOBBY-REJECT", "10", {"onAttendeeLobbyReject(10)"}},
        {[&] { controller->setAttendeeEmoji(SessionId(7), 2); },
         "SET-TELEMOJI",
         "7 2",
         {"onAttendeeReactionChanged(7,2)"}},
        // Quotes, apostrophes and blanks in a name go out as they are.
        {[&] { controller->setAttendeeCustomName(SessionId(7), "Ann \"A\" Lee", "ann@host", false); },
         "SET-CUSTOMNAME",
         "7 '\"Ann \"A\" Lee\"'",
         {"onAttendeeCustomNameChanged(7,Ann \"A\" Lee,0)"}},
        {[&] { controller->setAttendeeCustomName(SessionId(8), "Bo O'Neil", "bo@host", true); },
         "SET-CUSTOMNAME",
         "8 '\"Bo O'Neil\" <sip: bo@host>'",
         {"onAttendeeCustomNameChanged(8,Bo O'Neil,0)"}},
        // A line break would end the command early and start another: it is taken out.
        {[&] { controller->setAttendeeCustomName(SessionId(7), "Ann\r\nDROP 1 8"); },
         "SET-CUSTOMNAME",
         "7 '\"AnnDROP 1 8\"'",
         {"onAttendeeCustomNameChanged(7,AnnDROP 1 8,0)"}},
        {[&] { controller->muteAttendee(SessionId(7), types::MutePolicy::Relaxed); },
         "MUTE",
         "Relaxed 7",
         {"onAttendeeMuteStateChanged(7,0,2,0,1)"}},
        {[&] { controller->muteAttendee(SessionId(7), types::MutePolicy::None); },
         "MUTE",
         "False 7",
         {"onAttendeeMuteStateChanged(7,0,0,0,0)"}},
        {[&] { controller->holdAttendee(SessionId(7), true); },
         "HOLD",
         "True 7",
         {"onAttendeeHoldStateChanged(7,0,1,1)"}},
        {[&] { controller->holdAttendee(SessionId(7), false); },
         "HOLD",
         "False 7",
         {"onAttendeeHoldStateChanged(7,0,0,0)"}},
        {[&] { controller->setAttendeeRole(SessionId(7), types::CallRole::Moderator); },
         "SET-ROLE",
         "7 Moderator",
         {"onAttendeeRoleChanged(7,1)"}},
        {[&] { controller->setAttendeeRole(SessionId(7), types::CallRole::CoHost); },
         "SET-ROLE",
         "7 CoHost",
         {"onAttendeeTagsChanged(7,2)", "onAttendeeRoleChanged(7,1)"}},
        {[&] { controller->setAttendeeRole(SessionId(7), types::CallRole::Panelist); },
         "SET-ROLE",
         "7 Panelist",
         {"onAttendeeTagsChanged(7,4)", "onAttendeeRoleChanged(7,1)"}},
        {[&] { controller->setAttendeeRole(SessionId(7), types::CallRole::Speaker); },
         "SET-ROLE",
         "7 Speaker",
         {"onAttendeeRoleChanged(7,2)"}},
        {[&] { controller->enterSubconferenceAttendee(SessionId(7), 3); },
         "SUBCONFERENCE",
         "7 Attach 3",
         {"onAttendeeSubConferenceEnter(7,3)"}},
        {[&] { controller->leaveSubconferenceAttendee(SessionId(7)); },
         "SUBCONFERENCE",
         "7 Detach",
         {"onAttendeeSubConferenceLeave(7,3)"}},
        {[&] { controller->setAttendeeCallingNumber(SessionId(7), "+1 555\n0107"); },
         "SET-CALLINGNUMBER",
         "7 \"+1 5550107\"",
         {"onAttendeeCallingNumberChanged(7,+1 5550107)"}},
        {[&] { controller->dropAttendee(SessionId(8)); }, "DROP", "8", {"onAttendeeLeft(8)"}},
    };
    // Each row is finished, line and callbacks, before the next begins, so a row's answer cannot
    // be taken for that of its neighbour.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyword + " " + c.arguments);
        // Some rows expect the same callback, such as the two that end with 7 unmuted, so those of
        // earlier rows must not be left to match.
        rec.clear();
        // The count doubles as the index of the next line. The row's command must therefore be the
        // first thing the client sends after this point.
        const size_t before = server.clientLines().size();
        c.command();
        EXPECT_TRUE(call.runUntil([&] { return server.clientLines().size() > before; }));
        // If no line came, at() throws instead of reading past the end.
        const std::string line = server.clientLines().at(before);
        // The leading blank is kept on both sides. For "DROP 41 8" the search starts at 5, finds
        // the blank at 7 and compares " 8". For a command without arguments the line must end
        // right after the id, so a trailing blank would fail.
        const std::string expected = c.arguments.empty() ? std::string() : " " + c.arguments;  // after "KEYWORD id"
        // The offset used below only makes sense when the line starts with this keyword, so a
        // mismatch ends the test here.
        ASSERT_EQ(line.rfind(c.keyword + " ", 0), 0u) << line;
        const size_t blank = line.find(' ', c.keyword.size() + 1);
        EXPECT_EQ(blank == std::string::npos ? std::string() : line.substr(blank), expected);
        EXPECT_TRUE(told(c.told)) << ::testing::PrintToString(callbacks());
    }
    // Had the custom name with the line break been split, its second half would have arrived as a
    // line starting "DROP 1 ". The real drop of attendee 8 passes because its id is a different
    // one.
    for (const std::string& line : server.clientLines()) EXPECT_NE(line.rfind("DROP 1 ", 0), 0u) << line;
}

// Roles the bridge has no word for are refused here; the bridge refuses a role asked by a non-moderator.
TEST_F(AttendeeCommandsTest, RolesOutsideTheFourAndRefusedRolesAreOnlyLogged) {
    // Created before the join so that the warnings raised by the role requests are captured.
    cvn::testing::LogCapture logs;
    server.addAttendee({7, "Ann", "Speaker", "audio", "5550107"});
    // A plain join, not joinAsModerator(): the refusal of the Moderator request below depends on
    // the caller not being a moderator.
    ASSERT_TRUE(call.join());
    controller = call.client()->getAttendeesController();
    const size_t before = server.clientLines().size();
    // Listener and Team are the two roles stopped in the client. The command table above covers
    // the four that are sent: Moderator, CoHost, Panelist and Speaker.
    controller->setAttendeeRole(SessionId(7), types::CallRole::Listener);
    controller->setAttendeeRole(SessionId(7), types::CallRole::Team);
    EXPECT_EQ(server.clientLines().size(), before);
    controller->setAttendeeRole(SessionId(7), types::CallRole::Moderator);
    EXPECT_EQ(sentArguments("SET-ROLE"), "7 Moderator");
    // Compares the whole text, so the second message below passes only when nothing follows
    // "description: ". The count returned converts to true as soon as one line matches.
    const auto logged = [&](const std::string& text) {
        return call.runUntil([&] {
            size_t n = 0;
            for (const auto& line : logs.lines()) n += line.level == Log::WRN && line.text == text;
            return n;
        });
    };
    EXPECT_TRUE(logged("Invalid CallRole specified, setAttendeeRole request ignored"));
    EXPECT_TRUE(logged("AttendeesController::onSetAttendeeRoleResult - request failed with description: "));
    EXPECT_EQ(rec.count("onAttendeeRoleChanged"), 0u);
}

// Per-leg refusals reach the failure callbacks with the bridge's code; codes outside 1 to 5 become 255; commands
// still waiting when the meeting ends fail with 255.
TEST_F(AttendeeCommandsTest, RefusedLegCommandsReachTheirFailureCallbacks) {
    cvn::testing::LogCapture logs;
    joinWithAttendees();
    // The codes are set only now, after the join and before the commands they apply to. 3, 4 and 2
    // are passed on as they are, while 9 lies outside 1 to 5 and comes back as 255.
    server.setResponseCode("DROP", 3);
    server.setResponseCode("HOLD", 4);
    server.setResponseCode("SET-CUSTOMNAME", 9);
    server.setResponseCode("SET-CALLINGNUMBER", 2);
    controller->dropAttendee(SessionId(7));
    controller->holdAttendee(SessionId(8), true);
    controller->setAttendeeCustomName(SessionId(7), "X");
    controller->setAttendeeCallingNumber(SessionId(8), "555");
    // One unbroken run is expected, so the four failures must be told in the order the commands
    // were sent.
    EXPECT_TRUE(told({"onAttendeeDropFailed(7,3)", "onAttendeeHoldFailed(8,4)", "onAttendeeSetCustomNameFailed(7,255)",
                      "onAttendeeSetCallingNumberFailed(8,2)"}))
        << ::testing::PrintToString(callbacks());
    // A refused drop is told through its callback without a log line naming its result handler,
    // whereas the refused calling number is also logged.
    for (const auto& line : logs.lines()) EXPECT_EQ(line.text.find("onDropAttendeeResult"), std::string::npos);
    bool numberLogged = false;
    // Matches only the start of the message, leaving open the description after the result.
    for (const auto& line : logs.lines())
        numberLogged |= line.text.find("AttendeesController::onSetCallingNumber - request failed with result=2") == 0;
    EXPECT_TRUE(numberLogged);

    rec.clear();
    // With the answers held back the mute stays pending. No response code is set for MUTE, so the
    // 255 below comes from the meeting's end and not from the bridge.
    server.holdResponses(true);
    controller->muteAttendee(SessionId(7), types::MutePolicy::Strict);
    // Waiting until the bridge has read the command makes sure it is pending when the meeting is
    // terminated.
    EXPECT_EQ(sentArguments("MUTE"), "Strict 7");
    server.terminate();
    // The client asks for the cleanup and the test carries it out, so cleanUp() waits for that
    // request.
    ASSERT_TRUE(call.runUntil([&] { return rec.count("sessionCleanUpRequired") > 0; }));
    call.client()->cleanUp();
    EXPECT_TRUE(told({"onAttendeeMuteFailed(7,255)"})) << ::testing::PrintToString(callbacks());
}

// Calling numbers go out only to bridges from 4.0.189 on, versions compared by their numbers.
TEST(AttendeeCallingNumberTest, OnlyFromBridge4_0_189) {
    // 4.0.2 is the telling row: compared as text it would sort after 4.0.189, but as numbers 2 is
    // below 189 and nothing may be sent. 188 and 189 sit on either side of the limit. The version
    // is fixed when the call is made, so each row builds its own call instead of using the
    // fixture.
    for (const auto& [version, sent] : std::vector<std::pair<std::string, bool>>{
             {"4.0.2", false}, {"4.0.188", false}, {"4.0.189", true}, {"4.0.190", true}}) {
        SCOPED_TRACE(version);
        MeetingCall call(bridgeOfVersion(version));
        call.server().addAttendee({7, "Ann", "Speaker", "audio", "5550107"});
        ASSERT_TRUE(call.join());
        call.client()->getAttendeesController()->setAttendeeCallingNumber(SessionId(7), "555");
        // Serves as a marker. It is sent after the calling number, so once the bridge has read it
        // an earlier SET-CALLINGNUMBER would have arrived too, and its absence can be checked
        // without a timeout.
        call.client()->getAttendeesController()->qaRequestAttendee(SessionId(7), true);
        ASSERT_TRUE(call.runUntil([&] { return call.server().clientSent("QA-REQUEST "); }));
        EXPECT_EQ(call.server().clientSent("SET-CALLINGNUMBER "), sent);
    }
}

// Notification scripts: the per-leg view and the participant view, in the order the store and the controller
// raise them.
TEST_F(AttendeeCommandsTest, NotificationScriptsGiveBothViewsInOrder) {
    cvn::testing::LogCapture logs;
    joinWithAttendees();
    // Unlike callbacks(), this keeps the bundled view. "A:" marks a callback for a single leg and
    // "B:" one for the participant, which may consist of several legs.
    const auto views = [&] {
        std::vector<std::string> out;
        for (const auto& c : rec.calls())
            if (c.delegate == "Attendee" || c.delegate == "BundledAttendee")
                out.push_back((c.delegate == "Attendee" ? "A:" : "B:") + c.text());
        return out;
    };
    // Runs one step and compares everything it raised, not just a run within it, so a surplus
    // callback fails as well as a missing one.
    const auto script = [&](const std::function<void()>& act, const std::vector<std::string>& expected) {
        rec.clear();
        act();
        EXPECT_TRUE(call.runUntil([&] { return views().size() >= expected.size(); }));
        // The condition is never met, so the loop runs on for the full 50 ms and lets surplus
        // callbacks arrive. For a script that expects nothing, this is the only time it gets.
        call.runUntil([] { return false; }, std::chrono::milliseconds(50));
        EXPECT_EQ(views(), expected);
    };
    using FA = FakeConferenceServer::Attendee;
    FA pc{20, "Pc", "Speaker", "audio", "5550120"};
    pc.audioKey = 0;
    // With key -1 and origin "Other" the participant view tells the leg as joined and left at
    // once, while the per-leg view keeps it as joined.
    FA hidden{21, "Hidden", "Speaker", "audio", "5550121"};
    hidden.audioKey = -1;
    hidden.origin = "Other";
    // This leg and pc2 below share key 30, which makes them two legs of one participant.
    FA phone{22, "Phone", "Speaker", "audio", "5550122"};
    phone.audioKey = 30;
    phone.origin = "Other";
    FA pc2{23, "Pc2", "Speaker", "audio", "5550123"};
    pc2.audioKey = 30;
    // In the join scripts the participant view is told before the per-leg view. In the mute script
    // further down, the per-leg callback comes first.
    script([&] { server.addAttendee(pc); }, {"B:onAttendeeJoined(20)", "A:onAttendeeJoined(20)"});
    script([&] { server.addAttendee(hidden); },
           {"B:onAttendeeJoined(21)", "B:onAttendeeLeft(21)", "A:onAttendeeJoined(21)"});
    script([&] { server.addAttendee(phone); }, {"B:onAttendeeJoined(22)", "A:onAttendeeJoined(22)"});
    // The participant's main leg changes from 22 to 23. To the bundled view this is one leaving
    // and another joining, followed by media, mute and Q&A state again under the new id. The
    // per-leg view only sees 23 join; 22 is still there.
    script([&] { server.addAttendee(pc2); },
           {"B:onAttendeeLeft(22)", "B:onAttendeeJoined(23)", "B:onAttendeeMediaChanged(23,1)",
            "B:onAttendeeMuteStateChanged(23,2,2,0,0)", "B:onAttendeeQARequestChanged(23,0)",
            "B:onAttendeeQATalkChanged(23,0)", "A:onAttendeeJoined(23)"});
    // The telephone leg mutes itself: the computer leg is asked to follow.
    // The telephone leg mutes itself: the computer leg is asked to follow, and the bridge's answer mutes it.
    script([&] { server.send("NOTIFY-MUTE Strict False False True 22"); },
           {"A:onAttendeeMuteStateChanged(22,1,0,0,1)", "B:onAttendeeMuteStateChanged(23,1,0,0,1)",
            "A:onAttendeeMuteStateChanged(23,1,0,0,1)", "B:onAttendeeMuteStateChanged(23,1,0,0,1)"});
    // No test code asked for this command: the client sent it by itself on the notification for
    // leg 22. It explains why the participant's mute was told twice above, once for the telephone
    // leg and once for the computer leg's answer.
    EXPECT_EQ(sentArguments("MUTE-SELF"), "Strict 23");
    // The way back: with 23 gone, 22 represents the participant again. Here the joining is told
    // before the leaving, the reverse of the takeover above.
    script([&] { server.dropAttendee(23); },
           {"B:onAttendeeJoined(22)", "B:onAttendeeQARequestChanged(22,0)", "B:onAttendeeQATalkChanged(22,0)",
            "B:onAttendeeLeft(23)", "A:onAttendeeLeft(23)"});
    // A second join line for a leg already present is taken as a replacement: the participant view
    // tells a leaving and a joining, the per-leg view only the joining.
    script([&] { server.send(server.joinLine(pc, false)); },
           {"B:onAttendeeLeft(20)", "B:onAttendeeJoined(20)", "A:onAttendeeJoined(20)"});
    // Leg 99 never joined, so no callback may come; the single warning counted below is the only
    // trace.
    script([&] { server.send("NOTIFY-DROP 99 - Hangup"); }, {});
    size_t warnings = 0;
    for (const auto& line : logs.lines()) warnings += line.level == Log::WRN && line.text == "Attendee 99 is not found";
    EXPECT_EQ(warnings, 1u);
}

// A level the voice engine reads for a leg lands on its record and reaches both views; a telephone leg's level is
// told for its participant's main leg.
TEST_F(AttendeeCommandsTest, SpeakerLevelsReachBothViews) {
    // Its audio key is the id of attendee 7, so it becomes the telephone leg of that participant,
    // with 7 as the main leg.
    FakeConferenceServer::Attendee phone{9, "Phone", "Speaker", "audio", "5550109"};
    phone.origin = "Other";
    phone.audioKey = 7;
    server.addAttendee(phone);
    joinWithAttendees();
    const auto voip = call.client()->getVoIPController();
    ASSERT_TRUE(voip);
    rec.clear();
    // The order matters for the record checks at the end: the participant first gets 40 from leg 7
    // and then 25 from leg 9, so 25 must remain. No leg 99 exists, and the expected list holds
    // nothing for it.
    voip->onActiveSpeakerUpdated(7, 40);
    voip->onActiveSpeakerUpdated(9, 25);
    voip->onActiveSpeakerUpdated(99, 5);
    // Both delegates raise this callback under the same name, so only the prefix tells the views
    // apart.
    const auto levels = [&] {
        std::vector<std::string> out;
        for (const auto& c : rec.callsNamed("onAttendeeActiveSpeakerUpdated"))
            out.push_back((c.delegate == "Attendee" ? "A:" : "B:") + c.text());
        return out;
    };
    const std::vector<std::string> expected = {
        "A:onAttendeeActiveSpeakerUpdated(7,40)", "B:onAttendeeActiveSpeakerUpdated(7,40)",
        "A:onAttendeeActiveSpeakerUpdated(9,25)", "B:onAttendeeActiveSpeakerUpdated(7,25)"};
    EXPECT_TRUE(call.runUntil([&] { return levels().size() >= expected.size(); }));
    EXPECT_EQ(levels(), expected);
    const auto store = call.client()->getAttendeesManager();
    EXPECT_EQ(store->getAttendee(SessionId(9))->getSpeakerLevel(), 25u);
    EXPECT_TRUE(store->getAttendee(SessionId(7))->isActive());
    // Looking up the participant record by the telephone leg's id gives the level stored last, 25,
    // and no longer the 40 from leg 7.
    EXPECT_EQ(store->getAbstractAttendee(SessionId(9))->getSpeakerLevel(), 25u)
        << "the telephone leg's level lands on the main leg";
}

// The voice engine's levels, device checks, ringing end and record errors reach the VoIP delegate unchanged.
TEST_F(AttendeeCommandsTest, TheVoiceEnginesNoticesReachTheVoIPDelegate) {
    joinWithAttendees();
    const auto voip = call.client()->getVoIPController();
    ASSERT_TRUE(voip);
    rec.clear();
    // The expected text is the callback as the recorder prints it, with a bool shown as 1 or 0.
    struct Case {
        std::function<void()> raise;
        std::string seen;
    };
    const Case cases[] = {
        {[&] { voip->onVolumeLevelsUpdated(30, 70); }, "voipVolumeLevelsUpdated(30,70)"},
        {[&] { voip->onSpeechLevelsUpdated(4, 9); }, "voipSpeechLevelsUpdated(4,9)"},
        {[&] { voip->onPlayoutDeviceChecked(1, 55, true); }, "voipPlayoutDeviceChecked(1,55,1)"},
        {[&] { voip->onRecordDeviceChecked(2, 12); }, "voipRecordDeviceChecked(2,12)"},
        {[&] { voip->onAudioRingingTerminated(true); }, "voipAudioRingingTerminated(1)"},
        {[&] { voip->onRecordDeviceInitError(-3); }, "voipRecordDeviceInitError(-3)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seen);
        // Takes the callback's name from the expected text: "voipVolumeLevelsUpdated(30,70)" gives
        // "voipVolumeLevelsUpdated".
        const std::string name = c.seen.substr(0, c.seen.find('('));
        // Waiting for the count to grow past this value keeps an earlier callback of the same name
        // from satisfying the row. It also guarantees that calls.back() below has an element.
        const size_t before = rec.count(name);
        c.raise();
        ASSERT_TRUE(call.runUntil([&] { return rec.count(name) > before; }));
        const auto calls = rec.callsNamed(name);
        EXPECT_EQ(calls.back().delegate, "VoIP");
        EXPECT_EQ(calls.back().text(), c.seen);
    }
}

// The store's choice on its 5 s timer leaves the local leg out unless asked to include it, even when it scores
// highest.
TEST_F(AttendeeCommandsTest, TheActiveSpeakerLeavesTheLocalLegOut) {
    joinWithAttendees();
    const auto store = call.client()->getAttendeesManager();
    store->announceActiveSpeaker(true, false);
    store->onAttendeeActiveSpeakerUpdated({{7u, 50}});
    store->onAttendeeActiveSpeakerUpdated({{own, 50}});
    // The choice is made on the 5 s timer and not when a level arrives, so 8 s leaves room for one
    // full period.
    EXPECT_TRUE(
        call.runUntil([&] { return store->getActiveSpeakerAttendee() == SessionId(7); }, std::chrono::seconds(8)));
    // Switching the announcements off also clears the choice, and does so at once: the next line
    // checks it without waiting.
    store->announceActiveSpeaker(false, false);
    EXPECT_EQ(store->getActiveSpeakerAttendee(), SessionId());
}

// Seven of the eight calls send nothing for an empty id. Only the emoji command still goes out,
// with 0 in place of the leg.
TEST_F(AttendeeCommandsTest, EmptySessionIdSendsOnlyTheCommandsThatNameNoLeg) {
    joinWithAttendees();
    const size_t before = server.clientLines().size();
    controller->holdSelfAttendee(SessionId(), true, false);
    controller->muteSelf(SessionId(), types::MutePolicy::Strict, false);
    controller->muteAttendee(SessionId(), types::MutePolicy::Strict);
    controller->setAttendeeCustomName(SessionId(), "Ann", "", false);
    controller->dropAttendee(SessionId());
    controller->holdAttendee(SessionId(), true);
    controller->setAttendeeCallingNumber(SessionId(), "555");
    controller->setAttendeeEmoji(SessionId(), 1);
    // The emoji command was issued last, so once the bridge has read it, lines from the calls
    // before it would be in the list too, and the count below can be exact.
    EXPECT_EQ(sentArguments("SET-TELEMOJI"), "0 1");
    const std::vector<std::string> lines = server.clientLines();
    ASSERT_EQ(lines.size(), before + 1) << ::testing::PrintToString(lines);
}

TEST_F(AttendeeCommandsTest, RefusalsAreOnlyLogged) {
    cvn::testing::LogCapture logs;
    joinWithAttendees();
    server.setResponseCode("HOLD-SELF", 3);
    controller->setLobbyMode(types::LobbyMode::Unknown);  // no mode word: the bridge refuses it
    controller->holdSelfAttendee(SessionId(own), true, false);
    // Empty means that the command did go out with nothing after its id; had it not been sent, the
    // result would be "?".
    EXPECT_EQ(sentArguments("LOBBY-MODE"), "");
    // Looks for the text anywhere in the line, so the description behind it does not matter.
    const auto logged = [&](const std::string& text) {
        return call.runUntil([&] {
            for (const auto& line : logs.lines())
                if (line.level == Log::WRN && line.text.find(text) != std::string::npos) return true;
            return false;
        });
    };
    EXPECT_TRUE(logged("AttendeesController::onSetLobbyModeResult - request failed with description: "));
    // The refusal of a self-hold is logged under the name of the ordinary hold's handler.
    EXPECT_TRUE(logged("AttendeesController::onHoldAttendeeResult - request failed with result=3 and description: "));
    // The self-hold names a leg: its refusal is also told.
    EXPECT_TRUE(told({"onAttendeeHoldFailed(" + std::to_string(own) + ",3)"})) << ::testing::PrintToString(callbacks());
    // Both counts must be zero: the refused hold may not show up as a failed drop or mute.
    EXPECT_EQ(rec.count("onAttendeeDropFailed") + rec.count("onAttendeeMuteFailed"), 0u);
}

// A refused mute is logged and also told as a failed mute of that leg.
TEST_F(AttendeeCommandsTest, RefusedMutesAreLoggedAndToldAsFailed) {
    cvn::testing::LogCapture logs;
    joinWithAttendees();
    // Two different codes show that each refusal reaches the leg its own command named: 3 the
    // caller's, 5 attendee 7.
    server.setResponseCode("MUTE-SELF", 3);
    server.setResponseCode("MUTE", 5);
    controller->muteSelf(SessionId(own), types::MutePolicy::Strict, false);
    controller->muteAttendee(SessionId(7), types::MutePolicy::Strict);
    EXPECT_TRUE(call.runUntil([&] { return rec.count("onAttendeeMuteFailed") == 2; }))
        << ::testing::PrintToString(callbacks());
    EXPECT_TRUE(told({"onAttendeeMuteFailed(" + std::to_string(own) + ",3)", "onAttendeeMuteFailed(7,5)"}))
        << ::testing::PrintToString(callbacks());
    EXPECT_EQ(rec.count("onAttendeeMuteStateChanged"), 0u) << "a refused mute changes nothing";
    // Each refused mute logs one warning under its own handler with its own code, so exactly two
    // lines may match.
    size_t warnings = 0;
    for (const auto& line : logs.lines())
        warnings += line.level == Log::WRN &&
                    (line.text.find("AttendeesController::onMuteSelfResult - request failed with result=3 and "
                                    "description: ") != std::string::npos ||
                     line.text.find("AttendeesController::onMuteAttendeeResult - request failed with result=5 and "
                                    "description: ") != std::string::npos);
    EXPECT_EQ(warnings, 2u);
}

// The same helpers against a bridge just below the 4.0.189 limit.
class OlderBridgeAttendeeCommandsTest : public AttendeeCommandsTest {
protected:
    OlderBridgeAttendeeCommandsTest() : AttendeeCommandsTest("4.0.188") {}
};

TEST_F(OlderBridgeAttendeeCommandsTest, SipAddressIsQuotedForBridgesBefore4_0_189) {
    joinWithAttendees();
    controller->setAttendeeCustomName(SessionId(8), "Bob", "bo@host", true);
    // Bridges from 4.0.189 on get the address bare, as in the command table: <sip: bo@host>. Only
    // the address is treated differently; the quotes around the name are the same.
    EXPECT_EQ(sentArguments("SET-CUSTOMNAME"), "8 '\"Bob\" <sip: \"bo@host\">'");
    EXPECT_TRUE(told({"onAttendeeCustomNameChanged(8,Bob,0)"})) << ::testing::PrintToString(callbacks());
}

// Leaving the meeting: a participant that is the caller alone stops its call; one bundled with a telephone leg drops
// that leg and ends the call only when the bridge reports the leg gone.
TEST_F(AttendeeCommandsTest, StopMeetingSessionStopsTheCallOfALoneParticipant) {
    joinWithAttendees();
    controller->stopMeetingSession();
    // Checks the count first, as the end may already have been told by the time
    // stopMeetingSession() returns.
    EXPECT_TRUE(rec.count("sessionEnded") > 0 || call.runUntil([&] { return rec.count("sessionEnded") > 0; }))
        << ::testing::PrintToString(callbacks());
    EXPECT_FALSE(server.clientSent("DROP "));
}

TEST_F(AttendeeCommandsTest, StopMeetingSessionOfABundleDropsItsTelephoneLegFirst) {
    FakeConferenceServer::Attendee phone{9, "Phone", "Speaker", "audio", "5550109"};
    phone.origin = "Other";
    server.addAttendee(phone);
    joinWithAttendees();
    // The caller's computer leg has no voice of its own; the telephone leg joins its participant.
    server.send("NOTIFY-SET_MEDIA " + std::to_string(own) + " -");
    // The caller's id serves as the audio key that ties leg 9 to the caller's participant.
    server.associate(9, static_cast<int32_t>(own));
    // The client has to know of the bundle before the stop below; otherwise it would still take
    // the caller for a lone participant and end the call directly.
    ASSERT_TRUE(call.runUntil([&] {
        auto leg = call.client()->getAttendeesManager()->getAbstractAttendee(SessionId(9));
        return leg && leg->getAudioKey() == types::AudioKey(own);
    }));
    rec.clear();
    // A refused drop leaves the call as it is.
    server.setResponseCode("DROP", 3);
    controller->stopMeetingSession();
    // The drop names the telephone leg, not the caller's own.
    EXPECT_EQ(sentArguments("DROP"), "9");
    EXPECT_TRUE(told({"onAttendeeDropFailed(9,3)"})) << ::testing::PrintToString(callbacks());
    EXPECT_EQ(rec.count("sessionEnded"), 0u);
    // The bridge carries the drop out: the call ends on the leg's NOTIFY-DROP.
    server.setResponseCode("DROP", 0);
    controller->stopMeetingSession();
    // The recorder was not cleared after the refused attempt, but no sessionEnded had been counted
    // by then, so this one comes from the second stop.
    EXPECT_TRUE(call.runUntil([&] { return rec.count("sessionEnded") > 0; })) << ::testing::PrintToString(callbacks());
    EXPECT_TRUE(told({"onAttendeeLeft(9)"})) << ::testing::PrintToString(callbacks());
}

}  // namespace rz::attendee_commands_test
