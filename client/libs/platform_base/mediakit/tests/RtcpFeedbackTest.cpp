/*
 * Round-trips RTCP feedback between the mediakit writers and ParseRtcpFeedback. The writers fill a
 * caller's buffer and return the size, and the parser sorts what it reads into lists by kind.
 * Well-formed input must come back with the same values, while one malformed packet must make the
 * parser give nothing for the whole compound.
 */
#include "cvn_platform_mediakit/RtcpFeedback.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace rtcp_feedback_test {

using mediakit::ParseRtcpFeedback;

// Writes into a buffer of the largest feedback size, then shrinks it to the size the writer
// returned. An empty list writes nothing, so the result is then empty.
std::vector<uint8_t> nackBytes(const std::vector<uint16_t>& sequences) {
    std::vector<uint8_t> out(mediakit::kMaxRtcpFeedback);
    out.resize(mediakit::WriteRtcpNack(out.data(), 0x1111, 0x2222, sequences));
    return out;
}

TEST(RtcpFeedbackTest, NackCarriesEverySequenceNumber) {
    const std::vector<std::vector<uint16_t>> cases = {
        {7},
        {100, 101, 105, 116, 117, 118, 300},
        {65534, 65535, 0, 1},  // across the wrap, one entry
        {5, 5, 6},             // repeats asked once
    };
    for (const auto& sequences : cases) {
        const auto bytes = nackBytes(sequences);
        ASSERT_FALSE(bytes.empty());
        const auto parsed = ParseRtcpFeedback(bytes.data(), bytes.size());
        ASSERT_TRUE(parsed);
        // However many entries are needed, they travel in one packet. In the second case 100
        // covers up to 116, 117 starts another entry and 300 a third.
        ASSERT_EQ(parsed->nacks.size(), 1u);
        EXPECT_EQ(parsed->nacks[0].sender, 0x1111u);
        EXPECT_EQ(parsed->nacks[0].media, 0x2222u);
        // Compared as sets, because order and repeats need not survive: {5, 5, 6} may come back as
        // 5 and 6.
        EXPECT_EQ(std::set<uint16_t>(parsed->nacks[0].sequences.begin(), parsed->nacks[0].sequences.end()),
                  std::set<uint16_t>(sequences.begin(), sequences.end()));
    }
    // Sixteen after a lost packet share its entry: 12 bytes of header, one 4-byte entry.
    EXPECT_EQ(nackBytes({10, 11, 26}).size(), 16u);
    // 27 is 17 after 10, one past what the first entry reaches, so a second entry is needed: 12 +
    // 4 + 4 = 20.
    EXPECT_EQ(nackBytes({10, 27}).size(), 20u);
    EXPECT_TRUE(nackBytes({}).empty());
}

TEST(RtcpFeedbackTest, CompoundWithReportPliFirAndRemb) {
    std::vector<uint8_t> compound = {0x80, 201, 0, 1, 0, 0, 0, 9};  // an empty receiver report
    uint8_t buf[mediakit::kMaxRtcpFeedback];
    // Every writer reuses buf, so its bytes are appended before the next one overwrites them.
    auto add = [&](size_t n) { compound.insert(compound.end(), buf, buf + n); };
    add(mediakit::WriteRtcpPli(buf, 9, 0xAAAA));
    add(mediakit::WriteRtcpFir(buf, 9, 0xBBBB, 3));
    add(mediakit::WriteRtcpRemb(buf, 9, 1'000'000, {0xAAAA, 0xBBBB}));
    add(mediakit::WriteRtcpRemb(buf, 9, 5'000'000'000ULL, {}));
    const auto parsed = ParseRtcpFeedback(compound.data(), compound.size());
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->plis.size(), 1u);
    EXPECT_EQ(parsed->plis[0].media, 0xAAAAu);
    ASSERT_EQ(parsed->firs.size(), 1u);
    EXPECT_EQ(parsed->firs[0].media, 0xBBBBu);
    EXPECT_EQ(parsed->firs[0].sequence, 3);
    ASSERT_EQ(parsed->rembs.size(), 2u);
    // Exact, since 1,000,000 = 250,000 * 4 and 250,000 fits in 18 bits.
    EXPECT_EQ(parsed->rembs[0].bitrate_bps, 1'000'000u);
    EXPECT_EQ(parsed->rembs[0].ssrcs, (std::vector<uint32_t>{0xAAAA, 0xBBBB}));
    // Rounded down to what 18 bits of mantissa keep.
    EXPECT_LE(parsed->rembs[1].bitrate_bps, 5'000'000'000ULL);
    // With 15 bits shifted out, 5,000,000,000 becomes 152,587 * 32,768 = 4,999,970,816, which lies
    // inside these bounds.
    EXPECT_GT(parsed->rembs[1].bitrate_bps, 4'999'900'000ULL);
}

TEST(RtcpFeedbackTest, MalformedCompoundsGiveNothing) {
    uint8_t pli[12];
    mediakit::WriteRtcpPli(pli, 1, 2);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // The length field counts 32-bit words less one, so a length of 3 claims 16 bytes where the
    // "length past the end" case has only 12.
    const Case cases[] = {
        {"too short", {0x80, 206}},
        {"version 1", {0x41, 206, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2}},
        {"length past the end", {0x81, 206, 0, 3, 0, 0, 0, 1, 0, 0, 0, 2}},
        {"feedback without media ssrc", {0x81, 206, 0, 1, 0, 0, 0, 1}},
        {"nack without entries", {0x81, 205, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2}},
        {"fir entry cut", {0x84, 206, 0, 3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 5}},
        {"remb listing more ssrcs than it holds",
         {0x8f, 206, 0, 4, 0, 0, 0, 1, 0, 0, 0, 0, 'R', 'E', 'M', 'B', 2, 0, 1, 0}},
        {"remb bitrate past 64 bits", {0x8f, 206, 0, 4, 0, 0, 0, 1, 0, 0, 0, 0, 'R', 'E', 'M', 'B', 0, 0xFF, 0, 1}},
        {"good packet, then a bad tail", {pli, pli + 12}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = c.bytes;
        // The label picks the case that gets the cut header appended. Without "tail" in it, the
        // bytes would be a valid PLI and the check would fail.
        if (std::string(c.what).find("tail") != std::string::npos) bytes.insert(bytes.end(), {0x80, 200});
        EXPECT_FALSE(ParseRtcpFeedback(bytes.data(), bytes.size())) << c.what;
    }
    // Feedback of kinds not known here is skipped, not refused.
    const std::vector<uint8_t> other = {0x83, 205, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2};
    const auto parsed = ParseRtcpFeedback(other.data(), other.size());
    // A result with empty lists means skipped; no result at all would mean refused.
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->nacks.empty());
}

}  // namespace rtcp_feedback_test
