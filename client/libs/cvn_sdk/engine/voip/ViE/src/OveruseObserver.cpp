/*
 * Turns capture rates, render figures, ping and packet loss into overuse bits per source in
 * m_uSources, and into callbacks that change the capture scale or lower what may be rendered. The
 * methods that take stats feed windows of samples in TrackedValue, where a mean beyond a border
 * changes the state. Capture and rendering first ease the load by steps and raise their bit when
 * no step is left, whereas the network figures drive their bits directly.
 */
#include "cvn_vie/OveruseObserver.h"

#include "cvn_common/ASIO/Processor.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_mte/RTPStats.h"

#include <algorithm>

namespace vz::ViE {

namespace {

using Source = OveruseDetectionSource;

constexpr uint32_t kMaxCaptureLowLength = 300;
constexpr float kMinCaptureSide = 180.0f;

const char* onOff(bool on) { return on ? "enabled" : "disabled"; }

}  // namespace

// TrackedValue

std::optional<int> OveruseObserver::TrackedValue::borderValue(uint32_t length, uint32_t count, uint32_t mark) const {
    // Gives the mean of the newest samples, cut to an integer, but not before length of them have
    // come in since mark; otherwise a change just reported would be judged again on the same
    // samples. With a length of 3, the samples 10, 20 and 31 give 61 / 3 = 20.
    if (length == 0 || samples.size() < length || count - mark < length) return std::nullopt;
    int64_t sum = 0;
    auto it = samples.rbegin();
    for (uint32_t i = 0; i < length; ++i, ++it) sum += *it;
    return int(sum / int64_t(length));
}

void OveruseObserver::TrackedValue::resetMarks() {
    lowMark = lowCount;
    highMark = highCount;
}

// Adds a sample and tells whether a border was crossed. State 1 is above highBorder and 0 below
// lowBorder; a mean between them leaves the state alone, so small swings cause no reports.
// CaptureTracker and RenderTracker set the state to 2 to let the next crossing count on either
// side.
bool OveruseObserver::TrackedValue::update(int sample) {
    samples.push_back(sample);
    ++sampleCount;
    ++lowCount;
    ++highCount;
    // Keeps as many samples as the longer window needs. lowCount and highCount are not lowered, as
    // they measure arrivals since the marks.
    while (samples.size() > lowLength && samples.size() > highLength) {
        samples.pop_front();
        --sampleCount;
    }
    bool changed = false;
    const auto high = borderValue(highLength, highCount, highMark);
    if (high && *high > highBorder && state != 1) {
        state = 1;
        value = *high;
        changed = true;
    }
    if (!changed) {
        const auto low = borderValue(lowLength, lowCount, lowMark);
        if (low && *low < lowBorder && state != 0) {
            state = 0;
            value = *low;
            changed = true;
        }
    }
    if (changed) resetMarks();
    return changed;
}

// CaptureTracker

OveruseObserver::CaptureTracker::CaptureTracker() : pre(20, 50, 5, 10), post(20, 50, 5, 10) {}

bool OveruseObserver::CaptureTracker::update(int srcRate, int preRate, int postRate) {
    // Percentage of from that is left in to; the sample is the part that got lost. Rates of 30 and
    // 15 give 50 and so a sample of 50. A negative rate gives no value, and the tracker then gets
    // no sample.
    const auto ratio = [](int from, int to) -> std::optional<int> {
        if (from < 0 || to < 0) return std::nullopt;
        if (from < 1) return 0;
        return int(float(to) / float(from) * 100.0f);
    };
    bool preChanged = false;
    bool postChanged = false;
    if (const auto r = ratio(srcRate, preRate)) {
        preChanged = pre.update(100 - *r);
        if (preChanged)
            LOGF(Log::EVT, "%s%d%%",
                 pre.state == 1 ? "Capture pre-encoding overuse detected: "
                                : "Capture pre-encoding returned to normal state: ",
                 pre.value);
    }
    if (const auto r = ratio(preRate, postRate)) {
        postChanged = post.update(100 - *r);
        if (postChanged)
            LOGF(Log::EVT, "%s%d%%",
                 post.state == 1 ? "Capture post-encoding overuse detected: "
                                 : "Capture post-encoding returned to normal state: ",
                 post.value);
    }

    const int overused = pre.state == 1 || post.state == 1 ? 1 : 0;
    if (overused == state && (level <= 0 || (limit >= 0 && level >= limit))) return false;

    // A turn into overuse doubles the low windows, so the trackers need a longer calm stretch
    // before they report normal again. The length is checked before doubling: 160 still becomes
    // 320, and there it stops.
    if (overused == 1 && overused != state && pre.lowLength < kMaxCaptureLowLength &&
        post.lowLength < kMaxCaptureLowLength) {
        pre.lowLength *= 2;
        post.lowLength *= 2;
        LOGF(Log::EVT, "Increased capturing low length to %u", pre.lowLength);
    }
    level += overused == 1 ? 1 : -1;
    state = overused;
    if (preChanged) pre.state = 2;
    if (postChanged) post.state = 2;
    pre.resetMarks();
    post.resetMarks();
    return true;
}

// RenderTracker

OveruseObserver::RenderTracker::RenderTracker() : trackers(3, TrackedValue(20, 50, 10, 10)) {}

// Feeds one tracker per quality and returns true when at least one crossed a border. A quality
// with count 0 gives the sample 0, and a ratio of 0.75 gives 25. The loop goes on after a change,
// so that the three windows stay in step.
bool OveruseObserver::RenderTracker::update(const RenderStats& stats) {
    bool changed = false;
    for (int i = 0; i < 3; ++i) {
        const RenderStats::Quality& quality = stats.qualities[i];
        const int sample = quality.count != 0 ? int(100.0f - 100.0f * quality.ratio) : 0;
        TrackedValue& tracker = trackers[size_t(i)];
        if (!tracker.update(sample)) continue;
        changed = true;
        LOGF(Log::EVT, "Rendering %s%s%d%%", FlowQuality::toString(FlowQuality::Type(i)),
             tracker.state == 1 ? " overuse detected: " : " returned to normal state: ", tracker.value);
    }
    if (!changed) return false;
    // One tracker in overuse is enough for the whole. All three then go to state 2 with fresh
    // marks, so overuse that lasts is reported again after another full window and can bring a
    // further step down.
    state = std::any_of(trackers.begin(), trackers.end(), [](const TrackedValue& t) { return t.state == 1; }) ? 1 : 0;
    for (TrackedValue& tracker : trackers) {
        tracker.state = 2;
        tracker.resetMarks();
    }
    return true;
}

// OveruseObserver

OveruseObserver::OveruseObserver(uint32_t channelID, boost::asio::io_context* engineIo)
    : m_engineIo(engineIo), m_uChannelID(channelID) {}

OveruseObserver::~OveruseObserver() = default;

const char* OveruseObserver::sourceToString(uint32_t source) {
    switch (source) {
        case Source::Capturer:
            return "Capturer";
        case Source::Renderer:
            return "Renderer";
        case Source::RxNetwork:
            return "RxNetwork";
        case Source::TxNetwork:
            return "TxNetwork";
        default:
            return "Unknown";
    }
}

// Flips just the bits whose state differs and calls onOveruseStateChanged() once for the lot, so
// repeating a known state is silent and a change of both network sources gives one callback.
void OveruseObserver::setSourceState(uint32_t sources, bool overused) {
    CVN_DCHECK_IO_THREAD(m_engineIo);
    bool flipped = false;
    for (uint32_t bit : {Source::Capturer, Source::Renderer, Source::RxNetwork, Source::TxNetwork}) {
        if ((sources & bit) == 0 || ((m_uSources & bit) != 0) == overused) continue;
        m_uSources ^= bit;
        flipped = true;
        if (overused) {
            LOGF(Log::EVT, "Detected overuse for %s source in channel(ID=%u)", sourceToString(bit), m_uChannelID);
        } else {
            LOGF(Log::EVT, "%s source in channel(ID=%u) returned to normal behavior", sourceToString(bit),
                 m_uChannelID);
        }
    }
    if (flipped) onOveruseStateChanged(m_uSources);
}

bool OveruseObserver::isRenderOverused() const {
    // A higher FlowQuality value means a smaller picture, so rendering also counts as overused
    // while the allowed quality or stream count is below the one in the report.
    return (m_uSources & Source::Renderer) != 0 || m_renderStats.allowedQuality > m_renderStats.viewQuality ||
           m_renderStats.allowedStreams < m_renderStats.streams;
}

void OveruseObserver::enableCaptureOveruse(bool on) {
    CVN_DCHECK_IO_THREAD(m_engineIo);
    if (on == m_bCaptureEnabled) return;
    LOGF(Log::EVT, "Capturing overuse handling is %s", onOff(on));
    m_bCaptureEnabled = on;
    m_captureStats = CaptureStats();
    // A new tracker drops the old samples, level and limit, and takes the low windows back to
    // their first length.
    m_capture = CaptureTracker();
    setSourceState(Source::Capturer, true);
}

void OveruseObserver::enableRenderOveruse(bool on) {
    CVN_DCHECK_IO_THREAD(m_engineIo);
    if (on == m_bRenderEnabled) return;
    LOGF(Log::EVT, "Rendering overuse handling is %s", onOff(on));
    m_bRenderEnabled = on;
    m_renderStats = RenderStats();
    m_render = RenderTracker();
    setSourceState(Source::Renderer, true);
}

void OveruseObserver::forceCaptureOveruse(bool on) {
    CVN_DCHECK_IO_THREAD(m_engineIo);
    if (on == m_bForceCapture) return;
    LOGF(Log::EVT, "Force capture overuse is %s", onOff(on));
    m_bForceCapture = on;
    m_captureStats = CaptureStats();
}

void OveruseObserver::forceRenderOveruse(bool on) {
    CVN_DCHECK_IO_THREAD(m_engineIo);
    if (on == m_bForceRender) return;
    LOGF(Log::EVT, "Force render overuse is %s", onOff(on));
    m_bForceRender = on;
}

void OveruseObserver::resetRenderTracking() {
    CVN_DCHECK_IO_THREAD(m_engineIo);
    // Kept across the reset, because the Renderer bit in m_uSources stays as it is. Without the
    // flag, a later return to normal would not clear that bit.
    const bool reported = m_render.overuseReported;
    m_renderStats = RenderStats();
    m_render = RenderTracker();
    m_render.overuseReported = reported;
}

// Gives the factor one step below the current one on overuse, or one step above it otherwise, and
// 0 when the result is unusable. The current factor compares the short sides: 1280x720 scaled to
// 640x360 is 360 / 720 = 0.5.
float OveruseObserver::captureScaleFactor(bool overused) const {
    const Size& source = m_captureStats.srcFrame;
    const Size& scaled = m_captureStats.scaledFrame;
    const uint32_t side = std::min(source.width, source.height);
    float current = captureMaxScaleFactor();
    // An unknown source size has no side to divide by.
    if (side != 0 && scaled.width != 0 && scaled.height != 0)
        current = float(source.height <= source.width ? scaled.height : scaled.width) / float(side);
    float factor = overused ? current - captureScaleFactorStep() : current + captureScaleFactorStep();
    factor = std::min(factor, captureMaxScaleFactor());
    // A short side under 180 is refused: with 720, a factor of 0.25 gives 180 and passes, while
    // 0.2 gives 144 and returns 0. An unknown source has side 0 and returns 0 as well.
    return float(side) * factor < kMinCaptureSide ? 0.0f : factor;
}

void OveruseObserver::onCaptureStats(const CaptureStats& stats) {
    CVN_DCHECK_IO_THREAD(m_engineIo);
    if (!m_bCaptureEnabled) return;
    if (stats != m_captureStats) {
        LOGF(Log::EVT,
             "Capturing stats have changed: src=frame=(%s), scaled_frame=(%s), src_rate=%d, pre_rate=%d, "
             "post_rate=%d, force=%d",
             stats.srcFrame.toString().c_str(), stats.scaledFrame.toString().c_str(), stats.srcRate, stats.preRate,
             stats.postRate, m_bForceCapture ? 1 : 0);
        m_captureStats = stats;
    }
    if (!m_capture.update(stats.srcRate, stats.preRate, stats.postRate)) return;
    const float factor = captureScaleFactor(m_capture.state == 1);
    if (factor != 0.0f) {
        onCaptureScalingChanged(factor);
        if (m_capture.level <= 0) setSourceState(Source::Capturer, false);
        return;
    }
    // No step left: hold the trackers overused so the picture is not scaled back and forth.
    for (TrackedValue* tracker : {&m_capture.pre, &m_capture.post}) {
        tracker->state = 1;
        tracker->resetMarks();
    }
    // The step counted in update() was not taken, so level goes back by one and limit holds it
    // there: 3 becomes 2 with limit 2, and update() then returns false while the overuse lasts.
    if (m_capture.level > 0) {
        --m_capture.level;
        m_capture.limit = m_capture.level;
    }
    setSourceState(Source::Capturer, true);
}

// Lowers quality first and streams after that. best is the lowest index with streams that decode,
// and a best of 0 or 1 moves allowedQuality to the index after it, until that has reached Q180p.
// False means nothing is left to lower; true does not promise a new value, so the caller compares
// with the old ones.
bool OveruseObserver::renderSettings(bool) {
    int best = -1;
    uint32_t total = 0;
    for (int i = 0; i < 3; ++i) {
        const RenderStats::Quality& quality = m_renderStats.qualities[i];
        total += quality.count;
        if (best < 0 && quality.count != 0 && quality.decodeRate != 0) best = i;
    }
    if (m_renderStats.allowedQuality < FlowQuality::Q180p && (best == 0 || best == 1)) {
        m_renderStats.allowedQuality = FlowQuality::Type(best + 1);
        return true;
    }
    m_renderStats.allowedQuality = FlowQuality::Q180p;
    if (total < 7) {
        m_renderStats.allowedStreams = 6;
        return false;
    }
    // The margin spares the view a cut that would save too little: 27 or more streams go to 25, 18
    // to 26 go to 16, 11 to 17 go to 9, and 7 to 10 go to 6.
    for (uint32_t step : {25u, 16u, 9u, 6u}) {
        const uint32_t margin = step == 6 ? 1 : 2;
        if (total >= step + margin) {
            m_renderStats.allowedStreams = step;
            return true;
        }
    }
    return false;
}

void OveruseObserver::onRenderStats(const RenderStats& stats) {
    CVN_DCHECK_IO_THREAD(m_engineIo);
    if (!m_bRenderEnabled) return;
    // The allowed values are decided in this class and not by the report, so they are carried over
    // before the comparison; otherwise a report could overwrite them and count as changed because
    // of them.
    RenderStats report = stats;
    report.allowedQuality = m_renderStats.allowedQuality;
    report.allowedStreams = m_renderStats.allowedStreams;
    if (report != m_renderStats) {
        LOGF(Log::EVT, "Rendering stats have changed: %s, force=%d", report.toString().c_str(), m_bForceRender ? 1 : 0);
        m_renderStats = report;
    }
    if (!m_render.update(report)) return;

    if (m_render.state == 1) {
        const FlowQuality::Type quality = m_renderStats.allowedQuality;
        const uint32_t streams = m_renderStats.allowedStreams;
        if (renderSettings(true)) {
            LOGF(Log::EVT, "Render settings are updated: %s/%s %u/%u",
                 FlowQuality::toString(m_renderStats.allowedQuality), FlowQuality::toString(m_renderStats.viewQuality),
                 m_renderStats.allowedStreams, m_renderStats.streams);
            if (m_renderStats.allowedQuality != quality) onRenderAllowedQualityChanged();
            if (m_renderStats.allowedStreams != streams) onRenderAllowedStreamsChanged();
        } else if (!m_render.overuseReported) {
            // Raised once, when neither quality nor streams can go lower. The branch below takes
            // it back, so repeated overuse does not report the source again.
            m_render.overuseReported = true;
            setSourceState(Source::Renderer, true);
        }
    } else if (m_render.state == 0 && m_render.overuseReported) {
        m_render.overuseReported = false;
        setSourceState(Source::Renderer, false);
    }
}

void OveruseObserver::onStreamStats(const RefObj::Ptr<MTE::RTPStats>& rtpStats) {
    CVN_DCHECK_IO_THREAD(m_engineIo);
    if (!rtpStats) return;
    const MTE::RTPStats& s = *rtpStats;
    const int ping = int(s.rtt.avg);
    const uint32_t rxTotal = s.rtp.received + s.rtcp.received;
    const uint32_t rxLost = s.rtp.lost + s.rtcp.lost;
    const uint32_t txTotal = s.rtp.sent.load() + s.rtcp.sent.load();
    const uint32_t txLost = s.peerRtp.lost + s.peerRtcp.lost;

    const bool pingChanged = m_ping.update(ping);
    if (pingChanged)
        LOGF(Log::EVT, "%s%dms",
             m_ping.state == 1 ? "Network ping overuse detected: " : "Network ping returned to normal state: ",
             m_ping.value);

    // Counters that went back (a new transport) count as no loss.
    const auto lossRate = [](uint32_t total, uint32_t lastTotal, uint32_t lost, uint32_t lastLost) {
        if (total <= lastTotal || lost <= lastLost) return 0;
        // Works on the growth since the last call: packets from 1000 to 1200 with losses from 10
        // to 30 give 20 / 200, so 10.
        return int(double(lost - lastLost) / double(total - lastTotal) * 100.0);
    };
    const bool rxChanged = m_rxLoss.update(lossRate(rxTotal, m_uLastRxPackets, rxLost, m_uLastRxLost));
    if (rxChanged)
        LOGF(Log::EVT, "%s%d%%",
             m_rxLoss.state == 1 ? "Network RX lost rate overuse detected: "
                                 : "Network RX lost rate returned to normal state with value=",
             m_rxLoss.value);
    const bool txChanged = m_txLoss.update(lossRate(txTotal, m_uLastTxPackets, txLost, m_uLastTxLost));
    if (txChanged)
        LOGF(Log::EVT, "%s%d%%",
             m_txLoss.state == 1 ? "Network TX lost rate overuse detected: "
                                 : "Network TX lost rate returned to normal state: ",
             m_txLoss.value);

    m_uLastRxPackets = rxTotal;
    m_uLastRxLost = rxLost;
    m_uLastTxPackets = txTotal;
    m_uLastTxLost = txLost;

    // While ping is in overuse, both network sources are held on and the loss trackers, though
    // still fed, decide nothing. When ping recovers, pingChanged makes both sources follow the
    // loss states, which may have changed in the meantime.
    if (m_ping.state == 1) {
        if (pingChanged) setSourceState(Source::RxNetwork | Source::TxNetwork, true);
        return;
    }
    if (pingChanged || rxChanged) setSourceState(Source::RxNetwork, m_rxLoss.state == 1);
    if (pingChanged || txChanged) setSourceState(Source::TxNetwork, m_txLoss.state == 1);
}

}  // namespace vz::ViE
