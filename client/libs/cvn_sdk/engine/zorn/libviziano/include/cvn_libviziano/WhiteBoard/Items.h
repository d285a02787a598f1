#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "cvn_common/RefObj.h"
#include "cvn_libviziano/WhiteBoard/Rendering.h"

// The whiteboard's drawing model and the byte formats of its records.
namespace WhiteBoard {

// Everything up to and including this version of this item.
struct PainterDrawState {
    uint32_t id = 0;
    uint32_t version = 0;
    bool operator==(const PainterDrawState& o) const { return id == o.id && version == o.version; }
};

class ItemWriter;

// What items draw through: the board's graphics and the report of the rectangles they change (a painter).
class Canvas {
public:
    virtual ~Canvas() = default;
    virtual Graphics& graphics() = 0;
    virtual void locked_onRectChange(const ARGB::NormalizedRect& rect) = 0;
};

enum ItemType : uint32_t { kUndo = 1, kPath = 2, kClear = 3, kArrow = 4 };

constexpr unsigned kFarAway = 1000000000;
constexpr size_t kItemHeaderSize = 12;
// Points of records beyond this distance from the board's origin are not drawn.
constexpr int kCoordinateLimit = 1 << 24;

class Item : public RefObj {
public:
    Item(uint32_t type, uint32_t id, uint32_t owner) : type(type), id(id), owner(owner) {}
    ~Item() override = default;

    // Without a painter only the model changes.
    virtual bool onMouseMove(int x0, int y0, int x1, int y1);
    // With a canvas the change is drawn as well.
    virtual bool onMouseMove(int x0, int y0, int x1, int y1, Canvas* canvas);
    // Draws what lies beyond `state`.
    virtual void drawOn(Canvas& canvas, const PainterDrawState& state) const;
    virtual void writePayload(ItemWriter& out, const PainterDrawState& state) const = 0;
    // `size` counts the 12-byte header in front of the payload; throws Exception on a malformed record.
    virtual void loadPayload(const uint8_t* data, size_t size) = 0;
    virtual unsigned calcDistanceTo(int x, int y) const;

    uint32_t type;
    uint32_t id;
    uint32_t version = 0;
    uint32_t owner;
    bool visible = true;
};

class UndoItem final : public Item {
public:
    UndoItem(uint32_t id, uint32_t owner) : Item(kUndo, id, owner) {}
    void writePayload(ItemWriter& out, const PainterDrawState& state) const override;
    void loadPayload(const uint8_t* data, size_t size) override;

    uint32_t targetId = 0;
    uint32_t targetVersion = 0;
};

class Path final : public Item {
public:
    struct Step {
        int16_t dx;
        int16_t dy;
    };

    Path(uint32_t id, uint32_t owner, int x, int y, uint32_t colour, uint32_t width)
        : Item(kPath, id, owner), startX(x), startY(y), colour(colour), width(width) {}
    bool onMouseMove(int x0, int y0, int x1, int y1) override;
    bool onMouseMove(int x0, int y0, int x1, int y1, Canvas* canvas) override;
    void drawOn(Canvas& canvas, const PainterDrawState& state) const override;
    void writePayload(ItemWriter& out, const PainterDrawState& state) const override;
    void loadPayload(const uint8_t* data, size_t size) override;
    unsigned calcDistanceTo(int x, int y) const override;

    int32_t startX;
    int32_t startY;
    uint32_t colour;  // 0: an eraser stroke
    uint32_t width;
    std::vector<Step> steps;

private:
    void drawStep(Canvas& canvas, int x, int y, int dx, int dy) const;
};

class Clear final : public Item {
public:
    Clear(uint32_t id, uint32_t owner) : Item(kClear, id, owner) {}
    void writePayload(ItemWriter&, const PainterDrawState&) const override {}
    void loadPayload(const uint8_t*, size_t) override {}

    bool clearsAll = false;
    // The arrows the clear took off the board, given back by its undo.
    std::vector<std::unique_ptr<Arrow>> arrows;
};

class ArrowItem final : public Item {
public:
    ArrowItem(uint32_t id, uint32_t owner) : Item(kArrow, id, owner) {}
    void writePayload(ItemWriter& out, const PainterDrawState& state) const override;
    void loadPayload(const uint8_t* data, size_t size) override;

    int32_t x = -1000;
    int32_t y = -1000;
    uint32_t colour = 0;  // 0: the owner's arrow was removed
};

// An output buffer that grows through `realloc`.
class ItemWriter {
public:
    virtual ~ItemWriter() = default;
    // Appends the record that brings a receiver from `state` to the item's current state.
    bool writeItem(const Item& item, const PainterDrawState& state);

    void put16(uint16_t v);
    void put32(uint32_t v);
    const uint8_t* data() const { return m_data; }
    size_t length() const { return m_length; }
    void clear() { m_length = 0; }

protected:
    virtual void realloc(size_t capacity) = 0;
    void reserve(size_t capacity);

    uint8_t* m_data = nullptr;
    size_t m_length = 0;
    size_t m_capacity = 0;
};

class ItemBuffer final : public ItemWriter {
public:
    explicit ItemBuffer(size_t capacity = 256);
    ItemBuffer(const ItemBuffer&) = delete;
    ItemBuffer& operator=(const ItemBuffer&) = delete;

protected:
    void realloc(size_t capacity) override;

private:
    std::vector<uint8_t> m_block;
};

// Every item in drawing order; drawing starts at the first visible one (after the last clear-all).
class GlobalHistory {
public:
    void pushBack(Item* item);
    void removeItem(Item* item);
    void drawOn(Canvas& canvas, const PainterDrawState& state) const;
    bool isVisible() const { return m_firstVisible != nullptr; }
    const Item* firstVisible() const { return m_firstVisible; }
    const std::list<RefObj::Ptr<Item>>& items() const { return m_items; }

private:
    std::list<RefObj::Ptr<Item>> m_items;
    Item* m_firstVisible = nullptr;
};

}  // namespace WhiteBoard
