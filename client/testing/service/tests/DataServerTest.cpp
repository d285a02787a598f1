// The data server fake as nodes meet it over TCP with bytes written here, and as the local service runs it.
#include "DataNode.h"
#include "cvn_local_service/LocalService.h"
#include "cvn_testing/DataWire.h"
#include "cvn_testing/Eventually.h"
#include "cvn_testing/FakeConferenceServer.h"
#include "cvn_testing/FakeDataProtocolServer.h"
#include "cvn_testing/FakeSystemProxyNode.h"
#include "cvn_testing/Loopback.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using cvn::testing::FakeDataProtocolServer;
using cvn::testing::Millis;
using cvn::testing::TcpPeer;
namespace dw = cvn::testing::datawire;

using Peer = data_node::Peer;

// Reads the key-value area that follows a packet's fixed fields; the offset depends on the type: 8
// for declines, 16 for NodeInfo, 24 for StrmInfo. A malformed area fails the test without stopping
// it: the empty list returned makes later lookups report a missing key instead of reading an empty
// optional.
std::vector<dw::Element> elementsOf(const std::string& packet, size_t offset) {
    const auto elements = dw::elements(packet, offset);
    EXPECT_TRUE(elements) << "malformed key-value area";
    return elements.value_or(std::vector<dw::Element>());
}

std::string text(const std::vector<dw::Element>& elements, uint32_t key) {
    const dw::Element* element = dw::find(elements, key, dw::CString);
    return element ? element->value : "<none>";
}

// Empty when the key is absent, so comparing with 0u passes only if the server really wrote a
// zero, as the KeyFlags check in the first test relies on.
std::optional<uint32_t> number(const std::vector<dw::Element>& elements, uint32_t key) {
    const dw::Element* element = dw::find(elements, key, dw::UInt32);
    if (!element) return std::nullopt;
    return dw::u32At(element->value, 0);
}

// The common starting point: tests change their own copy before they construct the server with it.
FakeDataProtocolServer::Options serverOptions() {
    FakeDataProtocolServer::Options options;
    options.dataServer = true;
    options.readyQuiet = Millis(20);
    return options;
}

TEST(DataServer, WelcomesEachNodeWithItsOwnIdentityAndIntroducesMembersBothWays) {
    FakeDataProtocolServer::Options options = serverOptions();
    // Net id and priority depend on the name, so a server that mixed the two nodes up would show a
    // wrong value further down.
    options.netIdOf = [](const std::string& name) { return name == "far" ? 0x0B000001u : 0x0A000001u; };
    options.priorityOf = [](const std::string& name) { return name == "far" ? 4u : 1u; };
    FakeDataProtocolServer server(options);
    Peer a(server.port()), b(server.port());

    // The handshake is written out instead of calling admit(), which returns only the DID: this
    // test also reads the key at 12 and the net id at 16 of the 20-byte Welcome.
    ASSERT_FALSE(a.expect(dw::Ready).empty());
    a.send(Peer::hello("near", 5040));
    const std::string welcome = a.expect(dw::Welcome);
    ASSERT_EQ(welcome.size(), 20u);
    const uint32_t didA = dw::u32At(welcome, 8);
    EXPECT_EQ(didA, FakeDataProtocolServer::kFirstDid);
    EXPECT_EQ(dw::u32At(welcome, 16), 0x0A000001u);
    const uint32_t didB = b.admit("far", 5041);
    ASSERT_NE(didB, 0u);
    ASSERT_NE(didB, didA);
    const auto far = server.node("far");
    ASSERT_TRUE(far);
    EXPECT_EQ(far->netId, 0x0B000001u);
    // Offset 12 of a's Welcome holds a's own key, so this shows that the two nodes were given
    // different keys.
    EXPECT_NE(far->key, dw::u32At(welcome, 12));

    const uint32_t conference = a.join("VOIP_1");
    ASSERT_EQ(conference, FakeDataProtocolServer::kFirstConference);
    // The joiner learns about itself.
    std::string self = a.expect(dw::NodeInfo);
    // Reading this packet also takes it off a's connection. Left there, it would be what the later
    // expect(NodeInfo) returns in place of the news about b.
    EXPECT_EQ(dw::u32At(self, 8), didA);

    // Sent by hand because join() gives back only the conference number, while the priority and
    // the name in the answer are checked here too.
    b.send(dw::Writer().text("VOIP_1").packet(dw::CnfJoin));
    const std::string joined = b.expect(dw::CnfJoined);
    EXPECT_EQ(dw::u32At(joined, 8), conference);
    EXPECT_EQ(dw::u32At(joined, 12), 4u) << "the joiner's own seeder priority";
    EXPECT_EQ(dw::textAt(joined, 16), "VOIP_1");
    // The name is the last field and keeps its terminating zero on the wire.
    EXPECT_EQ(joined.back(), '\0');
    // The old member to the new one, the new one to itself and to the old one.
    const std::string aboutA = b.expect(dw::NodeInfo);
    // expect() returns the first NodeInfo it meets, so these two reads also fix the order: the
    // member already there comes before the joiner itself.
    const std::string aboutSelf = b.expect(dw::NodeInfo);
    const std::string aboutB = a.expect(dw::NodeInfo);
    EXPECT_EQ(dw::u32At(aboutA, 8), didA);
    EXPECT_EQ(dw::u32At(aboutSelf, 8), didB);
    ASSERT_EQ(dw::u32At(aboutB, 8), didB);
    EXPECT_EQ(dw::u32At(aboutB, 12), conference);
    // A NodeInfo has two fixed fields after its 8-byte header, the DID at 8 and the conference at
    // 12; the keys start at 16.
    const auto kv = elementsOf(aboutB, 16);
    EXPECT_EQ(text(kv, dw::KeyName), "far");
    EXPECT_EQ(number(kv, dw::KeyNodeKey), far->key);
    EXPECT_EQ(number(kv, dw::KeyNetId), 0x0B000001u);
    EXPECT_EQ(number(kv, dw::KeyFlags), 0u);
    EXPECT_EQ(number(kv, dw::KeyLocalIp), 0x7F000001u);
    EXPECT_EQ(number(kv, dw::KeySeedPriority), 4u);
    // The port is stored as a UInt16, so number(), which looks for UInt32, can't be used for it.
    const dw::Element* port = dw::find(kv, dw::KeyLocalPort, dw::UInt16);
    ASSERT_TRUE(port);
    EXPECT_EQ(dw::u16At(port->value, 0), 5041);
    // The vectors are compared element by element, so the members must be listed in the order they
    // joined.
    EXPECT_EQ(server.members(conference), (std::vector<uint32_t>{didA, didB}));
}

TEST(DataServer, StreamsReachEveryMemberAndLateJoinersLearnThemWithTheirViewers) {
    FakeDataProtocolServer server(serverOptions());
    Peer a(server.port()), b(server.port()), c(server.port());
    // All three are admitted now, but c stays out of the conference until the stream has started
    // and has a viewer; that makes it the late joiner. admit() returns 0 on failure, which the
    // next line catches for each of them.
    const uint32_t didA = a.admit("a"), didB = b.admit("b"), didC = c.admit("c");
    ASSERT_TRUE(didA && didB && didC);
    const uint32_t conference = a.join("VOIP_9");
    ASSERT_EQ(b.join("VOIP_9"), conference);

    a.send(dw::Writer().u32(conference).u32(2).text("screen").packet(dw::StrmStart));
    // The source is in the loop too: it hears its own StrmStarted, and that is where it learns the
    // stream's number.
    for (Peer* peer : {&a, &b}) {
        const std::string started = peer->expect(dw::StrmStarted);
        // 24 bytes are the 8-byte header and four 32-bit fields; 7 are the six letters of "screen"
        // and the terminating zero.
        ASSERT_EQ(started.size(), 24u + 7u);
        EXPECT_EQ(dw::u32At(started, 8), FakeDataProtocolServer::kFirstStream);
        EXPECT_EQ(dw::u32At(started, 12), conference);
        EXPECT_EQ(dw::u32At(started, 16), 2u);
        EXPECT_EQ(dw::u32At(started, 20), didA);
        EXPECT_EQ(dw::textAt(started, 24), "screen");
    }
    const uint32_t stream = FakeDataProtocolServer::kFirstStream;

    // B reports about itself (ln 0): the others hear it with B's DID in place.
    b.send(dw::Writer().u32(stream).u32(conference).u32(didA).u32(0).i32(1).u32(7).packet(dw::StrmJoined));
    // b sent six 32-bit fields, so the packet is 8 + 24 = 32 bytes. The fourth, at 8 + 3 * 4 = 20,
    // left b as 0 and must arrive as didB, while the others keep their values.
    const std::string passed = a.expect(dw::StrmJoined);
    ASSERT_EQ(passed.size(), 32u);
    EXPECT_EQ(dw::u32At(passed, 16), didA);
    EXPECT_EQ(dw::u32At(passed, 20), didB);
    EXPECT_EQ(int32_t(dw::u32At(passed, 24)), 1);
    EXPECT_EQ(dw::u32At(passed, 28), 7u);

    // join() discards the packets it skips while it waits for CnfJoined. The StrmInfo read next is
    // therefore found only because the server sends it after that answer.
    ASSERT_EQ(c.join("VOIP_9"), conference);
    const std::string info = c.expect(dw::StrmInfo);
    ASSERT_FALSE(info.empty());
    EXPECT_EQ(dw::u32At(info, 8), conference);
    EXPECT_EQ(dw::u32At(info, 12), stream);
    EXPECT_EQ(dw::u32At(info, 16), 2u);
    EXPECT_EQ(dw::u32At(info, 20), didA);
    const auto kv = elementsOf(info, 24);
    EXPECT_EQ(text(kv, dw::KeyName), "screen");
    // The entry describes one viewer: its own DID at 0, then at 4 the DID it gets the stream from.
    // It repeats what b reported before c joined, so the server has to remember such reports.
    const dw::Element* entry = dw::find(kv, dw::KeySnmEntry, dw::SnmEntry);
    ASSERT_TRUE(entry);
    EXPECT_EQ(dw::u32At(entry->value, 0), didB);
    EXPECT_EQ(dw::u32At(entry->value, 4), didA);

    // Only its source stops a stream.
    c.send(dw::Writer().u32(conference).u32(stream).packet(dw::StrmStoped));
    a.send(dw::Writer().u32(conference).u32(stream).packet(dw::StrmStoped));
    for (Peer* peer : {&a, &b, &c}) {
        const std::string stopped = peer->expect(dw::StrmStoped);
        EXPECT_EQ(dw::u32At(stopped, 12), stream);
    }
    // Read only after the three members have heard the stop, so the server has already acted on
    // the request.
    EXPECT_TRUE(server.streams(conference).empty());
}

// Both ways of going must look the same to the member that stays: a CnfLeave with the leaver's
// DID, then the end of its stream. Each case gets a server of its own, so no member or stream
// carries over.
TEST(DataServer, AMemberThatLeavesOrGoesIsAnnouncedAndItsStreamsStop) {
    struct Case {
        const char* name;
        bool byPacket;
    };
    for (const Case c : {Case{"CnfLeave", true}, Case{"connection closed", false}}) {
        SCOPED_TRACE(c.name);
        FakeDataProtocolServer server(serverOptions());
        // Held by pointer so that the second case can drop the connection in the middle of the
        // test by destroying the peer.
        auto leaver = std::make_unique<Peer>(server.port());
        Peer stays(server.port());
        const uint32_t did = leaver->admit("leaver");
        ASSERT_NE(stays.admit("stays"), 0u);
        const uint32_t conference = leaver->join("VOIP_2");
        ASSERT_EQ(stays.join("VOIP_2"), conference);
        leaver->send(dw::Writer().u32(conference).u32(1).text("test").packet(dw::StrmStart));
        // Waiting for the announcement makes sure that the stream exists before its source goes;
        // otherwise there might be nothing to stop.
        ASSERT_FALSE(stays.expect(dw::StrmStarted).empty());

        if (c.byPacket)
            leaver->send(dw::Writer().u32(conference).u32(did).packet(dw::CnfLeave));
        else
            leaver.reset();
        const std::string left = stays.expect(dw::CnfLeave);
        ASSERT_EQ(left.size(), 16u);
        EXPECT_EQ(dw::u32At(left, 8), conference);
        EXPECT_EQ(dw::u32At(left, 12), did);
        // This must come after the read of CnfLeave, in the order the server sends them: expect()
        // discards what it skips, so a StrmStoped that came first would be lost.
        EXPECT_FALSE(stays.expect(dw::StrmStoped).empty());
        EXPECT_EQ(server.members(conference).size(), 1u);
    }
}

TEST(DataServer, ScriptedDeclinesCarryTheirKeys) {
    FakeDataProtocolServer::Options options = serverOptions();
    // Both maps go from a name, of a conference or of a stream, to the reason the node is given.
    options.conferenceDeclines["VOIP_closed"] = "Conference is closed";
    options.streamDeclines["forbidden"] = "Streams are off";
    FakeDataProtocolServer server(options);
    Peer a(server.port());
    ASSERT_NE(a.admit("a"), 0u);

    a.send(dw::Writer().text("VOIP_closed").packet(dw::CnfJoin));
    const std::string declined = a.expect(dw::CnfDeclined);
    ASSERT_FALSE(declined.empty());
    // A decline has no fixed fields, so its keys start right after the 8-byte header.
    auto kv = elementsOf(declined, 8);
    EXPECT_EQ(text(kv, dw::KeyName), "VOIP_closed");
    EXPECT_EQ(text(kv, dw::KeyReason), "Conference is closed");
    // A refused join must not create the conference; 0 is the answer for a name without one.
    EXPECT_EQ(server.conferenceId("VOIP_closed"), 0u);

    // The same connection joins another conference, which shows that a declined join doesn't end
    // it, unlike a declined hello.
    const uint32_t conference = a.join("VOIP_open");
    ASSERT_NE(conference, 0u);
    struct Case {
        uint32_t conference;
        const char* name;
        const char* reason;
    };
    // The first case is refused by the script for its stream name. The second uses a name the
    // script doesn't list and a conference the node isn't in, so the reason is the server's own,
    // and the unknown number 999 is still echoed back.
    for (const Case c : {Case{conference, "forbidden", "Streams are off"}, Case{999, "screen", "Not a member"}}) {
        SCOPED_TRACE(c.name);
        a.send(dw::Writer().u32(c.conference).u32(2).text(c.name).packet(dw::StrmStart));
        const std::string refused = a.expect(dw::StrmDeclined);
        ASSERT_FALSE(refused.empty());
        kv = elementsOf(refused, 8);
        EXPECT_EQ(number(kv, dw::KeyConference), c.conference);
        EXPECT_EQ(text(kv, dw::KeyName), c.name);
        EXPECT_EQ(text(kv, dw::KeyReason), c.reason);
    }
    EXPECT_TRUE(server.streams(conference).empty());
}

TEST(DataServer, HelloOutOfTurnOrDeclinedIsAnsweredAndTheConnectionEnds) {
    struct Case {
        const char* name;
        bool readyAfterConnect;
        std::string declineAll;
        int hellos;
        const char* reason;
    };
    // With readyAfterConnect set and no Connect sent, the first case's hello is bound to come
    // before Ready. The second sends two hellos in a row, the first of which is in turn. An empty
    // declineAll leaves the script out of it.
    const Case cases[] = {
        {"before Ready", true, "", 1, "Hello out of turn"},
        {"second Hello", false, "", 2, "Hello out of turn"},
        {"declined by the script", false, "Too many nodes", 1, "Too many nodes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDataProtocolServer::Options options = serverOptions();
        options.readyAfterConnect = c.readyAfterConnect;
        options.helloDecline = c.declineAll;
        FakeDataProtocolServer server(options);
        Peer node(server.port());
        // In the first case no Ready will come, so waiting for one would use up the bound and fail
        // the test.
        if (!c.readyAfterConnect) {
            ASSERT_FALSE(node.expect(dw::Ready).empty());
        }
        for (int i = 0; i < c.hellos; ++i) node.send(Peer::hello("n", 0));
        // In the second case the first hello is in turn and gets a Welcome; expect() passes over
        // it to reach the decline.
        const std::string declined = node.expect(dw::HelloDeclined);
        ASSERT_FALSE(declined.empty());
        EXPECT_EQ(text(elementsOf(declined, 8), dw::KeyReason), c.reason);
        // The reason is read before the close is checked: the node must be told why before the
        // connection ends.
        EXPECT_TRUE(node.tcp.waitForClose(Millis(3000)));
    }
}

TEST(DataServer, ReadyWaitsForConnectWhenAskedAndPingsAreAnswered) {
    FakeDataProtocolServer::Options options = serverOptions();
    options.readyAfterConnect = true;
    FakeDataProtocolServer server(options);
    Peer node(server.port());
    // 200 ms is ten times the readyQuiet of serverOptions(), so a Ready that depended on that time
    // alone would show up here.
    EXPECT_TRUE(node.next(Millis(200)).empty()) << "no Ready before Connect";
    node.send(dw::Writer().u32(0x7F000001).u16(9000).packet(dw::Connect));
    EXPECT_EQ(node.next(), dw::Writer().packet(dw::Ready));
    // admit() can't be used because it waits for a Ready, and the only one has just been read.
    const uint32_t did = [&] {
        node.send(Peer::hello("pinger", 0));
        return dw::u32At(node.expect(dw::Welcome), 8);
    }();
    node.send(dw::Writer().packet(dw::KeepAlive));
    node.send(dw::Writer().u32(0xCAFE).packet(dw::Ping));
    // next() is used rather than expect(), which would skip a reply to the KeepAlive; here such a
    // reply would arrive first and fail the comparison.
    EXPECT_EQ(node.next(), dw::Writer().u32(0xCAFE).packet(dw::Pong)) << "KeepAlive has no answer";
    node.send(dw::Writer().packet(dw::Bye));
    EXPECT_TRUE(node.tcp.waitForClose(Millis(3000)));

    // Every packet is recorded with its sender once known.
    const auto packets = server.packets();
    std::vector<std::pair<uint32_t, uint32_t>> seen;
    for (const auto& packet : packets) seen.push_back({packet.type, packet.did});
    // The Hello is still recorded with 0, since the node gets its DID only in the answer to it.
    EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, uint32_t>>{
                        {dw::Connect, 0}, {dw::Hello, 0}, {dw::KeepAlive, did}, {dw::Ping, did}, {dw::Bye, did}}));
}

// A node ends a server connection that has sent it nothing for 20 s: while a presenter's node has nothing to hear,
// the server keeps its connection alive, and it says nothing before its Ready.
TEST(DataServer, AQuietNodeHearsKeepAlivesAfterItsReady) {
    FakeDataProtocolServer::Options options = serverOptions();
    options.readyAfterConnect = true;
    options.keepAlive = Millis(150);
    FakeDataProtocolServer server(options);
    Peer node(server.port());
    // 500 ms is more than three periods of 150 ms, so a KeepAlive sent too early would be seen.
    EXPECT_TRUE(node.next(Millis(500)).empty()) << "nothing before Ready";
    node.send(dw::Writer().u32(0x7F000001).u16(9000).packet(dw::Connect));
    ASSERT_EQ(node.next(), dw::Writer().packet(dw::Ready));
    node.send(Peer::hello("presenter", 0));
    ASSERT_FALSE(node.expect(dw::Welcome).empty());
    ASSERT_NE(node.join("VOIP_1"), 0u);
    // The node says nothing more; past the join's answers, the server keeps speaking, once per period.
    ASSERT_EQ(node.expect(dw::KeepAlive), dw::Writer().packet(dw::KeepAlive));
    // From here next() is used, so nothing else may come between the KeepAlives. The 3000 ms bound
    // shows that they go on, not that they keep exact time.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(node.next(Millis(3000)), dw::Writer().packet(dw::KeepAlive));
    }
}

TEST(DataServer, KicksAndAnnouncedNodesReachTheMembers) {
    FakeDataProtocolServer server(serverOptions());
    Peer a(server.port()), b(server.port());
    const uint32_t didA = a.admit("a");
    const uint32_t didB = b.admit("b");
    const uint32_t conference = a.join("VOIP_3");
    ASSERT_EQ(b.join("VOIP_3"), conference);
    // Each has heard of both members so far.
    for (Peer* peer : {&a, &b})
        for (int i = 0; i < 2; ++i) ASSERT_FALSE(peer->expect(dw::NodeInfo).empty());

    FakeDataProtocolServer::Node proxy;
    proxy.name = "proxy";
    proxy.flags = 0x2;
    proxy.localIp = 0x7F000001;
    proxy.p2pPort = 6123;
    // The caller fills in what it knows; the server returns the node with its DID and key set. The
    // result must replace the local copy, because the checks below use both.
    proxy = server.announce(conference, proxy);
    ASSERT_NE(proxy.did, 0u);
    for (Peer* peer : {&a, &b}) {
        const std::string info = peer->expect(dw::NodeInfo);
        ASSERT_EQ(dw::u32At(info, 8), proxy.did);
        const auto kv = elementsOf(info, 16);
        EXPECT_EQ(number(kv, dw::KeyFlags), 0x2u);
        // The key the members hear must be the one announce() returned: a peer has to name it when
        // it connects to the proxy, as the handshakes in the later tests do.
        EXPECT_EQ(number(kv, dw::KeyNodeKey), proxy.key);
    }

    // Kicking a member from a conference it isn't in is refused and changes nothing: didA is still
    // listed below.
    EXPECT_FALSE(server.kick(didA, conference + 1));
    ASSERT_TRUE(server.kick(didB, conference));
    EXPECT_EQ(dw::u32At(b.expect(dw::CnfKicked), 8), conference);
    // The kicked node gets CnfKicked, while the others hear the same CnfLeave as when a member
    // leaves by itself.
    const std::string left = a.expect(dw::CnfLeave);
    EXPECT_EQ(dw::u32At(left, 12), didB);
    // An announced node counts as a member although it has no connection.
    EXPECT_EQ(server.members(conference), (std::vector<uint32_t>{didA, proxy.did}));

    // A scripted packet goes out as written.
    const std::string stale = dw::Writer().u32(77).u32(78).u32(79).packet(dw::Welcome);
    ASSERT_TRUE(server.sendTo(didA, stale));
    EXPECT_EQ(a.expect(dw::Welcome), stale);
    EXPECT_FALSE(server.sendTo(proxy.did, stale)) << "an announced node has no connection";
}

TEST(DataServer, TheSystemProxyRelaysAStreamFromItsSourceAndReliableDataBack) {
    FakeDataProtocolServer server(serverOptions());
    Peer source(server.port()), viewer(server.port());
    const uint32_t sourceDid = source.admit("source"), viewerDid = viewer.admit("viewer");
    ASSERT_TRUE(sourceDid && viewerDid);
    const uint32_t conference = source.join("VOIP_40");
    ASSERT_EQ(viewer.join("VOIP_40"), conference);
    cvn::testing::FakeSystemProxyNode proxy(server, conference);
    source.send(dw::Writer().u32(conference).u32(1).text("relay").packet(dw::StrmStart));
    ASSERT_FALSE(source.expect(dw::StrmStarted).empty());
    const uint32_t stream = FakeDataProtocolServer::kFirstStream;
    // Opens a link to the proxy's own port, not the server's. The packet names the proxy's DID and
    // key, then the caller's DID; 0x1002 is the answer. Peer can read these links because they use
    // the same 8-byte header of size and type. The link stays open as long as the returned pointer
    // lives.
    auto handshake = [&](uint32_t did) {
        auto link = std::make_unique<Peer>(proxy.port());
        link->send(
            dw::Writer().u32(dw::kVersion).u32(proxy.node().did).u32(proxy.node().key).u32(did).u32(0).packet(0x1001));
        EXPECT_FALSE(link->expect(0x1002).empty());
        return link;
    };
    auto toSource = handshake(sourceDid);
    // The proxy asks the source and, once served, tells the server it takes the stream one step below it.
    const std::string ask = toSource->expect(0x1004);
    ASSERT_EQ(ask.size(), 20u);
    EXPECT_EQ(dw::u32At(ask, 8), conference);
    EXPECT_EQ(dw::u32At(ask, 12), stream);
    toSource->send(dw::Writer().u32(conference).u32(stream).u32(0xFFFFFFFF).u32(0).u32(0).packet(0x1006));
    // This comes over the viewer's server connection. Waiting for it also makes sure that the
    // proxy has the stream before the viewer asks for it.
    const std::string joined = viewer.expect(dw::StrmJoined);
    ASSERT_EQ(joined.size(), 32u);
    EXPECT_EQ(dw::u32At(joined, 16), sourceDid) << "seeder";
    EXPECT_EQ(dw::u32At(joined, 20), proxy.node().did);
    EXPECT_EQ(dw::u32At(joined, 24), 1u) << "level";

    auto toViewer = handshake(viewerDid);
    toViewer->send(dw::Writer().u32(conference).u32(stream).u32(0).packet(0x1004));
    const std::string subscribed = toViewer->expect(0x1006);
    ASSERT_EQ(subscribed.size(), 28u);
    EXPECT_EQ(dw::u32At(subscribed, 20), 1u);
    const std::string data = dw::Writer().u32(conference).u32(stream).u16(0).u16(0).u32(1).raw("frame").packet(0x1003);
    toSource->send(data);
    // The whole packet is compared, header included: the proxy must pass it on byte for byte.
    EXPECT_EQ(toViewer->expect(0x1003), data);
    EXPECT_EQ(proxy.relayed(), 1);

    // Reliable data goes the other way, from viewer to source. It and its acknowledgement both
    // carry the viewer's DID as their third field, and the acknowledgement must come back to that
    // viewer.
    const std::string rdata =
        dw::Writer().u32(conference).u32(stream).u32(viewerDid).u32(3).u32(0x80000007).u32(1).raw("ask").packet(0x100F);
    toViewer->send(rdata);
    EXPECT_EQ(toSource->expect(0x100F), rdata);
    const std::string ack = dw::Writer().u32(conference).u32(stream).u32(viewerDid).u32(0).u32(1).packet(0x1010);
    toSource->send(ack);
    EXPECT_EQ(toViewer->expect(0x1010), ack);
}

// A viewer that comes to the proxy after the screen began (a presenter whose uploads are used up serves only the
// proxy) is sent what it needs to show it: the newest META, each block's newest content merged into BLOCKS packets,
// and the newest SINGLE RAW of each key (the whiteboard's painter id), in the order they came, beyond the index
// the viewer has.
TEST(DataServer, TheSystemProxyGivesALateViewerTheScreenAsItStands) {
    FakeDataProtocolServer server(serverOptions());
    Peer source(server.port()), viewer(server.port());
    const uint32_t sourceDid = source.admit("source"), viewerDid = viewer.admit("viewer");
    ASSERT_TRUE(sourceDid && viewerDid);
    const uint32_t conference = source.join("VOIP_41");
    ASSERT_EQ(viewer.join("VOIP_41"), conference);
    cvn::testing::FakeSystemProxyNode proxy(server, conference);
    source.send(dw::Writer().u32(conference).u32(1).text("board").packet(dw::StrmStart));
    ASSERT_FALSE(source.expect(dw::StrmStarted).empty());
    const uint32_t stream = FakeDataProtocolServer::kFirstStream;
    auto handshake = [&](uint32_t did) {
        auto link = std::make_unique<Peer>(proxy.port());
        link->send(
            dw::Writer().u32(dw::kVersion).u32(proxy.node().did).u32(proxy.node().key).u32(did).u32(0).packet(0x1001));
        EXPECT_FALSE(link->expect(0x1002).empty());
        return link;
    };
    auto toSource = handshake(sourceDid);
    ASSERT_FALSE(toSource->expect(0x1004).empty());
    toSource->send(dw::Writer().u32(conference).u32(stream).u32(0xFFFFFFFF).u32(0).u32(0).packet(0x1006));
    ASSERT_FALSE(viewer.expect(dw::StrmJoined).empty());

    // Screen data: type, block count, DP id, payload.
    const auto data = [&](uint16_t type, uint16_t count, uint32_t id, const std::string& payload) {
        return dw::Writer().u32(conference).u32(stream).u16(type).u16(count).u32(id).raw(payload).packet(0x1003);
    };
    // One block: index, length, bytes. record(0, "b0") gives 6 bytes: 0, 2 and the two letters.
    // Writer yields whole packets, so substr(8) cuts off the header and leaves the bare fields;
    // the type 0 is never sent.
    const auto record = [](uint16_t index, const std::string& coded) {
        return dw::Writer().u16(index).u16(uint16_t(coded.size())).raw(coded).packet(0).substr(8);
    };
    const std::string meta =
        data(1, 0, 1, dw::Writer().u32(4).raw("INFO").raw(std::string(12, '\0')).packet(0).substr(8));
    const std::string painter = data(6, 0, 4, dw::Writer().u32(77).u32(0x80000000).packet(0).substr(8));
    // An old screen, then the board: its first frame (blocks 0 and 1), the painter id, block 0 drawn on.
    for (const std::string& packet :
         {data(8, 1, 1, record(5, "old")), meta, data(9, 2, 3, record(0, "b0") + record(1, "b1")), painter,
          data(9, 1, 5, record(0, "b0-drawn"))})
        toSource->send(packet);
    // Once the proxy has taken the five packets, viewers come.
    const auto taken = [&] {
        // Each poll takes the list anew and counts the data packets in it. A viewer let in before
        // the fifth would be given an older state of the screen.
        const auto types = proxy.received();
        return std::count(types.begin(), types.end(), 0x1003u) == 5;
    };
    ASSERT_TRUE(cvn::testing::eventually(taken, Millis(3000), Millis(20)));

    // The DID the viewer names, the last id it says it has, and the data packets it must get, in
    // order.
    struct Case {
        uint32_t viewer;
        uint32_t after;
        std::vector<std::string> sent;
    };
    // From 0: the "old" block came before the META and is dropped. The frame with id 3 had blocks
    // 0 and 1, but block 0 was redrawn with id 5, so only "b1" is left and goes out as type 8 with
    // a count of 1. The painter (4) and the redrawn block (5) follow. From 4: only id 5 is newer.
    // That viewer uses a DID neither admitted node has.
    const Case cases[] = {
        {viewerDid, 0, {meta, data(8, 1, 3, record(1, "b1")), painter, data(9, 1, 5, record(0, "b0-drawn"))}},
        {viewerDid + 50, 4, {data(9, 1, 5, record(0, "b0-drawn"))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        auto link = handshake(c.viewer);
        link->send(dw::Writer().u32(conference).u32(stream).u32(c.after).packet(0x1004));
        const std::string subscribed = link->expect(0x1006);
        ASSERT_EQ(subscribed.size(), 28u);
        EXPECT_EQ(dw::u32At(subscribed, 16), 1u) << "the oldest kept id";
        // A data packet too many or out of order fails here, since expect() skips other types
        // only; one after the last is caught by the silence checked next.
        for (const std::string& expected : c.sent) EXPECT_EQ(link->expect(0x1003), expected);
        EXPECT_TRUE(link->next(Millis(300)).empty()) << "nothing more";
    }
}

// Every share starts with this connection on both sides, the watcher's once the presenter's stream is announced.
TEST(DataServer, AMeetingsShareServerSaysReadyAtOnceToANodeThatSaysNothing) {
    cvn::testing::FakeConferenceServer::Options options;
    options.acceptScreenSharing = true;
    cvn::testing::FakeConferenceServer conference(options);
    ASSERT_NE(conference.screenSharingDataPort(), 0);
    // Taken before connecting, so the 150 ms below cover the connection as well as the wait for
    // Ready. next() alone would accept a Ready almost 3 s late.
    const auto connected = std::chrono::steady_clock::now();
    Peer node(conference.screenSharingDataPort());
    ASSERT_EQ(node.next(), dw::Writer().packet(dw::Ready));
    EXPECT_LT(std::chrono::steady_clock::now() - connected, Millis(150));
}

TEST(DataServer, TheLocalServiceRunsItForScreenSharing) {
    // The process id keeps test runs going on at the same time out of each other's folders.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("cvn-data-server-" + std::to_string(::getpid()));
    // An ASSERT that fails leaves the test before the removal at its end, so a folder from an
    // earlier run with the same process id may still be there.
    std::filesystem::remove_all(folder);
    {
        cvn::testing::LocalService::Options options;
        options.dataFolder = folder;
        options.log = [](const std::string&) {};
        cvn::testing::LocalService service(options);
        uint16_t port = 0;
        const std::string marker = "screen-sharing data server 127.0.0.1:";
        // The port is known only from the service's description of itself. atoi stops at the first
        // character that isn't a digit, so text after the port does no harm; with no matching line
        // the port stays 0 and the test ends below.
        for (const std::string& line : service.describe()) {
            const size_t at = line.find(marker);
            if (at != std::string::npos) port = uint16_t(std::atoi(line.c_str() + at + marker.size()));
        }
        ASSERT_NE(port, 0);
        // A node that says nothing as it connects (no TLS, no gateway) hears Ready at once: every share starts
        // with this connection on both sides.
        const auto connected = std::chrono::steady_clock::now();
        Peer node(port);
        ASSERT_EQ(node.next(), dw::Writer().packet(dw::Ready));
        EXPECT_LT(std::chrono::steady_clock::now() - connected, Millis(150));
        node.send(Peer::hello("local", 0));
        // As Ready has been read above, the rest of admit() is repeated here: a Welcome that isn't
        // 20 bytes long gives a DID of 0.
        const std::string welcomed = node.expect(dw::Welcome);
        const uint32_t did = welcomed.size() == 20 ? dw::u32At(welcomed, 8) : 0;
        EXPECT_NE(did, 0u);
        EXPECT_NE(node.join("VOIP_31337"), 0u);
        // The conference's system proxy is announced and takes a peer that names its identity.
        std::vector<dw::Element> proxy;
        uint32_t proxyDid = 0;
        // The node also hears about itself, so several NodeInfo packets may have to be read. The
        // proxy is recognised by its flags of 2; a packet without that key gives an empty value,
        // which never equals 2.
        for (int i = 0; i < 4 && !proxyDid; ++i) {
            const std::string info = node.expect(dw::NodeInfo);
            const auto kv = elementsOf(info, 16);
            if (number(kv, dw::KeyFlags) == 2u) {
                proxy = kv;
                proxyDid = dw::u32At(info, 8);
            }
        }
        ASSERT_NE(proxyDid, 0u);
        const dw::Element* proxyPort = dw::find(proxy, dw::KeyLocalPort, dw::UInt16);
        ASSERT_TRUE(proxyPort);
        TcpPeer p2p = TcpPeer::connectTo(dw::u16At(proxyPort->value, 0));
        // The same handshake as in the relay tests, but with DID, key and port taken from the
        // announcement alone, as a real node would have to do it.
        p2p.sendAll(dw::Writer()
                        .u32(dw::kVersion)
                        .u32(proxyDid)
                        .u32(number(proxy, dw::KeyNodeKey).value_or(0))
                        .u32(did)
                        .u32(0)
                        .packet(0x1001));
        // Read as raw bytes, header included: the type is at 4, and at 12 the proxy repeats the
        // DID that the node gave.
        const std::string welcome = p2p.readExactly(28);
        ASSERT_EQ(welcome.size(), 28u);
        EXPECT_EQ(dw::u32At(welcome, 4), 0x1002u);
        EXPECT_EQ(dw::u32At(welcome, 12), did);
    }
    // The block above has ended, so the service that used the folder is already destroyed.
    std::filesystem::remove_all(folder);
}

}  // namespace
