#include "cvn_mte/DualRTPTransport.h"

#include "MTETestFixture.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/LoopbackMediaBridge.h"
#include "cvn_voip_core/RTFilter.h"

#include <srtp2/srtp.h>

#include <cstring>

namespace {

using cvn::testing::LogCapture;
using cvn::testing::StunLikeServer;
using mtetest::RecordingAgent;
using mtetest::ScopedEnv;
using vz::MTE::ARTPChannel;
using vz::MTE::DualRTPTransport;
using vz::MTE::P2P::DirectRTPChannel;
using vz::MTE::P2P::DirectRTPTransport;
using vz::MTE::P2P::ICECandidate;

size_t countLines(const LogCapture& log, const std::string& text) {
    size_t count = 0;
    for (const auto& line : log.lines()) count += line.text.find(text) != std::string::npos;
    return count;
}

// One side of a two-party call: its session, its dual transport and the agents of both parts.
struct Side {
    std::shared_ptr<vz::VoIPSession> session = std::make_shared<vz::VoIPSession>();
    RecordingAgent bridgeAgent;
    RecordingAgent p2pAgent;
    RefObj::Ptr<DualRTPTransport> dual;

    void feed(const std::string& line) {
        std::string block = line;
        EXPECT_FALSE(session->rtFilter().processRTMessages(block)) << line;
    }
    DirectRTPTransport& p2p() const { return *dual->p2p(); }
    DirectRTPChannel* channel(const char* name) const {
        for (auto& c : dual->p2p()->channelList())
            if (std::strcmp(c->name, name) == 0) return static_cast<DirectRTPChannel*>(c.get());
        return nullptr;
    }
};

class P2PTest : public mtetest::MTEFixture {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(mtetest::ensureSrtp()); }

    P2PTest() {
        setup(a, 1001, 11);
        setup(b, 2002, 22);
    }
    ~P2PTest() override {
        for (Side* side : {&a, &b})
            if (side->dual) side->dual->close();
        drain();
    }

    void setup(Side& side, uint32_t id, uint32_t key) {
        vz::SBCInfo& sbc = *side.session->sbcInfo();
        {
            Utils::LockGuard guard(sbc.lock);
            sbc.sessionId = id;
            sbc.rtpKey = key;
            // Any address: the override puts both sides on the loopback.
            sbc.localIPv4Hex = "0A010203";
            sbc.stunServer = "127.0.0.1:" + std::to_string(stun.port());
            sbc.sbcAddress = "ws://127.0.0.1:1/";
        }
        side.dual = new DualRTPTransport(io, side.session.get(), &side.bridgeAgent, &side.p2pAgent, 1);
    }

    // What the conference relays: each side's info and candidates to the other, through its RT filter.
    void exchange(Side& from, Side& to) {
        const auto& info = from.p2p().myInfo();
        to.feed("NOTIFY-P2P-INFO " + std::to_string(info.id) + " audio " + info.toString());
        for (const auto& candidate : info.candidates.items())
            to.feed("NOTIFY-P2P-ICE " + std::to_string(info.id) + " audio " + candidate->toString());
        drain();
    }

    bool bothCandidates(const Side& side) { return side.p2p().myInfo().candidates.items().size() == 2; }

    void probeAndExchange() {
        a.feed("P2P-PROBE audio");
        b.feed("P2P-PROBE audio");
        drain();
        ASSERT_TRUE(a.p2p().isStarted());
        ASSERT_TRUE(runUntil([&] { return bothCandidates(a) && bothCandidates(b); }));
        exchange(a, b);
        exchange(b, a);
    }

    bool established(const Side& side) {
        return side.channel("LAN")->status == ARTPChannel::ESTABLISHED &&
               side.channel("STUN")->status == ARTPChannel::ESTABLISHED;
    }

    // Ticks until both sides have both channels established, bounded.
    bool establish() {
        for (int i = 0; i < 40 && !(established(a) && established(b)); ++i) {
            tick();
            runFor(std::chrono::milliseconds(10));
        }
        return established(a) && established(b);
    }

    ScopedEnv localIp{"QX_P2P_LOCAL_IP", "127.0.0.1"};
    StunLikeServer stun;
    Side a;
    Side b;
};

TEST_F(P2PTest, LanAndStunChannelsEstablishWithSrtpFromTheExchangedKeys) {
    probeAndExchange();
    const auto& mine = a.p2p().myInfo();
    EXPECT_EQ(mine.sec.size(), 40u);
    EXPECT_EQ(mine.id, 1001u);
    for (const auto& c : mine.candidates.items()) {
        EXPECT_EQ(c->ip4, 0x7F000001u);
        EXPECT_EQ(c->priority, c->type == 1 ? 80000u : 60000u);
    }
    ASSERT_TRUE(establish());
    EXPECT_EQ(a.p2p().state(), vz::MTE::ESTABLISHED);
    EXPECT_EQ(a.p2p().activeChannel()->name, std::string("LAN"));

    b.feed("P2P-START audio");
    a.feed("P2P-START audio");
    drain();
    EXPECT_TRUE(a.dual->sendsViaP2P());
    EXPECT_EQ(a.p2p().state(), vz::MTE::ACTIVE);
    EXPECT_TRUE(a.p2pAgent.events.end() !=
                std::find(a.p2pAgent.events.begin(), a.p2pAgent.events.end(), "selected 2 1"));
    const uint8_t rtp[24] = {0x80, 0x60, 0x00, 0x07, 0, 0, 0, 9, 0xAA, 0xBB, 0xCC, 0xDD, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    mediakit::PacketOptions options;
    ASSERT_TRUE(a.dual->webrtcTransport()->SendRtp(rtp, sizeof(rtp), options));
    ASSERT_TRUE(runUntil([&] { return b.p2pAgent.rtp.size() == 1; }));
    EXPECT_EQ(b.p2pAgent.rtp[0], std::string(reinterpret_cast<const char*>(rtp), sizeof(rtp)));
    EXPECT_EQ(b.p2p().stats->rtp.receiveFailed, 0u);

    // Back to the bridge, which has no channel yet: the packet fails there and nothing reaches the peer.
    a.feed("P2P-STOP audio");
    drain();
    EXPECT_FALSE(a.dual->sendsViaP2P());
    EXPECT_FALSE(a.dual->webrtcTransport()->SendRtp(rtp, sizeof(rtp), options));
    EXPECT_EQ(a.dual->bridge()->stats->rtp.sendFailed.load(), 1u);
    EXPECT_EQ(a.p2p().state(), vz::MTE::ESTABLISHED);
}

TEST_F(P2PTest, CloseSelectsTheBridgeBeforeStopping) {
    probeAndExchange();
    ASSERT_TRUE(establish());
    a.feed("P2P-START audio");
    drain();
    ASSERT_TRUE(a.dual->sendsViaP2P());
    a.p2pAgent.events.clear();
    a.feed("P2P-CLOSE audio");
    drain();
    EXPECT_FALSE(a.dual->sendsViaP2P());
    EXPECT_FALSE(a.p2p().isStarted());
    EXPECT_EQ(a.p2p().state(), vz::MTE::OFF);
    EXPECT_EQ(a.p2pAgent.events, (std::vector<std::string>{"selected 2 0", "stopped"}));
    EXPECT_TRUE(a.p2p().peerInfo().candidates.items().empty());
    EXPECT_TRUE(a.p2p().myInfo().sec.empty());
}

TEST_F(P2PTest, ThirtySecondsWithoutPongGiveOneFail) {
    LogCapture log;
    a.feed("P2P-PROBE audio");
    drain();
    tick(119);
    EXPECT_EQ(a.p2p().state(), vz::MTE::PROBE);
    tick();
    EXPECT_EQ(a.p2p().state(), vz::MTE::FAIL);
    tick(20);
    EXPECT_EQ(countLines(log, "fail established in 30 seconds"), 1u);
}

TEST_F(P2PTest, StunAnswersMustCarryOurIdsAndAZeroLastWord) {
    struct Row {
        StunLikeServer::Answer answer;
        size_t candidates;
    };
    for (const Row row : {Row{StunLikeServer::Answer::WrongKey, 1}, Row{StunLikeServer::Answer::NonZeroLast, 1},
                          Row{StunLikeServer::Answer::Normal, 2}}) {
        SCOPED_TRACE(int(row.answer));
        stun.setAnswer(row.answer);
        const size_t before = stun.requests();
        a.feed("P2P-PROBE audio");
        drain();
        ASSERT_TRUE(runUntil([&] { return stun.requests() >= before + 2; }));
        runFor(std::chrono::milliseconds(30));
        EXPECT_EQ(a.p2p().myInfo().candidates.items().size(), row.candidates);
        a.feed("P2P-CLOSE audio");
        drain();
    }
}

TEST_F(P2PTest, StunCandidateChangeWithdrawsAndPublishesWithANewId) {
    a.feed("P2P-PROBE audio");
    drain();
    ASSERT_TRUE(runUntil([&] { return bothCandidates(a); }));
    DirectRTPChannel* channel = a.channel("STUN");
    const uint32_t firstId = channel->myCandidate()->id;
    stun.setReportedPort(40000);
    tick();
    ASSERT_TRUE(runUntil([&] { return channel->myCandidate()->port == 40000; }));
    EXPECT_NE(channel->myCandidate()->id, firstId);
    EXPECT_EQ(a.p2p().myInfo().candidates.items().size(), 2u);
}

TEST_F(P2PTest, PeerInfoIntake) {
    a.feed("P2P-PROBE audio");
    drain();
    LogCapture log;
    DirectRTPTransport& t = a.p2p();
    struct Row {
        std::string text;
        std::string stored;
        const char* logLine;
    };
    // A key of 30 zero bytes.
    const std::string k = std::string(40, 'A');
    const Row rows[] = {
        {"id:5,key:6,sec:K", "id:0,key:0,strm:0,sec:", "Uncompleted peer info"},
        {"id:5,key:6,strm:7,sec:" + k, "id:5,key:6,strm:7,sec:" + k, "accept new peer info"},
        {"id:5,key:6,strm:7,sec:" + k, "id:5,key:6,strm:7,sec:" + k, "Ignore same peer info"},
        {"key:9", "id:5,key:9,strm:7,sec:" + k, "accept new peer info"},
        {"foo:1,id:5", "id:5,key:9,strm:7,sec:" + k, "ignore peer info param [foo:1]"},
        {"", "id:0,key:0,strm:0,sec:", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const size_t before = row.logLine ? countLines(log, row.logLine) : 0;
        t.setPeerInfo(Utils::EString(row.text));
        EXPECT_EQ(t.peerInfo().toString(), row.stored);
        if (row.logLine) {
            EXPECT_EQ(countLines(log, row.logLine), before + 1);
        }
    }
    // A key that is no SRTP key is refused rather than leaving the media in clear.
    t.setPeerInfo(Utils::EString("id:5,key:6,strm:7,sec:AAAA"));
    EXPECT_EQ(t.peerInfo().sec, "");
    EXPECT_TRUE(log.contains(Log::PNC, "bad peer media key"));
    for (const auto& line : log.lines()) EXPECT_EQ(line.text.find("sec:AAAA"), std::string::npos) << line.text;
}

TEST_F(P2PTest, CandidateTextsAndAcceptance) {
    LogCapture log;
    a.feed("P2P-PROBE audio");
    drain();
    DirectRTPTransport& t = a.p2p();
    t.addPeerICECandidate("type:1,id:7,priority:80000,ip4:C0A8010A,port:50000");
    ASSERT_EQ(t.peerInfo().candidates.items().size(), 1u);
    EXPECT_EQ(t.peerInfo().candidates.items().front()->toString(),
              "type:1,id:7,priority:80000,ip4:C0A8010A,port:50000");
    t.addPeerICECandidate("type:1,id:7,priority:80000,ip4:C0A8010B,port:50001");
    ASSERT_EQ(t.peerInfo().candidates.items().size(), 1u);
    EXPECT_EQ(t.peerInfo().candidates.items().front()->ip4, 0xC0A8010Bu);
    t.addPeerICECandidate("type:3,id:8");
    EXPECT_EQ(t.peerInfo().candidates.items().size(), 1u);
    EXPECT_TRUE(log.contains(Log::WRN, "ICE candidate [type:3,id:8] not accepted"));
    const ICECandidate parsed(Utils::EString("foo:1,type:2,port:9"));
    EXPECT_EQ(parsed.toString(), "type:2,id:0,priority:0,ip4:00000000,port:9");
    EXPECT_TRUE(log.contains(Log::WRN, "ignore ICE candidate parameter [foo:1]"));
}

TEST_F(P2PTest, StunAddressTable) {
    struct Row {
        const char* text;
        const char* host;
        unsigned port;
    };
    const Row rows[] = {{"10.0.0.5:3478", "10.0.0.5", 3478},
                        {"10.0.0.5", "", 0},
                        {"10.0.0.5:", "", 0},
                        {"", "", 0},
                        {":10.0.0.5:3478", "10.0.0.5", 3478}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        Side side;
        {
            Utils::LockGuard guard(side.session->sbcInfo()->lock);
            side.session->sbcInfo()->stunServer = row.text;
        }
        RefObj::Ptr<DirectRTPTransport> t(new DirectRTPTransport(io, side.session.get(), &side.p2pAgent, 1));
        EXPECT_EQ(t->stunHost(), row.host);
        EXPECT_EQ(t->stunPort(), row.port);
        t->close();
    }
}

TEST_F(P2PTest, DatagramClassification) {
    a.feed("P2P-PROBE audio");
    drain();
    DirectRTPChannel* lan = a.channel("LAN");
    auto& stats = *a.p2p().stats;
    struct Row {
        std::string bytes;
        uint32_t receiveFailed;
        size_t rtp;
        size_t rtcp;
    };
    auto command = [](uint32_t type, size_t size) {
        std::string bytes(size, '\0');
        bytes[4] = char(type);
        return bytes;
    };
    std::string rtcp(12, '\x01');
    rtcp[1] = char(0xC9);
    std::string rtp(12, '\x01');
    rtp[1] = char(0x60);
    const Row rows[] = {
        {std::string(7, '\x80'), 1, 0, 0}, {std::string(8, '\0'), 1, 0, 0}, {rtcp, 0, 0, 1},           {rtp, 0, 1, 0},
        {command(1, 95), 1, 0, 0},         {command(1, 97), 1, 0, 0},       {command(2, 36), 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bytes.size());
        const uint32_t failed = stats.rtp.receiveFailed;
        const size_t rtpBefore = a.p2pAgent.rtp.size(), rtcpBefore = a.p2pAgent.rtcp.size();
        lan->onPacket(reinterpret_cast<const uint8_t*>(row.bytes.data()), unsigned(row.bytes.size()));
        EXPECT_EQ(stats.rtp.receiveFailed - failed, row.receiveFailed);
        EXPECT_EQ(a.p2pAgent.rtp.size() - rtpBefore, row.rtp);
        EXPECT_EQ(a.p2pAgent.rtcp.size() - rtcpBefore, row.rtcp);
    }
}

TEST_F(P2PTest, WithoutPeerAgentOnlyTheBridge) {
    Side side;
    side.dual = new DualRTPTransport(io, side.session.get(), &side.bridgeAgent, nullptr, 1);
    side.dual->selectP2P(true);
    EXPECT_FALSE(side.dual->sendsViaP2P());
    EXPECT_EQ(side.dual->p2p(), nullptr);
    LogCapture log;
    side.dual->close();
    side.dual->startP2P();
    EXPECT_TRUE(log.contains(Log::WRN, "ignore startP2P for closed transport"));
}

}  // namespace

// --- Debug console ----------------------------------------------------------------------------------------------

#include "cvn_common/Protocols/AppDebugConsole.h"
#include "cvn_mte/MTEDebugPlugin.h"
#include "cvn_testing/Loopback.h"

#include <boost/asio/executor_work_guard.hpp>

#include <future>
#include <thread>

namespace {

using cvn::testing::TcpPeer;

class DebugCommandsTest : public P2PTest {
protected:
    DebugCommandsTest() {
        plugin = new vz::MTE::MTEDebugPlugin();
        vz::MTE::MTEDebugPlugin::s_instance = plugin;
        // Made again now that the registries exist.
        a.dual->close();
        b.dual->close();
        setup(a, 1001, 11);
        setup(b, 2002, 22);
        console = Protocols::AppDebugConsole::open(consoleIo, 0, 1);
        thread = std::thread([this] { consoleIo.run(); });
    }
    ~DebugCommandsTest() override {
        peer.reset();
        consoleIo.stop();
        thread.join();
        console.reset();
        vz::MTE::MTEDebugPlugin::s_instance = nullptr;
        delete plugin;
    }

    void SetUp() override {
        ASSERT_TRUE(console);
        peer = std::make_unique<TcpPeer>(TcpPeer::connectTo(uint16_t(console->port())));
        ASSERT_EQ(peer->readExactly(5), "cmd> ");
    }

    // The console's answer up to its next prompt; the transports' io keeps running meanwhile.
    std::string command(const std::string& line) {
        std::future<std::string> answer = std::async(std::launch::async, [&] {
            peer->sendAll(line + "\r\n");
            std::string text;
            // The help text holds "<cmd> " too: the prompt stands alone or at the start of a line.
            auto complete = [&] {
                return text == "cmd> " || (text.size() > 5 && text.compare(text.size() - 5, 5, "cmd> ") == 0 &&
                                           text[text.size() - 6] == '\n');
            };
            for (int i = 0; i < 50 && !complete(); ++i) {
                const std::string more = peer->readUntil("cmd> ");
                if (more.empty()) break;
                text += more;
            }
            return text.substr(0, text.size() - 5);
        });
        runUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        return answer.get();
    }

    vz::MTE::MTEDebugPlugin* plugin = nullptr;
    boost::asio::io_context consoleIo;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work =
        boost::asio::make_work_guard(consoleIo);
    std::unique_ptr<Protocols::AppDebugConsole> console;
    std::thread thread;
    std::unique_ptr<TcpPeer> peer;
};

TEST_F(DebugCommandsTest, ErrorsWithoutTransports) {
    a.dual->close();
    b.dual->close();
    a.dual = nullptr;
    b.dual = nullptr;
    struct Row {
        const char* line;
        const char* answer;
    };
    const Row rows[] = {
        {"rtplist", ""},
        {"p2p_list", ""},
        {"dt_list", ""},
        {"p2p_set_info", "ERROR: Requested vector element 0 but size is 0\r\n"},
        {"p2p_set_info id:1", "ERROR: P2P transport not found\r\n"},
        {"p2p_add_ice type:1", "ERROR: P2P transport not found\r\n"},
        {"dt_p2p_use", "ERROR: Requested vector element 0 but size is 0\r\n"},
        {"dt_p2p_start 7", "ERROR: Dual Transport transport not found\r\n"},
        {"RTPLIST", "ERROR: Unknown command 'RTPLIST'. Try 'help'\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(command(row.line), row.answer);
    }
    const std::string help = command("help");
    EXPECT_NE(help.find("  --- RTP plugin commands ---\r\n  rtplist - list all RTP streams\r\n"), std::string::npos);
    EXPECT_NE(help.find("  dt_p2p_use <0|1> [transport id] - ON/OFF usage of P2P transport for outgoing stream\r\n"),
              std::string::npos);
}

TEST_F(DebugCommandsTest, ListingsAndPathChoice) {
    // Only side a is registered: the listings and the commands act on it.
    b.dual->close();
    b.dual = nullptr;
    a.feed("P2P-PROBE audio");
    drain();
    ASSERT_TRUE(runUntil([&] { return bothCandidates(a); }));
    const std::string dt = command("dt_list");
    EXPECT_EQ(dt, "Dual transport #" + std::to_string(a.dual->number) + " (P2P: started, send via: P2B)\r\n");
    const std::string p2p = command("p2p_list");
    EXPECT_EQ(p2p.rfind("P2P transport #" + std::to_string(a.p2p().stats->id) + "\r\n", 0), 0u) << p2p;
    EXPECT_NE(p2p.find("    My   info: [id:1001,key:11,strm:"), std::string::npos) << p2p;
    EXPECT_NE(p2p.find(",sec:***], candidates:\r\n"), std::string::npos);
    EXPECT_EQ(p2p.find(a.p2p().myInfo().sec), std::string::npos);
    EXPECT_NE(p2p.find("        LAN started: YES, state: DOWN"), std::string::npos) << p2p;
    const std::string streams = command("rtplist");
    EXPECT_NE(streams.find("Stream for media 1 (type: 2, state: 100, selected: NO, active channel: 0):\n"),
              std::string::npos)
        << streams;
    EXPECT_NE(streams.find("Stream for media 1 (type: 1, state: 0, selected: YES, active channel: 0):\n"),
              std::string::npos);

    EXPECT_EQ(command("dt_p2p_use 2 9"), "");
    drain();
    EXPECT_TRUE(a.dual->sendsViaP2P());
    EXPECT_EQ(command("dt_p2p_use 0"), "");
    drain();
    EXPECT_FALSE(a.dual->sendsViaP2P());
    EXPECT_EQ(command("p2p_add_ice type:1,id:44,priority:80000,ip4:7F000001,port:9"), "");
    drain();
    EXPECT_NE(a.p2p().peerInfo().candidates.findById(44), nullptr);
    EXPECT_EQ(command("dt_p2p_stop 7"), "");
    drain();
    EXPECT_FALSE(a.p2p().isStarted());
    EXPECT_EQ(command("p2p_list"), "");
}

}  // namespace
