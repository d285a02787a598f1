#pragma once

#include "Streams/IStreamsController.h"
#include "Streams/impl/RenderStreams.h"
#include "Streams/impl/SnapshotStreams.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <array>
#include <memory>

namespace async {
class cancellablePeriodicTask;
}

namespace Streams {

// The application's render streams: creates them at start, starts and stops them in groups, re-raises their
// events on the main thread and switches video streams without frames for 1.5 s to black screen. Main thread
// only, but for the stream events; always owned by a shared pointer before start.
class StreamsController final : public StreamEvents,
                                public IStreamsController,
                                public std::enable_shared_from_this<StreamsController> {
public:
    // What the streams reach outside their module, filled by the composition root.
    struct Environment {
        StreamServices services;
        SnapshotServices snapshots;
        // The received screen share's stream becomes the meeting's screen-share view while it exists.
        ScreenSharingStream::AttachView setScreenSharingView;
    };
// The environment's members, leaves only, once, for the wiring's checks.
#define CVN_STREAMS_ENVIRONMENT_MEMBERS(X) \
    X(services.session)                    \
    X(services.nowMs)                      \
    X(snapshots.capture)                   \
    X(snapshots.captureConfig)             \
    X(snapshots.nowMs)                     \
    X(setScreenSharingView)

    static constexpr uint32_t kWatchdogIntervalMs = 1000;
    static constexpr uint64_t kNoFramesMs = 1500;

    StreamsController();
    explicit StreamsController(Environment env);
    ~StreamsController() override;

    void initialize() { CVN_DCHECK_MAIN_THREAD(); }
    void start();
    void stop();
    bool createTimeoutTask(uint32_t intervalMs);
    void updateProc();

    void registerDestination(uint32_t id, RenderDestination* destination) override;
    void unregisterDestination(uint32_t id, RenderDestination* destination) override;
    void startVideoStreams() override;
    void stopAllStreams() override;
    std::shared_ptr<Stream> getStream(uint32_t id) override;

    void streamStarted(uint32_t id) override;
    void streamStopped(uint32_t id) override;
    void streamFirstFrame(uint32_t id, uint32_t width, uint32_t height) override;
    void streamRestarted(uint32_t id, uint32_t width, uint32_t height) override;
    void streamArea(uint32_t id, uint32_t width, uint32_t height, const rz::types::Rect& area) override;
    void streamBlackScreenFrameChanged(uint32_t id, bool black) override;

private:
    // In the order of creation and of stop.
    std::vector<std::shared_ptr<Stream>> all() const;

    Environment m_env;
    std::array<std::shared_ptr<PeerVideoStream>, 25> m_peers;
    std::shared_ptr<PeerVideoStream> m_selfView;
    std::shared_ptr<ScreenSharingStream> m_screenSharing;
    std::array<std::shared_ptr<SnapshotStream>, SnapshotStream::kMonitors> m_monitors;
    std::shared_ptr<SnapshotStream> m_presented;
    std::shared_ptr<WhiteboardStream> m_whiteboard;
    std::shared_ptr<async::cancellablePeriodicTask> m_watchdog;
};

}  // namespace Streams
