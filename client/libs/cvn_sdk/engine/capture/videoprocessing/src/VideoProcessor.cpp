/*
 * Puts frames and effect requests through the process-wide add-on client and counts the pictures
 * that come back. The client is looked up on each call and not held here, so processors with the
 * same Buffer type share one connection, and a stop on one disconnects it for the others. init has
 * to create the client before start can connect it; setState and process succeed only after that.
 * Only the statistics and the external processing flag belong to a single processor.
 */
#include "cvn_videoprocessing/VideoProcessor.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_videoprocessing/ipc/AClient.h"
#include "cvn_videoprocessing/rz/VideoProcessing.h"

#include <chrono>
#include <cstring>

template <class Buffer>
struct VideoProcessor<Buffer>::Impl {
    using Client = ipc::AClient<Buffer>;

    struct Stats {
        // Atomic because process counts on the capture thread while stop reads it from another.
        std::atomic<uint64_t> frames{0};
        uint64_t masks = 0;  // reported, never counted
        // Started with the processor and never paused; their readings are the time since construction.
        std::chrono::steady_clock::time_point framesTimer = std::chrono::steady_clock::now();
        // Copies the timer above, so it has to stay declared after it.
        std::chrono::steady_clock::time_point masksTimer = framesTimer;
        std::chrono::steady_clock::time_point allTimer = framesTimer;
    };

    Stats stats;

    static std::shared_ptr<Client> client() { return Client::instance(); }

    // An unconnected client is left alone, which keeps the error code of a failed start readable,
    // as disconnect would clear it. The statistics are logged either way.
    void stop() {
        const auto c = client();
        if (c && c->isConnected()) c->disconnect();
        logStats();
    }

    void logStats() const {
        const auto now = std::chrono::steady_clock::now();
        const double framesTime = std::chrono::duration<double>(now - stats.framesTimer).count();
        const double masksTime = std::chrono::duration<double>(now - stats.masksTimer).count();
        // Both timers start at the same moment, so 60 seconds after construction the total reads
        // 120 and each section's use is 50%.
        const double total = framesTime + masksTime;
        const uint64_t frames = stats.frames.load();
        LOGF(Log::INF, "[stats] Frames = %d, masks = %d", int(frames), int(stats.masks));
        LOGF(Log::INF, "[stats] All processing - %f sec", total);
        const auto section = [total](const char* name, double time, uint64_t count) {
            LOGF(Log::INF, "[stats] %s:", name);
            LOGF(Log::INF, "[stats] \tall - %f sec", time);
            // The count is converted to double, so a count of 0 gives infinity in the log and not
            // an integer division by zero.
            LOGF(Log::INF, "[stats] \tavg - %f sec", time / double(count));
            LOGF(Log::INF, "[stats] \tuse - %f%%", time / total * 100.0);
        };
        section("Frames", framesTime, frames);
        section("Masks", masksTime, stats.masks);
    }
};

template <class Buffer>
VideoProcessor<Buffer>::VideoProcessor() : m_impl(std::make_shared<Impl>()) {}

template <class Buffer>
VideoProcessor<Buffer>::~VideoProcessor() = default;

template <class Buffer>
bool VideoProcessor<Buffer>::init(const rz::VideoProcessing::Config& config) {
    // Only kept for callers to query; process does not look at it.
    m_externalProcessing = config.externalProcessing;
    return Impl::Client::create(config.name) != nullptr;
}

template <class Buffer>
bool VideoProcessor<Buffer>::isInitialised() const {
    return Impl::client() != nullptr;
}

template <class Buffer>
bool VideoProcessor<Buffer>::isStarted() const {
    const auto c = Impl::client();
    return c && c->isConnected();
}

template <class Buffer>
bool VideoProcessor<Buffer>::isIdle(boost::chrono::seconds seconds) const {
    const auto c = Impl::client();
    if (!c) return false;
    // The cast cuts off fractions: 4.9 seconds count as 4 and do not satisfy a limit of 5. Both
    // times come from the client's own clock, so a clock passed to its constructor governs this as
    // well.
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(c->now() - c->lastActivity());
    return elapsed.count() >= seconds.count();
}

template <class Buffer>
void VideoProcessor<Buffer>::enableExternalProcessing(bool enable) {
    m_externalProcessing = enable;
}

template <class Buffer>
bool VideoProcessor<Buffer>::useExternalProcessing() const {
    return m_externalProcessing;
}

template <class Buffer>
bool VideoProcessor<Buffer>::start() {
    LOGS(Log::DBG, "[processing] start");
    const auto c = Impl::client();
    if (!c || c->isConnected()) return false;
    return c->connect();
}

template <class Buffer>
void VideoProcessor<Buffer>::stop() {
    LOGS(Log::DBG, "[processing] stop");
    m_impl->stop();
}

template <class Buffer>
uint32_t VideoProcessor<Buffer>::getError() const {
    const auto c = Impl::client();
    return c ? c->lastError() : 0;
}

// The callback runs before the client's process returns, so capturing out and impl by reference is
// enough. True can also come back without the callback having run, for a picture that does not fit
// the frame area; out is then untouched and the frame is not counted.
template <class Buffer>
bool VideoProcessor<Buffer>::process(const Buffer& in, const Buffer& out, unsigned long long timestamp) {
    const auto c = Impl::client();
    if (!c) return false;
    Impl& impl = *m_impl;
    return c->process(ipc::FrameData<Buffer>{&in, timestamp}, [&out, &impl](const uint8_t* picture, size_t bytes) {
        const size_t h = size_t(out.height);
        // Planes come back with out's strides, so each is one copy, padding included. With height
        // 480 and strides 704, 352 and 352, Y is 337920 bytes, U 84480, and V starts at 422400.
        const size_t y = size_t(out.strideY) * h;
        const size_t u = size_t(out.strideU) * h / 2;
        const size_t v = size_t(out.strideV) * h / 2;
        // A picture that would reach past the area is refused before a byte of out is written.
        if (out.height <= 0 || y + u + v > bytes) return false;
        std::memcpy(out.y, picture, y);
        std::memcpy(out.u, picture + y, u);
        std::memcpy(out.v, picture + y + u, v);
        ++impl.stats.frames;
        return true;
    });
}

template <class Buffer>
bool VideoProcessor<Buffer>::setState(const rz::VideoProcessing::State& state) {
    const auto c = Impl::client();
    if (!c || !c->isConnected()) return false;
    c->setEffect(state.type, state.path, state.parameter);
    return true;
}

// The member bodies are in this source, so another Buffer type needs a line of its own here.
template class VideoProcessor<rz::VideoProcessing::I420FrameBuffer>;
