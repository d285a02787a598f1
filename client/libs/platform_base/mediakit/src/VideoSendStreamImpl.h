#pragma once

#include "Rtp.h"

#include "cvn_platform_mediakit/RtcpFeedback.h"
#include "cvn_platform_mediakit/VideoStreams.h"

#include "cvn_platform_threadsafety/ThreadSafety.h"

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace mediakit {

class VideoSendStreamImpl final : public VideoSendStream {
public:
    static constexpr size_t kMaxPacketSize = 1200;

    // clock schedules and times everything on the call's steady clock; wallClock (microseconds since 1970) gives the
    // sender reports their NTP time.
    // A layer whose SSRC is in nextSequences starts at that sequence number: a source that its call sent before
    // goes on from where it stopped.
    VideoSendStreamImpl(Config config, std::function<int64_t()> clock, std::function<int64_t()> wallClock,
                        std::string cname, const std::map<uint32_t, uint16_t>& nextSequences = {});

    bool valid() const;
    bool HasSsrc(uint32_t ssrc) const;
    // Each layer's SSRC and the sequence number its next packet would carry.
    std::map<uint32_t, uint16_t> NextSequences() const;

    void Start() override;
    void Stop() override;
    Stats GetStats() override;
    // The capturer's thread.
    void OnFrame(const VideoFrame& frame) override;

    // The call's delivery thread.
    void OnReportBlock(const rtp::ReportBlock& block, int64_t arrivalUs);
    void OnFeedback(const RtcpFeedback& feedback);

private:
    struct Sent {
        int64_t sentUs;
        std::vector<uint8_t> bytes;
    };
    struct Layer {
        VideoStreamLayer config;
        std::unique_ptr<VideoEncoder> encoder;
        uint16_t sequence = 0;
        uint16_t pictureId = 0;
        bool keyRequested = true;
        std::map<uint16_t, Sent> history;  // by sequence number, pruned by age
        std::deque<uint16_t> historyOrder;
        std::set<uint16_t> nacked;  // asked for at least once, while in the history
        std::deque<std::pair<int64_t, size_t>> recentBytes;
        // The time stamp of the last frame sent and when, which the sender report carries forward to its own time.
        uint32_t lastTimestamp = 0;
        int64_t lastTimestampUs = -1;
        rtp::ReportSchedule reports;
        rtp::SentReports sentReports;
        SubstreamStats stats;
    };

    void prune(Layer& layer, int64_t now);
    // The layers whose report is due at now.
    std::vector<size_t> reportsDue(int64_t now) REQUIRES(m_lock);
    bool hasSsrcLocked(uint32_t ssrc) const REQUIRES(m_lock);
    // Builds each layer's sender report with its CNAME and hands it to the transport, stamped as it leaves.
    void sendReports(const std::vector<size_t>& layers);

    const Config m_config;
    const std::function<int64_t()> m_clock;
    const std::function<int64_t()> m_wallClock;
    const std::string m_cname;
    mutable Utils::Mutex m_lock;  // guards everything below; never held while the transport is called
    std::vector<Layer> m_layers GUARDED_BY(m_lock);
    bool m_started GUARDED_BY(m_lock) = false;
    std::deque<int64_t> m_encodeTimes GUARDED_BY(m_lock);
    uint64_t m_rembBps GUARDED_BY(m_lock) = 0;
};

}  // namespace mediakit
