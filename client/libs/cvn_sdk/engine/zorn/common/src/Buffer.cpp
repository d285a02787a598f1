/*
 * Manages byte buffers whose storage is either a malloc block or a caller-provided room, and keeps
 * process-wide totals of buffers and their bytes. Growth goes through doPreAlloc, which moves room
 * contents to the heap when they no longer fit, and freeData releases whatever is held. Each path
 * that changes a capacity adjusts s_totalSize by the same amount. Totals are split into per-thread
 * shares, so updates need no lock until a share is created or has ended, and sum adds the shares
 * up.
 */
#include "cvn_common/Utils/Buffer.h"

#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/StrUtils.h"
#include "cvn_common/Utils/ThreadSafety.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

InvokeDestroyBuffer IBufferDeleter;

namespace Utils {

namespace shared_count {

// Null until addSlow first runs on this thread, and null again once the thread's share is
// destroyed.
thread_local std::atomic<uint64_t>* t_values = nullptr;

namespace {

constexpr int kCounts = 2;  // IBuffer::s_iBuffersCount, Buffer::s_totalSize

struct Share;

// Every thread's share, and what the threads that ended left.
struct Registry {
    Mutex lock;
    Share* first GUARDED_BY(lock) = nullptr;
    uint64_t ended[kCounts] GUARDED_BY(lock) = {};
};

// Never destroyed: buffers are made and dropped until the process ends.
Registry& registry() {
    static Registry* made = new Registry;
    return *made;
}

thread_local bool t_shareEnded = false;  // this thread's share is gone: its changes go to the ended total

struct Share {
    // Written by this thread only; atomic so that a read elsewhere sees whole values.
    std::atomic<uint64_t> values[kCounts] = {};
    Share* next = nullptr;
    Share* previous = nullptr;

    Share() {
        Registry& r = registry();
        LockGuard guard(r.lock);
        next = r.first;
        if (next) next->previous = this;
        r.first = this;
    }
    // Folds the values into ended and unlinks under the lock sum takes, so a reader counts them
    // exactly once. Clearing t_values first keeps later changes on this thread away from the dying
    // array.
    ~Share() {
        t_values = nullptr;
        Registry& r = registry();
        LockGuard guard(r.lock);
        for (int i = 0; i < kCounts; ++i) r.ended[i] += values[i].load(std::memory_order_relaxed);
        if (previous)
            previous->next = next;
        else
            r.first = next;
        if (next) next->previous = previous;
        t_shareEnded = true;
    }
};

// Returns null once the thread's share is destroyed, because thread-local destructors that run
// later may still drop buffers.
Share* share() {
    if (t_shareEnded) return nullptr;
    thread_local Share own;
    return &own;
}

}  // namespace

void addSlow(int index, uint64_t n) {
    if (Share* own = share()) {
        t_values = own->values;
        std::atomic<uint64_t>& value = own->values[index];
        // A separate load and store is enough, since no other thread writes this value.
        value.store(value.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
        return;
    }
    Registry& r = registry();
    LockGuard guard(r.lock);
    r.ended[index] += n;
}

// Unsigned wraparound makes cross-thread frees cancel: a share of 100 and another of 2^64 - 100
// total 0. Other threads may change their shares during the walk, so the result is a snapshot.
uint64_t sum(int index) {
    Registry& r = registry();
    LockGuard guard(r.lock);
    uint64_t total = r.ended[index];
    for (const Share* s = r.first; s; s = s->next) total += s->values[index].load(std::memory_order_relaxed);
    return total;
}

}  // namespace shared_count

SharedCount<uint32_t> IBuffer::s_iBuffersCount{0};
SharedCount<uint64_t> Buffer::s_totalSize{1};

Buffer::Buffer(uint32_t size, const void* source, uint32_t flags) : IMutableBuffer(flags) {
    if (size == 0) return;
    m_data = static_cast<uint8_t*>(std::malloc(size));
    if (!m_data) throw MemoryException(size);
    m_usedSize = m_capacity = size;
    s_totalSize.fetch_add(size);
    if (source) std::memcpy(m_data, source, size);
}

// Drops the old contents, then takes the room if the larger of size and capacity fits. With size
// 10, capacity 64 and a 256-byte room, 10 bytes are used and capacity is 256; asking for capacity
// 300 allocates 300 on the heap.
void Buffer::start(uint32_t size, Capacity capacity, Room room, uint32_t roomSize) {
    freeData();
    const uint32_t bytes = capacity.bytes > size ? capacity.bytes : size;
    if (bytes == 0) return;
    if (bytes <= roomSize) {
        m_data = room.at;
        m_inRoom = true;
        m_usedSize = size;
        m_capacity = roomSize;
        s_totalSize.fetch_add(roomSize);
        return;
    }
    m_data = static_cast<uint8_t*>(std::malloc(bytes));
    if (!m_data) throw MemoryException(bytes);
    m_usedSize = size;
    m_capacity = bytes;
    s_totalSize.fetch_add(bytes);
}

Buffer::Buffer(uint32_t size, Room room, uint32_t flags) : IMutableBuffer(flags) {
    if (size == 0) return;
    m_data = room.at;
    m_inRoom = true;
    m_usedSize = m_capacity = size;
    s_totalSize.fetch_add(size);
}

Buffer::~Buffer() { freeData(); }

// Gives up the unused tail of the room, so later growth past the used size moves to the heap. Heap
// buffers are left alone and return false.
bool Buffer::fitRoom() {
    if (!m_inRoom) return false;
    s_totalSize.fetch_sub(m_capacity - m_usedSize);
    m_capacity = m_usedSize;
    return true;
}

void Buffer::leaveRoom(uint32_t capacity) {
    auto* heap = static_cast<uint8_t*>(std::malloc(capacity));
    if (!heap) throw MemoryException(m_capacity, capacity);
    std::memcpy(heap, m_data, std::min(m_usedSize, capacity));
    s_totalSize.fetch_add(uint64_t(capacity) - m_capacity);
    m_data = heap;
    m_capacity = capacity;
    m_inRoom = false;
}

void Buffer::destroyBuffer() { delete this; }

// Grows by at least m_growStep: with capacity 100 and step 50, a request for 120 gives 150 and one
// for 200 gives 200.
void Buffer::doPreAlloc(uint32_t requested) {
    uint64_t capacity = requested;
    if (capacity < uint64_t(m_capacity) + m_growStep) capacity = uint64_t(m_capacity) + m_growStep;
    // Sizes are 32-bit: a request that cannot be represented fails like an allocation would.
    if (capacity > 0xFFFFFFFFull) throw MemoryException(m_capacity, 0xFFFFFFFFu);
    if (m_inRoom) {
        leaveRoom(static_cast<uint32_t>(capacity));
        return;
    }
    auto* grown = static_cast<uint8_t*>(std::realloc(m_data, static_cast<size_t>(capacity)));
    // A failed realloc leaves the old block valid, so the members change only after this check.
    if (!grown) throw MemoryException(m_capacity, static_cast<uint32_t>(capacity));
    s_totalSize.fetch_add(capacity - m_capacity);
    m_data = grown;
    m_capacity = static_cast<uint32_t>(capacity);
}

void Buffer::append(const void* source, uint32_t count) {
    // Summed in 64 bits: 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 and pass the capacity test.
    uint64_t needed = uint64_t(m_usedSize) + count;
    if (needed > 0xFFFFFFFFull) throw MemoryException(m_capacity, 0xFFFFFFFFu);
    if (needed > m_capacity) doPreAlloc(static_cast<uint32_t>(needed));
    if (count) std::memcpy(m_data + m_usedSize, source, count);
    m_usedSize = static_cast<uint32_t>(needed);
}

void Buffer::lshift(uint32_t count) {
    if (count == 0) return;
    if (count > m_usedSize) {
        LOGF(Log::PNC, "Buffer::lshift - try shift buffer on %u bytes, but current used size is %u", count, m_usedSize);
        m_usedSize = 0;
        return;
    }
    // The ranges can overlap, hence memmove. Shifting 10 used bytes by 3 leaves 7, with capacity
    // unchanged.
    std::memmove(m_data, m_data + count, m_usedSize - count);
    m_usedSize -= count;
}

void Buffer::swap(Buffer& other) {
    // Rooms stay with their owners.
    if (m_inRoom) leaveRoom(m_capacity);
    if (other.m_inRoom) other.leaveRoom(other.m_capacity);
    std::swap(m_usedSize, other.m_usedSize);
    std::swap(m_capacity, other.m_capacity);
    std::swap(m_growStep, other.m_growStep);
    std::swap(m_data, other.m_data);
}

void Buffer::freeData() {
    if (!m_data) return;
    if (!m_inRoom) std::free(m_data);
    m_inRoom = false;
    // Must come before m_capacity is zeroed, or the total would keep these bytes.
    s_totalSize.fetch_sub(m_capacity);
    m_data = nullptr;
    m_usedSize = m_capacity = 0;
}

// Bytes gained by growing are not initialised; shrinking keeps the capacity.
void Buffer::resizeMutableBuffer(uint32_t newSize) {
    if (newSize > m_capacity) doPreAlloc(newSize);
    m_usedSize = newSize;
}

StrBuffer& StrBuffer::catf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    _strcatf(m_text, format, args);
    va_end(args);
    return *this;
}

}  // namespace Utils
