#pragma once

#include "cvn_vie/ViETypes.h"

#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_platform_mediakit/VideoCapture.h"
#include "cvn_platform_mediakit/VideoFrame.h"

#include <condition_variable>
#include <deque>
#include <thread>

namespace vz::ViE {

// Decouples the camera from the encoder: pictures arrive on the capture module's delivery thread, are scaled when
// asked, wait two at most (the newest kept) and go to the owner one by one on the capturer's own thread, so a slow
// encoder never holds up the camera. The owner stops the capturer before destroying it.
class Capturer final : public mediakit::VideoSinkInterface<mediakit::VideoFrame> {
public:
    // The send stream side of the capturer; called with no capturer lock held.
    class Owner {
    public:
        virtual ~Owner();
        // On the delivery thread, for each picture queued: its size and, when scaled, the scaled size (else 0,0).
        virtual void onSourceFrameCaptured(const Size& source, const Size& output) = 0;
        // On the capturer's thread.
        virtual void OnFrame(const mediakit::VideoFrame& frame) = 0;
    };

    explicit Capturer(Owner* owner);
    ~Capturer() override;

    // Throws VoIPException "Capturer is already started" while a queue thread exists.
    void start();
    // Ends and joins the queue thread; queued pictures and the last time stamp are kept. Not from the queue thread.
    void stop();
    void setScaleFactor(float factor);

    // The capture module's delivery thread. Pictures not newer than the last queued one are dropped.
    void OnFrame(const mediakit::VideoFrame& frame) override;

    // For tests.
    size_t queued();

private:
    void main();

    Owner* const m_owner;
    std::thread m_thread;  // start and stop only, on the send stream's thread
    Utils::Mutex m_queueLock;
    std::condition_variable m_queueCondition;
    int64_t m_lastTimestampUs GUARDED_BY(m_queueLock) = 0;
    std::deque<mediakit::VideoFrame> m_queue GUARDED_BY(m_queueLock);
    bool m_running GUARDED_BY(m_queueLock) = false;
    Utils::Mutex m_scaleLock;
    float m_scaleFactor GUARDED_BY(m_scaleLock) = 1.0f;
};

}  // namespace vz::ViE
