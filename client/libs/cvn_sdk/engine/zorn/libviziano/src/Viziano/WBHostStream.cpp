/*
 * Shares a white board of its own as the picture: the local painter's pixels are the frames.
 * app_flushPaint copies the board, reports the item states it contains, and then encodes the copy.
 * The last real size is remembered, so app_fixUpPainter can build the board again.
 */
#include "cvn_libviziano/Viziano/WBHostStream.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libnode/DP/VZStream.h"
#include "cvn_libviziano/WhiteBoard/Painter.h"

namespace Viziano {

AWBHostStream::AWBHostStream(AClient* client, const char* name, unsigned painterId, int width, int height,
                             std::function<uint64_t()> clock)
    : AHostStream(client, name, std::move(clock)), m_width(width), m_height(height) {
    // The first flush runs whatever the painter's count.
    painterFlushMark = int32_t(0xFFFFFFFF);
    requestedPainterId = painterId;
    // Calls the ADPStream version directly, so the announcements in AHostStream::app_createPainter
    // are bypassed.
    ADPStream::app_createPainter(painterId, width, height, kWhite);
}

AWBHostStream::~AWBHostStream() = default;

void AWBHostStream::app_createPainter(unsigned painterId, int width, int height, unsigned background) {
    AHostStream::app_createPainter(painterId, width, height, background);
    // ID 0 drops the painter and comes with size 0x0, which must not replace the remembered size.
    // An 800x600 board dropped for a new ID is thus created again at 800x600.
    if (painterId != 0) {
        m_width = width;
        m_height = height;
    }
}

void AWBHostStream::app_fixUpPainter() { app_createPainter(requestedPainterId, m_width, m_height, kWhite); }

void AWBHostStream::app_flushPaint() {
    RefObj::Ptr<WhiteBoard::Painter> held = painter();
    DP::VZStream* stream = appStream();
    if (!held || !stream) {
        LOGF(Log::DBG, "Viziano::AWBHostStream::app_flushPaint painter or VZ stream is NULL (%p, %p)",
             static_cast<void*>(held.get()), static_cast<void*>(stream));
        flushPosted = false;
        return;
    }
    auto* board = static_cast<WhiteBoard::LocalPainter*>(held.get());
    bool reported = false;
    // Pixels, peer states and changeCount are read under one lock, so the reported versions match
    // the copied picture. app_processDrawInfoRequestAndUnlockPainter releases it, and any return
    // added before that call must unlock too.
    board->image.lock.lock();
    encoder().loadImage(board->image.pixels);
    WhiteBoard::PainterDrawState state;
    for (unsigned user = board->locked_flushPeerState(state); user != 0; user = board->locked_flushPeerState(state)) {
        LOGF(Log::DBG, "Viziano::AWBHostStream[%p] set draw state for user %u to %u.%u", static_cast<void*>(this), user,
             state.id, state.version);
        const uint32_t record[2] = {state.id, state.version};
        stream->putSingleRaw(record, sizeof(record), user | kPainterKey);
        reported = true;
    }
    painterFlushMark = board->changeCount;
    app_processDrawInfoRequestAndUnlockPainter(board);
    // A frame follows every report, so that viewers apply it.
    encoder().flushLoadedImage(reported);
    flushPosted = false;
}

}  // namespace Viziano
