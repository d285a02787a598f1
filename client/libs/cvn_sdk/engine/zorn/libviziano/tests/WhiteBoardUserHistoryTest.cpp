#include <gtest/gtest.h>

#include "cvn_common/Log/Levels.h"
#include "cvn_libviziano/WhiteBoard/UserHistory.h"
#include "cvn_testing/LogCapture.h"

namespace {

using namespace WhiteBoard;

TEST(WhiteBoardUserHistory, PushPopInCreationOrder) {
    UserHistory h(7);
    RefObj::Ptr<Item> a(new Path(1, 7, 0, 0, 1, 1)), b(new UndoItem(2, 7));
    h.push(a.get());
    h.push(b.get());
    EXPECT_EQ(h.pop().get(), b.get());
    EXPECT_EQ(h.pop().get(), a.get());
    EXPECT_EQ(h.pop().get(), nullptr);
}

TEST(WhiteBoardUserHistory, ArrowItemStaysSingleAndLast) {
    UserHistory h(7);
    Arrow* arrow = h.needArrow();
    EXPECT_EQ(h.needArrow(), arrow);
    EXPECT_FALSE(h.attachArrow(std::make_unique<Arrow>(7)));
    arrow->sequenceId = 4;
    arrow->rect = {100, 50, 162, 92};
    arrow->bitmap.colour = 0xFFFF0000;
    h.syncArrowItem();
    RefObj::Ptr<Item> stroke(new Path(5, 7, 0, 0, 1, 1));
    h.push(stroke.get());
    arrow->sequenceId = 6;
    h.syncArrowItem();
    ASSERT_EQ(h.items().size(), 2u);
    EXPECT_EQ(h.items().back().get(), h.arrowItem.get());
    EXPECT_EQ(h.arrowItem->id, 6u);
    EXPECT_EQ(h.arrowItem->x, 131);
    EXPECT_EQ(h.arrowItem->y, 71);
    EXPECT_EQ(h.arrowItem->colour, 0xFFFF0000u);

    h.destroyArrow(8);  // a removal marker at the end, the arrow gone
    EXPECT_EQ(h.arrow, nullptr);
    ASSERT_EQ(h.items().size(), 3u);
    EXPECT_EQ(h.items().back().get(), h.removalMarker.get());
    EXPECT_EQ(h.removalMarker->colour, 0u);

    // Undoing the removal rebuilds the arrow from its item.
    cvn::testing::LogCapture log;
    Arrow* back = h.restoreArrowFromHistory(h.removalMarker.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(h.removalMarker.get(), nullptr);
    EXPECT_EQ(back->sequenceId, 6u);
    EXPECT_EQ(back->rect.left, 100);
    EXPECT_EQ(back->rect.top, 50);
    EXPECT_EQ(h.restoreArrowFromHistory(nullptr), nullptr);
    EXPECT_TRUE(log.contains(Log::PNC, "WB: UserHistory restoreArrowFromHistory - arrow already exists"));
    h.arrow.reset();
    h.dropArrowItem();
    EXPECT_EQ(h.restoreArrowFromHistory(nullptr), nullptr);
    EXPECT_TRUE(log.contains(Log::PNC, "WB: UserHistory restoreArrowFromHistory - arrow item not found"));

    // A later move drops the removal marker from the history.
    h.destroyArrow(9);
    h.needArrow();
    h.syncArrowItem();
    EXPECT_EQ(h.removalMarker.get(), nullptr);
    for (const auto& item : h.items()) EXPECT_NE(item->id, 9u);
}

}  // namespace
