/*
 * Turns ARGB pictures into codec blocks, writes them to the attached stream and keeps counts and
 * timings. putImage does the work: it rebuilds the codec when the size changes, feeds it the
 * picture, sends the blocks it yields and flushes at the end of a frame. loadImage and
 * flushLoadedImage split this into a copy and a later encode, so a caller can let go of its pixels
 * in between. Without a stream the picture still goes into the codec, and resendEncededFrame can
 * send it once a stream is attached.
 */
#include "cvn_libviziano/Viziano/Encoder.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/HRClock.h"
#include "cvn_libnode/DP/VZStream.h"
#include "cvn_vzcodec/ScreenEncoder.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <algorithm>
#include <vector>

namespace Viziano {

Encoder::Encoder(std::function<uint64_t()> clock) : m_clock(std::move(clock)) {
    if (!m_clock) m_clock = [] { return Utils::HRClock::msec64(); };
}

Encoder::~Encoder() = default;

void Encoder::sendInfoBlock() {
    std::vector<unsigned char> info;
    m_codec->getInfoBlock(info);
    m_stream->putMeta(info);
}

void Encoder::sendBlocks() {
    int id = 0;
    std::vector<unsigned char> bytes;
    while (m_codec->getBlock(id, bytes)) m_stream->putBlock(id, bytes);
}

void Encoder::flush() {
    if (!m_stream->flushScreen()) return;
    Utils::LockGuard guard(m_statsLock);
    ++m_stats.imagesSent;
}

Encoder::Stats Encoder::stats() const {
    Utils::LockGuard guard(m_statsLock);
    return m_stats;
}

uint32_t Encoder::putImage(const ARGB::ImageView& view, bool endFrame, bool forceOneBlock) {
    if (uint32_t(view.width) != m_width || uint32_t(view.height) != m_height || !m_codec) {
        LOGF(Log::DBG, "Create new VZ encoder %ux%u", unsigned(view.width), unsigned(view.height));
        m_width = uint32_t(view.width);
        m_height = uint32_t(view.height);
        m_codec = vz::createScreenEncoder();
        m_codec->setResolution(view.width, view.height);
        m_codec->setBlockSize(int(kBlockSize));
        // The info block goes out ahead of the new codec's blocks; with no stream yet,
        // resendEncededFrame sends it later.
        if (m_stream) sendInfoBlock();
    }
    // Read after the codec setup, so the time covers encoding, sending and flushing but not the
    // setup.
    const uint64_t started = m_clock();
    m_codec->putImage(reinterpret_cast<const unsigned char*>(view.pixels), view.stride, vz::Rect{});
    {
        Utils::LockGuard guard(m_statsLock);
        ++m_stats.imagesEncoded;
    }
    if (m_stream) {
        // A frame carries at least one block even when nothing changed.
        if (forceOneBlock) m_codec->invalidateOneBlock();
        sendBlocks();
    }
    m_lastFlush = endFrame;
    if (endFrame && m_stream) flush();

    const uint32_t t = uint32_t(m_clock() - started);
    Utils::LockGuard guard(m_statsLock);
    const uint32_t before = m_stats.count;
    m_stats.sum += t;
    ++m_stats.count;
    // Once the window is full, this slot still holds the time from kWindow calls ago. Adding t and
    // taking that old time off keeps sum equal to the last kWindow times, so the slot may be
    // overwritten only after the subtraction.
    uint32_t& slot = m_stats.ring[before % kWindow];
    if (m_stats.count > kWindow) {
        m_stats.sum -= slot;
        m_stats.averageMs = m_stats.sum / kWindow;
    } else {
        m_stats.averageMs = m_stats.sum / m_stats.count;
    }
    slot = t;
    m_stats.lastMs = t;
    if (before == 0) {
        m_stats.minMs = m_stats.maxMs = t;
    } else {
        m_stats.minMs = std::min(m_stats.minMs, t);
        m_stats.maxMs = std::max(m_stats.maxMs, t);
    }
    return m_stats.averageMs;
}

void Encoder::loadImage(const ARGB::ImageView& view) { m_loaded.copyFrom(view); }

uint32_t Encoder::flushLoadedImage(bool forceOneBlock) { return putImage(m_loaded, true, forceOneBlock); }

void Encoder::resendEncededFrame() {
    if (!m_codec || !m_stream) return;
    LOGF(Log::DBG, "Resend encoded frame to stream %p", static_cast<void*>(m_stream));
    m_codec->restartStream();
    sendInfoBlock();
    sendBlocks();
    if (m_lastFlush) flush();
}

}  // namespace Viziano
