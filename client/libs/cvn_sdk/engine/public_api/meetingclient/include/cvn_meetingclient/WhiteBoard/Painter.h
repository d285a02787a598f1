#pragma once

#include "cvn_common/RefObj.h"

#include <cstdint>

namespace WhiteBoard {

// The whiteboard painter, shared by reference count between the SDK and the application.
class Painter : public RefObj {
public:
    // Asks and answers whose drawing is nearest to a point of the board.
    struct DrawInfo {
        int32_t x = 0;
        int32_t y = 0;
        uint32_t userId = 0;
        uint32_t distance = 0;
        bool operator==(const DrawInfo&) const = default;
    };

    Painter() = default;
    ~Painter() override;
};

}  // namespace WhiteBoard
