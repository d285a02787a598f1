#include "cvn_mte/ARTPTransport.h"

#include "MTETestFixture.h"

#include "cvn_voip/VoIPSession.h"
#include "cvn_voip_core/CryptoSuite.h"
#include "cvn_voip_core/MediaEncryption.h"
#include "cvn_voip_core/RTPPacket.h"
#include "cvn_voip_core/TextUtils.h"

#include <gtest/gtest.h>
#include <srtp2/srtp.h>
#include <boost/asio/io_context.hpp>

#include <string>
#include <vector>

namespace {

using vz::MTE::ARTPChannel;
using vz::MTE::ARTPTransport;

std::vector<std::string>* g_journal = nullptr;

// A channel whose status and send results the test sets; it writes what the transport does to it in a journal.
class ScriptedChannel : public ARTPChannel {
public:
    ScriptedChannel(uint32_t type, const char* name) : ARTPChannel(type, name) {}
    void start(int index) override {
        ARTPChannel::start(index);
        g_journal->push_back(std::string("start ") + name + " " + std::to_string(index));
    }
    void stop() override {
        ARTPChannel::stop();
        g_journal->push_back(std::string("stop ") + name);
    }
    bool webrtc_sendRTP(const uint8_t* data, unsigned length) override {
        sent.emplace_back(reinterpret_cast<const char*>(data), length);
        return sendResult;
    }
    bool webrtc_sendRTCP(const uint8_t* data, unsigned length) override { return webrtc_sendRTP(data, length); }
    bool sendRTP(const uint8_t* data, unsigned length) override { return webrtc_sendRTP(data, length); }
    bool sendRTCP(const uint8_t* data, unsigned length) override { return webrtc_sendRTP(data, length); }

    bool sendResult = true;
    std::vector<std::string> sent;
};

class RecordingAgent : public vz::MTE::RTPAgent {
public:
    void onActiveChannelChanged(int oldType, int newType) override {
        changes.push_back(std::to_string(oldType) + "->" + std::to_string(newType));
    }
    void onTransportSelected(int, bool selected) override { selections.push_back(selected); }
    void onIncomingRTP(const uint8_t* data, int length) override {
        rtp.emplace_back(reinterpret_cast<const char*>(data), size_t(length));
    }
    void onIncomingRTCP(const uint8_t* data, int length) override {
        rtcp.emplace_back(reinterpret_cast<const char*>(data), size_t(length));
    }
    std::vector<std::string> changes;
    std::vector<bool> selections;
    std::vector<std::string> rtp;
    std::vector<std::string> rtcp;
};

class TestTransport : public ARTPTransport {
public:
    TestTransport(boost::asio::io_context& io, vz::VoIPSession* session, RecordingAgent* agent)
        : ARTPTransport(io, session, agent, 1, P2B) {}
    ScriptedChannel* add(uint32_t type, const char* name) {
        auto* channel = new ScriptedChannel(type, name);
        addChannel(channel);
        return channel;
    }
    void setEncryption(std::shared_ptr<vz::MediaEncryption> value) { setMediaEncryptionLocked(std::move(value)); }
};

class ARTPTransportTest : public ::testing::Test {
protected:
    void SetUp() override { g_journal = &journal; }
    void TearDown() override {
        transport->close();
        g_journal = nullptr;
    }

    std::vector<std::string> journal;
    boost::asio::io_context io;
    std::shared_ptr<vz::VoIPSession> session = std::make_shared<vz::VoIPSession>();
    RecordingAgent agent;
    RefObj::Ptr<TestTransport> transport{new TestTransport(io, session.get(), &agent)};
};

TEST_F(ARTPTransportTest, SelectionRuleTable) {
    struct Row {
        const char* name;
        // Status of the channels UDP 80000, GW 40000, PROXY 20000 (D, P, E); '-' means started beforehand.
        const char* statuses;
        const char* active;
        vz::MTE::TransportState state;
        std::vector<std::string> journal;
    };
    const std::vector<Row> rows = {
        {"nothing established: every channel runs",
         "PPP",
         "",
         vz::MTE::PROBE,
         {"start UDP 0", "start GW 1", "start PROXY 2"}},
        {"the lowest channel established: all run",
         "DDE",
         "PROXY",
         vz::MTE::ACTIVE,
         {"start UDP 0", "start GW 1", "start PROXY 2"}},
        {"the middle one established: the lower stops", "PEP", "GW", vz::MTE::ACTIVE, {"start UDP 0", "start GW 1"}},
        {"the best established: only it runs", "EEE", "UDP", vz::MTE::ACTIVE, {"start UDP 0"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        journal.clear();
        boost::asio::io_context local;
        RecordingAgent rowAgent;
        RefObj::Ptr<TestTransport> t(new TestTransport(local, session.get(), &rowAgent));
        const char* names[] = {"UDP", "GW", "PROXY"};
        const uint32_t types[] = {80000, 40000, 20000};
        for (int i = 0; i < 3; ++i) {
            ScriptedChannel* c = t->add(types[i], names[i]);
            c->status = row.statuses[i] == 'E'   ? ARTPChannel::ESTABLISHED
                        : row.statuses[i] == 'P' ? ARTPChannel::PENDING
                                                 : ARTPChannel::DOWN;
        }
        t->setSelected(true);
        t->setState(vz::MTE::PROBE);
        t->selectActiveChannel(false);
        EXPECT_EQ(journal, row.journal);
        EXPECT_EQ(t->state(), row.state);
        RefObj::Ptr<ARTPChannel> active = t->activeChannel();
        EXPECT_EQ(active ? std::string(active->name) : std::string(), row.active);
        t->close();
    }
}

TEST_F(ARTPTransportTest, HigherChannelTakesOverAndStopsTheLowerOnes) {
    ScriptedChannel* udp = transport->add(80000, "UDP");
    ScriptedChannel* gw = transport->add(40000, "GW");
    ScriptedChannel* proxy = transport->add(20000, "PROXY");
    transport->setSelected(true);
    transport->setState(vz::MTE::PROBE);
    transport->selectActiveChannel(false);
    proxy->status = ARTPChannel::ESTABLISHED;
    transport->onChannelStatusChanged(proxy);
    EXPECT_EQ(transport->activeChannel().get(), proxy);
    journal.clear();
    gw->status = ARTPChannel::ESTABLISHED;
    transport->onChannelStatusChanged(gw);
    EXPECT_EQ(transport->activeChannel().get(), gw);
    EXPECT_EQ(journal, (std::vector<std::string>{"stop PROXY"}));
    EXPECT_TRUE(gw->active);
    EXPECT_FALSE(proxy->active);
    EXPECT_TRUE(udp->started);
    EXPECT_EQ(agent.changes, (std::vector<std::string>{"0->20000", "20000->40000"}));
    EXPECT_EQ(transport->stats->activeChannelType, 40000);
}

TEST_F(ARTPTransportTest, EqualTypesKeepTheEarlierChannel) {
    ScriptedChannel* first = transport->add(40000, "A");
    ScriptedChannel* second = transport->add(40000, "B");
    first->status = second->status = ARTPChannel::ESTABLISHED;
    transport->setState(vz::MTE::PROBE);
    transport->selectActiveChannel(false);
    EXPECT_EQ(transport->activeChannel().get(), first);
}

TEST_F(ARTPTransportTest, OffTransportSelectsNothingAndSelectedFlagMovesTheState) {
    ScriptedChannel* udp = transport->add(80000, "UDP");
    udp->status = ARTPChannel::ESTABLISHED;
    transport->selectActiveChannel(false);
    EXPECT_TRUE(journal.empty());
    transport->setState(vz::MTE::PROBE);
    transport->selectActiveChannel(false);
    EXPECT_EQ(transport->state(), vz::MTE::ESTABLISHED);
    transport->setSelected(true);
    EXPECT_EQ(transport->state(), vz::MTE::ACTIVE);
    transport->setSelected(false);
    EXPECT_EQ(transport->state(), vz::MTE::ESTABLISHED);
    EXPECT_EQ(agent.selections, (std::vector<bool>{true, false}));
}

TEST_F(ARTPTransportTest, SendWithoutActiveChannelCountsOneFailure) {
    const uint8_t packet[12] = {0x80, 0x60};
    mediakit::PacketOptions options;
    EXPECT_FALSE(transport->webrtcTransport()->SendRtp(packet, sizeof(packet), options));
    EXPECT_EQ(transport->stats->rtp.sendFailed.load(), 1u);
    EXPECT_EQ(transport->stats->rtp.sent.load(), 0u);
}

class SrtpTransportTest : public ARTPTransportTest {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(mtetest::ensureSrtp()); }
    static vz::CryptoSuite suite(uint8_t fill) {
        return vz::CryptoSuite(vz::base64_encode(std::vector<uint8_t>(30, fill)),
                               vz::CryptoSuite::CS_AES_CM_128_HMAC_SHA1_80);
    }
    static std::vector<uint8_t> rtp(uint16_t sequence, size_t size = 172) {
        vz::RTPPacket header;
        header.setPayloadType(111);
        header.setSequence(sequence);
        header.setSSRC(0x11223344);
        std::vector<uint8_t> bytes(size, 0x55);
        header.serialize(bytes.data(), uint32_t(bytes.size()));
        return bytes;
    }
};

TEST_F(SrtpTransportTest, ProtectsOutgoingAndDropsWhatFailsAuthentication) {
    ScriptedChannel* udp = transport->add(80000, "UDP");
    udp->status = ARTPChannel::ESTABLISHED;
    transport->setState(vz::MTE::PROBE);
    transport->selectActiveChannel(false);
    transport->setEncryption(std::make_shared<vz::MediaEncryption>(suite(1), suite(2)));
    vz::MediaEncryption far(suite(2), suite(1));

    const std::vector<uint8_t> plain = rtp(1);
    mediakit::PacketOptions options;
    ASSERT_TRUE(transport->webrtcTransport()->SendRtp(plain.data(), plain.size(), options));
    ASSERT_EQ(udp->sent.size(), 1u);
    EXPECT_EQ(udp->sent[0].size(), plain.size() + 10);
    std::vector<uint8_t> back(1500);
    int length = 0;
    ASSERT_TRUE(far.decrypt(udp->sent[0].data(), back.data(), int(udp->sent[0].size()), &length, false));
    EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + length), plain);

    // From the far end: one good packet, one with a flipped byte.
    const std::vector<uint8_t> reply = rtp(7);
    std::vector<uint8_t> protectedReply(1500);
    ASSERT_TRUE(far.encrypt(reply.data(), protectedReply.data(), int(reply.size()), &length, false));
    protectedReply.resize(size_t(length));
    std::vector<uint8_t> tampered = protectedReply;
    tampered[20] ^= 1;
    transport->onIncommingRTP(tampered.data(), int(tampered.size()));
    transport->onIncommingRTP(protectedReply.data(), int(protectedReply.size()));
    EXPECT_EQ(transport->stats->rtp.received, 2u);
    EXPECT_EQ(transport->stats->rtp.receiveFailed, 1u);
    ASSERT_EQ(agent.rtp.size(), 1u);
    EXPECT_EQ(agent.rtp[0], std::string(reply.begin(), reply.end()));
}

TEST_F(SrtpTransportTest, NothingIsWrittenPastThePacketBuffers) {
    ScriptedChannel* udp = transport->add(80000, "UDP");
    udp->status = ARTPChannel::ESTABLISHED;
    transport->setState(vz::MTE::PROBE);
    transport->selectActiveChannel(false);
    // Unprotected: a long incoming packet is dropped, not cut.
    const std::vector<uint8_t> big = rtp(1, 1501);
    transport->onIncommingRTP(big.data(), int(big.size()));
    EXPECT_TRUE(agent.rtp.empty());
    EXPECT_EQ(transport->stats->rtp.receiveFailed, 1u);

    transport->setEncryption(std::make_shared<vz::MediaEncryption>(suite(1), suite(2)));
    mediakit::PacketOptions options;
    const std::vector<uint8_t> fits = rtp(2, 1490);
    const std::vector<uint8_t> tooLong = rtp(3, 1491);
    EXPECT_TRUE(transport->webrtcTransport()->SendRtp(fits.data(), fits.size(), options));
    EXPECT_FALSE(transport->webrtcTransport()->SendRtp(tooLong.data(), tooLong.size(), options));
    EXPECT_EQ(udp->sent.size(), 1u);
    EXPECT_EQ(transport->stats->rtp.sendFailed.load(), 1u);
    EXPECT_EQ(transport->stats->rtp.sent.load(), 1u);
}

TEST_F(ARTPTransportTest, ClosedTransportDeliversNothing) {
    transport->add(80000, "UDP");
    transport->setState(vz::MTE::PROBE);
    transport->close();
    const std::vector<uint8_t> packet(20, 0x80);
    transport->onIncommingRTP(packet.data(), int(packet.size()));
    EXPECT_TRUE(agent.rtp.empty());
}

}  // namespace
