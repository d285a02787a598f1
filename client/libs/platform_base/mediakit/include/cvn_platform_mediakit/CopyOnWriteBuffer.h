/*
 * Holds bytes behind a shared pointer, so copying a buffer copies no bytes until MutableData()
 * finds them shared.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace mediakit {

// Bytes shared between copies until one of them writes.
class CopyOnWriteBuffer {
public:
    CopyOnWriteBuffer() = default;
    CopyOnWriteBuffer(const uint8_t* data, size_t size)
        : m_bytes(std::make_shared<std::vector<uint8_t>>(data, data + size)) {}

    const uint8_t* cdata() const { return m_bytes ? m_bytes->data() : nullptr; }
    const uint8_t* data() const { return cdata(); }
    size_t size() const { return m_bytes ? m_bytes->size() : 0; }
    uint8_t* MutableData() {
        if (!m_bytes) return nullptr;
        // With two holders the count is 2: this one moves to a duplicate, and pointers taken
        // earlier from cdata() miss its writes.
        if (m_bytes.use_count() > 1) m_bytes = std::make_shared<std::vector<uint8_t>>(*m_bytes);
        return m_bytes->data();
    }

private:
    // Null until bytes are given; size() is then 0.
    std::shared_ptr<std::vector<uint8_t>> m_bytes;
};

}  // namespace mediakit
