/*
 * Implements an audio call that owns its send and receive streams and routes incoming packets to
 * them by SSRC. Streams are built from the config's shared audio state and clock and handed out as
 * raw pointers, valid until they are destroyed through the call or the call itself goes.
 * DeliverPacket passes RTP to one receive stream and spreads RTCP reports over the receive and
 * send streams. One lock guards both lists and is held during delivery, so a stream cannot vanish
 * while it handles a packet.
 */
#include "cvn_platform_mediakit/Call.h"

#include "AudioReceiveStreamImpl.h"
#include "AudioSendStreamImpl.h"
#include "Rtp.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

namespace mediakit {

namespace {

class NullEventLog final : public RtcEventLog {};

class CallImpl final : public Call, public PacketReceiver {
public:
    explicit CallImpl(const CallConfig& config) : m_config(config) {
        // Without a clock in the config, the steady clock in microseconds stands in; it does not
        // jump when the system time is changed.
        if (!m_config.clock)
            m_config.clock = [] {
                return std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                    .count();
            };
    }

    ~CallImpl() override {
        // Streams leave the mixer and the transport before the audio state can go.
        std::lock_guard<std::mutex> guard(m_lock);
        m_sendStreams.clear();
        m_receiveStreams.clear();
    }

    AudioSendStream* CreateAudioSendStream(const AudioSendStream::Config& config) override {
        auto stream = std::make_unique<AudioSendStreamImpl>(config, m_config.audio_state, m_config.clock);
        std::lock_guard<std::mutex> guard(m_lock);
        m_sendStreams.push_back(std::move(stream));
        return m_sendStreams.back().get();
    }

    void DestroyAudioSendStream(AudioSendStream* stream) override {
        // Declared outside the locked block, so the stream's destructor runs after m_lock is
        // released and does not hold up delivery. A pointer that is not in the list, null
        // included, is ignored.
        std::unique_ptr<AudioSendStreamImpl> gone;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            auto it = std::find_if(m_sendStreams.begin(), m_sendStreams.end(),
                                   [stream](const auto& s) { return s.get() == stream; });
            if (it == m_sendStreams.end()) return;
            gone = std::move(*it);
            m_sendStreams.erase(it);
        }
    }

    AudioReceiveStream* CreateAudioReceiveStream(const AudioReceiveStream::Config& config) override {
        auto stream = std::make_unique<AudioReceiveStreamImpl>(config, m_config.audio_state, m_config.clock);
        std::lock_guard<std::mutex> guard(m_lock);
        m_receiveStreams.push_back(std::move(stream));
        return m_receiveStreams.back().get();
    }

    void DestroyAudioReceiveStream(AudioReceiveStream* stream) override {
        // Once erased under the lock the stream can get no further packet, so it can be torn down
        // unlocked here.
        std::unique_ptr<AudioReceiveStreamImpl> gone;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            auto it = std::find_if(m_receiveStreams.begin(), m_receiveStreams.end(),
                                   [stream](const auto& s) { return s.get() == stream; });
            if (it == m_receiveStreams.end()) return;
            gone = std::move(*it);
            m_receiveStreams.erase(it);
        }
    }

    PacketReceiver* Receiver() override { return this; }

    DeliveryStatus DeliverPacket(MediaType mediaType, CopyOnWriteBuffer packet, int64_t packetTimeUs) override {
        if (mediaType != MediaType::AUDIO && mediaType != MediaType::ANY) return DELIVERY_UNKNOWN_SSRC;
        // A negative packet time means the arrival time is not known, and the call's clock
        // supplies it.
        const int64_t now = packetTimeUs >= 0 ? packetTimeUs : m_config.clock();
        const uint8_t* data = packet.cdata();
        const size_t size = packet.size();
        if (data == nullptr || size == 0) return DELIVERY_PACKET_ERROR;
        std::lock_guard<std::mutex> guard(m_lock);
        if (rtp::IsRtcp(data, size)) {
            rtp::RtcpVisitor visitor;
            visitor.onSenderInfo = [&](uint32_t sender, const rtp::SenderInfo& info) {
                for (auto& s : m_receiveStreams)
                    if (s->remoteSsrc() == sender) s->OnSenderInfo(info, now);
            };
            visitor.onReportBlock = [&](uint32_t, const rtp::ReportBlock& block) {
                // Matched by the stream the block reports on, not by the reporter's SSRC, which is
                // left unnamed above.
                for (auto& s : m_sendStreams)
                    if (s->ssrc() == block.ssrc) s->OnReportBlock(block);
            };
            // RTCP that parses counts as delivered even when no stream matches its SSRCs.
            return rtp::ParseRtcp(data, size, visitor) ? DELIVERY_OK : DELIVERY_PACKET_ERROR;
        }
        rtp::RtpHeader header;
        // The payload bound equals the size of a jitter buffer slot's data array in the receive
        // stream.
        if (!rtp::ParseRtp(data, size, header) || header.payloadSize > rtp::kMaxPacket) return DELIVERY_PACKET_ERROR;
        // The first stream with the packet's remote SSRC takes it, so of two streams sharing an
        // SSRC only the earlier one gets audio, while both get the sender info above.
        for (auto& s : m_receiveStreams) {
            if (s->remoteSsrc() != header.ssrc) continue;
            s->OnRtpPacket(header, data, now);
            return DELIVERY_OK;
        }
        return DELIVERY_UNKNOWN_SSRC;
    }

private:
    CallConfig m_config;
    // Guards the stream lists; held while a packet is handed to a stream.
    std::mutex m_lock;
    std::vector<std::unique_ptr<AudioSendStreamImpl>> m_sendStreams;
    std::vector<std::unique_ptr<AudioReceiveStreamImpl>> m_receiveStreams;
};

class CallFactoryImpl final : public CallFactory {
public:
    std::unique_ptr<Call> CreateCall(const CallConfig& config) override { return Call::Create(config); }
};

}  // namespace

std::unique_ptr<RtcEventLog> RtcEventLog::CreateNull() { return std::make_unique<NullEventLog>(); }

std::unique_ptr<Call> Call::Create(const CallConfig& config) {
    // The streams are built around the audio state, so a config without one yields null instead of
    // a call.
    if (!config.audio_state) return nullptr;
    return std::make_unique<CallImpl>(config);
}

std::unique_ptr<CallFactory> CreateCallFactory() { return std::make_unique<CallFactoryImpl>(); }

}  // namespace mediakit
