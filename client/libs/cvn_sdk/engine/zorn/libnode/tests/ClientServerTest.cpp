// A node's session talks to the fake data server over TCP: admission, its states, conferences, members, streams
// and the server's refusals.
#include "cvn_common/ASIO/Connection.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libnode/DP/Client.h"
#include "cvn_libnode/DP/Conference.h"
#include "cvn_libnode/DP/Node.h"
#include "cvn_libnode/DP/Session.h"
#include "cvn_testing/DataWire.h"
#include "cvn_testing/FakeDataProtocolServer.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/Loopback.h"
#include "cvn_testing/StreamTesting.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/make_shared.hpp>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using cvn::testing::FakeDataProtocolServer;
using cvn::testing::LogCapture;
using cvn::testing::Millis;
using cvn::testing::runUntil;
namespace dw = cvn::testing::datawire;

// Every event as one line, in order.
class Recorder : public DP::IEventListener {
public:
    // The lines are shared with the fixture, so a test can still read them after the session has
    // destroyed its listener.
    explicit Recorder(std::shared_ptr<std::vector<std::string>> lines) : m_lines(std::move(lines)) {}
    // Deletes itself, so a Recorder must be created with new, as start() does.
    void detstroyEventListener() override { delete this; }
    void onSrvConnectionChanged(int state) override { add("state " + std::to_string(state)); }
    void onCnfJoined(uint32_t id) override { add("joined " + std::to_string(id)); }
    void onCnfKicked(uint32_t id) override { add("kicked " + std::to_string(id)); }
    void onCnfDeclined(const char* name, const char* reason) override {
        add(std::string("declined ") + name + " " + reason);
    }
    void onAddNewNode(uint32_t did, uint32_t id) override { add(line("new node", did, id)); }
    void onGetNodeInfo(uint32_t did, uint32_t id) override { add(line("node info", did, id)); }
    void onNodeLeave(uint32_t did, uint32_t id) override { add(line("node leave", did, id)); }
    void onNodeData(uint32_t, RefObj::Ptr<DP::Data>&) override { add("node data"); }
    void onDCNodeData(const Utils::EString&, const uint8_t*, uint32_t) override { add("dc node data"); }
    void onStrmStarted(uint32_t id, uint32_t stream) override { add(line("stream started", id, stream)); }
    void onStrmJoined(uint32_t id, uint32_t stream) override { add(line("stream joined", id, stream)); }
    // Stream data events leave no line, so tests that compare the event list are not disturbed by
    // traffic.
    void onStrmData(uint32_t, uint32_t) override {}
    void onStrmRData(uint32_t, uint32_t) override {}
    void onStrmStoped(uint32_t id, uint32_t stream) override { add(line("stream stopped", id, stream)); }
    void onStrmDeclined(uint32_t id, const char* name, const char* reason) override {
        add("stream declined " + std::to_string(id) + " " + name + " " + reason);
    }

private:
    // Writes the numbers in the order of the callback: node events put the DID before the
    // conference, stream events put the conference before the stream. A node 7 in conference 3 is
    // "new node 7 3", while its stream 40 is "stream started 3 40".
    static std::string line(const char* what, uint32_t a, uint32_t b) {
        return std::string(what) + " " + std::to_string(a) + " " + std::to_string(b);
    }
    void add(const std::string& text) { m_lines->push_back(text); }
    std::shared_ptr<std::vector<std::string>> m_lines;
};

// A session that tells when it is gone.
class TestSession : public DP::SessionImpl {
public:
    TestSession(boost::asio::io_context& io, bool* gone) : SessionImpl("dp://127.0.0.1/", io), m_gone(gone) {}

protected:
    // Sets the flag before calling the base class, because this object may no longer exist when
    // that call returns.
    void onLastRefReleased() override {
        *m_gone = true;
        SessionImpl::onLastRefReleased();
    }

private:
    // Points into the fixture, which has to outlive the session; TearDown waits for the flag for
    // that reason.
    bool* m_gone;
};

FakeDataProtocolServer::Options serverOptions(Millis readyQuiet = Millis(20)) {
    FakeDataProtocolServer::Options options;
    options.dataServer = true;
    options.readyQuiet = readyQuiet;
    return options;
}

// Holds one fake server, one session under test and the list of its events. No thread here runs
// the io context, so tests drive it through runUntil and must do so before they look for the
// effect of a request.
class ClientServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Utils::SOM::instance().initAll();
        ::setenv("QX_DP_P2PPORT", "0", 1);  // Parallel test processes never share a port.
    }

    void SetUp() override { makeServer(serverOptions()); }

    // Destroys the old server before building the next, so the two never exist side by side.
    void makeServer(FakeDataProtocolServer::Options options) {
        server.reset();
        server = std::make_unique<FakeDataProtocolServer>(std::move(options));
    }

    // Stops the session, gives up the test's reference and keeps the io context running until the
    // last reference is gone, since pending handlers may still hold some. It does nothing without
    // a session, so a test may also call it by hand between two sessions.
    void TearDown() override {
        if (!session) return;
        session->stop();
        session->releaseInternalRef();
        session = nullptr;
        EXPECT_TRUE(runUntil(io, [&] { return gone; })) << "the session outlived its last reference";
    }

    // A failed assertion in here leaves only this helper, not the test that called it, so callers
    // check what they get afterwards.
    void start(bool p2p = true) {
        session = new TestSession(io, &gone);
        // Set before start(), so the session already knows whether to open a peer-to-peer
        // listener.
        session->useP2P = p2p;
        ASSERT_EQ(session->start(new Recorder(events)), 0);
    }

    // Searches the whole history for an exact match. A line seen earlier therefore satisfies
    // waitFor at once, and repeated events have to be checked with count.
    bool has(const std::string& line) const {
        for (const auto& seen : *events)
            if (seen == line) return true;
        return false;
    }
    int count(const std::string& line) const {
        int n = 0;
        for (const auto& seen : *events) n += seen == line;
        return n;
    }
    bool waitFor(const std::string& line) {
        return runUntil(io, [&] { return has(line); });
    }

    // Connected and welcomed: the node's DID at the server.
    uint32_t admit(const char* name = "node", bool p2p = true) {
        start(p2p);
        EXPECT_EQ(session->connectToServer("127.0.0.1", server->port(), name, 5), 0);
        // Returns 0 when the welcome does not arrive in time, which is why tests compare the
        // result with 0 before using it as a DID.
        if (!waitFor("state 3")) return 0;
        return session->myNodeDid();
    }

    uint32_t joinConference(const std::string& name) {
        EXPECT_EQ(session->join2Conference(name.c_str()), 0);
        uint32_t id = 0;
        // The id comes from the server and is part of the expected event, so the condition looks
        // it up and rebuilds the text on every pass. It stays 0 if the server never creates the
        // conference.
        runUntil(io, [&] { return (id = server->conferenceId(name)) != 0 && has("joined " + std::to_string(id)); });
        return id;
    }

    // A second node written by hand, admitted and joined.
    struct RawNode {
        cvn::testing::TcpPeer tcp;
        uint32_t did = 0;
    };
    // Speaks the protocol directly over TCP, so a test can have a second member without a second
    // session. Closing its socket makes the node leave.
    RawNode rawNode(const std::string& name, const std::string& conference) {
        RawNode node{cvn::testing::TcpPeer::connectTo(server->port())};
        node.tcp.readExactly(8);  // Ready
        // These fields fill 24 bytes after the 8-byte packet header, so the name element starts at
        // offset 32, where the Hello test looks for it.
        node.tcp.sendAll(dw::Writer()
                             .u32(dw::kVersion)
                             .u32(0)
                             .u32(0x7F000001)
                             .u16(0)
                             .u32(0)
                             .u32(0)
                             .u16(0)
                             .kvText(dw::KeyName, name)
                             .packet(dw::Hello));
        node.tcp.sendAll(dw::Writer().text(conference).packet(dw::CnfJoin));
        // Waits for two members, so the session under test must have joined the conference before
        // this is called. With the raw node alone the wait would run until its time limit.
        runUntil(io, [&] {
            const auto known = server->node(name);
            if (known) node.did = known->did;
            return node.did && server->members(server->conferenceId(conference)).size() >= 2;
        });
        return node;
    }

    // Declared first and so destroyed last, after the server and the event list.
    boost::asio::io_context io;
    std::unique_ptr<FakeDataProtocolServer> server;
    std::shared_ptr<std::vector<std::string>> events = std::make_shared<std::vector<std::string>>();
    // A plain pointer that stands for one reference, which TearDown releases before it clears the
    // pointer.
    TestSession* session = nullptr;
    bool gone = false;
};

// Keeps the order of arrival and returns copies, so the result does not depend on the list passed
// in.
std::vector<FakeDataProtocolServer::Packet> ofType(const std::vector<FakeDataProtocolServer::Packet>& packets,
                                                   uint32_t type) {
    std::vector<FakeDataProtocolServer::Packet> out;
    for (const auto& packet : packets)
        if (packet.type == type) out.push_back(packet);
    return out;
}

TEST_F(ClientServerTest, OneHelloPerReadyCarriesTheNodesAddressAndName) {
    struct Case {
        const char* given;
        const char* sent;
        bool p2p;
    };
    // The first case gives no name and expects the default one, with peer-to-peer use off; the
    // second gives a name and has it on.
    for (const Case c : {Case{nullptr, "STDNODE", false}, Case{"ann:7", "ann:7", true}}) {
        SCOPED_TRACE(c.sent);
        // Ends the session of the previous pass while its server still exists; on the first pass
        // there is no session and it returns at once.
        TearDown();
        // Without this reset the next TearDown would see the old value and not wait for the new
        // session to end.
        gone = false;
        events->clear();
        makeServer(serverOptions());
        const uint32_t did = admit(c.given, c.p2p);
        ASSERT_NE(did, 0u);
        EXPECT_EQ(did, server->node(c.sent)->did);
        const auto hellos = ofType(server->packets(), dw::Hello);
        ASSERT_EQ(hellos.size(), 1u);
        const std::string& raw = hellos[0].raw;
        // The fixed part takes 32 bytes and the name element 4 plus the text and its terminating
        // zero: "ann:7" gives 42 bytes, "STDNODE" 44.
        ASSERT_EQ(raw.size(), 32u + 4u + std::string(c.sent).size() + 1u);
        EXPECT_EQ(dw::u32At(raw, 0), raw.size());
        EXPECT_EQ(dw::u32At(raw, 8), dw::kVersion);
        EXPECT_EQ(dw::u32At(raw, 12), 0u);
        EXPECT_EQ(dw::u32At(raw, 16), 0x7F000001u) << "the local end of the server connection";
        if (c.p2p) {
            EXPECT_NE(dw::u16At(raw, 20), 0u) << "the listener's port";
        } else {
            EXPECT_EQ(dw::u16At(raw, 20), 0u) << "no listener with peer-to-peer use off";
        }
        EXPECT_EQ(dw::u16At(raw, 20), session->client().p2pPort());
        EXPECT_EQ(raw.substr(22, 10), std::string(10, '\0'));
        const auto kv = dw::elements(raw, 32);
        ASSERT_TRUE(kv);
        ASSERT_EQ(kv->size(), 1u);
        EXPECT_EQ((*kv)[0].key, dw::KeyName);
        EXPECT_EQ((*kv)[0].value, c.sent);
        // Compares the whole list, so a state that is skipped, repeated or out of order fails as
        // well.
        EXPECT_EQ(*events, (std::vector<std::string>{"state 1", "state 2", "state 3"}));
    }
}

TEST_F(ClientServerTest, ASecondReadyEndsTheConnectionAndTheNodeLosesItsIdentityOnce) {
    LogCapture log;
    const uint32_t did = admit();
    ASSERT_NE(did, 0u);
    // Connecting again while connected is refused with 1 and leaves the existing connection in
    // use, as the packet sent next over it shows.
    EXPECT_EQ(session->connectToServer("127.0.0.1", server->port(), nullptr, 5), 1) << "a connection exists";
    ASSERT_TRUE(server->sendTo(did, dw::Writer().packet(dw::Ready)));
    ASSERT_TRUE(waitFor("state 4"));
    EXPECT_TRUE(log.contains(Log::FLT, "CSProtocol::onReady() - hello packet already sent !"));
    EXPECT_EQ(session->myNodeDid(), 0u);
    EXPECT_FALSE(session->isConnected());
    // The condition never holds, so this simply runs the io context for 100 ms and gives a second
    // "state 4" time to show up.
    runUntil(
        io, [] { return false; }, Millis(100));
    EXPECT_EQ(count("state 4"), 1);
    EXPECT_EQ(ofType(server->packets(), dw::Hello).size(), 1u);
}

TEST_F(ClientServerTest, DisconnectSaysByeAndReportsTheLossAtOnce) {
    ASSERT_NE(admit(), 0u);
    ASSERT_EQ(session->disconnect(), 0);
    // The io context has to run before the farewell can reach the server, so the packet is waited
    // for and not checked directly.
    ASSERT_TRUE(runUntil(io, [&] { return !ofType(server->packets(), dw::Bye).empty(); }));
    EXPECT_TRUE(has("state 4"));
    runUntil(
        io, [] { return false; }, Millis(100));
    EXPECT_EQ(count("state 4"), 1) << "the close that follows is no longer the current connection's";
}

TEST_F(ClientServerTest, APacketSentWhileConnectingIsDroppedWithItsType) {
    LogCapture log;
    start();
    ASSERT_EQ(session->connectToServer("127.0.0.1", server->port(), nullptr, 5), 0);
    // Goes to the client directly, because the session would refuse a conference it does not know
    // with code 3 and send nothing. The io context has not run since the connect call, so the
    // connection cannot be ready yet.
    session->client().stopStream(5, 6);
    ASSERT_TRUE(runUntil(io, [&] {
        return log.contains(Log::FLT, "DProxy::send2Server(0x0104) - connection not ready, packet droped");
    }));
    ASSERT_TRUE(waitFor("state 3"));
    // Checked after the welcome, to show that the packet was dropped for good and not queued until
    // the connection was ready.
    EXPECT_TRUE(ofType(server->packets(), dw::StrmStoped).empty());
}

// Code 2 means there is no server connection and 3 an unknown conference. Starting a stream in
// unknown conference 1 gives 2 while unconnected, so the connection is tested first; leaving a
// conference gives 3 even then.
TEST_F(ClientServerTest, RequestsThatNeedTheServerAnswerWithTheirCodes) {
    start();
    EXPECT_EQ(session->join2Conference("VOIP_1"), 2) << "no server connection object";
    EXPECT_EQ(session->startStream(1, 2, "s"), 2);
    EXPECT_EQ(session->stopStream(1, 2), 2);
    EXPECT_EQ(session->leaveConference(1), 3);
    EXPECT_EQ(session->start(nullptr), 1);
    ASSERT_EQ(session->connectToServer("127.0.0.1", server->port(), nullptr, 5), 0);
    ASSERT_TRUE(waitFor("state 3"));
    EXPECT_EQ(session->startStream(999, 2, "s"), 3);
    EXPECT_EQ(session->stopStream(999, 2), 3);
}

TEST_F(ClientServerTest, MembersAreIntroducedAndADuplicateJoinChangesNothing) {
    LogCapture log;
    const uint32_t did = admit("ann");
    const uint32_t conference = joinConference("VOIP_1");
    ASSERT_NE(conference, 0u);
    const std::string id = std::to_string(conference);
    ASSERT_TRUE(waitFor("new node " + std::to_string(did) + " " + id)) << "the node itself";

    RawNode ben = rawNode("ben", "VOIP_1");
    ASSERT_TRUE(waitFor("new node " + std::to_string(ben.did) + " " + id));
    // Holds a reference to the conference, so its member list can be read again after the later
    // events.
    auto members = session->cnfManager().get(conference);
    ASSERT_TRUE(members);
    EXPECT_EQ(members->members().size(), 2u);

    // The server repeats itself: the conference stays one, the member keeps its first priority.
    ASSERT_TRUE(server->sendTo(did, dw::Writer().u32(conference).u32(9).text("other").packet(dw::CnfJoined)));
    ASSERT_TRUE(server->sendTo(did, dw::Writer()
                                        .u32(ben.did)
                                        .u32(conference)
                                        .kvText(dw::KeyName, "ben")
                                        .kvU32(dw::KeySeedPriority, 7)
                                        .packet(dw::NodeInfo)));
    // Packets on one connection arrive in order, so once this event is seen the repeated join sent
    // before it has been handled too. The checks below would prove nothing without that wait.
    ASSERT_TRUE(waitFor("node info " + std::to_string(ben.did) + " " + id));
    EXPECT_EQ(count("joined " + id), 1);
    EXPECT_TRUE(log.contains(Log::PNC, "CnfManager::createConference() - conference " + id + " already exist"));
    EXPECT_EQ(session->cnfManager().get(conference)->name(), "VOIP_1");
    bool created = true;
    // The stored priority is still 0 although the repeated info carried 7: a known member gets a
    // "node info" event but keeps its first value.
    EXPECT_EQ(members->members().node(ben.did, false, created, 0).seedPriority, 0u);

    ben.tcp.close();
    ASSERT_TRUE(waitFor("node leave " + std::to_string(ben.did) + " " + id));
    EXPECT_EQ(members->members().size(), 1u);
    // The path finder still returns the node after it has left its only conference, now with a use
    // count of 0.
    EXPECT_EQ(session->pathFinder().getNode(ben.did, false)->useCount(), 0) << "kept unused";
}

TEST_F(ClientServerTest, StreamsFromUnknownSourcesAndLateInfoAreCreatedOnce) {
    LogCapture log;
    const uint32_t did = admit();
    const uint32_t conference = joinConference("VOIP_2");
    ASSERT_NE(conference, 0u);
    const std::string id = std::to_string(conference);

    // This packet carries the stream id before the conference, while the StrmInfo packet below has
    // the conference first. The event text is conference, then stream in both cases.
    ASSERT_TRUE(server->sendTo(
        did, dw::Writer().u32(40).u32(conference).u32(1).u32(555).text("ghost").packet(dw::StrmStarted)));
    ASSERT_TRUE(waitFor("stream started " + id + " 40"));
    EXPECT_TRUE(log.contains(Log::PNC, "stream 40 started but N0 555 not found (create fake node)"));
    EXPECT_FALSE(session->pathFinder().getNode(555, false)) << "the fake source enters no list";

    // Info about a stream the conference does not hold creates it, just as a start would, and
    // brings its name and a routing entry along.
    ASSERT_TRUE(server->sendTo(did, dw::Writer()
                                        .u32(conference)
                                        .u32(41)
                                        .u32(1)
                                        .u32(did)
                                        .kvText(dw::KeyName, "late")
                                        .kvSnm(dw::KeySnmEntry, 777, did, 1, 12)
                                        .packet(dw::StrmInfo)));
    ASSERT_TRUE(waitFor("stream started " + id + " 41"));
    auto late = session->cnfManager().getStream(conference, 41);
    ASSERT_TRUE(late);
    EXPECT_EQ(late->name(), "late");
    // The entry sent for node 777 names this node as its sn, so reading it back shows that the
    // element was stored with the new stream.
    EXPECT_EQ(late->snmEntry(777).sn, did);
    EXPECT_TRUE(late->isMy());

    // A stream id the conference holds already is a protocol error.
    ASSERT_TRUE(server->sendTo(
        did, dw::Writer().u32(40).u32(conference).u32(1).u32(did).text("again").packet(dw::StrmStarted)));
    // The reused id 40 costs the node its whole connection, not just the one stream, so this has
    // to be the last step.
    ASSERT_TRUE(waitFor("state 4"));
    EXPECT_TRUE(
        log.contains(Log::FLT, "StrmList::create(40, again, " + std::to_string(did) + ") - stream already exists"));
}

TEST_F(ClientServerTest, OwnStreamStartsAtTheServerAndStopsThroughIt) {
    const uint32_t did = admit();
    const uint32_t conference = joinConference("VOIP_3");
    ASSERT_EQ(session->startStream(conference, 1, "mine"), 0);
    // The server chooses the stream id, so the expected event uses its first id and not a value
    // from the startStream call.
    const std::string started =
        "stream started " + std::to_string(conference) + " " + std::to_string(FakeDataProtocolServer::kFirstStream);
    ASSERT_TRUE(waitFor(started));
    // The source announces itself as joined.
    ASSERT_TRUE(runUntil(io, [&] { return !ofType(server->packets(), dw::StrmJoined).empty(); }));
    // Copied into a string, because the list it is taken from is a temporary that ends with this
    // statement.
    const std::string joined = ofType(server->packets(), dw::StrmJoined)[0].raw;
    EXPECT_EQ(dw::u32At(joined, 16), did);

    // Gives stream 77 a real source other than this node, which is what the refusal with code 4
    // depends on.
    RawNode other = rawNode("other", "VOIP_3");
    ASSERT_TRUE(server->sendTo(
        did, dw::Writer().u32(77).u32(conference).u32(1).u32(other.did).text("theirs").packet(dw::StrmStarted)));
    ASSERT_TRUE(waitFor("stream started " + std::to_string(conference) + " 77"));
    EXPECT_EQ(session->stopStream(conference, 77), 4) << "not this node's own";
    ASSERT_EQ(session->stopStream(conference, FakeDataProtocolServer::kFirstStream), 0);
    // A return of 0 means only that the request was accepted; the stream leaves the conference
    // later, so its absence has to be waited for.
    ASSERT_TRUE(runUntil(
        io, [&] { return !session->cnfManager().getStream(conference, FakeDataProtocolServer::kFirstStream); }));
    // Exactly one stop reached the server, so the refused one for stream 77 was never sent.
    EXPECT_EQ(ofType(server->packets(), dw::StrmStoped).size(), 1u);
}

TEST_F(ClientServerTest, DeclinesReachTheListenerWithUnknownInPlaceOfMissingKeys) {
    const uint32_t did = admit();
    struct Case {
        std::string packet;
        const char* expected;
    };
    // Each packet type comes once with its keys and once with some missing. A missing name or
    // reason reads as UNKNOWN, a missing conference as 0. The expected lines all differ, so no
    // case can pass on the event of an earlier one.
    const Case cases[] = {
        {dw::Writer().kvText(dw::KeyName, "VOIP_x").kvText(dw::KeyReason, "closed").packet(dw::CnfDeclined),
         "declined VOIP_x closed"},
        {dw::Writer().packet(dw::CnfDeclined), "declined UNKNOWN UNKNOWN"},
        {dw::Writer()
             .kvU32(dw::KeyConference, 12)
             .kvText(dw::KeyName, "s")
             .kvText(dw::KeyReason, "off")
             .packet(dw::StrmDeclined),
         "stream declined 12 s off"},
        {dw::Writer().kvText(dw::KeyName, "s").packet(dw::StrmDeclined), "stream declined 0 s UNKNOWN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        ASSERT_TRUE(server->sendTo(did, c.packet));
        EXPECT_TRUE(waitFor(c.expected));
    }
}

TEST_F(ClientServerTest, AKickClosesTheConferenceAndATeardownOfTheConnectionClosesAll) {
    const uint32_t did = admit();
    const uint32_t conference = joinConference("VOIP_4");
    ASSERT_TRUE(server->kick(did, conference));
    ASSERT_TRUE(waitFor("kicked " + std::to_string(conference)));
    // Looked up without another wait: by the time the kick is reported, the conference has already
    // been removed.
    EXPECT_FALSE(session->cnfManager().get(conference));

    const uint32_t again = joinConference("VOIP_5");
    ASSERT_NE(again, 0u);
    // Cuts the connection from the server's side, with the second conference still joined so that
    // there is something to close.
    server->drop(did);
    ASSERT_TRUE(waitFor("state 4"));
    EXPECT_EQ(session->cnfManager().size(), 0u);
}

TEST_F(ClientServerTest, AWelcomeOnAReplacedConnectionReportsNothing) {
    LogCapture log;
    // The longer quiet time leaves room to swap the connection after "state 2" and before the
    // welcome arrives.
    makeServer(serverOptions(Millis(300)));
    start();
    ASSERT_EQ(session->connectToServer("127.0.0.1", server->port(), nullptr, 5), 0);
    ASSERT_TRUE(waitFor("state 2"));
    // Gives the replacement connection a place to connect to where no server answers, so nothing
    // on it can cause a state event.
    cvn::testing::TcpListener elsewhere;
    auto* recording = new cvn::testing::RecordingProtocol(std::make_shared<cvn::testing::RecordingProtocol::Events>());
    auto other = boost::make_shared<ASIO::ClientConnection>(io, recording, "Other");
    other->connect("127.0.0.1", elsewhere.port(), 5);
    ASIO::IOStream* current = session->client().serverConnection();
    ASSERT_TRUE(current);
    // Keeps the old connection alive after the client lets go of it, so that the test can close it
    // later.
    boost::shared_ptr<ASIO::IOStream> replaced = current->shared_from_this();
    int first = -1, second = -1;
    // The swap runs as an io handler, like the connection's other work. The second call names a
    // connection that is no longer current and is refused with 2.
    boost::asio::post(io, [&] {
        first = session->client().replaceServerConnection(current, other.get());
        second = session->client().replaceServerConnection(current, other.get());
    });
    ASSERT_TRUE(runUntil(io, [&] { return second != -1; }));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 2);
    // Waits until the late welcome has been seen and logged; only then does a missing "state 3"
    // mean that it was ignored.
    ASSERT_TRUE(runUntil(io, [&] { return log.contains(Log::WRN, "but current connection is"); }));
    EXPECT_FALSE(has("state 3"));
    // The replaced connection's end is no loss of the server connection.
    replaced->close();
    runUntil(
        io, [] { return false; }, Millis(100));
    EXPECT_FALSE(has("state 4"));
    other->close();
}

}  // namespace
