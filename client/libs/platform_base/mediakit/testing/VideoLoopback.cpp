#include "VideoLoopback.h"

#include "cvn_platform_mediakit/AudioMixer.h"
#include "cvn_platform_mediakit/AudioProcessing.h"
#include "cvn_platform_mediakit/AudioState.h"

#include <chrono>
#include <cstring>

namespace mediakit::testing {

class VideoLoopback::SideTransport final : public Transport {
public:
    SideTransport(VideoLoopback& owner, int side) : m_owner(owner), m_side(side) {}
    bool SendRtp(const uint8_t* packet, size_t length, const PacketOptions&) override {
        return push(false, packet, length);
    }
    bool SendRtcp(const uint8_t* packet, size_t length) override { return push(true, packet, length); }

private:
    bool push(bool rtcp, const uint8_t* packet, size_t length) {
        Packet p{m_side, rtcp, std::vector<uint8_t>(packet, packet + length)};
        {
            std::lock_guard lock(m_owner.m_lock);
            m_owner.m_sent.push_back(p);
            // A lost packet stays in m_sent and the sender still hears success. The script runs
            // with m_lock held.
            if (m_owner.m_loss && m_owner.m_loss(p)) return true;
            // The delay is fixed at sending, so setDelay() affects later packets only. With 50000
            // us, a packet sent at 1000000 is due at 1050000.
            const int64_t due = m_owner.m_clock() + m_owner.m_delayUs;
            m_owner.m_queue.push_back({std::move(p), due});
        }
        m_owner.m_wake.notify_all();
        return true;
    }
    VideoLoopback& m_owner;
    const int m_side;
};

VideoLoopback::VideoLoopback(std::function<int64_t()> clock, std::function<int64_t()> wallClock)
    : m_clock(std::move(clock)) {
    if (!m_clock)
        m_clock = [] {
            return std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
    // One audio processing object serves both sides and every loopback in the process.
    static const std::shared_ptr<AudioProcessing> apm = AudioProcessingBuilder().Create();
    for (int side = 0; side < 2; ++side) {
        CallConfig config;
        m_states[side] = AudioState::Create({std::make_shared<AudioMixer>(), apm, nullptr});
        config.audio_state = m_states[side];
        config.clock = m_clock;
        config.wall_clock = wallClock;
        m_calls[side] = Call::Create(config);
        m_transports[side] = std::make_unique<SideTransport>(*this, side);
    }
    // Started last, because run() uses the calls made above.
    m_thread = std::thread([this] { run(); });
}

VideoLoopback::~VideoLoopback() {
    {
        std::lock_guard lock(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    // The thread must end before the calls go, as it may be delivering into one. Packets still
    // queued are dropped.
    m_thread.join();
    // Streams made by the test are destroyed by their calls.
    m_calls[0].reset();
    m_calls[1].reset();
}

Transport* VideoLoopback::transport(int side) { return m_transports[side].get(); }

void VideoLoopback::setLoss(LossScript script) {
    std::lock_guard lock(m_lock);
    m_loss = std::move(script);
}

void VideoLoopback::setDelay(int64_t us) {
    std::lock_guard lock(m_lock);
    m_delayUs = us;
}

// Needs m_lock held. Only the front counts, so a packet with a shorter delay waits behind an
// earlier one.
bool VideoLoopback::frontDue() const { return !m_queue.empty() && m_queue.front().dueUs <= m_clock(); }

bool VideoLoopback::flush() {
    // The clock may have moved on without a word: the network looks again at what it holds.
    m_wake.notify_all();
    std::unique_lock lock(m_lock);
    // Gives up with false after two seconds of real time. m_busy covers the packet already off the
    // queue but still being delivered; packets not yet due are not waited for.
    return m_wake.wait_for(lock, std::chrono::seconds(2), [this] { return !frontDue() && !m_busy; });
}

std::vector<VideoLoopback::Packet> VideoLoopback::sent() {
    std::lock_guard lock(m_lock);
    return m_sent;
}

std::vector<PacketReceiver::DeliveryStatus> VideoLoopback::answers() {
    std::lock_guard lock(m_lock);
    return m_answers;
}

void VideoLoopback::run() {
    std::unique_lock lock(m_lock);
    for (;;) {
        // Held packets are looked at again when a flush says the clock moved, or after a millisecond.
        if (!m_queue.empty() && !frontDue())
            m_wake.wait_for(lock, std::chrono::milliseconds(1), [this] { return m_stop || frontDue(); });
        else
            m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        if (m_stop) return;
        // The wait may have ended by its timeout, or for a packet that is not due yet.
        if (!frontDue()) continue;
        Packet p = std::move(m_queue.front().packet);
        m_queue.pop_front();
        m_busy = true;
        // Unlocked for the delivery, since the receiving call may send in reply and push() takes
        // the same lock.
        lock.unlock();
        const auto answer = m_calls[1 - p.from]->Receiver()->DeliverPacket(
            MediaType::ANY, CopyOnWriteBuffer(p.bytes.data(), p.bytes.size()), -1);
        lock.lock();
        m_answers.push_back(answer);
        m_busy = false;
        m_wake.notify_all();
    }
}

bool NullVideoEncoder::InitEncode(const VideoEncoderSettings& settings) {
    // Sizes must fit the 14 bits the decoder reads back, at most 16383.
    if (settings.width <= 0 || settings.height <= 0 || settings.width > 0x3FFF || settings.height > 0x3FFF)
        return false;
    m_settings = settings;
    return true;
}

void NullVideoEncoder::SetRates(int targetKbps, int framerate) {
    m_settings.target_kbps = targetKbps;
    m_settings.max_framerate = framerate;
}

std::optional<EncodedImage> NullVideoEncoder::Encode(const VideoFrame& frame, bool forceKeyFrame) {
    EncodedImage image;
    image.key_frame = forceKeyFrame || m_counter == 0;
    const int fps = m_settings.max_framerate > 0 ? m_settings.max_framerate : 30;
    // The target rate spread over the frames: 300 kbps at 30 fps gives 1250 bytes. The floor of 32
    // leaves room for the 14 bytes written below.
    const size_t size = std::max<size_t>(32, size_t(m_settings.target_kbps) * 1000 / 8 / size_t(fps));
    image.data.assign(size, 0x5A);
    // The frame tag: bit 0 clear for a key frame, shown, with a first partition of the rest.
    const uint32_t partition = uint32_t(size - 10);
    // For 1250 bytes the partition is 1240, so a key frame's tag is 0x9B10, stored low byte first.
    const uint32_t tag = (image.key_frame ? 0u : 1u) | 1u << 4 | (partition & 0x7FFFF) << 5;
    image.data[0] = uint8_t(tag);
    image.data[1] = uint8_t(tag >> 8);
    image.data[2] = uint8_t(tag >> 16);
    image.data[3] = 0x9d;
    image.data[4] = 0x01;
    image.data[5] = 0x2a;
    image.data[6] = uint8_t(m_settings.width);
    image.data[7] = uint8_t(m_settings.width >> 8);
    image.data[8] = uint8_t(m_settings.height);
    image.data[9] = uint8_t(m_settings.height >> 8);
    // Low byte first, in key and delta frames alike.
    for (int i = 0; i < 4; ++i) image.data[10 + i] = uint8_t(m_counter >> (8 * i));
    ++m_counter;
    image.rtp_timestamp = frame.rtp_timestamp;
    image.width = m_settings.width;
    image.height = m_settings.height;
    return image;
}

std::shared_ptr<I420Buffer> NullVideoDecoder::Decode(const uint8_t* data, size_t size) {
    if (data == nullptr || size < 14) return nullptr;
    const bool key = (data[0] & 1) == 0;
    if (key) {
        if (data[3] != 0x9d || data[4] != 0x01 || data[5] != 0x2a) return nullptr;
        // Delta frames reuse the size kept from the last key frame.
        m_width = (data[6] | data[7] << 8) & 0x3FFF;
        m_height = (data[8] | data[9] << 8) & 0x3FFF;
    }
    if (m_width <= 0 || m_height <= 0) return nullptr;
    uint32_t counter = 0;
    for (int i = 0; i < 4; ++i) counter |= uint32_t(data[10 + i]) << (8 * i);
    // Asked after the size is taken over, so a key frame made to fail still changes it.
    if (m_failing && m_failing(counter)) return nullptr;
    auto picture = I420Buffer::Create(m_width, m_height);
    picture->SetBlack();
    // The first four luma samples hold the counter and the fifth the key mark; a narrower picture
    // stays black.
    if (m_width >= 5) {
        std::memcpy(picture->MutableDataY(), &counter, 4);
        picture->MutableDataY()[4] = key ? 1 : 0;
    }
    return picture;
}

// A picture too narrow for the marks reads as 0, the same as the first frame.
uint32_t NullVideoDecoder::ReadCounter(const I420Buffer& picture) {
    uint32_t counter = 0;
    if (picture.width() >= 5) std::memcpy(&counter, picture.DataY(), 4);
    return counter;
}

bool NullVideoDecoder::ReadKey(const I420Buffer& picture) { return picture.width() >= 5 && picture.DataY()[4] == 1; }

}  // namespace mediakit::testing
