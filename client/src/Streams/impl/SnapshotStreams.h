#pragma once

#include "Streams/IStreamsController.h"
#include "Streams/impl/RenderStreams.h"

#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_meetingclient/rz/capture/ScreenCapture.h"

#include <boost/signals2/connection.hpp>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>

class SILConfig;

namespace Streams {

// What the desktop previews reach outside themselves; the program fills them (an empty entry: nothing to show).
struct SnapshotServices {
    std::function<boost::shared_ptr<rz::capture::ScreenCapture>()> capture;
    // The selection of a monitor (main false) or of what is presented (main true), not referenced for the caller;
    // null without one.
    std::function<SILConfig*(bool main, int monitor)> captureConfig;
    // Milliseconds of a monotonic clock; any thread.
    std::function<uint64_t()> nowMs;
};

// A live desktop preview: 350 + n the picker's picture of monitor n, 400 the presented content. It listens to the
// screen capture only while a page element is attached, about one image a second. Main thread, but for the capture
// thread's calls; destruction waits (bounded) until the capture thread has confirmed every removal.
class SnapshotStream final : public Stream, public rz::capture::ScreenCaptureListener {
public:
    static constexpr uint32_t kFirstMonitor = 350;
    static constexpr uint32_t kMonitors = 10;
    static constexpr uint32_t kPresented = 400;
    static constexpr uint32_t kPeriodMs = 1000;
    static constexpr uint32_t kRemovalWaitMs = 2000;

    SnapshotStream(uint32_t id, StreamEvents* events, SnapshotServices services = {});
    ~SnapshotStream() override;

    bool start() override;
    bool stop() override;
    // The last destination attached wins; removing any detaches it.
    void addDestination(RenderDestination* destination) override;
    void removeDestination(RenderDestination* destination) override;
    void connectAsListener(bool connect);

    // Capture thread.
    void onVZDCLRemoved() override;
    bool isReadyForDC() override;
    void onVZDCTImageCaptured(VZScreenImage const* image, unsigned ms) override;

    bool connectedForTesting();

private:
    uint32_t now32() const { return static_cast<uint32_t>(m_services.nowMs()); }

    SnapshotServices m_services;
    // Taken by connectAsListener alone, on either thread.
    Utils::Mutex m_connectLock;
    bool m_connected GUARDED_BY(m_connectLock) = false;
    Utils::Mutex m_streamLock;
    RenderDestination* m_destination GUARDED_BY(m_streamLock) = nullptr;
    uint32_t m_lastCaptureMs GUARDED_BY(m_streamLock) = 0;
    rz::types::Rect m_captureRect GUARDED_BY(m_streamLock);
    // Removals asked of the capture and not yet confirmed.
    Utils::Mutex m_removalLock;
    std::condition_variable m_removalDone;
    uint32_t m_pendingRemovals GUARDED_BY(m_removalLock) = 0;
};

// The whiteboard picture (500) of the session's painter, cut to the shared area of the received screen share when
// both pictures have the same size. The whiteboard element's timer polls it. Main thread only.
class WhiteboardStream final : public Stream {
public:
    static constexpr uint32_t kId = 500;

    // controller gives the streams controller whose area signal and screen-share stream the stream follows.
    WhiteboardStream(StreamEvents* events, StreamServices services, std::function<IStreamsController*()> controller);
    ~WhiteboardStream() override;

    bool start() override;
    bool stop() override;
    void addDestination(RenderDestination* destination) override;
    void removeDestination(RenderDestination* destination) override;
    void onScreensharingAreaChanged(uint32_t id, uint32_t width, uint32_t height, const rz::types::Rect& area);
    void updateSnapshot(uint32_t version, const uint8_t* data, int32_t width, int32_t height, uint32_t stride);
    // One poll of the session's painter.
    void poll();
    // The element timer's poll of stream 500 of the process's controller.
    static void updateSnapshot();

private:
    const StreamServices m_services;
    const std::function<IStreamsController*()> m_controller;
    // The main thread's alone (each method asserts it): no lock.
    std::set<RenderDestination*> m_destinations;
    uint32_t m_lastVersion = 0;
    bool m_upToDate = false;
    boost::signals2::scoped_connection m_areaConnection;
    int32_t m_shareWidth = 0;
    int32_t m_shareHeight = 0;
    rz::types::Rect m_shareArea;
};

}  // namespace Streams
