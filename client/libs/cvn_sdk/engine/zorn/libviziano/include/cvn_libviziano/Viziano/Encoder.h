#pragma once

#include "cvn_vzcodec/ARGBImage.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace DP {
class VZStream;
}
namespace vz {
class ScreenEncoder;
}

namespace Viziano {

// Turns the presenter's images into the META and coded blocks of its data stream, and times each image.
class Encoder {
public:
    static constexpr uint32_t kBlockSize = 32;
    static constexpr uint32_t kWindow = 100;

    struct Stats {
        uint32_t imagesEncoded = 0;
        uint32_t imagesSent = 0;
        uint32_t minMs = 0;
        uint32_t maxMs = 0;
        uint32_t lastMs = 0;
        uint32_t averageMs = 0;
        uint32_t count = 0;
        uint32_t sum = 0;
        std::array<uint32_t, kWindow> ring{};
    };

    // The clock is in milliseconds; the steady clock without one.
    explicit Encoder(std::function<uint64_t()> clock = {});
    ~Encoder();
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    // Not owned; null detaches.
    void setStream(DP::VZStream* stream) { m_stream = stream; }
    DP::VZStream* stream() const { return m_stream; }
    bool hasCodec() const { return m_codec != nullptr; }

    // The running average encoding time.
    uint32_t putImage(const ARGB::ImageView& view, bool endFrame, bool forceOneBlock);
    void loadImage(const ARGB::ImageView& view);
    uint32_t flushLoadedImage(bool forceOneBlock);
    void resendEncededFrame();

    // Any thread: a copy, since the encoding thread updates them while others read them for the log.
    Stats stats() const;
    uint32_t width() const { return m_width; }
    uint32_t height() const { return m_height; }

private:
    void sendInfoBlock();
    void sendBlocks();
    void flush();

    std::function<uint64_t()> m_clock;
    std::unique_ptr<vz::ScreenEncoder> m_codec;
    DP::VZStream* m_stream = nullptr;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    ARGB::Image m_loaded;
    bool m_lastFlush = false;
    mutable Utils::Mutex m_statsLock;
    Stats m_stats GUARDED_BY(m_statsLock);
};

}  // namespace Viziano
