#pragma once

#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_common/Utils/Version.h"
#include "cvn_platform_effects_exchange/Exchange.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ASIO {
class Processor;
}

// The client side of the frame exchange with the effects add-on, over the two segments of Exchange.h.
namespace ipc {

// The mapped exchange segment; defined by the sources.
struct MappedSegment;

template <class Buffer>
struct FrameData {
    const Buffer* frame = nullptr;
    unsigned long long timestamp = 0;
};

// Receives the exchange buffer's picture area and copies the processed picture out; true when it took it.
using TakePicture = std::function<bool(const uint8_t* picture, size_t bytes)>;

using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

// How long a frame waits for its result: a first pause, then up to looks checks of the result flag, poll apart.
struct Waits {
    std::chrono::microseconds first{10000};
    std::chrono::microseconds poll{2000};
    int looks = 50;
};

// Last error codes.
enum ClientError : uint32_t { kErrorNone = 0, kErrorVersion = 1, kErrorNotFound = 2, kErrorSharedMemory = 3 };

class endpoint {
public:
    explicit endpoint(std::string name);
    virtual ~endpoint();
    endpoint(const endpoint&) = delete;
    endpoint& operator=(const endpoint&) = delete;

    const std::string& name() const { return m_name; }
    const Utils::Version& version() const { return m_version; }

protected:
    std::shared_ptr<MappedSegment> m_segment;
    const std::string m_name;
    const Utils::Version m_version{0, 6, 0};
};

template <class Buffer>
class client : public endpoint {
public:
    explicit client(std::string name);
    ~client() override;

    // Any thread.
    bool isConnected() const { return m_connected.load(std::memory_order_acquire); }
    uint32_t lastError() const { return m_lastError.load(std::memory_order_acquire); }

protected:
    // Maps both segments and checks the add-on's version; sets the last error on failure.
    bool init_shm();
    // Writes the picture and its timestamp, then raises the frame flag. The caller has checked that it fits.
    bool push(const Buffer* frame, unsigned long long timestamp);
    // Waits about 110 ms at most for the add-on's result and hands the picture area to take.
    bool receive(const TakePicture& take, const Waits& waits);
    // What became of a frame whose result did not come in time, looked at before the next frame is written.
    enum class Late {
        Free,   // nothing outstanding, or the add-on never took it (taken back): the area may be written
        Taken,  // its result came within the waits and was handed to take for this frame
        Busy,   // the add-on took it and is still at work in the area: writing there would send this frame raw
    };
    // The picture area is the add-on's from the moment it takes a frame until its result is there.
    Late takeLateResult(const TakePicture& take, const Waits& waits, int width, int height);

    std::atomic<ExchangeBuffer*> m_buffer{nullptr};
    std::atomic<bool> m_connected{false};
    std::atomic<uint32_t> m_lastError{kErrorNone};
    std::atomic<uint32_t> m_effect{kEffectNone};
    // A frame was written and its result not yet taken.
    std::atomic<bool> m_awaiting{false};
};

template <class Buffer>
class AClient : public client<Buffer> {
public:
    // Starts the client's own io thread "asio" and returns once it runs. now defaults to the steady clock.
    explicit AClient(std::string name, SteadyNow now = {}, Waits waits = {});
    ~AClient() override;

    // The process-wide client, made with this name on the first call; later calls return it unchanged.
    static std::shared_ptr<AClient> create(const std::string& name);
    // The process-wide client, or null before create.
    static std::shared_ptr<AClient> instance();

    // The effects module's thread. A failed connect leaves the client unconnected with its error code.
    virtual bool connect();
    // Waits for a running frame exchange; releases the segment.
    virtual void disconnect();

    // The capture thread: one frame exchange. False when not connected or when no result came in time. A
    // picture larger than the frame area is not exchanged and passes unchanged (true).
    bool process(const FrameData<Buffer>& frame, const TakePicture& take);
    // Writes the effect fields while connected; takes no lock, as a frame may be in flight.
    void setEffect(unsigned int type, const std::string& path, int parameter);

    std::chrono::steady_clock::time_point lastActivity() const;
    std::chrono::steady_clock::time_point now() const { return m_now(); }

private:
    void touch();

    const SteadyNow m_now;
    const Waits m_waits;
    Utils::Mutex m_lock;
    std::condition_variable m_idle;
    bool m_busy GUARDED_BY(m_lock) = false;
    std::atomic<std::chrono::steady_clock::rep> m_lastActivity{0};
    std::atomic<bool> m_skipLogged{false};
    std::unique_ptr<ASIO::Processor> m_processor;
};

// Empties bg_url, then stores a path of at most 255 characters with its NUL; a longer or missing one is logged at
// FLT and leaves it empty.
void setBackgroundPath(ExchangeBuffer& buffer, const char* path);

// Logs the exchange buffer's size and field offsets at DBG.
void dump_shm_layout();

// The add-on's version as "major.minor.patch".
std::string versionText(const Utils::Version& version);

// True when major and minor equal the client's (the patch may differ).
bool versionsMatch(const Utils::Version& client, const Utils::Version& addon);

}  // namespace ipc
