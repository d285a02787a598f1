// Feeds arbitrary bytes to the effects add-on client as the add-on's version word and exchange header, then runs a
// connect, an effect with a path taken from the input, and one frame exchange.
#include "cvn_platform_effects_exchange/Segment.h"
#include "cvn_videoprocessing/ipc/AClient.h"
#include "cvn_videoprocessing/rz/VideoProcessing.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace bip = boost::interprocess;
using Frame = rz::VideoProcessing::I420FrameBuffer;

// Unlike assert, this also stops the run in builds with NDEBUG.
void check(bool ok) {
    if (!ok) std::abort();
}

// The add-on's side, made once per process and rewritten for every input.
struct Addon {
    std::string name = "cvn-fuzz-exchange-" + std::to_string(::getpid());
    std::unique_ptr<ipc::ManagedSegment> info;
    std::unique_ptr<ipc::ManagedSegment> shm;
    ipc::IPCInformation* version = nullptr;
    ipc::ExchangeBuffer* exchange = nullptr;

    Addon() {
        // An abort skips the destructor, and create_only throws if a segment of that name is left
        // over from a process with the same id.
        bip::shared_memory_object::remove((name + ipc::kInfoSuffix).c_str());
        bip::shared_memory_object::remove((name + ipc::kExchangeSuffix).c_str());
        info = std::make_unique<ipc::ManagedSegment>(bip::create_only, (name + ipc::kInfoSuffix).c_str(), 4096);
        version = info->construct<ipc::IPCInformation>(ipc::kVersionObject)();
        shm = std::make_unique<ipc::ManagedSegment>(bip::create_only, (name + ipc::kExchangeSuffix).c_str(),
                                                    sizeof(ipc::ExchangeBuffer) + 65536);
        exchange = shm->construct<ipc::ExchangeBuffer>(ipc::kExchangeObject)();
    }
    ~Addon() {
        bip::shared_memory_object::remove((name + ipc::kInfoSuffix).c_str());
        bip::shared_memory_object::remove((name + ipc::kExchangeSuffix).c_str());
    }
};

// Everything ahead of the frame area; only this part is rewritten for each input.
constexpr size_t kHeaderBytes = offsetof(ipc::ExchangeBuffer, frame);

}  // namespace

// Input: the version word (4 bytes), the exchange header (up to 280 bytes), then the background path.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > 4096) return 0;
    static Addon addon;
    // Declared after the add-on, so at exit the client is destroyed before the segments are
    // removed.
    static ipc::AClient<Frame> client(addon.name, {}, {std::chrono::microseconds(0), std::chrono::microseconds(0), 2});

    uint32_t word = 0;
    std::memcpy(&word, data, 4);
    addon.version->version = word;
    // The lower size limit keeps size - 4 from wrapping. A 10-byte input gives 6 header bytes and
    // an empty path.
    const size_t header = std::min(size - 4, kHeaderBytes);
    // Clearing first keeps a short input from inheriting header bytes of the previous one, so a
    // failure reproduces from its input alone.
    std::memset(addon.exchange, 0, kHeaderBytes);
    std::memcpy(addon.exchange, data + 4, header);
    const std::string path(reinterpret_cast<const char*>(data + 4 + header), size - 4 - header);

    const bool connected = client.connect();
    check(connected == ipc::versionsMatch(client.version(), Utils::Version(word)));
    check(connected == (client.lastError() == ipc::kErrorNone));
    client.setEffect(word % 5, path, int(word));
    if (connected) {
        const char* url = addon.exchange->bg_url;
        // The bounded scan returns the full array size when no terminator exists, which the next
        // check rejects. The stored path must be empty or complete up to its first NUL, never cut
        // short.
        const size_t stored = strnlen(url, sizeof addon.exchange->bg_url);
        check(stored < sizeof addon.exchange->bg_url);
        check(stored == 0 || std::string(url, stored) == path.substr(0, path.find('\0')));
    }

    // Both sides are even, so the chroma planes halve exactly: w is 2 to 128, h 2 to 96. Word
    // 0x00010300 gives 8 x 4, a 48-byte picture with U at 32 and V at 40.
    const int w = 2 + (word >> 8) % 64 * 2;
    const int h = 2 + (word >> 16) % 48 * 2;
    std::vector<uint8_t> picture(size_t(w) * h * 3 / 2, uint8_t(word));
    const Frame view{picture.data(), picture.data() + w * h, picture.data() + w * h * 5 / 4, w, w / 2, w / 2, w, h};
    const bool took = client.process({&view, word}, [&](const uint8_t* area, size_t bytes) {
        check(bytes == ipc::kFrameAreaBytes);
        // Copies at most 128 * 96 * 3 / 2 = 18432 bytes, so larger picture limits need an area
        // that still holds them.
        std::memcpy(picture.data(), area, picture.size());
        return true;
    });
    check(!took || connected);
    // Holds whether or not the frame came back, so it does not depend on took.
    if (connected) check(addon.exchange->frame_filled == 1 && addon.exchange->original_width == uint32_t(w));
    // The client outlives this input; disconnecting must also clear the error of a refused connect
    // before the next one.
    client.disconnect();
    check(!client.isConnected() && client.lastError() == ipc::kErrorNone);
    return 0;
}
