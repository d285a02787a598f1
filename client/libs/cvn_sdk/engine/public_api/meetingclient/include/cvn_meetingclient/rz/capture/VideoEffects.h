#pragma once

#include "cvn_apigate/rz/ComponentCache.h"
#include "cvn_meetingclient/rz/capture/CaptureHandler.h"
#include "cvn_vie/ViETypes.h"

#include <boost/shared_ptr.hpp>

namespace rz::VideoProcessing {

struct Config;
struct State;
struct FrameBuffer;

// The SDK's video effects: a blurred or replaced background behind the user in the camera picture, computed by
// the effects add-on. Driven from one thread of the application; the frames run on the capture thread.
class FrameProcessor : public CaptureHandlerAbstract {
public:
    ~FrameProcessor() override = default;
    // Makes the add-on client for the configuration's endpoint name and routes the capture handler's frames to the
    // module's processor; records the configuration's listener.
    virtual bool configure(const Config& config) = 0;
    // A non-zero effect starts processing (connecting to the add-on) and writes the effect; 0 stops it. False
    // when effects could not start (the listener hears videoEffectsStartFailed with the code).
    virtual bool setState(const State& state) = 0;
    virtual bool isInitialized() = 0;
    // True when nothing went through the add-on for that many seconds: it may be ended.
    virtual bool isIdle(int seconds) = 0;
    // 0 none, 1 version mismatch, 2 shared-memory object missing, 3 shared-memory error.
    virtual int getError() = 0;
    // Frames the application captured itself; nothing here takes them.
    virtual bool process(FrameBuffer in, FrameBuffer out, vz::ViE::RawFormat::Type format,
                         vz::ViE::CaptureRotation::Type rotation) = 0;
};

// The module "video_effect", made and declared to the SDK on first use.
boost::shared_ptr<FrameProcessor> getVideoEffects();

}  // namespace rz::VideoProcessing

namespace rz {
template <>
boost::shared_ptr<VideoProcessing::FrameProcessor> Builder<VideoProcessing::FrameProcessor>::create();
}
