// Nodes of one network meet directly: the listener's port, the handshake on both ends, the rule for two
// connections that cross, and the refusal of a peer that cannot prove its key.
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libnode/DP/Client.h"
#include "cvn_libnode/DP/Conference.h"
#include "cvn_libnode/DP/Node.h"
#include "cvn_libnode/DP/P2P.h"
#include "cvn_libnode/DP/Session.h"
#include "cvn_testing/DataWire.h"
#include "cvn_testing/FakeDataProtocolServer.h"
#include "cvn_testing/FakeSystemProxyNode.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/Loopback.h"
#include "cvn_testing/StreamTesting.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>

#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using cvn::testing::FakeDataProtocolServer;
using cvn::testing::LogCapture;
using cvn::testing::Millis;
using cvn::testing::runUntil;
using cvn::testing::TcpListener;
using cvn::testing::TcpPeer;
namespace dw = cvn::testing::datawire;

// Base listener for these tests: it keeps the last connection state and ignores the other
// callbacks. The state sits behind a shared_ptr, so a test can still read it after the listener
// has been deleted.
class Quiet : public DP::IEventListener {
public:
    explicit Quiet(std::shared_ptr<int> state) : m_state(std::move(state)) {}
    // The listener deletes itself here, so it must come from new and nobody else may delete it;
    // the tests hand it over with start(new Quiet(...)).
    void detstroyEventListener() override { delete this; }
    void onSrvConnectionChanged(int state) override { *m_state = state; }
    void onCnfJoined(uint32_t) override {}
    void onCnfKicked(uint32_t) override {}
    void onCnfDeclined(const char*, const char*) override {}
    void onAddNewNode(uint32_t, uint32_t) override {}
    void onGetNodeInfo(uint32_t, uint32_t) override {}
    void onNodeLeave(uint32_t, uint32_t) override {}
    void onNodeData(uint32_t, RefObj::Ptr<DP::Data>&) override {}
    void onDCNodeData(const Utils::EString&, const uint8_t*, uint32_t) override {}
    void onStrmStarted(uint32_t, uint32_t) override {}
    void onStrmJoined(uint32_t, uint32_t) override {}
    void onStrmData(uint32_t, uint32_t) override {}
    void onStrmRData(uint32_t, uint32_t) override {}
    void onStrmStoped(uint32_t, uint32_t) override {}
    void onStrmDeclined(uint32_t, const char*, const char*) override {}

private:
    std::shared_ptr<int> m_state;
};

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    // A null value unsets the variable for the scope. The old value is copied into a string
    // because setenv may invalidate what getenv returned.
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // An empty optional means the variable did not exist before, which is restored by unsetting it
    // and not by setting an empty string.
    ~ScopedEnv() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive this object; the string literals used
    // here do.
    const char* m_name;
    std::optional<std::string> m_old;
};

// Fixture with one fake server and up to two real sessions, which share a single io_context.
// Sessions make progress while runUntil drives io, so a test waits on a condition and does not
// block on a session.
class MeshTest : public ::testing::Test {
protected:
    struct Member {
        DP::SessionImpl* session = nullptr;
        std::shared_ptr<int> state = std::make_shared<int>(0);
        uint32_t did = 0;
    };

    static void SetUpTestSuite() { Utils::SOM::instance().initAll(); }

    // The sessions' talk with the server under the sanitizers on a loaded machine can take many times its usual
    // tens of milliseconds; the waits end as soon as it is done.
    static constexpr Millis kLoadedBound{30000};

    // Releases whatever sessions are left and waits for the destructor line of each in the log.
    // With no session to release, the wait is met at once. The final check catches a conference
    // that outlived its session.
    void TearDown() override {
        LogCapture log;
        std::vector<std::string> ends;
        for (Member* m : {&a, &b})
            if (m->session) {
                // The expected log line is built before the release, since the session must not be
                // touched to read its name afterwards.
                ends.push_back("DP::Session::~Session(" + m->session->name() + ")");
                DP::SessionImpl::releaseSession(m->session, true);
            }
        // An io_context that has run out of work stays stopped and runs no further handlers until
        // restart() is called, so the queued stop would not run without this.
        io.restart();
        // A session goes once its stop has run on the io thread, which a fixed pause may not see under load.
        EXPECT_TRUE(runUntil(
            io,
            [&] {
                for (const std::string& end : ends)
                    if (!log.contains(Log::MA1, end)) return false;
                return true;
            },
            kLoadedBound));
        EXPECT_EQ(DP::Conference::s_conferencesCount.load(), 0);
    }

    // Starts a session and returns once its listener has seen state 3. The listener goes in before
    // connectToServer so that no state change is missed. ASSERT_TRUE leaves just this helper, in
    // which case did keeps its 0.
    void connect(Member& m, const char* name) {
        m.session = DP::SessionImpl::retainSession(std::string("dp://mesh/") + name, io, nullptr);
        m.session->start(new Quiet(m.state));
        m.session->connectToServer("127.0.0.1", server.port(), name, 5);
        ASSERT_TRUE(runUntil(
            io, [&] { return *m.state == 3; }, kLoadedBound));
        m.did = m.session->myNodeDid();
    }

    // Waits for both sides: the server must have given the conference an id, and the session's own
    // manager must hold it under that id. The function returns a value, so it cannot use ASSERT
    // macros; callers compare the ids of two members instead.
    uint32_t join(Member& m, const char* conference) {
        m.session->join2Conference(conference);
        uint32_t id = 0;
        runUntil(
            io,
            [&] {
                id = server.conferenceId(conference);
                return id && m.session->cnfManager().get(id);
            },
            kLoadedBound);
        return id;
    }

    // The result is empty as long as the session has not heard of the DID, so tests wait for it to
    // become non-empty before they dereference it.
    static RefObj::Ptr<DP::Node> nodeOf(Member& m, uint32_t did) { return m.session->pathFinder().getNode(did, false); }

    static FakeDataProtocolServer::Options options() {
        FakeDataProtocolServer::Options o;
        o.dataServer = true;
        o.readyQuiet = Millis(20);
        // rfind with position 0 tests for a prefix: "far-b" gets network 0x0B000001, while
        // "near-a" and names with other beginnings get 0x0A000001. The member's name thus decides
        // which network it is on.
        o.netIdOf = [](const std::string& name) { return name.rfind("far", 0) == 0 ? 0x0B000001u : 0x0A000001u; };
        return o;
    }

    // Declared first, so the port setting is in place before a session starts and is restored
    // after the other members are gone. With "0" the system picks the port, and parallel runs do
    // not collide.
    ScopedEnv port{"QX_DP_P2PPORT", "0"};
    boost::asio::io_context io;
    FakeDataProtocolServer server{options()};
    Member a, b;
};

TEST_F(MeshTest, NodesOfOneNetworkEndUpWithOneConnectionBetweenThem) {
    LogCapture log;
    connect(a, "near-a");
    connect(b, "near-b");
    const uint32_t conference = join(a, "VOIP_10");
    ASSERT_EQ(join(b, "VOIP_10"), conference);

    // Both may ask at once; whichever handshakes count, one connection stays.
    ASSERT_TRUE(runUntil(io, [&] {
        // The nodes are looked up anew on each poll, because they appear only after the server has
        // told each session about the other.
        auto toB = nodeOf(a, b.did), toA = nodeOf(b, a.did);
        return toB && toA && toB->p2pConnection() && toA->p2pConnection() &&
               log.contains(Log::DBG, "P2PConManager::onHandShakeFinished");
    }));
    // The predicate is never true, so this simply runs io for the full 300 ms. A surplus
    // connection gets time to be dropped before the surviving one is examined.
    runUntil(
        io, [] { return false; }, Millis(300));
    auto toB = nodeOf(a, b.did), toA = nodeOf(b, a.did);
    ASSERT_TRUE(toB->p2pConnection() && toA->p2pConnection());
    auto* atA = dynamic_cast<ASIO::Connection*>(toB->p2pConnection().get());
    auto* atB = dynamic_cast<ASIO::Connection*>(toA->p2pConnection().get());
    ASSERT_TRUE(atA && atB);
    // If each side had kept a different connection, the local port at one end would not match the
    // remote port at the other.
    EXPECT_EQ(atA->localPort(), atB->remotePort()) << "one TCP connection, seen from both ends";
    // Stream data goes out in gathered writes; a held-back tail would wait for the peer's delayed acknowledgement.
    EXPECT_TRUE(atA->noDelay());
    EXPECT_TRUE(atB->noDelay());
    // The server hears of the link from both ends.
    ASSERT_TRUE(runUntil(io, [&] {
        // The count restarts at zero on each poll because packets() is walked from the beginning
        // every time.
        int connected = 0;
        for (const auto& p : server.packets())
            if (p.type == dw::N2NInfo && dw::u16At(p.raw, 20) == 1) ++connected;
        return connected >= 2;
    }));
}

TEST_F(MeshTest, NodesOfAnotherNetworkAreNotConnected) {
    connect(a, "near-a");
    connect(b, "far-b");
    const uint32_t conference = join(a, "VOIP_11");
    ASSERT_EQ(join(b, "VOIP_11"), conference);
    // Both sides must know each other first. Otherwise the missing connection checked below could
    // just mean that the nodes had not met yet.
    ASSERT_TRUE(runUntil(io, [&] { return nodeOf(a, b.did) && nodeOf(b, a.did); }));
    // Gives a connection attempt 300 ms to show up, so that the two checks for its absence carry
    // some weight.
    runUntil(
        io, [] { return false; }, Millis(300));
    EXPECT_FALSE(nodeOf(a, b.did)->p2pConnection());
    EXPECT_FALSE(nodeOf(b, a.did)->p2pConnection());
}

TEST_F(MeshTest, TheHandshakeChecksTheAddressedKeyAndAnswersAProvenMember) {
    LogCapture log;
    connect(a, "near-a");
    const uint32_t conference = join(a, "VOIP_12");
    const auto self = server.node("near-a");
    ASSERT_TRUE(self);
    // A member that opens no listener of its own, so that only it connects.
    TcpPeer ben = TcpPeer::connectTo(server.port());
    ben.readExactly(8);
    // The 16-bit field after the loopback address carries the member's listener port, as admitHand
    // shows further down with a real one. Zero here leaves the node nothing to connect to.
    ben.sendAll(dw::Writer()
                    .u32(dw::kVersion)
                    .u32(0)
                    .u32(0x7F000001)
                    .u16(0)
                    .u32(0)
                    .u32(0)
                    .u16(0)
                    .kvText(dw::KeyName, "near-ben")
                    .packet(dw::Hello));
    ben.sendAll(dw::Writer().text("VOIP_12").packet(dw::CnfJoin));
    std::optional<FakeDataProtocolServer::Node> benNode;
    // Waits until the server has admitted the member and the node has learned its DID. The hello
    // built below needs the DID and key from benNode.
    ASSERT_TRUE(runUntil(io, [&] {
        benNode = server.node("near-ben");
        return benNode && nodeOf(a, benNode->did);
    }));
    const uint16_t port = a.session->client().p2pPort();
    ASSERT_NE(port, 0);
    // The addressee's DID and key come first, then the sender's own. Only the addressed key
    // varies, so the two attempts below differ in nothing else.
    auto hello = [&](uint32_t key) {
        return dw::Writer()
            .u32(dw::kVersion)
            .u32(self->did)
            .u32(key)
            .u32(benNode->did)
            .u32(benNode->key)
            .packet(0x1001);
    };

    TcpPeer wrong = TcpPeer::connectTo(port);
    // Everything but the addressed key is right, so the refusal can be put down to the key alone.
    // The node closes the connection and leaves its record of the member without one.
    wrong.sendAll(hello(self->key + 1));
    ASSERT_TRUE(runUntil(io, [&] { return wrong.peerClosed(); }));
    EXPECT_TRUE(log.contains(Log::FLT, "P2PProtocol::onHello() incorrect KEY (got " + std::to_string(self->key + 1) +
                                           " need " + std::to_string(self->key) + ")"));
    EXPECT_FALSE(nodeOf(a, benNode->did)->p2pConnection());

    TcpPeer right = TcpPeer::connectTo(port);
    right.sendAll(hello(self->key));
    std::string welcome;
    ASSERT_TRUE(runUntil(io, [&] {
        welcome += right.readSome(Millis(5));
        // An 8-byte header and five 32-bit fields make 28 bytes: type at offset 4, version at 8,
        // then two pairs of DID and key at 12 and 20.
        return welcome.size() >= 28;
    }));
    EXPECT_EQ(dw::u32At(welcome, 4), 0x1002u);
    // The answer also names its addressee first, so the pairs are swapped against the hello: the
    // member's DID and key are at 12 and 16, the node's at 20 and 24.
    EXPECT_EQ(dw::u32At(welcome, 12), benNode->did);
    EXPECT_EQ(dw::u32At(welcome, 16), benNode->key);
    EXPECT_EQ(dw::u32At(welcome, 20), self->did);
    EXPECT_EQ(dw::u32At(welcome, 24), self->key);
    EXPECT_TRUE(nodeOf(a, benNode->did)->p2pConnection());
    // Ready ends the handshake; the accepting side measures its first round trip.
    right.sendAll(dw::Writer().packet(dw::Ready));
    // One read may have taken in more than the 28 bytes of the answer, so what follows them is
    // carried over as the start of the next packet.
    std::string ping = welcome.substr(28);
    ASSERT_TRUE(runUntil(io, [&] {
        ping += right.readSome(Millis(5));
        return ping.size() >= 12;
    }));
    EXPECT_EQ(dw::u32At(ping, 4), uint32_t(dw::Ping));
    (void)conference;
}

// A member written by hand: admitted with a listener of its own, so that the node connects to it.
struct HandNode {
    TcpPeer server;
    TcpListener listener;
    FakeDataProtocolServer::Node identity;

    // Builds both handshake packets, which share one layout: type 0x1001 opens the handshake and
    // 0x1002 answers it. In either case the "to" pair names the receiver.
    static std::string hello(uint32_t toDid, uint32_t toKey, uint32_t fromDid, uint32_t fromKey, uint32_t type) {
        return dw::Writer().u32(dw::kVersion).u32(toDid).u32(toKey).u32(fromDid).u32(fromKey).packet(type);
    }
};

// Makes both connections by hand so that the order is fixed: the node's own is left unanswered,
// the hand node's is completed, and then the first is answered. If the hand node was admitted
// second, its DID is larger and the connection it opened stays. If it was admitted first, the
// node's own one replaces it.
TEST_F(MeshTest, OfTwoCrossingConnectionsTheOneTheLargerDidOpenedStays) {
    struct Case {
        const char* name;
        bool handNodeFirst;  // admitted first, it has the smaller DID
        bool keepsOwn;       // the node keeps the connection it opened
    };
    for (const Case c : {Case{"peer's DID larger", false, false}, Case{"peer's DID smaller", true, true}}) {
        SCOPED_TRACE(c.name);
        // Clears what is left before the case starts. The new Member also brings a new state; an
        // old value of 3 would end the connection wait below too early.
        TearDown();
        a = Member();
        LogCapture log;
        FakeDataProtocolServer localServer(options());
        HandNode hand{TcpPeer::connectTo(localServer.port()), TcpListener(), {}};
        auto admitHand = [&] {
            hand.server.readExactly(8);
            hand.server.sendAll(dw::Writer()
                                    .u32(dw::kVersion)
                                    .u32(0)
                                    .u32(0x7F000001)
                                    .u16(hand.listener.port())
                                    .u32(0)
                                    .u32(0)
                                    .u16(0)
                                    .kvText(dw::KeyName, "near-hand")
                                    .packet(dw::Hello));
            ASSERT_TRUE(runUntil(io, [&] { return localServer.node("near-hand").has_value(); }));
            hand.identity = *localServer.node("near-hand");
        };
        // The server gives out DIDs in order of admission, so admitting the hand node before or
        // after the session decides which of them has the larger DID.
        if (c.handNodeFirst) admitHand();
        a.session = DP::SessionImpl::retainSession("dp://mesh/cross", io, nullptr);
        a.session->start(new Quiet(a.state));
        a.session->connectToServer("127.0.0.1", localServer.port(), "near-a", 5);
        ASSERT_TRUE(runUntil(
            io, [&] { return *a.state == 3; }, kLoadedBound));
        a.did = a.session->myNodeDid();
        if (!c.handNodeFirst) admitHand();
        const auto self = *localServer.node("near-a");
        a.session->join2Conference("VOIP_20");
        ASSERT_TRUE(runUntil(io, [&] { return localServer.conferenceId("VOIP_20") != 0; }));
        hand.server.sendAll(dw::Writer().text("VOIP_20").packet(dw::CnfJoin));

        // The node connects to the hand node, which holds back its answer ...
        std::optional<TcpPeer> openedPeer;
        ASSERT_TRUE(runUntil(io, [&] {
            // Polls for just 5 ms at a time, because the node's connect runs on io and needs its
            // turn between the polls.
            TcpPeer peer = hand.listener.accept(Millis(5));
            if (peer.valid()) openedPeer.emplace(std::move(peer));
            return openedPeer.has_value();
        }));
        TcpPeer& opened = *openedPeer;
        std::string got;
        ASSERT_TRUE(runUntil(io, [&] {
            got += opened.readSome(Millis(5));
            return got.size() >= 28;
        }));
        EXPECT_EQ(got.substr(0, 28), HandNode::hello(hand.identity.did, hand.identity.key, self.did, self.key, 0x1001));
        // ... and connects itself, which the node takes while it has nothing else.
        TcpPeer accepted = TcpPeer::connectTo(a.session->client().p2pPort());
        accepted.sendAll(HandNode::hello(self.did, self.key, hand.identity.did, hand.identity.key, 0x1001));
        std::string welcome;
        ASSERT_TRUE(runUntil(io, [&] {
            welcome += accepted.readSome(Millis(5));
            return welcome.size() >= 28;
        }));
        accepted.sendAll(dw::Writer().packet(dw::Ready));
        // Now the held answer arrives on the node's own connection.
        opened.sendAll(HandNode::hello(self.did, self.key, hand.identity.did, hand.identity.key, 0x1002));
        // With the smaller hand DID the node keeps its own connection, so the accepted one must
        // close; with the larger one it is the other way round.
        TcpPeer& dropped = c.keepsOwn ? accepted : opened;
        std::string last;
        ASSERT_TRUE(runUntil(io, [&] {
            // Earlier packets, such as a ping, may come before the end, so all bytes are gathered
            // and just the tail is compared.
            last += dropped.readSome(Millis(5));
            return dropped.peerClosed();
        })) << "the other connection ends";
        // Guards the subtraction below: with fewer than 8 bytes, size() - 8 would wrap round and
        // substr would throw.
        ASSERT_GE(last.size(), 8u);
        EXPECT_EQ(last.substr(last.size() - 8), dw::Writer().packet(dw::Bye)) << "with Bye";
        auto node = a.session->pathFinder().getNode(hand.identity.did, false);
        ASSERT_TRUE(node && node->p2pConnection());
        auto* kept = dynamic_cast<DP::P2PProtocol*>(node->p2pConnection()->protocol());
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->mode(), c.keepsOwn ? DP::P2PProtocol::Connecting : DP::P2PProtocol::Accepting);
        // A replacement is logged only when the node's own connection takes the place of the
        // accepted one. In the other case the accepted one is already installed and stays.
        EXPECT_EQ(c.keepsOwn, log.contains(Log::DG2, "REPLACE CONNECTION !"));
        DP::SessionImpl::releaseSession(a.session, true);
        // Keeps TearDown from releasing the same session a second time, whether it is called by
        // the next round or at the end of the test.
        a.session = nullptr;
        io.restart();
        // Lets the released session wind down while this round's server and sockets still exist.
        runUntil(
            io, [] { return false; }, Millis(100));
    }
}

// Records node data as the listener hears it.
class Heard : public Quiet {
public:
    Heard(std::shared_ptr<int> state, std::shared_ptr<std::vector<std::string>> lines)
        : Quiet(std::move(state)), m_lines(std::move(lines)) {}
    void onNodeData(uint32_t sender, RefObj::Ptr<DP::Data>& data) override {
        m_lines->push_back("node " + std::to_string(sender) + " " +
                           std::string(reinterpret_cast<const char*>(data->data()), data->size()));
    }
    void onDCNodeData(const Utils::EString& sender, const uint8_t* data, uint32_t length) override {
        m_lines->push_back("dc " + std::string(sender.data(), sender.size()) + " " +
                           std::string(reinterpret_cast<const char*>(data), length));
    }

private:
    std::shared_ptr<std::vector<std::string>> m_lines;
};

TEST_F(MeshTest, NodeDataByNameComesOnlyFromTheSystemProxyAndOnlyForThisNode) {
    LogCapture log;
    auto lines = std::make_shared<std::vector<std::string>>();
    a.session = DP::SessionImpl::retainSession("dp://mesh/data", io, nullptr);
    a.session->start(new Heard(a.state, lines));
    // The session logs in as "near-a:7", but data by name is addressed to the part before the
    // colon, "near-a". The server still lists it under the full name.
    a.session->connectToServer("127.0.0.1", server.port(), "near-a:7", 5);
    ASSERT_TRUE(runUntil(
        io, [&] { return *a.state == 3; }, kLoadedBound));
    const uint32_t conference = join(a, "VOIP_40");
    const auto self = *server.node("near-a:7");
    // Peers that never listen themselves: one system proxy, one ordinary member.
    auto announce = [&](const char* name, uint32_t flags) {
        FakeDataProtocolServer::Node node;
        node.name = name;
        node.flags = flags;
        node.netId = FakeDataProtocolServer::kNetId;
        return server.announce(conference, node);
    };
    const auto proxy = announce("proxy", 0x2);
    const auto plain = announce("near-plain", 0);
    ASSERT_TRUE(runUntil(io, [&] { return nodeOf(a, proxy.did) && nodeOf(a, plain.did); }));

    // A handshaken connection from a peer.
    auto open = [&](const FakeDataProtocolServer::Node& peer) {
        // Each call opens a new connection, since a refused packet costs the sender its
        // connection.
        auto tcp = std::make_unique<TcpPeer>(TcpPeer::connectTo(a.session->client().p2pPort()));
        tcp->sendAll(HandNode::hello(self.did, self.key, peer.did, peer.key, 0x1001));
        std::string welcome;
        runUntil(io, [&] {
            welcome += tcp->readSome(Millis(5));
            return welcome.size() >= 28;
        });
        tcp->sendAll(dw::Writer().packet(dw::Ready));
        return tcp;
    };
    // Key 16 carries the sender's name, 17 the addressee and 18 the payload, so dc("near-a")
    // should be heard as "dc bob hi near-a".
    auto dc = [&](const std::string& to) {
        return dw::Writer().u32(conference).kvText(16, "bob").kvText(17, to).kvBinary(18, "hi " + to).packet(0x100E);
    };
    struct Case {
        const char* name;
        bool viaProxy;
        std::string packet;
        std::string heard;  // empty: the connection ends
    };
    // The name must match exactly: "near-a:" and "near-" are both refused. In the relayed packets
    // the second field is the original sender and the third the target, so the proxy's relay is
    // heard as coming from the ordinary member.
    const Case cases[] = {
        {"by name, cut at the colon", true, dc("near-a"), "dc bob hi near-a"},
        {"by name, one byte longer", true, dc("near-a:"), ""},
        {"by name, one byte shorter", true, dc("near-"), ""},
        {"by name from an ordinary member", false, dc("near-a"), ""},
        {"relayed by the proxy", true,
         dw::Writer().u32(conference).u32(plain.did).u32(self.did).u32(0).raw("relayed").packet(0x100D),
         "node " + std::to_string(plain.did) + " relayed"},
        {"relayed by an ordinary member", false,
         dw::Writer().u32(conference).u32(proxy.did).u32(self.did).u32(0).raw("x").packet(0x100D), ""},
        {"for another node", true,
         dw::Writer().u32(conference).u32(proxy.did).u32(self.did + 50).u32(0).raw("x").packet(0x100D), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lines->clear();
        auto tcp = open(c.viaProxy ? proxy : plain);
        tcp->sendAll(c.packet);
        if (c.heard.empty()) {
            std::string drained;
            EXPECT_TRUE(runUntil(io, [&] {
                drained += tcp->readSome(Millis(5));
                return tcp->peerClosed();
            }));
            EXPECT_TRUE(lines->empty());
        } else {
            EXPECT_TRUE(runUntil(io, [&] { return !lines->empty(); }));
            // EXPECT_TRUE does not stop the test, so front() is guarded against an empty list.
            EXPECT_EQ(lines->empty() ? "" : lines->front(), c.heard);
        }
        tcp->close();
        // Gives the node 20 ms to notice the close before the same peer connects again in the next
        // case.
        runUntil(
            io, [] { return false; }, Millis(20));
    }
    EXPECT_TRUE(log.contains(Log::FLT, "Receive DC Node data for different node [near-a:]"));
}

TEST_F(MeshTest, NodesOfTwoNetworksReachEachOtherThroughTheSystemProxy) {
    auto heardA = std::make_shared<std::vector<std::string>>();
    auto heardB = std::make_shared<std::vector<std::string>>();
    auto start = [&](Member& m, const char* name, std::shared_ptr<std::vector<std::string>> lines) {
        m.session = DP::SessionImpl::retainSession(std::string("dp://proxy/") + name, io, nullptr);
        m.session->start(new Heard(m.state, lines));
        m.session->connectToServer("127.0.0.1", server.port(), name, 5);
        ASSERT_TRUE(runUntil(
            io, [&] { return *m.state == 3; }, kLoadedBound));
        m.did = m.session->myNodeDid();
    };
    start(a, "near-a:1", heardA);
    start(b, "far-b:2", heardB);
    const uint32_t conference = join(a, "VOIP_50");
    ASSERT_EQ(join(b, "VOIP_50"), conference);
    // Created after both joins, so the two members are already in the conference when the proxy
    // appears.
    cvn::testing::FakeSystemProxyNode proxy(server, conference);
    // Both connect to the proxy at once, whatever their network; not to each other.
    ASSERT_TRUE(runUntil(io, [&] { return proxy.peers().size() == 2; }));
    // The proxy may count a peer before that peer has recorded the connection on its side, so both
    // ends are awaited before data is sent.
    ASSERT_TRUE(runUntil(io, [&] {
        auto viaA = nodeOf(a, proxy.node().did), viaB = nodeOf(b, proxy.node().did);
        return viaA && viaB && viaA->p2pConnection() && viaB->p2pConnection();
    }));
    EXPECT_FALSE(nodeOf(a, b.did)->p2pConnection());

    // The lengths leave out the terminating zero: 7 for "by name", 6 for "by did". The short name
    // "far-b" reaches the session that logged in as "far-b:2".
    EXPECT_EQ(a.session->sendDCNodeData(conference, "far-b", "by name", 7), 0);
    EXPECT_EQ(a.session->sendNodeData(conference, b.did, "by did", 6), 0);
    ASSERT_TRUE(runUntil(io, [&] { return heardB->size() == 2; }));
    // The sender's name is cut at the colon as well: "near-a:1" is heard as "near-a".
    EXPECT_EQ((*heardB)[0], "dc near-a by name");
    EXPECT_EQ((*heardB)[1], "node " + std::to_string(a.did) + " by did");
    EXPECT_TRUE(heardA->empty());
    EXPECT_EQ(proxy.refused(), 0);
}

TEST_F(MeshTest, TheSystemProxyRefusesAHelloWithoutItsKey) {
    connect(a, "near-a");
    const uint32_t conference = join(a, "VOIP_51");
    cvn::testing::FakeSystemProxyNode proxy(server, conference);
    TcpPeer wrong = TcpPeer::connectTo(proxy.port());
    // Only the proxy's key is off by one from what it expects. The node's later success shows that
    // the refusal did not stop the proxy from taking others.
    wrong.sendAll(HandNode::hello(proxy.node().did, proxy.node().key + 1, a.did, 0, 0x1001));
    EXPECT_TRUE(wrong.waitForClose(Millis(3000)));
    EXPECT_EQ(proxy.refused(), 1);
    ASSERT_TRUE(runUntil(io, [&] { return proxy.peers().size() == 1; })) << "the node itself gets in";
    EXPECT_EQ(proxy.peers()[0], a.did);
}

TEST_F(MeshTest, AtMostFifteenAttemptsRunAndTheRestWaitInTurnExceptASystemProxy) {
    LogCapture log;
    connect(a, "near-a");
    const uint32_t conference = join(a, "VOIP_30");
    // Peers that take the connection and never answer it.
    TcpListener silent(64);
    auto announce = [&](const std::string& name, uint32_t flags) {
        FakeDataProtocolServer::Node node;
        node.name = name;
        node.flags = flags;
        node.netId = FakeDataProtocolServer::kNetId;
        node.localIp = 0x7F000001;
        node.p2pPort = silent.port();
        return server.announce(conference, node).did;
    };
    std::vector<uint32_t> dids;
    for (int i = 0; i < 16; ++i) dids.push_back(announce("near-" + std::to_string(i), 0));
    DP::P2PConManager& manager = a.session->p2pManager();
    // Waits for the sum, so that the split is checked only once all sixteen announcements have
    // been handled: 15 running and 1 waiting.
    ASSERT_TRUE(runUntil(io, [&] { return manager.pendingCount() + manager.queuedCount() == 16; }));
    EXPECT_EQ(manager.pendingCount(), 15u);
    EXPECT_EQ(manager.queuedCount(), 1u);
    EXPECT_FALSE(manager.isPending(dids.back())) << "the last asked waits";
    EXPECT_TRUE(log.contains(
        Log::DG2, "P2PConManager::tryConnectTo() - add node " + std::to_string(dids.back()) + " to CR queue"));

    // Asking again changes nothing.
    manager.tryConnectTo(dids.front(), 0, 0x7F000001, silent.port(), false);
    // The first DID is running and the last is waiting, so the two calls cover a repeat in either
    // place.
    manager.tryConnectTo(dids.back(), 0, 0x7F000001, silent.port(), false);
    EXPECT_EQ(manager.pendingCount(), 15u);
    EXPECT_EQ(manager.queuedCount(), 1u);

    const uint32_t proxy = announce("proxy", 0x2);
    ASSERT_TRUE(runUntil(io, [&] { return manager.isPending(proxy); }));
    EXPECT_EQ(manager.pendingCount(), 16u) << "a system proxy never waits";

    // Attempts end; once fewer than fifteen run, the waiting one starts, and each failed node's balance drops.
    auto endOne = [&] {
        std::optional<TcpPeer> peer;
        EXPECT_TRUE(runUntil(io, [&] {
            TcpPeer accepted = silent.accept(Millis(5));
            if (accepted.valid()) peer.emplace(std::move(accepted));
            return peer.has_value();
        }));
        if (peer) peer->close();
    };
    // The first end brings 16 down to 15, which frees no place. The second brings it to 14, so the
    // waiting node starts and the count is 15 again.
    endOne();
    ASSERT_TRUE(runUntil(io, [&] { return manager.pendingCount() == 15; }));
    EXPECT_EQ(manager.queuedCount(), 1u) << "the proxy took the pending count past fifteen";
    endOne();
    ASSERT_TRUE(runUntil(io, [&] { return manager.queuedCount() == 0; }));
    EXPECT_TRUE(manager.isPending(dids.back()));
    EXPECT_EQ(manager.pendingCount(), 15u);
    int lowered = 0;
    // Each comparison adds 0 or 1. Just the two nodes whose attempts were closed should stand at
    // -1; the others are still pending.
    for (uint32_t did : dids) lowered += nodeOf(a, did)->vbBalance() == -1;
    EXPECT_EQ(lowered, 2);
}

TEST(P2PListener, TakesTheFirstFreePortOfItsRangeOrOneTheSystemGives) {
    Utils::SOM::instance().initAll();
    boost::asio::io_context io;
    // A range of eleven ports that this process holds itself.
    std::vector<std::unique_ptr<TcpListener>> held;
    int base = 0;
    std::random_device random;
    for (int attempt = 0; attempt < 200 && held.size() < 11; ++attempt) {
        // Gives back a partly taken range before the next try. A port already in use makes the
        // listener throw, which leaves fewer than eleven and sends the loop round again.
        held.clear();
        base = 20000 + int(random() % 12000);
        try {
            for (int i = 0; i < 11; ++i) held.push_back(std::make_unique<TcpListener>(16, uint16_t(base + i)));
        } catch (const std::exception&) {
        }
    }
    ASSERT_EQ(held.size(), 11u);
    struct Case {
        const char* name;
        std::string value;
        bool busy;
        int warnings;
        bool inRange;
    };
    // A base of 20000 would mean ports 20000 to 20010. When they are busy, each gives one warning,
    // eleven in all, and the system then picks a port. "0" and "port" skip the range, so there are
    // no warnings; holding the range meanwhile keeps the system from picking a port inside it.
    const Case cases[] = {
        {"range free", std::to_string(base), false, 0, true},
        {"range busy", std::to_string(base), true, 11, false},
        {"zero", "0", true, 0, false},
        {"not a number", "port", true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.busy) held.clear();
        // The first case gave the range up, so it is taken again here; the listener of that case
        // is gone by then and its port can be bound.
        if (c.busy && held.empty())
            for (int i = 0; i < 11; ++i) held.push_back(std::make_unique<TcpListener>(16, uint16_t(base + i)));
        LogCapture log;
        ScopedEnv env("QX_DP_P2PPORT", c.value.c_str());
        auto* session = new DP::SessionImpl("dp://listener/", io);
        {
            // The inner block ends the listener before the session it points to is released, and
            // before a later case needs the port.
            DP::P2PListener listener(session);
            ASSERT_NO_THROW(listener.start());
            const int port = listener.port();
            EXPECT_NE(port, 0);
            EXPECT_EQ(port >= base && port <= base + 10, c.inRange) << port;
            if (c.inRange) {
                EXPECT_EQ(port, base);
            }
            int warnings = 0;
            for (const auto& line : log.lines())
                if (line.text.find("Failed bind P2P listener on port") != std::string::npos) ++warnings;
            EXPECT_EQ(warnings, c.warnings);
            if (c.warnings) {
                EXPECT_TRUE(log.contains(Log::WRN, "Failed bind P2P listener on port " + std::to_string(base + 10)));
            }
        }
        // The session is counted by reference, so it is let go through its own release and not
        // with delete.
        session->releaseInternalRef();
        io.restart();
        // Runs whatever the listener and session left queued until io has no more work, so that
        // nothing carries over into the next case.
        io.run();
    }
}

}  // namespace
