/*
 * Records the local user's edits for a host and shows them as an overlay until the host confirms
 * them. New items are appended to the history, flushChangedItem writes them out one per call, and
 * onHostCommited redraws what lies beyond the confirmed state. m_nextToFlush points at the next
 * item to write, m_flushState is the last state written and m_hostState the last one confirmed.
 * Undo and clear are requests too: mouseState stays pending, blocking new input, until the host
 * commits their id.
 */
#include <algorithm>
#include <iterator>

#include "cvn_common/Log/Logger.h"
#include "cvn_libviziano/WhiteBoard/Painter.h"

namespace WhiteBoard {

RemotePainter::RemotePainter(uint32_t pid, uint32_t uid, int width, int height, uint32_t background)
    : Painter(pid, uid, width, height, background, false) {}

RemotePainter::~RemotePainter() = default;

Item* RemotePainter::locked_successor(const Item* item) const {
    const auto& items = history.items();
    auto it = std::find_if(items.begin(), items.end(), [&](const RefObj::Ptr<Item>& p) { return p.get() == item; });
    if (it == items.end() || std::next(it) == items.end()) return nullptr;
    return std::next(it)->get();
}

// m_nextToFlush is a raw pointer into the history, so it has to move on before its item is
// removed. It becomes null if that item was the last.
void RemotePainter::locked_skipFlushOf(const Item* item) {
    if (m_nextToFlush == item) m_nextToFlush = locked_successor(item);
}

void RemotePainter::locked_removeFromHistory(Item* item) {
    locked_skipFlushOf(item);
    history.removeItem(item);
}

void RemotePainter::locked_onNewItemStarted() {
    // A cursor already set points to earlier unsent items and will reach the new one in order, so
    // it must not jump ahead.
    if (m_nextToFlush == nullptr) m_nextToFlush = currentItem.get();
}

// One ArrowItem serves all moves: it is refilled from the arrow and put back at the end of the
// history, so only the newest position is sent. This keeps ids ascending, which onHostReady relies
// on. A removal still recorded is withdrawn, because the arrow exists again.
void RemotePainter::locked_onMyArrowUpdated() {
    if (m_myArrowItem)
        locked_removeFromHistory(m_myArrowItem.get());
    else
        m_myArrowItem = RefObj::Ptr<ArrowItem>(new ArrowItem(0, userId));
    if (myArrow) loadArrowInfo(*m_myArrowItem, *myArrow);
    history.pushBack(m_myArrowItem.get());
    if (m_nextToFlush == nullptr) m_nextToFlush = m_myArrowItem.get();
    if (m_removalMarker) {
        locked_removeFromHistory(m_removalMarker.get());
        m_removalMarker = nullptr;
    }
}

// Writes at most one item and returns true if it did. With items 5, 6 and 7 and the cursor at 6,
// an accepted 6 moves the cursor to 7. Items the writer declines are passed over.
bool RemotePainter::flushChangedItem(ItemWriter& out) {
    Utils::LockGuard guard(image.lock);
    if (m_nextToFlush == nullptr) {
        // Nothing is sent in this call, but a stroke still being drawn is offered again in the
        // next one, as it may have grown.
        m_nextToFlush = currentItem.get();
        return false;
    }
    const auto& items = history.items();
    const Item* from = m_nextToFlush;
    auto it = std::find_if(items.begin(), items.end(), [&](const RefObj::Ptr<Item>& p) { return p.get() == from; });
    for (; it != items.end(); ++it) {
        const Item& item = **it;
        if (!out.writeItem(item, m_flushState)) continue;
        m_flushState = PainterDrawState{item.id, item.version};
        LOGF(Log::DG2, "Send draw state %u.%u to host", item.id, item.version);
        auto next = std::next(it);
        m_nextToFlush = next == items.end() ? nullptr : next->get();
        return true;
    }
    m_nextToFlush = currentItem.get();
    return false;
}

void RemotePainter::onHostReady(bool ready) {
    Utils::LockGuard guard(image.lock);
    m_hostReady = ready;
    LOGF(Log::DBG, "WhiteBoard::RemotePainter set host ready to %s (Host State: %u.%u, flush state %u.%u)",
         ready ? "YES" : "NO", m_hostState.id, m_hostState.version, m_flushState.id, m_flushState.version);
    // Items written but not confirmed must be sent again, so the flush state goes back to the
    // host's.
    if (!ready || m_flushState == m_hostState) return;
    m_flushState = m_hostState;
    m_nextToFlush = nullptr;
    for (const RefObj::Ptr<Item>& item : history.items()) {
        // An equal id is included because the host may hold only part of that item. With the host
        // at 5.3 and items 4, 5 and 6, sending resumes at 5.
        if (item->id >= m_hostState.id) {
            m_nextToFlush = item.get();
            break;
        }
    }
    LOGF(Log::DBG, "WhiteBoard:: select %p as FPI", static_cast<void*>(m_nextToFlush));
}

// Empties the overlay and draws it again from the newly confirmed state. A pending undo is
// completed before the drawing, so that the removed item is no longer painted.
void RemotePainter::onHostCommited(const PainterDrawState& state) {
    Utils::LockGuard guard(image.lock);
    locked_clearImage();
    m_hostState = state;
    LOGF(Log::DBG, "Host state commited to %u.%u", state.id, state.version);
    if (mouseState == kClearPending && currentItem && state.id == currentItem->id) {
        LOGF(Log::DBG, "WhiteBoard::RemotePainter clear item %u was commited by host", state.id);
        mouseState = kIdle;
        currentItem = nullptr;
    }
    if (mouseState == kUndoPending && currentItem && state.id == currentItem->id) {
        locked_completeUndo();
        mouseState = kIdle;
    }
    // Only the overlay entry goes; myArrow still owns the arrow. Its pixels were already wiped by
    // locked_clearImage above.
    if (!arrows.empty() && arrows.front()->sequenceId <= state.id) arrows.pop_front();
    history.drawOn(*this, m_hostState);
    locked_restoreArrows();
    ++changeCount;
}

// Expects the request at the end of the history with its target right before it. The request is
// removed first, then the target's id is checked, so a mismatch leaves the other items in place.
void RemotePainter::locked_completeUndo() {
    const auto& items = history.items();
    if (items.empty()) {
        LOGS(Log::PNC, "WhiteBoard::RemotePainter fail commit undo, history is empty !");
        return;
    }
    if (items.back().get() != currentItem.get()) {
        LOGF(Log::PNC, "WhiteBoard::RemotePainter fail commit undo, last history item is %u, current is %u",
             currentItem->id, items.back()->id);
        return;
    }
    RefObj::Ptr<Item> request = currentItem;
    const uint32_t target = static_cast<const UndoItem&>(*request).targetId;
    locked_removeFromHistory(request.get());
    currentItem = nullptr;
    if (items.empty()) {
        LOGS(Log::PNC, "WhiteBoard::RemotePainter fail commit undo, history is empty before undo!");
        return;
    }
    Item* last = items.back().get();
    if (last->id != target) {
        LOGF(Log::PNC, "WhiteBoard::RemotePainter try undo item %u but have %u", target, last->id);
        return;
    }
    if (last->type == kArrow && static_cast<ArrowItem*>(last)->colour != 0) {
        locked_deleteMyArrow();
        m_myArrowItem = nullptr;
    } else if (last->type == kArrow) {
        // dellMyArrow leaves m_myArrowItem in place, and its last position is what the arrow is
        // rebuilt from.
        locked_restoreMyArrowFromHistory();
        if (last == m_removalMarker.get()) m_removalMarker = nullptr;
    } else if (last->type == kClear && !myArrow) {
        auto* clear = static_cast<Clear*>(last);
        if (!clear->arrows.empty()) {
            myArrow = std::move(clear->arrows.front());
            clear->arrows.erase(clear->arrows.begin());
        }
    }
    LOGF(Log::DBG, "Remove last item %u.%u from history ...", last->id, last->version);
    // Holds the item through its removal, since last is only a raw pointer to something the
    // history owns.
    RefObj::Ptr<Item> keep(last, true);
    locked_removeFromHistory(last);
}

void RemotePainter::locked_restoreMyArrowFromHistory() {
    if (myArrow) {
        LOGS(Log::PNC, "WhiteBoard::RemotePainter UNDO for remove arrow request, but my arrow is exists");
    } else if (m_myArrowItem) {
        myArrow = std::make_unique<Arrow>(userId);
        saveArrowInfo(*m_myArrowItem, *myArrow);
    } else {
        LOGS(Log::PNC, "WhiteBoard::RemotePainter UNDO for remove arrow request, but arrow item not found in history");
    }
}

void RemotePainter::onRemoteData(unsigned uid, const void* data, unsigned size) {
    LOGF(Log::PNC, "RemotePainter::onRemoteData(%u, %p, %u)", uid, data, size);
}

// Removes nothing yet: it queues a request naming the last item's id and version. The item goes
// once onHostCommited reports the request's own id.
bool RemotePainter::undo() {
    Utils::LockGuard guard(image.lock);
    if (mouseState != kIdle) {
        LOGF(Log::FLT, "WB: undo with pending item %u", mouseState);
        return false;
    }
    if (history.items().empty()) {
        LOGS(Log::DBG, "WhiteBoard::RemotePainter undo on empty history");
        return false;
    }
    const Item& last = *history.items().back();
    LOGF(Log::DBG, "WhiteBoard::RemotePainter generate undo request for item %u.%u as removed ...", last.id,
         last.version);
    mouseState = kUndoPending;
    auto* request = new UndoItem(locked_nextId(), userId);
    request->targetId = last.id;
    request->targetVersion = last.version;
    currentItem = RefObj::Ptr<Item>(request);
    history.pushBack(request);
    locked_onNewItemStarted();
    ++changeCount;
    return true;
}

// A history that ends in a clear needs another only if there is an arrow. The arrow moves into the
// Clear, from which a later undo can return it.
bool RemotePainter::clearMy() {
    Utils::LockGuard guard(image.lock);
    if (mouseState != kIdle) return false;
    const auto& items = history.items();
    const bool somethingDrawn = !items.empty() && items.back()->type != kClear;
    if (!somethingDrawn && !myArrow) return false;
    auto* clear = new Clear(locked_nextId(), userId);
    LOGF(Log::DBG, "Generate clear request as item %u.%u ...", clear->id, clear->version);
    if (myArrow) {
        // The overlay keeps the arrow's pixels until the presenter confirms; the arrow forgets them.
        myArrow->drawn = false;
        myArrow->backup.destroy();
        clear->arrows.push_back(std::move(myArrow));
        // Must follow the move, because the list would otherwise still show an arrow that now
        // belongs to the clear.
        arrows.clear();
    }
    currentItem = RefObj::Ptr<Item>(clear);
    history.pushBack(clear);
    locked_onNewItemStarted();
    mouseState = kClearPending;
    ++changeCount;
    return true;
}

bool RemotePainter::clearAll() {
    LOGS(Log::PNC, "WhiteBoard::RemotePainter::clearAll() - not supported");
    return false;
}

bool RemotePainter::dellAllArrows() {
    LOGS(Log::PNC, "WhiteBoard::RemotePainter::dellAllArrows() - not supported");
    return false;
}

// Queues a removal item with a new id and takes the arrow off the overlay at once. Unlike undo and
// clearMy it leaves mouseState alone, so drawing can go on. A second removal is refused while the
// first marker is held.
bool RemotePainter::dellMyArrow() {
    Utils::LockGuard guard(image.lock);
    if (!myArrow) {
        LOGS(Log::FLT, "WhiteBoard::RemotePainter::dellMyArrow() arrow not found");
        return false;
    }
    if (m_removalMarker) {
        LOGS(Log::PNC, "WhiteBoard::RemotePainter::dellMyArrow() del arrow request already present");
        return false;
    }
    m_removalMarker = RefObj::Ptr<ArrowItem>(new ArrowItem(locked_nextId(), userId));
    history.pushBack(m_removalMarker.get());
    if (m_nextToFlush == nullptr) m_nextToFlush = m_removalMarker.get();
    locked_deleteMyArrow();
    ++changeCount;
    return true;
}

}  // namespace WhiteBoard
