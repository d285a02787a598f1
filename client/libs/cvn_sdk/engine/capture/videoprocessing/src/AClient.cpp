/*
 * Exchanges camera pictures with the effects add-on through two named shared memory segments, one
 * opened to read the add-on's version and one kept mapped for the frames. connect checks and maps
 * them and publishes the connected flag last; process then hands a frame over by raising one flag
 * byte and polls another for the result, which comes back in the same picture area. Because that
 * area serves both ways, a result that missed its time is settled before the next frame is
 * written. The capture thread holds the lock for a whole exchange, so disconnect cannot release
 * the segment in the middle of one.
 */
#include "cvn_videoprocessing/ipc/AClient.h"

#include "cvn_common/ASIO/Processor.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_platform_effects_exchange/Segment.h"
#include "cvn_videoprocessing/rz/VideoProcessing.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <sys/stat.h>
#include <unistd.h>
#include <boost/interprocess/exceptions.hpp>

#include <cstring>
#include <mutex>
#include <thread>

namespace ipc {

namespace bip = boost::interprocess;

// Keeps the mapping alive. m_buffer points into this segment, so the pointer is good only while
// m_segment holds the object.
struct MappedSegment {
    ManagedSegment segment;
    explicit MappedSegment(const char* name) : segment(bip::open_only, name) {}
};

namespace {

// A segment in /dev/shm of another user could feed us pictures or read ours: refuse it before mapping.
void checkOwner(const std::string& name) {
    struct stat st {};
    if (::stat(("/dev/shm/" + name).c_str(), &st) != 0) return;  // opening it reports the error
    // The throw ends in init_shm's catch, so a foreign owner is reported as kErrorSharedMemory,
    // the same code as a failed open.
    if (st.st_uid != ::geteuid())
        throw bip::interprocess_exception(("segment " + name + " belongs to another user").c_str());
}

// Guards the copies both ways: the packed picture has to fit going out and the padded one coming
// back. At 640x480 the first is 460800 bytes; with strides 704, 352 and 352 the second is 337920 +
// 84480 + 84480 = 506880, so padding can rule out a picture whose pixels alone would fit.
template <class Buffer>
bool pictureFits(const Buffer& f) {
    if (f.width <= 0 || f.height <= 0 || !f.y || !f.u || !f.v) return false;
    // Chroma widths round up: a width of 641 needs chroma strides of at least 321.
    if (f.strideY < f.width || f.strideU < (f.width + 1) / 2 || f.strideV < (f.width + 1) / 2) return false;
    // Widened before multiplying, as the product of two large int values could overflow int.
    const uint64_t w = uint64_t(f.width);
    const uint64_t h = uint64_t(f.height);
    if (w * h * 3 / 2 > kFrameAreaBytes) return false;
    // The processed picture comes back stride by stride.
    return uint64_t(f.strideY) * h + uint64_t(f.strideU) * h / 2 + uint64_t(f.strideV) * h / 2 <= kFrameAreaBytes;
}

}  // namespace

std::string versionText(const Utils::Version& v) {
    return std::to_string(v.majorNumber()) + "." + std::to_string(v.minorNumber()) + "." +
           std::to_string(v.buildNumber());
}

// With the client at 0.6.0, an add-on at 0.6.3 is accepted and one at 0.7.0 is refused.
bool versionsMatch(const Utils::Version& client, const Utils::Version& addon) {
    return client.majorNumber() == addon.majorNumber() && client.minorNumber() == addon.minorNumber();
}

// Two processes map this struct, so both have to agree on the offsets printed here.
void dump_shm_layout() {
    if (!Log::enabled(Log::DBG)) return;
    LOGF(Log::DBG, "shm buffer size = %d", int(sizeof(ExchangeBuffer)));
    const auto field = [](const char* name, size_t offset, size_t size) {
        LOGF(Log::DBG, "%s offset = %d, size = %d", name, int(offset), int(size));
    };
    field("result_filled", offsetof(ExchangeBuffer, result_filled), sizeof(ExchangeBuffer::result_filled));
    field("frame_filled", offsetof(ExchangeBuffer, frame_filled), sizeof(ExchangeBuffer::frame_filled));
    field("effect", offsetof(ExchangeBuffer, effect), sizeof(ExchangeBuffer::effect));
    field("original_width", offsetof(ExchangeBuffer, original_width), sizeof(ExchangeBuffer::original_width));
    field("original_height", offsetof(ExchangeBuffer, original_height), sizeof(ExchangeBuffer::original_height));
    field("timestamp", offsetof(ExchangeBuffer, timestamp), sizeof(ExchangeBuffer::timestamp));
    field("bg_url", offsetof(ExchangeBuffer, bg_url), sizeof(ExchangeBuffer::bg_url));
    field("frame", offsetof(ExchangeBuffer, frame), sizeof(ExchangeBuffer::frame));
    field("result", offsetof(ExchangeBuffer, result), sizeof(ExchangeBuffer::result));
}

// --- endpoint, client --------------------------------------------------------------------------------------------

endpoint::endpoint(std::string name) : m_name(std::move(name)) {}
endpoint::~endpoint() = default;

template <class Buffer>
client<Buffer>::client(std::string name) : endpoint(std::move(name)) {}

template <class Buffer>
client<Buffer>::~client() = default;

// m_segment and m_buffer are set only once the version and object checks have passed. Otherwise
// m_lastError tells the cases apart: kErrorNotFound for a missing object, kErrorVersion for a
// mismatch, kErrorSharedMemory for whatever was thrown.
template <class Buffer>
bool client<Buffer>::init_shm() {
    try {
        const std::string infoName = m_name + kInfoSuffix;
        checkOwner(infoName);
        // Declared outside the scope below because the info segment is closed at its end, while
        // the version is still needed for the comparison.
        Utils::Version addon;
        {
            ManagedSegment info(bip::open_read_only, infoName.c_str());
            const auto found = info.find<IPCInformation>(kVersionObject);
            // find gives a null pointer for an absent name and otherwise the number of elements,
            // so an array under this name is turned down too.
            if (!found.first || found.second != 1) {
                m_lastError = kErrorNotFound;
                return false;
            }
            addon = Utils::Version(found.first->version);
        }
        if (!versionsMatch(m_version, addon)) {
            LOGF(Log::FLT, "[ipc][client] IPC Versions does not match: client=%s, server=%s",
                 versionText(m_version).c_str(), versionText(addon).c_str());
            m_lastError = kErrorVersion;
            return false;
        }
        LOGF(Log::EVT, "[ipc][client] IPC version %s", versionText(m_version).c_str());
        const std::string exchangeName = m_name + kExchangeSuffix;
        checkOwner(exchangeName);
        auto mapped = std::make_shared<MappedSegment>(exchangeName.c_str());
        LOGF(Log::EVT, "[ipc][client] opened shm segment size=%d", int(mapped->segment.get_size()));
        const auto found = mapped->segment.find<ExchangeBuffer>(kExchangeObject);
        if (!found.first || found.second != 1) {
            LOGF(Log::FLT, "[ipc][client] shm object %s not found", kExchangeObject);
            m_lastError = kErrorNotFound;
            return false;
        }
        // The member takes over the mapping before the pointer into it is published. On the
        // earlier returns the local owner drops the mapping again.
        m_segment = std::move(mapped);
        m_buffer.store(found.first, std::memory_order_release);
        dump_shm_layout();
        LOGS(Log::EVT, "[ipc][client] initialised successfully");
        m_lastError = kErrorNone;
        return true;
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "[ipc][client] init error: %s", e.what());
        m_lastError = kErrorSharedMemory;
        return false;
    }
}

// Packs the planes without gaps: at 640x480 Y takes 307200 bytes, U follows with 76800, and V
// starts at 384000. The area must be free at this point, which process ensures by calling
// takeLateResult first.
template <class Buffer>
bool client<Buffer>::push(const Buffer* frame, unsigned long long timestamp) {
    ExchangeBuffer* buffer = m_buffer.load(std::memory_order_acquire);
    if (!isConnected() || !buffer) return false;
    ExchangeBuffer& b = *buffer;
    b.original_width = uint32_t(frame->width);
    b.original_height = uint32_t(frame->height);
    b.timestamp = timestamp;
    const size_t luma = size_t(frame->width) * size_t(frame->height);
    const size_t chroma = luma / 4;
    uint8_t* out = b.frame.data;
    std::memcpy(out, frame->y, luma);
    std::memcpy(out + luma, frame->u, chroma);
    std::memcpy(out + luma + chroma, frame->v, chroma);
    // Raised last and with release order, so an add-on that reads the flag with acquire order
    // finds the size, timestamp and planes complete.
    std::atomic_ref<uint8_t>(b.frame_filled).store(1, std::memory_order_release);
    m_awaiting.store(true, std::memory_order_relaxed);
    return true;
}

// Settles the previous frame before push may overwrite the area. The default waits give 51 looks 2
// ms apart, about 102 ms. If the area comes free only at the end and receive then uses its full
// time as well, one process call lasts about 212 ms.
template <class Buffer>
typename client<Buffer>::Late client<Buffer>::takeLateResult(const TakePicture& take, const Waits& waits, int width,
                                                             int height) {
    if (!m_awaiting.load(std::memory_order_relaxed)) return Late::Free;
    ExchangeBuffer* buffer = m_buffer.load(std::memory_order_acquire);
    // Free does no harm here, as push makes the same test and refuses.
    if (!isConnected() || !buffer) return Late::Free;
    ExchangeBuffer& b = *buffer;
    // Not taken by the add-on yet: taken back.
    uint8_t untaken = 1;
    // A flag still at 1 means the frame was not picked up. Testing and clearing are one atomic
    // step; a separate load and store would leave a gap in which the add-on could take the frame.
    if (std::atomic_ref<uint8_t>(b.frame_filled).compare_exchange_strong(untaken, 0, std::memory_order_acq_rel)) {
        m_awaiting.store(false, std::memory_order_relaxed);
        return Late::Free;
    }
    std::atomic_ref<uint8_t> result(b.result_filled);
    for (int look = 0; look <= waits.looks; ++look) {
        if (result.load(std::memory_order_acquire) != 0) {
            // Cleared so that the next frame does not mistake this result for its own.
            result.store(0, std::memory_order_relaxed);
            m_awaiting.store(false, std::memory_order_relaxed);
            // The size fields still describe the frame sent earlier. After a change from 1280x720
            // to 640x480 the late picture is dropped, and Free lets the new frame go out.
            const bool sameSize = b.original_width == uint32_t(width) && b.original_height == uint32_t(height);
            return sameSize && take(b.frame.data, sizeof(b.frame.data)) ? Late::Taken : Late::Free;
        }
        std::this_thread::sleep_for(waits.poll);
    }
    // Still the add-on's: the next frame looks again.
    return Late::Busy;
}

// The default waits add up to 10 ms plus 50 looks 2 ms apart. After a timeout m_awaiting stays
// set, which makes the next process call look for this result in takeLateResult.
template <class Buffer>
bool client<Buffer>::receive(const TakePicture& take, const Waits& waits) {
    ExchangeBuffer* buffer = m_buffer.load(std::memory_order_acquire);
    if (!isConnected() || !buffer) return false;
    ExchangeBuffer& b = *buffer;
    std::this_thread::sleep_for(waits.first);
    for (int look = 0; look < waits.looks; ++look) {
        std::atomic_ref<uint8_t> result(b.result_filled);
        // Acquire order keeps the picture from being read ahead of the flag.
        if (result.load(std::memory_order_acquire) != 0) {
            result.store(0, std::memory_order_relaxed);
            m_awaiting.store(false, std::memory_order_relaxed);
            if (take(b.frame.data, sizeof(b.frame.data))) return true;
        }
        std::this_thread::sleep_for(waits.poll);
    }
    LOGS(Log::WRN, "[ipc][client] didn't receive the result, skipping the frame");
    return false;
}

// --- AClient -----------------------------------------------------------------------------------------------------

namespace {

// Never destroyed: the process-wide client and its io thread last until the process ends, past the static
// objects that its thread could still reach.
template <class T>
union Lasting {
    T value;
    // A union runs no member constructor or destructor by itself, so value is started here and the
    // empty destructor below leaves it alive.
    Lasting() : value() {}
    ~Lasting() {}
};

// One lock and one client for each Buffer type. Both are function-local statics, built on first
// use, so they do not depend on the order in which other static objects start.
template <class Buffer>
struct Global {
    static Utils::Mutex& lock() {
        static Utils::Mutex m;
        return m;
    }
    static std::shared_ptr<AClient<Buffer>>& slot() REQUIRES(lock()) {
        static Lasting<std::shared_ptr<AClient<Buffer>>> g_client;
        return g_client.value;
    }
};

}  // namespace

template <class Buffer>
AClient<Buffer>::AClient(std::string name, SteadyNow now, Waits waits)
    : client<Buffer>(std::move(name)),
      m_now(now ? std::move(now) : SteadyNow([] { return std::chrono::steady_clock::now(); })),
      m_waits(waits),
      m_processor(std::make_unique<ASIO::Processor>("asio")) {
    m_processor->start();
    m_processor->wait4Run();
}

// A virtual call from a destructor stays in this class, so a derived class's override of
// disconnect does not run here.
template <class Buffer>
AClient<Buffer>::~AClient() {
    disconnect();
    m_processor->stop(false);
    m_processor->wait();
}

// Test and creation share one lock, so two first callers get the same client. The constructor runs
// under it too, and other callers wait until the io thread is up.
template <class Buffer>
std::shared_ptr<AClient<Buffer>> AClient<Buffer>::create(const std::string& name) {
    Utils::LockGuard guard(Global<Buffer>::lock());
    auto& slot = Global<Buffer>::slot();
    if (!slot) slot = std::make_shared<AClient<Buffer>>(name);
    return slot;
}

template <class Buffer>
std::shared_ptr<AClient<Buffer>> AClient<Buffer>::instance() {
    Utils::LockGuard guard(Global<Buffer>::lock());
    return Global<Buffer>::slot();
}

template <class Buffer>
void AClient<Buffer>::touch() {
    m_lastActivity.store(m_now().time_since_epoch().count(), std::memory_order_release);
}

// Turns the stored tick count back into a time point. Before the first connect or frame the count
// is 0, which is the clock's epoch.
template <class Buffer>
std::chrono::steady_clock::time_point AClient<Buffer>::lastActivity() const {
    return std::chrono::steady_clock::time_point(
        std::chrono::steady_clock::duration(m_lastActivity.load(std::memory_order_acquire)));
}

// m_connected is stored after init_shm has published the buffer, so a thread that sees true finds
// the pointer as well. Clearing m_awaiting forgets a frame left over from an earlier connection,
// and clearing m_skipLogged allows one size warning per connection.
template <class Buffer>
bool AClient<Buffer>::connect() {
    touch();
    m_skipLogged = false;
    const bool ok = this->init_shm();
    this->m_awaiting.store(false, std::memory_order_relaxed);
    this->m_connected.store(ok, std::memory_order_release);
    return ok;
}

// Takes things down in the reverse order of connect: the flag, the pointer, then the mapping
// behind them. The last error is cleared too, so the code of a failed connect has to be read
// before this call.
template <class Buffer>
void AClient<Buffer>::disconnect() {
    Utils::UniqueLock lock(m_lock);
    lock.wait(m_idle, [this]() REQUIRES(m_lock) { return !m_busy; });
    this->m_connected.store(false, std::memory_order_release);
    this->m_buffer.store(nullptr, std::memory_order_release);
    this->m_segment.reset();
    this->m_lastError = kErrorNone;
}

template <class Buffer>
bool AClient<Buffer>::process(const FrameData<Buffer>& frame, const TakePicture& take) {
    bool result = false;
    {
        Utils::LockGuard lock(m_lock);
        m_busy = true;
        // A picture that does not fit counts as handled although take is never called, so the
        // caller's output stays unwritten while the result is true.
        if (this->isConnected() && frame.frame && !pictureFits(*frame.frame)) {
            if (!m_skipLogged.exchange(true))
                LOGF(Log::WRN, "[ipc][client] picture %dx%d does not fit the frame area, passed unchanged",
                     frame.frame->width, frame.frame->height);
            result = true;
        } else if (frame.frame) {
            using Late = typename client<Buffer>::Late;
            const Late late = this->takeLateResult(take, m_waits, frame.frame->width, frame.frame->height);
            if (late == Late::Taken) {
                // The add-on runs a frame behind: its picture of the last frame stands for this one.
                result = true;
            } else if (late == Late::Free && this->push(frame.frame, frame.timestamp)) {
                result = this->receive(take, m_waits);
            }
            // Busy: this frame is skipped.
        }
        m_busy = false;
        // Stamped for skipped and failed frames too, so idle time runs from the last call and not
        // from the last good result.
        touch();
    }
    m_idle.notify_all();
    return result;
}

template <class Buffer>
void AClient<Buffer>::setEffect(unsigned int type, const std::string& path, int parameter) {
    this->m_effect = type;
    ExchangeBuffer* b = this->m_buffer.load(std::memory_order_acquire);
    if (!this->isConnected() || !b) return;
    b->effect = type;
    setBackgroundPath(*b, path.c_str());
    // Only the low byte is kept: 300 is stored as 44 and -1 as 255.
    b->effect_param = uint8_t(parameter & 0xFF);
    // The add-on reads the fields once it sees the flag.
    std::atomic_ref<uint8_t>(b->effect_updated).store(1, std::memory_order_release);
}

void setBackgroundPath(ExchangeBuffer& buffer, const char* path) {
    buffer.bg_url[0] = '\0';
    if (!path) {
        LOGS(Log::FLT, "[ipc][client] invalid background url");
        return;
    }
    // strnlen stops at the size of the field, so an overlong path is not read to its end. A length
    // of 255 fills all 256 bytes with its NUL, 256 is refused, and an empty path copies just the
    // NUL.
    const size_t length = strnlen(path, sizeof(buffer.bg_url));
    if (length >= sizeof(buffer.bg_url)) {
        LOGS(Log::FLT, "[ipc][client] url length exceeds 255 symbol constraint");
        return;
    }
    std::memcpy(buffer.bg_url, path, length + 1);
    LOGF(Log::DBG, "[ipc][client] set bg_url %s", path);
}

// The template bodies live in this source, so a further Buffer type needs its own pair of lines
// here to link.
template class client<rz::VideoProcessing::I420FrameBuffer>;
template class AClient<rz::VideoProcessing::I420FrameBuffer>;

}  // namespace ipc
