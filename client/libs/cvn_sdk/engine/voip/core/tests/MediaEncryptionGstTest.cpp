// SRTP and SRTCP against GStreamer's srtpenc and srtpdec, each set up for the suite as RFC 4568 defines it.
#include "cvn_voip_core/MediaEncryption.h"

#include "cvn_srtp/SrtpOnce.h"
#include "cvn_testing/ChildProcess.h"
#include "cvn_testing/Eventually.h"
#include "cvn_testing/Tone.h"
#include "cvn_testing/UdpPeer.h"
#include "cvn_voip_core/CryptoSuite.h"
#include "cvn_voip_core/RTPPacket.h"
#include "cvn_voip_core/TextUtils.h"

#include <gtest/gtest.h>
#include <srtp2/srtp.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using CS = vz::CryptoSuite;
using cvn::testing::ChildProcess;
using cvn::testing::eventually;

constexpr uint32_t kOurSsrc = 0x11223344;
constexpr uint32_t kTheirSsrc = 0x55667788;
// 50 packets of 960 samples make 48000 samples, one second of sound in each direction.
constexpr int kPackets = 50;
constexpr size_t kSamples = 960;  // 20 ms at 48 kHz

// Pairs a suite with the name GStreamer uses for its RTP authentication, the one setting that
// differs between the two.
struct Suite {
    CS::Type type;
    const char* rtpAuth;  // SRTCP keeps hmac-sha1-80 under both
};
const Suite kSuites[] = {{CS::CS_AES_CM_128_HMAC_SHA1_80, "hmac-sha1-80"},
                         {CS::CS_AES_CM_128_HMAC_SHA1_32, "hmac-sha1-32"}};

std::string hexOf(const std::vector<uint8_t>& bytes) {
    std::string out;
    // Room for two hex digits and the terminator; 0xA5 becomes "a5", so a 30-byte key gives 60
    // digits.
    char two[3];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

// Starts gst-launch on ports nobody holds, until it holds them all: another process may take a probed port before
// the pipeline binds it, and the pipeline then ends (its sources share no port). The probes are held together, so
// the ports differ.
bool startHolding(ChildProcess& gst, std::vector<uint16_t>& ports, const std::string& log,
                  const std::function<std::vector<std::string>()>& argv) {
    // Asks whether the child process itself holds each port, so a port taken by some other process
    // does not count as success.
    const auto holdsAll = [&] {
        return std::all_of(ports.begin(), ports.end(), [&](uint16_t port) { return gst.holdsUdpPort(port); });
    };
    for (int attempt = 0; attempt < 5; ++attempt) {
        {
            // The probes live only in this block. They must be closed before the pipeline starts,
            // because it could not bind ports that they still hold.
            std::vector<std::unique_ptr<cvn::testing::UdpPeer>> probes;
            for (auto& port : ports) {
                probes.push_back(std::make_unique<cvn::testing::UdpPeer>());
                port = probes.back()->port();
            }
        }
        // The arguments are built here, after the ports were chosen, so each attempt uses its own
        // numbers. A program that cannot be launched at all is not tried again.
        if (!gst.start(argv(), log)) return false;
        // The wait also ends when the process exits, which saves the full 10 s after a failed
        // bind. The ports are therefore checked once more to tell the two outcomes apart.
        if (eventually([&] { return holdsAll() || !gst.running(); }, 10s) && holdsAll()) return true;
        // The next attempt picks new ports, so a pipeline that holds only some of the old ones has
        // to go first.
        gst.stop(SIGTERM);
    }
    return false;
}

double rms(const std::vector<int16_t>& samples) {
    double total = 0;
    for (int16_t s : samples) total += double(s) * s;
    // The empty case is answered separately, as the division would otherwise be 0 / 0.
    return samples.empty() ? 0 : std::sqrt(total / double(samples.size()));
}

// srtpdec takes its key and algorithms from the caps of its input. The key is the hex form of all
// 30 bytes, the 16-byte master key followed by the 14-byte salt. The SRTCP tag stays at 80 bits
// for both suites, so only srtp-auth depends on the suite.
std::string gstCaps(const char* media, uint32_t ssrc, const std::string& key, const Suite& suite) {
    return std::string("application/x-") + media + ",ssrc=(uint)" + std::to_string(ssrc) + ",srtp-key=(buffer)" + key +
           ",srtp-cipher=(string)aes-128-icm,srtp-auth=(string)" + suite.rtpAuth +
           ",srtcp-cipher=(string)aes-128-icm,srtcp-auth=(string)hmac-sha1-80";
}

class MediaEncryptionGstTest : public ::testing::Test {
protected:
    // libsrtp has to be initialised before sessions are created, and once for the whole suite is
    // enough.
    static void SetUpTestSuite() { ASSERT_EQ(vz::srtpInitOnce(), srtp_err_status_ok); }
    void SetUp() override {
        if (!cvn::testing::onPath("gst-launch-1.0") || !cvn::testing::onPath("gst-inspect-1.0"))
            GTEST_SKIP() << "gst-launch-1.0 is not installed";
        // The elements come from separate plugins, so having the GStreamer tools does not mean
        // having these. A missing one skips the test, since that says nothing about the code under
        // test.
        for (const char* element : {"srtpenc", "srtpdec", "rtpL16pay", "rtpL16depay", "audiotestsrc", "udpsrc"}) {
            ChildProcess inspect;
            ASSERT_TRUE(inspect.start({"gst-inspect-1.0", "--exists", element}));
            if (inspect.wait(20s) != 0) GTEST_SKIP() << "GStreamer element " << element << " is not installed";
        }
    }
    void TearDown() override {
        // Errors are ignored, as a test that ended early may never have created some of its files.
        for (const auto& path : files) std::remove(path.c_str());
    }
    std::string file(const char* name) {
        // The path is noted as soon as it is made, so the file is removed even if a later
        // assertion ends the test.
        files.push_back(cvn::testing::tempPath(name));
        return files.back();
    }
    std::vector<std::string> files;
};

// Waits until the file stops growing (the pipeline wrote what it got), at most the bound.
std::string settledFile(const std::string& path, size_t expected) {
    std::string content;
    // The result is not checked: if the file stays too short, the caller's comparison fails and
    // shows it.
    eventually(
        [&] {
            content = cvn::testing::readFile(path);
            return content.size() >= expected;
        },
        10s);
    // Gives surplus output time to arrive. Without the pause, a pipeline that wrote more than
    // expected, say from an accepted tampered packet, could pass.
    std::this_thread::sleep_for(200ms);
    return cvn::testing::readFile(path);
}

TEST_F(MediaEncryptionGstTest, SrtpBothWaysWithTheTone) {
    for (const Suite& suite : kSuites) {
        SCOPED_TRACE(suite.rtpAuth);
        // The two directions use different keys, so mixing them up makes authentication fail
        // instead of passing unnoticed.
        const std::vector<uint8_t> ourKey(30, 0xA5), theirKey(30, 0x3C);
        const CS ours(vz::base64_encode(ourKey), suite.type), theirs(vz::base64_encode(theirKey), suite.type);
        // The first suite encrypts what this side sends, the second decrypts what it receives.
        vz::MediaEncryption encryption(ours, theirs);
        cvn::testing::UdpPeer socket;
        std::vector<uint16_t> ports(1);
        const std::string received = file("cvn-gst-rtp");
        const std::string log = file("cvn-gst-rtp-log");
        // Our packets: srtpdec, L16 back to samples; theirs: a 440 Hz tone at a quarter of full scale.
        const std::string in = gstCaps("srtp", kOurSsrc, hexOf(ourKey), suite) +
                               ",payload=(int)96,media=(string)audio,clock-rate=(int)48000,"
                               "encoding-name=(string)L16,channels=(int)1";
        ChildProcess gst;
        // One process runs both directions. The first branch decrypts our packets and writes raw
        // samples to the file; the second encrypts a generated tone and sends it to our socket.
        // With sync=true the tone leaves at its real pace, about one second for 50 buffers, rather
        // than in one burst that could overflow the socket.
        ASSERT_TRUE(startHolding(gst, ports, log, [&] {
            return std::vector<std::string>{"gst-launch-1.0",
                                            "-q",
                                            "udpsrc",
                                            "address=127.0.0.1",
                                            "reuse=false",
                                            "port=" + std::to_string(ports[0]),
                                            "caps=" + in,
                                            "!",
                                            "srtpdec",
                                            "!",
                                            "rtpL16depay",
                                            "!",
                                            "audioconvert",
                                            "!",
                                            "audio/x-raw,format=S16LE",
                                            "!",
                                            "filesink",
                                            "buffer-mode=unbuffered",
                                            "location=" + received,
                                            "audiotestsrc",
                                            "freq=440",
                                            "volume=0.25",
                                            "num-buffers=" + std::to_string(kPackets),
                                            "samplesperbuffer=960",
                                            "!",
                                            "audio/x-raw,rate=48000,channels=1",
                                            "!",
                                            "rtpL16pay",
                                            "pt=96",
                                            "ssrc=" + std::to_string(kTheirSsrc),
                                            "!",
                                            "e.rtp_sink_0",
                                            "srtpenc",
                                            "name=e",
                                            "key=" + hexOf(theirKey),
                                            "rtp-cipher=aes-128-icm",
                                            std::string("rtp-auth=") + suite.rtpAuth,
                                            "rtcp-cipher=aes-128-icm",
                                            "rtcp-auth=hmac-sha1-80",
                                            "e.rtp_src_0",
                                            "!",
                                            "udpsink",
                                            "host=127.0.0.1",
                                            "port=" + std::to_string(socket.port()),
                                            "sync=true"};
        })) << cvn::testing::readFile(log);
        const uint16_t gstPort = ports[0];

        // Ours: each genuine packet follows a copy with one payload bit flipped, which must be refused.
        const std::vector<int16_t> tone = cvn::testing::sine(440, 48000, kSamples * kPackets);
        // Sequence numbers start at 1 and grow by one, while timestamps count samples: the third
        // packet has sequence 3 and timestamp 1920.
        for (int i = 0; i < kPackets; ++i) {
            vz::RTPPacket header;
            header.setPayloadType(96);
            header.setSequence(uint16_t(1 + i));
            header.setTimestamp(uint32_t(kSamples * i));
            header.setSSRC(kOurSsrc);
            // The fixed 12-byte RTP header plus 960 samples of two bytes, 1932 bytes in all.
            std::vector<uint8_t> plain(12 + kSamples * 2);
            header.serialize(plain.data(), 12);
            for (size_t s = 0; s < kSamples; ++s) {
                const auto v = uint16_t(tone[i * kSamples + s]);
                // L16 carries the high byte first, so the sample 0x1234 is written as 0x12, 0x34
                // whatever the byte order of the host.
                plain[12 + 2 * s] = uint8_t(v >> 8);
                plain[13 + 2 * s] = uint8_t(v);
            }
            // Encryption appends an authentication tag, so the output needs more room than the
            // input.
            std::vector<uint8_t> wire(plain.size() + 64);
            int length = 0;
            // The last argument selects RTP when false and RTCP when true.
            ASSERT_TRUE(encryption.encrypt(plain.data(), wire.data(), int(plain.size()), &length, false));
            std::string packet(reinterpret_cast<char*>(wire.data()), size_t(length));
            std::string tampered = packet;
            // Byte 40 lies behind the 12-byte header, in the encrypted samples. Counter mode would
            // carry the flipped bit straight into the sound, changing one sample by 4096, so an
            // accepted copy would show in the exact comparison below.
            tampered[40] ^= 0x10;
            socket.sendTo(gstPort, tampered);
            socket.sendTo(gstPort, packet);
            // UDP has no flow control, so a short pause keeps the packets from piling up in the
            // receiver's buffer.
            std::this_thread::sleep_for(2ms);
        }

        // Theirs (split by the payloader at its MTU): every packet decrypts; a tampered copy does not, and leaves
        // the length alone.
        std::vector<int16_t> theirTone;
        int packets = 0, refused = 0;
        // The packet limit, 500 here, ends the loop even if packets keep arriving with hardly any
        // samples in them.
        while (theirTone.size() < kPackets * kSamples && packets < 10 * kPackets) {
            auto datagram = socket.receive(5s);
            ASSERT_TRUE(datagram) << "after " << theirTone.size() << " samples\n" << cvn::testing::readFile(log);
            ++packets;
            std::string tampered = *datagram;
            // The middle of the packet falls in the encrypted payload.
            tampered[tampered.size() / 2] ^= 0x01;
            std::vector<uint8_t> plain(datagram->size());
            // No real length is negative, so a value still at -3 proves that the failed call did
            // not write it.
            int length = -3;
            // The tampered copy goes first on purpose: it has the same sequence number as the
            // genuine packet, which must not then be refused as a replay.
            if (!encryption.decrypt(tampered.data(), plain.data(), int(tampered.size()), &length, false) &&
                length == -3)
                ++refused;
            ASSERT_TRUE(encryption.decrypt(datagram->data(), plain.data(), int(datagram->size()), &length, false));
            ASSERT_GT(length, 12);
            // Skips the header and joins each pair of bytes, high byte first; the bound keeps an
            // odd last byte from being read as half a sample.
            for (int s = 12; s + 1 < length; s += 2) theirTone.push_back(int16_t((plain[s] << 8) | plain[s + 1]));
        }
        EXPECT_EQ(refused, packets);
        EXPECT_EQ(theirTone.size(), kPackets * kSamples);
        EXPECT_GT(cvn::testing::toneShare(theirTone, 440, 48000), 0.99);
        // A sine's RMS is its peak divided by the square root of two: 0.25 * 32767 / 1.414 is
        // about 5792, and the tolerance of 100 is under two percent.
        EXPECT_NEAR(rms(theirTone), 0.25 * 32767 / std::sqrt(2.0), 100);

        const std::string bytes = settledFile(received, kPackets * kSamples * 2);
        // 50 * 960 * 2 = 96000 bytes. Fewer means lost or refused genuine packets, more means that
        // something extra was accepted.
        EXPECT_EQ(bytes.size(), kPackets * kSamples * 2) << cvn::testing::readFile(log);
        std::vector<int16_t> ourTone(bytes.size() / 2);
        std::memcpy(ourTone.data(), bytes.data(), ourTone.size() * 2);
        // L16 is uncompressed, so the samples have to come back exactly, not just sound alike.
        EXPECT_EQ(ourTone, std::vector<int16_t>(tone.begin(), tone.begin() + long(ourTone.size())));
        EXPECT_GT(cvn::testing::toneShare(ourTone, 440, 48000), 0.99);
        // The udpsrc branch waits for packets without end, so the pipeline does not finish by
        // itself.
        gst.stop(SIGTERM);
    }
}

// A sender report, as this side's RTCP carries it.
std::string senderReport(uint32_t ssrc, uint32_t count) {
    // An RTCP sender report without report blocks. The length field counts 32-bit words minus one,
    // so 28 bytes give 6. The count goes into the low byte of the NTP fraction, the RTP timestamp
    // and the packet count, which makes reports with counts up to 255 differ from each other.
    const uint8_t bytes[28] = {0x80,
                               200,
                               0x00,
                               0x06,
                               uint8_t(ssrc >> 24),
                               uint8_t(ssrc >> 16),
                               uint8_t(ssrc >> 8),
                               uint8_t(ssrc),
                               0xE0,
                               0,
                               0,
                               0,
                               0,
                               0,
                               0,
                               uint8_t(count),
                               0,
                               0,
                               0x03,
                               uint8_t(count),
                               0,
                               0,
                               0,
                               uint8_t(count),
                               0,
                               0,
                               0x10,
                               0};
    // The size is passed explicitly because the report contains zero bytes, at which a plain C
    // string would end.
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

TEST_F(MediaEncryptionGstTest, SrtcpBothWaysWithTheEightyBitTag) {
    for (const Suite& suite : kSuites) {
        SCOPED_TRACE(suite.rtpAuth);
        const std::vector<uint8_t> ourKey(30, 0x5A), theirKey(30, 0xC3);
        const CS ours(vz::base64_encode(ourKey), suite.type), theirs(vz::base64_encode(theirKey), suite.type);
        vz::MediaEncryption encryption(ours, theirs);
        cvn::testing::UdpPeer socket;
        // The first port leads to the decrypting branch, the second to the encrypting one.
        std::vector<uint16_t> ports(2);
        const std::string received = file("cvn-gst-rtcp");
        const std::string log = file("cvn-gst-rtcp-log");
        ChildProcess gst;
        // Unlike the RTP pipeline, this one creates no traffic of its own: it encrypts the plain
        // reports that the test sends it. With sync=false the sink passes each one on at once
        // instead of holding it for the clock.
        ASSERT_TRUE(startHolding(gst, ports, log, [&] {
            return std::vector<std::string>{"gst-launch-1.0",
                                            "-q",
                                            "udpsrc",
                                            "address=127.0.0.1",
                                            "reuse=false",
                                            "port=" + std::to_string(ports[0]),
                                            "caps=" + gstCaps("srtcp", kOurSsrc, hexOf(ourKey), suite),
                                            "!",
                                            "d.rtcp_sink",
                                            "srtpdec",
                                            "name=d",
                                            "d.rtcp_src",
                                            "!",
                                            "filesink",
                                            "buffer-mode=unbuffered",
                                            "location=" + received,
                                            "udpsrc",
                                            "address=127.0.0.1",
                                            "reuse=false",
                                            "port=" + std::to_string(ports[1]),
                                            "caps=application/x-rtcp",
                                            "!",
                                            "e.rtcp_sink_0",
                                            "srtpenc",
                                            "name=e",
                                            "key=" + hexOf(theirKey),
                                            "rtp-cipher=aes-128-icm",
                                            std::string("rtp-auth=") + suite.rtpAuth,
                                            "rtcp-cipher=aes-128-icm",
                                            "rtcp-auth=hmac-sha1-80",
                                            "e.rtcp_src_0",
                                            "!",
                                            "udpsink",
                                            "host=127.0.0.1",
                                            "port=" + std::to_string(socket.port()),
                                            "sync=false",
                                            "async=false"};
        })) << cvn::testing::readFile(log);
        const uint16_t decPort = ports[0], encPort = ports[1];

        constexpr uint32_t kReports = 5;
        // Collects the plain reports in sending order; the decrypted file has to equal this, 5 *
        // 28 = 140 bytes.
        std::string sent;
        for (uint32_t i = 1; i <= kReports; ++i) {
            const std::string plain = senderReport(kOurSsrc, i);
            std::vector<uint8_t> wire(plain.size() + 64);
            int length = 0;
            ASSERT_TRUE(encryption.encrypt(plain.data(), wire.data(), int(plain.size()), &length, true));
            // Index word and the full 80-bit tag follow the report.
            EXPECT_EQ(length, int(plain.size()) + 4 + 10);
            std::string packet(reinterpret_cast<char*>(wire.data()), size_t(length));
            std::string tampered = packet;
            // The first 8 bytes of an SRTCP packet stay in clear, so byte 12 is in the encrypted
            // part.
            tampered[12] ^= 0x01;
            socket.sendTo(decPort, tampered);
            socket.sendTo(decPort, packet);
            sent += plain;
            // Theirs: a plain report in, its SRTCP form back.
            socket.sendTo(encPort, senderReport(kTheirSsrc, i));
            // Each reply is awaited before the next report goes out, so a reply can be matched to
            // its report by the loop counter.
            auto datagram = socket.receive(5s);
            ASSERT_TRUE(datagram) << cvn::testing::readFile(log);
            EXPECT_EQ(datagram->size(), 28u + 4 + 10);
            std::vector<uint8_t> back(datagram->size());
            std::string bad = *datagram;
            // The last byte belongs to the authentication tag, so here the report itself is intact
            // and only the tag is wrong.
            bad[bad.size() - 1] ^= 0x01;
            int backLength = -3;
            EXPECT_FALSE(encryption.decrypt(bad.data(), back.data(), int(bad.size()), &backLength, true));
            EXPECT_EQ(backLength, -3);
            ASSERT_TRUE(encryption.decrypt(datagram->data(), back.data(), int(datagram->size()), &backLength, true));
            // Compares the length as well as the content: the index word and the tag must be gone,
            // which leaves the 28 bytes of the plain report.
            EXPECT_EQ(std::string(reinterpret_cast<char*>(back.data()), size_t(backLength)),
                      senderReport(kTheirSsrc, i));
        }
        // An accepted tampered report would add 28 bytes to the file, and a refused genuine one
        // would leave a gap.
        EXPECT_EQ(settledFile(received, sent.size()), sent) << cvn::testing::readFile(log);
        gst.stop(SIGTERM);
    }
}

}  // namespace
