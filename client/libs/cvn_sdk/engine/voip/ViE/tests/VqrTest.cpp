#include "cvn_vie/vqr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vqr_test {

std::array<uint8_t, 12> rtp(uint16_t seq, uint32_t ts, uint32_t ssrc) {
    return {0x80,
            0,
            uint8_t(seq >> 8),
            uint8_t(seq),
            uint8_t(ts >> 24),
            uint8_t(ts >> 16),
            uint8_t(ts >> 8),
            uint8_t(ts),
            uint8_t(ssrc >> 24),
            uint8_t(ssrc >> 16),
            uint8_t(ssrc >> 8),
            uint8_t(ssrc)};
}

std::string json(const vqr_collector* c) {
    std::vector<char> buffer(2048);
    const int n = vqr_make_json(c, buffer.data(), buffer.size());
    EXPECT_LT(n, 2048);
    return std::string(buffer.data());
}

// Owns one collector; feeds packets 20 ms and 160 timestamp units apart unless told otherwise.
class VqrTest : public ::testing::Test {
protected:
    VqrTest() { vqr_new(&c); }
    ~VqrTest() override { vqr_destroy(c); }

    int feed(uint32_t nowMs, uint16_t seq, uint32_t ts, uint32_t ssrc) {
        const auto packet = rtp(seq, ts, ssrc);
        int reported = -1;
        vqr_on_rtp(c, nowMs, packet.data(), packet.size(), &reported);
        return reported;
    }
    // count packets of one stream from the given start; answers how many said "reported".
    int run(uint32_t count, uint32_t startMs, uint16_t startSeq, uint32_t ssrc) {
        int reports = 0;
        for (uint32_t i = 0; i < count; ++i)
            reports += feed(startMs + 20 * i, uint16_t(startSeq + i), 160 * (startSeq + i), ssrc);
        return reports;
    }

    vqr_collector* c = nullptr;
};

TEST_F(VqrTest, NewCollectorIsEmptyWithDefaultClockRate) {
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->clock_rate, 8000u);
    EXPECT_EQ(c->period, 0u);
    EXPECT_EQ(c->count, 0u);
    EXPECT_EQ(json(c),
              "{\"key\":\"\", \"cp\":\"\", \"dir\":\"\", \"eqp\":\"\", \"from\":\"\", \"to\":\"\", \"fmt\":\"\", "
              "\"seqnum\":\"0\", \"start\":\"0.0\", \"stop\":\"0.0\", \"rx_count\":\"0\", \"rx_lost\":\"0\", "
              "\"rx_plost\":\"0.0000\", \"rx_jitter\":\"0.0000\", \"rx_jitter_max\":\"0.0000\", "
              "\"rx_jitter_avg\":\"0.0000\"}");
}

TEST_F(VqrTest, SenderChangeReportsOnlyAfterElevenPackets) {
    struct Case {
        uint32_t packets;
        int reported;
    };
    for (const Case row : {Case{11, 1}, Case{10, 0}}) {
        SCOPED_TRACE(row.packets);
        vqr_destroy(c);
        vqr_new(&c);
        EXPECT_EQ(run(row.packets, 1000, 1, 0x1111), 0);
        EXPECT_EQ(feed(5000, 500, 80000, 0x2222), row.reported);
        EXPECT_EQ(c->seqnum, uint32_t(row.reported));
        if (row.reported) {
            EXPECT_EQ(c->report_count, 11u);
            EXPECT_EQ(c->report_ssrc, 0x1111u);
        }
        // The new sender's packet starts a fresh interval either way.
        EXPECT_EQ(c->count, 1u);
        EXPECT_EQ(c->ssrc, 0x2222u);
        EXPECT_EQ(c->first_seq, 500);
        EXPECT_EQ(c->first_arrival, 5000u);
    }
}

TEST_F(VqrTest, TimestampJumpsBeyondHalfAMegaUnitAreStreamChanges) {
    struct Case {
        const char* name;
        int64_t step;
        bool change;
    };
    const Case cases[] = {
        {"524287 forward", 524287, false},   {"524288 forward", 524288, true},    {"524288 backward", -524288, true},
        {"524287 backward", -524287, false}, {"one back (reordered)", -1, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        vqr_destroy(c);
        vqr_new(&c);
        // Timestamps start near the wrap so that the steps cross it.
        const uint32_t base = 0xFFFFF000u;
        for (uint32_t i = 0; i < 12; ++i) feed(20 * i, uint16_t(i), base + 160 * i, 7);
        const uint32_t last = base + 160 * 11;
        EXPECT_EQ(feed(240, 12, uint32_t(int64_t(last) + row.step), 7), row.change ? 1 : 0);
        EXPECT_EQ(c->count, row.change ? 1u : 13u);
    }
}

TEST_F(VqrTest, PeriodReportComesWithThePacketAfterThePeriod) {
    c->period = 60;
    // Packets every 20 ms from 0 to 60,000 ms inclusive: the one at 60,000 is still counted.
    EXPECT_EQ(run(3001, 0, 0, 9), 0);
    EXPECT_EQ(c->count, 3001u);
    EXPECT_EQ(feed(60020, 3001, 160 * 3001, 9), 1);
    EXPECT_EQ(c->report_count, 3001u);
    EXPECT_EQ(c->report_stop_sec, 60);
    EXPECT_EQ(c->report_stop_usec, 20000);
    EXPECT_EQ(c->seqnum, 1u);
    // The reporting packet opens the next interval.
    EXPECT_EQ(c->count, 1u);
    EXPECT_EQ(c->first_arrival, 60020u);
    EXPECT_EQ(c->start_sec, 60);
}

TEST_F(VqrTest, WithoutReportFlagNothingIsCheckedOrReset) {
    c->period = 1;
    for (uint32_t i = 0; i < 200; ++i) {
        const auto packet = rtp(uint16_t(i), 160 * i, i < 100 ? 1 : 2);
        vqr_on_rtp(c, 20 * i, packet.data(), packet.size(), nullptr);
    }
    EXPECT_EQ(c->count, 200u);
    EXPECT_EQ(c->seqnum, 0u);
}

TEST_F(VqrTest, LossFromSequenceNumbers) {
    struct Case {
        const char* name;
        std::vector<uint16_t> seqs;
        uint32_t count;
        uint32_t lost;
        const char* plost;
    };
    const Case cases[] = {
        {"wrap 65530 to 5", {65530, 65531, 65532, 65533, 65534, 65535, 0, 1, 2, 3, 4, 5}, 12, 0, "0.0000"},
        {"100 to 109 without 105", {100, 101, 102, 103, 104, 106, 107, 108, 109}, 9, 1, "0.1000"},
        {"duplicates count more than expected", {7, 7, 8, 8}, 4, 0, "0.0000"},
        {"no packets", {}, 0, 0, "0.0000"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        vqr_destroy(c);
        vqr_new(&c);
        uint32_t now = 100;
        for (const uint16_t seq : row.seqs) {
            EXPECT_EQ(feed(now, seq, uint32_t(uint16_t(seq - row.seqs.front())) * 160, 3), 0);
            now += 20;
        }
        vqr_make_report(c, now);
        EXPECT_EQ(c->report_count, row.count);
        EXPECT_EQ(c->report_lost, row.lost);
        EXPECT_NE(json(c).find(std::string("\"rx_plost\":\"") + row.plost + "\""), std::string::npos) << json(c);
    }
}

TEST_F(VqrTest, JitterFollowsTransitTimeDifferences) {
    // Ten packets on time, then one 10 ms late: one difference of 10 ms among ten.
    run(10, 0, 0, 5);
    feed(20 * 10 + 10, 10, 160 * 10, 5);
    vqr_make_report(c, 300);
    EXPECT_NEAR(c->report_jitter, 10.0 / 16, 1e-9);
    EXPECT_NEAR(c->report_jitter_max, 10.0, 1e-9);
    EXPECT_NEAR(c->report_jitter_avg, 1.0, 1e-9);
}

TEST_F(VqrTest, ClockRateScalesTimestamps) {
    // 48 kHz timestamps with 20 ms spacing are on time only at the right rate.
    c->clock_rate = 48000;
    for (uint32_t i = 0; i < 5; ++i) feed(20 * i, uint16_t(i), 960 * i, 1);
    EXPECT_NEAR(c->jitter, 0.0, 1e-12);
}

TEST_F(VqrTest, SessionKeyGivesKeyAndTimeBase) {
    struct Case {
        const char* text;
        const char* key;
        uint32_t elapsedMs;
        int64_t baseSec;
    };
    const Case cases[] = {
        {"abc-1700000000-250-99", "abc", 2500, 1700000002},
        {"plainkey", "plainkey", 0, 0},
        {"k-", "k", 999, 0},
        {"k-12x34", "k", 1000, 13},
        {"-5", "", 0, 5},
        {"k-99999999999999999999999999", "k", 0, INT64_MAX / 4},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.text);
        vqr_set_session_key(c, row.text, row.elapsedMs, 40000);
        EXPECT_STREQ(c->key, row.key);
        EXPECT_EQ(c->base_sec, row.baseSec);
        EXPECT_EQ(c->base_ms, 40000u);
    }
}

TEST_F(VqrTest, JsonWritesTimesAndFixedPointAsSpecifiedStrings) {
    vqr_set_session_key(c, "K1-100", 0, 1000);
    vqr_set_property(&c->cp, "Client");
    vqr_set_property(&c->dir, "in");
    vqr_set_property(&c->fmt, "opus");
    vqr_set_property(&c->eqp, "left");
    vqr_set_property(&c->eqp, nullptr);
    // The first packet arrives 5 ms past second 101; the report stops on a whole second.
    feed(2005, 1, 160, 0xABCD);
    vqr_make_report(c, 3000);
    c->report_plost = 0.05;
    c->report_jitter = 12.34567;
    EXPECT_EQ(json(c),
              "{\"key\":\"K1\", \"cp\":\"Client\", \"dir\":\"in\", \"eqp\":\"\", \"from\":\"\", \"to\":\"\", "
              "\"fmt\":\"opus\", \"seqnum\":\"1\", \"start\":\"101.5000\", \"stop\":\"102.0\", \"rx_count\":\"1\", "
              "\"rx_lost\":\"0\", \"rx_plost\":\"0.0500\", \"rx_jitter\":\"12.3456\", \"rx_jitter_max\":\"0.0000\", "
              "\"rx_jitter_avg\":\"0.0000\"}");
}

TEST_F(VqrTest, TextsAreEscapedAndAddressesCut) {
    struct Case {
        const char* name;
        std::string value;
        std::string written;
    };
    const Case cases[] = {
        {"quotes", "a\"b", "a\\\"b"},
        {"backslash", "a\\", "a\\\\"},
        {"control character", "a\nb", "a\\u000ab"},
        {"cut at 255", std::string(300, 'x'), std::string(255, 'x')},
        {"quote that does not fit ends the copy", std::string(254, 'x') + "\"yy", std::string(254, 'x')},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        vqr_set_property(&c->from, row.value.c_str());
        vqr_set_property(&c->key, row.value.c_str());
        const std::string text = json(c);
        EXPECT_NE(text.find("\"from\":\"" + row.written + "\", \"to\""), std::string::npos) << text;
        // Other texts keep their whole length but are escaped the same way.
        if (row.value.size() < 255) {
            EXPECT_NE(text.find("{\"key\":\"" + row.written + "\", "), std::string::npos);
        }
    }
}

TEST_F(VqrTest, JsonIsCutToTheBufferAndAnswersTheWholeLength) {
    const std::string whole = json(c);
    for (const size_t size : {size_t(0), size_t(1), size_t(10), whole.size(), whole.size() + 1}) {
        SCOPED_TRACE(size);
        std::vector<char> buffer(size + 1, '#');
        const int n = vqr_make_json(c, size != 0 ? buffer.data() : nullptr, size);
        EXPECT_EQ(n, int(whole.size()));
        if (size == 0) continue;
        const size_t kept = std::min(size - 1, whole.size());
        EXPECT_EQ(std::string(buffer.data()), whole.substr(0, kept));
        EXPECT_EQ(buffer[size], '#');
    }
}

TEST_F(VqrTest, MalformedPacketsAreIgnored) {
    const auto good = rtp(1, 160, 1);
    std::array<uint8_t, 12> versionOne = good;
    versionOne[0] = 0x40;
    int reported = -1;
    vqr_on_rtp(c, 0, good.data(), 11, &reported);
    EXPECT_EQ(reported, 0);
    vqr_on_rtp(c, 0, versionOne.data(), versionOne.size(), &reported);
    vqr_on_rtp(c, 0, nullptr, 100, &reported);
    EXPECT_EQ(c->count, 0u);
    vqr_on_rtp(c, 0, good.data(), good.size(), &reported);
    EXPECT_EQ(c->count, 1u);
}

}  // namespace vqr_test
