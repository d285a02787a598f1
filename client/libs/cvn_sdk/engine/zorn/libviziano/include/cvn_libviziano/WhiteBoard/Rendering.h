#pragma once

#include <cstdint>
#include <vector>

#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_vzcodec/ARGBImage.h"

// The whiteboard's own rasteriser over a plain ARGB buffer: the board image, round pens, strokes, shapes and
// the arrow overlay.
namespace WhiteBoard {

class Image {
public:
    Image(int width, int height, uint32_t background);
    virtual ~Image() = default;

    void clear();
    void create(int width, int height, uint32_t background);

    ARGB::Image pixels;
    uint32_t background;
    bool clean = true;
    // The owning painter's lock, for all of its state.
    Utils::Mutex lock;
};

class CirclePen {
public:
    void setThick(float t);
    uint32_t colour = 0xFF000000;
    unsigned size = 1;
    std::vector<uint8_t> mask{255};
};

class Graphics {
public:
    // The eraser writes 0xD0FFFFFF on a viewer's board and the background on the presenter's.
    Graphics(Image& image, bool viewer);
    virtual ~Graphics() = default;

    void drawPoint(int x, int y, unsigned colour);
    void erasePoint(int x, int y);
    void drawImage(int x, int y, const ARGB::ImageView& view);
    void do_drawVLine(int x, int y, int length);
    void do_drawHLine(int x, int y, int length);
    void do_drawVLikeLine(int x, int y, int dx, int dy);
    void do_drawHLikeLine(int x, int y, int dx, int dy);
    void do_eraseVLine(int x, int y, int length);
    void do_eraseHLine(int x, int y, int length);
    void do_eraseVLikeLine(int x, int y, int dx, int dy);
    void do_eraseHLikeLine(int x, int y, int dx, int dy);
    // Picks the form from the offsets, as strokes do.
    void drawSegment(int x, int y, int dx, int dy, unsigned colour);
    void eraseSegment(int x, int y, int dx, int dy);

    CirclePen pen;
    CirclePen eraser;
    Image& image;

private:
    void stamp(const CirclePen& p, int x, int y, uint32_t colour);
    void stampEraser(int x, int y);
    void band(const CirclePen& p, int x, int y, int length, bool vertical, uint32_t colour, bool erase);
    void straight(int x, int y, int length, bool vertical, bool erase);
    void slanted(int x, int y, int dx, int dy, bool hlike, bool erase);
    uint32_t lineColour() const;
};

class Shape {
public:
    Shape(int width, int height);
    void lineTo(int x, int y);
    void fill();

    ARGB::Image image;
    uint32_t colour = 0xFF0000FF;
    int x = 0;
    int y = 0;

private:
    void set(int px, int py);
};

class Arrow {
public:
    static constexpr int kWidth = 62;
    static constexpr int kHeight = 42;

    explicit Arrow(uint32_t owner);
    ~Arrow();
    Arrow(const Arrow&) = delete;
    Arrow& operator=(const Arrow&) = delete;

    void drawAt(Graphics& g, int x, int y, unsigned colour);
    void restoreImage(Graphics& g);
    unsigned calcDistanceTo(int x, int y) const;

    uint32_t owner;
    uint32_t sequenceId = 0;
    Shape bitmap{kWidth, kHeight};
    bool built = false;
    uint32_t builtColour = 0;
    ARGB::NormalizedRect rect;
    ARGB::Image backup;
    bool drawn = false;
};

}  // namespace WhiteBoard
