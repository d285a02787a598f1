#pragma once

#include "cvn_testing/ChildProcess.h"
#include "cvn_testing/PulseAudioDaemon.h"
#include "cvn_testing/XvfbServer.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cvn::journeys {

using Millis = std::chrono::milliseconds;

// Asks the condition every period until it holds; false once the bound has passed (at most bound / period + 1 asks).
bool waitUntil(const std::function<bool()>& condition, Millis bound, Millis period = Millis(100));

// A top-level window a program shows, as the window manager lists it.
struct ShownWindow {
    unsigned long id = 0;
    pid_t pid = -1;
    std::string title;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// A screen's pixels, 8-bit RGB rows.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

// One person's desk: a private X screen with a window manager (openbox) and a private sound server, whose null
// sinks play each program's voice out and whose sine sources are each program's microphone. What the screen shows
// is saved into the output folder as PNG pictures. Everything is stopped by the destructor.
class Desktop {
public:
    Desktop(std::filesystem::path output, std::string screenSize = "1600x900");
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // Starts the screen, the window manager and the sound server; false with the reason.
    bool start(std::string* error);
    const std::string& display() const { return m_xvfb.display(); }
    testing::PulseAudioDaemon& sound() { return m_sound; }
    // A speaker (a null sink) and a microphone playing a steady tone, for one program; the environment that gives
    // them to it (PULSE_SINK, PULSE_SOURCE).
    std::vector<std::string> seat(const std::string& name, double toneHz);
    // The same with a microphone that records what is played into the seat's mouth (a null sink, <name>_mouth), for
    // a journey that says when its person speaks.
    std::vector<std::string> seat(const std::string& name);
    // How much of what the named seat's speaker played over the span lies at the tone (0..1), from its monitor.
    double heard(const std::string& name, double toneHz, Millis span = Millis(600));

    // The shown top-level windows of the process (all processes for -1), as the window manager lists them.
    std::vector<ShownWindow> windows(pid_t pid = -1);
    // The window as it stands now (its place and size read again); none once it no longer shows.
    std::optional<ShownWindow> current(const ShownWindow& window);
    // The menus the process has open now (a menu bar's menu and its submenus, a popup menu), lowest first: the
    // unmanaged windows it maps with a menu's type. A tooltip is not one.
    std::vector<ShownWindow> menus(pid_t pid);
    // The first window of the process whose title holds the text, waiting for it within the bound.
    std::optional<ShownWindow> waitForWindow(pid_t pid, const std::string& title, Millis bound);
    std::string describeWindows();
    // Raises and focuses the window, as a click on its title bar would.
    bool activate(const ShownWindow& window);
    // Moves the window's top-left corner to the screen point, as a person drags it there (the window manager keeps
    // its frame around it).
    bool move(const ShownWindow& window, int x, int y);
    // Gives the window that size, as a person drags its corner.
    bool resize(const ShownWindow& window, int width, int height);

    // The pointer and the keyboard, as a person's hand moves them (XTest).
    bool click(int x, int y, int button = 1);
    bool moveTo(int x, int y);
    // Presses the button at the first point, moves the pointer to the second in even steps, and releases it there.
    bool drag(int fromX, int fromY, int toX, int toY, int steps = 20, int button = 1);
    // A key by its keysym name ("Return", "m"), with modifiers held by their keysym names ("Control_L").
    bool key(const std::string& keysym, const std::vector<std::string>& modifiers = {});
    // Types the printable ASCII text key by key.
    bool type(const std::string& text);
    // The text on the clipboard, as its owner (the focused page, after a copy) gives it; none when nobody owns it
    // or no answer came within the bound.
    std::optional<std::string> clipboardText(Millis bound = Millis(2000));

    // What the screen shows now, in the box (the whole screen when width is 0).
    Picture grab(int x = 0, int y = 0, int width = 0, int height = 0);
    // Saves the whole screen as <output>/<name>.png; the path, empty when it failed.
    std::string screenshot(const std::string& name);
    const std::filesystem::path& output() const { return m_output; }

private:
    std::filesystem::path m_output;
    testing::XvfbServer m_xvfb;
    testing::ChildProcess m_windowManager;
    testing::PulseAudioDaemon m_sound;
};

// The share of the samples' power at the frequency (Goertzel), 0..1; 0 for silence.
double toneShare(const std::vector<int16_t>& samples, double hz, int rate);
// The number of pixels of the picture near the colour (each channel within the tolerance).
int pixelsNear(const Picture& picture, int r, int g, int b, int tolerance = 14);
// The number of pixels of the picture that are not near black.
int litPixels(const Picture& picture);
// The number of distinct colours (to 4 bits a channel) in the picture: a drawn page has many, a blank box one or two.
int colourCount(const Picture& picture);

}  // namespace cvn::journeys
