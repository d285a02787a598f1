#pragma once

#include <atomic>
#include <cstdint>

namespace Utils {

// A read-only byte buffer handed over to a receiver, which disposes of it with destroyBuffer.
class IBuffer {
public:
    explicit IBuffer(uint32_t sendFlags = 0) : m_sendFlags(sendFlags) { s_iBuffersCount.fetch_add(1); }
    IBuffer(const IBuffer&) = delete;
    IBuffer& operator=(const IBuffer&) = delete;
    virtual ~IBuffer() { s_iBuffersCount.fetch_sub(1); }

    virtual const uint8_t* bufferData() const = 0;
    virtual uint32_t bufferSize() const = 0;
    virtual void destroyBuffer() = 0;

    uint32_t sendFlags() const { return m_sendFlags; }

    // Live buffers of all kinds; shown by the debug console.
    static std::atomic<uint32_t> s_iBuffersCount;

protected:
    uint32_t m_sendFlags;
};

class IMutableBuffer : public IBuffer {
public:
    using IBuffer::IBuffer;
    virtual uint8_t* mutableBufferData() = 0;
    virtual uint32_t mutableBufferSize() const = 0;
    virtual void resizeMutableBuffer(uint32_t newSize) = 0;
};

}  // namespace Utils

// Disposes of a buffer through destroyBuffer; null is ignored.
struct InvokeDestroyBuffer {
    void operator()(Utils::IBuffer* buffer) const {
        if (buffer) buffer->destroyBuffer();
    }
};

// The process-wide disposer of handed-over buffers.
extern InvokeDestroyBuffer IBufferDeleter;
