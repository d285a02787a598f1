/*
 * Runs the viewing side of a shared white board: it decodes the host's picture, keeps a remote
 * painter in step with the host's, and sends local drawing back. Incoming packets go through
 * onScreenPacket, which feeds the decoder or passes raw records to onRaw and onSingleRaw. The
 * painter ID, the picture size and the viewer's own request arrive at different times, so each
 * change calls app_fixUpPainter, which acts only after the first picture has set m_ready.
 * app_flushPaint carries changed items and draw info requests the other way.
 */
#include "cvn_libviziano/Viziano/ParticipantStream.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libdp/DP/Events.h"
#include "cvn_libdp/DP/VZScreenData.h"
#include "cvn_libnode/DP/VZStream.h"
#include "cvn_libviziano/WhiteBoard/Painter.h"

#include <cstring>

namespace Viziano {

namespace {

// Copied with memcpy because a field inside a record need not be aligned for a 32-bit read. The
// bytes are taken in the machine's own order.
uint32_t readU32(const uint8_t* at) {
    uint32_t v = 0;
    std::memcpy(&v, at, 4);
    return v;
}

int32_t readI32(const uint8_t* at) {
    int32_t v = 0;
    std::memcpy(&v, at, 4);
    return v;
}

}  // namespace

AParticipantStream::AParticipantStream(AClient* client) : ADPStream(client) {}

AParticipantStream::~AParticipantStream() = default;

// The raw pointer holds no reference, so it is good only while something else keeps the painter.
// It is null when there is no painter.
WhiteBoard::RemotePainter* AParticipantStream::remotePainter() const {
    // A viewer's painters are always remote ones.
    return static_cast<WhiteBoard::RemotePainter*>(painter().get());
}

void AParticipantStream::app_requestPainter(unsigned painterId) {
    requestedPainterId = painterId;
    LOGF(Log::DBG, "Viziano::ParticipantStream[%p] request painter ID %u", static_cast<void*>(this), painterId);
    app_fixUpPainter();
}

void AParticipantStream::app_onRemotePainterID(unsigned painterId) {
    m_remotePainterId = painterId;
    app_fixUpPainter();
}

void AParticipantStream::app_onRemoteImageSizeChanged() { app_fixUpPainter(); }

// The requested ID only says that a painter is wanted; the one created takes the host's ID and
// size. With 5 requested and 9 announced, painter 9 is created. If either ID is 0, an existing
// painter is dropped.
void AParticipantStream::app_fixUpPainter() {
    if (!m_ready) return;
    if (m_remotePainterId != 0 && requestedPainterId != 0) {
        LOGF(Log::DBG, "Viziano::AParticipantStream[%p] sync remote painter id/size", static_cast<void*>(this));
        app_createPainter(m_remotePainterId, m_remoteWidth, m_remoteHeight, 0);
    } else if (painter()) {
        LOGF(Log::DBG, "Viziano::AParticipantStream[%p] reset painter", static_cast<void*>(this));
        app_createPainter(0, 0, 0, 0);
    }
}

void AParticipantStream::app_attachVZStream(DP::VZStream* stream) {
    ADPStream::app_attachVZStream(stream);
    m_remotePainterId = 0;
    m_committed = WhiteBoard::PainterDrawState{};
    // The remote width and height are kept, so a first picture of the same size reports no size
    // change. Clearing m_ready is what makes onScreenPacket run app_fixUpPainter for that picture.
    m_ready = false;
    if (RefObj::Ptr<WhiteBoard::Painter> p = painter())
        static_cast<WhiteBoard::RemotePainter*>(p.get())->onHostReady(false);
}

void AParticipantStream::app_processData() {
    DP::VZStream* stream = appStream();
    if (!stream) return;
    bool overlayChanged = false;
    // Each pass reads what is there; the notice of later data queues the next pass.
    while (RefObj::Ptr<DP::Data> data = RefObj::Ptr<DP::Data>(stream->nextData())) {
        if (onScreenPacket(data.get())) overlayChanged = true;
    }
    if (overlayChanged) app_onWhiteBoardImageChanged();
}

bool AParticipantStream::onScreenPacket(DP::Data* data) {
    // The packet type is in the low 16 bits; the upper bits must not reach the switch.
    const uint32_t type = data->flags() & 0xFFFF;
    switch (type) {
        case DP::kVZMeta:
        case DP::kVZBlocks:
        case DP::kVZBlocksEnd: {
            if (!m_decoder.onDataPacket(data)) return false;
            const Decoder::Image& image = m_decoder.image();
            if (image.width != m_remoteWidth || image.height != m_remoteHeight) {
                m_remoteWidth = image.width;
                m_remoteHeight = image.height;
                app_onRemoteImageSizeChanged();
            }
            if (!m_ready) {
                LOGF(Log::DBG, "Viziano::AParticipantStream[%p] VZ stream ready with image size %ix%i",
                     static_cast<void*>(this), m_remoteWidth, m_remoteHeight);
                // Has to be set before the call, since app_fixUpPainter returns at once while it
                // is false. For the same reason the size change above had no effect on the painter
                // yet.
                m_ready = true;
                app_fixUpPainter();
                if (WhiteBoard::RemotePainter* p = remotePainter()) p->onHostReady(true);
            }
            app_onNewImageReceived();
            RefObj::Ptr<WhiteBoard::Painter> held = painter();
            if (!held) return false;
            auto* p = static_cast<WhiteBoard::RemotePainter*>(held.get());
            WhiteBoard::PainterDrawState host;
            {
                Utils::LockGuard lock(p->image.lock);
                host = p->locked_hostState();
            }
            // m_committed was stored when its record came in, ahead of this picture. Passing it on
            // only now means the painter learns of a commit together with a picture that follows
            // it. An unchanged state needs no repaint of the overlay.
            if (host == m_committed) return false;
            p->onHostCommited(m_committed);
            return true;
        }
        case DP::kVZRaw:
            onRaw(data->data(), data->size());
            return false;
        case DP::kVZCursors:
            app_onCursorPos(data->data(), data->size());
            return false;
        case DP::kVZSingleRaw:
            onSingleRaw(data->data(), data->size());
            return false;
        default:
            LOGF(Log::PNC, "SSE:: drop packet type %u", type);
            return false;
    }
}

void AParticipantStream::onRaw(const uint8_t* data, uint32_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    if (size < 4) {
        app_onStreamAppData(text, size);
        return;
    }
    // The first word selects the format. Type 1 is stripped, so a 12-byte record gives the
    // application 8 bytes; an unknown type is passed on whole, first word included.
    switch (readU32(data)) {
        case 2: {
            if (size < kDrawInfoReplySize) {
                LOGF(Log::PNC, "Viziano:: too small bytes %u for draw info response", size);
                return;
            }
            WhiteBoard::Painter::DrawInfo info;
            info.x = readI32(data + 4);
            info.y = readI32(data + 8);
            info.userId = readU32(data + 12);
            info.distance = readU32(data + 16);
            app_onDrawInfoResolved(info);
            return;
        }
        case 1:
            app_onStreamAppData(text + 4, size - 4);
            return;
        default:
            app_onStreamAppData(text, size);
            return;
    }
}

void AParticipantStream::onSingleRaw(const uint8_t* data, uint32_t size) {
    if (size < 4) return;  // no key
    // The key is the last four bytes, behind the payload. Below kPainterKey it names a stream
    // property, equal to it the painter ID, and above it the draw state of one user.
    const uint32_t key = readU32(data + size - 4);
    const uint32_t length = size - 4;
    if (key == kPainterKey) {
        if (length >= 4) app_onRemotePainterID(readU32(data));
        return;
    }
    if (key < kPainterKey) {
        app_onStreamProperty(key, data, length);
        return;
    }
    // Four bytes of item ID, four of version and four of key.
    if (size < 12) return;
    const uint32_t user = key & 0x0FFFFFFF;
    if (user != ownSessionId()) {
        LOGF(Log::DBG, "Viziano:: Ignore WB commits for %u (expected %u)", user, ownSessionId());
        return;
    }
    // Only noted here; onScreenPacket hands it to the painter with the next picture.
    m_committed.id = readU32(data);
    m_committed.version = readU32(data + 4);
    LOGF(Log::DBG, "Viziano:: WB commit %u.%u received (uid: %u)", m_committed.id, m_committed.version, user);
}

void AParticipantStream::app_flushPaint() {
    RefObj::Ptr<WhiteBoard::Painter> held = painter();
    DP::VZStream* stream = appStream();
    if (m_ready && held && stream) {
        auto* p = static_cast<WhiteBoard::RemotePainter*>(held.get());
        bool hostReady = false;
        {
            Utils::LockGuard lock(p->image.lock);
            hostReady = p->locked_hostReady();
        }
        // A painter created after the first picture, for instance by a late app_requestPainter,
        // missed the call in onScreenPacket and gets it here, before its items are sent.
        if (!hostReady) p->onHostReady(true);
        m_items.clear();
        // One record a message.
        for (int bound = 0; bound < 100000 && p->flushChangedItem(m_items); ++bound) {
            stream->sendRData(ownSessionId(), 1, m_items.data(), unsigned(m_items.length()), true);
            m_items.clear();
        }
        int32_t x = 0;
        int32_t y = 0;
        bool ask = false;
        {
            Utils::LockGuard lock(p->image.lock);
            if (p->drawInfoPending) {
                x = p->drawInfoX;
                y = p->drawInfoY;
                // Read and cleared under the same lock, so one request is sent once and a newer
                // one set after the release stays pending for a later flush.
                p->drawInfoPending = false;
                ask = true;
            }
        }
        if (ask) {
            LOGF(Log::DBG, "Viziano:: send draw info request %ix%i", x, y);
            int32_t request[2] = {x, y};
            stream->sendRData(ownSessionId(), 2, request, sizeof(request), true);
        }
    }
    // Reached even when nothing could be sent, so the flag does not stay set after a pass without
    // painter or stream.
    flushPosted = false;
}

}  // namespace Viziano
