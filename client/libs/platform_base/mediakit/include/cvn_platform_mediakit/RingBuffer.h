#pragma once

#include <atomic>
#include <cstdint>

namespace mediakit {

// A single-reader single-writer ring of fixed-size elements over caller memory; the element count is a power of
// two. One writer thread and one reader thread may use it at once without a lock.
struct PaUtilRingBuffer {
    int32_t bufferSize = 0;  // elements
    std::atomic<int32_t> writeIndex{0};
    std::atomic<int32_t> readIndex{0};
    int32_t bigMask = 0;
    int32_t smallMask = 0;
    int32_t elementSizeBytes = 0;
    char* buffer = nullptr;
};

// Answers -1 (and leaves the ring unusable) when the element count is not a power of two.
int32_t PaUtil_InitializeRingBuffer(PaUtilRingBuffer* rbuf, int32_t elementSizeBytes, int32_t elementCount,
                                    void* dataPtr);
int32_t PaUtil_GetRingBufferWriteAvailable(const PaUtilRingBuffer* rbuf);
int32_t PaUtil_GetRingBufferReadAvailable(const PaUtilRingBuffer* rbuf);
// Both answer the number of elements moved (at most what is available).
int32_t PaUtil_WriteRingBuffer(PaUtilRingBuffer* rbuf, const void* data, int32_t elementCount);
int32_t PaUtil_ReadRingBuffer(PaUtilRingBuffer* rbuf, void* data, int32_t elementCount);
void PaUtil_FlushRingBuffer(PaUtilRingBuffer* rbuf);

}  // namespace mediakit
