#pragma once

#include "cvn_meetingclient/rz/capture/CaptureHandler.h"
#include "cvn_meetingclient/rz/types/ScreenSharingStats.h"
#include "cvn_meetingclient/rz/types/Types.h"
#include "cvn_vie/ViETypes.h"
#include "cvn_voip/VideoEngine.h"

#include <boost/chrono/duration.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace rz {

class MeetingClient;
class VideoRenderer;

// The video engine of one meeting client, for the application's threads. Commands are queued to the SDK thread in
// the order made (run at once when called there) without waiting; a few readings wait for the SDK thread at most
// the wait limit and answer their default after it; the rest run on the caller's thread. Without an io context
// commands are dropped and waits answer their default at once. Always owned by a boost::shared_ptr: queued work
// keeps the proxy, and so the client, alive. Any thread.
class VideoEngineProxy : public boost::enable_shared_from_this<VideoEngineProxy> {
public:
    static constexpr boost::chrono::seconds kWaitLimit{3600};

    explicit VideoEngineProxy(const boost::shared_ptr<MeetingClient>& client,
                              boost::chrono::seconds waitLimit = kWaitLimit);
    ~VideoEngineProxy();
    VideoEngineProxy(const VideoEngineProxy&) = delete;
    VideoEngineProxy& operator=(const VideoEngineProxy&) = delete;

    std::vector<vz::ViE::Device> getCaptureDevices() const;
    // Waited: the empty device after the limit.
    vz::ViE::Device getCaptureDevice() const;
    // Waited: the default capability after the limit.
    vz::ViE::DevCapability getCaptureCapability() const;
    std::vector<vz::ViE::DevCapability> getCaptureCapabilities(const vz::ViE::Device& device) const;
    void setRenderFormat(vz::ViE::RawFormat::Type format);

    // The capture requests note at once whether a real device was asked for (isVideoCapturingStarted).
    void startVideoCapturing(const vz::ViE::Device& device, const vz::ViE::DevCapability& capability);
    // Takes the device's capability closest to the size at 30 fps, preferring MJPEG; the size itself when the
    // device lists none.
    void startVideoCapturing(const vz::ViE::Device& device, unsigned width, unsigned height);
    void stopVideoCapturing();
    bool isVideoCapturingStarted() const;

    // Not owned: the application keeps the renderer alive until it is stopped. Stopping a renderer waits until the
    // SDK thread has let it go; the id alone is queued.
    void startVideoRenderer(VideoRenderer* renderer);
    void stopVideoRenderer(VideoRenderer* renderer);
    void stopVideoRenderer(unsigned streamId);

    // Waited: a default record after the limit.
    vz::VideoEngine::Statistics getVideoStatistics() const;
    ScreenSharingStats getScreenSharingStatistics() const;

    void selectPresenter(unsigned sourceType, types::SessionId sessionId);
    void lockVideoPresenter(unsigned sourceType, bool lock);
    // Applies the settings queued before it.
    void update();
    void enableSelfView(bool enable);
    void enableSelfMirroring(bool enable);
    void selectSourceQuality(unsigned source, vz::VideoEngine::SourceQuality quality);
    void selectSourceQuality(const std::map<unsigned, vz::VideoEngine::SourceQuality>& qualities);
    void resetSourcesQuality();
    void suspendFeed(bool suspend);
    bool isStarted() const;
    void rewindVideoSlots(vz::ViE::RewindDirection direction, unsigned count);
    // Waited; fills the layout. 0 and the layout untouched after the limit.
    unsigned presentersStackSize(vz::ViE::ViewLayout& layout) const;
    // Waited: empty after the limit.
    std::vector<unsigned> presentersStack(int position, unsigned count) const;
    std::shared_ptr<vz::ViE::Frame> lockRenderFrame(unsigned streamId);
    void unlockRenderFrame(const std::shared_ptr<vz::ViE::Frame>& frame);
    void forceCaptureOveruse(bool force);
    void enableRenderOveruse(bool enable);

    void configureVideoDump(const DumpWriter::Parameters& parameters);
    void setVideoDumpMetadata(const std::string& text);
    void startVideoDumpWrite() const;
    void stopVideoDumpWrite() const;

private:
    // SDK thread: scores the device's capabilities and selects the best.
    void onStartVideoCapturing(const vz::ViE::Device& device, unsigned width, unsigned height);

    void queue(std::function<void(MeetingClient&)> work);
    template <class T>
    T waited(std::function<T(MeetingClient&)> work, T fallback) const;

    const boost::shared_ptr<MeetingClient> m_pMeetingClient;  // Set once; may be null.
    const boost::chrono::seconds m_xWaitLimit;
    // Whether the last capture request asked for a real device; not what the engine does.
    std::atomic<bool> m_bCapturing{false};
    const bool m_bPreferMjpeg = true;
};

}  // namespace rz
