/*
 * Declares the video side of a meeting as one class that overrides the MeetingVideoFeature
 * interface. The calls fall into groups: starting and stopping video, layout and presenters,
 * capture, rendering, per-source quality, externally fed frames and video dumps. Several come in
 * pairs that a caller has to balance, such as starting and stopping a renderer or locking and
 * unlocking a render frame. A private helper gives the methods their reference to the engine
 * proxy, so no engine pointer is kept as a field.
 */
#pragma once

#include "MeetingFeatureImpl.h"
#include "features/EngineRef.h"

#include "cvn_meetingclient/rz/VideoEngineProxy.h"
#include "cvn_meetingclient/rz/meeting/MeetingVideoFeature.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace rz::meeting {

// The session object's video feature: a traced forwarder to the session or its video engine proxy. Holds no
// state of its own; any thread.
class MeetingVideoFeatureImpl : public MeetingTaggedFeatureImpl<MeetingVideoFeature> {
public:
    // The tag is taken by value, so a caller can move its string in.
    MeetingVideoFeatureImpl(MeetingSessionProxy* session, std::string tag);
    // The override compiles only because the base destructor is virtual, so deleting through a
    // base pointer runs this one as well.
    ~MeetingVideoFeatureImpl() override;

    void onCaptureDevicesNumberChanged() override;
    bool start(VideoTransmission transmission, bool force) override;
    bool stop() override;
    void enableAutoReceive(bool enable) override;
    bool isAutoReceiveEnabled() const override;
    void setConferenceMode(const types::ConferenceMode& mode) override;
    // Not const, unlike isAutoReceiveEnabled(), so it can't be called through a const reference.
    types::ConferenceMode getConferenceMode() override;
    void setViewLayoutFormat(const vz::ViE::Size& primary, const vz::ViE::Size& secondary) override;
    void setViewLayoutFlags(int flags) override;
    // The layout is a non-const reference, so the caller passes a variable of its own and not a
    // temporary.
    unsigned presentersStackSize(vz::ViE::ViewLayout& layout) override;
    std::vector<unsigned> presentersStack(int position, unsigned count) override;
    void rewindSecondaryStreams(int steps) override;
    bool isVideoCallActive() const override;
    bool isVideoEnabled() const override;
    void enableVideo() override;
    void disableVideo(bool force) override;
    bool isVideoAllowed() const override;
    void rejectVideo() override;
    bool isVideoPresenter() const override;
    types::SessionId getVideoPresenter(unsigned slot) const override;
    unsigned getVideoSource(types::SessionId id) const override;
    std::vector<vz::ViE::Device> getCaptureDevices() const override;
    vz::ViE::Device getCaptureDevice() const override;
    // Two overloads share this name and differ in how the format is given: this one takes a whole
    // capability, the next a bare width and height.
    void startVideoCapturing(const vz::ViE::Device& device, const vz::ViE::DevCapability& capability,
                             bool update) override;
    void startVideoCapturing(const vz::ViE::Device& device, unsigned width, unsigned height, bool update) override;
    void stopVideoCapturing(bool update) override;
    bool isVideoCapturingStarted() const override;
    vz::ViE::DevCapability getCaptureCapability() const override;
    std::vector<vz::ViE::DevCapability> getCaptureCapabilities(const vz::ViE::Device& device) const override;
    // The renderer comes as a raw pointer and this class has no field to hold it, so the signature
    // passes no ownership.
    void startVideoRenderer(VideoRenderer* renderer) override;
    void stopVideoRenderer(VideoRenderer* renderer) override;
    // A plain literal 0 is ambiguous between this overload and the pointer one, as it converts
    // equally well to both; write 0u to stop stream 0.
    void stopVideoRenderer(unsigned streamId) override;
    vz::VideoEngine::Statistics getVideoStatistics() const override;
    void forceCaptureOveruse(bool force) override;
    void enableRenderOveruse(bool enable) override;
    ScreenSharingStats getScreenSharingStatistics() const override;
    void selectVideoPresenter(unsigned slot, types::SessionId id) override;
    void lockVideoPresenter(unsigned slot) override;
    void unlockVideoPresenter(unsigned slot) override;
    void enableSelfView(bool enable) override;
    void enableSelfMirroring(bool enable) override;
    void selectSourceQuality(unsigned source, vz::VideoEngine::SourceQuality quality) override;
    // Sets several sources in one call. A map holds one quality per source, so a source can't
    // appear twice with different values.
    void selectSourceQuality(const std::map<unsigned, vz::VideoEngine::SourceQuality>& qualities) override;
    void resetSourcesQuality() override;
    void enableExternalCapture(bool enable) override;
    void setExternalDevCapability(const vz::ViE::DevCapability& capability) override;
    vz::ViE::DevCapability externalDevCapability() const override;
    void setRenderFormat(vz::ViE::RawFormat::Type format) override;
    // The buffer is a raw pointer with a separate size, so the signature itself hands over no
    // ownership of the pixels.
    bool handleExternalCaptureFrame(unsigned char* data, unsigned int size, vz::ViE::RawFormat::Type format,
                                    unsigned int width, unsigned int height) override;
    void promoteVideoGroup(types::CallRole role, bool enable) override;
    void enableBlackFrames(bool enable) override;
    bool blackFramesEnabled() const override;
    bool isVideoEngineStarted() const override;
    // The shared pointer type can be empty, so test it before use. The frame then goes back
    // through unlockRenderFrame().
    std::shared_ptr<vz::ViE::Frame> lockRenderFrame(unsigned streamId) override;
    void unlockRenderFrame(const std::shared_ptr<vz::ViE::Frame>& frame) override;
    void suspendFeed(bool suspend) override;
    void setCaptureHandler(VideoProcessing::CaptureHandlerAbstract* handler) override;
    void configureVideoDump(const DumpWriter::Parameters& parameters) override;
    void setVideoDumpLocation(const std::string& folder) override;
    void setVideoDumpMetadata(const std::string& text) override;
    // Const although it starts something: the class has no field that the call could change.
    void startVideoDump() const override;
    void stopVideoDump() const override;

private:
    // Const, so that the const queries above can use it as well as the commands.
    EngineRef<VideoEngineProxy> videoEngine() const;
};

}  // namespace rz::meeting
