/*
 * Owns a call's audio and video streams and routes each incoming packet to the ones it concerns.
 * Streams are built outside the call's lock, added to their list under it, and given to the caller
 * as bare pointers that hold until the matching Destroy call or the end of the call. Delivery
 * tells RTCP from RTP, then matches by SSRC while holding the same lock, so a stream cannot vanish
 * while it is being given a packet. All streams share the call's clocks and CNAME.
 */
#include "cvn_platform_mediakit/Call.h"

#include "AudioReceiveStreamImpl.h"
#include "AudioSendStreamImpl.h"
#include "Rtp.h"
#include "VideoReceiveStreamImpl.h"
#include "VideoSendStreamImpl.h"

#include "cvn_platform_mediakit/RtcpFeedback.h"

#include "cvn_platform_threadsafety/ThreadSafety.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace mediakit {

namespace {

class NullEventLog final : public RtcEventLog {};

class CallImpl final : public Call, public PacketReceiver {
public:
    // Fills in the clocks the caller left out. The steady clock never jumps, which suits intervals
    // and arrival times; the system clock counts from 1970 and gives sender reports their NTP
    // time. After this m_config is only read, so it needs no lock.
    explicit CallImpl(const CallConfig& config) : m_config(config), m_cname(rtp::MakeCname()) {
        if (!m_config.clock)
            m_config.clock = [] {
                return std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                    .count();
            };
        if (!m_config.wall_clock)
            m_config.wall_clock = [] {
                return std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                    .count();
            };
    }

    ~CallImpl() override {
        // Streams leave the mixer and the transport before the audio state can go.
        Utils::LockGuard guard(m_lock);
        m_sendStreams.clear();
        m_receiveStreams.clear();
        m_videoSendStreams.clear();
        m_videoReceiveStreams.clear();
    }

    // Works on a copy of the stored sequence numbers so that the stream can be built without
    // holding up packet delivery. A configuration the stream finds invalid gives null and leaves
    // the list as it was.
    VideoSendStream* CreateVideoSendStream(VideoSendStream::Config config) override {
        std::map<uint32_t, uint16_t> sequences;
        {
            Utils::LockGuard guard(m_lock);
            sequences = m_videoSequences;
        }
        auto stream = std::make_unique<VideoSendStreamImpl>(std::move(config), m_config.clock, m_config.wall_clock,
                                                            m_cname, sequences);
        if (!stream->valid()) return nullptr;
        Utils::LockGuard guard(m_lock);
        m_videoSendStreams.push_back(std::move(stream));
        return m_videoSendStreams.back().get();
    }

    void DestroyVideoSendStream(VideoSendStream* stream) override {
        std::unique_ptr<VideoSendStreamImpl> gone;  // destroyed after the lock is let go
        Utils::LockGuard guard(m_lock);
        gone = take(m_videoSendStreams, stream);
        if (!gone) return;
        // Stored under the lock that took the stream out. If an SSRC was to send number 501 next,
        // a stream created later is handed 501 for it.
        for (const auto& [ssrc, next] : gone->NextSequences()) m_videoSequences[ssrc] = next;
    }

    VideoReceiveStream* CreateVideoReceiveStream(VideoReceiveStream::Config config) override {
        auto stream = std::make_unique<VideoReceiveStreamImpl>(std::move(config), m_config.clock, m_cname);
        if (!stream->valid()) return nullptr;
        Utils::LockGuard guard(m_lock);
        m_videoReceiveStreams.push_back(std::move(stream));
        return m_videoReceiveStreams.back().get();
    }

    void DestroyVideoReceiveStream(VideoReceiveStream* stream) override {
        // Declared before the guard: locals are destroyed in reverse order, so the lock is
        // released before the stream is destroyed.
        std::unique_ptr<VideoReceiveStreamImpl> gone;
        Utils::LockGuard guard(m_lock);
        gone = take(m_videoReceiveStreams, stream);
    }

    // The new stream takes no capture until its Start. Unlike the video streams it is not checked
    // for validity: without a usable codec it exists but sends nothing.
    AudioSendStream* CreateAudioSendStream(const AudioSendStream::Config& config) override {
        auto stream = std::make_unique<AudioSendStreamImpl>(config, m_config.audio_state, m_config.clock,
                                                            m_config.wall_clock, m_cname);
        Utils::LockGuard guard(m_lock);
        m_sendStreams.push_back(std::move(stream));
        return m_sendStreams.back().get();
    }

    void DestroyAudioSendStream(AudioSendStream* stream) override {
        // Destroying an audio sender waits for the record block in progress. Declared ahead of the
        // guard, it does so after m_lock is released, and packets are not held up meanwhile.
        std::unique_ptr<AudioSendStreamImpl> gone;
        Utils::LockGuard guard(m_lock);
        gone = take(m_sendStreams, stream);
    }

    AudioReceiveStream* CreateAudioReceiveStream(const AudioReceiveStream::Config& config) override {
        auto stream = std::make_unique<AudioReceiveStreamImpl>(config, m_config.audio_state, m_config.clock, m_cname);
        Utils::LockGuard guard(m_lock);
        m_receiveStreams.push_back(std::move(stream));
        return m_receiveStreams.back().get();
    }

    void DestroyAudioReceiveStream(AudioReceiveStream* stream) override {
        std::unique_ptr<AudioReceiveStreamImpl> gone;
        Utils::LockGuard guard(m_lock);
        gone = take(m_receiveStreams, stream);
    }

    PacketReceiver* Receiver() override { return this; }

    // Runs on the delivering thread. Reports an error for an empty or malformed packet, and an
    // unknown SSRC when no stream of the permitted kind receives it.
    DeliveryStatus DeliverPacket(MediaType mediaType, CopyOnWriteBuffer packet, int64_t packetTimeUs) override {
        if (mediaType == MediaType::DATA) return DELIVERY_UNKNOWN_SSRC;
        // AUDIO rules out the video streams and VIDEO the audio streams; any other type left after
        // the check above tries both.
        const bool audio = mediaType != MediaType::VIDEO;
        const bool video = mediaType != MediaType::AUDIO;
        // A negative time means the caller has none, so arrival is taken as now. A time that is
        // given must be on the call's clock, since the streams compare the two.
        const int64_t now = packetTimeUs >= 0 ? packetTimeUs : m_config.clock();
        const uint8_t* data = packet.cdata();
        const size_t size = packet.size();
        if (data == nullptr || size == 0) return DELIVERY_PACKET_ERROR;
        Utils::LockGuard guard(m_lock);
        if (rtp::IsRtcp(data, size)) {
            // The callbacks run inside ParseRtcp below, on this thread and with m_lock still held,
            // which is why they can capture by reference and walk the lists.
            rtp::RtcpVisitor visitor;
            // A sender report describes the remote side's stream, so it is matched with the SSRC
            // that our receivers listen to.
            visitor.onSenderInfo = [&](uint32_t sender, const rtp::SenderInfo& info) REQUIRES(m_lock) {
                if (audio)
                    for (auto& s : m_receiveStreams)
                        if (s->remoteSsrc() == sender) s->OnSenderInfo(info, now);
                if (video)
                    for (auto& s : m_videoReceiveStreams)
                        if (s->remoteSsrc() == sender) s->OnSenderInfo(info, now);
            };
            // A report block describes what the remote side received from us, so it is matched
            // with the SSRCs of our own senders.
            visitor.onReportBlock = [&](uint32_t, const rtp::ReportBlock& block) REQUIRES(m_lock) {
                if (audio)
                    for (auto& s : m_sendStreams)
                        if (s->ssrc() == block.ssrc) s->OnReportBlock(block, now);
                if (video)
                    for (auto& s : m_videoSendStreams)
                        if (s->HasSsrc(block.ssrc)) s->OnReportBlock(block, now);
            };
            // Nothing of a malformed compound is acted on: both readings must take it.
            const std::optional<RtcpFeedback> feedback = ParseRtcpFeedback(data, size);
            if (!feedback) return DELIVERY_PACKET_ERROR;
            if (!rtp::ParseRtcp(data, size, visitor)) return DELIVERY_PACKET_ERROR;
            // Feedback goes whole to each video sender, with no matching by SSRC here. It comes
            // last, once both readings have accepted the packet.
            if (video)
                for (auto& s : m_videoSendStreams) s->OnFeedback(*feedback);
            return DELIVERY_OK;
        }
        rtp::RtpHeader header;
        // The size limit matters to the audio receiver, whose jitter buffer slots hold kMaxPacket
        // bytes of data each.
        if (!rtp::ParseRtp(data, size, header) || header.payloadSize > rtp::kMaxPacket) return DELIVERY_PACKET_ERROR;
        // The first stream with the SSRC gets the packet and the search ends. Audio is tried
        // first, so it wins if a video stream has the same SSRC.
        if (audio)
            for (auto& s : m_receiveStreams) {
                if (s->remoteSsrc() != header.ssrc) continue;
                s->OnRtpPacket(header, data, now);
                return DELIVERY_OK;
            }
        if (video)
            for (auto& s : m_videoReceiveStreams) {
                if (s->remoteSsrc() != header.ssrc) continue;
                s->OnRtpPacket(header, data, size, now);
                return DELIVERY_OK;
            }
        return DELIVERY_UNKNOWN_SSRC;
    }

private:
    // The stream taken out of its list, for the caller to destroy after it lets go of the lock.
    template <class List, class Stream>
    static typename List::value_type take(List& list, Stream* stream) {
        // Only addresses are compared and the given pointer is never followed, so null or a stream
        // already taken out simply finds nothing.
        auto it = std::find_if(list.begin(), list.end(), [stream](const auto& s) { return s.get() == stream; });
        if (it == list.end()) return nullptr;
        // Moved out before the erase, which would otherwise destroy the stream while the lock is
        // held.
        typename List::value_type gone = std::move(*it);
        list.erase(it);
        return gone;
    }

    CallConfig m_config;
    // One for all the call's streams, so that a receiver knows its voice and video come from one sender.
    const std::string m_cname;
    // Guards the stream lists; held while a packet is handed to a stream.
    Utils::Mutex m_lock;
    std::vector<std::unique_ptr<AudioSendStreamImpl>> m_sendStreams GUARDED_BY(m_lock);
    std::vector<std::unique_ptr<AudioReceiveStreamImpl>> m_receiveStreams GUARDED_BY(m_lock);
    std::vector<std::unique_ptr<VideoSendStreamImpl>> m_videoSendStreams GUARDED_BY(m_lock);
    std::vector<std::unique_ptr<VideoReceiveStreamImpl>> m_videoReceiveStreams GUARDED_BY(m_lock);
    // Where each video SSRC's numbering stopped: a camera stopped and started again keeps its SSRC and the call's
    // keys, and an SRTP receiver drops the numbers it has seen as replays.
    std::map<uint32_t, uint16_t> m_videoSequences GUARDED_BY(m_lock);
};

class CallFactoryImpl final : public CallFactory {
public:
    std::unique_ptr<Call> CreateCall(const CallConfig& config) override { return Call::Create(config); }
};

}  // namespace

std::unique_ptr<RtcEventLog> RtcEventLog::CreateNull() { return std::make_unique<NullEventLog>(); }

std::unique_ptr<Call> Call::Create(const CallConfig& config) {
    // The audio streams use the state without checking it, even when stopped, so a call is not
    // made without one.
    if (!config.audio_state) return nullptr;
    return std::make_unique<CallImpl>(config);
}

std::unique_ptr<CallFactory> CreateCallFactory() { return std::make_unique<CallFactoryImpl>(); }

}  // namespace mediakit
