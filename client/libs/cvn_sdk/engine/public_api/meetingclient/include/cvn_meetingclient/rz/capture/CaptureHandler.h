#pragma once

#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_videoprocessing/DumpWriter.h"
#include "cvn_vie/ViETypes.h"

#include <atomic>
#include <cstdint>
#include <string>

template <class Buffer>
class VideoProcessor;

namespace rz::VideoProcessing {
// Planar YUV 4:2:0 frames as the capture handler keeps them.
struct I420FrameBuffer;

// A module that can take the camera's captured frames itself (the video effects).
class CaptureHandlerAbstract {
public:
    virtual ~CaptureHandlerAbstract() = default;
    // True: the module stops its own processing and returns the callback to install as the camera's; false: it
    // processes on its own again, and the answer is null.
    virtual vz::ViE::CaptureCallback* enableInternalCapturing(bool enable) = 0;
};
}  // namespace rz::VideoProcessing

// The process-wide receiver of captured frames: hands each to the dump writer while a dump runs and to the effects
// processor while effects are on, which replaces its pixels in place. One mutex serialises frames against the
// configuration calls, so a frame waits for a change and a change for the frame being processed. Frames arrive on
// the capture frame queue thread; the rest comes from the SDK's and the application's threads.
template <class Buffer>
class CaptureHandler final : public vz::ViE::CaptureCallback {
public:
    // Created on first use; lives until the process exits.
    static CaptureHandler* instance();

    // Set once, by the effects module's configure, before processing is enabled. Not owned.
    void setProcessor(VideoProcessor<Buffer>* processor);
    // Forgets the processor if it is this one, once a frame it is processing has finished; safe at process exit.
    static void detachProcessor(VideoProcessor<Buffer>* processor);
    void enableVideoProcessing(bool enable);

    // True sends the frame on; false drops it.
    bool onCapturedVideoFrame(mediakit::VideoFrameBuffer* buffer, uint64_t timestampUs) override;
    bool process(const Buffer& frame, unsigned long long timestamp);

    // Dumping or processing.
    bool isAvailable() const;
    // Processing is on and its processor takes frames from the application rather than from the engine.
    bool useExternalProcessing() const;

    void configureVideoDump(const DumpWriter::Parameters& parameters);
    void setMetadata(const std::string& text);
    // Starts the dump writer; the dump is active when its file opened.
    bool writeDump();
    void stopDump();

private:
    CaptureHandler();
    ~CaptureHandler() override;

    // False once the process-wide handler is gone.
    inline static std::atomic<bool> s_alive{false};

    mutable Utils::Mutex m_lock;
    std::atomic<bool> m_processingEnabled{false};  // written under m_lock
    bool m_dumpActive GUARDED_BY(m_lock) = false;
    std::atomic<VideoProcessor<Buffer>*> m_processor{nullptr};
    DumpWriter& m_writer;
};
