#pragma once

#include "cvn_platform_mediakit/AudioFrame.h"
#include "cvn_platform_mediakit/AudioLevel.h"
#include "cvn_platform_mediakit/AudioSendStream.h"
#include "cvn_platform_mediakit/AudioState.h"
#include "cvn_platform_mediakit/PushResampler.h"

#include "Rtp.h"

#include "cvn_platform_threadsafety/ThreadSafety.h"

#include <array>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace mediakit {

// Encodes the call's processed capture into RTP on the record thread, with RFC 4733 events in place of the audio
// while one is being sent, and a sender report with the call's CNAME on the RTCP schedule.
class AudioSendStreamImpl final : public AudioSendStream, public AudioSender {
public:
    // clock times the reports on the call's steady clock; wallClock (microseconds since 1970) gives them their NTP
    // time.
    AudioSendStreamImpl(const Config& config, std::shared_ptr<AudioState> state, std::function<int64_t()> clock,
                        std::function<int64_t()> wallClock, std::string cname);
    ~AudioSendStreamImpl() override;

    const Config& GetConfig() const override { return m_config; }
    void Reconfigure(const Config& config) override;
    void Start() override;
    void Stop() override;
    void SetMuted(bool muted) override;
    bool SendTelephoneEvent(int payloadType, int payloadFrequency, int event, int durationMs) override;
    Stats GetStats() const override;

    void SendAudioData(const AudioFrame& frame) override;
    // A report block of the remote side about this stream, arrived at arrivalUs; the delivering thread.
    void OnReportBlock(const rtp::ReportBlock& block, int64_t arrivalUs);
    uint32_t ssrc() const;

private:
    struct Event {
        int payloadType = 0;
        int frequency = 0;
        int event = 0;
        int durationMs = 0;
    };
    void applyCodec() REQUIRES(m_lock);
    void sendPacket(bool marker, uint8_t payloadType, uint32_t timestamp, const uint8_t* payload, size_t size)
        REQUIRES(m_lock);
    void sendEventPacket(uint32_t duration, bool end, bool marker) REQUIRES(m_lock);
    // frameUs: when the block just encoded came in.
    void maybeSendReport(int64_t frameUs) REQUIRES(m_lock);

    mutable Utils::Mutex m_lock;
    Config m_config GUARDED_BY(m_lock);
    std::shared_ptr<AudioState> m_state;
    std::function<int64_t()> m_clock;
    std::function<int64_t()> m_wallClock;
    const std::string m_cname;
    std::unique_ptr<AudioEncoder> m_encoder GUARDED_BY(m_lock);
    int m_payloadType GUARDED_BY(m_lock) = -1;
    bool m_started GUARDED_BY(m_lock) = false;
    bool m_muted GUARDED_BY(m_lock) = false;
    // Record thread, under m_lock.
    PushResampler m_resampler GUARDED_BY(m_lock);
    AudioFrame m_frame GUARDED_BY(m_lock);
    std::vector<uint8_t> m_encoded GUARDED_BY(m_lock);
    uint8_t m_packet[rtp::kMaxPacket] GUARDED_BY(m_lock);
    uint16_t m_sequence GUARDED_BY(m_lock);
    uint32_t m_timestamp GUARDED_BY(m_lock);
    uint32_t m_packetTimestamp GUARDED_BY(m_lock) = 0;
    bool m_packetOpen GUARDED_BY(m_lock) = false;
    bool m_marker GUARDED_BY(m_lock) = true;
    std::array<Event, 16> m_events GUARDED_BY(m_lock){};
    size_t m_eventHead GUARDED_BY(m_lock) = 0;
    size_t m_eventCount GUARDED_BY(m_lock) = 0;
    bool m_inEvent GUARDED_BY(m_lock) = false;
    Event m_current GUARDED_BY(m_lock);
    uint32_t m_eventTimestamp GUARDED_BY(m_lock) = 0;
    uint32_t m_eventDuration GUARDED_BY(m_lock) = 0;
    AudioLevel m_level GUARDED_BY(m_lock);
    int m_levelFrames GUARDED_BY(m_lock) = 0;
    rtp::ReportSchedule m_reports GUARDED_BY(m_lock);
    rtp::SentReports m_sentReports GUARDED_BY(m_lock);
    Stats m_stats GUARDED_BY(m_lock);
};

}  // namespace mediakit
