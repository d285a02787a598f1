// The screen-sharing session client against the fake data server: which client, conference and current stream the
// facts give, the restart under a new sub-conference, agents replaced and removed, refusals by stream type, and the
// connections it opens for the data session.
#include "SSE/Engine.h"

#include "SSE/Streams.h"
#include "cvn_common/ASIO/Connection.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libdp/DP/BaseStream.h"
#include "cvn_libnode/DP/Conference.h"
#include "cvn_libnode/DP/Session.h"
#include "cvn_mte/DPConnector.h"
#include "cvn_platform_screencapture/TestScreenSource.h"
#include "cvn_testing/DataWire.h"
#include "cvn_testing/FakeDataProtocolServer.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/ManualTimerQueue.h"
#include "cvn_testing/StreamTesting.h"
#include "cvn_voip/VoIPSession.h"
#include "cvn_vzcapture/VZDesktopCapture.h"
#include "cvn_vzcapture/VZDesktopCaptureThread.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sse_engine_test {

using cvn::testing::FakeDataProtocolServer;
using cvn::testing::LogCapture;
using cvn::testing::runUntil;
using Millis = std::chrono::milliseconds;
namespace dw = cvn::testing::datawire;
using vz::SSE::Engine;

// Turns up in the conference name: with no sub-conference the client joins VOIP_10.
constexpr uint64_t kConference = 10;
// A session's number is also the name of the stream it presents, so this one shows up as "42" in
// stream names and in agent lines such as "started 42".
constexpr uint32_t kOwn = 42;
constexpr uint32_t kOther = 43;

// Every agent call as one line; called on the streams' task threads.
class LinesAgent final : public vz::ScreenSharingEngine::Agent {
public:
    void onVZStreamStarted(unsigned id) override { add("started " + std::to_string(id)); }
    void onRemotePainterID(unsigned id) override { add("painter id " + std::to_string(id)); }
    void onVZStreamStopped(unsigned id) override { add("stopped " + std::to_string(id)); }
    void onVZDataAvailable(const char* data, int length, unsigned sender) override {
        // The bytes come with a length, so the string is built from both and does not rely on a
        // terminating zero.
        add("data " + std::string(data, size_t(length)) + " from " + std::to_string(sender));
    }
    void onVZPropertyChanged(unsigned id, const char* data, int length) override {
        add("property " + std::to_string(id) + " " + std::string(data, size_t(length)));
    }
    void onCursor(const std::vector<std::pair<int, int>>&) override { add("cursor"); }
    void onNewScreenDecoded(Viziano::Decoder::Image&) override { add("image"); }
    void onPainterReady(RefObj::Ptr<WhiteBoard::Painter>& painter) override { add(painter ? "painter" : "no painter"); }
    void onWhiteBoardImageChanged() override {}

    // Hands over the lines and empties the list in one locked step, so a second call shows just
    // what arrived since the first and no line is lost in between.
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(m_lock);
        return std::exchange(m_lines, {});
    }
    // Looks without removing. A line from an earlier stream therefore still counts, so tests that
    // wait for a second "started 42" call take() first.
    bool has(const std::string& line) {
        std::lock_guard<std::mutex> lock(m_lock);
        return std::find(m_lines.begin(), m_lines.end(), line) != m_lines.end();
    }

private:
    // The streams' threads write while the test thread reads, so each access to the list goes
    // through this lock.
    void add(std::string line) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_lines.push_back(std::move(line));
    }
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

// Builds the host part of the expected node name with the same shortening function that the state
// tests check.
std::string shortName() {
    // Zeroed, and gethostname is given one byte less than its size, so the text ends with a zero
    // even if the system cuts a long name without adding one.
    char name[64] = {};
    ::gethostname(name, sizeof name - 1);
    return vz::SSE::shortHostName(name);
}

// Sets process-wide state (an environment variable, the desktop source, the global capture thread)
// in its constructor and puts it back in its destructor. Since that state is shared, two of these
// fixtures cannot live side by side in one process.
class SSEEngineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Utils::SOM::instance().initAll(); }

    SSEEngineTest() {
        // getenv returns a pointer into the environment, which the setenv that follows may
        // invalidate, so the old value is copied into a string first.
        if (const char* old = std::getenv("QX_DP_P2PPORT")) m_oldPort = old;
        ::setenv("QX_DP_P2PPORT", "0", 1);
        // The process's capture thread over the scripted desktop: the screen host's own work runs on it.
        VZDesktopCapture::setSourceFactoryForTesting(
            [] { return std::make_unique<cvn::screencapture::TestScreenSource>(); });
        // Created after the scripted source is installed and started last, so the thread has its
        // source and is globally known before it begins to work.
        captureThread = VZDesktopCaptureThread::createInstance(nullptr, 40);
        VZDesktopCaptureThread::setGlobalCaptureThread(captureThread);
        captureThread->startDCT();
    }
    // Undoes the constructor: the thread is stopped before the global pointer is cleared and the
    // object destroyed, and the source factory is taken away once no capture thread is left to use
    // it.
    ~SSEEngineTest() override {
        captureThread->stopDCT();
        VZDesktopCaptureThread::setGlobalCaptureThread(nullptr);
        VZDesktopCaptureThread::destroyInstance(captureThread);
        VZDesktopCapture::setSourceFactoryForTesting({});
        if (m_oldPort) {
            ::setenv("QX_DP_P2PPORT", m_oldPort->c_str(), 1);
        } else {
            ::unsetenv("QX_DP_P2PPORT");
        }
    }

    // The order matters here: agents off and engines stopped, time for queued work, then the
    // references dropped, the session cache flushed and the process-wide counts checked to show
    // that nothing was left behind.
    void TearDown() override {
        for (auto& engine : engines) {
            engine->setAgent(nullptr, 0);
            engine->stop();
        }
        settle(Millis(100));
        // The engines go before the manual clock does, because each holds a pointer to it for
        // reading the time.
        engines.clear();
        DP::Session::flushSessionsCache();
        settle(Millis(200));
        EXPECT_EQ(DP::Conference::s_conferencesCount.load(), 0);
        // Every connection ends while the manual clock lives: their timers wait on it.
        EXPECT_TRUE(runUntil(io, [&] { return ASIO::Connection::s_connectionsCount.load() == m_connectionsBefore; }));
        // From here on the reference named clock points to nothing, so no later step may use it.
        // The waits below run on the io context alone.
        manualClock.reset();
        EXPECT_TRUE(runUntil(io, [&] {
            return DP::BaseNode::s_baseNodesCount.load() == m_nodesBefore &&
                   DP::BaseStream::s_baseStreamsCount.load() == m_streamsBefore;
        }));
        settle(Millis(100));
    }

    // The predicate is constantly false, so the io context runs for the whole time given. Tests
    // use it to give unwanted work a chance to happen before checking that it did not; the manual
    // clock does not move meanwhile.
    void settle(Millis time) {
        runUntil(
            io, [] { return false; }, time);
    }

    // The fixture keeps every engine until TearDown. The returned reference stays valid when a
    // second engine is added, because a growing vector moves the pointers and not the engines.
    Engine& engine() {
        // The engine reads its time from the manual clock, so a test decides when a delay has
        // passed.
        engines.emplace_back(new Engine(session, io, [clock = &clock] { return clock->nowMs(); }));
        return *engines.back();
    }

    // Everything the client needs, this session presenting unless told otherwise.
    void ready(Engine& e, LinesAgent* agent, uint32_t own = kOwn, uint32_t broadcaster = kOwn) {
        // The four setters and start() supply the facts one after another. As long as one is
        // missing the client stays down, so it comes up with the last call.
        e.setServerAddr("127.0.0.1", server.port(), "10.1.2.3", 9000, "", "");
        e.setMySessionID(own);
        // A broadcaster equal to the own session makes the engine a presenter. Another number,
        // such as 43 for session 42, makes it a viewer.
        e.setBrodCaster(broadcaster, 0);
        e.setAgent(agent, kConference);
        e.start();
    }
    // An active client may still be waiting for the server's answer. Both conditions together mean
    // that it has a conference id and no request under way.
    bool joined(Engine& e) { return e.conferenceId() != 0 && e.pendingOperation() == 0; }

    size_t packetsOf(uint32_t type) const {
        const auto packets = server.packets();
        return size_t(std::count_if(packets.begin(), packets.end(), [&](const auto& p) { return p.type == type; }));
    }

    // Static because the server member is initialised with it, before the fixture's constructor
    // body runs.
    static FakeDataProtocolServer::Options options() {
        FakeDataProtocolServer::Options o;
        o.dataServer = true;
        o.readyQuiet = Millis(20);
        return o;
    }

    // Empty when the variable was not set at all. The destructor then removes the variable, which
    // is not the same as setting it to an empty text.
    std::optional<std::string> m_oldPort;
    VZDesktopCaptureThread* captureThread = nullptr;
    // They outlive the engines, which tell them of their end.
    LinesAgent presenter;
    LinesAgent viewer;
    LinesAgent agent;
    LinesAgent next;
    // The counters belong to the whole process, so TearDown compares with these starting values
    // and not with zero. They are read before the members below are built.
    const int32_t m_connectionsBefore = ASIO::Connection::s_connectionsCount.load();
    const int32_t m_nodesBefore = DP::BaseNode::s_baseNodesCount.load();
    const int32_t m_streamsBefore = DP::BaseStream::s_baseStreamsCount.load();
    boost::asio::io_context io;
    // Optional so that TearDown can destroy the clock at a chosen moment, while the io context it
    // was built on is still there.
    std::optional<cvn::testing::ManualTimerQueue> manualClock{std::in_place, io};
    cvn::testing::ManualTimerQueue& clock = *manualClock;
    FakeDataProtocolServer server{options()};
    std::shared_ptr<vz::VoIPSession> session = std::make_shared<vz::VoIPSession>();
    // Declared last and therefore destroyed first, ahead of the session, server, clock and io
    // context that the engines work with.
    std::vector<RefObj::Ptr<Engine>> engines;
};

// The engine-level counterpart of the planning table: every row feeds the facts through the public
// setters, then compares the result with the engine and, for an active client, with the server.
TEST_F(SSEEngineTest, TheFactsGiveTheClientItsConferenceAndTheCurrentStream) {
    struct Row {
        const char* what;
        uint64_t conference;
        bool agent;
        uint32_t own;
        uint32_t broadcaster;
        uint64_t subConference;
        bool host;
        bool port;
        bool started;
        uint32_t kind;
        // The other values follow the same numbering as the stream types: 1 presents the screen, 2
        // views and 3 presents the whiteboard.
        uint32_t type;  // 0: torn down
        const char* name;
    };
    const Row rows[] = {
        {"presenting the screen", kConference, true, kOwn, kOwn, 0, true, true, true, 1, 1, "VOIP_10"},
        {"presenting the whiteboard", kConference, true, kOwn, kOwn, 0, true, true, true, 2, 3, "VOIP_10"},
        {"viewing", kConference, true, kOwn, kOther, 0, true, true, true, 1, 2, "VOIP_10"},
        {"in a sub-conference", kConference, true, kOwn, kOther, 5, true, true, true, 1, 2, "VOIP_5"},
        {"no conference", 0, true, kOwn, kOther, 0, true, true, true, 1, 0, ""},
        {"no agent", kConference, false, kOwn, kOther, 0, true, true, true, 1, 0, ""},
        {"no own session", kConference, true, 0, kOther, 0, true, true, true, 1, 0, ""},
        {"nobody presents", kConference, true, kOwn, 0, 0, true, true, true, 1, 0, ""},
        {"no server host", kConference, true, kOwn, kOther, 0, false, true, true, 1, 0, ""},
        {"no server port", kConference, true, kOwn, kOther, 0, true, false, true, 1, 0, ""},
        {"not started", kConference, true, kOwn, kOther, 0, true, true, false, 1, 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Hides the fixture's member of the same name. It lives for one row only, so the engine
        // has to let go of it before the iteration ends.
        LinesAgent agent;
        Engine& e = engine();
        // Opened before the first setter, because the line about an inactive client is written
        // while the facts are still being filled in.
        LogCapture log;
        e.setServerAddr(row.host ? "127.0.0.1" : "", row.port ? server.port() : 0, "", 0, "", "");
        e.setMySessionID(row.own);
        e.setBrodCaster(row.broadcaster, row.subConference);
        e.setBroadcastSource(row.kind, 640, 480);
        e.setAgent(row.agent ? &agent : nullptr, row.conference);
        if (row.started) e.start();
        // Checked before the io context has run, so the decision must already have been made
        // inside the setters. Only the joining needs the network.
        EXPECT_EQ(e.currentType(), row.type);
        EXPECT_EQ(e.isActive(), row.type != 0);
        if (row.type != 0) {
            EXPECT_EQ(e.conferenceName(), row.name);
            ASSERT_TRUE(runUntil(io, [&] { return joined(e); }));
            // Asks the server for the id it gave to this name, which proves that the client joined
            // that conference and not merely some conference.
            EXPECT_EQ(server.conferenceId(row.name), e.conferenceId());
        } else {
            EXPECT_EQ(e.currentStream(), nullptr);
            EXPECT_TRUE(log.contains(Log::DBG, "SSE: client already inactive (conf: "));
        }
        // Run for inactive rows too, so taking the agent off and stopping must also work when no
        // client was ever up.
        e.setAgent(nullptr, 0);
        e.stop();
        EXPECT_FALSE(e.isActive());
        EXPECT_EQ(e.currentType(), 0u);
    }
}

TEST_F(SSEEngineTest, APresenterStartsItsNamedStreamAndAViewerOfTheSameConferenceIsAttachedToIt) {
    Engine& a = engine();
    // Set before the facts are complete, so the first stream is already the whiteboard. Without
    // this call the presenter would start with the screen, type 1.
    a.setBroadcastSource(2, 320, 200);
    ready(a, &presenter);
    Engine& b = engine();
    ready(b, &viewer, kOther, kOwn);
    // The io context serves both engines and the server, so one wait lets the presenter get its
    // data stream and the viewer join in either order.
    ASSERT_TRUE(runUntil(io, [&] { return a.currentStream()->dataStreamId() != 0 && joined(b); }));
    ASSERT_TRUE(server.node(std::to_string(kOwn) + ":" + shortName())) << "the node name is the session and host";
    EXPECT_EQ(a.currentType(), 3u);
    EXPECT_EQ(a.currentStream()->name(), "42");
    EXPECT_EQ(b.currentType(), 2u);
    // A viewer's stream carries the presenter's number and not its own, so both sides hold the
    // name "42" and the server can bring them together.
    EXPECT_EQ(b.currentStream()->name(), "42");
    // Equal ids show that the viewer is attached to the presenter's data stream and does not
    // merely have one with the same name.
    ASSERT_TRUE(runUntil(io, [&] { return b.currentStream()->dataStreamId() == a.currentStream()->dataStreamId(); }));
    // Each agent hears of its own start; the two need not come in either order.
    ASSERT_TRUE(runUntil(io, [&] { return viewer.has("started 43"); }));
    EXPECT_TRUE(runUntil(io, [&] { return presenter.has("started 42"); }));

    // The viewer's data reaches the presenter's agent through the data network, by session id.
    ASSERT_TRUE(runUntil(io, [&] { return b.sendDataTo("hello", 5, kOwn); }));
    ASSERT_TRUE(runUntil(io, [&] { return presenter.has("data hello from 43"); }));
}

// The old connection goes at once and the new one follows after the delay. The stream for the new
// conference exists throughout.
TEST_F(SSEEngineTest, ASubConferenceChangeReconnectsUnderTheNewName500MsLater) {
    Engine& e = engine();
    ready(e, &agent, kOwn, kOther);
    ASSERT_TRUE(runUntil(io, [&] { return joined(e); }));

    LogCapture log;
    // The broadcaster stays the same and only the sub-conference changes, so the reconnect can
    // have no other cause than the new name.
    e.setBrodCaster(kOther, 5);
    EXPECT_TRUE(log.contains(Log::EVT, "SSE:: conference changed from [VOIP_10] to [VOIP_5], reconnect to DP server"));
    EXPECT_FALSE(e.isActive());
    ASSERT_NE(e.currentStream(), nullptr) << "the new current stream is kept";
    EXPECT_EQ(e.currentType(), 2u);

    // One millisecond short of the delay. The settle that follows would let a timer that fired too
    // early bring the client up, and the check would catch it.
    clock.advance(Engine::kRestartMs - 1);
    settle(Millis(50));
    EXPECT_FALSE(e.isActive());
    // Completes the delay exactly, so the restart is due at kRestartMs and not after it.
    clock.advance(1);
    ASSERT_TRUE(runUntil(io, [&] { return e.isActive(); }));
    EXPECT_EQ(e.conferenceName(), "VOIP_5");
    ASSERT_TRUE(runUntil(io, [&] { return joined(e); }));
    EXPECT_NE(server.conferenceId("VOIP_5"), 0u);

    // The periodic tick is back: a stop during a restart leaves nothing to do.
    e.setBrodCaster(kOther, 6);
    // Stops while the restart for VOIP_6 is still waiting. Advancing by the full delay then has to
    // leave the client down, or a stopped engine would come back by itself.
    e.stop();
    clock.advance(Engine::kRestartMs);
    settle(Millis(50));
    EXPECT_FALSE(e.isActive());
}

TEST_F(SSEEngineTest, TheSameAgentIsHandedOverAgainAndNoAgentTearsEverythingDown) {
    Engine& e = engine();
    e.setBroadcastSource(2, 64, 64);
    ready(e, &agent);
    // A nonzero id means the stream has its place on the server. The agent hears of the start on
    // the stream's thread, hence the separate wait below.
    ASSERT_TRUE(runUntil(io, [&] { return e.currentStream()->dataStreamId() != 0; }));
    ASSERT_TRUE(runUntil(io, [&] { return agent.has("started 42"); }));
    // Throws away the first "started 42", so the count below sees nothing but what the second
    // handover causes.
    agent.take();

    e.setAgent(&agent, kConference);
    // Lets the work queued for the stream's thread finish, so that the lines read next are
    // complete.
    e.doSync();
    std::vector<std::string> again = agent.take();
    EXPECT_EQ(std::count(again.begin(), again.end(), "started 42"), 1) << "handed over again";
    EXPECT_EQ(std::count(again.begin(), again.end(), "stopped 42"), 0);
    EXPECT_TRUE(e.isActive());

    // A new agent: the old one is told last and, once setAgent returns, hears nothing more.
    e.setAgent(&next, kConference);
    // Read without a doSync first: setAgent itself has to wait until the old agent has heard its
    // last call, since its owner may destroy it right afterwards.
    again = agent.take();
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(again.back(), "stopped 42");
    e.doSync();
    EXPECT_TRUE(next.has("started 42"));
    next.take();

    // Noted while the client is still in the conference, because the server is asked about this id
    // after the client has gone.
    const uint32_t conference = e.conferenceId();
    e.setAgent(nullptr, 0);
    // Exactly one line is expected, again without a doSync, so a repeated stop or a late start
    // would fail here.
    EXPECT_EQ(next.take(), std::vector<std::string>{"stopped 42"});
    EXPECT_TRUE(agent.take().empty());
    EXPECT_FALSE(e.isActive());
    EXPECT_EQ(e.currentType(), 0u);
    ASSERT_TRUE(runUntil(io, [&] { return server.streams(conference).empty(); })) << "the host stream goes with it";
}

// Going from type 1 to type 3 needs another stream, while a new size for the same type does not.
// The test takes both steps on one engine.
TEST_F(SSEEngineTest, APresenterSwitchesFromScreenToBoardAndTheBoardIsResizedInPlace) {
    Engine& e = engine();
    ready(e, &agent);
    ASSERT_TRUE(runUntil(io, [&] { return e.currentStream()->dataStreamId() != 0; }));
    EXPECT_EQ(e.currentType(), 1u);

    e.setBroadcastSource(2, 320, 200);
    e.doSync();
    ASSERT_EQ(e.currentType(), 3u);
    EXPECT_TRUE(agent.has("stopped 42")) << "the screen host stream was reset";
    // The size getters belong to the whiteboard stream's class. The cast also confirms that the
    // object itself was exchanged and not merely the reported type.
    auto* board = dynamic_cast<vz::SSE::WBHostStream*>(e.currentStream());
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->boardWidth(), 320);
    EXPECT_EQ(board->boardHeight(), 200);

    e.setBroadcastSource(2, 640, 480);
    e.doSync();
    // The same address after the change shows that the board was resized where it stands, so
    // whatever refers to the stream stays valid.
    EXPECT_EQ(e.currentStream(), board) << "the same stream";
    EXPECT_EQ(board->boardWidth(), 640);
    EXPECT_EQ(board->boardHeight(), 480);
}

// The screen's stream is reported stopped as the engine leaves it, before the board's stream exists: the screen's
// own thread (the capture thread's) may run late, and a stop from it after the board's start and painter made the
// board look stopped.
TEST_F(SSEEngineTest, TurningFromTheScreenToTheBoardReportsTheScreensStopBeforeTheBoardsStart) {
    Engine& e = engine();
    ready(e, &agent);
    ASSERT_TRUE(runUntil(io, [&] { return agent.has("started 42"); }));
    // Both streams report under the same number 42. Clearing the screen's lines makes the next
    // "started 42" the board's own.
    agent.take();

    e.setBroadcastSource(2, 320, 200);
    // Taken straight after the call with no doSync between, so the stop must have been reported
    // inside setBroadcastSource to be in the list.
    const std::vector<std::string> told = agent.take();
    EXPECT_NE(std::find(told.begin(), told.end(), "stopped 42"), told.end()) << "told at once, on the engine's thread";
    e.doSync();
    // The board's start, once the server has answered; the screen's thread has run what it was given by then.
    ASSERT_TRUE(runUntil(io, [&] { return agent.has("started 42"); }));
    // Flushes the stream work again, so a second stop that was merely late would have reached the
    // agent before the count is made.
    e.doSync();
    const std::vector<std::string> after = agent.take();
    EXPECT_EQ(std::count(after.begin(), after.end(), "stopped 42"), 0) << "the screen's thread told it again";
}

// Viewers are looked up by the presenter's number. The presenter changes from 43 to 44, back to 43
// and to 44 again, and the last step must find the stream used before.
TEST_F(SSEEngineTest, AnotherPresenterGetsItsOwnViewerAndAListedOneIsTakenAgain) {
    Engine& e = engine();
    ready(e, &agent, kOwn, kOther);
    Viziano::ADPStream* first = e.currentStream();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->name(), "43");

    e.setBrodCaster(44, 0);
    ASSERT_EQ(e.currentType(), 2u);
    EXPECT_EQ(e.currentStream()->name(), "44");
    EXPECT_NE(e.currentStream(), first);

    // A viewer another holds stays listed under its name and becomes current again.
    RefObj::Ptr<Viziano::ADPStream> held(e.currentStream(), true);
    // Makes 43 current while the test's own reference keeps the viewer of 44 alive, so that the
    // next change has an existing stream to find.
    e.setBrodCaster(kOther, 0);
    EXPECT_EQ(e.currentStream()->name(), "43");
    e.setBrodCaster(44, 0);
    EXPECT_EQ(e.currentStream(), held.get()) << "found again by name";
    e.doSync();
}

// Each operation is tried on a stream type that cannot carry it out. The refusal names the type in
// the log: 0 without a stream, 2 for a viewer.
TEST_F(SSEEngineTest, OperationsThatDoNotFitTheCurrentStreamAreRefused) {
    Engine& e = engine();
    {
        LogCapture log;
        // The engine has been given no facts yet, so there is no current stream. The call must log
        // and return without touching one.
        e.requestPainter(3);
        EXPECT_TRUE(log.contains(Log::PNC, "SSE:: can't request painter from stream 0"));
    }
    ready(e, &agent, kOwn, kOther);
    LogCapture log;
    EXPECT_FALSE(e.setStreamProperty(1, "x", 1));
    EXPECT_FALSE(e.brodcastData("x", 1));
    // This call and the next two return nothing, so the log is the only place where their refusal
    // can be seen.
    e.setCursor({{1, 2}});
    e.suspendCapture();
    e.resumeCapture();
    for (const char* line : {"SSE:: can't set property for stream 2", "SSE:: can't brodcast data for stream 2",
                             "SSE:: can't set cursor for stream 2", "SSE:: can't suspend capture for stream 2",
                             "SSE:: can't resume capture for stream 2"}) {
        EXPECT_TRUE(log.contains(Log::PNC, line)) << line;
    }
    EXPECT_EQ(e.currentType(), 2u) << "nothing changed";
}

// First looks at the bytes the server received, then sends the same server address again, and
// finally one that differs in a single internal number.
TEST_F(SSEEngineTest, TheDataServerConnectionCarriesTheStoredInternalAddressAndServerStartsAreIgnoredWhenSame) {
    Engine& e = engine();
    ready(e, &agent, kOwn, kOther);
    ASSERT_TRUE(runUntil(io, [&] { return joined(e); }));
    // The connector's Connect names the internal address it was given for the server connection.
    const auto packets = server.packets();
    const auto connect = std::find_if(packets.begin(), packets.end(),
                                      [](const auto& p) { return p.type == FakeDataProtocolServer::kConnect; });
    ASSERT_NE(connect, packets.end());
    EXPECT_NE(connect->raw.find(std::string("\x03\x02\x01\x0A", 4)), std::string::npos) << "10.1.2.3";

    LogCapture log;
    // Noted before the repeated address, so the final check also fails if the ignored call opened
    // a connection.
    const int connections = server.connections();
    e.setServerAddr("127.0.0.1", server.port(), "10.1.2.3", 9000, "", "");
    EXPECT_TRUE(log.contains(Log::DBG, "SSE: Ignore same server attributes"));
    EXPECT_TRUE(e.isActive());
    e.setServerAddr("127.0.0.1", server.port(), "10.1.2.4", 9000, "", "");
    EXPECT_TRUE(log.contains(Log::DBG, "SSE: Server endpoint changed, apply new changes ..."));
    // Waits for exactly one more connection together with a finished join, so the client must have
    // come back over the new connection.
    ASSERT_TRUE(runUntil(io, [&] { return joined(e) && server.connections() == connections + 1; }));
}

// Calls createConnection directly on an engine that was given no facts and tells the result by the
// class of the returned object.
TEST_F(SSEEngineTest, ConnectionsByKind) {
    Engine& e = engine();
    struct Row {
        uint32_t kind;
        const char* tlsName;
        const char* made;  // "plain", "connector" or "" for refused
        const char* line;
    };
    const Row rows[] = {
        {1, "", "connector", ""},
        {2, "", "connector", ""},
        {2, "abctcp.gw", "connector", "Found Client Gateway for system proxy [abctcp.gw]"},
        {2, "abc/../x", "", "SSE::Engine refuse connection to system proxy 127.0.0.1:"},
        {3, "", "plain", ""},
        {9, "ignored/name", "connector", ""},
    };
    // A separate server with plain options, so these bare connections do not mix with the
    // fixture's data server.
    FakeDataProtocolServer echo{FakeDataProtocolServer::Options{}};
    // A null stream has no address and yields 0.
    EXPECT_EQ(e.getLocalIp(nullptr), 0u);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.kind) + " " + row.tlsName);
        LogCapture log;
        auto events = std::make_shared<cvn::testing::RecordingProtocol::Events>();
        auto* protocol = new cvn::testing::RecordingProtocol(events);
        boost::shared_ptr<ASIO::IOStream> stream =
            e.createConnection("127.0.0.1", echo.port(), "", row.tlsName, 10, row.kind, io, protocol);
        // The casts tell which class was made. The last branch gives a text that no row expects,
        // so an unforeseen class fails instead of passing as one of the known kinds.
        const std::string made = !stream                                                       ? ""
                                 : boost::dynamic_pointer_cast<vz::DPConnector>(stream)        ? "connector"
                                 : boost::dynamic_pointer_cast<ASIO::ClientConnection>(stream) ? "plain"
                                                                                               : "other";
        EXPECT_EQ(made, row.made);
        if (*row.line) {
            // The level follows from the outcome: a made connection logs its line as debug, a
            // refused one as a warning. Rows with an empty line check nothing here.
            EXPECT_TRUE(log.contains(*row.made ? Log::DBG : Log::WRN, row.line));
        }
        if (!stream) {
            // A refused connection does not take the protocol over, so the caller still owns it
            // and frees it. Once a stream was made, the test must not delete it.
            delete protocol;
            continue;
        }
        if (auto connector = boost::dynamic_pointer_cast<vz::DPConnector>(stream)) {
            // The connector keeps the kind it was asked for: 9 is still reported as 9, although it
            // is connected the way a proxy is.
            EXPECT_EQ(connector->connectionType(), row.kind);
        }
        EXPECT_TRUE(runUntil(io, [&] { return events->connected == 1; }));
        if (made == "plain") {
            EXPECT_EQ(e.getLocalIp(stream.get()), 0x7F000001u) << "the local end of an IPv4 connection";
        }
        // Closed within the row and given time to end, so connections do not pile up and TearDown
        // finds the count it started with.
        stream->close();
        settle(Millis(50));
    }
}

}  // namespace sse_engine_test
