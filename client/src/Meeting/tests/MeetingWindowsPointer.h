#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>

namespace meeting_windows_pointer {

// The X server's pointer, as a user's mouse moves it (XTest): to a point of the screen, and a left click there.
bool moveTo(const std::string& display, int x, int y);
bool clickAt(const std::string& display, int x, int y);
bool doubleClickAt(const std::string& display, int x, int y);
// The left button pressed at (x0, y0), moved in even steps to (x1, y1) and released there.
bool dragAlong(const std::string& display, int x0, int y0, int x1, int y1, int steps);
// The key of the keysym's name ("space") pressed and held, or released; held, the server repeats it as a held key.
bool key(const std::string& display, const char* keysym, bool down);
// The keyboard to the top-level window shown on top at that point, as a window manager gives it on a click.
bool focusWindowAt(const std::string& display, int x, int y);
// What the screen shows in the box (x, y, width, height): the pixels that differ clearly from its top-left corner's
// colour, or -1 without the display.
int drawnPixels(const std::string& display, int x, int y, int width, int height);
// The screen point of the top-left corner of the shown top-level window of that size (no window manager places
// them), or none.
std::optional<std::array<int, 2>> windowOfSize(const std::string& display, int width, int height);
// The shown top-level windows as "x,y,width,height" each, for a failure's message.
std::string shownWindows(const std::string& display);
// The screen point of a page's top-left corner: where the page sees the pointer put at (x, y), two points a pixel
// apart read back a pixel apart (so neither is a stale reading). `pointer` asks the page and answers its
// "pointer <x> <y>" line; the first ask starts its following of the pointer.
std::optional<std::array<int, 2>> pageOrigin(const std::string& display, const std::function<std::string()>& pointer,
                                             int x, int y);

}  // namespace meeting_windows_pointer
