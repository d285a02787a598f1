#include "cvn_meetingclient/rz/capture/CaptureHandler.h"

#include "cvn_platform_mediakit/VideoFrame.h"
#include "cvn_videoprocessing/VideoProcessor.h"
#include "cvn_videoprocessing/rz/VideoProcessing.h"

template <class Buffer>
CaptureHandler<Buffer>* CaptureHandler<Buffer>::instance() {
    static CaptureHandler handler;
    return &handler;
}

template <class Buffer>
CaptureHandler<Buffer>::CaptureHandler() : m_writer(DumpWriter::instance()) {
    s_alive = true;
}

template <class Buffer>
CaptureHandler<Buffer>::~CaptureHandler() {
    s_alive = false;
}

template <class Buffer>
void CaptureHandler<Buffer>::detachProcessor(VideoProcessor<Buffer>* processor) {
    if (!s_alive) return;
    CaptureHandler* handler = instance();
    Utils::LockGuard lock(handler->m_lock);
    handler->m_processor.compare_exchange_strong(processor, nullptr);
}

template <class Buffer>
void CaptureHandler<Buffer>::setProcessor(VideoProcessor<Buffer>* processor) {
    m_processor = processor;
}

template <class Buffer>
void CaptureHandler<Buffer>::enableVideoProcessing(bool enable) {
    Utils::LockGuard lock(m_lock);
    m_processingEnabled = enable;
}

template <class Buffer>
bool CaptureHandler<Buffer>::onCapturedVideoFrame(mediakit::VideoFrameBuffer* buffer, uint64_t timestampUs) {
    if (!buffer) return false;
    mediakit::I420Buffer* i420 = buffer->GetI420();
    if (!i420) return false;
    Buffer view;
    view.y = i420->MutableDataY();
    view.u = i420->MutableDataU();
    view.v = i420->MutableDataV();
    view.strideY = i420->StrideY();
    view.strideU = i420->StrideU();
    view.strideV = i420->StrideV();
    view.width = i420->width();
    view.height = i420->height();
    return process(view, timestampUs);
}

template <class Buffer>
bool CaptureHandler<Buffer>::process(const Buffer& frame, unsigned long long timestamp) {
    Utils::LockGuard lock(m_lock);
    // A failed write closes the file; the dump stays active, and later writes fail until it is restarted.
    if (m_dumpActive && !m_writer.write(frame)) m_writer.stop();
    if (!m_processingEnabled) return true;
    VideoProcessor<Buffer>* processor = m_processor.load();
    // Input and output are the same view: the effect replaces the camera's pixels before encoding.
    return processor && processor->process(frame, frame, timestamp);
}

template <class Buffer>
bool CaptureHandler<Buffer>::isAvailable() const {
    Utils::LockGuard lock(m_lock);
    return m_dumpActive || m_processingEnabled;
}

template <class Buffer>
bool CaptureHandler<Buffer>::useExternalProcessing() const {
    VideoProcessor<Buffer>* processor = m_processor.load();
    return m_processingEnabled && processor && processor->useExternalProcessing();
}

template <class Buffer>
void CaptureHandler<Buffer>::configureVideoDump(const DumpWriter::Parameters& parameters) {
    Utils::LockGuard lock(m_lock);
    m_writer.configure(parameters);
}

template <class Buffer>
void CaptureHandler<Buffer>::setMetadata(const std::string& text) {
    Utils::LockGuard lock(m_lock);
    m_writer.setMetadata(text);
}

template <class Buffer>
bool CaptureHandler<Buffer>::writeDump() {
    Utils::LockGuard lock(m_lock);
    m_dumpActive = m_writer.start();
    return m_dumpActive;
}

template <class Buffer>
void CaptureHandler<Buffer>::stopDump() {
    Utils::LockGuard lock(m_lock);
    m_writer.stop();
    m_dumpActive = false;
}

template class CaptureHandler<rz::VideoProcessing::I420FrameBuffer>;
