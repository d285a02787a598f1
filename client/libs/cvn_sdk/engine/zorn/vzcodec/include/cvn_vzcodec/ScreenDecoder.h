#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "cvn_vzcodec/InfoBlock.h"
#include "cvn_vzcodec/viziano_codec.h"

namespace vz {

// Rebuilds a shared screen from the codec info block and the coded blocks. One thread drives it.
class ScreenDecoder {
public:
    virtual ~ScreenDecoder() = default;
    virtual void setBgGradient(int top, int bottom) = 0;
    // False (with a WRN line, state as before) for an invalid info block.
    virtual bool init(const void* info, unsigned size, bool ownBuffer) = 0;
    virtual bool init(const std::vector<unsigned char>& info) = 0;
    virtual void attachExternalBuffer(void* pixels, int stride) = 0;
    virtual void getScreenBuffer(const unsigned char*& pixels, int& stride, int& width, int& height,
                                 std::vector<Rect>& opaque) = 0;
    // True when a newer version started: the previous one is complete and may be shown.
    virtual bool putBlock(int id, const void* data, unsigned size, Rect& dirty, Rect* blockRect) = 0;
    virtual bool putBlock(int id, const std::vector<unsigned char>& data, Rect& dirty, Rect* blockRect) = 0;
    virtual void* getScreenBufferHandle() = 0;
    virtual int getScreenVersion() = 0;
};

std::unique_ptr<ScreenDecoder> createScreenDecoder();

// Debug request of the console: fill the decoder's screen once with the value.
extern std::atomic<int> VZC_ClearScreenBuffer;
extern std::atomic<unsigned> VZC_ClearScreenBufferVal;

// A tightly packed copy of an image.
struct VZImageBuf {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0;
    std::vector<uint32_t> pixels;

    void load(const void* pixels, unsigned width, unsigned height, unsigned sourceStride);
};

struct VZScreenImage {
    static void setBlurPatterns(const void* background, unsigned width, unsigned height, unsigned stride,
                                const void* text, unsigned width2, unsigned height2, unsigned stride2);
    // The process-wide pair, for tests: null before the first call.
    static const VZImageBuf* blurBackground();
    static const VZImageBuf* blurText();
};

}  // namespace vz
