#pragma once

// The shared memory between the UI process, which writes an element's frames, and its page's web process, which
// paints them: a header, then three buffers of the same capacity. The writer fills its own buffer and swaps it
// with the middle one; the reader swaps the middle one with its own when it is marked fresh, so neither ever waits
// for the other nor touches a buffer the other holds. No GLib, no logger: the extension uses it too.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace cvn::uikit::frameslot {

inline constexpr uint32_t kMagic = 0x43564653;  // "CVFS"
inline constexpr uint32_t kFresh = 4;           // the middle buffer holds a frame the reader has not taken
inline constexpr uint32_t kIndexMask = 3;
inline constexpr size_t kHeaderSize = 128;
// 4096 x 2304 pixels of 4 bytes: more than any stream sends.
inline constexpr size_t kMaxCapacity = size_t(4096) * 2304 * 4;

struct BufferInfo {
    uint32_t width;
    uint32_t height;
    // The writer's count of starts: a new start at the same size still tells the page of a new stream of pictures.
    uint32_t start;
};

struct Header {
    uint32_t magic;
    uint32_t capacity;  // bytes of each buffer
    // Set by the writer once it has replaced this slot by a larger one or ended it: the reader asks again.
    std::atomic<uint32_t> retired;
    std::atomic<uint32_t> middle;  // index of the middle buffer, with kFresh
    BufferInfo buffers[3];
};
static_assert(sizeof(Header) <= kHeaderSize, "header fits");
static_assert(std::atomic<uint32_t>::is_always_lock_free, "shared between processes");

inline size_t mappingSize(uint32_t capacity) { return kHeaderSize + size_t(capacity) * 3; }
inline uint8_t* buffer(void* base, uint32_t capacity, uint32_t index) {
    return static_cast<uint8_t*>(base) + kHeaderSize + size_t(capacity) * index;
}

}  // namespace cvn::uikit::frameslot
