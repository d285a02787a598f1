/*
 * Drives the presenter's and the viewers' painters with mouse input and item records, then checks
 * pixels, histories and logs. The presenter's LocalPainter draws its own items and merges viewers'
 * records into one image, noting for each viewer the draw state it has reached. A viewer's
 * RemotePainter keeps a transparent overlay of its own items, hands out records through
 * flushChangedItem and drops what onHostCommited reports as merged. The first groups test one side
 * with hand-made records or states; the last joins a presenter and two viewers and pumps data both
 * ways until nothing moves. Members whose names start with locked_ are called with the image lock
 * held.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cvn_common/Exception.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_libviziano/WhiteBoard/Painter.h"
#include "cvn_testing/LogCapture.h"

namespace {

using namespace WhiteBoard;

constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kHost = 1;

// Takes the image lock itself, so the tests call it before they open a guard of their own, or
// after that guard's block has ended. The helpers below that read or set the painter follow the
// same pattern.
uint32_t pixel(Painter& p, int x, int y) {
    Utils::LockGuard guard(p.image.lock);
    return p.image.pixels.row(y)[x];
}

// Returns a copy, row by row, so the comparison can run after the lock is released.
std::vector<uint32_t> pixels(Painter& p) {
    Utils::LockGuard guard(p.image.lock);
    std::vector<uint32_t> out;
    for (int y = 0; y < p.image.pixels.height; ++y)
        out.insert(out.end(), p.image.pixels.row(y), p.image.pixels.row(y) + p.image.pixels.width);
    return out;
}

bool allPixels(Painter& p, uint32_t value) {
    for (uint32_t v : pixels(p))
        if (v != value) return false;
    return true;
}

void setTool(Painter& p, uint32_t tool, uint32_t colour = 0xFF000080) {
    Utils::LockGuard guard(p.image.lock);
    p.tool = tool;
    p.penColour = colour;
}

// A horizontal stroke of `moves` steps of 2 pixels.
void stroke(Painter& p, int x, int y, int moves) {
    p.onMouseDown(x, y);
    for (int i = 1; i <= moves; ++i) p.onMouseMove(x + 2 * i, y);
    // Releasing at the last position adds no step, so the finished path has exactly `moves` steps,
    // and with no moves it is a single dot.
    p.onMouseUp(x + 2 * moves, y);
}

void placeArrow(Painter& p, int x, int y, uint32_t colour) {
    setTool(p, Painter::kArrowTool, colour);
    p.onMouseDown(x, y);
    p.onMouseUp(x, y);
    // Goes back to the pen so that a following stroke() draws. This also resets the colour to the
    // default, so a pen colour chosen earlier has to be set again.
    setTool(p, Painter::kPen);
}

// Copies the data out, because record() returns after its buffer is gone.
std::vector<uint8_t> bytes(const ItemWriter& w) { return {w.data(), w.data() + w.length()}; }

// The record a viewer sends for a whole item.
std::vector<uint8_t> record(const Item& item, PainterDrawState from = {}) {
    ItemBuffer out;
    out.writeItem(item, from);
    return bytes(out);
}

// Steps are 2 pixels to the right, as in stroke(), so 5 moves from x = 10 cover 10 to 20. Callers
// often pass a colour without alpha to show that merging makes it opaque.
std::vector<uint8_t> pathRecord(uint32_t id, uint32_t owner, int x, int y, int moves, uint32_t colour) {
    Path path(id, owner, x, y, colour, 4);
    for (int i = 0; i < moves; ++i) path.onMouseMove(x + 2 * i, y, x + 2 * i + 2, y);
    return record(path);
}

std::vector<uint8_t> arrowRecord(uint32_t id, uint32_t owner, int x, int y, uint32_t colour) {
    ArrowItem arrow(id, owner);
    arrow.x = x;
    arrow.y = y;
    arrow.colour = colour;
    return record(arrow);
}

std::vector<uint8_t> undoRecord(uint32_t id, uint32_t owner, uint32_t target, uint32_t version) {
    UndoItem undo(id, owner);
    undo.targetId = target;
    undo.targetVersion = version;
    return record(undo);
}

// The record is handled before this returns, so the tests can look at pixels straight away, and an
// exception from a malformed record reaches the caller.
void send(LocalPainter& host, uint32_t uid, const std::vector<uint8_t>& rec) {
    host.onRemoteData(uid, rec.data(), static_cast<unsigned>(rec.size()));
}

PainterDrawState stateOf(LocalPainter& host, uint32_t uid) {
    Utils::LockGuard guard(host.image.lock);
    const UserHistory* user = host.locked_peer(uid);
    // An unknown viewer gives the zero state, the same as a viewer for whom nothing has been
    // merged.
    return user ? user->drawState : PainterDrawState{};
}

TEST(WhiteBoardLocalPainter, PenStrokeAndMouseStates) {
    // Created before the painter, since the constructor's own log line is among those checked.
    cvn::testing::LogCapture log;
    LocalPainter p(9, kHost, 64, 64, kWhite);
    EXPECT_TRUE(p.onMouseDown(10, 10));
    EXPECT_FALSE(p.onMouseDown(30, 30));  // a stroke is in progress
    EXPECT_TRUE(p.onMouseMove(12, 10));
    EXPECT_TRUE(p.onMouseMove(14, 12));
    EXPECT_TRUE(p.onMouseMove(16, 12));
    p.onMouseUp(16, 12);
    EXPECT_FALSE(p.onMouseMove(18, 12));
    // Item 1 with 3 steps. The move after the release was refused and added nothing.
    EXPECT_TRUE(log.contains(Log::DBG, "New item 1:3 completed"));
    EXPECT_TRUE(log.contains(Log::MA1, "::Painter(9, 64, 64)"));
    EXPECT_EQ(pixel(p, 10, 10), 0xFF000080u);
    EXPECT_EQ(pixel(p, 16, 12), 0xFF000080u);
    EXPECT_EQ(pixel(p, 40, 40), kWhite);
    EXPECT_EQ(pixel(p, 30, 30), kWhite);
    Utils::LockGuard guard(p.image.lock);
    EXPECT_EQ(p.changeCount, 4);
    ASSERT_EQ(p.locked_ownHistory().items().size(), 1u);
    const auto& path = static_cast<const Path&>(*p.locked_ownHistory().items().front());
    EXPECT_EQ(path.colour, 0xFF000080u);
    EXPECT_EQ(path.width, 4u);
    EXPECT_EQ(path.steps.size(), 3u);
    EXPECT_FALSE(p.currentItem);
}

TEST(WhiteBoardLocalPainter, ArrowMovedTwiceKeepsOneItem) {
    LocalPainter p(1, kHost, 100, 100, kWhite);
    placeArrow(p, 20, 20, 0xFF00FF00);
    EXPECT_EQ(pixel(p, 20, 20), 0xFF00FF00u);
    placeArrow(p, 60, 60, 0xFF00FF00);
    EXPECT_EQ(pixel(p, 20, 20), kWhite);  // the old place is restored
    EXPECT_EQ(pixel(p, 60, 60), 0xFF00FF00u);
    Utils::LockGuard guard(p.image.lock);
    ASSERT_EQ(p.locked_ownHistory().items().size(), 1u);
    const auto& item = static_cast<const ArrowItem&>(*p.locked_ownHistory().items().back());
    EXPECT_EQ(item.type, kArrow);
    EXPECT_EQ(item.x, 60);
    EXPECT_EQ(item.y, 60);
    // Moving an arrow does not edit the first record in place: the new position takes the next id
    // and the item with id 1 leaves the history.
    EXPECT_EQ(item.id, 2u);
    EXPECT_EQ(p.arrows.size(), 1u);
}

TEST(WhiteBoardLocalPainter, StrokeUnderArrowKeepsArrowOnTop) {
    LocalPainter p(1, kHost, 100, 100, kWhite);
    placeArrow(p, 50, 50, 0xFF00FF00);
    // 40 moves of 2 pixels take the stroke from x = 4 to x = 84, across the arrow at 50. The pixel
    // at 10 is far enough away to show the bare stroke.
    stroke(p, 4, 50, 40);  // runs through the arrow
    EXPECT_EQ(pixel(p, 50, 50), 0xFF00FF00u);
    EXPECT_EQ(pixel(p, 10, 50), 0xFF000080u);
    EXPECT_TRUE(p.dellMyArrow());
    EXPECT_EQ(pixel(p, 50, 50), 0xFF000080u);  // the stroke lies underneath
    EXPECT_FALSE(p.dellMyArrow());
}

TEST(WhiteBoardLocalPainter, ViewerClearsAndClearAll) {
    LocalPainter p(1, kHost, 100, 100, kWhite);
    send(p, 2, pathRecord(1, 2, 10, 10, 5, 0x00FF0000));
    stroke(p, 10, 40, 5);
    // Both viewers use item id 1. Ids are counted per owner, so neither record disturbs the
    // other's item.
    send(p, 3, pathRecord(1, 3, 10, 70, 5, 0x000000FF));
    send(p, 3, arrowRecord(2, 3, 60, 70, 0x0000FF00));
    EXPECT_EQ(pixel(p, 12, 10), 0xFFFF0000u);  // the alpha is forced on merge
    EXPECT_EQ(pixel(p, 12, 70), 0xFF0000FFu);
    EXPECT_EQ(pixel(p, 60, 70), 0xFF00FF00u);

    // A viewer's clear hides that viewer's items and leaves those of the presenter and the other
    // viewer in place.
    send(p, 2, record(Clear(2, 2)));
    EXPECT_EQ(pixel(p, 12, 10), kWhite);
    EXPECT_EQ(pixel(p, 12, 40), 0xFF000080u);
    EXPECT_EQ(pixel(p, 12, 70), 0xFF0000FFu);

    EXPECT_TRUE(p.clearAll());
    EXPECT_TRUE(allPixels(p, kWhite));
    {
        Utils::LockGuard guard(p.image.lock);
        EXPECT_TRUE(p.arrows.empty());
        EXPECT_FALSE(p.locked_peer(3)->arrow);
    }
    // Undoing the clear brings back strokes and arrows together, including viewer 3's link to its
    // arrow, which clearAll had dropped.
    EXPECT_TRUE(p.undo());
    EXPECT_EQ(pixel(p, 12, 10), kWhite);  // the viewer's own clear still holds
    EXPECT_EQ(pixel(p, 12, 40), 0xFF000080u);
    EXPECT_EQ(pixel(p, 12, 70), 0xFF0000FFu);
    EXPECT_EQ(pixel(p, 60, 70), 0xFF00FF00u);
    Utils::LockGuard guard(p.image.lock);
    EXPECT_TRUE(p.locked_peer(3)->arrow);
}

TEST(WhiteBoardLocalPainter, UndoRequests) {
    struct Case {
        const char* name;
        uint32_t target;
        uint32_t version;
        bool removes;
        const char* line;
    };
    // An undo request names the item and the version the viewer believes is last, and both must
    // match what the presenter holds. The path has 5 steps, so it is 1.5; asking for 1.4 or 7.5
    // removes nothing.
    const Case cases[] = {
        {"last item", 1, 5, true, "WB: Receive undo request #3 for item 1.5"},
        {"older version", 1, 4, false, "WB: try undo item 1.4 but last item is 1.5"},
        {"other item", 7, 5, false, "WB: try undo item 7.5 but last item is 1.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cvn::testing::LogCapture log;
        LocalPainter p(1, kHost, 64, 64, kWhite);
        send(p, 2, pathRecord(1, 2, 10, 10, 5, 0xFF0000));
        send(p, 2, undoRecord(3, 2, c.target, c.version));
        EXPECT_EQ(pixel(p, 12, 10), c.removes ? kWhite : 0xFFFF0000u);
        EXPECT_TRUE(log.contains(c.removes ? Log::DBG : Log::PNC, c.line));
        // The state moves to the request's own id even when the request is rejected. That is how
        // the viewer learns that it has been dealt with.
        EXPECT_EQ(stateOf(p, 2), (PainterDrawState{3, 0}));
    }
    cvn::testing::LogCapture log;
    LocalPainter p(1, kHost, 64, 64, kWhite);
    send(p, 2, undoRecord(3, 2, 1, 1));
    EXPECT_TRUE(log.contains(Log::PNC, "receive undo for empty history"));
}

TEST(WhiteBoardLocalPainter, ViewerArrowUndoAndRemoval) {
    LocalPainter p(1, kHost, 100, 100, kWhite);
    send(p, 2, arrowRecord(1, 2, 30, 30, 0xFF0000));
    send(p, 2, arrowRecord(2, 2, 60, 60, 0xFF0000));
    EXPECT_EQ(pixel(p, 30, 30), kWhite);
    EXPECT_EQ(pixel(p, 60, 60), 0xFFFF0000u);
    // Colour 0 makes an arrow record a removal. It is an item with its own id, so it can be undone
    // like the others.
    send(p, 2, arrowRecord(3, 2, 0, 0, 0));  // removal marker
    EXPECT_EQ(pixel(p, 60, 60), kWhite);
    send(p, 2, undoRecord(4, 2, 3, 0));  // undoing the removal brings the arrow back
    EXPECT_EQ(pixel(p, 60, 60), 0xFFFF0000u);
    // Position 2 had replaced position 1, so undoing it leaves no arrow instead of going back to
    // 30,30.
    send(p, 2, undoRecord(5, 2, 2, 0));  // undoing the position removes it
    EXPECT_TRUE(allPixels(p, kWhite));
    Utils::LockGuard guard(p.image.lock);
    EXPECT_TRUE(p.arrows.empty());
}

TEST(WhiteBoardLocalPainter, ClearMyAndDeleteAllArrows) {
    LocalPainter p(1, kHost, 120, 120, kWhite);
    EXPECT_FALSE(p.clearMy());
    placeArrow(p, 30, 30, 0xFF00FF00);
    EXPECT_TRUE(p.clearMy());
    EXPECT_TRUE(allPixels(p, kWhite));
    {
        Utils::LockGuard guard(p.image.lock);
        EXPECT_FALSE(p.myArrow);
        // The cast relies on clearMy having just appended its item. That item carries the removed
        // arrow, which is what lets undo() put it back.
        const auto& clear = static_cast<const Clear&>(*p.locked_ownHistory().items().back());
        EXPECT_EQ(clear.arrows.size(), 1u);
    }
    EXPECT_TRUE(p.undo());
    EXPECT_EQ(pixel(p, 30, 30), 0xFF00FF00u);

    send(p, 2, arrowRecord(1, 2, 60, 60, 0xFF0000));
    send(p, 3, arrowRecord(1, 3, 90, 90, 0xFF));
    // Covers the presenter's own arrow and those of both viewers in one call. The second call
    // finds none left and returns false.
    EXPECT_TRUE(p.dellAllArrows());
    EXPECT_TRUE(allPixels(p, kWhite));
    EXPECT_FALSE(p.dellAllArrows());
    Utils::LockGuard guard(p.image.lock);
    EXPECT_TRUE(p.arrows.empty());
    EXPECT_FALSE(p.myArrow);
    EXPECT_FALSE(p.locked_peer(2)->arrow);
    EXPECT_FALSE(p.locked_peer(3)->arrow);
}

TEST(WhiteBoardLocalPainter, UndoOwnItems) {
    LocalPainter p(1, kHost, 64, 64, kWhite);
    EXPECT_FALSE(p.undo());
    stroke(p, 10, 10, 3);
    p.onMouseDown(10, 30);
    EXPECT_FALSE(p.undo());  // a stroke is being drawn
    // A press and release without a move still makes an item, a dot, so two undos are needed to
    // empty the board.
    p.onMouseUp(10, 30);
    EXPECT_TRUE(p.undo());
    EXPECT_EQ(pixel(p, 10, 30), kWhite);
    EXPECT_EQ(pixel(p, 12, 10), 0xFF000080u);
    EXPECT_TRUE(p.undo());
    EXPECT_TRUE(allPixels(p, kWhite));
}

TEST(WhiteBoardLocalPainter, ResizeRedrawsHistory) {
    cvn::testing::LogCapture log;
    LocalPainter p(1, kHost, 64, 64, kWhite);
    send(p, 2, pathRecord(1, 2, 10, 10, 5, 0xFF0000));
    stroke(p, 10, 30, 5);
    p.resize(64, 64);
    EXPECT_TRUE(log.contains(Log::EVT, "resize(64, 64) image size unchanged"));
    // Wider but shorter. Both strokes lie above y = 40 and must come back from the history, while
    // the added columns take the background colour.
    p.resize(80, 40);
    EXPECT_EQ(pixel(p, 12, 10), 0xFFFF0000u);
    EXPECT_EQ(pixel(p, 75, 35), kWhite);
    EXPECT_EQ(pixel(p, 18, 30), 0xFF000080u);
    int changes = 0;
    {
        Utils::LockGuard guard(p.image.lock);
        changes = p.changeCount;
    }
    // Repeating the current size must not count as a change. The counter was read in a block of
    // its own, so the guard is gone before resize runs.
    p.resize(80, 40);
    Utils::LockGuard guard(p.image.lock);
    EXPECT_EQ(p.changeCount, changes);
}

TEST(WhiteBoardLocalPainter, DrawInfo) {
    LocalPainter p(1, kHost, 100, 100, kWhite);
    // The struct goes in with a default answer, the presenter at distance 1000000, and comes back
    // changed if some item is nearer. An empty board leaves it as it was.
    Painter::DrawInfo info{50, 50, kHost, 1000000};
    {
        Utils::LockGuard guard(p.image.lock);
        p.locked_resolveDrawInfo(info);
    }
    EXPECT_EQ(info, (Painter::DrawInfo{50, 50, kHost, 1000000}));
    send(p, 2, pathRecord(1, 2, 10, 10, 5, 0xFF0000));
    send(p, 3, arrowRecord(1, 3, 70, 70, 0xFF));
    struct Case {
        int x, y;
        uint32_t user, distance;
    };
    // The second point is 20 below viewer 2's stroke, less 3 for the pen, which gives 17; viewer
    // 3's arrow at 70,70 is further away.
    for (const Case c : {Case{12, 10, 2, 0}, Case{12, 30, 2, 17}, Case{70, 70, 3, 0}}) {
        Painter::DrawInfo q{c.x, c.y, kHost, 1000000};
        Utils::LockGuard guard(p.image.lock);
        p.locked_resolveDrawInfo(q);
        EXPECT_EQ(q.userId, c.user) << c.x << "," << c.y;
        EXPECT_EQ(q.distance, c.distance) << c.x << "," << c.y;
    }
}

TEST(WhiteBoardLocalPainter, BadRecords) {
    struct Case {
        std::vector<uint8_t> data;
        const char* error;
    };
    std::vector<uint8_t> arrow = arrowRecord(1, 2, 5, 5, 0xFF);
    // A full arrow record has 24 bytes and an undo has 20, so both are cut inside their payload.
    // The path is cut to 20, which leaves 20 - 12 = 8 bytes after the header, the number its
    // message reports.
    arrow.resize(20);
    std::vector<uint8_t> undo = undoRecord(1, 2, 1, 0);
    undo.resize(16);
    std::vector<uint8_t> path = pathRecord(1, 2, 5, 5, 2, 0xFF);
    path.resize(20);
    const Case cases[] = {
        {std::vector<uint8_t>(11, 0), "Too small data for WB Item 11"},
        {arrow, "Too small data for WB Arrow 20"},
        {undo, "Too small data for WB Item 16"},
        {path, "Too small data for WB Item 8"},
    };
    for (const Case& c : cases) {
        LocalPainter p(1, kHost, 32, 32, kWhite);
        try {
            send(p, 2, c.data);
            ADD_FAILURE() << c.error;
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
        Utils::LockGuard guard(p.image.lock);
        EXPECT_TRUE(p.history.items().empty()) << c.error;  // nothing half-merged
    }
    cvn::testing::LogCapture log;
    LocalPainter p(1, kHost, 32, 32, kWhite);
    std::vector<uint8_t> odd = record(Clear(1, 2));
    // The type is the first little-endian field, so changing the low byte is enough. An unknown
    // type is logged and skipped, where a short record throws.
    odd[0] = 9;
    send(p, 2, odd);
    EXPECT_TRUE(log.contains(Log::PNC, "unsupported item type 9"));
    send(p, 2, pathRecord(2, 2, 5, 5, 2, 0xFF));
    // Reuses id 2, which already belongs to a path, so the types clash. The record is refused, yet
    // the state takes its header's id and version, 2.0.
    std::vector<uint8_t> wrongType = record(Clear(2, 2));
    send(p, 2, wrongType);
    EXPECT_TRUE(log.contains(Log::PNC, "receive data for item type 3, expected 2"));
    EXPECT_EQ(stateOf(p, 2), (PainterDrawState{2, 0}));
}

TEST(WhiteBoardLocalPainter, FarOffRecordsDrawNothing) {
    LocalPainter p(1, kHost, 32, 32, kWhite);
    // The coordinates sit at the edges of int: 0x7FFFFFF0 plus three steps of 2 still fits, but a
    // margin taken from -0x7FFFFFFF or added to 0x7FFFFFFF would not. The resize draws the same
    // items a second time from the history.
    send(p, 2, pathRecord(1, 2, 0x7FFFFFF0, 5, 3, 0xFF));
    send(p, 2, pathRecord(2, 2, -0x7FFFFFFF, 5, 0, 0xFF));
    send(p, 3, arrowRecord(1, 3, -0x7FFFFFFF, 0x7FFFFFFF, 0xFF));
    p.resize(40, 40);
    EXPECT_TRUE(allPixels(p, kWhite));
}

TEST(WhiteBoardLocalPainter, StepBudget) {
    cvn::testing::LogCapture log;
    // The last argument, 6, limits the path steps merged from all viewers together. Viewer 2's
    // first 4 fit; 4 more would make 8. Viewer 3's paths of 3 would make 7 and are dropped, and
    // its path of 2 makes exactly 6 and is drawn.
    LocalPainter p(1, kHost, 64, 64, kWhite, 6);
    Path path(1, 2, 10, 10, 0xFF0000, 4);
    for (int i = 0; i < 4; ++i) path.onMouseMove(10 + 2 * i, 10, 12 + 2 * i, 10);
    send(p, 2, record(path));
    for (int i = 4; i < 8; ++i) path.onMouseMove(10 + 2 * i, 10, 12 + 2 * i, 10);
    send(p, 2, record(path, {1, 4}));  // 4 more steps: over the budget
    send(p, 3, pathRecord(1, 3, 10, 40, 3, 0xFF));
    send(p, 3, pathRecord(2, 3, 10, 50, 3, 0xFF));
    send(p, 3, pathRecord(3, 3, 10, 60, 2, 0xFF));  // still fits
    EXPECT_EQ(pixel(p, 16, 10), 0xFFFF0000u);
    EXPECT_EQ(pixel(p, 24, 10), kWhite);
    EXPECT_EQ(pixel(p, 12, 40), kWhite);
    EXPECT_EQ(pixel(p, 12, 60), 0xFF0000FFu);
    // Dropped steps still advance the state, so the viewer does not wait for them or send them
    // again: viewer 2 is at 1.8 although 4 of its steps were drawn.
    EXPECT_EQ(stateOf(p, 2), (PainterDrawState{1, 8}));
    EXPECT_EQ(stateOf(p, 3), (PainterDrawState{3, 2}));
    int warnings = 0;
    for (const auto& line : log.lines())
        if (line.level == Log::WRN && line.text.find("no longer merged") != std::string::npos) ++warnings;
    // Viewer 3 had two paths dropped but is warned about once.
    EXPECT_EQ(warnings, 2);  // one per viewer
}

TEST(WhiteBoardLocalPainter, PeerStatesPopHighestFirst) {
    LocalPainter p(1, kHost, 32, 32, kWhite);
    send(p, 5, record(Clear(1, 5)));
    send(p, 3, record(Clear(4, 3)));
    Utils::LockGuard guard(p.image.lock);
    PainterDrawState s;
    // The return value is the viewer's uid and 0 means none is waiting. Viewer 3 reported after
    // viewer 5 and comes out first.
    EXPECT_EQ(p.locked_flushPeerState(s), 3u);
    EXPECT_EQ(s, (PainterDrawState{4, 0}));
    EXPECT_EQ(p.locked_flushPeerState(s), 5u);
    EXPECT_EQ(p.locked_flushPeerState(s), 0u);
    p.locked_sheduleFlushAllPeers();
    // Scheduling a second time does not queue a viewer twice: the calls below give 5, 3 and then
    // 0.
    p.locked_sheduleFlushAllPeers();
    EXPECT_EQ(p.locked_flushPeerState(s), 5u);
    EXPECT_EQ(p.locked_flushPeerState(s), 3u);
    EXPECT_EQ(p.locked_flushPeerState(s), 0u);
}

struct Flushed {
    uint32_t type, count, id, version;
    size_t size;
};

// Drains the viewer the way a sender would, clearing the buffer each time so that the next record
// starts at offset 0. The limit of 100 ends the loop if a painter never runs dry. Only the low 16
// bits of id and version are read, enough for the small numbers used here.
std::vector<Flushed> flushAll(RemotePainter& v) {
    std::vector<Flushed> out;
    ItemBuffer buf;
    for (int guard = 0; guard < 100 && v.flushChangedItem(buf); ++guard) {
        const uint8_t* d = buf.data();
        out.push_back({static_cast<uint32_t>(d[0] | d[1] << 8), static_cast<uint32_t>(d[2] | d[3] << 8),
                       static_cast<uint32_t>(d[4] | d[5] << 8), static_cast<uint32_t>(d[8] | d[9] << 8), buf.length()});
        buf.clear();
    }
    return out;
}

TEST(WhiteBoardRemotePainter, StrokeSentPiecewise) {
    RemotePainter v(1, 2, 64, 64);
    v.onMouseDown(10, 10);
    std::vector<Flushed> sent;
    // Flushing happens during the stroke, after moves 3, 6, 9 and 10. The first record carries the
    // path head, 12 + 16 + 12 = 40 bytes; later ones hold just the new steps, 24, 24 and 16 bytes.
    // Version less count gives the base: 0, 3, 6 and 9.
    for (int i = 1; i <= 10; ++i) {
        v.onMouseMove(10 + i, 10);
        if (i % 3 == 0 || i == 10)
            for (const Flushed& f : flushAll(v)) sent.push_back(f);
    }
    ASSERT_EQ(sent.size(), 4u);
    const uint32_t counts[] = {3, 3, 3, 1}, versions[] = {3, 6, 9, 10};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(sent[i].type, kPath);
        EXPECT_EQ(sent[i].count, counts[i]);
        EXPECT_EQ(sent[i].version, versions[i]);
        EXPECT_EQ(sent[i].size, 12 + (i == 0 ? 16 : 0) + 4 * counts[i]);
    }
    EXPECT_EQ(pixel(v, 10, 10) & 0xFFFFFF, 0x000080u);  // the overlay pen, translucent where stamps do not overlap
    EXPECT_GE(pixel(v, 10, 10) >> 24, 0xE8u);
}

TEST(WhiteBoardRemotePainter, RequestsWhilePending) {
    cvn::testing::LogCapture log;
    RemotePainter v(1, 2, 64, 64);
    // A viewer with no items has nothing to clear or take back. clearAll and dellAllArrows are
    // refused for a viewer in any case.
    EXPECT_FALSE(v.clearMy());
    EXPECT_FALSE(v.undo());
    EXPECT_FALSE(v.dellMyArrow());
    EXPECT_FALSE(v.clearAll());
    EXPECT_FALSE(v.dellAllArrows());
    EXPECT_TRUE(log.contains(Log::PNC, "WhiteBoard::RemotePainter::clearAll() - not supported"));
    stroke(v, 10, 10, 2);
    EXPECT_TRUE(v.undo());
    // One request at a time: until the presenter confirms the first undo, another undo, a clear or
    // a new arrow is refused.
    EXPECT_FALSE(v.undo());
    EXPECT_TRUE(log.contains(Log::FLT, "WB: undo with pending item 1"));
    EXPECT_FALSE(v.clearMy());
    placeArrow(v, 30, 30, 0xFF0000);  // mouse down does nothing while the undo is pending
    Utils::LockGuard guard(v.image.lock);
    EXPECT_FALSE(v.myArrow);
}

TEST(WhiteBoardRemotePainter, ClearWithArrowAndItsUndo) {
    RemotePainter v(1, 2, 100, 100);
    placeArrow(v, 30, 30, 0xFF0000);
    // The arrow was item 1, so the clear is item 2 and its undo item 3; the states passed to
    // onHostCommited below use these ids.
    EXPECT_TRUE(v.clearMy());
    EXPECT_EQ(pixel(v, 30, 30), 0x80FF0000u);  // kept until the presenter confirms
    EXPECT_FALSE(v.clearMy());
    {
        // The arrow is detached from the painter's state at once, while its pixels wait for the
        // confirmation. Without that wait it would vanish from the overlay while the presenter's
        // image still lacked the clear.
        Utils::LockGuard guard(v.image.lock);
        EXPECT_FALSE(v.myArrow);
        EXPECT_TRUE(v.arrows.empty());
        EXPECT_EQ(v.mouseState, Painter::kClearPending);
    }
    v.onHostCommited({2, 0});
    EXPECT_TRUE(allPixels(v, 0));
    EXPECT_TRUE(v.undo());
    v.onHostCommited({3, 0});
    EXPECT_TRUE(allPixels(v, 0));  // the presenter draws the arrow it gave back
    placeArrow(v, 60, 60, 0xFF0000);
    // Arrows put back the pixels they covered when they move. This would show the old arrow at
    // 30,30 again if the undo had left a stale copy behind.
    EXPECT_EQ(pixel(v, 30, 30), 0u);  // nothing stale is put back where it was
    EXPECT_EQ(pixel(v, 60, 60), 0x80FF0000u);
    Utils::LockGuard guard(v.image.lock);
    EXPECT_EQ(v.mouseState, Painter::kIdle);
    EXPECT_EQ(v.arrows.size(), 1u);
}

TEST(WhiteBoardRemotePainter, RemovalMarkerOnlyOnce) {
    RemotePainter v(1, 2, 100, 100);
    placeArrow(v, 30, 30, 0xFF0000);
    EXPECT_EQ(pixel(v, 30, 30), 0x80FF0000u);
    EXPECT_TRUE(v.dellMyArrow());
    EXPECT_EQ(pixel(v, 30, 30), 0u);
    EXPECT_FALSE(v.dellMyArrow());
    placeArrow(v, 40, 40, 0xFF0000);
    EXPECT_TRUE(v.dellMyArrow());
    EXPECT_FALSE(v.dellMyArrow());
    Utils::LockGuard guard(v.image.lock);
    int arrowItems = 0;
    for (const auto& item : v.history.items()) arrowItems += item->type == kArrow;
    // Placing and removing twice are four actions, but a newer position or marker takes the place
    // of the older one.
    EXPECT_EQ(arrowItems, 2);  // the position and one removal marker
}

// A presenter and viewers exchanging the records and draw states their streams carry.
struct Board {
    LocalPainter host{1, kHost, 120, 120, kWhite};
    RemotePainter a{1, 2, 120, 120};
    RemotePainter b{1, 3, 120, 120};
    std::vector<std::vector<Flushed>> sentBy[2];

    // Both viewers are told that the presenter is ready before they draw anything.
    Board() {
        a.onHostReady(true);
        b.onHostReady(true);
    }
    RemotePainter& viewer(uint32_t uid) { return uid == 2 ? a : b; }

    // One round moves every waiting record from the viewers to the presenter, then returns the
    // resulting states. A round in which neither direction carried anything ends the exchange; ten
    // rounds without such a pause count as a failure.
    void pump() {
        for (int round = 0; round < 10; ++round) {
            bool any = false;
            for (RemotePainter* v : {&a, &b}) {
                ItemBuffer buf;
                for (int n = 0; n < 100 && v->flushChangedItem(buf); ++n) {
                    host.onRemoteData(v->userId, buf.data(), static_cast<unsigned>(buf.length()));
                    buf.clear();
                    any = true;
                }
            }
            // States are collected under the presenter's lock and delivered after it is released,
            // so no viewer is called while that lock is held.
            std::vector<std::pair<uint32_t, PainterDrawState>> states;
            {
                Utils::LockGuard guard(host.image.lock);
                PainterDrawState s;
                while (uint32_t uid = host.locked_flushPeerState(s)) states.emplace_back(uid, s);
            }
            for (const auto& [uid, s] : states) viewer(uid).onHostCommited(s);
            if (!any && states.empty()) return;
        }
        ADD_FAILURE() << "the boards did not settle";
    }
};

TEST(WhiteBoardPainters, PresenterAndTwoViewersConverge) {
    Board board;
    setTool(board.a, Painter::kPen, 0xFF0000);
    board.a.onMouseDown(10, 10);
    for (int i = 1; i <= 5; ++i) board.a.onMouseMove(10 + 2 * i, 10);
    // Pumped in the middle of a stroke: the 5 steps are merged and leave the overlay although the
    // button is still down. The next move then shows just the segment from 20 to 40.
    board.pump();
    EXPECT_EQ(pixel(board.host, 14, 10), 0xFFFF0000u);
    EXPECT_EQ(pixel(board.a, 14, 10), 0u);  // merged: the presenter's image shows it
    board.a.onMouseMove(40, 10);
    EXPECT_EQ(pixel(board.a, 35, 10) & 0xFFFFFF, 0xFF0000u);  // the step not yet merged
    board.a.onMouseUp(40, 10);
    placeArrow(board.b, 80, 80, 0x0000FF);
    stroke(board.host, 10, 50, 10);
    board.pump();
    EXPECT_EQ(pixel(board.host, 35, 10), 0xFFFF0000u);
    EXPECT_EQ(pixel(board.host, 80, 80), 0xFF0000FFu);
    EXPECT_TRUE(allPixels(board.a, 0));
    EXPECT_TRUE(allPixels(board.b, 0));
    {
        Utils::LockGuard guard(board.b.image.lock);
        EXPECT_TRUE(board.b.arrows.empty());  // drawn by the presenter now
        // The viewer still knows its arrow after the overlay copy is gone; without that it could
        // not move or delete it later.
        EXPECT_TRUE(board.b.myArrow);
    }

    // Viewer b takes its arrow back with an undo; viewer a clears its stroke.
    EXPECT_TRUE(board.b.undo());
    EXPECT_TRUE(board.a.clearMy());
    board.pump();
    EXPECT_EQ(pixel(board.host, 80, 80), kWhite);
    EXPECT_EQ(pixel(board.host, 35, 10), kWhite);
    EXPECT_EQ(pixel(board.host, 20, 50), 0xFF000080u);
    // Two locks are held from here on, so the pixel checks, which lock the images themselves, come
    // before.
    Utils::LockGuard ga(board.a.image.lock);
    Utils::LockGuard gb(board.b.image.lock);
    EXPECT_FALSE(board.b.myArrow);
    EXPECT_EQ(board.a.mouseState, Painter::kIdle);
    EXPECT_EQ(board.b.mouseState, Painter::kIdle);
    // Confirming the undo removes the request as well as its target, so nothing remains of the
    // arrow.
    EXPECT_TRUE(board.b.history.items().empty());
}

TEST(WhiteBoardPainters, RejectedUndoIsConfirmed) {
    Board board;
    stroke(board.a, 10, 10, 3);
    board.pump();
    // An item the presenter never received (put straight into a's history) is the undo's target: the
    // presenter rejects the request, yet advances a's state, which confirms it.
    {
        Utils::LockGuard guard(board.a.image.lock);
        // It has no steps, so its version is 0 and the request asks for 50.0. The history keeps
        // its own reference after this pointer goes out of scope.
        RefObj::Ptr<Item> unsent(new Path(50, 2, 0, 0, 0xFF, 4));
        board.a.history.pushBack(unsent.get());
    }
    cvn::testing::LogCapture log;
    EXPECT_TRUE(board.a.undo());
    board.pump();
    EXPECT_TRUE(log.contains(Log::PNC, "WB: try undo item 50.0 but last item is 1.3"));
    EXPECT_EQ(pixel(board.host, 12, 10), 0xFF000080u);
    Utils::LockGuard guard(board.a.image.lock);
    EXPECT_EQ(board.a.mouseState, Painter::kIdle);
    // The confirmation drops item 50 on the viewer's side even though the presenter refused. What
    // remains, item 1, is what the presenter still shows.
    ASSERT_EQ(board.a.history.items().size(), 1u);
    EXPECT_EQ(board.a.history.items().front()->id, 1u);
}

TEST(WhiteBoardPainters, HostReadyRewindSendsAgain) {
    Board board;
    stroke(board.a, 10, 10, 3);
    board.pump();
    stroke(board.a, 10, 30, 3);
    placeArrow(board.a, 60, 60, 0xFF00);
    // Flushing marks both items as sent, but no state comes back for them, so the last confirmed
    // item is still 1.
    EXPECT_EQ(flushAll(board.a).size(), 2u);  // lost with the presenter's stream
    board.a.onHostReady(false);
    board.a.onHostReady(true);
    // Being ready again takes sending back to the confirmed state. Items 2 and 3 go out once more,
    // the stroke with all 3 of its steps, and item 1 is not repeated.
    const std::vector<Flushed> again = flushAll(board.a);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].id, 2u);
    EXPECT_EQ(again[0].count, 3u);
    EXPECT_EQ(again[1].type, kArrow);
    EXPECT_EQ(again[1].id, 3u);
}

}  // namespace
