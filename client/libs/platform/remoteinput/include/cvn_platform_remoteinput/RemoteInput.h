#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cvn::screencapture {
class ScreenSource;
struct WindowInfo;
}  // namespace cvn::screencapture

namespace cvn::remoteinput {

// Pointer buttons as the display server numbers them: 4 and 5 turn the wheel up and down, 8 and above are the
// other buttons.
inline constexpr unsigned kButtonLeft = 1;
inline constexpr unsigned kButtonMiddle = 2;
inline constexpr unsigned kButtonRight = 3;
inline constexpr unsigned kButtonWheelUp = 4;
inline constexpr unsigned kButtonWheelDown = 5;

// Input of the person at this machine, as the watcher reports it.
enum class LocalInput { Motion, Button, Key };

// Input injected into the whole desktop as if a person at this machine made it, and the person's own input
// watched apart from what was injected. Main thread only: created, called and calling back there.
class RemoteInput {
public:
    virtual ~RemoteInput() = default;

    // Global desktop coordinates.
    virtual void motion(int32_t x, int32_t y) = 0;
    virtual void button(unsigned button, bool down) = 0;
    // A key by its symbol; a symbol the keymap lacks is put on a spare key code for as long as it is held.
    // False when no key code could be had for it.
    virtual bool key(uint32_t keysym, bool down) = 0;
    // Asks the window manager to bring the window forward and give it the focus.
    virtual void activate(uint32_t window) = 0;
    // A press or release sent to that window alone, at a point in global coordinates. Toolkits may ignore
    // such sent events.
    virtual void postButton(uint32_t window, int32_t x, int32_t y, unsigned button, bool down) = 0;

    // Reports the person's own input until stopped; what this object injected is not reported. Starting again
    // replaces the handler. False when the display cannot report raw input.
    virtual bool watchLocalInput(std::function<void(LocalInput)> handler) = 0;
    virtual void stopWatching() = 0;

    // Over the X display named (the environment's when empty); null, with the reason, when there is none or it
    // lacks XTest.
    static std::unique_ptr<RemoteInput> openX11(const std::string& display, std::string* error);
};

// The windows that contain the point, front to back, from the desktop's window list (on-screen windows only).
std::vector<screencapture::WindowInfo> windowsAt(screencapture::ScreenSource& source, int32_t x, int32_t y);

// The desktop's text clipboard. Created and destroyed on the main thread.
class Clipboard {
public:
    virtual ~Clipboard() = default;

    // Any thread: the clipboard's text as last read, nothing when it holds none.
    virtual std::optional<std::string> text() const = 0;
    // Any thread: the write itself happens on the main thread.
    virtual void setText(std::string text) = 0;
    // Main thread: goes up each time new clipboard content has been read, own writes included.
    virtual uint64_t changeCount() const = 0;

    // Over GTK's CLIPBOARD selection; null without a GTK display.
    static std::unique_ptr<Clipboard> createGtk();
};

}  // namespace cvn::remoteinput
