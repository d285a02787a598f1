/*
 * Connects page elements to the current conference's whiteboard: mouse events drive its tool, and
 * snapshot requests are answered with a rendered picture of the element. The factories make one
 * handler per create call, and each handler deletes itself when detached. Both handlers find the
 * whiteboard through one shared lookup, the mouse handler anew for each event, the image provider
 * once when attached.
 */
#include "Meeting/WhiteboardBehaviours.h"

#include "Meeting/WhiteboardController.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace Meeting {

namespace {

// Built on first use, so it exists even if another static object's constructor sets the lookup.
WhiteboardLookup& lookup() {
    static WhiteboardLookup l;
    return l;
}

std::shared_ptr<WhiteboardController> currentWhiteboard() {
    const auto& l = lookup();
    // Calling an empty std::function throws, so an unset lookup is answered with null here.
    return l ? l() : nullptr;
}

}  // namespace

void setWhiteboardBehaviourLookup(WhiteboardLookup l) { lookup() = std::move(l); }

}  // namespace Meeting

namespace sciter {

UIWhiteboardFactory whiteboard_factory_instance;
UIImageProviderFactory image_provider_factory_instance;

event_handler* UIWhiteboardFactory::create(HELEMENT) { return new UIWhiteboard(); }

event_handler* UIImageProviderFactory::create(HELEMENT) { return new UIImageProvider(); }

bool UIWhiteboard::subscription(HELEMENT, unsigned& eventGroups) {
    CVN_DCHECK_MAIN_THREAD();
    eventGroups = HANDLE_MOUSE;
    return true;
}

void UIWhiteboard::detached(HELEMENT) {
    CVN_DCHECK_MAIN_THREAD();
    // No MOUSE_UP can arrive after this, so the tool is released at the last position seen.
    if (m_pressed) {
        if (const auto whiteboard = Meeting::currentWhiteboard()) whiteboard->toolReleased(m_x, m_y);
    }
    delete this;
}

bool UIWhiteboard::handle_mouse(HELEMENT, MOUSE_PARAMS& params) {
    CVN_DCHECK_MAIN_THREAD();
    // A captured pointer may leave the element: its strokes end at the edge.
    m_x = params.pos.x > 0 ? uint32_t(params.pos.x) : 0;
    // A y of -5 becomes 0; cast directly, it would wrap to 4294967291.
    m_y = params.pos.y > 0 ? uint32_t(params.pos.y) : 0;
    const auto whiteboard = Meeting::currentWhiteboard();
    switch (params.cmd) {
        case MOUSE_DOWN:
            m_pressed = true;
            if (whiteboard) whiteboard->toolPressed(m_x, m_y);
            return true;
        case MOUSE_MOVE:
            if (whiteboard) whiteboard->toolMoved(m_x, m_y);
            return true;
        case MOUSE_UP:
            // Cleared so that a later detach does not release the tool a second time.
            m_pressed = false;
            if (whiteboard) whiteboard->toolReleased(m_x, m_y);
            return true;
        default:
            return false;
    }
}

bool UIImageProvider::subscription(HELEMENT, unsigned& eventGroups) {
    CVN_DCHECK_MAIN_THREAD();
    eventGroups = HANDLE_INITIALIZATION;
    return true;
}

void UIImageProvider::attached(HELEMENT he) {
    CVN_DCHECK_MAIN_THREAD();
    m_element = he;
    const auto whiteboard = Meeting::currentWhiteboard();
    if (!whiteboard) {
        LOGS(Log::WRN, "[whiteboard] image provider without a whiteboard");
        return;
    }
    whiteboard->addWhiteboardSnapshotProvider(this);
    m_whiteboard = whiteboard;
}

void UIImageProvider::detached(HELEMENT) {
    CVN_DCHECK_MAIN_THREAD();
    // Goes to the whiteboard kept when attaching, as the current one may have changed since;
    // lock() gives null if it is already destroyed.
    if (const auto whiteboard = m_whiteboard.lock()) whiteboard->removeWhiteboardSnapshotProvider(this);
    delete this;
}

void UIImageProvider::createWhiteboardSnapshot() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_element || !SciterRenderElement(m_element, &UIImageProvider::onPicture, this)) whiteboardSnapshotReady({});
}

void UIImageProvider::onPicture(void* param, unsigned width, unsigned height, const uint8_t* bgra) {
    CVN_DCHECK_MAIN_THREAD();
    auto* self = static_cast<UIImageProvider*>(param);
    // Four bytes a pixel: 1920 x 1080 gives 8294400. Widening before multiplying keeps larger
    // products from wrapping at 32 bits where size_t is wider.
    const size_t size = size_t(width) * size_t(height) * 4;
    if (!bgra || size == 0) {
        self->whiteboardSnapshotReady({});
        return;
    }
    auto* pixels = static_cast<uint8_t*>(std::malloc(size));
    if (!pixels) {
        self->whiteboardSnapshotReady({});
        return;
    }
    std::memcpy(pixels, bgra, size);
    // The malloc'd copy is handed on with the snapshot and not freed here.
    self->whiteboardSnapshotReady({width, height, pixels, uint64_t(size)});
}

}  // namespace sciter
