/*
 * Holds a run of bytes that is either an owned malloc block or borrowed memory, with m_owning
 * deciding whether clear may free it. Copying and appending grow an owned block through
 * tryRealloc, while fetch reads forward from m_readPosition. Failures are reported through
 * Exception::raise.
 */
#include "cvn_meetingclient/rz/Buffer.h"

#include "cvn_common/Exception.h"

#include <cstdlib>
#include <cstring>

namespace rz {

Buffer::Buffer() = default;

Buffer::~Buffer() { clear(); }

void Buffer::clear() {
    if (m_owning) std::free(m_data);
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
    m_readPosition = 0;
    m_owning = true;
}

void Buffer::assign(const void* source, uint32_t length, bool copy) {
    if (length == 0) return;
    if (copy) {
        // Borrowed bytes are not ours to grow.
        if (!m_owning) clear();
        // With the size at 0 the whole old capacity counts as free, so tryRealloc can reuse the
        // block.
        m_size = 0;
        m_readPosition = 0;
        tryRealloc(length);
        std::memcpy(m_data, source, length);
        m_size = length;
        return;
    }
    clear();
    m_data = static_cast<unsigned char*>(const_cast<void*>(source));
    m_size = length;
    m_capacity = length;
    m_owning = false;
}

void Buffer::append(const void* source, uint32_t length) {
    if (length == 0) return;
    if (!m_owning) Exception::raise("Buffer: appending to borrowed bytes");
    tryRealloc(length);
    std::memcpy(m_data + m_size, source, length);
    m_size += length;
}

void Buffer::tryRealloc(uint32_t count) {
    constexpr uint32_t step = 4096;
    // The first block has exactly the size asked for, later growth goes in steps: 10 bytes give
    // capacity 10, and 5 more give 4106.
    while (m_capacity - m_size < count) {
        if (!m_data) {
            m_data = static_cast<unsigned char*>(std::malloc(count));
            if (!m_data) break;
            m_capacity = count;
            continue;
        }
        if (m_capacity > UINT32_MAX - step) Exception::raise("Memory allocation error");
        auto* grown = static_cast<unsigned char*>(std::realloc(m_data, m_capacity + step));
        if (!grown) Exception::raise("Memory allocation error");
        m_data = grown;
        m_capacity += step;
    }
    if (!m_data) Exception::raise("Memory allocation error");
}

void Buffer::fetch(void* destination, uint32_t length) {
    // The sum is taken in 64 bits so that a large length cannot wrap around and pass the test.
    if (m_data && static_cast<uint64_t>(m_readPosition) + length <= m_size) {
        std::memcpy(destination, m_data + m_readPosition, length);
        m_readPosition += length;
        return;
    }
    Exception::raise("Failed to fetch data from buffer");
}

}  // namespace rz
