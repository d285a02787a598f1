#pragma once

#include "cvn_vie/PresentersRelay.h"
#include "cvn_vie/ViETypes.h"

#include "cvn_common/RefObj.h"
#include "cvn_common/Utils/ThreadSafety.h"

#include <boost/asio/ts/netfwd.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>

namespace ASIO {
class Timer;
}

namespace vz::ViE {

class Engine;
class Renderer;
class StreamsRouter;

// What render streams and the renderer need of their channel.
class RenderHost {
public:
    virtual ~RenderHost();
    // The own session id.
    virtual uint32_t sessionId() const = 0;
    // The applied configuration's self mirroring, read when a render stream is built.
    virtual bool selfMirroring() const = 0;
    // Null while the channel has none.
    virtual Renderer* renderer() = 0;
    // At most once per poll tick, on the video engine thread, with no renderer lock held.
    virtual void announceRenderFramesAvailable() = 0;
    // The clock of the streams' rates.
    virtual std::chrono::system_clock::time_point now() const { return std::chrono::system_clock::now(); }
};

// One stream's pictures for drawing: two render frames take turns, so the thread that delivers pictures never
// writes into the frame the user interface holds. Every operation takes the stream's lock; the renderer's lock,
// when held, is always taken first.
class RenderStream {
public:
    // host outlives the stream.
    RenderStream(RenderHost& host, const StreamSource& source);
    virtual ~RenderStream();
    RenderStream(const RenderStream&) = delete;
    RenderStream& operator=(const RenderStream&) = delete;

    // A new picture, on the thread that delivers it.
    virtual void RenderFrame(const mediakit::VideoFrame& picture);

    const StreamSource& source() const { return m_source; }
    void init();
    // Unregisters and lets go of the frames; a locked one is left to the user interface's unlock.
    void reset();

    // A view with the owner, type, black-screen mark and size of a pending, non-empty picture; clears pending.
    std::shared_ptr<Frame> frame();
    std::shared_ptr<Frame> lockFrame();
    std::shared_ptr<Frame> getFrame();
    bool hasLockedFrame();
    bool unlockFrame(const Frame& view);
    // Whether the render frame is one of this stream's.
    bool holds(const vz::ViE::RenderFrame* frame);

    void setRenderFormat(RawFormat::Type type);
    void enableMirroring(bool on);
    void renderLastFrame();
    void renderEmptyFrame();
    void getFrameResolution(uint32_t& width, uint32_t& height);
    int decoderRate();
    int renderRate();

private:
    vz::ViE::RenderFrame* replace(vz::ViE::RenderFrame* old, int width, int height) REQUIRES(m_lock);
    void releaseFramesLocked() REQUIRES(m_lock);

    RenderHost& m_host;
    const StreamSource m_source;
    const uint32_t m_ownSessionId;
    std::shared_ptr<Engine> m_pool;
    Utils::Mutex m_lock;
    bool m_mirroring GUARDED_BY(m_lock);
    std::shared_ptr<Frame> m_lockedFrame GUARDED_BY(m_lock);
    std::unique_ptr<mediakit::VideoFrame> m_emptyFrame GUARDED_BY(m_lock);
    vz::ViE::RenderFrame* m_front GUARDED_BY(m_lock) = nullptr;
    vz::ViE::RenderFrame* m_back1 GUARDED_BY(m_lock) = nullptr;
    vz::ViE::RenderFrame* m_back2 GUARDED_BY(m_lock) = nullptr;
    RawFormat::Type m_renderFormat GUARDED_BY(m_lock) = RawFormat::I420;
    bool m_pending GUARDED_BY(m_lock) = false;
    uint32_t m_width GUARDED_BY(m_lock) = 0;
    uint32_t m_height GUARDED_BY(m_lock) = 0;
    uint32_t m_frameId GUARDED_BY(m_lock) = 0;
    ValueRate m_decoderRate GUARDED_BY(m_lock){10};
    ValueRate m_renderRate GUARDED_BY(m_lock){10};
    bool m_locked GUARDED_BY(m_lock) = false;
    bool m_fresh GUARDED_BY(m_lock) = false;
};

// The registry of a channel's render streams: announces a new picture at once on the video engine thread (once
// until its frames are collected; the poll tick, following the fastest decoder, announces what came before the
// start), builds the frames map and serves the user interface's locks, the self-peer tile included. Registration,
// settings, the timer, the tick and the announcement run on the video engine thread; renderFrames, lockFrame and
// unlockFrame come from the user interface's and the dispatcher's threads under the channel's receive lock.
// Held by a shared pointer: the poll timer's pending wait and a posted announcement keep the renderer alive.
class Renderer : public std::enable_shared_from_this<Renderer> {
public:
    struct FrameInfo {
        RenderStream* stream = nullptr;
        int count = 0;
    };

    // host outlives the renderer; io is the video engine's.
    Renderer(RenderHost& host, boost::asio::io_context& io);
    virtual ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Engine thread.
    void start();
    void stop();
    void registerStream(RenderStream* stream);
    void unregisterStream(RenderStream* stream);
    void setSelfPeerID(int id);
    void enableSelfStream(bool on);
    void enableSelfMirroring(bool on);
    void onTimerEvent();

    // Any thread.
    void onFrameAvailable(uint32_t sourceType);
    void renderFrames(const PresentersRelay::Chain& chain, StreamsRouter& router, uint32_t renderMask,
                      uint32_t streamsMask, std::map<uint32_t, std::shared_ptr<Frame>>& frames, uint32_t& mask);
    // Empty when nothing can be shown. Every frame obtained is given back once through unlockFrame.
    std::shared_ptr<Frame> lockFrame(const StreamsRouter& router, uint32_t type);
    void unlockFrame(const std::shared_ptr<Frame>& frame);

    RenderStream& selfStream() { return *m_selfStream; }
    uint32_t pollPeriodForTesting();

private:
    void engageTimer();
    void onTimeout();
    void announcePosted();
    void releaseStreamLocked(RenderStream* stream) REQUIRES(m_lock);
    bool heldByStreamLocked(const vz::ViE::RenderFrame* frame) REQUIRES(m_lock);
    uint32_t pollPeriodLocked() REQUIRES(m_lock);

    RenderHost& m_host;
    boost::asio::io_context& m_io;
    std::shared_ptr<Engine> m_pool;
    RefObj::Ptr<ASIO::Timer> m_timer;
    Utils::Mutex m_lock;
    std::map<uint32_t, RenderStream*> m_streams GUARDED_BY(m_lock);
    std::map<vz::ViE::RenderFrame*, FrameInfo> m_lockedFrames GUARDED_BY(m_lock);
    std::unique_ptr<RenderStream> m_selfStream;
    int m_selfPeerId GUARDED_BY(m_lock) = -1;
    bool m_selfStreamEnabled GUARDED_BY(m_lock) = true;
    bool m_selfMirroring GUARDED_BY(m_lock) = true;
    bool m_framesAvailable GUARDED_BY(m_lock) = false;
    bool m_announcePosted GUARDED_BY(m_lock) = false;
    bool m_running GUARDED_BY(m_lock) = false;
};

}  // namespace vz::ViE
