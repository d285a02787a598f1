#pragma once

#include "cvn_platform_mediakit/RingBuffer.h"

#include <cstdint>

namespace vz::VoE {

// Frames between one writer thread and one reader thread. A writer that finds too little room drops the unread
// audio, so the newest audio always gets in. init() and release() must not run while either side works.
class AudioRingBuffer {
public:
    AudioRingBuffer() = default;
    ~AudioRingBuffer();
    AudioRingBuffer(const AudioRingBuffer&) = delete;
    AudioRingBuffer& operator=(const AudioRingBuffer&) = delete;

    // elementSize: bytes per frame; limit: the most frames one call may move. Buffered audio is lost.
    bool init(unsigned elementSize, unsigned limit);
    // Writer side.
    void putData(unsigned frames, const void* data);
    // Reader side: exactly frames frames or nothing; a null destination reads into the scratch buffer.
    bool getData(unsigned frames, void* destination);
    void release();

    mediakit::PaUtilRingBuffer* ring() { return &m_ring; }
    unsigned capacityFrames() const { return static_cast<unsigned>(m_ring.bufferSize); }
    unsigned memoryBytes() const { return m_memorySize; }
    unsigned scratchBytes() const { return m_scratchSize; }
    const void* scratch() const { return m_scratch; }
    unsigned lastReadFrames() const { return m_lastRead; }
    unsigned bufferedFrames() const;

private:
    mediakit::PaUtilRingBuffer m_ring;
    unsigned m_limit = 0;
    unsigned m_memorySize = 0;
    void* m_memory = nullptr;
    unsigned m_scratchSize = 0;
    void* m_scratch = nullptr;
    unsigned m_lastRead = 0;
};

}  // namespace vz::VoE
