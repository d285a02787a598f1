#pragma once

#include "Rtp.h"

#include "cvn_platform_mediakit/RtpH264.h"
#include "cvn_platform_mediakit/RtpVp8.h"
#include "cvn_platform_mediakit/RtpVp9.h"
#include "cvn_platform_mediakit/VideoStreams.h"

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
    rtp::ReportBlock reportBlockLocked(int64_t nowUs);

    const Config m_config;
    const std::function<int64_t()> m_clock;
    const std::string m_cname;
    std::unique_ptr<VideoDecoder> m_decoder;  // the decoding thread only

    std::mutex m_lock;  // guards everything below; never held while the transport or the renderer is called
    bool m_started = false;
    Vp8FrameAssembler m_assembler;                           // VP8
    H264FrameAssembler m_h264;                               // H.264
    Vp9FrameAssembler m_vp9;                                 // VP9
    std::map<int64_t, Vp8FrameAssembler::Frame> m_complete;  // complete frames by first unwrapped sequence number
    std::optional<int64_t> m_nextSeq;                        // where the next decodable frame begins
    bool m_waitingForKey = true;
    std::optional<int64_t> m_highest;  // unwrapped
    int64_t m_base = 0;
    std::set<int64_t> m_missing;
    int64_t m_lastReportUs = 0;
    uint64_t m_receivedInInterval = 0;
    int64_t m_expectedAtLastReport = 0;
    Stats m_stats;
    std::deque<std::pair<int64_t, size_t>> m_recentBytes;
    std::optional<int64_t> m_lastTransit;
    double m_jitter = 0;
    uint32_t m_lastSr = 0;  // middle bits of the last sender report's NTP time
    int64_t m_lastSrArrivalUs = -1;

    std::condition_variable m_wake;
    std::deque<Vp8FrameAssembler::Frame> m_toDecode;
    bool m_stopping = false;
    std::thread m_decodeThread;
};

}  // namespace mediakit
