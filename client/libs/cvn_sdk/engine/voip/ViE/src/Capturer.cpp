#include "cvn_vie/Capturer.h"

#include "cvn_voip_core/VoIPException.h"

namespace vz::ViE {

namespace {

constexpr float kCaptureMaxScaleFactor = 1.0f;
constexpr size_t kMaxQueued = 2;

}  // namespace

Capturer::Owner::~Owner() = default;

Capturer::Capturer(Owner* owner) : m_owner(owner) {}

Capturer::~Capturer() = default;

void Capturer::start() {
    if (m_thread.joinable()) throw VoIPException("Capturer is already started");
    // Set before the thread exists, so a stop right after this start still ends it.
    {
        Utils::LockGuard lock(m_queueLock);
        // What the last stop left queued came from the capture before, perhaps at another size than this one's.
        m_queue.clear();
        m_running = true;
    }
    m_thread = std::thread([this] { main(); });
}

void Capturer::stop() {
    if (!m_thread.joinable()) return;
    {
        Utils::LockGuard lock(m_queueLock);
        m_running = false;
        m_queueCondition.notify_all();
    }
    m_thread.join();
}

void Capturer::setScaleFactor(float factor) {
    Utils::LockGuard lock(m_scaleLock);
    m_scaleFactor = factor;
}

size_t Capturer::queued() {
    Utils::LockGuard lock(m_queueLock);
    return m_queue.size();
}

void Capturer::OnFrame(const mediakit::VideoFrame& frame) {
    const Size source(uint32_t(frame.width()), uint32_t(frame.height()));
    Size output;
    float factor = 1.0f;
    {
        Utils::LockGuard lock(m_scaleLock);
        factor = m_scaleFactor;
    }
    mediakit::VideoFrame picture = frame;
    if (factor != kCaptureMaxScaleFactor && frame.buffer) {
        const int width = int(float(frame.width()) * factor);
        const int height = int(float(frame.height()) * factor);
        mediakit::I420Buffer* i420 = frame.buffer->GetI420();
        if (width <= 0 || height <= 0 || i420 == nullptr) return;
        auto scaled = mediakit::I420Buffer::Create(width, height);
        scaled->ScaleFrom(*i420, mediakit::I420Buffer::ScaleFilter::kBilinear);
        picture.buffer = scaled;
        output = Size(uint32_t(width), uint32_t(height));
    }
    {
        Utils::LockGuard lock(m_queueLock);
        if (!m_running || picture.timestamp_us <= m_lastTimestampUs) return;
        m_lastTimestampUs = frame.timestamp_us;
    }
    // Told before the frame is queued: the owner compares each frame it takes with the scaled size, and the
    // capturer's thread may take this one at once.
    if (m_owner != nullptr) m_owner->onSourceFrameCaptured(source, output);
    {
        Utils::LockGuard lock(m_queueLock);
        if (!m_running) return;
        if (m_queue.size() >= kMaxQueued) m_queue.pop_front();
        const bool wasEmpty = m_queue.empty();
        m_queue.push_back(std::move(picture));
        if (wasEmpty) m_queueCondition.notify_one();
    }
}

void Capturer::main() {
    while (true) {
        mediakit::VideoFrame picture;
        bool taken = false;
        {
            Utils::UniqueLock lock(m_queueLock);
            lock.wait(m_queueCondition, [this]() REQUIRES(m_queueLock) { return !m_queue.empty() || !m_running; });
            if (!m_running) return;
            picture = std::move(m_queue.front());
            m_queue.pop_front();
            taken = true;
        }
        if (taken && m_owner != nullptr) m_owner->OnFrame(picture);
    }
}

}  // namespace vz::ViE
