#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "cvn_libviziano/WhiteBoard/Items.h"
#include "cvn_libviziano/WhiteBoard/Rendering.h"

namespace WhiteBoard {

// Arrow items mirror an arrow's centre, colour and sequence id.
void loadArrowInfo(ArrowItem& item, const Arrow& arrow);
void saveArrowInfo(const ArrowItem& item, Arrow& arrow);

// One user's items in creation order (the undo order), the user's arrow and its mirror item.
class UserHistory {
public:
    explicit UserHistory(uint32_t owner) : owner(owner) {}

    void push(Item* item);
    // The last item with the history's reference, or null.
    RefObj::Ptr<Item> pop();
    Arrow* needArrow();
    bool attachArrow(std::unique_ptr<Arrow> arrow);
    // Moves the arrow item to the end of the history, filled from the arrow.
    void syncArrowItem();
    void dropArrowItem();
    // Records a removal marker with this id and destroys the arrow.
    void destroyArrow(uint32_t id);
    // Rebuilds the arrow from its item; null when there is already an arrow or no arrow item.
    Arrow* restoreArrowFromHistory(ArrowItem* item);

    const std::list<RefObj::Ptr<Item>>& items() const { return m_items; }

    uint32_t owner;
    PainterDrawState drawState;
    bool pendingFlush = false;
    std::unique_ptr<Arrow> arrow;
    RefObj::Ptr<ArrowItem> arrowItem;
    RefObj::Ptr<ArrowItem> removalMarker;

private:
    void unlink(const Item* item);

    std::list<RefObj::Ptr<Item>> m_items;
};

}  // namespace WhiteBoard
