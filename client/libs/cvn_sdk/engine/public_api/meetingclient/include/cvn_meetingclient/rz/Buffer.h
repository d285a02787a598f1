#pragma once

#include <cstdint>

namespace rz {

// A growable byte buffer that the screen-sharing control packets are written into and read from. It either owns
// its storage (malloc'd, grown by realloc) or borrows bytes of its caller for reading. Failures raise Exception.
class Buffer {
public:
    Buffer();
    virtual ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    void clear();
    // Copies the bytes in (copy) or borrows them for reading; a length of 0 leaves the buffer as it was.
    void assign(const void* source, uint32_t length, bool copy);
    void append(const void* source, uint32_t length);
    // At least `count` bytes free behind the size: the first allocation is exact, later ones grow in 4096 steps.
    void tryRealloc(uint32_t count);
    // Copies the next `length` bytes out; past the end it raises and the read position stays.
    void fetch(void* destination, uint32_t length);

    const unsigned char* data() const { return m_data; }
    uint32_t size() const { return m_size; }
    uint32_t capacity() const { return m_capacity; }
    uint32_t readPosition() const { return m_readPosition; }
    bool owning() const { return m_owning; }

private:
    unsigned char* m_data = nullptr;
    uint32_t m_size = 0;
    uint32_t m_capacity = 0;
    uint32_t m_readPosition = 0;
    bool m_owning = true;
};

}  // namespace rz
