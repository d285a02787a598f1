#pragma once

#include "cvn_common/Utils/IBuffer.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <string>

namespace Utils {

// Growable byte buffer on the C heap; grows by at least 64 bytes per reallocation.
class Buffer : public IMutableBuffer {
public:
    // Allocates exactly size bytes (nothing for 0); copies them from source when given.
    explicit Buffer(uint32_t size = 0, const void* source = nullptr, uint32_t flags = 0);
    ~Buffer() override;

    // Final, so that calls through a packet type need no virtual dispatch.
    const uint8_t* bufferData() const final { return m_data; }
    uint32_t bufferSize() const final { return m_usedSize; }
    void destroyBuffer() override;
    uint8_t* mutableBufferData() final { return m_data; }
    uint32_t mutableBufferSize() const final { return m_usedSize; }
    void resizeMutableBuffer(uint32_t newSize) final;

    void append(const void* source, uint32_t count);
    void doPreAlloc(uint32_t requested);
    // Drops count bytes from the front; more than the used size is logged and clamped.
    void lshift(uint32_t count);
    void swap(Buffer& other);
    void freeData();

    uint32_t capacity() const { return m_capacity; }

    // Sum of the capacities of all live buffers; shown by the debug console.
    static SharedCount<uint64_t> s_totalSize;

protected:
    // Over size bytes of room that the owner allocated along with this object and frees with it: one allocation
    // instead of two. Nothing is copied in; growing moves the bytes to the heap.
    struct Room {
        uint8_t* at;
    };
    Buffer(uint32_t size, Room room, uint32_t flags);
    // Gives an empty buffer size bytes (uninitialized) with room for capacity, so that what the owner is about to
    // append needs no reallocation: in the owner's room of roomSize bytes when that holds it, else in one heap
    // allocation. For an owner whose room exists only once its own constructor runs.
    struct Capacity {
        uint32_t bytes;
    };
    void start(uint32_t size, Capacity capacity, Room room, uint32_t roomSize);
    // True while the bytes are in the owner's room; the room then ends with them, so that whatever the owner puts
    // behind them stays its own: growing moves the bytes to the heap.
    bool fitRoom();

private:
    // Moves the bytes of the owner's room to the heap.
    void leaveRoom(uint32_t capacity);

    uint32_t m_usedSize = 0;
    uint32_t m_capacity = 0;
    uint32_t m_growStep = 64;
    uint8_t* m_data = nullptr;
    bool m_inRoom = false;  // m_data is the owner's room, not ours to free
};

// A buffer whose bytes are an owned string.
class StrBuffer : public IBuffer {
public:
    StrBuffer() = default;
    explicit StrBuffer(std::string text) : m_text(std::move(text)) {}

    const uint8_t* bufferData() const override { return reinterpret_cast<const uint8_t*>(m_text.data()); }
    uint32_t bufferSize() const override { return static_cast<uint32_t>(m_text.size()); }
    void destroyBuffer() override { delete this; }

    StrBuffer& catf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    std::string& str() { return m_text; }
    const std::string& str() const { return m_text; }

private:
    std::string m_text;
};

}  // namespace Utils
