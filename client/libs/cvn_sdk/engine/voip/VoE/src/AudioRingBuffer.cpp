/*
 * Queues fixed-size audio elements in a kit ring buffer, which a writer fills and a reader drains
 * in whole blocks. Everything rests on init(), which sizes the storage and sets the per-call limit
 * that putData() and getData() both check. A read without a destination lands in a scratch block
 * owned by the buffer. Both blocks only grow over repeated init() calls and go back to the heap in
 * release().
 */
#include "cvn_voe/AudioRingBuffer.h"

#include "cvn_common/Log/Logger.h"

#include <cstdlib>

namespace vz::VoE {

namespace {

// The largest sample count of one kit audio frame.
constexpr unsigned kMaxFrameSamples = 7680;

// Rounds up because the kit's ring takes only power-of-two element counts: 480 gives 512, while 0
// and 1 both give 1. The loop stops at 2^30, before the shift could overflow.
unsigned powerOfTwoAtLeast(unsigned n) {
    unsigned c = 1;
    while (c < n && c < (1u << 30)) c <<= 1;
    return c;
}

// When realloc fails the old block is still valid, so pointer and size change only after success.
bool grow(void*& memory, unsigned& size, unsigned wanted) {
    if (size >= wanted) return true;
    void* bigger = std::realloc(memory, wanted);
    if (bigger == nullptr) {
        LOGF(::Log::PNC, "AudioRingBuffer::init() failed to allocate memory (%u)", wanted);
        return false;
    }
    memory = bigger;
    size = wanted;
    return true;
}

}  // namespace

AudioRingBuffer::~AudioRingBuffer() { release(); }

bool AudioRingBuffer::init(unsigned elementSize, unsigned limit) {
    if (elementSize == 0) return false;
    const unsigned count = powerOfTwoAtLeast(limit);
    const unsigned long long bytes = static_cast<unsigned long long>(elementSize) * count;
    // The product is computed in 64 bits, so an oversized request is caught here before the cast
    // to unsigned could wrap it.
    if (bytes > (1ull << 31)) {
        LOGF(::Log::PNC, "AudioRingBuffer::init() failed to allocate memory (%llu)", bytes);
        return false;
    }
    if (!grow(m_memory, m_memorySize, static_cast<unsigned>(bytes))) return false;
    mediakit::PaUtil_InitializeRingBuffer(&m_ring, static_cast<int32_t>(elementSize), static_cast<int32_t>(count),
                                          m_memory);
    const unsigned long long frameBytes = static_cast<unsigned long long>(elementSize) * kMaxFrameSamples;
    const unsigned scratch = static_cast<unsigned>(std::min<unsigned long long>(m_memorySize, frameBytes));
    if (!grow(m_scratch, m_scratchSize, scratch)) return false;
    // The limit stays the caller's figure, not the rounded count: with 480 the ring holds 512
    // elements, yet one call moves at most 480.
    m_limit = limit;
    return true;
}

void AudioRingBuffer::putData(unsigned frames, const void* data) {
    if (frames > m_limit) {
        LOGF(::Log::FLT, "AudioRingBuffer::write() trying to write more than buffer capacity (%u/%u)", m_limit, frames);
        return;
    }
    // A block that doesn't fit drops all unread audio instead of being refused. With 512 elements
    // and 400 unread, a write of 160 finds 112 free, flushes, and leaves just the new 160.
    if (static_cast<unsigned>(mediakit::PaUtil_GetRingBufferWriteAvailable(&m_ring)) < frames)
        mediakit::PaUtil_FlushRingBuffer(&m_ring);
    mediakit::PaUtil_WriteRingBuffer(&m_ring, data, static_cast<int32_t>(frames));
}

bool AudioRingBuffer::getData(unsigned frames, void* destination) {
    // Cleared before the checks, so a refused read leaves a count of zero instead of the previous
    // one.
    m_lastRead = 0;
    if (frames > m_limit) {
        LOGF(::Log::FLT, "AudioRingBuffer::write() trying to write more than buffer capacity (%u/%u)", m_limit, frames);
        return false;
    }
    // The scratch buffer holds at most one kit frame; a larger read into it would run past its end.
    if (destination == nullptr &&
        static_cast<unsigned long long>(frames) * static_cast<unsigned>(m_ring.elementSizeBytes) > m_scratchSize)
        return false;
    // Reads are all or nothing: a shortfall consumes no elements, and they stay for a later call.
    if (bufferedFrames() < frames) return false;
    mediakit::PaUtil_ReadRingBuffer(&m_ring, destination != nullptr ? destination : m_scratch,
                                    static_cast<int32_t>(frames));
    m_lastRead = frames;
    return true;
}

unsigned AudioRingBuffer::bufferedFrames() const {
    return static_cast<unsigned>(mediakit::PaUtil_GetRingBufferReadAvailable(&m_ring));
}

void AudioRingBuffer::release() {
    std::free(m_memory);
    std::free(m_scratch);
    m_memory = nullptr;
    m_scratch = nullptr;
    m_memorySize = 0;
    m_scratchSize = 0;
    m_limit = 0;
    m_ring.bufferSize = 0;
    m_ring.buffer = nullptr;
    m_ring.writeIndex = 0;
    m_ring.readIndex = 0;
}

}  // namespace vz::VoE
