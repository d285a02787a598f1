/*
 * Passes decoded pictures to the viewer through two back frames per stream: one is drawn into
 * while the other may be locked for display. RenderStream owns this pair, and Renderer maps source
 * types to streams, tells the host about new pictures and counts the locks on each frame. A
 * picture enters by RenderFrame, is announced, listed by renderFrames, then held between lockFrame
 * and unlockFrame. Renderer calls into streams with its own lock held, so a stream must release
 * its lock before it calls the renderer, or the two could deadlock.
 */
#include "cvn_vie/Renderer.h"

#include "cvn_vie/Channel.h"
#include "cvn_vie/StreamsRouter.h"

#include "cvn_common/ASIO/Processor.h"
#include "cvn_common/ASIO/Timer.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mediakit/VideoFrame.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <libyuv/planar_functions.h>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <utility>

namespace vz::ViE {

namespace {

constexpr uint32_t kSelfType = 256;
constexpr uint32_t kMaxPollPeriodMs = 25;
constexpr int kEmptyWidth = 640;
constexpr int kEmptyHeight = 480;

// Taken while a stream's own lock is held, so nothing under it may reach for a stream or renderer
// lock.
Utils::Mutex g_xBackFrameIDMutex;
// The last id given to a back frame; ids are unique across every stream.
uint32_t g_uBackFrameID GUARDED_BY(g_xBackFrameIDMutex) = 0;

std::shared_ptr<Engine> renderFramePool() {
    if (auto engine = Engine::instance()) return engine;
    // Without a running engine every stream and renderer shares one pool, so a frame goes back where it came from.
    static const std::shared_ptr<Engine> fallback = std::make_shared<Engine>();
    return fallback;
}

StreamSource selfSource() {
    StreamSource source;
    source.bss = true;
    return source;
}

bool sameSize(const RenderFrame* frame, int width, int height) {
    return frame->width() == width && frame->height() == height;
}

}  // namespace

RenderHost::~RenderHost() = default;

// The pool is picked once and kept, so frames go back to the pool they came from even if the
// engine comes or goes in between.
RenderStream::RenderStream(RenderHost& host, const StreamSource& source)
    : m_host(host),
      m_source(source),
      m_ownSessionId(host.sessionId()),
      m_pool(renderFramePool()),
      m_mirroring(host.selfMirroring()) {}

RenderStream::~RenderStream() {
    // A stream that goes without a reset must not stay registered.
    if (Renderer* renderer = m_host.renderer()) renderer->unregisterStream(this);
    Utils::LockGuard guard(m_lock);
    releaseFramesLocked();
}

void RenderStream::init() {
    if (Renderer* renderer = m_host.renderer()) renderer->registerStream(this);
}

// The old frame belongs to the pool after this, so the caller must overwrite its pointer with the
// result. On the first picture old is null.
vz::ViE::RenderFrame* RenderStream::replace(vz::ViE::RenderFrame* old, int width, int height) {
    m_pool->releaseRenderFrame(old);
    return m_pool->allocRenderFrame(width, height);
}

void RenderStream::RenderFrame(const mediakit::VideoFrame& picture) {
    const int width = picture.width();
    const int height = picture.height();
    if (width <= 0 || height <= 0) return;
    bool announce = false;
    {
        Utils::LockGuard guard(m_lock);
        if (!m_source.bss) m_decoderRate.updateAt(m_host.now(), 1);
        // Only the first picture since the last frame() call is announced; later ones just replace
        // what is waiting.
        announce = !m_pending;

        if (m_front == nullptr || !sameSize(m_front, width, height)) {
            // With nothing locked both frames can change size together. Otherwise only the front
            // one may go, since the viewer still reads the other, and unlockFrame fits that one to
            // the new size when it comes back.
            if (!m_locked) {
                m_back1 = replace(m_back1, width, height);
                m_back2 = replace(m_back2, width, height);
                m_front = m_back1;
            } else {
                vz::ViE::RenderFrame*& slot = m_front == m_back1 ? m_back1 : m_back2;
                slot = replace(slot, width, height);
                m_front = slot;
            }
        }

        // A session id of 0 never counts as own, so streams with owner 0 are not mirrored by
        // mistake before an id is known.
        const bool own = (m_ownSessionId != 0 && m_ownSessionId == m_source.owner) || m_source.type == kSelfType;
        mediakit::I420Buffer* source = picture.buffer->GetI420();
        if (m_mirroring && own && source != nullptr) {
            // The front's pixels may still be shared with an earlier picture: mirror into a buffer of its own.
            auto* target = static_cast<mediakit::I420Buffer*>(m_front->buffer.get());
            // Drawing in place needs a buffer nobody else refers to, that is itself I420 and has
            // the right size. If one of these fails, a new buffer takes its place.
            if (m_front->buffer.use_count() != 1 || m_front->buffer->GetI420() != target ||
                !sameSize(m_front, width, height)) {
                auto fresh = mediakit::I420Buffer::Create(width, height);
                target = fresh.get();
                m_front->buffer = std::move(fresh);
            }
            libyuv::I420Mirror(source->DataY(), source->StrideY(), source->DataU(), source->StrideU(), source->DataV(),
                               source->StrideV(), target->MutableDataY(), target->StrideY(), target->MutableDataU(),
                               target->StrideU(), target->MutableDataV(), target->StrideV(), width, height);
            // Mirroring writes pixels only, so times and rotation have to be copied by hand.
            m_front->timestamp_us = picture.timestamp_us;
            m_front->rtp_timestamp = picture.rtp_timestamp;
            m_front->render_time_ms = picture.render_time_ms;
            m_front->rotation = picture.rotation;
        } else {
            *m_front = picture;
        }

        {
            Utils::LockGuard idGuard(g_xBackFrameIDMutex);
            m_frameId = ++g_uBackFrameID;
        }
        m_width = uint32_t(m_front->width());
        m_height = uint32_t(m_front->height());
        m_fresh = true;
        m_pending = true;
    }
    // The renderer is called after m_lock is released, because it takes its own lock and,
    // elsewhere, stream locks under it.
    if (!announce) return;
    if (Renderer* renderer = m_host.renderer()) renderer->onFrameAvailable(m_source.type);
}

// Returns a description of the waiting picture, with owner, type, format and size but no pixels;
// those come from lockFrame. Clearing m_pending even when null is returned lets the next picture
// be announced again.
std::shared_ptr<Frame> RenderStream::frame() {
    Utils::LockGuard guard(m_lock);
    const bool pending = m_pending;
    m_pending = false;
    if (!pending || m_width == 0 || m_height == 0) return nullptr;
    auto view = std::make_shared<Frame>();
    view->setOwnerID(m_source.owner);
    view->setSourceType(m_source.type);
    view->setBSFrame(m_source.bss);
    view->buffer().setPicture(m_renderFormat, m_width, m_height);
    return view;
}

// Hands the newest drawn frame to the viewer and turns the front to the other one. With back1 as
// front, the view gets back1 and the next picture is drawn into back2. It must not be called while
// a frame is locked, because a fresh picture would turn the front onto the frame being viewed;
// Renderer::lockFrame checks hasLockedFrame first.
std::shared_ptr<Frame> RenderStream::lockFrame() {
    Utils::LockGuard guard(m_lock);
    if (m_front == nullptr || !m_front->buffer) {
        m_fresh = false;
        return nullptr;
    }
    if (m_fresh) {
        // One view object is reused for all locks of this stream, so repeated lockers see the same
        // object through getFrame.
        if (!m_lockedFrame) {
            m_lockedFrame = std::make_shared<Frame>();
            m_lockedFrame->setOwnerID(m_source.owner);
            m_lockedFrame->setSourceType(m_source.type);
            m_lockedFrame->setBSFrame(m_source.bss);
        }
        m_lockedFrame->assign(m_front, m_renderFormat, m_frameId);
        m_front = m_front == m_back1 ? m_back2 : m_back1;
    } else if (!m_lockedFrame ||
               (m_lockedFrame->rawVideoFramePtr() != m_back1 && m_lockedFrame->rawVideoFramePtr() != m_back2)) {
        // Nothing new and no earlier view of a frame still ours.
        return nullptr;
    }
    m_locked = true;
    m_fresh = false;
    if (!m_source.bss) m_renderRate.updateAt(m_host.now(), 1);
    return m_lockedFrame;
}

std::shared_ptr<Frame> RenderStream::getFrame() {
    Utils::LockGuard guard(m_lock);
    return m_lockedFrame;
}

bool RenderStream::hasLockedFrame() {
    Utils::LockGuard guard(m_lock);
    return m_locked;
}

bool RenderStream::holds(const vz::ViE::RenderFrame* frame) {
    Utils::LockGuard guard(m_lock);
    return frame != nullptr && (frame == m_back1 || frame == m_back2);
}

// True means the stream has its frame back. False tells Renderer that the frame is not the locked
// one, and it then decides whether to free it.
bool RenderStream::unlockFrame(const Frame& view) {
    Utils::LockGuard guard(m_lock);
    if (!m_locked) {
        LOGF(Log::EVT, "Can't unlock render frame(%p): no locked frames at all",
             static_cast<void*>(view.rawVideoFramePtr()));
        return false;
    }
    // lockFrame turned the front away from the locked frame, so the locked one is always the other
    // of the pair.
    vz::ViE::RenderFrame*& lockedBack = m_front == m_back1 ? m_back2 : m_back1;
    if (view.rawVideoFramePtr() == nullptr || view.rawVideoFramePtr() != lockedBack) {
        LOGF(Log::EVT, "Render frame(%p) isn't locked", static_cast<void*>(view.rawVideoFramePtr()));
        return false;
    }
    // If 1280x720 pictures arrived while a 640x480 frame was locked, the returned frame is swapped
    // for a 1280x720 one here.
    if (!sameSize(lockedBack, int(m_width), int(m_height)))
        lockedBack = replace(lockedBack, int(m_width), int(m_height));
    m_locked = false;
    return true;
}

// Needs m_lock. A locked frame is left out of the release because the viewer still reads it; it
// goes back to the pool later, when Renderer::unlockFrame finds no stream holding it.
void RenderStream::releaseFramesLocked() {
    if (!m_locked) {
        if (m_back1 != nullptr || m_back2 != nullptr) LOGF(Log::EVT, "All back frames are unlocked");
        m_pool->releaseRenderFrame(m_back1);
        m_pool->releaseRenderFrame(m_back2);
    } else if (m_front == m_back1) {
        LOGF(Log::EVT, "BackFrame2 is still locked");
        m_pool->releaseRenderFrame(m_back1);
    } else {
        LOGF(Log::EVT, "BackFrame1 is still locked");
        m_pool->releaseRenderFrame(m_back2);
    }
    m_locked = false;
    m_fresh = false;
    m_pending = false;
    m_front = nullptr;
    m_back1 = nullptr;
    m_back2 = nullptr;
}

void RenderStream::reset() {
    // Done before m_lock is taken, to keep the lock order. It also drops the renderer's record of
    // the locked frame, so a later unlock won't reach this stream.
    if (Renderer* renderer = m_host.renderer()) renderer->unregisterStream(this);
    Utils::LockGuard guard(m_lock);
    m_lockedFrame.reset();
    releaseFramesLocked();
}

void RenderStream::setRenderFormat(RawFormat::Type type) {
    Utils::LockGuard guard(m_lock);
    m_renderFormat = type;
}

void RenderStream::enableMirroring(bool on) {
    Utils::LockGuard guard(m_lock);
    m_mirroring = on;
}

// Offers the last locked view again: frame() will report a picture, and with nothing newer drawn
// lockFrame returns the earlier view. Before the first lock it does nothing.
void RenderStream::renderLastFrame() {
    Utils::LockGuard guard(m_lock);
    if (m_lockedFrame) m_pending = true;
}

void RenderStream::renderEmptyFrame() {
    mediakit::VideoFrame picture;
    {
        Utils::LockGuard guard(m_lock);
        // The placeholder is made once and keeps its first time stamps, so each redraw carries the
        // same times.
        if (!m_emptyFrame) {
            m_emptyFrame = std::make_unique<mediakit::VideoFrame>();
            m_emptyFrame->buffer = mediakit::I420Buffer::Create(kEmptyWidth, kEmptyHeight);
            m_emptyFrame->render_time_ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(m_host.now().time_since_epoch()).count();
            m_emptyFrame->timestamp_us = m_emptyFrame->render_time_ms * 1000;
        }
        picture = *m_emptyFrame;
    }
    // Called outside the block above because RenderFrame takes m_lock itself.
    RenderFrame(picture);
}

void RenderStream::getFrameResolution(uint32_t& width, uint32_t& height) {
    Utils::LockGuard guard(m_lock);
    width = m_width;
    height = m_height;
}

int RenderStream::decoderRate() {
    Utils::LockGuard guard(m_lock);
    return m_decoderRate.rate();
}

int RenderStream::renderRate() {
    Utils::LockGuard guard(m_lock);
    return m_renderRate.rate();
}

// Renderer

Renderer::Renderer(RenderHost& host, boost::asio::io_context& io)
    : m_host(host),
      m_io(io),
      m_pool(renderFramePool()),
      m_timer(new ASIO::Timer(io)),
      m_selfStream(std::make_unique<RenderStream>(host, selfSource())) {
    // Registered directly, since init() would ask the host for a renderer that is still being
    // built.
    registerStream(m_selfStream.get());
}

Renderer::~Renderer() {
    m_timer->stop();
    // The built-in self stream goes after this body; it finds nothing registered.
    Utils::LockGuard guard(m_lock);
    m_streams.clear();
    m_lockedFrames.clear();
}

void Renderer::start() {
    CVN_DCHECK_IO_THREAD(m_io);
    {
        Utils::LockGuard guard(m_lock);
        // Must be set before the timer is engaged, or onTimeout would return without arming it
        // again.
        m_running = true;
    }
    engageTimer();
}

void Renderer::stop() {
    CVN_DCHECK_IO_THREAD(m_io);
    {
        Utils::LockGuard guard(m_lock);
        // Cleared before the timer stops, so a timeout already on its way neither announces nor
        // rearms.
        m_running = false;
    }
    m_timer->stop();
}

// Gives the shortest picture interval among the streams, at most 25 ms: at 30 pictures a second
// 1000 / 30 = 33 leaves 25, at 60 it gives 16. Streams with no rate yet are skipped, which also
// avoids dividing by zero. Needs m_lock.
uint32_t Renderer::pollPeriodLocked() {
    uint32_t period = kMaxPollPeriodMs;
    for (const auto& entry : m_streams) {
        const int rate = entry.second->decoderRate();
        if (rate > 0) period = std::min(period, uint32_t(1000 / rate));
    }
    return period;
}

uint32_t Renderer::pollPeriodForTesting() {
    Utils::LockGuard guard(m_lock);
    return pollPeriodLocked();
}

void Renderer::engageTimer() {
    uint32_t period = 0;
    {
        Utils::LockGuard guard(m_lock);
        period = pollPeriodLocked();
    }
    // The callback holds a strong reference, so the renderer must be owned by a shared_ptr before
    // start. Each shot works out the period anew, so it follows changing rates.
    m_timer->oneShot(period, [self = shared_from_this()] { self->onTimeout(); });
}

void Renderer::onTimeout() {
    bool announce = false;
    {
        Utils::LockGuard guard(m_lock);
        if (!m_running) return;
        announce = m_framesAvailable;
        m_framesAvailable = false;
    }
    // The host is called with no lock held, so it may call back into the renderer.
    if (announce) m_host.announceRenderFramesAvailable();
    engageTimer();
}

void Renderer::registerStream(RenderStream* stream) {
    const uint32_t type = stream->source().type;
    Utils::LockGuard guard(m_lock);
    const auto existing = m_streams.find(type);
    // One stream per type: the newcomer displaces the old one, whose lock record goes too. If that
    // puts the built-in self stream back, the next line overwrites it.
    if (existing != m_streams.end()) releaseStreamLocked(existing->second);
    m_streams[type] = stream;
    LOGF(Log::EVT, "Registered render stream(%u,%p)", type, static_cast<void*>(stream));
}

void Renderer::unregisterStream(RenderStream* stream) {
    Utils::LockGuard guard(m_lock);
    releaseStreamLocked(stream);
}

void Renderer::releaseStreamLocked(RenderStream* stream) {
    const uint32_t type = stream->source().type;
    const auto registered = m_streams.find(type);
    // A stream that was already displaced must not remove its successor when it unregisters late.
    if (registered == m_streams.end() || registered->second != stream) return;
    for (auto it = m_lockedFrames.begin(); it != m_lockedFrames.end(); ++it) {
        if (it->second.stream == stream) {
            m_lockedFrames.erase(it);
            break;
        }
    }
    m_streams.erase(registered);
    LOGF(Log::EVT, "Unregistered render stream(%u,%p)", type, static_cast<void*>(stream));
    // When an outside self stream leaves, the built-in one takes its place again, so the self type
    // stays served.
    if (type == kSelfType && stream != m_selfStream.get()) {
        m_streams[kSelfType] = m_selfStream.get();
        LOGF(Log::EVT, "Registered self render stream(%u,%p)", kSelfType, static_cast<void*>(m_selfStream.get()));
    }
}

void Renderer::onFrameAvailable(uint32_t) {
    {
        Utils::LockGuard guard(m_lock);
        // Set even when stopped, so a picture that came early is announced by the first tick after
        // start.
        m_framesAvailable = true;
        // One posted notice covers all pictures that arrive before it runs.
        if (!m_running || m_announcePosted) return;
        m_announcePosted = true;
    }
    // The page hears of a new picture at once: waiting for the poll tick held each one up to a period. The notice
    // does not keep the renderer: it must go with its channel, whose streams it reaches as it goes.
    boost::asio::post(m_io, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->announcePosted();
    });
}

void Renderer::announcePosted() {
    CVN_DCHECK_IO_THREAD(m_io);
    bool announce = false;
    {
        Utils::LockGuard guard(m_lock);
        // Cleared before the running check; left set after a stop, it would block later notices
        // for good.
        m_announcePosted = false;
        if (!m_running) return;
        // If the timer took the flag first, this finds it false and the host is not told twice.
        announce = std::exchange(m_framesAvailable, false);
    }
    if (announce) m_host.announceRenderFramesAvailable();
}

// Collects views of the streams with something new, keyed by the type the viewer should see, and
// works out the mask. emplace keeps the first view for a type, so a later one does not replace it.
void Renderer::renderFrames(const PresentersRelay::Chain& chain, StreamsRouter& router, uint32_t renderMask,
                            uint32_t streamsMask, std::map<uint32_t, std::shared_ptr<Frame>>& frames, uint32_t& mask) {
    const PresentersRelay::Chain& back = router.backChain();
    Utils::LockGuard guard(m_lock);
    mask = renderMask;
    for (const auto& [type, stream] : m_streams) {
        if (type == 0 && chain.primaryDiscard) continue;
        // Asked before the mask check on purpose: it clears the pending mark, so a stream left out
        // of the mask can still announce its next picture.
        std::shared_ptr<Frame> view = stream->frame();
        // Types from 32 up have no bit in the mask, and shifting by them would be undefined.
        if (type != kSelfType && (type >= 32 || (streamsMask & (1u << type)) == 0)) continue;

        if (type == kSelfType) {
            if (!view) continue;
            if (m_selfStreamEnabled) frames.emplace(kSelfType, view);
            if (m_selfPeerId >= 0) {
                // A copy, because the peer view carries another owner and type than the self view
                // that may already be in the map.
                auto peer = std::make_shared<Frame>(*view);
                peer->setOwnerID(m_host.sessionId());
                peer->setSourceType(uint32_t(m_selfPeerId));
                frames.emplace(uint32_t(m_selfPeerId), peer);
            }
            continue;
        }

        // While rewinding, a slot whose stream doesn't match the back chain shows a blank view for
        // the owner the chain names there, even if no new picture came.
        if (chain.rewinding && type != 0 && back.findItem(stream->source().owner) != int(type)) {
            view = std::make_shared<Frame>();
            view->setOwnerID(type < back.items.size() ? back.items[type] : 0);
            view->setBSFrame(true);
        }
        if (!view) continue;
        if (type == 0) {
            if (chain.substituteID != 0) {
                view = std::make_shared<Frame>();
                view->setOwnerID(chain.substituteID);
                view->setSourceType(0);
                view->setBSFrame(true);
            }
        } else if (const int front = router.frontType(view->ownerID()); front > 0) {
            view->setSourceType(uint32_t(front));
        }
        // This slot is kept for the self picture, so no other stream may fill it.
        if (m_selfPeerId >= 0 && uint32_t(m_selfPeerId) == view->sourceType()) continue;
        frames.emplace(view->sourceType(), view);
    }
    if (frames.empty() && streamsMask == 0 && !chain.primaryDiscard) mask |= 1;
    // The self peer's bit is set whether or not a new self picture came; the range check keeps the
    // shift valid.
    if (m_selfPeerId >= 0 && m_selfPeerId < 32) mask |= 1u << m_selfPeerId;
}

std::shared_ptr<Frame> Renderer::lockFrame(const StreamsRouter& router, uint32_t type) {
    Utils::LockGuard guard(m_lock);
    const bool selfPeer = m_selfPeerId >= 0 && uint32_t(m_selfPeerId) == type;
    // The self peer's slot is served by the self stream.
    const uint32_t key = selfPeer ? kSelfType : type;
    RenderStream* stream = nullptr;
    if (key != 0 && key != kSelfType) {
        // renderFrames labels views with the front type, so the way back to the stream goes
        // through backType. If that stream isn't registered, the one under the asked type is used.
        const int back = router.backType(key);
        if (back >= 0 && uint32_t(back) != key) {
            const auto served = m_streams.find(uint32_t(back));
            if (served != m_streams.end()) stream = served->second;
        }
    }
    if (stream == nullptr) {
        const auto registered = m_streams.find(key);
        if (registered == m_streams.end()) return nullptr;
        stream = registered->second;
    }

    std::shared_ptr<Frame> view;
    if (!stream->hasLockedFrame()) {
        view = stream->lockFrame();
        if (view) {
            view->setSourceType(type);
            // The first lock starts the count at 1. Later calls get the same view and raise it, so
            // each successful lock needs one unlock.
            m_lockedFrames[view->rawVideoFramePtr()] = FrameInfo{stream, 1};
        }
    } else {
        view = stream->getFrame();
        if (view) {
            FrameInfo& info = m_lockedFrames[view->rawVideoFramePtr()];
            info.stream = stream;
            ++info.count;
        }
    }
    if (view && selfPeer) {
        // Copied so that the stream's shared view keeps its own owner and type.
        auto peer = std::make_shared<Frame>(*view);
        peer->setOwnerID(m_host.sessionId());
        peer->setSourceType(type);
        view = peer;
    }
    return view;
}

bool Renderer::heldByStreamLocked(const vz::ViE::RenderFrame* frame) {
    // Checked by itself, since an outside self stream may have pushed the built-in one out of
    // m_streams.
    if (m_selfStream->holds(frame)) return true;
    return std::any_of(m_streams.begin(), m_streams.end(),
                       [frame](const auto& entry) { return entry.second->holds(frame); });
}

// Gives back one lock. Only the last one returns the frame to its stream; a frame no stream holds
// any more, such as one left locked over a reset, goes to the pool here.
void Renderer::unlockFrame(const std::shared_ptr<Frame>& view) {
    if (!view || view->rawVideoFramePtr() == nullptr) return;
    vz::ViE::RenderFrame* frame = view->rawVideoFramePtr();
    {
        Utils::LockGuard guard(m_lock);
        const auto entry = m_lockedFrames.find(frame);
        if (entry != m_lockedFrames.end()) {
            RenderStream* stream = entry->second.stream;
            // The pointer is only compared until it is found among the registered streams, so a
            // stream that is gone is never called.
            const bool registered =
                std::any_of(m_streams.begin(), m_streams.end(), [stream](const auto& e) { return e.second == stream; });
            if (registered) {
                // With a count of 2 this leaves 1 and returns; the next call finds 1 and goes on
                // to the stream.
                if (entry->second.count-- > 1) return;
                const bool taken = stream->unlockFrame(*view);
                m_lockedFrames.erase(entry);
                if (taken) return;
            } else {
                m_lockedFrames.erase(entry);
            }
        }
        // A view given back twice, or refused, may name a frame a stream still draws into: never free that one.
        if (heldByStreamLocked(frame)) {
            LOGF(Log::EVT, "Render frame(%p) is still held by its stream", static_cast<void*>(frame));
            return;
        }
    }
    LOGF(Log::EVT, "Releasing render frame(%p) without owner", static_cast<void*>(frame));
    m_pool->releaseRenderFrame(frame);
}

void Renderer::setSelfPeerID(int id) {
    CVN_DCHECK_IO_THREAD(m_io);
    Utils::LockGuard guard(m_lock);
    // A negative id means no self peer.
    if (id == m_selfPeerId) return;
    m_selfPeerId = id;
    if (id < 0) {
        LOGF(Log::EVT, "Self PeerID is disabled");
    } else {
        LOGF(Log::EVT, "Self PeerID is set to %d", id);
    }
}

void Renderer::enableSelfStream(bool on) {
    CVN_DCHECK_IO_THREAD(m_io);
    Utils::LockGuard guard(m_lock);
    m_selfStreamEnabled = on;
}

void Renderer::enableSelfMirroring(bool on) {
    CVN_DCHECK_IO_THREAD(m_io);
    Utils::LockGuard guard(m_lock);
    m_selfMirroring = on;
    // Reaches the streams registered now; a stream built later takes its setting from the host in
    // its constructor.
    for (const auto& entry : m_streams) entry.second->enableMirroring(on);
}

void Renderer::onTimerEvent() {
    CVN_DCHECK_IO_THREAD(m_io);
    RenderStream* self = nullptr;
    {
        Utils::LockGuard guard(m_lock);
        const auto registered = m_streams.find(kSelfType);
        // Only the built-in stream gets the placeholder, so real pictures of an outside self
        // stream are not drawn over.
        if (registered != m_streams.end() && registered->second == m_selfStream.get()) self = m_selfStream.get();
    }
    // Drawing ends in onFrameAvailable, which takes m_lock, so the lock has to be released by now.
    // The pointer stays valid because the renderer owns the stream.
    if (self != nullptr) self->renderEmptyFrame();
}

}  // namespace vz::ViE
