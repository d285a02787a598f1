#pragma once

#include "cvn_platform_mediakit/AudioLevel.h"
#include "cvn_platform_mediakit/AudioMixer.h"
#include "cvn_platform_mediakit/AudioReceiveStream.h"
#include "cvn_platform_mediakit/AudioState.h"

#include "Rtp.h"

#include "cvn_platform_threadsafety/ThreadSafety.h"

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
    bool nextPacket(Slot*& slot, uint16_t& missing) REQUIRES(m_lock);
    bool decodeMore() REQUIRES(m_lock);
    void updateReceptionStats(const rtp::RtpHeader& header, int64_t arrivalUs, int clockRate) REQUIRES(m_lock);
    void maybeSendReport(int64_t nowUs) REQUIRES(m_lock);

    const Config m_config;
    std::shared_ptr<AudioState> m_state;
    std::function<int64_t()> m_clock;
    const std::string m_cname;
    std::map<int, Decoder> m_decoders;
    int m_preferredRate = 48000;

    mutable Utils::Mutex m_lock;
    bool m_started GUARDED_BY(m_lock) = false;
    // Jitter buffer: a packet lives in the slot of its sequence number modulo the slot count.
    std::vector<Slot> m_slots GUARDED_BY(m_lock);
    size_t m_count GUARDED_BY(m_lock) = 0;
    bool m_playing GUARDED_BY(m_lock) = false;
    uint16_t m_nextSequence GUARDED_BY(m_lock) = 0;
    uint16_t m_highestSequence GUARDED_BY(m_lock) = 0;
    bool m_anyPacket GUARDED_BY(m_lock) = false;
    // Decoded audio not yet played.
    std::vector<int16_t> m_pcm GUARDED_BY(m_lock);
    size_t m_pcmStart GUARDED_BY(m_lock) = 0;
    size_t m_pcmEnd GUARDED_BY(m_lock) = 0;
    int m_pcmRate GUARDED_BY(m_lock) = 0;
    size_t m_pcmChannels GUARDED_BY(m_lock) = 1;
    int m_packetMs GUARDED_BY(m_lock) = 20;
    AudioLevel m_level GUARDED_BY(m_lock);
    int m_levelFrames GUARDED_BY(m_lock) = 0;

    // Reception statistics (RFC 3550 appendix A).
    uint16_t m_baseSequence GUARDED_BY(m_lock) = 0;
    uint32_t m_cycles GUARDED_BY(m_lock) = 0;
    uint32_t m_received GUARDED_BY(m_lock) = 0;
    uint32_t m_expectedPrior GUARDED_BY(m_lock) = 0;
    uint32_t m_receivedPrior GUARDED_BY(m_lock) = 0;
    double m_jitter GUARDED_BY(m_lock) = 0;
    int64_t m_lastTransit GUARDED_BY(m_lock) = 0;
    bool m_haveTransit GUARDED_BY(m_lock) = false;
    int m_clockRate GUARDED_BY(m_lock) = 0;
    uint32_t m_lastSr GUARDED_BY(m_lock) = 0;
    int64_t m_lastSrArrivalUs GUARDED_BY(m_lock) = -1;
    int64_t m_nextReportUs GUARDED_BY(m_lock) = -1;
    uint8_t m_report[rtp::kMaxPacket] GUARDED_BY(m_lock);
    Stats m_stats GUARDED_BY(m_lock);
};

}  // namespace mediakit
