/*
 * Defines the white board items, their drawing, their wire records and the history that keeps them
 * in order. ItemWriter::writeItem puts a 12-byte header (type, count, ID, version) before the
 * payload that the item writes, and loadPayload reads the same record from its header on. A
 * PainterDrawState names the last item and version already handled, so a path can be drawn or sent
 * from that step onward. GlobalHistory draws from m_firstVisible, which it moves when clear items
 * come and go.
 */
#include "cvn_libviziano/WhiteBoard/Items.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"

namespace WhiteBoard {

namespace {

// Builds the value from single bytes, lowest first, matching put16 and put32 whatever the
// machine's byte order or the pointer's alignment.
uint32_t get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Far beyond any board, and far enough from the int range that a step and a pen margin added stay inside it.
bool onBoardScale(int64_t v) { return v > -kCoordinateLimit && v < kCoordinateLimit; }

// Four bytes a step. Negative values travel as two's complement: -2 is written as 0xFFFE and
// becomes -2 again through the int16_t cast in Path::loadPayload.
void writeSteps(ItemWriter& out, const std::vector<Path::Step>& steps, size_t from) {
    for (size_t i = from; i < steps.size(); ++i) {
        out.put16(static_cast<uint16_t>(steps[i].dx));
        out.put16(static_cast<uint16_t>(steps[i].dy));
    }
}

}  // namespace

bool Item::onMouseMove(int, int, int, int) { return false; }

// Falls back to the form without a canvas, so an item that overrides only that one still gets its
// moves.
bool Item::onMouseMove(int x0, int y0, int x1, int y1, Canvas*) { return onMouseMove(x0, y0, x1, y1); }

void Item::drawOn(Canvas&, const PainterDrawState&) const {}

unsigned Item::calcDistanceTo(int, int) const { return kFarAway; }

void UndoItem::writePayload(ItemWriter& out, const PainterDrawState&) const {
    out.put32(targetId);
    out.put32(targetVersion);
}

void UndoItem::loadPayload(const uint8_t* data, size_t size) {
    // data points at the record header, so the two payload words start at offset 12.
    if (size < kItemHeaderSize + 8) Exception::raisef("Too small data for WB Item %u", static_cast<unsigned>(size));
    targetId = get32(data + 12);
    targetVersion = get32(data + 16);
}

void ArrowItem::writePayload(ItemWriter& out, const PainterDrawState&) const {
    out.put32(static_cast<uint32_t>(x));
    out.put32(static_cast<uint32_t>(y));
    out.put32(colour);
}

void ArrowItem::loadPayload(const uint8_t* data, size_t size) {
    if (size < kItemHeaderSize + 12) Exception::raisef("Too small data for WB Item %u", static_cast<unsigned>(size));
    x = static_cast<int32_t>(get32(data + 12));
    y = static_cast<int32_t>(get32(data + 16));
    colour = get32(data + 20);
}

bool Path::onMouseMove(int x0, int y0, int x1, int y1) {
    steps.push_back(Step{static_cast<int16_t>(x1 - x0), static_cast<int16_t>(y1 - y0)});
    // version counts the steps: it grows by one with each, and drawing, sending and merging use it
    // as an index into steps.
    ++version;
    return true;
}

bool Path::onMouseMove(int x0, int y0, int x1, int y1, Canvas* canvas) {
    onMouseMove(x0, y0, x1, y1);
    // Draws the step as stored, after narrowing to 16 bits, so the live line matches what drawOn
    // and a peer make of it later.
    if (canvas != nullptr) drawStep(*canvas, x0, y0, steps.back().dx, steps.back().dy);
    return true;
}

void Path::drawStep(Canvas& canvas, int x, int y, int dx, int dy) const {
    // Colour 0 means eraser, which gets the wider margin. A pen step from (10, 10) by (5, -4)
    // reports the rectangle (7, 3) to (18, 13), and the report comes before the pixels change.
    const int m = colour != 0 ? 3 : 12;
    canvas.locked_onRectChange(ARGB::NormalizedRect{std::min(x, x + dx) - m, std::min(y, y + dy) - m,
                                                    std::max(x, x + dx) + m, std::max(y, y + dy) + m});
    if (colour != 0)
        canvas.graphics().drawSegment(x, y, dx, dy, colour);
    else
        canvas.graphics().eraseSegment(x, y, dx, dy);
}

void Path::drawOn(Canvas& canvas, const PainterDrawState& state) const {
    if (id < state.id) return;
    if (steps.empty()) {
        if (!onBoardScale(startX) || !onBoardScale(startY)) return;
        const int m = colour != 0 ? 3 : 12;
        canvas.locked_onRectChange(ARGB::NormalizedRect{startX - m, startY - m, startX + m, startY + m});
        if (colour != 0)
            canvas.graphics().drawPoint(startX, startY, colour);
        else
            canvas.graphics().erasePoint(startX, startY);
        return;
    }
    size_t first = 0;
    // With state 7.3, a path with ID 7 and 5 steps draws only steps 3 and 4. The loop still walks
    // the earlier ones, because their sum gives the point where step 3 starts. The min covers a
    // state version beyond our steps, which draws nothing.
    if (id == state.id && state.version != 0) first = std::min<size_t>(state.version, steps.size());
    // Wide enough for any sum of steps; a point that far off cannot touch a board.
    int64_t x = startX, y = startY;
    for (size_t i = 0; i < steps.size(); ++i) {
        if (i >= first && onBoardScale(x) && onBoardScale(y))
            drawStep(canvas, static_cast<int>(x), static_cast<int>(y), steps[i].dx, steps[i].dy);
        x += steps[i].dx;
        y += steps[i].dy;
    }
}

void Path::writePayload(ItemWriter& out, const PainterDrawState& state) const {
    // Sends only the new steps when the peer already has part of this path. At version 5 and state
    // 7.3, path 7 writes 2 steps, 8 bytes; otherwise colour, width, start and 5 steps make 36. The
    // condition must agree with the count in writeItem, since loadPayload takes count == version
    // as the sign of a full record.
    if (state.id == id && state.version > 0 && state.version < version) {
        writeSteps(out, steps, state.version);
        return;
    }
    out.put32(colour);
    out.put32(width);
    out.put32(static_cast<uint32_t>(startX));
    out.put32(static_cast<uint32_t>(startY));
    writeSteps(out, steps, 0);
}

void Path::loadPayload(const uint8_t* data, size_t size) {
    if (size <= 11) Exception::raisef("Too small data for WB Item %u", static_cast<unsigned>(size));
    const uint32_t count = get16(data + 2);
    const uint32_t recordVersion = get32(data + 8);
    const uint8_t* payload = data + kItemHeaderSize;
    size_t payloadSize = size - kItemHeaderSize;
    // Without this check the subtraction below would wrap around.
    if (count > recordVersion)
        Exception::raisef("Receive %u path payload, expected %u", static_cast<unsigned>(payloadSize), count * 4);
    const uint32_t base = recordVersion - count;
    if (count == recordVersion) {
        if (payloadSize < 16) Exception::raisef("Too small data for WB Item %u", static_cast<unsigned>(payloadSize));
        const uint32_t c = get32(payload);
        // A pen colour is made opaque, while 0 stays 0 because it marks the eraser.
        colour = c != 0 ? (c | 0xFF000000u) : 0;
        width = get32(payload + 4);
        startX = static_cast<int32_t>(get32(payload + 8));
        startY = static_cast<int32_t>(get32(payload + 12));
        payload += 16;
        payloadSize -= 16;
    } else if (version < base) {
        LOGF(Log::PNC, "WB::Path receive %u.(%u => %u) but our version is %u", id, base, recordVersion, version);
        return;
    }
    if (version < recordVersion) {
        if (payloadSize != static_cast<size_t>(count) * 4)
            Exception::raisef("Receive %u path payload, expected %u", static_cast<unsigned>(payloadSize), count * 4);
        uint32_t skip = 0;
        if (base < version) {
            LOGF(Log::WRN, "WB::Path skip update %u.(%u => %u) few points for our version %u", id, base, recordVersion,
                 version);
            // The record overlaps what we have. At version 4, a record 3 => 6 has base 3 and count
            // 3: one step is skipped, two are appended, and the path holds 6 steps at version 6.
            skip = version - base;
        }
        for (uint32_t i = skip; i < count; ++i)
            steps.push_back(
                Step{static_cast<int16_t>(get16(payload + 4 * i)), static_cast<int16_t>(get16(payload + 4 * i + 2))});
        version = recordVersion;
        return;
    }
    LOGF(Log::WRN, "WB::Path ignore update %u.(%u => %u) for our version %u", id, base, recordVersion, version);
}

unsigned Path::calcDistanceTo(int x, int y) const {
    double px = startX, py = startY;
    double best = std::hypot(x - px, y - py);
    for (const Step& s : steps) {
        const double qx = px + s.dx, qy = py + s.dy;
        const double vx = qx - px, vy = qy - py;
        const double len2 = vx * vx + vy * vy;
        double d;
        // t tells where the nearest point lies along the step: up to 0 at its start, from 1 at its
        // end, between them on the line. A step of length zero gets -1 and counts as its start
        // point, which avoids a division by zero.
        const double t = len2 > 0 ? ((x - px) * vx + (y - py) * vy) / len2 : -1;
        if (t <= 0)
            d = std::hypot(x - px, y - py);
        else if (t >= 1)
            d = std::hypot(x - qx, y - qy);
        else
            d = std::fabs((x - px) * vy - (y - py) * vx) / std::sqrt(len2);
        best = std::min(best, d);
        px = qx;
        py = qy;
    }
    // Capped before the cast, since converting a double beyond the range of unsigned is undefined.
    const double rounded = std::min(std::round(best), 4.0e9);
    const unsigned dist = static_cast<unsigned>(rounded);
    const unsigned margin = colour != 0 ? 3 : 12;
    // Measured from the edge of the stroke. For a step from (0, 0) to (10, 0), the point (5, 20)
    // is 20 away, giving 17 for a pen and 8 for an eraser; inside the margin the result is 0.
    return dist < margin ? 0 : dist - margin;
}

void ItemWriter::reserve(size_t capacity) {
    // realloc must keep the written bytes and update m_data and m_capacity, as the put methods
    // write through m_data right afterwards.
    if (capacity > m_capacity) realloc(capacity);
}

void ItemWriter::put16(uint16_t v) {
    reserve(m_length + 2);
    m_data[m_length++] = static_cast<uint8_t>(v);
    m_data[m_length++] = static_cast<uint8_t>(v >> 8);
}

void ItemWriter::put32(uint32_t v) {
    put16(static_cast<uint16_t>(v));
    put16(static_cast<uint16_t>(v >> 16));
}

bool ItemWriter::writeItem(const Item& item, const PainterDrawState& state) {
    uint32_t count = 0;
    if (item.id < state.id) return false;
    if (item.id == state.id) {
        if (item.version == state.version) return false;
        if (item.version < state.version) {
            LOGF(Log::PNC, "Try write item %u.%u, last state is %u.%u", item.id, item.version, state.id, state.version);
            return false;
        }
        count = item.version - state.version;
    } else {
        count = item.version;
    }
    reserve(m_length + kItemHeaderSize);
    put16(static_cast<uint16_t>(item.type));
    put16(static_cast<uint16_t>(count));
    put32(item.id);
    put32(item.version);
    item.writePayload(*this, state);
    return true;
}

// At least one byte, so m_data points at real storage from the start.
ItemBuffer::ItemBuffer(size_t capacity) { realloc(std::max<size_t>(capacity, 1)); }

void ItemBuffer::realloc(size_t capacity) {
    // At least doubles, so a run of small writes seldom copies the block: a 16-byte block asked
    // for 17 becomes 32. Resizing may move the storage, hence the new m_data.
    capacity = std::max(capacity, m_block.size() * 2);
    m_block.resize(capacity);
    m_data = m_block.data();
    m_capacity = capacity;
}

void GlobalHistory::pushBack(Item* item) {
    m_items.emplace_back(item, true);
    if (item->type == kClear) {
        LOGF(Log::DBG, "Set first visible item to NULL (%p)", static_cast<void*>(item));
        // Null means nothing is visible after the clear; the next item that is not a clear becomes
        // the first visible one.
        m_firstVisible = nullptr;
    } else if (m_firstVisible == nullptr) {
        LOGF(Log::DBG, "Set Item %p as first visible item", static_cast<void*>(item));
        m_firstVisible = item;
    }
}

void GlobalHistory::drawOn(Canvas& canvas, const PainterDrawState& state) const {
    // A null m_firstVisible matches no item, so the search ends at the end and nothing is drawn.
    auto it = std::find_if(m_items.begin(), m_items.end(),
                           [&](const RefObj::Ptr<Item>& p) { return p.get() == m_firstVisible; });
    for (; it != m_items.end(); ++it)
        if ((*it)->visible) (*it)->drawOn(canvas, state);
}

void GlobalHistory::removeItem(Item* item) {
    auto it = std::find_if(m_items.begin(), m_items.end(), [&](const RefObj::Ptr<Item>& p) { return p.get() == item; });
    if (it == m_items.end()) return;
    // Read before the erase, which may release the last reference to the item. m_firstVisible is a
    // plain pointer and moves on beforehand for the same reason.
    const bool wasClear = item->type == kClear;
    if (m_firstVisible == item) {
        auto next = std::next(it);
        m_firstVisible = next == m_items.end() ? nullptr : next->get();
        LOGF(Log::DBG, "Move first visible item to %p", static_cast<void*>(m_firstVisible));
    }
    m_items.erase(it);
    if (!wasClear) return;
    m_firstVisible = nullptr;
    // Walks back from the newest item to the nearest remaining clear or the beginning, leaving the
    // oldest item passed. Removing the clear from A, clear, B, C makes A the first visible item
    // again; if a later clear remains, the walk stops there.
    for (auto r = m_items.rbegin(); r != m_items.rend() && (*r)->type != kClear; ++r) m_firstVisible = r->get();
    LOGF(Log::DBG, "Change first visible item to %p", static_cast<void*>(m_firstVisible));
}

}  // namespace WhiteBoard
