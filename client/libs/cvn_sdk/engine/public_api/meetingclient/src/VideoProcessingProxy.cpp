/*
 * Runs the video effects by linking one frame processor to the process-wide capture handler.
 * configure() comes first: it attaches the processor to the handler and initialises it, and
 * setState() refuses to start or stop processing until that has succeeded. Frames reach the
 * processor either through the handler as capture callback or from outside, as
 * enableInternalCapturing() selects. Starts, stops and failed starts are reported to the
 * configured listener.
 */
#include "VideoProcessingProxy.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/VideoNotificationsDelegate.h"
#include "cvn_videoprocessing/VideoProcessor.h"
#include "cvn_videoprocessing/rz/VideoProcessing.h"

#include <boost/make_shared.hpp>

namespace rz {

using Handler = CaptureHandler<VideoProcessing::I420FrameBuffer>;

VideoProcessingProxy::VideoProcessingProxy()
    : m_processor(std::make_unique<VideoProcessor<VideoProcessing::I420FrameBuffer>>()) {}

// The handler outlives this object and holds a raw pointer to the processor, so it is detached
// here, before the member is destroyed.
VideoProcessingProxy::~VideoProcessingProxy() { Handler::detachProcessor(m_processor.get()); }

// The two frame paths exclude each other: true turns external processing off and returns the
// handler for use as capture callback, false does the reverse and returns null.
vz::ViE::CaptureCallback* VideoProcessingProxy::enableInternalCapturing(bool enable) {
    m_processor->enableExternalProcessing(!enable);
    return enable ? Handler::instance() : nullptr;
}

bool VideoProcessingProxy::configure(const VideoProcessing::Config& config) {
    Handler* handler = Handler::instance();
    handler->setProcessor(m_processor.get());
    handler->enableVideoProcessing(true);
    m_listener = config.listener;
    return m_processor->init(config);
}

// Type 0 means no effect and stops processing; other types start it. The result reports that
// switch alone, and the state reaches the processor even when it is false.
bool VideoProcessingProxy::setState(const VideoProcessing::State& state) {
    const bool result = enableProcessing(state.type != 0);
    LOGS(Log::DBG, "[vb] VideoProcessingProxy::setState");
    m_processor->setState(state);
    return result;
}

bool VideoProcessingProxy::enableProcessing(bool enable) {
    if (!isInitialized()) {
        LOGS(Log::FLT, "[effects] VideoEffects client not initialized, use Configure method first");
        return false;
    }
    Handler::instance()->enableVideoProcessing(enable);
    // Loaded once, so the null test and the call see the same pointer even if configure() replaces
    // it meanwhile.
    IVideoNotificationsDelegate* listener = m_listener;
    if (!enable) {
        m_processor->stop();
        if (listener) listener->videoEffectsStopped();
        return true;
    }
    // A change of effect while running ends here, so the listener hears of a start just once.
    if (m_processor->isStarted()) return true;
    if (!m_processor->start()) {
        if (listener) listener->videoEffectsStartFailed(int(m_processor->getError()));
        return false;
    }
    if (m_processor->useExternalProcessing())
        LOGS(Log::INF, "[effects] use external processing by ApplyVideoEffect");
    else
        LOGS(Log::INF, "[effects] use internal processing by VoIP client capture callback");
    if (listener) listener->videoEffectsStarted();
    return true;
}

bool VideoProcessingProxy::isInitialized() { return m_processor->isInitialised(); }

bool VideoProcessingProxy::isIdle(int seconds) {
    return isInitialized() && m_processor->isIdle(boost::chrono::seconds(seconds));
}

int VideoProcessingProxy::getError() { return int(m_processor->getError()); }

bool VideoProcessingProxy::process(VideoProcessing::FrameBuffer, VideoProcessing::FrameBuffer, vz::ViE::RawFormat::Type,
                                   vz::ViE::CaptureRotation::Type) {
    return false;
}

template <>
boost::shared_ptr<VideoProcessing::FrameProcessor> Builder<VideoProcessing::FrameProcessor>::create() {
    auto proxy = boost::make_shared<VideoProcessingProxy>();
    proxy->declare();
    return proxy;
}

namespace VideoProcessing {

boost::shared_ptr<FrameProcessor> getVideoEffects() { return ComponentCache<FrameProcessor>::getComponent(); }

}  // namespace VideoProcessing
}  // namespace rz
