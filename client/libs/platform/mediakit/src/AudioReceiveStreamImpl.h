#pragma once

#include "cvn_platform_mediakit/AudioLevel.h"
#include "cvn_platform_mediakit/AudioMixer.h"
#include "cvn_platform_mediakit/AudioReceiveStream.h"
#include "cvn_platform_mediakit/AudioState.h"

#include "Rtp.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace mediakit {

// Buffers the remote side's packets in sequence order and decodes them as the mixer asks for 10 ms blocks; sends a
// receiver report with the call's CNAME every few seconds.
class AudioReceiveStreamImpl final : public AudioReceiveStream, public AudioMixer::Source {
public:
    AudioReceiveStreamImpl(const Config& config, std::shared_ptr<AudioState> state, std::function<int64_t()> clock,
                           std::string cname);
    ~AudioReceiveStreamImpl() override;

    void Start() override;
    void Stop() override;
    Stats GetStats() const override;

    // The delivering thread.
    void OnRtpPacket(const rtp::RtpHeader& header, const uint8_t* packet, int64_t arrivalUs);
    void OnSenderInfo(const rtp::SenderInfo& info, int64_t arrivalUs);
    uint32_t remoteSsrc() const { return m_config.rtp.remote_ssrc; }

    // Playout thread, from the mixer.
    AudioFrameInfo GetAudioFrameWithInfo(int sampleRateHz, AudioFrame* frame) override;
    int PreferredSampleRate() const override;

private:
    struct Slot {
        bool used = false;
        uint16_t sequence = 0;
        uint8_t payloadType = 0;
        uint16_t size = 0;
        uint8_t data[rtp::kMaxPacket];
    };
    struct Decoder {
        std::unique_ptr<AudioDecoder> decoder;
        int clockRate = 0;
    };
    // The next packet in turn, or the nearest after it with the count of those missing between.
    bool nextPacket(Slot*& slot, uint16_t& missing);
    bool decodeMore();
    void updateReceptionStats(const rtp::RtpHeader& header, int64_t arrivalUs, int clockRate);
    void maybeSendReport(int64_t nowUs);

    const Config m_config;
    std::shared_ptr<AudioState> m_state;
    std::function<int64_t()> m_clock;
    const std::string m_cname;
    std::map<int, Decoder> m_decoders;
    int m_preferredRate = 48000;

    mutable std::mutex m_lock;
    bool m_started = false;
    // Jitter buffer: a packet lives in the slot of its sequence number modulo the slot count.
    std::vector<Slot> m_slots;
    size_t m_count = 0;
    bool m_playing = false;
    uint16_t m_nextSequence = 0;
    uint16_t m_highestSequence = 0;
    bool m_anyPacket = false;
    // Decoded audio not yet played.
    std::vector<int16_t> m_pcm;
    size_t m_pcmStart = 0;
    size_t m_pcmEnd = 0;
    int m_pcmRate = 0;
    size_t m_pcmChannels = 1;
    int m_packetMs = 20;
    AudioLevel m_level;
    int m_levelFrames = 0;

    // Reception statistics (RFC 3550 appendix A).
    uint16_t m_baseSequence = 0;
    uint32_t m_cycles = 0;
    uint32_t m_received = 0;
    uint32_t m_expectedPrior = 0;
    uint32_t m_receivedPrior = 0;
    double m_jitter = 0;
    int64_t m_lastTransit = 0;
    bool m_haveTransit = false;
    int m_clockRate = 0;
    uint32_t m_lastSr = 0;
    int64_t m_lastSrArrivalUs = -1;
    int64_t m_nextReportUs = -1;
    uint8_t m_report[rtp::kMaxPacket];
    Stats m_stats;
};

}  // namespace mediakit
