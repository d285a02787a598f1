#pragma once

#include "cvn_platform_mediakit/AudioFrame.h"
#include "cvn_platform_mediakit/AudioLevel.h"
#include "cvn_platform_mediakit/AudioSendStream.h"
#include "cvn_platform_mediakit/AudioState.h"
#include "cvn_platform_mediakit/PushResampler.h"

#include "Rtp.h"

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
    void applyCodec();
    void sendPacket(bool marker, uint8_t payloadType, uint32_t timestamp, const uint8_t* payload, size_t size);
    void sendEventPacket(uint32_t duration, bool end, bool marker);
    // frameUs: when the block just encoded came in.
    void maybeSendReport(int64_t frameUs);

    mutable std::mutex m_lock;
    Config m_config;
    std::shared_ptr<AudioState> m_state;
    std::function<int64_t()> m_clock;
    std::function<int64_t()> m_wallClock;
    const std::string m_cname;
    std::unique_ptr<AudioEncoder> m_encoder;
    int m_payloadType = -1;
    bool m_started = false;
    bool m_muted = false;
    // Record thread, under m_lock.
    PushResampler m_resampler;
    AudioFrame m_frame;
    std::vector<uint8_t> m_encoded;
    uint8_t m_packet[rtp::kMaxPacket];
    uint16_t m_sequence;
    uint32_t m_timestamp;
    uint32_t m_packetTimestamp = 0;
    bool m_packetOpen = false;
    bool m_marker = true;
    std::array<Event, 16> m_events{};
    size_t m_eventHead = 0;
    size_t m_eventCount = 0;
    bool m_inEvent = false;
    Event m_current;
    uint32_t m_eventTimestamp = 0;
    uint32_t m_eventDuration = 0;
    AudioLevel m_level;
    int m_levelFrames = 0;
    rtp::ReportSchedule m_reports;
    rtp::SentReports m_sentReports;
    Stats m_stats;
};

}  // namespace mediakit
