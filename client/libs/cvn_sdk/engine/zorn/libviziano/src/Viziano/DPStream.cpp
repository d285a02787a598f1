#include "cvn_libviziano/Viziano/DPStream.h"

#include "cvn_common/ASIO/Timer.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_libnode/DP/VZStream.h"
#include "cvn_libviziano/Viziano/Client.h"
#include "cvn_libviziano/Viziano/TaskThread.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <memory>
#include <vector>

namespace Viziano {

ADPStream::ADPStream(AClient* client) : m_client(client), m_ownSessionId(client->ownSessionId()) {
    LOGF(Log::MA1, "Viziano::ADPStream[%p]::ADPStream()", static_cast<void*>(this));
    m_client->addRef();
    m_flushTimer = RefObj::Ptr<ASIO::Timer>(new ASIO::Timer(m_client->ioContext()));
}

ADPStream::~ADPStream() {
    LOGF(Log::MA1, "Viziano::ADPStream[%p]::~ADPStream() - %i", static_cast<void*>(this), refCount());
    m_flushTimer->stop();
    delete m_appStream;
    m_appThread = nullptr;
    {
        Utils::LockGuard lock(m_painterLock);
        m_painter = nullptr;
    }
    m_flushTimer = nullptr;
    if (m_holdsClient) m_client->releaseRef();
}

void ADPStream::onLastRefReleased() {
    // A new holder may have come between the release and this claim; then it keeps the stream.
    if (!claimAtZero()) return;
    AClient* client = m_client;
    boost::asio::post(client->ioContext(), [client, this] { client->onUnusedStream(this); });
}

void ADPStream::handBackIfUnused() {
    if (!claimAtZero()) return;
    LOGF(Log::DBG, "Viziano::ADPStream[%p] detached VZ stream from unused stream", static_cast<void*>(this));
    AClient* client = m_client;
    boost::asio::post(client->ioContext(), [client, this] { client->onUnusedStream(this); });
}

void ADPStream::post(std::function<void()> f) {
    if (!m_appThread) {
        f();
        return;
    }
    RefObj::Ptr<ADPStream> self(this, true);
    m_appThread->postTask([self, f = std::move(f)] { f(); });
}

void ADPStream::setAppThread(ATaskThread* thread) { m_appThread = RefObj::Ptr<ATaskThread>(thread, true); }

RefObj::Ptr<WhiteBoard::Painter> ADPStream::painter() const {
    Utils::LockGuard lock(m_painterLock);
    return m_painter;
}

void ADPStream::setPainter(RefObj::Ptr<WhiteBoard::Painter> painter) {
    Utils::LockGuard lock(m_painterLock);
    m_painter = std::move(painter);
}

void ADPStream::app_processData() { LOGF(Log::PNC, "ADPStream::app_processData() - not implemented"); }

void ADPStream::app_processRData() { LOGF(Log::PNC, "ADPStream::processRData() - not implemented"); }

void ADPStream::app_flushPaint() { flushPosted = false; }

void ADPStream::app_onDataFrom(unsigned sender, const char*, unsigned length) {
    LOGF(Log::WRN, "Viziano:: ignore %u bytes from %u", length, sender);
}

void ADPStream::attachVZStream(DP::VZStream* stream) {
    LOGF(Log::DBG, "Viziano::ADPStream[%p]::attachVZStream(%p), current: %p, rc: %i", static_cast<void*>(this),
         static_cast<void*>(stream), static_cast<void*>(m_ioStream), refCount());
    if (stream) {
        m_ioStream = stream;
        m_dataStreamId = stream->streamId();
        const char* name = stream->name();
        if (m_name.empty()) {
            m_name = name;
        } else if (m_name != name) {
            LOGF(Log::PNC, "Viziano::ADPStream[%p] different VZ stream name ([%s] vs [%s])", static_cast<void*>(this),
                 m_name.c_str(), name);
        }
    } else {
        if (m_dataStreamId == 0) return;
        m_ioStream = nullptr;
        m_dataStreamId = 0;
    }
    post([this, stream] { app_attachVZStream(stream); });
    if (stream) {
        if (painter()) startFlushTimer();
    } else {
        stopFlushTimer();
        handBackIfUnused();
    }
}

void ADPStream::app_attachVZStream(DP::VZStream* stream) {
    if (stream && stream == m_appStream) {
        LOGF(Log::PNC, "Viziano::ADPStream this VZ stream already attached (%p, %p)", static_cast<void*>(stream),
             static_cast<void*>(m_appStream));
        return;
    }
    delete m_appStream;
    m_appStream = stream;
}

void ADPStream::app_createPainter(unsigned painterId, int width, int height, unsigned background) {
    RefObj::Ptr<WhiteBoard::Painter> current = painter();
    if (current && current->painterId == painterId) {
        LOGF(Log::DBG, "Viziano::ADPStream[%p] resize painter %u (%ix%i)", static_cast<void*>(this), painterId, width,
             height);
        current->resize(width, height);
    } else if (painterId != 0) {
        RefObj::Ptr<WhiteBoard::Painter> created;
        if (m_host) {
            LOGF(Log::DBG, "Viziano::ADPStream[%p] create local painter %u (%ix%i)", static_cast<void*>(this),
                 painterId, width, height);
            created = RefObj::Ptr<WhiteBoard::Painter>(
                new WhiteBoard::LocalPainter(painterId, m_ownSessionId, width, height, background));
        } else {
            LOGF(Log::DBG, "Viziano::ADPStream[%p] create remote painter %u (%ix%i)", static_cast<void*>(this),
                 painterId, width, height);
            created = RefObj::Ptr<WhiteBoard::Painter>(
                new WhiteBoard::RemotePainter(painterId, m_ownSessionId, width, height, background));
        }
        setPainter(std::move(created));
    } else {
        LOGF(Log::DBG, "Viziano::ADPStream[%p] reset painter", static_cast<void*>(this));
        setPainter(nullptr);
    }
    if (!m_appStream) return;
    // The timer belongs to the io thread.
    const bool withPainter = painter() != nullptr;
    RefObj::Ptr<ADPStream> self(this, true);
    boost::asio::post(m_client->ioContext(), [self, withPainter] {
        if (withPainter) {
            self->startFlushTimer();
        } else {
            self->stopFlushTimer();
        }
    });
}

void ADPStream::startFlushTimer() {
    if (m_flushing) return;
    m_flushing = true;
    // The stream stops the timer before it goes, on this same thread.
    m_flushTimer->start(kFlushPeriodMs, [this] { flushPaint(); });
}

void ADPStream::stopFlushTimer() {
    if (!m_flushing) return;
    m_flushing = false;
    m_flushTimer->stop();
}

void ADPStream::flushPaint() {
    RefObj::Ptr<WhiteBoard::Painter> current = painter();
    if (!current) return;
    int32_t changes = 0;
    {
        Utils::LockGuard lock(current->image.lock);
        changes = current->changeCount;
    }
    if (changes == painterFlushMark) return;
    if (!m_appThread) {
        app_flushPaint();
        return;
    }
    if (flushPosted.exchange(true)) return;
    post([this] { app_flushPaint(); });
}

void ADPStream::onData() {
    if (!m_appThread) {
        app_processData();
        return;
    }
    if (m_dataPending.exchange(true)) return;
    post([this] {
        app_processData();
        m_dataPending = false;
        // What arrived between the first pass and the clearing is read now.
        app_processData();
    });
}

void ADPStream::onRData() {
    if (!m_appThread) {
        app_processRData();
        return;
    }
    if (m_rdataPending.exchange(true)) return;
    post([this] {
        app_processRData();
        m_rdataPending = false;
        app_processRData();
    });
}

void ADPStream::post_onDataFrom(unsigned sender, const char* data, unsigned length) {
    if (!m_appThread) {
        app_onDataFrom(sender, data, length);
        return;
    }
    // The bytes are the caller's only for this call: one copy for the hand-over.
    auto bytes = std::make_shared<std::vector<char>>(data, data + length);
    post([this, sender, bytes] { app_onDataFrom(sender, bytes->data(), unsigned(bytes->size())); });
}

void ADPStream::post_requestPainter(unsigned painterId) {
    post([this, painterId] { app_requestPainter(painterId); });
}

}  // namespace Viziano
