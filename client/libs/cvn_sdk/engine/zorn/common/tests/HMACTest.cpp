/*
 * Checks the keyed hash template over MD5, SHA-1 and SHA-256 against known results. A table row
 * goes through the hmacHex overload that takes a Kind, which picks the template instance; that one
 * feeds the message in pieces, finishes through the context and returns lower-case hex. Each row
 * runs twice, whole and in pieces, since the result must not depend on how the message is split.
 * Two further tests cover keys longer than a block and refused constructor arguments.
 */
#include "cvn_common/NCrypt/HMAC.h"

#include "cvn_common/Exception.h"
#include "cvn_common/NCrypt/MD5Hash.h"
#include "cvn_common/NCrypt/SHA1Hash.h"
#include "cvn_common/NCrypt/SHA256Hash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string hex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        // The high half goes first, so 0x0b becomes "0b". The bytes are unsigned, which keeps both
        // indexes within 0 to 15.
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// The message goes to update in pieces of `piece` bytes (0: all at once).
template <class H>
std::string hmacHex(const std::string& key, const std::string& message, size_t piece) {
    NCrypt::HMAC<H> hmac(key.data(), int32_t(key.size()));
    // One more than the message size makes the loop below run once, and the step stays above zero
    // even for an empty message, where update is not called at all. With piece 7, the 8 bytes of
    // "Hi There" go in as 7 and 1.
    if (piece == 0) piece = message.size() + 1;
    for (size_t pos = 0; pos < message.size(); pos += piece)
        hmac.update(message.data() + pos, int32_t(std::min(piece, message.size() - pos)));
    // hmacFinal gets a bare pointer, so the vector must have its full digest size before the call.
    std::vector<uint8_t> out(H::digestLength);
    NCrypt::hmacFinal(hmac.ctx(), out.data());
    return hex(out);
}

enum class Kind { MD5, SHA1, SHA256 };

std::string hmacHex(Kind kind, const std::string& key, const std::string& message, size_t piece) {
    switch (kind) {
        case Kind::MD5:
            return hmacHex<NCrypt::MD5Hash>(key, message, piece);
        case Kind::SHA1:
            return hmacHex<NCrypt::SHA1Hash>(key, message, piece);
        case Kind::SHA256:
            // Leaves the switch for the return at the end, which gives the function a result on
            // every path.
            break;
    }
    return hmacHex<NCrypt::SHA256Hash>(key, message, piece);
}

std::string keyBytes(uint8_t from, uint8_t to) {
    std::string key;
    // The counter is an int because a uint8_t would wrap to 0 after 255 and the loop would not end
    // for to = 255. keyBytes(1, 25) gives 25 bytes.
    for (int b = from; b <= to; ++b) key.push_back(char(b));
    return key;
}

// RFC 2104 / RFC 2202 (MD5, SHA-1) and RFC 4231 (SHA-256); the 80- and 131-byte keys exceed a block and are hashed
// first, the 64-byte key fills one block exactly.
TEST(HMACTest, MatchesPublishedTestCases) {
    struct Case {
        Kind kind;
        std::string key;
        std::string message;
        const char* mac;
    };
    const std::string large1 = "Test Using Larger Than Block-Size Key - Hash Key First";
    const std::string large2 = "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data";
    const Case cases[] = {
        {Kind::MD5, std::string(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
        {Kind::MD5, "Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
        {Kind::MD5, std::string(16, '\xaa'), std::string(50, '\xdd'), "56be34521d144c88dbb8c733f0e8b3f6"},
        {Kind::MD5, keyBytes(1, 25), std::string(50, '\xcd'), "697eaf0aca3a3aea3a75164746ffaa79"},
        {Kind::MD5, std::string(16, '\x0c'), "Test With Truncation", "56461ef2342edc00f9bab995690efd4c"},
        {Kind::MD5, std::string(80, '\xaa'), large1, "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
        {Kind::MD5, std::string(80, '\xaa'), large2, "6f630fad67cda0ee1fb1f562db3aa53e"},
        {Kind::MD5, std::string(64, 'k'), "exact block", "c0c856f889cde757c9b13e6992f6fa30"},
        {Kind::MD5, "", "", "74e6f7298a9c2d168935f58c001bad88"},
        {Kind::SHA1, std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {Kind::SHA1, "Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {Kind::SHA1, std::string(80, '\xaa'), large1, "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {Kind::SHA1, std::string(80, '\xaa'), large2, "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
        {Kind::SHA256, std::string(20, '\x0b'), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {Kind::SHA256, "Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {Kind::SHA256, std::string(131, '\xaa'), large1,
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mac);
        EXPECT_EQ(hmacHex(c.kind, c.key, c.message, 0), c.mac);
        // Pieces of 7 do not divide the 64-byte block, so long messages cross block borders in the
        // middle of a piece.
        EXPECT_EQ(hmacHex(c.kind, c.key, c.message, 7), c.mac);
    }
}

TEST(HMACTest, LongKeyIsReplacedByItsDigest) {
    const std::string key(100, 'x');
    // Sized to the 16 bytes of an MD5 digest in advance, because final writes through the pointer.
    std::string digest(16, '\0');
    NCrypt::MD5Hash md5;
    md5.update(key.data(), int32_t(key.size()));
    md5.final(digest.data());
    // The 100-byte key exceeds the 64-byte block, so it must act exactly like its own 16-byte
    // digest used as the key.
    EXPECT_EQ(hmacHex(Kind::MD5, key, "message", 0), hmacHex(Kind::MD5, digest, "message", 0));
}

TEST(HMACTest, RejectsNegativeKeyLengthAndOversizedDigest) {
    EXPECT_THROW(NCrypt::HMAC<NCrypt::MD5Hash>("key", -1), Exception);
    NCrypt::SHA256Hash hash;
    uint8_t buffer[2 * 16];
    // The 32-byte digest is larger than the 16 passed after it, and the constructor must refuse
    // this itself.
    EXPECT_THROW(NCrypt::HMACCtx(hash, 32, 16, buffer), Exception);
}

}  // namespace
