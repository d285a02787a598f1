/*
 * Checks the three jobs of PhoneNumberInfo: choosing which form of a number to show, turning a
 * type word into a number, and loading itself from a group of keyed values. The first two are
 * tables of inputs and results. The last builds a packet body by hand, with unknown entries inside
 * the group, and checks both the loaded fields and where the iterator stands afterwards.
 */
#include "cvn_libucc_ui/UCC/UI/PhoneNumberInfo.h"

#include "cvn_testing/FakeChatServer.h"

#include <gtest/gtest.h>

namespace {

namespace cw = cvn::testing::chatwire;
using UCC::UI::PhoneNumberInfo;

// Mind the order of the arguments: the plain number comes after the two formatted ones, and e164
// is last.
PhoneNumberInfo number(const char* country, const char* local, const char* global, const char* plain,
                       const char* e164) {
    PhoneNumberInfo n;
    n.country = country, n.local = local, n.global = global, n.number = plain, n.e164 = e164;
    return n;
}

TEST(PhoneNumberInfoTest, ShownFormDependsOnViewerCountry) {
    struct Case {
        const char* name;
        PhoneNumberInfo info;
        const char* viewer;
        const char* shown;
    };
    // A viewer from the number's own country gets local before global, any other viewer global
    // before local. The plain number follows when both are empty, and e164 comes last. Countries
    // are compared exactly, so "us" is foreign to "US", and an empty country matches no viewer,
    // not even an empty one.
    const Case cases[] = {
        {"home viewer sees local", number("US", "(555) 010", "+1 555 010", "5550", "+1555010"), "US", "(555) 010"},
        {"foreign viewer sees global", number("US", "(555) 010", "+1 555 010", "", ""), "DE", "+1 555 010"},
        {"home without local", number("US", "", "+1 555 010", "", ""), "US", "+1 555 010"},
        {"foreign without global", number("US", "(555) 010", "", "", ""), "DE", "(555) 010"},
        {"empty country is nobody's", number("", "(555) 010", "+1 555 010", "", ""), "", "+1 555 010"},
        {"case matters", number("us", "(555) 010", "+1 555 010", "", ""), "US", "+1 555 010"},
        {"plain number", number("US", "", "", "5550", "+1555010"), "US", "5550"},
        {"e164 last", number("US", "", "", "", "+1555010"), "DE", "+1555010"},
        {"nothing", number("US", "", "", "", ""), "US", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.info.displayNumber(Utils::EString(c.viewer)), c.shown);
    }
    // Getting "local" for a US number shows that the default country counts as home for it.
    EXPECT_EQ(number("US", "local", "global", "", "").displayNumber(PhoneNumberInfo::s_defaultCountry), "local");
}

TEST(PhoneNumberInfoTest, DecodesTypeWordsExactly) {
    // Whole words in lower case match; another case, a prefix or a longer word gives 0.
    const std::pair<const char*, int> cases[] = {{"mobile", 1}, {"home", 2},    {"work", 3}, {"Mobile", 0},
                                                 {"mob", 0},    {"mobiles", 0}, {"", 0}};
    for (const auto& [word, type] : cases) {
        SCOPED_TRACE(word);
        EXPECT_EQ(PhoneNumberInfo::DecodeType(Utils::EString(word)), type);
    }
}

TEST(PhoneNumberInfoTest, LoadsGroupSkippingUnknownEntries) {
    // The nested group under 778 has a 97 entry of its own. If load did not skip the group as a
    // whole, country would end up as "XX". The entry with key 5 lies behind the group and shows
    // where reading stopped.
    cw::Body body;
    body.mark(90)
        .str(97, "US")
        .str(91, "5550100")
        .str(92, "+15550100")
        .u32(777, 5)  // unknown, with a nested group under an unknown key after it
        .mark(778)
        .str(97, "XX")
        .mark()
        .str(98, "+1 555 0100")
        .str(99, "(555) 0100")
        .str(101, "Office")
        .u32(94, 3)
        .u32(102, 3)
        .mark()
        .u32(5, 42);
    for (bool stepPast : {true, false}) {
        SCOPED_TRACE(stepPast);
        const std::string& bytes = body.bytes();
        // The iterator starts at the group's opening mark and is built anew for each pass, over
        // the same bytes.
        UCP::PKT::KVPacket::Iterator it(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()));
        PhoneNumberInfo info;
        info.load(it, stepPast);
        EXPECT_EQ(info.country, "US");
        EXPECT_EQ(info.number, "5550100");
        EXPECT_EQ(info.e164, "+15550100");
        EXPECT_EQ(info.global, "+1 555 0100");
        EXPECT_EQ(info.local, "(555) 0100");
        EXPECT_EQ(info.name, "Office");
        EXPECT_EQ(info.numberFlags, 3u);
        EXPECT_EQ(info.type, 3u);
        ASSERT_TRUE(it.isValid());
        // With stepPast the iterator has moved on to the entry with key 5. Without it, it still
        // stands on the closing mark, whose key reads as 0.
        EXPECT_EQ(it.key(), stepPast ? 5u : 0u);
    }
}

}  // namespace
