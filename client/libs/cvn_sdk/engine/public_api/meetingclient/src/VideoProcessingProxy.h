/*
 * Declares the video-effects component, which serves the application as a frame processor and the
 * SDK as a module.
 */
#pragma once

#include "cvn_apigate/rz/SdkModule.h"
#include "cvn_meetingclient/rz/capture/VideoEffects.h"

#include <atomic>
#include <memory>

namespace rz {

class IVideoNotificationsDelegate;

class VideoProcessingProxy final : public VideoProcessing::FrameProcessor, public SdkModule {
public:
    VideoProcessingProxy();
    ~VideoProcessingProxy() override;

    vz::ViE::CaptureCallback* enableInternalCapturing(bool enable) override;
    bool configure(const VideoProcessing::Config& config) override;
    bool setState(const VideoProcessing::State& state) override;
    bool isInitialized() override;
    bool isIdle(int seconds) override;
    int getError() override;
    bool process(VideoProcessing::FrameBuffer in, VideoProcessing::FrameBuffer out, vz::ViE::RawFormat::Type format,
                 vz::ViE::CaptureRotation::Type rotation) override;

    const char* moduleName() const override { return "video_effect"; }
    void onSdkTerminate() override {}
    void onDeclare(ModuleVersion*) override {}

private:
    // Shared start and stop path behind setState(); it returns false until the processor is
    // initialised.
    bool enableProcessing(bool enable);

    // Created in the constructor and never replaced, so the methods use it without a null check.
    // The capture handler also gets its raw address, which ties the destructor to detaching it.
    std::unique_ptr<VideoProcessor<VideoProcessing::I420FrameBuffer>> m_processor;
    // Not owned; the application keeps it alive while the module runs.
    std::atomic<IVideoNotificationsDelegate*> m_listener{nullptr};
};

}  // namespace rz
