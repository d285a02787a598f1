#pragma once

// Sessions of the node library against the fake data server, with peers written by hand that the server announces
// and that connect to the node under test; time runs on a manual clock.
#include "cvn_common/ASIO/IOStream.h"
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
#include "cvn_testing/ManualTimerQueue.h"
#include "cvn_testing/StreamTesting.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace node_fixture {

using cvn::testing::FakeDataProtocolServer;
using cvn::testing::LogCapture;
using cvn::testing::ManualTimerQueue;
using cvn::testing::Millis;
using cvn::testing::runUntil;
using cvn::testing::TcpPeer;
namespace dw = cvn::testing::datawire;

constexpr uint32_t kP2PHello = 0x1001;
constexpr uint32_t kP2PStrmData = 0x1003;
constexpr uint32_t kP2PStrmSubscribe = 0x1004;
constexpr uint32_t kP2PStrmUnSubscribe = 0x1005;
constexpr uint32_t kP2PStrmSubscribed = 0x1006;
constexpr uint32_t kP2PStrmDecline = 0x1008;
constexpr uint32_t kP2PLimitsInfo = 0x100C;

class Listener : public DP::IEventListener {
public:
    Listener(std::shared_ptr<int> state, std::shared_ptr<std::atomic<int>> data)
        : m_state(std::move(state)), m_data(std::move(data)) {}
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
    void onStrmData(uint32_t, uint32_t) override { ++*m_data; }
    void onStrmRData(uint32_t, uint32_t) override {}
    void onStrmStoped(uint32_t, uint32_t) override {}
    void onStrmDeclined(uint32_t, const char*, const char*) override {}

private:
    std::shared_ptr<int> m_state;
    std::shared_ptr<std::atomic<int>> m_data;
};

// A peer that the data server announced and that connected to the node under test by hand.
struct Hand {
    FakeDataProtocolServer::Node node;
    std::unique_ptr<TcpPeer> tcp;
    std::string unread;

    // Whole packets received since the last call.
    std::vector<std::string> packets() {
        unread += tcp->readSome(Millis(2));
        std::vector<std::string> out;
        while (unread.size() >= 8 && unread.size() >= dw::u32At(unread, 0)) {
            const uint32_t size = dw::u32At(unread, 0);
            if (size < 8) break;
            out.push_back(unread.substr(0, size));
            unread.erase(0, size);
        }
        return out;
    }
};

// The seed priority a name asks for with "-p<n>"; 5 without.
inline uint32_t priorityOfName(const std::string& name) {
    const size_t at = name.rfind("-p");
    return at == std::string::npos ? 5 : uint32_t(std::atoi(name.c_str() + at + 2));
}

class MeshFixture : public ::testing::Test {
protected:
    // A session's first talk with the server under the sanitizers on a loaded machine can take many times its
    // usual tens of milliseconds; the waits end as soon as it is done.
    static constexpr Millis kLoadedBound{30000};
    // A connection's idle tick: a quarter of its 20 s I/O time-out.
    static constexpr uint32_t kIdleTickMs = 5000;

    struct Member {
        DP::SessionImpl* session = nullptr;
        std::shared_ptr<int> state = std::make_shared<int>(0);
        std::shared_ptr<std::atomic<int>> data = std::make_shared<std::atomic<int>>(0);
        uint32_t did = 0;
    };

    static void SetUpTestSuite() { Utils::SOM::instance().initAll(); }

    MeshFixture() {
        if (const char* old = std::getenv("QX_DP_P2PPORT")) m_oldPort = old;
        ::setenv("QX_DP_P2PPORT", "0", 1);
    }
    ~MeshFixture() override {
        if (m_oldPort)
            ::setenv("QX_DP_P2PPORT", m_oldPort->c_str(), 1);
        else
            ::unsetenv("QX_DP_P2PPORT");
    }

    void TearDown() override {
        hands.clear();
        LogCapture log;
        std::vector<std::string> ends;
        for (Member* m : {&a, &b})
            if (m->session) {
                ends.push_back("DP::Session::~Session(" + m->session->name() + ")");
                DP::SessionImpl::releaseSession(m->session, true);
            }
        io.restart();
        // A session goes once its stop has run on the io thread: a fixed pause can end first under load, and the
        // io context would then drop the session with the stop it had not run yet.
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

    void connect(Member& m, const char* name) {
        m.session = DP::SessionImpl::retainSession(std::string("dp://seeder/") + name, io, nullptr);
        m.session->setClock([this] { return clock.nowMs(); });
        m.session->start(new Listener(m.state, m.data));
        m.session->connectToServer("127.0.0.1", server.port(), name, 5);
        ASSERT_TRUE(runUntil(
            io, [&] { return *m.state == 3; }, kLoadedBound));
        m.did = m.session->myNodeDid();
    }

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

    static RefObj::Ptr<DP::Node> nodeOf(Member& m, uint32_t did) { return m.session->pathFinder().getNode(did, false); }

    // Runs f on the io thread and waits for it.
    void onIo(const std::function<void()>& f) {
        bool done = false;
        boost::asio::post(io, [&] {
            f();
            done = true;
        });
        ASSERT_TRUE(runUntil(io, [&] { return done; }));
    }

    // Announced to a's conference, then connected to a with a proven handshake.
    Hand& hand(const std::string& name, uint32_t flags = 0, uint32_t netId = FakeDataProtocolServer::kNetId) {
        const auto self = *server.node(selfName);
        FakeDataProtocolServer::Node wanted;
        wanted.name = name;
        wanted.flags = flags;
        wanted.netId = netId;
        hands.push_back(std::make_unique<Hand>());
        Hand& h = *hands.back();
        h.node = server.announce(conference, wanted);
        EXPECT_TRUE(runUntil(io, [&] { return nodeOf(a, h.node.did) != nullptr; }));
        h.tcp = std::make_unique<TcpPeer>(TcpPeer::connectTo(a.session->client().p2pPort()));
        h.tcp->sendAll(dw::Writer()
                           .u32(dw::kVersion)
                           .u32(self.did)
                           .u32(self.key)
                           .u32(h.node.did)
                           .u32(h.node.key)
                           .packet(kP2PHello));
        std::string welcome;
        EXPECT_TRUE(runUntil(io, [&] {
            welcome += h.tcp->readSome(Millis(2));
            return welcome.size() >= 28;
        }));
        h.unread = welcome.substr(28);
        h.tcp->sendAll(dw::Writer().packet(dw::Ready));
        EXPECT_TRUE(runUntil(io, [&] {
            auto node = nodeOf(a, h.node.did);
            return node && node->p2pConnection();
        }));
        return h;
    }

    // A word from the server that m's session has read once its answer is back: the server connection's idle
    // ticks run on the manual clock, and each read starts them afresh.
    void serverWord(Member& m) {
        const uint32_t mark = ++m_serverWords;
        ASSERT_TRUE(server.sendTo(m.did, dw::Writer().u32(mark).packet(dw::Ping)));
        ASSERT_TRUE(runUntil(
            io,
            [&] {
                for (const auto& p : server.packets())
                    if (p.type == dw::Pong && p.did == m.did && dw::u32At(p.raw, 8) == mark) return true;
                return false;
            },
            kLoadedBound));
    }

    // Waits until the viewer's stream has a seeder. A link's round trip is measured on the wall clock, and on a
    // loaded machine its first can come out too slow for a seeder; the link measures again only at its next idle
    // tick, which the manual clock brings.
    bool untilSeeded(Member& viewer, uint32_t source, const std::function<bool()>& seeded) {
        auto measuredTooSlow = [&] {
            auto node = nodeOf(viewer, source);
            if (!node || !node->p2pConnection()) return false;
            auto* protocol = dynamic_cast<DP::P2PProtocol*>(node->p2pConnection()->hlIOStream()->protocol());
            return protocol && protocol->pingsOutstanding() == 0 && protocol->pingStat().count > 0 &&
                   protocol->pingStat().min > DP::PathFinder::kMaxSeederRtt;
        };
        for (int tick = 0; tick < 8; ++tick) {
            bool slow = false;
            const bool done = runUntil(
                io,
                [&] {
                    slow = !seeded() && measuredTooSlow();
                    return slow || seeded();
                },
                kLoadedBound);
            if (!slow) return done;
            for (Member* m : {&a, &b})
                if (m->session) serverWord(*m);
            clock.advance(kIdleTickMs);
        }
        return seeded();
    }

    // As if the peer's connection measured this round trip.
    void roundTrip(Hand& h, uint32_t ms) {
        auto node = nodeOf(a, h.node.did);
        ASSERT_TRUE(node && node->p2pConnection());
        auto* protocol = dynamic_cast<DP::P2PProtocol*>(node->p2pConnection()->hlIOStream()->protocol());
        ASSERT_TRUE(protocol);
        onIo([&] { protocol->onPong(ms); });
    }

    RefObj::Ptr<DP::Stream> startStream(uint32_t streamId, uint32_t n0) {
        server.sendTo(a.did,
                      dw::Writer().u32(streamId).u32(conference).u32(1).u32(n0).text("test").packet(dw::StrmStarted));
        RefObj::Ptr<DP::Stream> stream;
        EXPECT_TRUE(runUntil(io, [&] {
            stream = a.session->cnfManager().getStream(conference, streamId);
            return stream != nullptr;
        }));
        return stream;
    }

    // The server's word that ln takes the stream from sn at this level.
    void joined(const RefObj::Ptr<DP::Stream>& stream, uint32_t ln, uint32_t sn, int32_t level) {
        server.sendTo(a.did, dw::Writer()
                                 .u32(stream->streamId())
                                 .u32(conference)
                                 .u32(sn)
                                 .u32(ln)
                                 .i32(level)
                                 .u32(10)
                                 .packet(dw::StrmJoined));
        EXPECT_TRUE(runUntil(io, [&] { return stream->snmEntry(ln).level == level; }));
    }

    DP::CnfNode member(uint32_t did) {
        bool created = false;
        return a.session->cnfManager().get(conference)->members().node(did, false, created, 0);
    }

    bool valid(const RefObj::Ptr<DP::Stream>& stream, uint32_t did) {
        DP::CnfNode entry = member(did);
        bool result = false;
        onIo([&] {
            result = a.session->pathFinder().isValidSeeder(a.session->cnfManager().get(conference).get(), stream.get(),
                                                           entry);
        });
        return result;
    }

    // The first packet of a type the peer receives within the bound.
    std::optional<std::string> expectPacket(Hand& h, uint32_t type, Millis bound = Millis(3000)) {
        std::optional<std::string> found;
        runUntil(
            io,
            [&] {
                for (auto& p : h.packets())
                    if (!found && dw::u32At(p, 4) == type) found = p;
                return found.has_value();
            },
            bound);
        return found;
    }

    void subscribed(Hand& h, const RefObj::Ptr<DP::Stream>& stream, uint32_t level) {
        h.tcp->sendAll(dw::Writer()
                           .u32(conference)
                           .u32(stream->streamId())
                           .u32(0xFFFFFFFF)
                           .u32(level)
                           .u32(0)
                           .packet(kP2PStrmSubscribed));
    }

    static uint32_t seederOf(const RefObj::Ptr<DP::Stream>& stream) {
        return stream->currentSeeder().member.node ? stream->currentSeeder().member.node->did() : 0;
    }
    static uint32_t selectedOf(const RefObj::Ptr<DP::Stream>& stream) {
        return stream->selectedSeeder().member.node ? stream->selectedSeeder().member.node->did() : 0;
    }

    static FakeDataProtocolServer::Options options() {
        FakeDataProtocolServer::Options o;
        o.dataServer = true;
        o.readyQuiet = Millis(20);
        o.netIdOf = [](const std::string& name) { return name.rfind("far", 0) == 0 ? 0x0B000001u : 0x0A000001u; };
        o.priorityOf = priorityOfName;
        return o;
    }

    // a joined to a conference, ready for hand peers.
    void alone(const char* conferenceName) {
        connect(a, selfName);
        conference = join(a, conferenceName);
        ASSERT_NE(conference, 0u);
    }

    std::optional<std::string> m_oldPort;
    boost::asio::io_context io;
    ManualTimerQueue clock{io};
    FakeDataProtocolServer server{options()};
    Member a, b;
    const char* selfName = "near-a";
    uint32_t conference = 0;
    std::vector<std::unique_ptr<Hand>> hands;
    uint32_t m_serverWords = 0x5A000000;
};

}  // namespace node_fixture
