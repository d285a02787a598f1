#pragma once

#include "Rtp.h"

#include "cvn_platform_mediakit/RtpH264.h"
#include "cvn_platform_mediakit/RtpVp8.h"
#include "cvn_platform_mediakit/RtpVp9.h"
#include "cvn_platform_mediakit/VideoStreams.h"

#include "cvn_platform_threadsafety/ThreadSafety.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace mediakit {

class VideoReceiveStreamImpl final : public VideoReceiveStream {
public:
    // Frames waiting behind a missing one before a key frame is asked for instead.
    static constexpr size_t kMaxWaitingFrames = 30;
    static constexpr int64_t kReportIntervalUs = 1000000;

    VideoReceiveStreamImpl(Config config, std::function<int64_t()> clock, std::string cname);
    ~VideoReceiveStreamImpl() override;

    bool valid() const { return m_decoder != nullptr; }
    uint32_t remoteSsrc() const { return m_config.remote_ssrc; }

    void Start() override;
    void Stop() override;
    Stats GetStats() override;

    // The call's delivery thread.
    void OnRtpPacket(const rtp::RtpHeader& header, const uint8_t* packet, size_t size, int64_t nowUs);
    void OnSenderInfo(const rtp::SenderInfo& info, int64_t arrivalUs);

private:
    void decodeLoop();
    // Compound RTCP: a receiver report, the CNAME, then the feedback given.
    void sendRtcp(const uint8_t* feedback, size_t size);
    rtp::ReportBlock reportBlockLocked(int64_t nowUs) REQUIRES(m_lock);

    const Config m_config;
    const std::function<int64_t()> m_clock;
    const std::string m_cname;
    std::unique_ptr<VideoDecoder> m_decoder;  // the decoding thread only

    Utils::Mutex m_lock;  // guards everything below; never held while the transport or the renderer is called
    bool m_started GUARDED_BY(m_lock) = false;
    Vp8FrameAssembler m_assembler GUARDED_BY(m_lock);  // VP8
    H264FrameAssembler m_h264 GUARDED_BY(m_lock);      // H.264
    Vp9FrameAssembler m_vp9 GUARDED_BY(m_lock);        // VP9
    std::map<int64_t, Vp8FrameAssembler::Frame> m_complete
        GUARDED_BY(m_lock);                               // complete frames by first unwrapped sequence number
    std::optional<int64_t> m_nextSeq GUARDED_BY(m_lock);  // where the next decodable frame begins
    bool m_waitingForKey GUARDED_BY(m_lock) = true;
    std::optional<int64_t> m_highest GUARDED_BY(m_lock);  // unwrapped
    int64_t m_base GUARDED_BY(m_lock) = 0;
    std::set<int64_t> m_missing GUARDED_BY(m_lock);
    int64_t m_lastReportUs GUARDED_BY(m_lock) = 0;
    uint64_t m_receivedInInterval GUARDED_BY(m_lock) = 0;
    int64_t m_expectedAtLastReport GUARDED_BY(m_lock) = 0;
    Stats m_stats GUARDED_BY(m_lock);
    std::deque<std::pair<int64_t, size_t>> m_recentBytes GUARDED_BY(m_lock);
    std::optional<int64_t> m_lastTransit GUARDED_BY(m_lock);
    double m_jitter GUARDED_BY(m_lock) = 0;
    uint32_t m_lastSr GUARDED_BY(m_lock) = 0;  // middle bits of the last sender report's NTP time
    int64_t m_lastSrArrivalUs GUARDED_BY(m_lock) = -1;

    std::condition_variable m_wake;
    std::deque<Vp8FrameAssembler::Frame> m_toDecode GUARDED_BY(m_lock);
    bool m_stopping GUARDED_BY(m_lock) = false;
    std::thread m_decodeThread;
};

}  // namespace mediakit
