#include "cvn_vie/OveruseObserver.h"

#include "cvn_mte/RTPStats.h"

#include <gtest/gtest.h>

#include <vector>

namespace overuse_observer_test {

using vz::ViE::CaptureStats;
using vz::ViE::OveruseDetectionSource;
using vz::ViE::OveruseObserver;
using vz::ViE::RenderStats;
using vz::ViE::Size;

class OveruseRecorder final : public OveruseObserver {
public:
    OveruseRecorder() : OveruseObserver(4) {}
    void onOveruseStateChanged(uint32_t mask) override { notices.push_back(mask); }
    void onCaptureScalingChanged(float factor) override { factors.push_back(factor); }
    void onRenderAllowedQualityChanged() override { ++qualityChanges; }
    void onRenderAllowedStreamsChanged() override { ++streamChanges; }

    std::vector<uint32_t> notices;
    std::vector<float> factors;
    int qualityChanges = 0;
    int streamChanges = 0;
};

TEST(OveruseTrackedValueTest, ChangesOnlyAfterAFullWindowOfFreshSamples) {
    OveruseObserver::TrackedValue tracked(5, 30, 10, 10);
    for (int i = 1; i <= 9; ++i) EXPECT_FALSE(tracked.update(40)) << i;
    EXPECT_TRUE(tracked.update(40));
    EXPECT_EQ(tracked.state, 1);
    EXPECT_EQ(tracked.value, 40);
    // Back to normal only once ten fresh samples average below the low border.
    for (int i = 1; i <= 9; ++i) EXPECT_FALSE(tracked.update(0)) << i;
    EXPECT_TRUE(tracked.update(0));
    EXPECT_EQ(tracked.state, 0);
    EXPECT_EQ(tracked.value, 0);
    // A tracker whose window still holds older samples reports their average.
    OveruseObserver::TrackedValue mixed(5, 30, 10, 10);
    for (int i = 0; i < 10; ++i) mixed.update(40);
    mixed.update(40);
    for (int i = 0; i < 8; ++i) EXPECT_FALSE(mixed.update(0));
    EXPECT_TRUE(mixed.update(0));
    EXPECT_EQ(mixed.value, 4);
    EXPECT_EQ(tracked.samples.size(), 10u);
}

CaptureStats capture(Size source, Size scaled, int src, int pre, int post) {
    CaptureStats stats;
    stats.srcFrame = source;
    stats.scaledFrame = scaled;
    stats.srcRate = src;
    stats.preRate = pre;
    stats.postRate = post;
    return stats;
}

TEST(OveruseObserverTest, CaptureScalesInQuartersAndGivesUpBelowTheSmallestPicture) {
    struct Case {
        const char* name;
        Size source;
        Size scaled;
        std::vector<float> factors;
        bool capturerOverused;
    } cases[] = {
        // Pre-encoding loss alone: a step down, then (the detector undecided) a step back up.
        {"1280x720 unscaled", {1280, 720}, {}, {0.75f, 1.0f}, false},
        {"1280x720 at a quarter", {1280, 720}, {320, 180}, {}, true},
        {"160x120", {160, 120}, {}, {}, true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        OveruseRecorder observer;
        for (int tick = 0; tick < 14; ++tick) observer.onCaptureStats(capture(row.source, row.scaled, 30, 12, 12));
        EXPECT_EQ(observer.factors, row.factors);
        EXPECT_EQ((observer.sources() & OveruseDetectionSource::Capturer) != 0, row.capturerOverused);
        EXPECT_EQ(observer.notices.size(), row.capturerOverused ? 1u : 0u);
        EXPECT_FALSE(observer.isCaptureOverused());
    }
}

TEST(OveruseObserverTest, SwitchingCaptureHandlingMarksTheCapturerOnce) {
    OveruseRecorder observer;
    observer.enableCaptureOveruse(false);
    observer.enableCaptureOveruse(false);
    observer.enableCaptureOveruse(true);
    EXPECT_EQ(observer.notices, std::vector<uint32_t>{OveruseDetectionSource::Capturer});
    // Disabled handling takes no samples.
    observer.enableCaptureOveruse(false);
    for (int tick = 0; tick < 20; ++tick) observer.onCaptureStats(capture({1280, 720}, {}, 30, 1, 1));
    EXPECT_TRUE(observer.factors.empty());
}

RenderStats rendered(const std::vector<uint32_t>& counts, float ratio) {
    RenderStats stats;
    for (size_t q = 0; q < counts.size(); ++q)
        for (uint32_t i = 0; i < counts[q]; ++i) stats.addStream(30, uint32_t(30 * ratio), int(q));
    return stats;
}

TEST(OveruseObserverTest, RenderingLowersQualityThenTheStreamCount) {
    struct Case {
        const char* name;
        std::vector<uint32_t> counts;  // streams per quality: 720p, 360p, 180p
        int quality;
        uint32_t streams;
        int qualityChanges;
        int streamChanges;
        bool rendererOverused;
    } cases[] = {
        {"720p streams", {2}, 1, 25, 1, 0, false},     {"360p streams", {0, 3}, 2, 25, 1, 0, false},
        {"12 at 180p", {0, 0, 12}, 2, 9, 1, 1, false}, {"10 at 180p", {0, 0, 10}, 2, 6, 1, 1, false},
        {"6 at 180p", {0, 0, 6}, 2, 6, 0, 0, true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        OveruseRecorder observer;
        for (int tick = 0; tick < 10; ++tick) observer.onRenderStats(rendered(row.counts, 0.3f));
        EXPECT_EQ(int(observer.renderStats().allowedQuality), row.quality);
        EXPECT_EQ(observer.renderStats().allowedStreams, row.streams);
        EXPECT_EQ(observer.qualityChanges, row.qualityChanges);
        EXPECT_EQ(observer.streamChanges, row.streamChanges);
        EXPECT_EQ((observer.sources() & OveruseDetectionSource::Renderer) != 0, row.rendererOverused);
        EXPECT_TRUE(observer.isRenderOverused());
    }
}

TEST(OveruseObserverTest, ARendererOveruseClearsWhenRenderingRecovers) {
    OveruseRecorder observer;
    for (int tick = 0; tick < 10; ++tick) observer.onRenderStats(rendered({0, 0, 6}, 0.3f));
    ASSERT_EQ(observer.notices, std::vector<uint32_t>{OveruseDetectionSource::Renderer});
    for (int tick = 0; tick < 10; ++tick) observer.onRenderStats(rendered({0, 0, 6}, 1.0f));
    EXPECT_EQ(observer.notices, (std::vector<uint32_t>{OveruseDetectionSource::Renderer, 0}));
    // The settings stay lowered for the call; a reset of the tracking restores them without a notice.
    EXPECT_EQ(observer.renderStats().allowedStreams, 6u);
    observer.resetRenderTracking();
    EXPECT_EQ(observer.renderStats().allowedStreams, 25u);
    EXPECT_EQ(observer.notices.size(), 2u);
}

TEST(OveruseObserverTest, APingOveruseHoldsBothNetworkSourcesUntilItReturnsBelowTheLowBorder) {
    OveruseRecorder observer;
    observer.onStreamStats(RefObj::Ptr<vz::MTE::RTPStats>());
    RefObj::Ptr<vz::MTE::RTPStats> stats(new vz::MTE::RTPStats(4, 0));
    const auto tick = [&](unsigned ping) {
        stats->rtt.avg = ping;
        stats->rtp.received += 100;
        stats->rtp.lost += 40;  // 40% lost on receive
        stats->rtp.sent += 100;
        observer.onStreamStats(stats);
    };
    for (int i = 0; i < 10; ++i) tick(6000);
    const uint32_t network = OveruseDetectionSource::RxNetwork | OveruseDetectionSource::TxNetwork;
    EXPECT_EQ(observer.notices, std::vector<uint32_t>{network});
    for (int i = 0; i < 9; ++i) tick(100);
    EXPECT_EQ(observer.notices.size(), 1u);
    tick(100);
    // Receive loss is still high; nothing is lost on send.
    EXPECT_EQ(observer.notices, (std::vector<uint32_t>{network, OveruseDetectionSource::RxNetwork}));
}

TEST(OveruseObserverTest, SourceNames) {
    EXPECT_STREQ(OveruseObserver::sourceToString(OveruseDetectionSource::TxNetwork), "TxNetwork");
    EXPECT_STREQ(OveruseObserver::sourceToString(3), "Unknown");
}

}  // namespace overuse_observer_test
