#pragma once

#include <atomic>
#include <cstdint>

namespace Utils {

namespace shared_count {
// This thread's shares once it has them, until it ends. Written by this thread only; atomic so that a read
// elsewhere sees whole values.
extern thread_local std::atomic<uint64_t>* t_values;
// The first change of a thread, and those of a thread whose share ended.
void addSlow(int index, uint64_t n);
// Adds n (modulo 2^64) to this thread's share of count index. Inline: buffers are made and dropped per packet.
inline void add(int index, uint64_t n) {
    if (std::atomic<uint64_t>* values = t_values) {
        std::atomic<uint64_t>& value = values[index];
        value.store(value.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
        return;
    }
    addSlow(index, n);
}
// The shares of all threads, those that ended included.
uint64_t sum(int index);
}  // namespace shared_count

// A count that threads change for every buffer they make or drop and that the debug console reads now and then:
// each thread changes a share of its own without a locked instruction, and a read adds the shares up. Exact
// whenever no thread is changing it. The indexes are the counts' own (see Buffer.cpp).
template <class T>
class SharedCount {
public:
    constexpr explicit SharedCount(int index) : m_index(index) {}
    void fetch_add(T n) const { shared_count::add(m_index, uint64_t(n)); }
    void fetch_sub(T n) const { shared_count::add(m_index, uint64_t(0) - uint64_t(n)); }
    T load() const { return T(shared_count::sum(m_index)); }

private:
    const int m_index;
};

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

    // Bytes held elsewhere that go out right behind bufferData's: one copy that many buffers send. Every writer
    // sends both pieces; most buffers have none.
    const uint8_t* tailData() const { return m_tail; }
    uint32_t tailSize() const { return m_tailSize; }

    // Live buffers of all kinds; shown by the debug console.
    static SharedCount<uint32_t> s_iBuffersCount;

protected:
    void setTail(const uint8_t* data, uint32_t size) {
        m_tail = data;
        m_tailSize = size;
    }

    uint32_t m_sendFlags;

private:
    const uint8_t* m_tail = nullptr;
    uint32_t m_tailSize = 0;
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
