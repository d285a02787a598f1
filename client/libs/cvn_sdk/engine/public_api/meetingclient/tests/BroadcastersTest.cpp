// The recording and presentation broadcasters and the softphone-call recording in a call with the fake conference
// bridge: the player lines the bridge reads, its notifications, the seek window on the media test clock, and
// concurrent readers of what they keep.
#include "MeetingClient.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_meetingclient/rz/PresentationBroadcastController.h"
#include "cvn_meetingclient/rz/RTNotificationsController.h"
#include "cvn_meetingclient/rz/RecordingBroadcastController.h"
#include "cvn_meetingclient/rz/SPCRecordingController.h"
#include "cvn_mte/Clock.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/call/MeetingCall.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace rz::broadcasters_test {

using cvn::testing::MeetingCall;

// The media clock runs as the monotonic one, shifted by what a test adds; set before the call's transports exist.
std::atomic<int64_t> g_clockShiftMs{0};
// When not 0 the clock stands still there (plus the shift): only for a test without a call.
std::atomic<int64_t> g_frozenMs{0};

struct ShiftedMediaClock {
    ShiftedMediaClock() {
        g_clockShiftMs = 0;
        g_frozenMs = 0;
        vz::MTE::setClockForTesting([] {
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            const int64_t base = g_frozenMs
                                     ? int64_t(g_frozenMs)
                                     : int64_t(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
            return uint64_t(base + g_clockShiftMs);
        });
    }
    ~ShiftedMediaClock() { vz::MTE::setClockForTesting(nullptr); }
};

class BroadcastersTest : public ::testing::Test {
protected:
    BroadcastersTest() : server(call.server()), rec(call.delegates()), client(call.client()) {}

    // The text after the keyword and the command id of the last line sent with that keyword; "-" for none.
    std::string lastArguments(const std::string& keyword) const {
        std::string found = "-";
        for (const std::string& line : server.clientLines()) {
            if (line.rfind(keyword + " ", 0) != 0) continue;
            const size_t id = line.find(' ', keyword.size() + 1);
            found = id == std::string::npos ? std::string() : line.substr(id + 1);
        }
        return found;
    }
    size_t sentCount(const std::string& keyword) const {
        size_t n = 0;
        for (const std::string& line : server.clientLines()) n += line.rfind(keyword + " ", 0) == 0;
        return n;
    }
    bool flush() {
        bool answered = false;
        client->getRTNotificationsController()->sendRTCommand(
            "QA-TALK-NEXT", "", [&](uint32_t, types::RTResponseCodes, const std::string&) { answered = true; });
        return call.runUntil([&] { return answered; });
    }
    // Delegate callbacks since the last clear, raw messages and the call's own presenter notices (which may come
    // at any time after the join) left out.
    std::vector<std::string> callbacks() const {
        std::vector<std::string> out;
        for (const auto& c : rec.calls())
            if (c.name != "onRawRTMessageReceived" && c.name.rfind("videoPresenter", 0) != 0) out.push_back(c.text());
        return out;
    }
    // The softphone recording's callbacks only: the call's own presenter notices may come at any time meanwhile.
    std::vector<std::string> spcCallbacks() const {
        std::vector<std::string> out;
        for (const auto& c : rec.calls())
            if (c.name.rfind("spc", 0) == 0) out.push_back(c.text());
        return out;
    }
    // Lines from the bridge, then everything they cause, handled.
    bool bridgeSays(const std::string& text) {
        server.send(text);
        const std::string last = text.substr(text.rfind('\n') + 1);
        return call.runUntil([&] { return call.rawReceived(last); }) && flush();
    }

    ShiftedMediaClock clock;
    MeetingCall call;
    cvn::testing::FakeConferenceServer& server;
    cvn::testing::RecordingDelegates& rec;
    const boost::shared_ptr<MeetingClient>& client;
};

TEST_F(BroadcastersTest, RecordingOpenLinesCarryTheDecoratedUrls) {
    cvn::testing::LogCapture logs;
    ASSERT_TRUE(call.join());
    const auto player = client->getRecordingBroadcastController();
    ASSERT_TRUE(player);
    struct Case {
        RecordingBroadcastController::Params params;
        std::string command;
        std::string arguments;
    };
    const std::vector<Case> cases = {
        {{"rec.mp3", "r1", "", true, false}, "RP_OPEN", "rec.g722?id=r1 rec.mp3.vz?id=r1"},
        {{"rec.mp3", "r1", "", false, false}, "RP_OPEN", "rec.g722?id=r1 "},
        {{"https://media/x.mp4", "r2", "", true, false}, "RP_OPEN", "http://media/x.mp4?id=r2"},
        {{"a/https://b/c.mp3", "", "", false, true}, "RP_OPEN2", "a/http://b/c.g722 "},
        {{"x.mp3.mp3", "", "", false, false}, "RP_OPEN", "x.mp3.g722 "},
        {{"abc", "", "", false, false}, "RP_OPEN", "abc.g722 "},
        {{"rec.mp3?q=1", "3", "qwerty", false, false}, "RP_OPEN", "rec.g722?q=1?pswd=cXdlcnR5&id=3 "},
        {{"https://h/rec.mp3", "9", "qwerty", true, false},
         "RP_OPEN",
         "http://h/rec.g722?pswd=cXdlcnR5&id=9 http://h/rec.mp3.vz?pswd=cXdlcnR5&id=9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params.url);
        const size_t before = sentCount(c.command);
        player->start(c.params);
        ASSERT_TRUE(call.runUntil([&] { return sentCount(c.command) > before; }));
        EXPECT_EQ(lastArguments(c.command), c.arguments);
    }
    // The short form takes the password before the id.
    player->start("rec.mp3", false, "qwerty", "5");
    ASSERT_TRUE(flush());
    EXPECT_EQ(lastArguments("RP_OPEN"), "rec.g722?pswd=cXdlcnR5&id=5 ");

    // A command released unanswered is logged with its own line, password masked.
    server.holdResponses(true);
    // The stop goes first; the open waits behind its unanswered line.
    const size_t linesBefore = server.clientLines().size();
    player->start({"rec.mp3", "7", "qwerty", false, false});
    // A loaded machine may take a while to carry the line to the bridge; its arrival ends the wait.
    ASSERT_TRUE(call.runUntil([&] { return server.clientLines().size() > linesBefore; }, std::chrono::seconds(60)));
    client->destroyMeetingObjects();
    bool released = false;
    for (const auto& line : logs.lines()) {
        SCOPED_TRACE(line.text);
        EXPECT_EQ(line.text.find("cXdlcnR5"), std::string::npos);
        EXPECT_EQ(line.text.find("qwerty"), std::string::npos);
        released |=
            line.level == Log::FLT && line.text.find("Failed to send RT message requestId = ") != std::string::npos &&
            line.text.find("result = 255") != std::string::npos && line.text.find("RP_OPEN") != std::string::npos;
    }
    EXPECT_TRUE(released);
}

TEST_F(BroadcastersTest, RecordingStatesFollowTheBridgeWithTheSeekWindow) {
    ASSERT_TRUE(call.join());
    const auto player = client->getRecordingBroadcastController();
    const std::string self = std::to_string(server.connectionId());
    server.setPlayerDuration(300);
    rec.clear();
    // The bridge announces the media, reports it ready, and the client starts it.
    player->start({"rec.mp3", "r1", "", false, false});
    ASSERT_TRUE(call.runUntil([&] { return player->getState() == types::BroadcasterState::Playing; }));
    EXPECT_EQ(callbacks(),
              (std::vector<std::string>{"onStateChanged(1)", "onPlaybackResourceChanged(rec.g722?id=r1,)",
                                        "onPlaybackParamsChanged(300,0)", "onStateChanged(3)", "onStateChanged(2)"}));
    EXPECT_EQ(sentCount("RP_PLAY"), 1u);
    EXPECT_EQ(player->getOwnerId().value(), server.connectionId());
    EXPECT_EQ(player->getResourceAudioUrl(), "rec.g722?id=r1");

    struct Step {
        std::string what;  // "seek N", "wait N" (ms of the media clock), or a bridge line
        types::BroadcasterState state;
        unsigned progress;
    };
    // The seek is answered with a progress report at once, inside the seek window; the window's end is shown
    // without a call below, where the media clock may jump.
    const std::vector<Step> steps = {
        {"seek 120", types::BroadcasterState::Seeking, 120},
        {"NOTIFY-RP_PROGRESS 10", types::BroadcasterState::Seeking, 120},
        {"NOTIFY-RP_PROGRESS 130", types::BroadcasterState::Seeking, 120},
        {"NOTIFY-RP_READY 130 300", types::BroadcasterState::Paused, 130},
        {"NOTIFY-RP_PROGRESS 130", types::BroadcasterState::Playing, 130},
        {"NOTIFY-RP_READY 15", types::BroadcasterState::Playing, 130},
        {"NOTIFY-RP_PROGRESS x\r\nNOTIFY-RP_PROGRESS 140", types::BroadcasterState::Playing, 140},
        {"NOTIFY-RP_READY 150 300", types::BroadcasterState::Paused, 150},
        {"NOTIFY-RP_OWNER", types::BroadcasterState::Paused, 150},
        {"NOTIFY-RP_FINISHED", types::BroadcasterState::Idle, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.what.rfind("seek ", 0) == 0) {
            player->seek(unsigned(std::stoul(s.what.substr(5))));
            ASSERT_TRUE(flush());
        } else {
            ASSERT_TRUE(bridgeSays(s.what));
        }
        EXPECT_EQ(player->getState(), s.state);
        EXPECT_EQ(player->getProgress(), s.progress);
    }
    // The finish asked for a stop; the stop cleared everything.
    EXPECT_EQ(sentCount("RP_STOP"), 1u);
    EXPECT_EQ(player->getResourceAudioUrl(), "");
    EXPECT_EQ(player->getOwnerId().value(), 0u);
    EXPECT_EQ(sentCount("RP_PLAY"), 1u) << "a ready report while playing starts nothing";
    rec.clear();
    ASSERT_TRUE(bridgeSays("NOTIFY-RP_STOPPED"));
    EXPECT_TRUE(callbacks().empty()) << ::testing::PrintToString(callbacks());
    // A failure shows as the error state and stops the player; the bridge's stop report follows.
    ASSERT_TRUE(bridgeSays("NOTIFY-RP_FAILED"));
    EXPECT_EQ(sentCount("RP_STOP"), 2u);
    ASSERT_TRUE(call.runUntil([&] { return player->getState() == types::BroadcasterState::Idle; }));
    EXPECT_EQ(callbacks(), (std::vector<std::string>{"onStateChanged(5)", "onStateChanged(0)"}));
}

// Without a call the media clock may jump: progress reports within 5000 ms of a seek may be from before it.
TEST_F(BroadcastersTest, SeekWindowKeepsTheTargetForFiveSecondsOfTheMediaClock) {
    g_frozenMs = int64_t(vz::MTE::clockMs());
    client->createMeetingObjects();
    const auto player = client->getRecordingBroadcastController();
    ASSERT_TRUE(player);
    player->handleRpReadyRtMessage(300, 0);
    struct Step {
        int64_t waitMs;  // media clock advance before the report; -1 seeks to 120 instead
        unsigned reported;
        types::BroadcasterState state;
        unsigned progress;
    };
    const std::vector<Step> steps = {
        {-1, 0, types::BroadcasterState::Seeking, 120},     {0, 10, types::BroadcasterState::Seeking, 120},
        {2000, 10, types::BroadcasterState::Seeking, 120},  {3000, 11, types::BroadcasterState::Seeking, 120},
        {1, 12, types::BroadcasterState::Playing, 12},      {-1, 0, types::BroadcasterState::Seeking, 120},
        {5001, 130, types::BroadcasterState::Playing, 130},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        SCOPED_TRACE(i);
        if (s.waitMs < 0) {
            player->seek(120);
        } else {
            g_clockShiftMs += s.waitMs;
            player->handleRpProgressRtMessage(s.reported);
        }
        EXPECT_EQ(player->getState(), s.state);
        EXPECT_EQ(player->getProgress(), s.progress);
        EXPECT_EQ(player->getDuration(), 300u);
    }
}

TEST_F(BroadcastersTest, PresentationLinesAndNotifications) {
    ASSERT_TRUE(call.join());
    const auto presenter = client->getPresentationBroadcastController();
    ASSERT_TRUE(presenter);
    struct Case {
        PresentationBroadcastController::Params params;
        std::string command;
        std::string arguments;
    };
    const std::vector<Case> cases = {
        {{"doc?x=1", "p7", false}, "PP_OPEN", "doc?x=1&id=p7"},
        {{"doc", "p7", true}, "PP_OPEN2", "doc?id=p7"},
        {{"doc?x=1", "", false}, "PP_OPEN", "doc?x=1"},
        {{"", "p7", false}, "PP_OPEN", ""},
        {{"https://h/doc", "", false}, "PP_OPEN", "https://h/doc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params.url);
        presenter->start(c.params);
        ASSERT_TRUE(flush());
        EXPECT_EQ(lastArguments(c.command), c.arguments);
    }
    // Each open after the first stopped the one before.
    EXPECT_EQ(sentCount("PP_STOP"), cases.size() - 1);
    EXPECT_EQ(presenter->getState(), types::BroadcasterState::Paused);
    EXPECT_EQ(presenter->getPresentationUrl(), "https://h/doc");

    rec.clear();
    presenter->show("page-1");
    presenter->show("page-1");
    ASSERT_TRUE(flush());
    ASSERT_TRUE(flush());
    EXPECT_EQ(callbacks(), (std::vector<std::string>{"onStateChanged(2)", "onPresentationPageChanged(page-1)",
                                                     "onPresentationPageChanged(page-1)"}))
        << "the state once, the page every time";
    presenter->show("");
    ASSERT_TRUE(flush());
    EXPECT_EQ(lastArguments("PP_SHOW"), "");
    rec.clear();
    ASSERT_TRUE(bridgeSays("NOTIFY-PP_FAILED"));
    EXPECT_TRUE(callbacks().empty());
    ASSERT_TRUE(bridgeSays("NOTIFY-PP_FAILED \"no such page\""));
    EXPECT_EQ(callbacks(), (std::vector<std::string>{"onStateChanged(5)", "onPresentationError(no such page)",
                                                     "onStateChanged(0)"}));
    EXPECT_EQ(presenter->getOwnerId().value(), 0u);
    EXPECT_EQ(presenter->getPresentationUrl(), "https://h/doc");
    EXPECT_EQ(presenter->getPageUrl(), "") << "the last page shown was the empty one";
}

TEST_F(BroadcastersTest, SoftphoneRecordingCommandsNotificationsToggleAndQuota) {
    ASSERT_TRUE(call.join());
    const auto spc = client->getSPCRecordingController();
    ASSERT_TRUE(spc);
    const types::SessionId self(server.connectionId());
    struct Case {
        std::string callId, number, name;
        std::string arguments;
    };
    const std::vector<Case> cases = {
        {"123", "555", "Ann \"A\" Lee", "True 123 \"555\" \"Ann \\\"A\\\" Lee\""},
        {"123", "555", "back\\slash", "True 123 \"555\" \"back\\slash\""},
        {"", "555", "Ann", "True"},
        {"123", "", "Ann", "True 123"},
    };
    server.setResponseCode("SPC-RECORDING", 1);  // refused: no notification follows
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        spc->startRecording(c.callId, c.number, c.name);
        ASSERT_TRUE(flush());
        EXPECT_EQ(lastArguments("SPC-RECORDING"), c.arguments);
    }
    EXPECT_EQ(rec.callsNamed("spcRecordingStartFailed").back().text(), "spcRecordingStartFailed(1,)");
    server.setResponseCode("SPC-RECORDING", 0);

    rec.clear();
    spc->toggleRecording();
    ASSERT_TRUE(call.runUntil([&] { return spc->isRecordingActive(self); }));
    EXPECT_EQ(lastArguments("SPC-RECORDING"), "True");
    spc->toggleRecording();
    ASSERT_TRUE(call.runUntil([&] { return !spc->isRecordingActive(self); }));
    EXPECT_EQ(lastArguments("SPC-RECORDING"), "False");
    const std::string me = std::to_string(self.value());
    EXPECT_EQ(spcCallbacks(),
              (std::vector<std::string>{"spcRecordingStarted(" + me + ")", "spcRecordingStopped(" + me + ")"}));

    struct Line {
        std::string text;
        std::vector<std::string> expected;
    };
    const std::vector<Line> lines = {
        {"NOTIFY-SPC-RECORDING 7 True", {"spcRecordingStarted(7)"}},
        {"NOTIFY-SPC-RECORDING 7 True", {"spcRecordingStarted(7)"}},
        {"NOTIFY-SPC-RECORDING 7 true", {"spcRecordingStopped(7)"}},
        {"NOTIFY-SPC-RECORDING 8 TRUE", {"spcRecordingStopped(8)"}},
        {"NOTIFY-SPC-RECORDING abc True\r\nNOTIFY-SPC-RECORDING 9 True", {"spcRecordingStarted(9)"}},
        {"NOTIFY-SPC-RECORDING 9", {}},
        {"NOTIFY-SPC-RECORDING-QUOTA WARNING", {"spcRecordingWarning()"}},
        {"NOTIFY-SPC-RECORDING-QUOTA REJECT", {"spcRecordingStartFailed(17,Recording rejected)"}},
        {"NOTIFY-SPC-RECORDING-QUOTA warning", {}},
    };
    cvn::testing::LogCapture logs;
    for (const Line& l : lines) {
        SCOPED_TRACE(l.text);
        rec.clear();
        ASSERT_TRUE(bridgeSays(l.text));
        EXPECT_EQ(spcCallbacks(), l.expected);
    }
    EXPECT_TRUE(logs.contains(Log::WRN, "Invalid cast of RT_NOTIFY_SPC_RECORDING_SID_TOKEN"));
    EXPECT_TRUE(spc->isRecordingActive(types::SessionId(9)));
    EXPECT_FALSE(spc->isRecordingActive(types::SessionId(8)));

    // The quota as the bridge reports it around a start, and a refusal judged by the state at the answer.
    server.setSpcQuota("WARNING");
    rec.clear();
    spc->startRecording("1", "", "");
    ASSERT_TRUE(call.runUntil([&] { return spc->isRecordingActive(self); }));
    EXPECT_EQ(spcCallbacks(), (std::vector<std::string>{"spcRecordingWarning()", "spcRecordingStarted(" + me + ")"}));
    server.setResponseCode("SPC-RECORDING", 3);
    server.setResponseText("SPC-RECORDING", "busy");
    rec.clear();
    spc->stopRecording();
    ASSERT_TRUE(flush());
    EXPECT_EQ(spcCallbacks(), (std::vector<std::string>{"spcRecordingStopFailed(3,busy)"}));
    server.setResponseCode("SPC-RECORDING", 0);
    server.setResponseText("SPC-RECORDING", "");
    server.setSpcQuota("REJECT");
    ASSERT_TRUE(bridgeSays("NOTIFY-SPC-RECORDING " + me + " False"));
    rec.clear();
    spc->startRecording("1", "", "");
    ASSERT_TRUE(flush());
    EXPECT_EQ(spcCallbacks(), (std::vector<std::string>{"spcRecordingStartFailed(17,Recording rejected)"}));
    EXPECT_FALSE(spc->isRecordingActive(self));
}

// Readers on other threads see whole values while the SDK thread changes them.
TEST_F(BroadcastersTest, ConcurrentReadersSeeWholeValues) {
    client->createMeetingObjects();
    const auto player = client->getRecordingBroadcastController();
    const auto presenter = client->getPresentationBroadcastController();
    const auto spc = client->getSPCRecordingController();
    ASSERT_TRUE(player && presenter && spc);
    const std::string longA(64, 'a');
    const std::string longB(64, 'b');
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&] {
            for (int i = 0; i < 200000 && !done; ++i) {
                const std::string audio = player->getResourceAudioUrl();
                if (!audio.empty() && audio != longA && audio != longB) ++torn;
                const std::string page = presenter->getPageUrl();
                if (!page.empty() && page != longA && page != longB) ++torn;
                (void)player->getState();
                (void)player->getProgress();
                (void)player->getDuration();
                (void)player->getOwnerId();
                (void)presenter->getState();
                (void)presenter->getPresentationUrl();
                (void)presenter->getOwnerId();
                (void)spc->isRecordingActive(types::SessionId(uint32_t(i % 4)));
            }
        });
    for (int i = 0; i < 2000; ++i) {
        const std::string& url = i % 2 ? longA : longB;
        player->handleRpCreatedRtMessage(url, url);
        player->handleRpReadyRtMessage(300, unsigned(i));
        player->handleRpOwnerRtMessage(types::SessionId(uint32_t(i)));
        presenter->handlePpShowRtMessage(url);
        presenter->handlePpOwnerRtMessage(types::SessionId(uint32_t(i)));
        spc->handleRecordingStateChanged(types::SessionId(uint32_t(i % 4)), i % 3 == 0);
    }
    done = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(torn, 0);
}

}  // namespace rz::broadcasters_test
