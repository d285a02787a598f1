/*
 * Checks how crypto suites are generated, written as SDP lines, parsed from media attributes and
 * negotiated between two sides. Most tests feed literal attributes through one helper into the
 * parsing constructor and then inspect the entries in order, because the first entry supplies
 * type() and key(). Errors surface in two ways: a malformed attribute is logged and dropped, while
 * a failed negotiation or an unknown suite name throws, and a second helper turns that exception
 * into its text.
 */
#include "cvn_voip_core/CryptoSuite.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_voip_core/TextUtils.h"
#include "cvn_voip_core/VoIPException.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

using CS = vz::CryptoSuite;

CS fromAttributes(const std::vector<std::string>& attributes) {
    vz::SDPParser::Media media("audio", "", 1);
    media.attributes = attributes;
    return CS(media);
}

// Only VoIPException is turned into text; another exception type escapes and fails the test. The
// fallback text matches no expected message, so a missing throw shows up as a plain mismatch.
std::string expectRaise(const std::function<void()>& f) {
    try {
        f();
    } catch (const vz::VoIPException& e) {
        return e.what();
    }
    return "no exception";
}

TEST(CryptoSuiteTest, GeneratedSuiteWritesTwoLines) {
    const CS suite(true);
    const std::string text = suite.toSDPFormat();
    // A 30-byte key takes exactly 40 base64 characters (30 / 3 * 4), so no padding sign is allowed
    // for.
    const std::regex line("a=crypto:([23]) (AES_CM_128_HMAC_SHA1_(80|32)) inline:([A-Za-z0-9+/]{40})\n");
    std::smatch m;
    std::string rest = text;
    std::vector<std::string> tags, keys;
    // The continuous flag pins each match to the start of the remaining text, so a stray character
    // between lines ends the loop and stays in rest, where the next check reports it.
    while (std::regex_search(rest, m, line, std::regex_constants::match_continuous)) {
        tags.push_back(m[1]);
        keys.push_back(m[4]);
        // The match points into rest, so its groups have to be copied out before rest is replaced.
        rest = m.suffix();
    }
    EXPECT_EQ(rest, "") << text;
    EXPECT_EQ(tags, (std::vector<std::string>{"2", "3"}));
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_NE(keys[0], keys[1]);
    EXPECT_EQ(suite.entries()[0].type, CS::CS_AES_CM_128_HMAC_SHA1_80);
    EXPECT_EQ(suite.entries()[1].type, CS::CS_AES_CM_128_HMAC_SHA1_32);
    EXPECT_EQ(suite.key().size(), 30u);
    EXPECT_NE(CS(true).key(), suite.key());

    // What we write reads back whole.
    std::vector<std::string> attributes;
    for (size_t pos = 0; pos < text.size();) {
        const size_t end = text.find('\n', pos);
        // Skips the two characters of "a=" and leaves out the newline, which gives the bare
        // attribute form the parser takes.
        attributes.push_back(text.substr(pos + 2, end - pos - 2));
        pos = end + 1;
    }
    const CS back = fromAttributes(attributes);
    ASSERT_EQ(back.entries().size(), 2u);
    EXPECT_EQ(back.entries()[1].tag, 3u);
    EXPECT_EQ(back.entries()[1].key, suite.entries()[1].key);
    EXPECT_TRUE(CS(false).isEmpty());
    EXPECT_EQ(CS(false).toSDPFormat(), "");
}

TEST(CryptoSuiteTest, ReadsEveryEntryKind) {
    const std::string key(30, 'k');
    // Five attributes give four entries, since "sendrecv" is not a crypto attribute. Extra spaces
    // between the fields are accepted.
    const CS suite =
        fromAttributes({"sendrecv", "crypto:1 AES_CM_128_HMAC_SHA1_32 inline:" + vz::base64_encode(key.data(), 30),
                        "crypto:  7  SSL_CRT_SHA1   inline:0aFf1", "crypto:9 SSL_CRT_CNAME inline:media x.example ",
                        "crypto:1z AES_CM_128_HMAC_SHA1_80 inline:QUJD"});
    ASSERT_EQ(suite.entries().size(), 4u);
    EXPECT_EQ(suite.type(), CS::CS_AES_CM_128_HMAC_SHA1_32);
    EXPECT_EQ(suite.key(), std::vector<uint8_t>(key.begin(), key.end()));
    EXPECT_EQ(suite.entries()[1].tag, 7u);
    // The hex key "0aFf1" has an odd digit count: 0a and Ff become bytes and the lone 1 is
    // dropped.
    EXPECT_EQ(suite.entries()[1].key, (std::vector<uint8_t>{0x0a, 0xff}));
    // The inner space of the name is kept and the trailing one is cut.
    EXPECT_EQ(suite.entries()[2].key,
              (std::vector<uint8_t>{'m', 'e', 'd', 'i', 'a', ' ', 'x', '.', 'e', 'x', 'a', 'm', 'p', 'l', 'e'}));
    // Tag characters are not checked to be digits: "1z" gives 1 * 10 + (122 - 48) = 84.
    EXPECT_EQ(suite.entries()[3].tag, uint32_t(1 * 10 + ('z' - '0')));
    EXPECT_EQ(*suite.keyWithType(CS::CS_AES_CM_128_HMAC_SHA1_80), (std::vector<uint8_t>{'A', 'B', 'C'}));
    EXPECT_FALSE(fromAttributes({}).keyWithType(CS::CS_SSL_CRT_SHA1).has_value());
}

TEST(CryptoSuiteTest, MalformedAttributesAreLoggedAndDropped) {
    struct Case {
        const char* attribute;
        const char* logged;
    };
    const Case cases[] = {
        {"crypto:1 AES_CM_128_HMAC_SHA1_80",
         "Crypto suite parsing error: malformed crypto format [1 AES_CM_128_HMAC_SHA1_80]"},
        {"crypto:1 AES_CM_128_HMAC_SHA1_80 key:QUJD",
         "Crypto suite parsing error: malformed crypto key format [key:QUJD]"},
        {"crypto:1 aes_cm_128_hmac_sha1_80 inline:QUJD",
         "Crypto suite parsing error: unsupported crypto suite [aes_cm_128_hmac_sha1_80]"},
        {"crypto:1 AES_CM_128_HMAC_SHA1_80 inline:QUJD|2^20|1:32",
         "Crypto suite parsing error: attempt to decode a value not in base64 char set"},
    };
    // A valid attribute follows each malformed one, so the test also shows that parsing goes on
    // after an error.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attribute);
        cvn::testing::LogCapture log;
        const CS suite = fromAttributes({c.attribute, "crypto:4 AES_CM_128_HMAC_SHA1_32 inline:QUJD"});
        EXPECT_TRUE(log.contains(Log::FLT, c.logged));
        ASSERT_EQ(suite.entries().size(), 1u);
        EXPECT_EQ(suite.entries()[0].tag, 4u);
    }
}

TEST(CryptoSuiteTest, NegotiationFollowsTheRemoteOrder) {
    const auto entry = [](uint32_t tag, CS::Type type, uint8_t fill) {
        return "crypto:" + std::to_string(tag) + " " + CS::type2str(type) +
               " inline:" + vz::base64_encode(std::vector<uint8_t>(30, fill));
    };
    CS local =
        fromAttributes({entry(2, CS::CS_AES_CM_128_HMAC_SHA1_32, 1), entry(3, CS::CS_AES_CM_128_HMAC_SHA1_80, 2)});
    const CS remote =
        fromAttributes({entry(1, CS::CS_AES_CM_128_HMAC_SHA1_80, 9), entry(2, CS::CS_AES_CM_128_HMAC_SHA1_32, 8)});
    // The remote side lists the 80-bit suite first, so local keeps its own entry of that type,
    // with its own tag 3 and key, although it stood second locally.
    local.negotiate(remote);
    ASSERT_EQ(local.entries().size(), 1u);
    EXPECT_EQ(local.entries()[0].tag, 3u);
    EXPECT_EQ(local.key(), std::vector<uint8_t>(30, 2));
    EXPECT_EQ(remote.entries().size(), 2u);

    CS generated(true);
    generated.negotiate(fromAttributes({entry(1, CS::CS_AES_CM_128_HMAC_SHA1_32, 5)}));
    EXPECT_EQ(generated.entries()[0].tag, 3u);

    // An empty remote side and one without a common type fail with the same message.
    for (const CS& other : {CS(false), fromAttributes({entry(1, CS::CS_SSL_CRT_CNAME, 'a')})}) {
        CS mine(true);
        EXPECT_EQ(expectRaise([&] { mine.negotiate(other); }), "Crypto suites negotiation failure");
    }
    CS empty(false);
    EXPECT_EQ(expectRaise([&] { empty.negotiate(CS(true)); }), "Crypto suites negotiation failure");
}

TEST(CryptoSuiteTest, SuiteNames) {
    EXPECT_EQ(CS::str2type("SSL_CRT_CNAME"), CS::CS_SSL_CRT_CNAME);
    EXPECT_EQ(expectRaise([] { CS::str2type("UNKNOWN"); }), "unsupported crypto suite [UNKNOWN]");
    EXPECT_STREQ(CS::type2str(0), "UNKNOWN");
    EXPECT_STREQ(CS::type2str(5), "UNKNOWN");
    const CS single("QUJDRA==", CS::CS_AES_CM_128_HMAC_SHA1_32);
    // A suite built from a single key gets the tag that a generated suite uses for the same type.
    EXPECT_EQ(single.entries()[0].tag, 3u);
    EXPECT_EQ(single.key(), (std::vector<uint8_t>{'A', 'B', 'C', 'D'}));
}

}  // namespace
