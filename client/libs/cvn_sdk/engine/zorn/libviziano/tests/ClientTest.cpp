// The session client against the fake data server: connect, join and the start of its own streams, refusals
// retried on the tick, a lost server, streams nobody waits for, viewers found again by name, and data to other
// sessions directly or through the system proxy.
#include "VizianoTesting.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libdp/DP/BaseStream.h"
#include "cvn_libnode/DP/Conference.h"
#include "cvn_testing/DataWire.h"
#include "cvn_testing/FakeDataProtocolServer.h"
#include "cvn_testing/FakeSystemProxyNode.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/ManualTimerQueue.h"
#include "cvn_testing/StreamTesting.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace viziano_client_test {

using cvn::testing::FakeDataProtocolServer;
using cvn::testing::LogCapture;
using cvn::testing::Millis;
using cvn::testing::runReady;
using cvn::testing::runUntil;
using viziano_testing::RecordingClient;
using viziano_testing::RecordingStream;
namespace dw = cvn::testing::datawire;

// Packet type the proxy records for data to a session whose node is known; the next one is for a
// session that is not.
constexpr uint32_t kP2PNodeDataType = 0x100D;
constexpr uint32_t kP2PDCNodeDataType = 0x100E;

// Tagged records of a codec info block: the screen and the block side.
std::vector<unsigned char> infoBlock(uint16_t width, uint16_t height, uint16_t blockSize) {
    std::vector<unsigned char> out;
    // Pairs of tag and value, each word written low byte first: width 160 becomes 01 00 A0 00. Six
    // pairs make 24 bytes.
    const uint16_t values[][2] = {{0, 0x0100}, {1, width}, {2, height}, {3, blockSize}, {4, 0xFFFF}, {5, 8}};
    for (const auto& v : values) {
        for (uint16_t word : v) {
            out.push_back(uint8_t(word));
            out.push_back(uint8_t(word >> 8));
        }
    }
    return out;
}

class VizianoClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Utils::SOM::instance().initAll(); }

    VizianoClientTest() {
        // Copied into a string at once, because the setenv below may invalidate the pointer getenv
        // returned.
        if (const char* old = std::getenv("QX_DP_P2PPORT")) m_oldPort = old;
        ::setenv("QX_DP_P2PPORT", "0", 1);
    }
    ~VizianoClientTest() override {
        if (m_oldPort) {
            ::setenv("QX_DP_P2PPORT", m_oldPort->c_str(), 1);
        } else {
            ::unsetenv("QX_DP_P2PPORT");
        }
    }

    // The order matters: the test's stream references go first, then the clients disconnect while
    // the loop still runs to carry out what that posts, and only then are the clients and the
    // cached sessions released. A runUntil whose condition stays false just runs the loop for the
    // given time.
    void TearDown() override {
        hosts.clear();
        for (auto& client : clients) client->disconnect();
        runUntil(
            io, [] { return false; }, Millis(100));
        clients.clear();
        DP::Session::flushSessionsCache();
        runUntil(
            io, [] { return false; }, Millis(200));
        EXPECT_EQ(DP::Conference::s_conferencesCount.load(), 0);
        // Nodes hold themselves, and through their connections their sessions, while their timers wait on this
        // clock: the waits go first, and what their release posts runs before the io context goes.
        manualClock.reset();
        // Compared with the counts taken when the fixture was built, so nodes and streams older
        // than this test do not matter.
        EXPECT_TRUE(runUntil(io, [&] {
            return DP::BaseNode::s_baseNodesCount.load() == m_nodesBefore &&
                   DP::BaseStream::s_baseStreamsCount.load() == m_streamsBefore;
        }));
        runUntil(
            io, [] { return false; }, Millis(200));
    }

    RecordingClient& client(uint32_t sessionId, const std::string& host = "near-host") {
        // The vector owns the client through a counted pointer, so the returned reference stays
        // valid when the vector grows.
        clients.emplace_back(new RecordingClient(io, *manualClock, sessionId, host));
        return *clients.back();
    }

    // A host stream named after the session, listed with the client; the test holds it.
    RecordingStream& host(RecordingClient& c) {
        // The decimal session id is the name other clients look the stream up by, as in
        // searchStreamByName("5") for session 5.
        auto* stream = new RecordingStream(&c, true, std::to_string(c.ownSessionId()));
        hosts.emplace_back(stream);
        // May come before the join is complete; the first test calls it right after connect and
        // waits for the stream id.
        c.startStream(stream);
        return *stream;
    }

    void connect(RecordingClient& c, const std::string& conference) {
        c.connect("127.0.0.1", server.port(), conference);
        // A failed ASSERT leaves only this helper, and the calling test goes on. Both conditions
        // are needed: the conference is known and no request is still open.
        ASSERT_TRUE(runUntil(io, [&] { return c.conferenceId() != 0 && c.pendingOperation() == 0; }));
    }

    size_t packetsOf(uint32_t type) const {
        const auto packets = server.packets();
        return size_t(std::count_if(packets.begin(), packets.end(), [&](const auto& p) { return p.type == type; }));
    }

    static FakeDataProtocolServer::Options options() {
        FakeDataProtocolServer::Options o;
        o.dataServer = true;
        o.readyQuiet = Millis(20);
        // Joins to VOIP_2 are refused with this text, so only the test of the refusal uses that
        // name.
        o.conferenceDeclines = {{"VOIP_2", "conference closed"}};
        // Node names are the session id and the host joined by a colon. "6:far-host" contains
        // ":far" and gets the second network, "5:near-host" the first.
        o.netIdOf = [](const std::string& name) {
            return name.find(":far") != std::string::npos ? 0x0B000001u : 0x0A000001u;
        };
        return o;
    }

    std::optional<std::string> m_oldPort;
    // Read while the members are initialised, before the test makes a client.
    const int32_t m_nodesBefore = DP::BaseNode::s_baseNodesCount.load();
    const int32_t m_streamsBefore = DP::BaseStream::s_baseStreamsCount.load();
    // Declared ahead of the clock, the server and the clients: members are destroyed in reverse
    // order, so the loop outlives what is bound to it.
    boost::asio::io_context io;
    std::optional<cvn::testing::ManualTimerQueue> manualClock{std::in_place, io};
    // Refers into manualClock, so it must not be used once TearDown has reset that.
    cvn::testing::ManualTimerQueue& clock = *manualClock;
    FakeDataProtocolServer server{options()};
    std::vector<RefObj::Ptr<RecordingClient>> clients;
    std::vector<RefObj::Ptr<RecordingStream>> hosts;
};

TEST_F(VizianoClientTest, ConnectsJoinsByNameAndStartsItsOwnStreamLearningOtherSessionsByNodeName) {
    RecordingClient& a = client(5);
    a.connect("127.0.0.1", server.port(), "VOIP_1");
    RecordingStream& stream = host(a);
    ASSERT_TRUE(runUntil(io, [&] { return stream.dataStreamId() != 0 && a.pendingOperation() == 0; }));

    const uint32_t conference = server.conferenceId("VOIP_1");
    EXPECT_EQ(a.conferenceId(), conference);
    EXPECT_EQ(a.serverState(), uint32_t(Viziano::AClient::kWelcomed));
    // The server lists exactly this one stream, so the start was not requested twice.
    EXPECT_EQ(server.streams(conference), std::vector<uint32_t>{stream.dataStreamId()});
    EXPECT_EQ(a.activeStream(stream.dataStreamId()), &stream);
    EXPECT_NE(stream.applicationStream(), nullptr);
    ASSERT_TRUE(server.node("5:near-host"));

    RecordingClient& b = client(6);
    connect(b, "VOIP_1");
    const uint32_t didOfB = server.node("6:near-host")->did;
    // b finds a's stream in the conference and makes one viewer for it. It has no host stream of
    // its own, which is why a finds nothing named "6" below.
    ASSERT_TRUE(runUntil(io, [&] { return b.viewersMade == 1; }));
    EXPECT_EQ(a.searchStreamByName("6"), nullptr) << "no viewer of a stream that does not exist";
    // a learns the session from the node's name, "6:near-host", which may arrive later than b's
    // own join, hence the wait.
    ASSERT_TRUE(runUntil(io, [&] { return a.sessionIdForNode(didOfB) == 6u; }));
    LogCapture log;
    // An unknown node gives 0 and a warning, so 0 cannot stand for a real session here.
    EXPECT_EQ(a.sessionIdForNode(999), 0u);
    EXPECT_TRUE(log.contains(Log::WRN, "Viziano:: session not found for node id 999"));
}

TEST_F(VizianoClientTest, ADeclinedJoinIsRetriedOnEveryTick) {
    RecordingClient& a = client(5);
    a.connect("127.0.0.1", server.port(), "VOIP_2");
    ASSERT_TRUE(runUntil(io, [&] { return a.errors.size() == 1; }));
    EXPECT_EQ(a.errors[0], "2 -1 conference closed");
    // No request stays open between two attempts; the retry comes from the tick alone.
    EXPECT_EQ(a.pendingOperation(), 0u);
    EXPECT_EQ(packetsOf(dw::CnfJoin), 1u);

    // One millisecond short of the tick. The loop then runs for 100 ms of real time, so that a
    // join sent too early would reach the server and be counted.
    clock.advance(Viziano::AClient::kTickMs - 1);
    runUntil(
        io, [] { return false; }, Millis(100));
    EXPECT_EQ(packetsOf(dw::CnfJoin), 1u);
    clock.advance(1);
    ASSERT_TRUE(runUntil(io, [&] { return a.errors.size() == 2; }));
    EXPECT_EQ(packetsOf(dw::CnfJoin), 2u);
    // Two refusals do not make the client give up.
    EXPECT_TRUE(a.isActive());
}

TEST_F(VizianoClientTest, ALostServerDetachesEveryStreamAndHostStreamsAreRequestedAgainAfterTheRejoin) {
    RecordingClient& a = client(5);
    a.connect("127.0.0.1", server.port(), "VOIP_3");
    RecordingStream& stream = host(a);
    ASSERT_TRUE(runUntil(io, [&] { return stream.dataStreamId() != 0 && a.pendingOperation() == 0; }));
    const uint32_t first = stream.dataStreamId();

    // Drops the node from the server's side; the client itself has not asked to disconnect.
    server.drop(server.node("5:near-host")->did);
    ASSERT_TRUE(runUntil(io, [&] { return stream.dataStreamId() == 0; }));
    EXPECT_EQ(a.errors, std::vector<std::string>{"1 -1 Fail connect to server"});
    EXPECT_EQ(a.activeStream(first), nullptr);
    EXPECT_EQ(stream.applicationStream(), nullptr);
    // The request flag has to fall as well, or the stream would not be asked for again after the
    // rejoin.
    EXPECT_FALSE(stream.startRequested);
    EXPECT_EQ(a.conferenceId(), 0u);
    EXPECT_EQ(a.serverState(), uint32_t(Viziano::AClient::kDisconnected));

    // A single tick is enough to reconnect, rejoin and request the host stream, which comes back
    // under a new id.
    clock.advance(Viziano::AClient::kTickMs);
    ASSERT_TRUE(runUntil(io, [&] { return stream.dataStreamId() != 0 && a.pendingOperation() == 0; }));
    EXPECT_NE(stream.dataStreamId(), first);
    EXPECT_EQ(a.activeStream(stream.dataStreamId()), &stream);
    EXPECT_NE(stream.applicationStream(), nullptr);
}

TEST_F(VizianoClientTest, AnOwnDataStreamThatNobodyWaitsForIsStoppedAtOnce) {
    RecordingClient& a = client(5);
    connect(a, "VOIP_4");
    LogCapture log;
    std::atomic<int> deleted{0};
    // Held by a raw pointer with the one reference it is created with, so the release below takes
    // the count to zero.
    auto* dropped = new RecordingStream(&a, true, "5", &deleted);
    a.startStream(dropped);
    EXPECT_TRUE(dropped->startRequested);
    // The application lets go before the server answers.
    dropped->releaseRef();
    // The loop has not run since startStream, so the server's answer finds the stream already let
    // go and the client sends the stop itself. The dropped pointer must not be used from here on.
    ASSERT_TRUE(runUntil(io, [&] { return packetsOf(dw::StrmStoped) == 1; }));
    EXPECT_EQ(deleted.load(), 1);
    EXPECT_EQ(a.firstStream(), nullptr);
    EXPECT_TRUE(log.contains(Log::EVT, "My stream started, but APP close it. Stop stream now"));
    ASSERT_TRUE(runUntil(io, [&] { return server.streams(a.conferenceId()).empty() && a.pendingOperation() == 0; }));
}

TEST_F(VizianoClientTest, AnUnheldViewerStaysFindableByNameUntilItsDataStreamStops) {
    RecordingClient& a = client(5);
    RecordingClient& b = client(6);
    connect(a, "VOIP_5");
    connect(b, "VOIP_5");
    host(a);
    ASSERT_TRUE(runUntil(io, [&] { return b.searchStreamByName("5") != nullptr; }));
    auto* viewer = dynamic_cast<RecordingStream*>(b.searchStreamByName("5"));
    ASSERT_NE(viewer, nullptr);
    EXPECT_FALSE(viewer->isHost());
    EXPECT_EQ(b.lastViewerType, 2u);
    // Lets work already posted run first, since it may still hold a reference.
    runReady(io);
    EXPECT_EQ(viewer->refCount(), 0) << "listed, held by nobody";

    // Taken and let go while its data stream runs: it stays listed and attached.
    RefObj::Ptr<Viziano::ADPStream> held(viewer, true);
    held.reset();
    runReady(io);
    EXPECT_EQ(b.searchStreamByName("5"), viewer);
    EXPECT_EQ(b.viewersDeleted.load(), 0);
    EXPECT_EQ(b.activeStream(viewer->dataStreamId()), viewer);

    // The presenter's data reaches the viewer's application side. Its own data stream is attached on its task
    // thread, which can come after the viewer has learnt of it.
    ASSERT_TRUE(runUntil(io, [&] { return hosts[0]->applicationStream() != nullptr; }));
    std::vector<unsigned char> info = infoBlock(160, 32, 32);
    hosts[0]->applicationStream()->putMeta(info);
    // The viewer's node picks its seeder as time passes; a few seconds of the clock at most.
    int advanced = 0;
    ASSERT_TRUE(runUntil(io, [&] {
        // Checked before the viewer is touched: nobody holds it, so once it has been deleted the
        // raw pointer dangles. The ASSERT after the wait guards the reads below in the same way.
        if (b.viewersDeleted || viewer->dataRead > 0) return true;
        // At most 30 steps of 100 ms. After that the loop still runs until its own time limit, but
        // the clock stands still.
        if (advanced < 3000) {
            clock.advance(100);
            advanced += 100;
        }
        return false;
    }));
    ASSERT_EQ(b.viewersDeleted.load(), 0);
    EXPECT_GT(viewer->processed.load(), 0);

    // The presenter lets its stream go: stopped on the server, and the viewer goes with its data stream.
    hosts.clear();
    ASSERT_TRUE(runUntil(io, [&] { return b.viewersDeleted == 1; }));
    EXPECT_EQ(b.searchStreamByName("5"), nullptr);
    EXPECT_EQ(b.firstStream(), nullptr);
}

TEST_F(VizianoClientTest, ReleasingTheSessionEndsItsStreamsAndASecondConnectStartsOver) {
    RecordingClient& a = client(5);
    // Of another network, so that the two nodes never connect to each other.
    RecordingClient& b = client(6, "far-host");
    connect(a, "VOIP_7");
    connect(b, "VOIP_7");
    RecordingStream& stream = host(a);
    ASSERT_TRUE(runUntil(io, [&] { return stream.dataStreamId() != 0 && b.viewersMade == 1; }));
    const uint32_t first = stream.dataStreamId();

    // The viewer nobody holds goes with the session that carried its data stream.
    b.disconnect();
    ASSERT_TRUE(runUntil(io, [&] { return b.viewersDeleted == 1; }));
    EXPECT_EQ(b.firstStream(), nullptr);
    EXPECT_FALSE(b.isActive());

    // Connecting again without a disconnect tears the old session down within the call: the three
    // checks below hold before the loop has run.
    a.connect("127.0.0.1", server.port(), "VOIP_7");
    EXPECT_EQ(stream.dataStreamId(), 0u);
    EXPECT_EQ(a.conferenceId(), 0u);
    EXPECT_EQ(a.pendingOperation(), uint32_t(Viziano::AClient::kConnect));
    EXPECT_EQ(a.firstStream(), &stream) << "a held host stream stays listed";
    ASSERT_TRUE(runUntil(io, [&] { return stream.dataStreamId() != 0 && a.pendingOperation() == 0; }));
    EXPECT_NE(stream.dataStreamId(), first);
    // One connection for b and two for a.
    EXPECT_EQ(server.connections(), 3);
}

TEST_F(VizianoClientTest, DataGoesToAKnownSessionsNodeAndToAnUnknownSessionThroughTheProxyByItsIdAsText) {
    RecordingClient& a = client(5);
    RecordingClient& b = client(6, "far-host");
    {
        LogCapture log;
        // Refused with a log line and not kept for later, since the client has not connected yet.
        EXPECT_FALSE(a.sendDataTo("early", 5, 6));
        EXPECT_TRUE(log.contains(Log::FLT, "Viziano:: fail send data to 6, client not ready"));
    }
    connect(a, "VOIP_6");
    connect(b, "VOIP_6");
    cvn::testing::FakeSystemProxyNode proxy(server, a.conferenceId());
    // Waits until both nodes are peers of the proxy and a can map b's node to a session; without
    // that mapping the send would take the path of the unknown session.
    ASSERT_TRUE(
        runUntil(io, [&] { return proxy.peers().size() == 2 && a.sessionIdForNode(b.session()->myNodeDid()); }));
    // Both reach the proxy before anything is sent through it.
    runUntil(
        io, [] { return false; }, Millis(200));

    // b is on another network, so the data passes through the proxy, yet it still arrives marked
    // as coming from session 5.
    ASSERT_TRUE(a.sendDataTo("to six", 6, 6));
    ASSERT_TRUE(runUntil(io, [&] { return !b.dataFrom.empty(); }));
    EXPECT_EQ(b.dataFrom[0], (std::pair<unsigned, std::string>{5, "to six"}));
    auto received = proxy.received();
    EXPECT_NE(std::find(received.begin(), received.end(), kP2PNodeDataType), received.end());

    // Session 777 does not exist, but the send still succeeds: true means only that the data was
    // handed on, so the check is made at the proxy.
    ASSERT_TRUE(a.sendDataTo("to nobody", 9, 777));
    ASSERT_TRUE(runUntil(io, [&] {
        received = proxy.received();
        return std::find(received.begin(), received.end(), kP2PDCNodeDataType) != received.end();
    }));
}

}  // namespace viziano_client_test
