#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cvn::screencapture {

// A rectangle in global desktop coordinates (origin at the top-left of the screen, y downwards); right and bottom
// are exclusive.
struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
    bool empty() const { return right <= left || bottom <= top; }
    bool contains(int32_t x, int32_t y) const { return x >= left && x < right && y >= top && y < bottom; }
    Rect intersected(const Rect& o) const;
    bool operator==(const Rect&) const = default;
};

// Layers a window is put on from its window type, in place of the levels other desktops give their windows.
inline constexpr int32_t kLayerNormal = 0;
inline constexpr int32_t kLayerFloating = 3;
inline constexpr int32_t kLayerModalPanel = 8;
inline constexpr int32_t kLayerDock = 20;
inline constexpr int32_t kLayerNotification = 25;
inline constexpr int32_t kLayerPopUp = 101;
inline constexpr int32_t kLayerDesktop = -2147483623;

// One top-level window of any client.
struct WindowInfo {
    uint32_t id = 0;    // the client's window
    uint32_t pid = 0;   // 0 when the client does not say
    std::string owner;  // the application's class name, empty when unknown
    std::string title;
    std::string key;  // the executable's path, else the owner
    int32_t layer = kLayerNormal;
    Rect bounds;
    bool onScreen = false;
    // The client asks screen captures to leave the window out (its _CVN_CAPTURE_HIDDEN property is not 0).
    bool captureHidden = false;
};

struct MonitorDesc {
    std::string name;  // the display's product name, else "Monitor"
    Rect rect;
};

// The pointer's image: premultiplied ARGB, one 32-bit value a pixel, rows top to bottom.
struct CursorImage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t hotX = 0;
    int32_t hotY = 0;
    uint64_t serial = 0;  // changes with every new shape
    std::vector<uint32_t> argb;
};

// What one capture paints into a buffer of the area's size, four bytes a pixel (B, G, R, A in memory).
struct ComposeRequest {
    Rect area;
    // Windows to paint, bottom to top, each over those beneath it (a window with an alpha channel lets them show
    // through); windows the source does not know (any more) are left out.
    std::vector<uint32_t> windows;
    // Starts from the screen as shown (opaque) instead of a transparent buffer; the parts covered by the
    // `hidden` windows are painted again from `windows` alone, over opaque black.
    bool desktop = false;
    std::vector<uint32_t> hidden;
};

// Windows, monitors, pixels and the pointer of the desktop. Used by one thread at a time; the X11 source keeps a
// connection of its own.
class ScreenSource {
public:
    virtual ~ScreenSource() = default;

    // All top-level windows, on screen or not, front to back.
    virtual std::vector<WindowInfo> windows() = 0;
    // The primary monitor first; never empty while the source works.
    virtual std::vector<MonitorDesc> monitors() = 0;
    // False when nothing could be painted (pixels then undefined). Pixels of windows without an alpha channel
    // are opaque; areas that no painted window covers stay 0 unless `desktop` is set.
    virtual bool compose(const ComposeRequest& request, uint8_t* pixels, int32_t stride) = 0;
    virtual std::optional<std::pair<int32_t, int32_t>> cursorPosition() = 0;
    virtual std::optional<CursorImage> cursorImage() = 0;
    // The client window the desktop calls active; 0 when it names none (as without a window manager).
    virtual uint32_t activeWindow() = 0;

    // Over the X display named (the environment's when empty); null, with the reason, when there is none (as
    // under Wayland) or it lacks the extensions the capture needs.
    static std::unique_ptr<ScreenSource> openX11(const std::string& display, std::string* error);
};

// Lays the premultiplied pixel `over` (B, G, R, A) on the premultiplied pixel `under`, as a compositor shows a window
// with an alpha channel over what lies beneath it; an opaque pixel replaces what is there.
inline void blendOver(uint8_t* under, const uint8_t* over) {
    const unsigned keep = 255u - over[3];
    for (int i = 0; i < 4; ++i) under[i] = uint8_t(over[i] + (under[i] * keep + 127u) / 255u);
}

// PNG of the image's top-left width x height pixels (transparent where the image is smaller); empty on failure.
std::vector<uint8_t> encodeCursorPng(const CursorImage& image, int32_t width, int32_t height);

}  // namespace cvn::screencapture
