#include "cvn_platform_mediakit/RingBuffer.h"

#include <algorithm>
#include <cstring>

namespace mediakit {

// Indexes run over twice the element count (bigMask), so that full and empty differ without a spare element.
int32_t PaUtil_InitializeRingBuffer(PaUtilRingBuffer* rbuf, int32_t elementSizeBytes, int32_t elementCount,
                                    void* dataPtr) {
    if (elementCount <= 0 || (elementCount & (elementCount - 1)) != 0 || elementSizeBytes <= 0) {
        rbuf->bufferSize = 0;
        rbuf->buffer = nullptr;
        return -1;
    }
    rbuf->bufferSize = elementCount;
    rbuf->buffer = static_cast<char*>(dataPtr);
    rbuf->bigMask = elementCount * 2 - 1;
    rbuf->smallMask = elementCount - 1;
    rbuf->elementSizeBytes = elementSizeBytes;
    rbuf->writeIndex.store(0, std::memory_order_relaxed);
    rbuf->readIndex.store(0, std::memory_order_release);
    return 0;
}

int32_t PaUtil_GetRingBufferReadAvailable(const PaUtilRingBuffer* rbuf) {
    if (rbuf->buffer == nullptr) return 0;
    const int32_t w = rbuf->writeIndex.load(std::memory_order_acquire);
    const int32_t r = rbuf->readIndex.load(std::memory_order_acquire);
    return (w - r) & rbuf->bigMask;
}

int32_t PaUtil_GetRingBufferWriteAvailable(const PaUtilRingBuffer* rbuf) {
    if (rbuf->buffer == nullptr) return 0;
    return rbuf->bufferSize - PaUtil_GetRingBufferReadAvailable(rbuf);
}

int32_t PaUtil_WriteRingBuffer(PaUtilRingBuffer* rbuf, const void* data, int32_t elementCount) {
    const int32_t count = std::min(std::max(elementCount, 0), PaUtil_GetRingBufferWriteAvailable(rbuf));
    if (count == 0) return 0;
    const int32_t w = rbuf->writeIndex.load(std::memory_order_relaxed);
    const int32_t start = w & rbuf->smallMask;
    const int32_t first = std::min(count, rbuf->bufferSize - start);
    const char* src = static_cast<const char*>(data);
    const int32_t e = rbuf->elementSizeBytes;
    std::memcpy(rbuf->buffer + static_cast<size_t>(start) * e, src, static_cast<size_t>(first) * e);
    if (count > first)
        std::memcpy(rbuf->buffer, src + static_cast<size_t>(first) * e, static_cast<size_t>(count - first) * e);
    rbuf->writeIndex.store((w + count) & rbuf->bigMask, std::memory_order_release);
    return count;
}

int32_t PaUtil_ReadRingBuffer(PaUtilRingBuffer* rbuf, void* data, int32_t elementCount) {
    const int32_t count = std::min(std::max(elementCount, 0), PaUtil_GetRingBufferReadAvailable(rbuf));
    if (count == 0) return 0;
    const int32_t r = rbuf->readIndex.load(std::memory_order_relaxed);
    const int32_t start = r & rbuf->smallMask;
    const int32_t first = std::min(count, rbuf->bufferSize - start);
    char* dst = static_cast<char*>(data);
    const int32_t e = rbuf->elementSizeBytes;
    std::memcpy(dst, rbuf->buffer + static_cast<size_t>(start) * e, static_cast<size_t>(first) * e);
    if (count > first)
        std::memcpy(dst + static_cast<size_t>(first) * e, rbuf->buffer, static_cast<size_t>(count - first) * e);
    rbuf->readIndex.store((r + count) & rbuf->bigMask, std::memory_order_release);
    return count;
}

// Called by the reader, or by the writer when the reader is known to be idle.
void PaUtil_FlushRingBuffer(PaUtilRingBuffer* rbuf) {
    rbuf->readIndex.store(rbuf->writeIndex.load(std::memory_order_acquire), std::memory_order_release);
}

}  // namespace mediakit
