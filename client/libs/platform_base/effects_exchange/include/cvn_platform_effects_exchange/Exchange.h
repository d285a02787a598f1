#pragma once

#include <cstddef>
#include <cstdint>

// The objects the effects add-on and the client share through two named shared-memory segments. Both sides lay them
// out byte for byte as here; the flags are touched only through atomic references.
namespace ipc {

#pragma pack(push, 1)

struct IPCInformation {
    // Major in bits 24 to 31, minor in bits 16 to 23, patch in bits 0 to 15.
    uint32_t version = 0;
};

template <unsigned W, unsigned H, unsigned C, typename T>
struct BitmapBuffer {
    static constexpr size_t kBytes = size_t(W) * H * C * sizeof(T);
    T data[size_t(W) * H * C];
};

template <typename Frame, typename Result>
struct ExchangeBuffer_t {
    uint8_t result_filled;
    uint8_t frame_filled;
    uint32_t original_width;
    uint32_t original_height;
    uint8_t effect_updated;
    uint32_t effect;
    uint8_t effect_param;
    uint64_t timestamp;
    char bg_url[256];
    Frame frame;
    Result result;
};

#pragma pack(pop)

using ExchangeBuffer =
    ExchangeBuffer_t<BitmapBuffer<1920, 1080, 3, unsigned char>, BitmapBuffer<1920, 1080, 3, unsigned char>>;

static_assert(sizeof(ExchangeBuffer) == 12441880);
static_assert(offsetof(ExchangeBuffer, effect) == 11);
static_assert(offsetof(ExchangeBuffer, timestamp) == 16);
static_assert(offsetof(ExchangeBuffer, bg_url) == 24);
static_assert(offsetof(ExchangeBuffer, frame) == 280);
static_assert(offsetof(ExchangeBuffer, result) == 6221080);

inline constexpr const char* kInfoSuffix = "_info_shm";
inline constexpr const char* kExchangeSuffix = "_shm";
inline constexpr const char* kVersionObject = "ipc.version";
inline constexpr const char* kExchangeObject = "ipc.exchange";
inline constexpr uint32_t kProtocolVersion = 0x00060000;  // 0.6.0
// The largest I420 picture the frame area holds: width * height * 3 / 2 bytes.
inline constexpr size_t kFrameAreaBytes = 6220800;

enum EffectType : uint32_t { kEffectNone = 0, kEffectMaskBg = 1, kEffectBlur = 2, kEffectImage = 3, kEffectMaskFr = 4 };

}  // namespace ipc
