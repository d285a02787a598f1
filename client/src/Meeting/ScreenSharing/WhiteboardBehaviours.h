#pragma once

#include "Meeting/ScreenSharing/IWhiteboardSnapshotProvider.h"

#include "cvn_meetingclient/rz/types/Types.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_uikit/Host.h"
#include "cvn_platform_uikit/Om.h"

#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Meeting {

class WhiteboardController;

// The whiteboard the page behaviours below act on: the current conference's, or null. Set by the program's wiring
// (or a test) before pages load; empty, the default, reaches none.
using WhiteboardLookup = std::function<std::shared_ptr<WhiteboardController>()>;
void setWhiteboardBehaviourLookup(WhiteboardLookup lookup);

// Remote control as the drawing surface drives it: whether the local user controls the presenter's computer, and
// the input sent there. Main thread only.
class RemoteControlInput {
public:
    // Mouse event kinds and buttons as the presenter's side reads them.
    enum MouseKind : int32_t { kMove = 0, kDown = 1, kUp = 2, kDrag = 3 };
    enum MouseButton : int32_t { kMain = 0, kRight = 1, kMiddle = 2 };
    // Modifier bits: shift 1, control 2, alt 8, and 0x10 for a control shortcut (A, C, F, V, X, Z).
    enum Modifier : int32_t { kShift = 1, kControl = 2, kAlt = 8, kShortcut = 0x10 };

    virtual ~RemoteControlInput() = default;
    // The local user directs (controls the presenter's computer).
    virtual bool directing() = 0;
    // The handler runs after each change of the remote-control state.
    virtual boost::signals2::connection connectChanged(std::function<void()> handler) = 0;
    virtual void sendMouseEvent(int32_t kind, int32_t button, int32_t clicks, int32_t x, int32_t y,
                                int32_t modifiers) = 0;
    virtual void sendWheelEvent(int32_t dx, int32_t dy, int32_t modifiers) = 0;
    virtual void sendKeyEvent(const std::string& text, int32_t keyCode, bool down, bool repeat, int32_t modifiers) = 0;
};
// The current conference's remote control, or null; set like the whiteboard's.
using RemoteControlLookup = std::function<std::shared_ptr<RemoteControlInput>()>;
void setRemoteControlBehaviourLookup(RemoteControlLookup lookup);

}  // namespace Meeting

namespace sciter {

// The behaviour "whiteboard" of an element showing the whiteboard or a shared screen, scaled to fit and centred.
// Pointer input becomes the whiteboard's tool input at the matching point of the board; while the local user
// remotely controls the presenter's screen and no tool is chosen, pointer, wheel and key input go to the presenter
// instead. The page reports where the element lies on screen through `nativeWhiteboard.reportScreenPosition`.
// Main thread only.
class UIWhiteboard final : public event_handler {
public:
    struct Box {
        int32_t x = 0, y = 0, width = 0, height = 0;
        bool operator==(const Box&) const = default;
    };

    UIWhiteboard();
    ~UIWhiteboard() override;

    bool subscription(HELEMENT he, unsigned& eventGroups) override;
    void attached(HELEMENT he) override;
    void detached(HELEMENT he) override;
    bool handle_mouse(HELEMENT he, MOUSE_PARAMS& params) override;
    bool handle_key(HELEMENT he, KEY_PARAMS& params) override;
    som_asset_t* script_object() override;

    // Stores the element's box on screen and fits the image into it; always false.
    bool reportScreenPosition(sciter::value x, sciter::value y, sciter::value width, sciter::value height);

private:
    class Native;

    void fit();
    void onArea(uint32_t id, uint32_t width, uint32_t height, const rz::types::Rect& area);
    void onRemoteControlChanged();
    void takeFocus();
    // The board point under an element position; false outside the shown image.
    bool map(int x, int y, int32_t* boardX, int32_t* boardY) const;
    bool toolMouse(const MOUSE_PARAMS& params);
    bool remoteMouse(const MOUSE_PARAMS& params);
    void sendKey(bool down);

    std::shared_ptr<Meeting::WhiteboardController> m_whiteboard;
    std::shared_ptr<Meeting::RemoteControlInput> m_remote;
    boost::signals2::scoped_connection m_whiteboardConnection;
    boost::signals2::scoped_connection m_remoteConnection;
    boost::signals2::scoped_connection m_areaConnection;
    Box m_box;
    Box m_image;
    uint32_t m_frameWidth = 0;
    uint32_t m_frameHeight = 0;
    rz::types::Rect m_area;
    double m_scale = 1.0;
    bool m_pressed = false;
    HELEMENT m_element = nullptr;
    bool m_directorMode = false;
    bool m_toolSelected = false;
    bool m_keyConsumed = false;
    std::string m_keyText;
    int32_t m_keyCode = 0;
    bool m_keyDown = false;
    bool m_keyRepeat = false;
    int32_t m_modifiers = 0;
    sciter::om::hasset<Native> m_native;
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
    // A rendering asked of the kit and not answered yet.
    bool m_rendering = false;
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
