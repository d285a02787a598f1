#pragma once

#include "cvn_meetingclient/rz/capture/CaptureHandler.h"
#include "cvn_meetingclient/rz/meeting/MeetingFeature.h"
#include "cvn_meetingclient/rz/types/ConferenceMode.h"
#include "cvn_meetingclient/rz/types/ScreenSharingStats.h"
#include "cvn_meetingclient/rz/types/Types.h"
#include "cvn_vie/ViETypes.h"
#include "cvn_voip/VideoEngine.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace rz {
class VideoRenderer;
}

namespace rz::meeting {

// What a video call sends: only received video, or the own camera as well.
enum class VideoTransmission : int32_t { Receive = 0, SendReceive = 1 };

// The video side of the meeting: the video call, layout and presenters, capture devices, renderers, statistics,
// external capture and the video dump. Any thread. Once the session has gone (or, for the engine's operations,
// while the session holds no video engine) every operation does nothing and answers its default: false (but true
// for blackFramesEnabled), 0, empty lists, default records, an empty frame.
class MeetingVideoFeature : public MeetingFeature {
public:
    // True whenever the session took the request, whatever it made of it.
    virtual bool start(VideoTransmission transmission, bool force) = 0;
    virtual bool stop() = 0;
    virtual void enableAutoReceive(bool enable) = 0;
    virtual bool isAutoReceiveEnabled() const = 0;
    virtual void setConferenceMode(const types::ConferenceMode& mode) = 0;
    virtual types::ConferenceMode getConferenceMode() = 0;
    virtual void setViewLayoutFormat(const vz::ViE::Size& primary, const vz::ViE::Size& secondary) = 0;
    virtual void setViewLayoutFlags(int flags) = 0;
    virtual unsigned presentersStackSize(vz::ViE::ViewLayout& layout) = 0;
    virtual std::vector<unsigned> presentersStack(int position, unsigned count) = 0;
    // Positive steps move forward, others backward by their absolute value.
    virtual void rewindSecondaryStreams(int steps) = 0;
    virtual bool isVideoCallActive() const = 0;
    virtual bool isVideoEnabled() const = 0;
    virtual void enableVideo() = 0;
    virtual void disableVideo(bool force) = 0;
    virtual bool isVideoAllowed() const = 0;
    virtual void rejectVideo() = 0;
    virtual bool isVideoPresenter() const = 0;
    virtual types::SessionId getVideoPresenter(unsigned slot) const = 0;
    virtual unsigned getVideoSource(types::SessionId id) const = 0;
    // The set of cameras may have changed; tells the process's video engine, with or without a session.
    virtual void onCaptureDevicesNumberChanged() = 0;
    // The video engine's current cameras.
    virtual std::vector<vz::ViE::Device> getCaptureDevices() const = 0;
    virtual vz::ViE::Device getCaptureDevice() const = 0;
    // With update set, the engine applies the change (and everything queued before it) at once.
    virtual void startVideoCapturing(const vz::ViE::Device& device, const vz::ViE::DevCapability& capability,
                                     bool update) = 0;
    // The engine picks the device's capability closest to the size.
    virtual void startVideoCapturing(const vz::ViE::Device& device, unsigned width, unsigned height, bool update) = 0;
    virtual void stopVideoCapturing(bool update) = 0;
    virtual bool isVideoCapturingStarted() const = 0;
    virtual vz::ViE::DevCapability getCaptureCapability() const = 0;
    virtual std::vector<vz::ViE::DevCapability> getCaptureCapabilities(const vz::ViE::Device& device) const = 0;
    // Not owned: the application keeps the renderer alive until it is stopped.
    virtual void startVideoRenderer(VideoRenderer* renderer) = 0;
    virtual void stopVideoRenderer(VideoRenderer* renderer) = 0;
    virtual void stopVideoRenderer(unsigned streamId) = 0;
    virtual vz::VideoEngine::Statistics getVideoStatistics() const = 0;
    virtual void forceCaptureOveruse(bool force) = 0;
    virtual void enableRenderOveruse(bool enable) = 0;
    virtual ScreenSharingStats getScreenSharingStatistics() const = 0;
    virtual void selectVideoPresenter(unsigned slot, types::SessionId id) = 0;
    virtual void lockVideoPresenter(unsigned slot) = 0;
    virtual void unlockVideoPresenter(unsigned slot) = 0;
    virtual void enableSelfView(bool enable) = 0;
    virtual void enableSelfMirroring(bool enable) = 0;
    virtual void selectSourceQuality(unsigned source, vz::VideoEngine::SourceQuality quality) = 0;
    virtual void selectSourceQuality(const std::map<unsigned, vz::VideoEngine::SourceQuality>& qualities) = 0;
    virtual void resetSourcesQuality() = 0;
    virtual void enableExternalCapture(bool enable) = 0;
    virtual void setExternalDevCapability(const vz::ViE::DevCapability& capability) = 0;
    virtual vz::ViE::DevCapability externalDevCapability() const = 0;
    // Applied at once.
    virtual void setRenderFormat(vz::ViE::RawFormat::Type format) = 0;
    // On the capturing thread, for every frame.
    virtual bool handleExternalCaptureFrame(unsigned char* data, unsigned int size, vz::ViE::RawFormat::Type format,
                                            unsigned int width, unsigned int height) = 0;
    virtual void promoteVideoGroup(types::CallRole role, bool enable) = 0;
    virtual void enableBlackFrames(bool enable) = 0;
    virtual bool blackFramesEnabled() const = 0;
    virtual bool isVideoEngineStarted() const = 0;
    virtual std::shared_ptr<vz::ViE::Frame> lockRenderFrame(unsigned streamId) = 0;
    virtual void unlockRenderFrame(const std::shared_ptr<vz::ViE::Frame>& frame) = 0;
    // Applied at once.
    virtual void suspendFeed(bool suspend) = 0;
    // Not owned; null clears it.
    virtual void setCaptureHandler(VideoProcessing::CaptureHandlerAbstract* handler) = 0;
    virtual void configureVideoDump(const DumpWriter::Parameters& parameters) = 0;
    // The folder with the dump writer's own file-name prefix: a prefix configured before is dropped.
    virtual void setVideoDumpLocation(const std::string& folder) = 0;
    virtual void setVideoDumpMetadata(const std::string& text) = 0;
    virtual void startVideoDump() const = 0;
    virtual void stopVideoDump() const = 0;

    virtual ~MeetingVideoFeature() = default;
};

}  // namespace rz::meeting
