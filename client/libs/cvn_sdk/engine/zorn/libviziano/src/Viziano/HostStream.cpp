/*
 * Runs the sharing side of a white board: it picks painter IDs, tells viewers which painter and
 * item states are current, and handles what they send back. A painter change goes through
 * app_createPainter, which announces the loss of the old painter before the base class replaces it
 * and the new ID afterwards. app_attachVZStream repeats ID and states on a new stream, then has
 * the encoder resend its picture. app_processRData merges viewers' items into the local painter
 * and replies to their draw info requests.
 */
#include "cvn_libviziano/Viziano/HostStream.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libdp/DP/Events.h"
#include "cvn_libnode/DP/VZStream.h"
#include "cvn_libviziano/WhiteBoard/Painter.h"

#include <cstring>
#include <ctime>

namespace Viziano {

// The test and the copy of clock must run before the move into m_encoder. Members initialise in
// declaration order, so m_wallSeconds has to be declared first. The clock counts milliseconds:
// 5500 becomes second 5.
AHostStream::AHostStream(AClient* client, const char* name, std::function<uint64_t()> clock)
    : ADPStream(client),
      m_wallSeconds(clock ? std::function<uint64_t()>([clock] { return clock() / 1000; })
                          : std::function<uint64_t()>([] { return uint64_t(::time(nullptr)); })),
      m_encoder(std::move(clock)) {
    setHost(true);
    setName(name ? name : "");
}

AHostStream::~AHostStream() = default;

unsigned AHostStream::generatedPainterId() const { return unsigned(uint32_t(m_wallSeconds())); }

void AHostStream::app_requestPainter(unsigned painterId) {
    if (painterId == kNewPainterId) {
        // Counting up keeps two requests within one second from getting the same ID: after 100
        // comes 101. The clock is used only when no ID is set.
        requestedPainterId = requestedPainterId != 0 ? requestedPainterId + 1 : generatedPainterId();
        LOGF(Log::DBG, "Viziano::AHostStream[%p] generate new painter ID %u", static_cast<void*>(this),
             requestedPainterId);
    } else if (painterId == kSamePainterId) {
        if (requestedPainterId == 0) requestedPainterId = generatedPainterId();
        LOGF(Log::DBG, "Viziano::AHostStream[%p] RE request painter ID %u", static_cast<void*>(this),
             requestedPainterId);
    } else {
        requestedPainterId = painterId;
        LOGF(Log::DBG, "Viziano::AHostStream[%p] request painter ID %u", static_cast<void*>(this), painterId);
    }
    RefObj::Ptr<WhiteBoard::Painter> current = painter();
    if (current && current->painterId != requestedPainterId) {
        LOGF(Log::DBG, "Viziano::AHostStream[%p] reset painter ID %u (requested: %u)", static_cast<void*>(this),
             current->painterId, requestedPainterId);
        // Dropping the painter takes its id, 0, as the requested one; the request still holds.
        const unsigned requested = requestedPainterId;
        app_createPainter(0, 0, 0, 0);
        requestedPainterId = requested;
    }
    app_fixUpPainter();
}

// Needs an attached stream. An ID of 0 tells viewers that there is no painter, and a viewer that
// has one resets it.
void AHostStream::sendPainterId(uint32_t id) { appStream()->putSingleRaw(&id, 4, kPainterKey); }

void AHostStream::sendAllPeerStates(WhiteBoard::LocalPainter& painter) {
    Utils::LockGuard lock(painter.image.lock);
    painter.locked_sheduleFlushAllPeers();
    WhiteBoard::PainterDrawState state;
    // User 0 ends the loop. It could not be sent as an entry anyway, since 0 | kPainterKey is the
    // bare key that carries the painter ID.
    for (unsigned user = painter.locked_flushPeerState(state); user != 0; user = painter.locked_flushPeerState(state)) {
        LOGF(Log::DBG, "WhiteBoard::AHostStream[%p] set draw state for user %u to %u.%u", static_cast<void*>(this),
             user, state.id, state.version);
        const uint32_t record[2] = {state.id, state.version};
        appStream()->putSingleRaw(record, sizeof(record), user | kPainterKey);
    }
}

void AHostStream::app_createPainter(unsigned painterId, int width, int height, unsigned background) {
    RefObj::Ptr<WhiteBoard::Painter> current = painter();
    const unsigned old = current ? current->painterId : 0;
    // With the same ID the painter keeps its identity, perhaps at a new size, so no ID or states
    // are sent.
    if (current && painterId == old) {
        requestedPainterId = painterId;
        ADPStream::app_createPainter(painterId, width, height, background);
        return;
    }
    if (current && appStream()) {
        LOGF(Log::DBG, "WhiteBoard::AHostStream[%p] drop old painter %u, reset all user states",
             static_cast<void*>(this), old);
        sendPainterId(0);
        sendAllPeerStates(static_cast<WhiteBoard::LocalPainter&>(*current));
    }
    requestedPainterId = painterId;
    ADPStream::app_createPainter(painterId, width, height, background);
    if (painterId != old && appStream()) sendPainterId(painterId);
}

void AHostStream::app_attachVZStream(DP::VZStream* stream) {
    LOGF(Log::DBG, "Viziano::AHostStream[%p]::app_attachVZStream(%p)", static_cast<void*>(this),
         static_cast<void*>(stream));
    ADPStream::app_attachVZStream(stream);
    if (!stream) {
        m_encoder.setStream(nullptr);
        return;
    }
    // ID and states go ahead of the picture, because a viewer checks its painter against the last
    // state received when a picture arrives.
    if (RefObj::Ptr<WhiteBoard::Painter> current = painter()) {
        sendPainterId(current->painterId);
        sendAllPeerStates(static_cast<WhiteBoard::LocalPainter&>(*current));
    }
    m_encoder.setStream(appStream());
    // Without a codec there is no picture to repeat; the first putImage creates one and sends its
    // info block.
    if (m_encoder.hasCodec()) m_encoder.resendEncededFrame();
}

void AHostStream::app_processRData() {
    DP::VZStream* stream = appStream();
    if (!stream) return;
    RefObj::Ptr<WhiteBoard::Painter> held = painter();
    if (!held) {
        LOGF(Log::PNC, "Viziano::RData received but white board not configured");
        return;
    }
    auto& local = static_cast<WhiteBoard::LocalPainter&>(*held);
    bool merged = false;
    while (RefObj::Ptr<DP::Data> data = RefObj::Ptr<DP::Data>(stream->nextRData())) {
        switch (data->rdataType()) {
            case 1:
                // A malformed record throws: the pass ends here and the queue logs it.
                local.onRemoteData(data->sid(), data->data(), data->size());
                merged = true;
                break;
            case 2: {
                // A request is two 32-bit coordinates. The break leaves only the switch, so a
                // short request is dropped and the loop goes on to the next record.
                if (data->size() < 8) {
                    LOGF(Log::PNC, "Viziano:: too small bytes for draw info request packet: %u", data->size());
                    break;
                }
                WhiteBoard::Painter::DrawInfo info;
                std::memcpy(&info.x, data->data(), 4);
                std::memcpy(&info.y, data->data() + 4, 4);
                LOGF(Log::DBG, "Viziano:: process draw info request from %u at %ix%i ...", data->sid(), info.x, info.y);
                // Own session and kNoDistance are the answer unless locked_resolveDrawInfo changes
                // them.
                info.userId = ownSessionId();
                info.distance = kNoDistance;
                {
                    Utils::LockGuard lock(local.image.lock);
                    local.locked_resolveDrawInfo(info);
                }
                LOGF(Log::DBG, "Viziano:: draw info received as %u distance %u", info.userId, info.distance);
                // The leading 2 is the record type that AParticipantStream::onRaw switches on; x
                // and y go along so that the viewer can tell which point is answered.
                const uint32_t reply[5] = {2, uint32_t(info.x), uint32_t(info.y), info.userId, info.distance};
                stream->putRaw(reply, sizeof(reply));
                break;
            }
            default:
                LOGF(Log::PNC, "Viziano:: Ignore RData type %u", data->rdataType());
                break;
        }
    }
    // One notice covers the whole pass, however many records were merged.
    if (merged) app_onWhiteBoardImageChanged();
}

// Call with image.lock held; both paths release it. The request is cleared and resolved under the
// lock, but app_onDrawInfoResolved runs after the release, so the callback may take the lock
// itself.
void AHostStream::app_processDrawInfoRequestAndUnlockPainter(WhiteBoard::LocalPainter* painter) {
    if (!painter->drawInfoPending) {
        painter->image.lock.unlock();
        return;
    }
    WhiteBoard::Painter::DrawInfo info;
    info.x = painter->drawInfoX;
    info.y = painter->drawInfoY;
    info.userId = ownSessionId();
    info.distance = kNoDistance;
    painter->drawInfoPending = false;
    painter->locked_resolveDrawInfo(info);
    painter->image.lock.unlock();
    app_onDrawInfoResolved(info);
}

}  // namespace Viziano
