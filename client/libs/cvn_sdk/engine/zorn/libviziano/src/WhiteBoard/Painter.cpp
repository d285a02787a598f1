/*
 * Turns mouse input into strokes and arrows and keeps the image in step with the history. Strokes
 * are painted into the image, while arrows float above it and keep a backup of the pixels they
 * cover. Code that changes pixels beneath an arrow therefore lifts it first and calls
 * locked_restoreArrows afterwards. Subclasses learn of new items through locked_onNewItemStarted
 * and locked_onMyArrowUpdated, which run with image.lock held.
 */
#include "cvn_libviziano/WhiteBoard/Painter.h"

#include <algorithm>

#include "cvn_common/Log/Logger.h"

namespace WhiteBoard {

namespace {

// Edges are inclusive, so ranges 0 to 10 and 10 to 20 count as touching.
bool intersects(const ARGB::NormalizedRect& a, const ARGB::NormalizedRect& b) {
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

}  // namespace

Painter::Painter(uint32_t pid, uint32_t uid, int width, int height, uint32_t background, bool isLocal)
    : painterId(pid), userId(uid), image(width, height, background), local(isLocal), m_graphics(image, !isLocal) {
    LOGF(Log::MA1, "WhiteBoard::Painter[%p]::Painter(%u, %i, %i)", static_cast<void*>(this), pid, width, height);
}

Painter::~Painter() {
    LOGF(Log::MA1, "WhiteBoard::Painter[%p]::~Painter()", static_cast<void*>(this));
    Utils::LockGuard guard(image.lock);
    myArrow.reset();
}

void Painter::resize(int width, int height) {
    Utils::LockGuard guard(image.lock);
    if (width == image.pixels.width && height == image.pixels.height) {
        LOGF(Log::EVT, "WhiteBoard::Painter[%p]::resize(%i, %i) image size unchanged", static_cast<void*>(this), width,
             height);
        return;
    }
    image.create(width, height, image.background);
    locked_redrawAll();
    ++changeCount;
}

bool Painter::onMouseDown(int x, int y) {
    Utils::LockGuard guard(image.lock);
    if (mouseState != kIdle) return false;
    if (tool == kPen || tool == kEraser) {
        mouseState = kDrawing;
        lastX = x;
        lastY = y;
        if (currentItem) return false;
        // The pen's own alpha is replaced, so 0x123456 becomes 0xFF123456 on a local board and
        // 0xE8123456 otherwise. A black pen thus never equals the eraser's colour 0.
        const uint32_t colour = tool == kPen ? ((penColour & 0xFFFFFFu) | (local ? 0xFF000000u : 0xE8000000u)) : 0;
        RefObj::Ptr<Item> path(new Path(locked_nextId(), userId, x, y, colour, penWidth));
        currentItem = path;
        history.pushBack(path.get());
        locked_onNewItemStarted();
        path->drawOn(*this, DrawState0);
        locked_restoreArrows();
        ++changeCount;
        return true;
    }
    if (tool != kArrowTool) return false;
    if (!myArrow) myArrow = std::make_unique<Arrow>(userId);
    if (locked_isListed(myArrow.get())) {
        locked_restoreImage(myArrow.get());
        locked_unlinkArrow(myArrow.get());
        locked_restoreArrows();
    }
    // Appending puts the moved arrow on top of the others, whose pixels its new backup then
    // covers.
    arrows.push_back(myArrow.get());
    myArrow->sequenceId = locked_nextId();
    myArrow->drawAt(m_graphics, x, y, (penColour & 0xFFFFFFu) | (local ? 0xFF000000u : 0x80000000u));
    locked_onMyArrowUpdated();
    ++changeCount;
    return true;
}

bool Painter::onMouseMove(int x, int y) {
    Utils::LockGuard guard(image.lock);
    if (mouseState != kDrawing) return false;
    const bool changed = currentItem && currentItem->onMouseMove(lastX, lastY, x, y, this);
    if (changed) {
        ++changeCount;
        locked_restoreArrows();
    }
    lastX = x;
    lastY = y;
    return changed;
}

void Painter::onMouseUp(int, int) {
    Utils::LockGuard guard(image.lock);
    locked_resetDrawItem();
}

void Painter::locked_resetDrawItem() {
    if (mouseState != kDrawing) return;
    mouseState = kIdle;
    if (!currentItem) return;
    LOGF(Log::DBG, "New item %u:%u completed", currentItem->id, currentItem->version);
    currentItem = nullptr;
}

bool Painter::locked_isListed(const Arrow* arrow) const {
    return arrow != nullptr && std::find(arrows.begin(), arrows.end(), arrow) != arrows.end();
}

void Painter::locked_unlinkArrow(const Arrow* arrow) { arrows.remove(const_cast<Arrow*>(arrow)); }

// Backups must be put back in reverse drawing order, since a later arrow may have saved pixels of
// an earlier one. With A, B and C listed, restoring B lifts C, then B, and leaves A. The arrows
// stay listed for locked_restoreArrows.
void Painter::locked_restoreImage(Arrow* arrow) {
    if (!locked_isListed(arrow)) return;
    for (auto it = arrows.rbegin(); it != arrows.rend(); ++it) {
        (*it)->restoreImage(m_graphics);
        if (*it == arrow) break;
    }
}

void Painter::locked_onRectChange(const ARGB::NormalizedRect& rect) {
    for (Arrow* arrow : arrows) {
        if (arrow->drawn && intersects(arrow->rect, rect)) {
            // Lifting the earliest arrow hit also lifts those listed after it, so the search can
            // end here.
            locked_restoreImage(arrow);
            return;
        }
    }
}

// Rebuilds the centre from the stored rectangle, rounding down: left 10 and right 21 give 15.
void Painter::drawArrowAtItsPlace(Graphics& g, Arrow& arrow) {
    const int x = arrow.rect.left + (arrow.rect.right - arrow.rect.left) / 2;
    const int y = arrow.rect.top + (arrow.rect.bottom - arrow.rect.top) / 2;
    arrow.drawAt(g, x, y, arrow.bitmap.colour);
}

void Painter::locked_restoreArrows() {
    for (Arrow* arrow : arrows)
        if (!arrow->drawn) drawArrowAtItsPlace(m_graphics, *arrow);
}

// The backups hold pixels from before the clearing, and putting them back would bring erased
// content onto the image. The arrows remain listed and reappear with locked_restoreArrows.
void Painter::locked_clearImage() {
    image.clear();
    for (Arrow* arrow : arrows) {
        arrow->drawn = false;
        arrow->backup.destroy();
    }
}

void Painter::locked_redrawAll() {
    locked_clearImage();
    history.drawOn(*this, DrawState0);
    locked_restoreArrows();
}

// The list entry goes before the arrow is destroyed, or it would dangle. Other arrows lifted on
// the way stay off the image until locked_restoreArrows runs.
void Painter::locked_deleteMyArrow() {
    if (!myArrow) return;
    if (locked_isListed(myArrow.get())) {
        locked_restoreImage(myArrow.get());
        locked_unlinkArrow(myArrow.get());
    }
    myArrow.reset();
}

}  // namespace WhiteBoard
