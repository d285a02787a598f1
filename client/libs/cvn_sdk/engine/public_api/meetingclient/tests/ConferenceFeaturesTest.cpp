// The chat, broadcast, breakout-room and retained-call features over a session in a call with the fake conference
// bridge: each operation's trace line, the line the bridge reads, and the defaults once the session has gone.
#include "ProxyFeatureTesting.h"
#include "cvn_meetingclient/rz/meeting/MeetingAdvancedCallFeature.h"
#include "cvn_meetingclient/rz/meeting/MeetingBroadcastFeature.h"
#include "cvn_meetingclient/rz/meeting/MeetingChatFeature.h"
#include "cvn_meetingclient/rz/meeting/SubConferenceFeature.h"

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace cvn::testing {
namespace {

using rz::types::SessionId;

// A command line without its command id: "KEYWORD args".
std::string withoutCommandId(const std::string& line) {
    std::istringstream in(line);
    std::string keyword, id;
    in >> keyword >> id;
    std::string rest;
    std::getline(in, rest);
    if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) return line;
    return keyword + rest;
}

class ConferenceFeaturesTest : public ProxyFeatureTest {
protected:
    // The client's lines from `from` on, without their command ids.
    std::vector<std::string> sentSince(size_t from) const {
        const std::vector<std::string> lines = server.clientLines();
        std::vector<std::string> out;
        for (size_t i = from; i < lines.size(); ++i) out.push_back(withoutCommandId(lines[i]));
        return out;
    }
    // Waits until the client has sent a line with the keyword after `from`; the shapes from `from` on.
    std::vector<std::string> awaitSent(size_t from, const std::string& keyword) {
        std::vector<std::string> got;
        eventually([&] {
            got = sentSince(from);
            return std::any_of(got.begin(), got.end(), [&](const std::string& l) { return l.rfind(keyword, 0) == 0; });
        });
        return got;
    }
    rz::types::CallId primaryCall() {
        rz::types::CallId id = rz::types::EMPTY_CALL_ID;
        onSdkThread([&] { id = session->meetingClientForTesting()->getPrimaryCallID(); });
        return id;
    }
    static size_t linesWith(const LogCapture& logs, const std::string& text) {
        size_t n = 0;
        for (const CapturedLine& line : logs.lines()) n += line.text.find(text) != std::string::npos;
        return n;
    }
};

struct ForwardedCommandCase {
    std::function<void()> action;
    std::string trace;  // the whole trace line; empty for none
    std::string line;   // the bridge's first line with this keyword after the action, without its command id
};

// Chat: the text travels to the bridge, and the trace shows the mask in its place.
TEST_F(ConferenceFeaturesTest, ChatSendsAreTracedMaskedAndReachTheBridge) {
    ASSERT_NO_FATAL_FAILURE(join());
    rz::meeting::MeetingChatFeature* chat = proxy->chat();
    ASSERT_TRUE(chat);
    struct Case {
        std::function<unsigned()> send;
        std::string trace;
        std::string line;
    };
    const std::string b64 = FakeConferenceServer::base64Encode("secret words");
    const Case cases[] = {
        {[&] { return chat->sendPrivateMessage(SessionId(7), "secret words"); },
         "[SDK][API][Chat] sendPrivateMessage 7 *** ", "CHAT-SEND 7 " + b64},
        {[&] { return chat->sendBroadcastMessage(1, "secret words"); }, "[SDK][API][Chat] sendBroadcastMessage 1 *** ",
         "CHAT-SEND Moderator " + b64},
        {[&] { return chat->sendRoomMessage(3, "secret words"); }, "[SDK][API][Chat] sendRoomMessage 3 *** ",
         "CHAT-SEND SC:3 " + b64},
        {[&] { return chat->sendRoomMessage(-1, "secret words"); }, "[SDK][API][Chat] sendRoomMessage -1 *** ",
         "CHAT-SEND SC:-1 " + b64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        LogCapture logs;
        const size_t before = server.clientLines().size();
        const unsigned id = c.send();
        EXPECT_NE(id, 0u);
        EXPECT_EQ(awaitSent(before, "CHAT-SEND"), std::vector<std::string>{c.line});
        EXPECT_TRUE(server.clientSent("CHAT-SEND " + std::to_string(id) + " ")) << "the answer names the line";
        EXPECT_EQ(traces(logs), std::vector<std::string>{c.trace});
        EXPECT_EQ(linesWith(logs, "secret words"), 0u);
        EXPECT_EQ(linesWith(logs, b64), 0u);
    }
}

// Broadcast: the players' commands as the bridge reads them; only the name is traced, never the password.
TEST_F(ConferenceFeaturesTest, BroadcastActionsReachThePlayers) {
    ASSERT_NO_FATAL_FAILURE(join());
    server.setPlayerDuration(300);
    rz::meeting::MeetingBroadcastFeature* broadcast = proxy->broadcast();
    ASSERT_TRUE(broadcast);
    const ForwardedCommandCase cases[] = {
        {[&] { broadcast->startRecording("https://r.test/a.mp3", false, "qwerty", "5"); },
         "[SDK][API][Broadcast] startRecording ", "RP_OPEN http://r.test/a.g722?pswd=cXdlcnR5&id=5 "},
        {[&] { broadcast->pauseRecording(); }, "[SDK][API][Broadcast] pauseRecording ", "RP_PAUSE"},
        {[&] { broadcast->playRecording(); }, "[SDK][API][Broadcast] playRecording ", "RP_PLAY"},
        {[&] { broadcast->seekRecording(10); }, "[SDK][API][Broadcast] seekRecording ", "RP_SEEK 10"},
        {[&] { broadcast->startPresentation("https://p.test/deck", "1"); }, "[SDK][API][Broadcast] startPresentation ",
         "PP_OPEN"},
        {[&] { broadcast->showPresentationPage("2"); }, "[SDK][API][Broadcast] showPresentationPage ", "PP_SHOW 2"},
    };
    for (const ForwardedCommandCase& c : cases) {
        SCOPED_TRACE(c.trace);
        LogCapture logs;
        const size_t before = server.clientLines().size();
        c.action();
        const std::string keyword = c.line.substr(0, c.line.find(' '));
        const std::vector<std::string> sent = awaitSent(before, keyword);
        const auto found =
            std::find_if(sent.begin(), sent.end(), [&](const std::string& l) { return l.rfind(keyword, 0) == 0; });
        ASSERT_NE(found, sent.end()) << ::testing::PrintToString(sent);
        EXPECT_EQ(found->rfind(c.line, 0), 0u) << *found;
        EXPECT_EQ(traces(logs), std::vector<std::string>{c.trace});
        EXPECT_EQ(linesWith(logs, "qwerty"), 0u);
    }
    EXPECT_TRUE(eventually([&] { return broadcast->getRecordingDuration() == 300; }));
    EXPECT_TRUE(eventually([&] { return broadcast->getRecordingProgress() == 10u; }));
    // The players keep what the bridge answered, which may come after the lines went out.
    EXPECT_TRUE(eventually([&] { return !broadcast->getResourceAudioUrl().empty(); }));
    EXPECT_EQ(broadcast->getResourceVizianoUrl(), "") << "opened without the video stream";
    EXPECT_TRUE(eventually([&] { return broadcast->getPresentationUrl() == "https://p.test/deck?id=1"; }))
        << broadcast->getPresentationUrl();
    EXPECT_TRUE(eventually([&] { return broadcast->getState() != rz::types::BroadcasterState::Idle; }));
    EXPECT_TRUE(eventually([&] { return broadcast->getOwnerId() == session->getClientId(); }));

    // One stop ends both players, the recording first.
    LogCapture logs;
    const size_t before = server.clientLines().size();
    broadcast->stop();
    std::vector<std::string> stops;
    eventually([&] {
        stops.clear();
        const std::vector<std::string> lines = server.clientLines();
        for (size_t i = before; i < lines.size(); ++i)
            if (const std::string& l = lines[i]; l.rfind("RP_STOP ", 0) == 0 || l.rfind("PP_STOP ", 0) == 0)
                stops.push_back(withoutCommandId(l));
        return stops.size() >= 2;
    });
    EXPECT_EQ(stops, (std::vector<std::string>{"RP_STOP", "PP_STOP"}));
    EXPECT_EQ(traces(logs), std::vector<std::string>{"[SDK][API][Broadcast] stop "});
}

// Breakout rooms: counts, room sets and timeouts as the bridge reads them.
TEST_F(ConferenceFeaturesTest, RoomRequestsReachTheBridge) {
    ASSERT_NO_FATAL_FAILURE(join());
    rz::meeting::SubConferenceFeature* rooms = proxy->subconference();
    ASSERT_TRUE(rooms);
    const ForwardedCommandCase cases[] = {
        {[&] { rooms->createRooms(3); }, "[SDK][API][Rooms] createRooms 3 ", "SUBCONFERENCE-ROOMS +3"},
        {[&] {
             rooms->updateRooms({1, 2});
         },
         "[SDK][API][Rooms] updateRooms ", "SUBCONFERENCE-ROOMS 12"},
        {[&] { rooms->closeAllRooms(); }, "[SDK][API][Rooms] closeAllRooms ", "SUBCONFERENCE-ROOMS -"},
        {[&] { rooms->setRoomTimeout(2, 300, true); }, "[SDK][API][Rooms] setRoomTimeout 2 300 1 ",
         "SET-TIMER 300 SUBCONF-ROOM-CLOSE 2"},
        {[&] { rooms->setRoomTimeout(2, 45, false); }, "[SDK][API][Rooms] setRoomTimeout 2 45 0 ",
         "SET-TIMER 45 SUBCONF-STOP 2"},
        // A negative count is not checked here: it reaches the meeting client as the same int.
        {[&] { rooms->createRooms(-1); }, "[SDK][API][Rooms] createRooms -1 ", "SUBCONFERENCE-ROOMS +-1"},
    };
    for (const ForwardedCommandCase& c : cases) {
        SCOPED_TRACE(c.trace);
        LogCapture logs;
        const size_t before = server.clientLines().size();
        c.action();
        const std::string keyword = c.line.substr(0, c.line.find(' '));
        EXPECT_EQ(awaitSent(before, keyword), std::vector<std::string>{c.line});
        EXPECT_EQ(traces(logs), std::vector<std::string>{c.trace});
    }
}

// Retained calls: the list, the retain and the hang-up of one call, none of them traced.
TEST_F(ConferenceFeaturesTest, RetainedCallsAreListedKeptAndHungUpUntraced) {
    ASSERT_NO_FATAL_FAILURE(join());
    rz::meeting::MeetingAdvancedCallFeature* calls = proxy->advancedCall();
    ASSERT_TRUE(calls);
    const rz::types::CallId call = primaryCall();
    LogCapture logs;
    EXPECT_FALSE(calls->hasRetainedCalls());
    EXPECT_TRUE(calls->retainedCalls().empty());
    EXPECT_TRUE(calls->retainCall(call));
    EXPECT_TRUE(eventually([&] { return calls->retainedCalls() == std::vector<rz::types::CallId>{call}; }));
    EXPECT_TRUE(calls->hasRetainedCalls());
    calls->hangupCall(call);
    sdkThreadIdle();
    EXPECT_EQ(linesWith(logs, "[rz][advanced] hangupCall cid = " + std::to_string(call)), 1u);
    EXPECT_TRUE(traces(logs).empty()) << ::testing::PrintToString(traces(logs));
}

// Closing the proxy hangs the calls up once, before the meeting is stopped, when the retained-call feature exists;
// without it nothing is hung up.
class ClosingWithRetainedCallFeatureTest : public ConferenceFeaturesTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ClosingWithRetainedCallFeatureTest, HangsUpOnceBeforeTheStop) {
    const bool requested = GetParam();
    ASSERT_NO_FATAL_FAILURE(join());
    const rz::types::CallId call = primaryCall();
    if (requested) {
        ASSERT_TRUE(proxy->advancedCall());
    }
    LogCapture logs;
    EXPECT_TRUE(proxy->close());
    ASSERT_TRUE(eventually([&] { return linesWith(logs, "stopActiveCall") > 0; }));
    sdkThreadIdle();
    // The meeting's stop hangs up the primary call itself; what the feature adds comes before it.
    size_t before = 0;
    for (const CapturedLine& line : logs.lines()) {
        if (line.text.find("stopActiveCall") != std::string::npos) break;
        before += line.text == "[rz][advanced] hangupCall cid = " + std::to_string(call);
    }
    EXPECT_EQ(before, requested ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Feature, ClosingWithRetainedCallFeatureTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Requested" : "NeverRequested";
                         });

// Once the session has gone each operation answers its default; the traced ones still write their lines.
TEST_F(ConferenceFeaturesTest, WithoutSessionEachOperationAnswersItsDefault) {
    ASSERT_NO_FATAL_FAILURE(join());
    rz::meeting::MeetingChatFeature* chat = proxy->chat();
    rz::meeting::MeetingBroadcastFeature* broadcast = proxy->broadcast();
    rz::meeting::SubConferenceFeature* rooms = proxy->subconference();
    rz::meeting::MeetingAdvancedCallFeature* calls = proxy->advancedCall();
    dropSession();
    struct Case {
        std::function<bool()> answersDefault;
        std::string trace;  // the whole line; empty for none
    };
    const Case cases[] = {
        {[&] { return chat->sendPrivateMessage(SessionId(7), "hi") == 0u; },
         "[SDK][API][Chat] sendPrivateMessage 7 *** "},
        {[&] { return chat->sendBroadcastMessage(7, "hi") == 0u; }, "[SDK][API][Chat] sendBroadcastMessage 7 *** "},
        {[&] { return chat->sendRoomMessage(2, "hi") == 0u; }, "[SDK][API][Chat] sendRoomMessage 2 *** "},
        {[&] { return broadcast->startRecording("u", true, "p", "i"), true; }, "[SDK][API][Broadcast] startRecording "},
        {[&] { return broadcast->playRecording(), true; }, "[SDK][API][Broadcast] playRecording "},
        {[&] { return broadcast->pauseRecording(), true; }, "[SDK][API][Broadcast] pauseRecording "},
        {[&] { return broadcast->seekRecording(3), true; }, "[SDK][API][Broadcast] seekRecording "},
        {[&] { return broadcast->startPresentation("u", "i"), true; }, "[SDK][API][Broadcast] startPresentation "},
        {[&] { return broadcast->showPresentationPage("p"), true; }, "[SDK][API][Broadcast] showPresentationPage "},
        {[&] { return broadcast->stop(), true; }, "[SDK][API][Broadcast] stop "},
        {[&] {
             return broadcast->getRecordingDuration() == 0u && broadcast->getRecordingProgress() == 0u &&
                    broadcast->getResourceAudioUrl().empty() && broadcast->getResourceVizianoUrl().empty() &&
                    broadcast->getPresentationUrl().empty() && broadcast->getPresentationPageUrl().empty() &&
                    broadcast->getState() == rz::types::BroadcasterState::Idle &&
                    broadcast->getOwnerId() == SessionId();
         },
         ""},
        {[&] { return rooms->createRooms(2), true; }, "[SDK][API][Rooms] createRooms 2 "},
        {[&] { return rooms->closeAllRooms(), true; }, "[SDK][API][Rooms] closeAllRooms "},
        {[&] { return rooms->updateRooms({1}), true; }, "[SDK][API][Rooms] updateRooms "},
        {[&] { return rooms->setRoomTimeout(1, 5, false), true; }, "[SDK][API][Rooms] setRoomTimeout 1 5 0 "},
        {[&] {
             return !calls->hasRetainedCalls() && calls->retainedCalls().empty() && !calls->retainCall(1) &&
                    (calls->hangupCall(1), true);
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        LogCapture logs;
        EXPECT_TRUE(c.answersDefault());
        EXPECT_EQ(traces(logs), c.trace.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.trace});
    }
    // The retained-call feature's closing hook finds no session either.
    LogCapture logs;
    EXPECT_FALSE(proxy->close());
    EXPECT_EQ(linesWith(logs, "hangupCall"), 0u);
}

}  // namespace
}  // namespace cvn::testing
