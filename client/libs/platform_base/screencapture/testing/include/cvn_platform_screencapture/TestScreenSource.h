#pragma once

#include "cvn_platform_screencapture/ScreenSource.h"

#include <vector>

namespace cvn::screencapture {

// A scripted desktop: windows of one colour each, monitors and the pointer, all set by the test.
class TestScreenSource final : public ScreenSource {
public:
    struct Window {
        WindowInfo info;
        uint32_t colour = 0;  // B, G, R, A from the lowest byte up
        bool alpha = false;   // keeps the colour's alpha instead of being opaque
        // What the window covers of the screen when it is shaped (global rectangles); empty: its bounds.
        std::vector<Rect> shape;
    };

    std::vector<WindowInfo> windows() override;
    std::vector<MonitorDesc> monitors() override { return monitorList; }
    bool compose(const ComposeRequest& request, uint8_t* pixels, int32_t stride) override;
    std::optional<std::pair<int32_t, int32_t>> cursorPosition() override { return cursor; }
    std::optional<CursorImage> cursorImage() override { return shape; }
    uint32_t activeWindow() override { return active; }

    Window* find(uint32_t id);

    std::vector<Window> stack;  // front to back
    std::vector<MonitorDesc> monitorList{{"Monitor", {0, 0, 1024, 768}}};
    uint32_t rootColour = 0xFF202020;
    std::optional<std::pair<int32_t, int32_t>> cursor = std::make_pair(0, 0);
    std::optional<CursorImage> shape;
    uint32_t active = 0;
    bool failCompose = false;
    int composeCalls = 0;
};

}  // namespace cvn::screencapture
