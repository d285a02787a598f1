/*
 * Keeps a user's items in order, newest last, with the live arrow beside them. The arrow's last
 * synced state sits in one shared item that moves to the end of the list on each sync; destroying
 * the arrow appends a marker, and the arrow can later be rebuilt from the shared item.
 */
#include "cvn_libviziano/WhiteBoard/UserHistory.h"

#include <algorithm>

#include "cvn_common/Log/Logger.h"

namespace WhiteBoard {

void loadArrowInfo(ArrowItem& item, const Arrow& arrow) {
    item.id = arrow.sequenceId;
    // The item stores the centre, the arrow its top left corner; saveArrowInfo() subtracts the
    // same halves.
    item.x = arrow.rect.left + Arrow::kWidth / 2;
    item.y = arrow.rect.top + Arrow::kHeight / 2;
    item.colour = arrow.bitmap.colour;
}

void saveArrowInfo(const ArrowItem& item, Arrow& arrow) {
    arrow.sequenceId = item.id;
    arrow.rect.left = item.x - Arrow::kWidth / 2;
    arrow.rect.top = item.y - Arrow::kHeight / 2;
    arrow.rect.right = arrow.rect.left + Arrow::kWidth;
    arrow.rect.bottom = arrow.rect.top + Arrow::kHeight;
    arrow.bitmap.colour = item.colour;
}

void UserHistory::push(Item* item) { m_items.emplace_back(item, true); }

RefObj::Ptr<Item> UserHistory::pop() {
    if (m_items.empty()) return {};
    RefObj::Ptr<Item> last = std::move(m_items.back());
    m_items.pop_back();
    return last;
}

Arrow* UserHistory::needArrow() {
    if (!arrow) arrow = std::make_unique<Arrow>(owner);
    return arrow.get();
}

// Takes ownership either way: when an arrow exists already, the one passed in is destroyed on
// return.
bool UserHistory::attachArrow(std::unique_ptr<Arrow> a) {
    if (arrow) return false;
    arrow = std::move(a);
    return true;
}

void UserHistory::unlink(const Item* item) {
    auto it = std::find_if(m_items.begin(), m_items.end(), [&](const RefObj::Ptr<Item>& p) { return p.get() == item; });
    if (it != m_items.end()) m_items.erase(it);
}

void UserHistory::syncArrowItem() {
    // Unlinking before the push keeps the shared item in the list at most once.
    if (arrowItem)
        unlink(arrowItem.get());
    else
        arrowItem = RefObj::Ptr<ArrowItem>(new ArrowItem(0, owner));
    if (arrow) loadArrowInfo(*arrowItem, *arrow);
    push(arrowItem.get());
    if (removalMarker) {
        unlink(removalMarker.get());
        removalMarker = nullptr;
    }
}

void UserHistory::dropArrowItem() { arrowItem = nullptr; }

void UserHistory::destroyArrow(uint32_t id) {
    RefObj::Ptr<ArrowItem> marker(new ArrowItem(id, owner));
    push(marker.get());
    removalMarker = marker;
    // Arrow's destructor does not repaint the canvas, so a drawn arrow needs restoreImage() before
    // this.
    arrow.reset();
}

Arrow* UserHistory::restoreArrowFromHistory(ArrowItem* item) {
    // The marker is forgotten even when the restore fails below.
    if (item != nullptr && item == removalMarker.get()) removalMarker = nullptr;
    if (arrow) {
        LOGS(Log::PNC, "WB: UserHistory restoreArrowFromHistory - arrow already exists");
        return nullptr;
    }
    if (!arrowItem) {
        LOGS(Log::PNC, "WB: UserHistory restoreArrowFromHistory - arrow item not found");
        return nullptr;
    }
    arrow = std::make_unique<Arrow>(owner);
    saveArrowInfo(*arrowItem, *arrow);
    return arrow.get();
}

}  // namespace WhiteBoard
