/*
 * Checks how whiteboard items become binary records and are read back, how a path measures
 * distance and draws itself, and which items of a history show. The writer compares an item with
 * the draw state a receiver holds, an id and a version, and emits the whole item, the missing
 * steps or nothing. Reading merges such a record into a path that may already hold some of the
 * steps. The drawing cases use a small canvas that keeps its pixels and the rectangles reported to
 * it, so a live stroke can be compared with its replay.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cvn_common/Exception.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_libviziano/WhiteBoard/Items.h"
#include "cvn_testing/LogCapture.h"

namespace {

using namespace WhiteBoard;

// The five steps all differ, so a lost, repeated or swapped one shows up in a comparison: (1,0),
// (2,-2), (3,-4), (4,-6), (5,-8), ending at 115,180. A move raises the version by one, which makes
// this item 7.5.
RefObj::Ptr<Path> fivePath() {
    RefObj::Ptr<Path> p(new Path(7, 42, 100, 200, 0xFF112233, 4));
    int x = 100, y = 200;
    for (int i = 0; i < 5; ++i) {
        p->onMouseMove(x, y, x + i + 1, y - 2 * i);
        x += i + 1;
        y -= 2 * i;
    }
    return p;
}

// Fields are little-endian. The top byte is widened first because a byte of 0x80 or more, shifted
// left by 24, does not fit the int it is promoted to.
uint32_t u32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

TEST(WhiteBoardItems, WriterTable) {
    auto path = fivePath();
    UndoItem undo(9, 42);
    undo.targetId = 7;
    undo.targetVersion = 5;
    ArrowItem arrow(11, 42);
    arrow.x = 300;
    arrow.y = -4;
    arrow.colour = 0xFFFF0000;
    Clear clear(12, 42);
    struct Case {
        const char* name;
        const Item* item;
        PainterDrawState state;
        bool written;
        uint16_t count;
        size_t length;
    };
    // Lengths add up from a 12-byte header, a 16-byte path head and 4 bytes per step. State {7, 2}
    // leaves 5 - 2 = 3 steps and needs no head, hence 12 + 12. A state with a lower id gets the
    // whole item; one with a higher id gets nothing, whatever its version.
    const Case cases[] = {
        {"continuation", path.get(), {7, 2}, true, 3, 12 + 12},
        {"full", path.get(), {0, 0}, true, 5, 12 + 16 + 20},
        {"full from version 0 of the item", path.get(), {7, 0}, true, 5, 12 + 16 + 20},
        {"up to date", path.get(), {7, 5}, false, 0, 0},
        {"newer state", path.get(), {8, 0}, false, 0, 0},
        {"undo", &undo, {0, 0}, true, 0, 20},
        {"arrow", &arrow, {3, 1}, true, 0, 24},
        {"clear", &clear, {0, 0}, true, 0, 12},
    };
    for (const Case& c : cases) {
        ItemBuffer out(4);  // grows through realloc
        EXPECT_EQ(out.writeItem(*c.item, c.state), c.written) << c.name;
        // Fatal, unlike the checks around it, since the reads below would run past the end of a
        // record that came out too short.
        ASSERT_EQ(out.length(), c.length) << c.name;
        if (!c.written) continue;
        EXPECT_EQ(u16(out.data()), c.item->type);
        EXPECT_EQ(u16(out.data() + 2), c.count) << c.name;
        EXPECT_EQ(u32(out.data() + 4), c.item->id);
        EXPECT_EQ(u32(out.data() + 8), c.item->version);
    }
    ItemBuffer out;
    out.writeItem(arrow, {});
    // The arrow's y follows the header and x, at 12 + 4 = 16, and a negative value has to keep its
    // sign.
    EXPECT_EQ(static_cast<int32_t>(u32(out.data() + 16)), -4);
    cvn::testing::LogCapture log;
    EXPECT_FALSE(out.writeItem(*path, {7, 6}));
    EXPECT_TRUE(log.contains(Log::PNC, "Try write item 7.5, last state is 7.6"));
}

TEST(WhiteBoardItems, ReaderFullAndContinuation) {
    auto source = fivePath();
    ItemBuffer full, cont;
    full.writeItem(*source, {});
    cont.writeItem(*source, {7, 2});

    Path copy(7, 42, 0, 0, 0, 0);
    copy.loadPayload(full.data(), full.length());
    EXPECT_EQ(copy.version, 5u);
    EXPECT_EQ(copy.startX, 100);
    EXPECT_EQ(copy.startY, 200);
    EXPECT_EQ(copy.width, 4u);
    ASSERT_EQ(copy.steps.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(copy.steps[i].dx, source->steps[i].dx);
        EXPECT_EQ(copy.steps[i].dy, source->steps[i].dy);
    }

    // Holding 4 steps, a continuation from base 2 appends only the fifth.
    Path four(7, 42, 0, 0, 0, 0);
    ItemBuffer head;
    RefObj::Ptr<Path> partial(new Path(7, 42, 100, 200, 0xFF112233, 4));
    for (int i = 0; i < 4; ++i) partial->steps.push_back(source->steps[static_cast<size_t>(i)]);
    // Pushing steps directly bypasses onMouseMove, which raises the version, so it is set by hand
    // to match the four steps.
    partial->version = 4;
    head.writeItem(*partial, {});
    four.loadPayload(head.data(), head.length());
    cvn::testing::LogCapture log;
    // The base follows from the header: version 5 less 3 carried steps is 2. With 4 steps held,
    // the first 4 - 2 = 2 carried ones are duplicates and are skipped.
    four.loadPayload(cont.data(), cont.length());
    EXPECT_TRUE(log.contains(Log::WRN, "WB::Path skip update 7.(2 => 5) few points for our version 4"));
    EXPECT_EQ(four.version, 5u);
    ASSERT_EQ(four.steps.size(), 5u);
    EXPECT_EQ(four.steps[4].dx, source->steps[4].dx);

    // A continuation from base 6 on 4 held steps changes nothing.
    for (int i = 0; i < 3; ++i) source->onMouseMove(0, 0, 1, 1);
    ItemBuffer late;
    // The source now has 8 steps, so this record carries the last two and its base is 8 - 2 = 6.
    // Steps are relative, so appending them without the fifth and sixth would bend the line.
    late.writeItem(*source, {7, 6});
    Path held(7, 42, 0, 0, 0, 0);
    held.loadPayload(head.data(), head.length());
    held.loadPayload(late.data(), late.length());
    EXPECT_TRUE(log.contains(Log::PNC, "WB::Path receive 7.(6 => 8) but our version is 4"));
    EXPECT_EQ(held.version, 4u);
    EXPECT_EQ(held.steps.size(), 4u);

    held.loadPayload(head.data(), head.length());  // the same record again
    EXPECT_TRUE(log.contains(Log::WRN, "WB::Path ignore update 7.(0 => 4) for our version 4"));
}

TEST(WhiteBoardItems, ColourAlphaAndMalformedRecords) {
    struct Colour {
        uint32_t sent, stored;
    };
    // A nonzero colour gets its alpha forced to 0xFF, whatever was sent. Zero has to stay zero: it
    // marks an eraser, and an opaque alpha would turn it into a black pen.
    for (const Colour& c : {Colour{0x00000080, 0xFF000080}, Colour{0, 0}, Colour{0xE8123456, 0xFF123456}}) {
        Path p(3, 1, 5, 5, c.sent, 2);
        ItemBuffer out;
        out.writeItem(p, {});
        Path q(3, 1, 0, 0, 9, 0);
        q.loadPayload(out.data(), out.length());
        EXPECT_EQ(q.colour, c.stored);
    }
    struct Bad {
        const char* name;
        std::vector<uint8_t> record;
        const char* text;
    };
    // The first message gives the whole size, the second what follows the header: 26 - 12 = 14,
    // below the 16 of a path head. In the last record the header announces one step of 4 bytes,
    // but 30 - 12 - 16 leaves 2.
    const Bad cases[] = {
        {"header only part", {2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}, "Too small data for WB Item 11"},
        {"short head",
         {2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14},
         "Too small data for WB Item 14"},
        {"steps short",
         {2, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0},
         "Receive 2 path payload, expected 4"},
    };
    for (const Bad& b : cases) {
        Path p(1, 1, 0, 0, 0, 0);
        try {
            p.loadPayload(b.record.data(), b.record.size());
            ADD_FAILURE() << b.name;
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), b.text) << b.name;
        }
    }
}

TEST(WhiteBoardItems, PathDistance) {
    Path p(1, 1, 0, 0, 0xFF000000, 1);
    p.onMouseMove(0, 0, 100, 0);
    EXPECT_EQ(p.calcDistanceTo(50, 20), 17u);   // perpendicular 20, less the pen
    EXPECT_EQ(p.calcDistanceTo(130, 40), 47u);  // to the end point: 50
    // 2 less 3 would be negative; the result is unsigned, so it stops at zero.
    EXPECT_EQ(p.calcDistanceTo(50, 2), 0u);
    Path eraser(2, 1, 10, 10, 0, 1);
    // An eraser reaches further than a pen of the same width: 30 away, less 12, gives 18.
    EXPECT_EQ(eraser.calcDistanceTo(10, 40), 18u);
    EXPECT_EQ(Clear(3, 1).calcDistanceTo(0, 0), kFarAway);
}

TEST(WhiteBoardItems, FirstVisibleItem) {
    GlobalHistory h;
    // These pointers hold their own references, so an item can still be compared after the history
    // has dropped it.
    RefObj::Ptr<Item> a(new Path(1, 1, 0, 0, 1, 1)), b(new Path(2, 1, 0, 0, 1, 1)), c(new Path(3, 1, 0, 0, 1, 1));
    RefObj::Ptr<Item> clear(new Clear(4, 1)), d(new Path(5, 1, 0, 0, 1, 1));
    EXPECT_FALSE(h.isVisible());
    h.pushBack(a.get());
    h.pushBack(b.get());
    h.pushBack(c.get());
    EXPECT_EQ(h.firstVisible(), a.get());
    h.pushBack(clear.get());
    EXPECT_FALSE(h.isVisible());
    h.pushBack(d.get());
    EXPECT_EQ(h.firstVisible(), d.get());
    h.removeItem(d.get());
    EXPECT_EQ(h.firstVisible(), nullptr);
    h.removeItem(clear.get());  // the only clear: the first stroke shows again
    EXPECT_EQ(h.firstVisible(), a.get());
    h.removeItem(a.get());
    EXPECT_EQ(h.firstVisible(), b.get());
    EXPECT_EQ(h.items().size(), 2u);
}

struct TestCanvas : Canvas {
    // Must stay declared before g, which is bound to it: members are initialised in declaration
    // order.
    Image board{40, 30, 0xFFFFFFFF};
    WhiteBoard::Graphics g{board, false};
    std::vector<ARGB::NormalizedRect> rects;
    WhiteBoard::Graphics& graphics() override { return g; }
    void locked_onRectChange(const ARGB::NormalizedRect& r) override { rects.push_back(r); }
};

int inked(const Image& img) {
    int n = 0;
    for (int y = 0; y < img.pixels.height; ++y)
        for (int x = 0; x < img.pixels.width; ++x) n += img.pixels.row(y)[x] != img.background ? 1 : 0;
    return n;
}

TEST(WhiteBoardItems, PathDrawsLikeItsLiveStroke) {
    TestCanvas live, replay, tail;
    Path stroke(3, 1, 5, 5, 0xFF0000FF, 4);
    stroke.onMouseMove(5, 5, 20, 9, &live);
    stroke.onMouseMove(20, 9, 22, 25, &live);
    ASSERT_EQ(live.rects.size(), 2u);
    // The segment runs from 5,5 to 20,9 and is widened by 3: 5 - 3 = 2 on the left, 9 + 3 = 12 at
    // the bottom.
    EXPECT_EQ(live.rects[0].left, 2);
    EXPECT_EQ(live.rects[0].bottom, 12);
    stroke.drawOn(replay, {});
    EXPECT_EQ(std::vector<uint32_t>(replay.board.pixels.pixels, replay.board.pixels.pixels + 1200),
              std::vector<uint32_t>(live.board.pixels.pixels, live.board.pixels.pixels + 1200));
    stroke.drawOn(tail, {3, 1});  // only the second segment
    EXPECT_EQ(tail.rects.size(), 1u);
    EXPECT_LT(inked(tail.board), inked(replay.board));
    TestCanvas none;
    // The state's id is past this path's 3, so the path counts as drawn already. The canvas is
    // reused below, where the single rectangle also shows that nothing was reported here.
    stroke.drawOn(none, {4, 0});
    EXPECT_EQ(inked(none.board), 0);

    Path dot(5, 1, 10, 10, 0, 4);  // an eraser dot reports 12 around its point
    dot.drawOn(none, {});
    ASSERT_EQ(none.rects.size(), 1u);
    EXPECT_EQ(none.rects[0].left, -2);
    EXPECT_EQ(none.rects[0].right, 22);
}

TEST(WhiteBoardItems, HistoryDrawsVisibleItemsAfterTheLastClear) {
    GlobalHistory h;
    RefObj::Ptr<Item> before(new Path(1, 1, 5, 5, 0xFF000000, 4)), clear(new Clear(2, 1));
    RefObj::Ptr<Item> after(new Path(3, 1, 30, 20, 0xFF000000, 4)), hidden(new Path(4, 1, 10, 20, 0xFF000000, 4));
    hidden->visible = false;
    h.pushBack(before.get());
    h.pushBack(clear.get());
    h.pushBack(after.get());
    h.pushBack(hidden.get());
    TestCanvas c;
    h.drawOn(c, {});
    ASSERT_EQ(c.rects.size(), 1u);
    // 30 - 3 = 27 tells which path was drawn: the one before the clear would start at 2, the
    // invisible one at 7.
    EXPECT_EQ(c.rects[0].left, 27);
}

}  // namespace
