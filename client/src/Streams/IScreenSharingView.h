#pragma once

#include "cvn_meetingclient/rz/types/Types.h"

#include <utility>
#include <vector>

// The one object that draws the shared screen. Called on the SDK thread, inside the SDK's call: it copies what it
// keeps and never waits for the main thread.
class IScreenSharingView {
public:
    virtual void updateSnapshot(const unsigned char* pixels, int width, int height, const rz::types::Rect& area,
                                unsigned char format, const std::vector<rz::types::Rect>& dirty) = 0;
    virtual void updateCursorPosition(const std::vector<std::pair<int, int>>& positions) = 0;
    virtual void updateCursorImage(const std::vector<unsigned char>& image, int x, int y) = 0;

protected:
    ~IScreenSharingView() = default;
};
