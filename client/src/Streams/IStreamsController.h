#pragma once

#include "cvn_meetingclient/rz/types/Types.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <boost/signals2/signal.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Streams {

// The frame sink of one page element: 4-byte pixels, bytes B, G, R, A, rows top to bottom. Called on the thread
// of the stream that feeds it.
class RenderDestination {
public:
    virtual ~RenderDestination() = default;
    virtual bool is_alive() = 0;
    // Rows packed without padding: size is width * height * 4.
    virtual bool render_frame(uint32_t width, uint32_t height, const uint8_t* data, uint32_t size) = 0;
    // Rows stride bytes apart, data at the first pixel of the first row.
    virtual bool render_frame(uint32_t width, uint32_t height, const uint8_t* data, uint32_t size, uint32_t stride) = 0;
    // The smaller size, if any, at which the page shows a frame of width x height: a stream that can scale sends
    // its frames at that size. Unchanged by default.
    virtual void fittedSize(uint32_t& width, uint32_t& height) {
        (void)width;
        (void)height;
    }
    // The remote cursor in pixels of the shown frame, and its picture as encoded image bytes.
    virtual void postCursorPosition(int32_t x, int32_t y) = 0;
    virtual void postCursorImage(const std::vector<uint8_t>& image, int32_t hotSpotX, int32_t hotSpotY) = 0;
};

// What a stream reports, on whatever thread it runs on.
class StreamEvents {
public:
    virtual ~StreamEvents() = default;
    virtual void streamStarted(uint32_t id) = 0;
    virtual void streamStopped(uint32_t id) = 0;
    virtual void streamFirstFrame(uint32_t id, uint32_t width, uint32_t height) = 0;
    virtual void streamRestarted(uint32_t id, uint32_t width, uint32_t height) = 0;
    // width and height are the frame's; area is the part of it that is shown.
    virtual void streamArea(uint32_t id, uint32_t width, uint32_t height, const rz::types::Rect& area) = 0;
    virtual void streamBlackScreenFrameChanged(uint32_t id, bool black) = 0;
};

// One source of pictures for the page elements bound to it. start, stop and the destinations: main thread; the
// flags and the last frame time are read by the watchdog while the frame thread writes them.
class Stream {
public:
    struct Geometry {
        uint32_t frameWidth = 0;
        uint32_t frameHeight = 0;
        rz::types::Rect area;
    };

    Stream(uint32_t id, StreamEvents* events);
    virtual ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    virtual bool is_alive() const { return m_alive; }
    virtual bool start();
    virtual bool stop();
    // This base shows nothing: its destinations are forgotten.
    virtual void addDestination(RenderDestination*) {}
    virtual void removeDestination(RenderDestination*) {}

    uint32_t id() const { return m_id; }
    bool blackScreen() const { return m_blackScreen; }
    void setBlackScreen(bool on) { m_blackScreen = on; }
    // Milliseconds of the stream's clock at the last frame; 0 before any.
    uint64_t lastFrameTime() const { return m_lastFrameTime; }
    // One consistent copy of the frame size and the shown area. Any thread.
    Geometry geometry() const;
    StreamEvents* events() const { return m_events; }

protected:
    const uint32_t m_id;
    std::atomic<bool> m_alive{false};
    std::atomic<bool> m_firstFrameSeen{false};
    std::atomic<bool> m_blackScreen{false};
    StreamEvents* const m_events;
    mutable Utils::Mutex m_geometryLock;
    Geometry m_geometry GUARDED_BY(m_geometryLock);
    std::atomic<uint64_t> m_lastFrameTime{0};
};

// The registry of render streams, by their fixed ids: 0-24 the video slots, 256 the self view, 300 the received
// screen share, 350-359 the monitor previews, 400 the presented content's preview, 500 the whiteboard. Main
// thread only; the signals are raised on the main thread.
class IStreamsController {
public:
    virtual void registerDestination(uint32_t id, RenderDestination* destination) = 0;
    virtual void unregisterDestination(uint32_t id, RenderDestination* destination) = 0;
    virtual void startVideoStreams() = 0;
    virtual void stopAllStreams() = 0;
    // Empty for an id that names no stream.
    virtual std::shared_ptr<Stream> getStream(uint32_t id) = 0;

    boost::signals2::signal<void(uint32_t, uint32_t, uint32_t, const rz::types::Rect&)> areaChanged;
    boost::signals2::signal<void(uint32_t)> firstFrameReceived;
    boost::signals2::signal<void(uint32_t)> stopped;
    boost::signals2::signal<void(uint32_t, bool)> blackScreenChanged;

protected:
    ~IStreamsController() = default;
};

// The process's controller while it runs; null before it starts and after it stops. Main thread only.
IStreamsController* getStreams();
void setStreams(std::shared_ptr<IStreamsController> streams);

}  // namespace Streams
