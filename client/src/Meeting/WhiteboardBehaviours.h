#pragma once

#include "Meeting/IWhiteboardSnapshotProvider.h"

#include "cvn_platform_uikit/Host.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace Meeting {

class WhiteboardController;

// The whiteboard the page behaviours below act on: the current conference's, or null. Set by the program's wiring
// (or a test) before pages load; empty, the default, reaches none.
using WhiteboardLookup = std::function<std::shared_ptr<WhiteboardController>()>;
void setWhiteboardBehaviourLookup(WhiteboardLookup lookup);

}  // namespace Meeting

namespace sciter {

// The behaviour "whiteboard" of the drawing surface: the primary button's press, moves and release over the
// element become the whiteboard's tool input at the same position; going with a button held releases it there.
// Main thread only.
class UIWhiteboard final : public event_handler {
public:
    bool subscription(HELEMENT he, unsigned& eventGroups) override;
    void detached(HELEMENT he) override;
    bool handle_mouse(HELEMENT he, MOUSE_PARAMS& params) override;

private:
    bool m_pressed = false;
    uint32_t m_x = 0;
    uint32_t m_y = 0;
};

// The behaviour "image-provider" of the drawing surface: while attached it is a snapshot provider of the
// whiteboard, and a snapshot is its element as the window shows it, rendered by the kit. Main thread only; the
// kit's answer arrives later on the main thread, and never once the element is gone.
class UIImageProvider final : public event_handler, public Meeting::IWhiteboardSnapshotProvider {
public:
    bool subscription(HELEMENT he, unsigned& eventGroups) override;
    void attached(HELEMENT he) override;
    void detached(HELEMENT he) override;

private:
    void createWhiteboardSnapshot() override;
    static void onPicture(void* param, unsigned width, unsigned height, const uint8_t* bgra);

    HELEMENT m_element = nullptr;
    // The whiteboard it registered with; it is told again when the behaviour goes.
    std::weak_ptr<Meeting::WhiteboardController> m_whiteboard;
};

class UIWhiteboardFactory final : public behavior_factory {
public:
    UIWhiteboardFactory() : behavior_factory("whiteboard") {}
    event_handler* create(HELEMENT he) override;
};

class UIImageProviderFactory final : public behavior_factory {
public:
    UIImageProviderFactory() : behavior_factory("image-provider") {}
    event_handler* create(HELEMENT he) override;
};

// Registered with the kit from program start.
extern UIWhiteboardFactory whiteboard_factory_instance;
extern UIImageProviderFactory image_provider_factory_instance;

}  // namespace sciter
