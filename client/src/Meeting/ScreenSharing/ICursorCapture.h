#pragma once

#include <cstdint>
#include <vector>

namespace Meeting {

struct CursorInfo {
    int32_t x = 0;
    int32_t y = 0;
    // True when the cursor's image changed since the module last gave the cursor shape.
    bool imageChanged = false;
};

struct CursorShapeInfo {
    std::vector<unsigned char> image;
    int32_t x = 0;  // hot spot
    int32_t y = 0;
};

// What the screen-sharing notifications need of the screen-capture module to answer the SDK's cursor requests.
// Called on the SDK thread.
class ICursorCapture {
public:
    virtual ~ICursorCapture() = default;
    virtual void getCursorInfo(CursorInfo& info) = 0;
    virtual void getCursorShape(CursorShapeInfo& shape) = 0;
};

}  // namespace Meeting
