#pragma once

#include "cvn_platform_mediakit/AudioState.h"
#include "cvn_platform_mediakit/Call.h"
#include "cvn_platform_mediakit/Transport.h"
#include "cvn_platform_mediakit/VideoCodecs.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace mediakit::testing {

// Two calls joined by a network of our own: what one side sends reaches the other's receiver on the network's
// thread, in order and after the set delay, unless the loss script drops it. Packets of any medium are delivered, so
// the calls' voice streams take part too. Every packet and every delivery answer is kept for the test.
class VideoLoopback {
public:
    struct Packet {
        int from;  // 0 or 1
        bool rtcp;
        std::vector<uint8_t> bytes;
    };
    // Answers true for a packet to drop; it sees every packet once, retransmissions included.
    using LossScript = std::function<bool(const Packet&)>;

    // The calls' clock (microseconds) and wall clock (microseconds since 1970); the steady and the system clock when
    // empty.
    explicit VideoLoopback(std::function<int64_t()> clock = {}, std::function<int64_t()> wallClock = {});
    ~VideoLoopback();

    Call& call(int side) { return *m_calls[side]; }
    // Feeds the side's voice send streams: captured audio goes in through its audio transport.
    AudioState& audioState(int side) { return *m_states[side]; }
    Transport* transport(int side);
    void setLoss(LossScript script);
    // Each packet is delivered once the clock has gone this far past its sending; 0 (the default) delivers at once.
    void setDelay(int64_t us);
    // Waits until every packet sent so far and due by the clock was delivered (bounded by two seconds); false when
    // it was not.
    bool flush();
    std::vector<Packet> sent();
    std::vector<PacketReceiver::DeliveryStatus> answers();

private:
    class SideTransport;
    struct Queued {
        Packet packet;
        int64_t dueUs;
    };
    void run();
    bool frontDue() const;

    std::function<int64_t()> m_clock;
    std::shared_ptr<AudioState> m_states[2];
    std::unique_ptr<Call> m_calls[2];
    std::unique_ptr<SideTransport> m_transports[2];
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Queued> m_queue;
    int64_t m_delayUs = 0;
    std::vector<Packet> m_sent;
    std::vector<PacketReceiver::DeliveryStatus> m_answers;
    LossScript m_loss;
    bool m_busy = false;
    bool m_stop = false;
    std::thread m_thread;
};

// A codec that only frames bytes: each encoded picture is a valid VP8 frame header (a key frame's with its size)
// followed by the frame's counter and filler up to the target rate. Its decoder answers a picture of the size whose
// first luma bytes carry the counter and the key flag, and fails a delta frame before any key frame, or a frame the
// test names.
class NullVideoEncoder final : public VideoEncoder {
public:
    bool InitEncode(const VideoEncoderSettings& settings) override;
    std::optional<EncodedImage> Encode(const VideoFrame& frame, bool forceKeyFrame) override;
    void SetRates(int targetKbps, int framerate) override;

private:
    VideoEncoderSettings m_settings;
    uint32_t m_counter = 0;
};

class NullVideoDecoder final : public VideoDecoder {
public:
    // Frames whose counter the predicate names fail to decode.
    explicit NullVideoDecoder(std::function<bool(uint32_t)> failing = {}) : m_failing(std::move(failing)) {}
    std::shared_ptr<I420Buffer> Decode(const uint8_t* data, size_t size) override;
    static uint32_t ReadCounter(const I420Buffer& picture);
    static bool ReadKey(const I420Buffer& picture);

private:
    std::function<bool(uint32_t)> m_failing;
    int m_width = 0;
    int m_height = 0;
};

}  // namespace mediakit::testing
