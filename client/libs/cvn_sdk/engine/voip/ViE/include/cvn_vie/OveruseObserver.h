#pragma once

#include "cvn_vie/ViETypes.h"

#include "cvn_common/RefObj.h"

#include <boost/asio/ts/netfwd.hpp>

#include <cstdint>
#include <list>
#include <optional>
#include <vector>

namespace vz::MTE {
class RTPStats;
}

namespace vz::ViE {

// The overused-source bits; scoped, since Capturer and Renderer also name engine classes.
struct OveruseDetectionSource {
    enum : uint32_t { Capturer = 1, Renderer = 2, RxNetwork = 4, TxNetwork = 8 };
};

// Watches one channel once a second for overloaded capture, rendering and network, scales capture, lowers render
// quality and stream count, and reports every change of the overused-source mask. The channel derives from it and
// calls it on the video engine thread only; the notices run synchronously there.
class OveruseObserver {
public:
    // Hysteresis over a sliding window: overused when the newest highLength samples average above highBorder,
    // normal when the newest lowLength average below lowBorder, each only after a full window of fresh samples.
    struct TrackedValue {
        TrackedValue(int low, int high, uint32_t lowLen, uint32_t highLen)
            : lowBorder(low), highBorder(high), lowLength(lowLen), highLength(highLen) {}
        // Whether the state changed.
        bool update(int sample);
        std::optional<int> borderValue(uint32_t length, uint32_t count, uint32_t mark) const;
        void resetMarks();

        int value = 0;
        // 0 normal, 1 overused, 2 undecided.
        int state = 0;
        int lowBorder;
        int highBorder;
        uint32_t lowLength;
        uint32_t highLength;
        std::list<int> samples;
        uint64_t sampleCount = 0;
        uint32_t lowCount = 0;
        uint32_t lowMark = 0;
        uint32_t highCount = 0;
        uint32_t highMark = 0;
    };

    struct CaptureTracker {
        CaptureTracker();
        // Whether to act on the capture scale.
        bool update(int srcRate, int preRate, int postRate);

        int state = 0;
        int level = 0;
        int limit = -1;
        TrackedValue pre;
        TrackedValue post;
    };

    struct RenderTracker {
        RenderTracker();
        bool update(const RenderStats& stats);

        int state = 2;
        bool overuseReported = false;
        std::vector<TrackedValue> trackers;
    };

    // engineIo, when given, is the video engine's io context, whose thread every call must be on.
    explicit OveruseObserver(uint32_t channelID, boost::asio::io_context* engineIo = nullptr);

    virtual void onOveruseStateChanged(uint32_t mask) = 0;
    virtual void onCaptureScalingChanged(float factor) = 0;
    virtual void onRenderAllowedQualityChanged() = 0;
    virtual void onRenderAllowedStreamsChanged() = 0;

    static float captureMaxScaleFactor() { return 1.0f; }
    static float captureMinScaleFactor() { return 0.25f; }
    static float captureScaleFactorStep() { return 0.25f; }

    void enableCaptureOveruse(bool on);
    void enableRenderOveruse(bool on);
    void forceCaptureOveruse(bool on);
    void forceRenderOveruse(bool on);
    void resetRenderTracking();

    // Once a second, in this order.
    void onCaptureStats(const CaptureStats& stats);
    void onRenderStats(const RenderStats& stats);
    // A null pointer is ignored.
    void onStreamStats(const RefObj::Ptr<MTE::RTPStats>& rtpStats);

    bool isCaptureOverused() const { return m_capture.level > 0; }
    bool isRenderOverused() const;
    uint32_t sources() const { return m_uSources; }
    // The render settings: allowed quality and allowed stream count.
    const RenderStats& renderStats() const { return m_renderStats; }

    static const char* sourceToString(uint32_t source);
    void setSourceState(uint32_t sources, bool overused);

protected:
    ~OveruseObserver();

private:
    float captureScaleFactor(bool overused) const;
    // Degrades one step; false when only the stream count's floor is left.
    bool renderSettings(bool degrade);

    boost::asio::io_context* const m_engineIo;  // The engine's; outlives its channels.
    uint32_t m_uChannelID;
    uint32_t m_uSources = 0;
    uint32_t m_uLastRxPackets = 0;
    uint32_t m_uLastTxPackets = 0;
    uint32_t m_uLastRxLost = 0;
    uint32_t m_uLastTxLost = 0;
    CaptureStats m_captureStats;
    RenderStats m_renderStats;
    TrackedValue m_ping{500, 5000, 10, 10};
    TrackedValue m_rxLoss{5, 30, 10, 10};
    TrackedValue m_txLoss{5, 30, 10, 10};
    CaptureTracker m_capture;
    RenderTracker m_render;
    bool m_bForceCapture = false;
    bool m_bForceRender = false;
    bool m_bCaptureEnabled = true;
    bool m_bRenderEnabled = true;
};

}  // namespace vz::ViE
