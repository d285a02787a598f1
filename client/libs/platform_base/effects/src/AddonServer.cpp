/*
 * Serves video frames handed over in shared memory. open() creates a small information segment and
 * a larger one with the frame buffer; run() then polls through serveOnce(), which takes a frame,
 * moves the person region on, applies the current effect in place and raises the result flag. Byte
 * flags with acquire and release order, not a lock, decide which side may touch the buffer.
 * Effect, image path and region persist from frame to frame.
 */
#include "cvn_platform_effects/AddonServer.h"

#include "cvn_platform_effects/Effects.h"
#include "cvn_platform_effects_exchange/Exchange.h"
#include "cvn_platform_effects_exchange/Segment.h"

#include <libyuv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace cvn::effects {

namespace bip = boost::interprocess;

namespace {

// Room beyond the buffer for the segment manager's own bookkeeping, which lives in the same
// memory.
constexpr size_t kSegmentOverhead = 64 * 1024;

// Who owns /dev/shm/<name>: nullopt when it does not exist.
std::optional<uid_t> segmentOwner(const std::string& name) {
    struct stat st {};
    if (::stat(("/dev/shm/" + name).c_str(), &st) != 0) return std::nullopt;
    return st.st_uid;
}

}  // namespace

struct AddonServer::Impl {
    std::string name;
    FaceFinder finder;
    Options options;
    std::unique_ptr<ipc::ManagedSegment> info;
    std::unique_ptr<ipc::ManagedSegment> exchange;
    // Points into exchange, so it is valid only while that segment is mapped; null means not
    // opened.
    ipc::ExchangeBuffer* buffer = nullptr;
    uint32_t effect = ipc::kEffectNone;
    std::string path;
    EffectRenderer renderer;
    std::optional<PersonRegion> region;
    int regionW = 0;
    int regionH = 0;
    uint64_t frames = 0;
    std::vector<uint8_t> grey;
    std::optional<Region> last;

    std::string infoName() const { return name + ipc::kInfoSuffix; }
    std::string exchangeName() const { return name + ipc::kExchangeSuffix; }
};

AddonServer::AddonServer(std::string name, FaceFinder finder, Options options) : m_impl(std::make_unique<Impl>()) {
    m_impl->name = std::move(name);
    m_impl->finder = std::move(finder);
    m_impl->options = options;
    m_impl->grey.resize(size_t(kDetectWidth) * kDetectHeight);
}

AddonServer::~AddonServer() { close(); }

bool AddonServer::open(std::string& error) {
    auto& d = *m_impl;
    // The name becomes part of a path under /dev/shm, so it can't hold a slash.
    if (d.name.empty() || d.name.find('/') != std::string::npos) {
        error = "invalid segment name";
        return false;
    }
    for (const auto& segment : {d.infoName(), d.exchangeName()}) {
        const auto owner = segmentOwner(segment);
        if (!owner) continue;
        // Tested before the create option, so that option doesn't reach another user's segment.
        if (*owner != ::geteuid()) {
            error = "segment " + segment + " belongs to another user";
            return false;
        }
        if (!d.options.create) {
            error = "segment " + segment + " exists";
            return false;
        }
        bip::shared_memory_object::remove(segment.c_str());
    }
    bip::permissions ownerOnly(0600);
    try {
        d.info =
            std::make_unique<ipc::ManagedSegment>(bip::create_only, d.infoName().c_str(), 4096, nullptr, ownerOnly);
        d.info->construct<ipc::IPCInformation>(ipc::kVersionObject)(ipc::IPCInformation{ipc::kProtocolVersion});
        d.exchange =
            std::make_unique<ipc::ManagedSegment>(bip::create_only, d.exchangeName().c_str(),
                                                  sizeof(ipc::ExchangeBuffer) + kSegmentOverhead, nullptr, ownerOnly);
        d.buffer = d.exchange->construct<ipc::ExchangeBuffer>(ipc::kExchangeObject)();
    } catch (const bip::interprocess_exception& e) {
        // If the second segment failed, close() removes the first; if the first failed, close()
        // finds nothing opened and removes nothing.
        error = std::string("shared memory: ") + e.what();
        close();
        return false;
    }
    return true;
}

void AddonServer::close() {
    auto& d = *m_impl;
    // Lets close() run twice, and keeps a server that never opened from removing segments it
    // didn't make.
    if (!d.info && !d.exchange) return;
    d.buffer = nullptr;
    d.exchange.reset();
    d.info.reset();
    bip::shared_memory_object::remove(d.exchangeName().c_str());
    bip::shared_memory_object::remove(d.infoName().c_str());
}

std::optional<Region> AddonServer::lastRegion() const { return m_impl->last; }

void AddonServer::run(const std::atomic<bool>& stop) {
    while (!stop.load(std::memory_order_relaxed)) {
        if (!serveOnce()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool AddonServer::serveOnce() {
    auto& d = *m_impl;
    if (!d.buffer) return false;
    ipc::ExchangeBuffer& b = *d.buffer;
    // Taken in one step: a client whose last frame went unanswered may take it back meanwhile.
    uint8_t filled = 1;
    if (!std::atomic_ref<uint8_t>(b.frame_filled).compare_exchange_strong(filled, 0, std::memory_order_acquire))
        return false;
    // The flag is cleared before the fields are read, so an update raised during the copy is
    // picked up with the next frame.
    if (std::atomic_ref<uint8_t>(b.effect_updated).load(std::memory_order_acquire) == 1) {
        std::atomic_ref<uint8_t>(b.effect_updated).store(0, std::memory_order_relaxed);
        d.effect = b.effect;
        // The path may fill its array without a terminator; strnlen stops at the array's end.
        d.path.assign(b.bg_url, strnlen(b.bg_url, sizeof(b.bg_url)));
    }
    // Copied once, so that the size check and the code after it work on the same values even if
    // the shared memory changes.
    const uint32_t w = b.original_width;
    const uint32_t h = b.original_height;
    // A picture that doesn't fit the area, or isn't of even size, goes back as it came.
    const bool fits = w >= 2 && h >= 2 && w % 2 == 0 && h % 2 == 0 && uint64_t(w) * h * 3 / 2 <= ipc::kFrameAreaBytes;
    if (fits) {
        const auto now = PersonRegion::Clock::now();
        // The region is kept in pixels of one frame size. A new size starts it afresh, and the
        // zeroed count makes this very frame a search frame.
        if (!d.region || d.regionW != int(w) || d.regionH != int(h)) {
            d.region.emplace(int(w), int(h), d.options.timing);
            d.regionW = int(w);
            d.regionH = int(h);
            d.frames = 0;
        }
        PlanarView picture{b.frame.data, int(w), int(h)};
        // With detectEvery at 5, frames 0, 5, 10 are searched; max() keeps the divisor above zero.
        if (d.frames++ % uint64_t(std::max(1, d.options.detectEvery)) == 0 && d.finder) {
            libyuv::ScalePlane(picture.y(), int(w), int(w), int(h), d.grey.data(), kDetectWidth, kDetectWidth,
                               kDetectHeight, libyuv::kFilterBox);
            auto face = d.finder(d.grey.data(), kDetectWidth, kDetectHeight, kDetectWidth);
            if (face) {
                // Back to frame pixels, each axis by its own factor: at 1280x720 both are 4, so a
                // face at 100, 50 lands at 400, 200.
                const double sx = double(w) / kDetectWidth;
                const double sy = double(h) / kDetectHeight;
                face = FaceBox{int(face->x * sx), int(face->y * sy), int(face->width * sx), int(face->height * sy)};
            }
            // An empty face here means "searched and missed", which lets the region lose the face;
            // advance() means "not searched", which doesn't.
            d.region->update(now, face);
        } else {
            d.region->advance(now);
        }
        d.last = d.region->region();
        d.renderer.apply(picture, *d.last, d.effect, d.path);
    }
    // Raised for unfitting pictures too, or the client would wait in vain. The release order makes
    // the changed pixels visible before the flag.
    std::atomic_ref<uint8_t>(b.result_filled).store(1, std::memory_order_release);
    return true;
}

}  // namespace cvn::effects
