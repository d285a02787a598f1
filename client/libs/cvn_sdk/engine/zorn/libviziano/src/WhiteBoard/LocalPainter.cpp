/*
 * Merges the local user's drawing and the records of remote users into one board image, with undo
 * and clear. A stroke sits both in the shared history, which sets drawing order, and in its
 * author's own history, which drives undo; both hold the same item, so hiding it through one hides
 * it in the other. Arrows lie on top, listed in arrows by raw pointer but owned by myArrow or a
 * peer's history. Records enter through onRemoteData, and locked_flushPeerState later hands out
 * the state a peer has reached. The locked_ methods expect the caller to hold image.lock.
 */
#include <algorithm>

#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_libviziano/WhiteBoard/Painter.h"

namespace WhiteBoard {

namespace {

// Reads little-endian bytes at any alignment. Casting before the shift keeps a top byte of 0x80 or
// more out of an int's sign bit.
uint32_t read32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
uint16_t read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Colour zero marks a removal, not a black arrow. The type is tested first because the downcast is
// valid for arrow items alone.
bool isArrowPosition(const Item& item) {
    return item.type == kArrow && static_cast<const ArrowItem&>(item).colour != 0;
}
bool isRemovalMarker(const Item& item) {
    return item.type == kArrow && static_cast<const ArrowItem&>(item).colour == 0;
}

// Items before the end of the history, back to the previous clear, become visible again.
void showUntilPreviousClear(const UserHistory& user) {
    const auto& items = user.items();
    // With stroke 1, clear 2, stroke 3 and stroke 4, this shows 4 and 3 and stops at clear 2. A
    // clear being undone must be popped beforehand, or the loop would stop on it at once.
    for (auto it = items.rbegin(); it != items.rend() && (*it)->type != kClear; ++it) (*it)->visible = true;
}

// Walks back from the item before `clear` while items are visible, hiding them.
void hideBefore(const UserHistory& user, const Item* clear) {
    const auto& items = user.items();
    auto it = std::find_if(items.rbegin(), items.rend(), [&](const RefObj::Ptr<Item>& p) { return p.get() == clear; });
    if (it == items.rend()) return;
    // Steps past the clear itself, which must already be in the history. A hidden item ends the
    // walk, since an earlier clear has dealt with what lies before it.
    for (++it; it != items.rend() && (*it)->visible; ++it) (*it)->visible = false;
}

}  // namespace

LocalPainter::LocalPainter(uint32_t pid, uint32_t uid, int width, int height, uint32_t background, size_t stepBudget)
    : Painter(pid, uid, width, height, background, true), m_own(uid), m_stepBudget(stepBudget) {}

// The user's arrow belongs to myArrow, so a link left in m_own is released, not deleted; the base
// destructor destroys the arrow.
LocalPainter::~LocalPainter() {
    Utils::LockGuard guard(image.lock);
    (void)m_own.arrow.release();
    m_peers.clear();
}

const UserHistory* LocalPainter::locked_peer(uint32_t uid) const {
    auto it = m_peers.find(uid);
    return it == m_peers.end() ? nullptr : it->second.get();
}

void LocalPainter::locked_onNewItemStarted() { m_own.push(currentItem.get()); }

void LocalPainter::locked_onMyArrowUpdated() {
    // The link lives only for the call: the painter owns the arrow.
    (void)m_own.arrow.release();
    m_own.arrow.reset(myArrow.get());
    m_own.syncArrowItem();
    (void)m_own.arrow.release();
}

// Moves an arrow out of its holder so that a Clear can keep it for undo; an empty holder gives
// null. The backup is dropped because its pixels would be out of date when the arrow returns.
// Arrows lifted along with it are not redrawn here, so the caller must do that.
std::unique_ptr<Arrow> LocalPainter::locked_takeArrow(std::unique_ptr<Arrow>& holder) {
    std::unique_ptr<Arrow> arrow = std::move(holder);
    if (!arrow) return arrow;
    if (locked_isListed(arrow.get())) {
        locked_restoreImage(arrow.get());
        locked_unlinkArrow(arrow.get());
    }
    arrow->restoreImage(graphics());
    arrow->backup.destroy();
    return arrow;
}

// Limits the path steps merged from all remote users together. With a budget of 100 and 95 merged,
// a record of 5 passes and one of 6 is refused. The warning is logged at a user's first refusal,
// when insert reports a new entry.
bool LocalPainter::locked_withinBudget(UserHistory& user, uint32_t steps) {
    if (m_mergedSteps + steps <= m_stepBudget) return true;
    if (m_overBudget.insert(user.owner).second)
        LOGF(Log::WRN, "WB::LocalPainter: board holds %zu path steps, records of user %u are no longer merged",
             m_mergedSteps, user.owner);
    return false;
}

// The 12-byte header holds a 16-bit type, a 16-bit step count, then the id and version the peer
// has reached. The id of the user's last item extends that item; another id starts a new one. A
// record refused for its type or the budget still updates drawState and queues the user for a
// flush, whereas an exception skips both.
void LocalPainter::onRemoteData(unsigned uid, const void* raw, unsigned size) {
    Utils::LockGuard guard(image.lock);
    const auto* data = static_cast<const uint8_t*>(raw);
    std::unique_ptr<UserHistory>& slot = m_peers[uid];
    if (!slot) {
        LOGF(Log::DBG, "Create new WB history for user %u", uid);
        slot = std::make_unique<UserHistory>(uid);
    }
    UserHistory& user = *slot;
    if (size <= 11) Exception::raisef("Too small data for WB Item %u", size);
    const uint32_t type = read16(data);
    const uint32_t count = read16(data + 2);
    const PainterDrawState record{read32(data + 4), read32(data + 8)};

    RefObj::Ptr<Item> item;
    bool merge = true;
    const Item* last = user.items().empty() ? nullptr : user.items().back().get();
    if (last != nullptr && last->id == record.id) {
        if (last->type != type) {
            LOGF(Log::PNC, "WB::LocalPainter::onRemoteData - receive data for item type %u, expected %u", type,
                 last->type);
            merge = false;
        } else if (type == kPath && !locked_withinBudget(user, count)) {
            merge = false;
        } else {
            item = RefObj::Ptr<Item>(const_cast<Item*>(last), true);
            const uint32_t before = item->version;
            if (size > kItemHeaderSize) item->loadPayload(data, size);
            // Charges the steps really added, not the count in the header: a version going from 4
            // to 9 costs 5.
            if (type == kPath) m_mergedSteps += item->version - before;
        }
    } else {
        switch (type) {
            case kUndo:
                locked_processUndo(user, data, size);
                merge = false;
                break;
            case kPath:
                if (!locked_withinBudget(user, count)) {
                    merge = false;
                    break;
                }
                item = RefObj::Ptr<Item>(new Path(record.id, uid, 0, 0, 0, 0));
                // A record that does not read leaves the histories as they were.
                if (size > kItemHeaderSize) item->loadPayload(data, size);
                m_mergedSteps += item->version;
                history.pushBack(item.get());
                break;
            case kClear: {
                // Unlike a stroke, a peer's clear goes into that user's history alone. It works
                // through the visible flags of the user's own items, so other users' strokes stay.
                auto* clear = new Clear(record.id, uid);
                item = RefObj::Ptr<Item>(clear);
                if (user.arrow) clear->arrows.push_back(locked_takeArrow(user.arrow));
                break;
            }
            case kArrow:
                locked_processArrow(user, data, size);
                merge = false;
                break;
            default:
                LOGF(Log::PNC, "WB::LocalPainter::onRemoteData - unsupported item type %u", type);
                merge = false;
                break;
        }
        if (item) user.push(item.get());
    }

    if (merge && item) {
        if (item->type == kClear) {
            // The push above must come first, because hideBefore looks the clear up in the user's
            // history. Hidden strokes can't be painted out singly, so the image is emptied and the
            // shared history redrawn.
            hideBefore(user, item.get());
            locked_clearImage();
            history.drawOn(*this, DrawState0);
        } else {
            // user.drawState still describes the previous record, say 7.3 when 7.5 arrives, which
            // tells the item where drawing stopped. It must not be overwritten before this call.
            item->drawOn(*this, user.drawState);
        }
    }

    // The flag keeps a user from being queued twice. Further records before the flush just replace
    // drawState, so the newest state is the one reported.
    if (!user.pendingFlush) {
        user.pendingFlush = true;
        m_pendingFlush.push_back(&user);
    }
    user.drawState = record;
    locked_restoreArrows();
    ++changeCount;
}

// The last field ends at byte 24, hence the size check. Colour zero removes the arrow; other
// colours are made opaque, so 0x00FF0000 becomes 0xFFFF0000.
void LocalPainter::locked_processArrow(UserHistory& user, const uint8_t* data, size_t size) {
    if (size < 24) Exception::raisef("Too small data for WB Arrow %u", static_cast<unsigned>(size));
    const uint32_t id = read32(data + 4);
    // Clamped far off the board: the arrow's corners are computed from its centre.
    const int32_t x = std::clamp(static_cast<int32_t>(read32(data + 12)), -kCoordinateLimit, kCoordinateLimit);
    const int32_t y = std::clamp(static_cast<int32_t>(read32(data + 16)), -kCoordinateLimit, kCoordinateLimit);
    const uint32_t colour = read32(data + 20);
    Arrow* arrow = user.needArrow();
    // The old picture comes off first and the arrows lifted with it are redrawn, so the arrow's
    // new backup is taken with them in place. Unlinking also has to precede destroyArrow, as the
    // list holds raw pointers.
    if (locked_isListed(arrow)) {
        locked_restoreImage(arrow);
        locked_unlinkArrow(arrow);
        locked_restoreArrows();
    }
    if (colour == 0) {
        user.destroyArrow(id);
        return;
    }
    arrows.push_back(arrow);
    arrow->sequenceId = id;
    arrow->drawAt(graphics(), x, y, colour | 0xFF000000u);
    user.syncArrowItem();
}

// Both id and version must match the user's last item, so a request made against another state is
// logged and ignored: with 7.5 last, a request for 7.4 changes nothing.
void LocalPainter::locked_processUndo(UserHistory& user, const uint8_t* data, size_t size) {
    UndoItem request(read32(data + 4), user.owner);
    request.loadPayload(data, size);
    LOGF(Log::DBG, "WB: Receive undo request #%u for item %u.%u", request.id, request.targetId, request.targetVersion);
    if (user.items().empty()) {
        LOGS(Log::PNC, "WB::LocalPainter::onRemoteData - receive undo for empty history");
        return;
    }
    const Item& last = *user.items().back();
    if (last.id != request.targetId || last.version != request.targetVersion) {
        LOGF(Log::PNC, "WB: try undo item %u.%u but last item is %u.%u", request.targetId, request.targetVersion,
             last.id, last.version);
        return;
    }
    RefObj::Ptr<Item> undone = user.pop();
    if (isArrowPosition(*undone)) {
        LOGF(Log::DBG, "WB: remove user arrow by UNDO request ...");
        if (user.arrow) {
            locked_restoreImage(user.arrow.get());
            locked_unlinkArrow(user.arrow.get());
            locked_restoreArrows();
            user.dropArrowItem();
            user.arrow.reset();
        } else {
            LOGS(Log::DBG, "WB: UNDO arrow item, user arrow not found (possible removed by host)");
        }
    } else if (isRemovalMarker(*undone)) {
        LOGF(Log::DBG, "WB: restore user arrow by UNDO request ...");
        if (Arrow* arrow = user.restoreArrowFromHistory(static_cast<ArrowItem*>(undone.get()))) {
            arrows.push_back(arrow);
            drawArrowAtItsPlace(graphics(), *arrow);
        }
    } else if (undone->type == kClear) {
        showUntilPreviousClear(user);
        auto& clear = static_cast<Clear&>(*undone);
        if (!clear.arrows.empty()) {
            // The arrow leaves the clear in either case. If the user has placed a new one since,
            // the old arrow is destroyed at the end of this block.
            std::unique_ptr<Arrow> arrow = std::move(clear.arrows.front());
            clear.arrows.erase(clear.arrows.begin());
            if (!user.arrow) {
                arrows.push_back(arrow.get());
                user.arrow = std::move(arrow);
            }
        }
    } else {
        history.removeItem(undone.get());
    }
    locked_redrawAll();
}

// Takes back the local user's last item, refusing while another operation is unfinished. That item
// may be a clearAll, in which case peers get their arrows back too.
bool LocalPainter::undo() {
    Utils::LockGuard guard(image.lock);
    if (mouseState != kIdle) {
        LOGF(Log::FLT, "WB: LocalPainter undo with pending item %u", mouseState);
        return false;
    }
    RefObj::Ptr<Item> undone = m_own.pop();
    if (!undone) {
        LOGS(Log::DBG, "WB: LocalPainter undo with empty history");
        return false;
    }
    LOGF(Log::DBG, "WB: undo item %u.%u", undone->id, undone->version);
    // Emptying the image first marks the listed arrows as not drawn and drops their backups, so
    // the branches below can change lists and flags and leave all painting to the end.
    locked_clearImage();
    if (isArrowPosition(*undone)) {
        m_own.dropArrowItem();
        locked_deleteMyArrow();
    } else if (isRemovalMarker(*undone)) {
        if (!myArrow) {
            m_own.restoreArrowFromHistory(static_cast<ArrowItem*>(undone.get()));
            myArrow.reset(m_own.arrow.release());
            if (myArrow) arrows.push_back(myArrow.get());
        }
    } else if (undone->type == kClear) {
        auto& clear = static_cast<Clear&>(*undone);
        // Only a clear made by clearAll is in the shared history. Taking it out uncovers the
        // board, as clearAll changes no visible flags itself.
        if (clear.clearsAll) history.removeItem(undone.get());
        for (std::unique_ptr<Arrow>& arrow : clear.arrows) {
            if (!arrow) continue;
            std::unique_ptr<Arrow>* holder = nullptr;
            if (arrow->owner == userId) {
                holder = &myArrow;
            } else {
                auto peer = m_peers.find(arrow->owner);
                if (peer != m_peers.end()) holder = &peer->second->arrow;
            }
            if (holder == nullptr || *holder) continue;  // destroyed with the clear
            arrows.push_back(arrow.get());
            *holder = std::move(arrow);
        }
        clear.arrows.clear();
        if (!clear.clearsAll) showUntilPreviousClear(m_own);
    } else {
        history.removeItem(undone.get());
    }
    history.drawOn(*this, DrawState0);
    locked_restoreArrows();
    ++changeCount;
    return true;
}

// Ends a stroke in progress, then hides the user's items back to the previous clear. If the
// history already ends in a clear, a new one is recorded only when there is an arrow to remove.
bool LocalPainter::clearMy() {
    Utils::LockGuard guard(image.lock);
    locked_resetDrawItem();
    const bool nothingDrawn = m_own.items().empty() || m_own.items().back()->type == kClear;
    if (nothingDrawn && !myArrow) {
        LOGS(Log::DBG, "WhiteBoard::LocalPainter::clearMy() - nothing to clear");
        return false;
    }
    auto* clear = new Clear(locked_nextId(), userId);
    RefObj::Ptr<Item> item(clear);
    if (myArrow) clear->arrows.push_back(locked_takeArrow(myArrow));
    m_own.push(clear);
    hideBefore(m_own, clear);
    locked_redrawAll();
    ++changeCount;
    return true;
}

// One Clear goes into the user's history for undo and into the shared history to cover what came
// before. An empty board records no item, yet the result is still true.
bool LocalPainter::clearAll() {
    Utils::LockGuard guard(image.lock);
    locked_resetDrawItem();
    // Done before the arrows move into the clear, so they are stored as not drawn and without a
    // backup, ready for undo to list them again.
    locked_clearImage();
    if (history.isVisible() || !arrows.empty()) {
        auto* clear = new Clear(locked_nextId(), userId);
        RefObj::Ptr<Item> item(clear);
        clear->clearsAll = true;
        for (Arrow* arrow : arrows) {
            std::unique_ptr<Arrow>* holder = nullptr;
            if (arrow == myArrow.get()) {
                holder = &myArrow;
            } else {
                auto peer = m_peers.find(arrow->owner);
                if (peer != m_peers.end() && peer->second->arrow.get() == arrow) holder = &peer->second->arrow;
            }
            if (holder != nullptr) clear->arrows.push_back(std::move(*holder));
        }
        arrows.clear();
        m_own.push(clear);
        history.pushBack(clear);
    }
    locked_restoreArrows();
    ++changeCount;
    return true;
}

bool LocalPainter::dellMyArrow() {
    Utils::LockGuard guard(image.lock);
    if (!myArrow) return false;
    // The removal gets its own id in the history so that it can be undone. The painter owns the
    // arrow and destroys it in the next call.
    m_own.destroyArrow(locked_nextId());
    locked_deleteMyArrow();
    locked_restoreArrows();
    ++changeCount;
    return true;
}

bool LocalPainter::dellAllArrows() {
    Utils::LockGuard guard(image.lock);
    if (arrows.empty()) return false;
    // Goes from the last arrow to the first, because a later arrow's backup may contain pixels of
    // an earlier one.
    while (!arrows.empty()) {
        Arrow* arrow = arrows.back();
        arrows.pop_back();
        arrow->restoreImage(graphics());
        if (arrow == myArrow.get()) {
            myArrow.reset();
            continue;
        }
        auto peer = m_peers.find(arrow->owner);
        if (peer != m_peers.end() && peer->second->arrow.get() == arrow) peer->second->arrow.reset();
    }
    ++changeCount;
    return true;
}

// Finds the owner of the nearest stroke or arrow. The incoming distance is a limit to beat: with
// 10, a stroke at 10 is ignored, one at 4 is taken, and an arrow also at 4 does not replace it.
void LocalPainter::locked_resolveDrawInfo(DrawInfo& info) {
    const auto& items = history.items();
    const Item* first = history.firstVisible();
    auto it = std::find_if(items.begin(), items.end(), [&](const RefObj::Ptr<Item>& p) { return p.get() == first; });
    for (; it != items.end(); ++it) {
        // Items after the first visible one can still be hidden by their own author's clear.
        if (!(*it)->visible) continue;
        const unsigned distance = (*it)->calcDistanceTo(info.x, info.y);
        if (distance < info.distance) {
            info.distance = distance;
            info.userId = (*it)->owner;
        }
    }
    for (const Arrow* arrow : arrows) {
        const unsigned distance = arrow->calcDistanceTo(info.x, info.y);
        if (distance < info.distance) {
            info.distance = distance;
            info.userId = arrow->owner;
        }
    }
}

// Queues the peers not yet waiting, so their state is reported without new data. The raw pointers
// stay valid because m_peers holds the histories through unique_ptr.
void LocalPainter::locked_sheduleFlushAllPeers() {
    for (auto& [uid, user] : m_peers) {
        if (user->pendingFlush) continue;
        user->pendingFlush = true;
        m_pendingFlush.push_back(user.get());
    }
}

// Hands out one user per call, the last queued first, and returns 0 when the queue is empty.
// Resetting the flag lets the next record queue the user again.
unsigned LocalPainter::locked_flushPeerState(PainterDrawState& state) {
    if (m_pendingFlush.empty()) return 0;
    UserHistory* user = m_pendingFlush.back();
    m_pendingFlush.pop_back();
    state = user->drawState;
    user->pendingFlush = false;
    return user->owner;
}

}  // namespace WhiteBoard
