/*
 * Checks vz::MediaEncryption by pairing contexts whose local and remote suites are swapped, so
 * that what one side encrypts the other has to decrypt. The fixture initialises SRTP before the
 * first test and builds keys and packets with predictable bytes. A context remembers the sequence
 * numbers it has accepted, so the order of encrypt and decrypt calls within a test matters. Other
 * tests cover refused input, key lengths, the NSS lifetime and what reaches the log.
 */
#include "cvn_voip_core/MediaEncryption.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_srtp/SrtpOnce.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_voip_core/CryptoSuite.h"
#include "cvn_voip_core/RTPPacket.h"
#include "cvn_voip_core/TextUtils.h"
#include "cvn_voip_core/VoIPException.h"

#include <gtest/gtest.h>
#include <nss.h>
#include <srtp2/srtp.h>

#include <string>
#include <vector>

namespace {

using CS = vz::CryptoSuite;

class MediaEncryptionTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, since libsrtp has to be initialised before a
    // context can be created.
    static void SetUpTestSuite() { ASSERT_EQ(vz::srtpInitOnce(), srtp_err_status_ok); }

    // The key is one byte value repeated and passed as base64. The default of 30 bytes is what
    // AES_CM_128 takes: a 16-byte master key followed by a 14-byte salt. Different fills give the
    // two directions different keys.
    static CS suite(CS::Type type, uint8_t fill, size_t length = 30) {
        return CS(vz::base64_encode(std::vector<uint8_t>(length, fill)), type);
    }

    // Builds 172 bytes: a 12-byte header and 160 payload bytes holding the low byte of the
    // sequence. The buffer is filled first and serialize then overwrites its start, so the payload
    // stays as filled.
    static std::vector<uint8_t> rtp(uint16_t sequence) {
        vz::RTPPacket packet;
        packet.setPayloadType(111);
        packet.setSequence(sequence);
        packet.setTimestamp(960u * sequence);
        packet.setSSRC(0x11223344);
        std::vector<uint8_t> bytes(172, uint8_t(sequence));
        packet.serialize(bytes.data(), uint32_t(bytes.size()));
        return bytes;
    }

    // The length field counts 32-bit words minus one, so 8 bytes are two words and the field holds
    // 1.
    static std::vector<uint8_t> rtcp() {
        // A receiver report without blocks.
        return {0x80, 201, 0x00, 0x01, 0x11, 0x22, 0x33, 0x44};
    }
};

// Returns the text of the VoIPException raised by the constructor, or an empty string when
// construction succeeds. Another type of exception is not caught here and fails the calling test.
std::string raised(const CS& local, const CS& remote) {
    try {
        vz::MediaEncryption encryption(local, remote);
    } catch (const vz::VoIPException& e) {
        return e.what();
    }
    return "";
}

TEST_F(MediaEncryptionTest, PeersWithCrossedKeysExchangePackets) {
    for (CS::Type type : {CS::CS_AES_CM_128_HMAC_SHA1_80, CS::CS_AES_CM_128_HMAC_SHA1_32}) {
        SCOPED_TRACE(type);
        const CS a = suite(type, 0xA1);
        const CS b = suite(type, 0xB2);
        vz::MediaEncryption alice(a, b);
        vz::MediaEncryption bob(b, a);
        // The tag length in bytes: 80 bits are 10 and 32 bits are 4, so a 172-byte packet grows to
        // 182 or 176.
        const int tag = type == CS::CS_AES_CM_128_HMAC_SHA1_80 ? 10 : 4;

        for (uint16_t seq = 1; seq <= 3; ++seq) {
            const std::vector<uint8_t> plain = rtp(seq);
            // The 64 spare bytes leave room for what encryption appends; the real lengths come
            // back through the out parameters.
            std::vector<uint8_t> wire(plain.size() + 64), back(plain.size() + 64);
            int wireLength = 0, backLength = 0;
            ASSERT_TRUE(alice.encrypt(plain.data(), wire.data(), int(plain.size()), &wireLength, false));
            EXPECT_EQ(wireLength, int(plain.size()) + tag);
            // SRTP leaves the 12-byte header readable, so the comparison starts after it. Ending
            // at 172 cuts off the tag: both ranges hold 160 bytes and can differ by content alone,
            // not by size.
            EXPECT_NE(std::vector<uint8_t>(wire.begin() + 12, wire.begin() + 172),
                      std::vector<uint8_t>(plain.begin() + 12, plain.end()));
            ASSERT_TRUE(bob.decrypt(wire.data(), back.data(), wireLength, &backLength, false));
            back.resize(backLength);
            EXPECT_EQ(back, plain);
        }

        const std::vector<uint8_t> plain = rtcp();
        std::vector<uint8_t> wire(plain.size() + 64), back(plain.size() + 64);
        int wireLength = 0, backLength = 0;
        // RTCP goes the other way, from bob to alice, so the second key pair is exercised too. The
        // last argument selects RTCP and has to match on both sides.
        ASSERT_TRUE(bob.encrypt(plain.data(), wire.data(), int(plain.size()), &wireLength, true));
        // SRTCP keeps the 80-bit tag under both suites, after the 4-byte index.
        EXPECT_EQ(wireLength, int(plain.size()) + 4 + 10);
        ASSERT_TRUE(alice.decrypt(wire.data(), back.data(), wireLength, &backLength, true));
        back.resize(backLength);
        EXPECT_EQ(back, plain);
    }
}

// libsrtp opens NSS for every cipher and shut it down with the last one, so that the first keys of each call (and
// each self-test of the initialisation) started NSS over. The process keeps it up between calls.
TEST_F(MediaEncryptionTest, NssStaysUpBetweenCalls) {
    // The second round shows that keys can be set up again after the first ones are gone, and that
    // NSS is still up after that.
    for (int call = 0; call < 2; ++call) {
        {
            // The inner block destroys the context before the check below; with it still alive,
            // the check would say nothing about the time between calls.
            vz::MediaEncryption keys(suite(CS::CS_AES_CM_128_HMAC_SHA1_80, 0xA1),
                                     suite(CS::CS_AES_CM_128_HMAC_SHA1_80, 0xB2));
        }
        EXPECT_TRUE(NSS_IsInitialized()) << "after call " << call;
    }
}

TEST_F(MediaEncryptionTest, InboundPolicyFollowsTheRemoteSuite) {
    // Our local suite is type 1, the remote one type 2: what the remote sends carries 32-bit tags.
    const CS local = suite(CS::CS_AES_CM_128_HMAC_SHA1_80, 1);
    const CS remote = suite(CS::CS_AES_CM_128_HMAC_SHA1_32, 2);
    // Each side encrypts with its first suite and decrypts with its second, so the two contexts
    // take the same pair in opposite order.
    vz::MediaEncryption ours(local, remote);
    vz::MediaEncryption theirs(remote, local);
    const std::vector<uint8_t> plain = rtp(9);
    std::vector<uint8_t> wire(plain.size() + 64), back(plain.size() + 64);
    int wireLength = 0, backLength = 0;
    ASSERT_TRUE(theirs.encrypt(plain.data(), wire.data(), int(plain.size()), &wireLength, false));
    EXPECT_EQ(wireLength, int(plain.size()) + 4);
    // Were the inbound policy taken from the local suite, 10 bytes of the 176 would be read as the
    // tag instead of 4, and authentication would fail.
    EXPECT_TRUE(ours.decrypt(wire.data(), back.data(), wireLength, &backLength, false));
}

TEST_F(MediaEncryptionTest, ReplayIsSilentAndABadTagIsLogged) {
    const CS a = suite(CS::CS_AES_CM_128_HMAC_SHA1_80, 3);
    const CS b = suite(CS::CS_AES_CM_128_HMAC_SHA1_80, 4);
    vz::MediaEncryption alice(a, b);
    vz::MediaEncryption bob(b, a);
    const std::vector<uint8_t> plain = rtp(100);
    std::vector<uint8_t> wire(plain.size() + 64), back(plain.size() + 64);
    int wireLength = 0, backLength = 0;
    ASSERT_TRUE(alice.encrypt(plain.data(), wire.data(), int(plain.size()), &wireLength, false));
    // This first decryption records sequence 100 as received, which makes the same bytes a replay
    // below.
    ASSERT_TRUE(bob.decrypt(wire.data(), back.data(), wireLength, &backLength, false));

    {
        // The block limits this capture to the replay, apart from the one opened for the bad tag.
        cvn::testing::LogCapture log;
        EXPECT_FALSE(bob.decrypt(wire.data(), back.data(), wireLength, &backLength, false));
        EXPECT_TRUE(log.lines().empty());
    }

    const std::vector<uint8_t> next = rtp(101);
    ASSERT_TRUE(alice.encrypt(next.data(), wire.data(), int(next.size()), &wireLength, false));
    // The last byte belongs to the tag, so flipping one bit there breaks authentication while
    // header and payload stay intact.
    wire[wireLength - 1] ^= 0x01;
    cvn::testing::LogCapture log;
    // A value no decryption would report, so that any write to the length shows.
    backLength = -7;
    EXPECT_FALSE(bob.decrypt(wire.data(), back.data(), wireLength, &backLength, false));
    // A refused packet leaves the caller's length alone.
    EXPECT_EQ(backLength, -7);
    // 7 is libsrtp's status for a failed authentication. The logged size is that of the encrypted
    // packet, 172 + 10 = 182 bytes.
    EXPECT_TRUE(log.contains(Log::FLT, "MediaEncryption::decrypt - srtp_unprotect failed: 7 (packet size: " +
                                           std::to_string(wireLength) + ")"));
    // The context stays usable.
    wire[wireLength - 1] ^= 0x01;
    // The same bit flipped back restores the tag. This passes only if the refused attempt did not
    // record sequence 101 as received; otherwise the packet would now count as a replay.
    EXPECT_TRUE(bob.decrypt(wire.data(), back.data(), wireLength, &backLength, false));
}

// An empty datagram arrives with no buffer at all: it is refused, and the context stays usable.
TEST_F(MediaEncryptionTest, AnEmptyPacketWithoutABufferIsRefused) {
    const CS a = suite(CS::CS_AES_CM_128_HMAC_SHA1_80, 5);
    const CS b = suite(CS::CS_AES_CM_128_HMAC_SHA1_80, 6);
    vz::MediaEncryption alice(a, b);
    vz::MediaEncryption bob(b, a);
    std::vector<uint8_t> wire(256), back(256);
    int wireLength = -1, backLength = -1;
    // Both packet kinds are tried in both directions, on the contexts that have to carry a real
    // packet afterwards.
    for (const bool rtcpPacket : {false, true}) {
        EXPECT_FALSE(bob.decrypt(nullptr, back.data(), 0, &backLength, rtcpPacket));
        EXPECT_FALSE(alice.encrypt(nullptr, wire.data(), 0, &wireLength, rtcpPacket));
    }
    const std::vector<uint8_t> plain = rtp(7);
    ASSERT_TRUE(alice.encrypt(plain.data(), wire.data(), int(plain.size()), &wireLength, false));
    EXPECT_TRUE(bob.decrypt(wire.data(), back.data(), wireLength, &backLength, false));
    // The buffer holds 256 bytes, so just the decrypted part of it is compared.
    EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + backLength), plain);
}

TEST_F(MediaEncryptionTest, KeysMustBeThirtyBytes) {
    struct Case {
        size_t local;
        size_t remote;
        bool ok;
    };
    // Lengths just below and above 30 are refused, as are much shorter and longer ones, and a
    // wrong key on either side is enough.
    const Case cases[] = {{30, 30, true},  {29, 30, false}, {30, 16, false},
                          {31, 30, false}, {65, 30, false}, {30, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.local) + "/" + std::to_string(c.remote));
        // A length of 0 stands for a suite built without a key text, not for an empty text.
        const CS local = c.local ? suite(CS::CS_AES_CM_128_HMAC_SHA1_80, 1, c.local) : CS(false);
        const CS remote = c.remote ? suite(CS::CS_AES_CM_128_HMAC_SHA1_32, 2, c.remote) : CS(false);
        EXPECT_EQ(raised(local, remote), c.ok ? "" : "wrong crypto key length");
    }
}

TEST_F(MediaEncryptionTest, KeysNeverReachTheLog) {
    // The capture has to start before the context is built, because the constructor writes the
    // lines checked here.
    cvn::testing::LogCapture log;
    const std::vector<uint8_t> key(30, 0x5A);
    const std::string text = vz::base64_encode(key);
    vz::MediaEncryption encryption(CS(text, CS::CS_AES_CM_128_HMAC_SHA1_32), CS(text, CS::CS_AES_CM_128_HMAC_SHA1_80));
    EXPECT_TRUE(log.contains(Log::DBG, "Init media encription with CS_AES_CM_128_HMAC_SHA1_32 key [***]"));
    EXPECT_TRUE(log.contains(Log::DBG, "Init media encription with CS_AES_CM_128_HMAC_SHA1_80 key [***]"));
    for (const auto& line : log.lines()) {
        // The first 16 base64 characters cover 12 key bytes, enough to catch a key that is logged
        // in part.
        EXPECT_EQ(line.text.find(text.substr(0, 16)), std::string::npos);
        // 0x5A is the letter Z in ASCII, so raw key bytes written to the log would show up as a
        // run of Z.
        EXPECT_EQ(line.text.find("ZZZZ"), std::string::npos);
    }
}

}  // namespace
