// Two people share a screen: two client processes on the program's composition, each with its window alone on its
// own X server, at the fake service and the fake conference whose data server takes the screen-sharing medium. The
// host shares, from its meeting window as a new user would, the monitor that shows a test window of known colours;
// the joiner's stage shows those colours in its screen-sharing slot, read off the joiner's screen, and the test
// window moved on the host's screen moves there too. The host switches to the whiteboard and lets the others draw;
// the joiner draws a stroke across it with the mouse; the host's whiteboard window and the joiner's stage show the
// pen's colour along its path, and the picture the host saves holds it. With the monitor shared again, the joiner
// asks for control: until the host's user agrees, its click on the window's picture presses nothing on the host's
// screen; once agreed, one click there presses the window once.
#include "cvn_testing/XvfbServer.h"

#include "EndToEndFixture.h"
#include "MeetingWindowsPointer.h"
#include "VideoCallScreen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace end_to_end_share_test {

using cvn::testing::ClientProcess;
using cvn::testing::FakeConferenceServer;
using e2e_fixture::answers;
using e2e_fixture::is;
using e2e_fixture::leaveSayingYes;
using e2e_fixture::quit;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kStepBound = ClientProcess::kStepBound;
constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;

// The screen sharing's modes as the status line gives them.
constexpr char kPresentingScreen[] = "1";
constexpr char kPresentingWhiteboard[] = "2";
constexpr char kWatchingScreen[] = "3";
constexpr char kWatchingWhiteboard[] = "4";
// The remote control's modes.
constexpr char kDependant[] = "1";
constexpr char kDirector[] = "2";

struct Colour {
    int r = 0, g = 0, b = 0;
    uint32_t pixel() const { return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }
};
// The test window's frame and its inner panel; neither near a colour of the client's own windows (the highlight
// frame around the shared monitor is green and shows in the shared picture once it is drawn).
constexpr Colour kFrame{0xd0, 0x30, 0x30};
constexpr Colour kPanel{0x30, 0x40, 0xd0};

// A window of another application on an X server: a frame of one colour holding a panel of another at its middle.
class TestWindow {
public:
    TestWindow(const std::string& display, int x, int y, int width, int height) {
        m_display = XOpenDisplay(display.c_str());
        if (!m_display) return;
        const Window root = DefaultRootWindow(m_display);
        XSetWindowAttributes attributes{};
        attributes.background_pixel = kFrame.pixel();
        // Presses on the panel reach the frame too.
        attributes.event_mask = ButtonPressMask;
        m_window = XCreateWindow(m_display, root, x, y, unsigned(width), unsigned(height), 0, CopyFromParent,
                                 InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);
        XStoreName(m_display, m_window, "Known colours");
        attributes.background_pixel = kPanel.pixel();
        const Window panel =
            XCreateWindow(m_display, m_window, width / 4, height / 4, unsigned(width / 2), unsigned(height / 2), 0,
                          CopyFromParent, InputOutput, CopyFromParent, CWBackPixel, &attributes);
        XMapWindow(m_display, panel);
        XMapRaised(m_display, m_window);
        XSync(m_display, False);
    }
    ~TestWindow() {
        if (m_display) XCloseDisplay(m_display);
    }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    bool shown() const { return m_display && m_window; }
    void moveTo(int x, int y) {
        XMoveWindow(m_display, m_window, x, y);
        XRaiseWindow(m_display, m_window);
        XSync(m_display, False);
    }
    // The presses of a mouse button on the window since the last call.
    int presses() {
        int n = 0;
        XSync(m_display, False);
        for (int i = 0; i < 10000 && XPending(m_display) > 0; ++i) {
            XEvent event;
            XNextEvent(m_display, &event);
            n += event.type == ButtonPress ? 1 : 0;
        }
        return n;
    }
    void raise() {
        XRaiseWindow(m_display, m_window);
        XSync(m_display, False);
    }

private:
    Display* m_display = nullptr;
    Window m_window = 0;
};

// Where a colour lies in a box of screen pixels: how many pixels show it and their middle, as a share of the box's
// width and height.
struct Spot {
    int pixels = 0;
    double x = 0;
    double y = 0;
    // The leftmost and rightmost of them, as shares of the width.
    double left = 1;
    double right = 0;
};

bool near(const uint8_t* p, Colour c) {
    // The sharing's encoder keeps five bits a channel and the stage scales the picture.
    constexpr int kTolerance = 24;
    return std::abs(p[0] - c.r) <= kTolerance && std::abs(p[1] - c.g) <= kTolerance &&
           std::abs(p[2] - c.b) <= kTolerance;
}

Spot spotOf(const std::vector<uint8_t>& rgb, int width, int height, Colour colour) {
    Spot spot;
    if (rgb.size() != size_t(width) * size_t(height) * 3) return spot;
    double sx = 0, sy = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (near(&rgb[(size_t(y) * size_t(width) + size_t(x)) * 3], colour)) {
                ++spot.pixels;
                sx += x;
                sy += y;
                spot.left = std::min(spot.left, double(x) / width);
                spot.right = std::max(spot.right, double(x) / width);
            }
    if (spot.pixels) {
        spot.x = sx / spot.pixels / width;
        spot.y = sy / spot.pixels / height;
    }
    return spot;
}

std::string describe(const Spot& s) {
    char text[96];
    std::snprintf(text, sizeof text, "%d at (%.2f, %.2f) from %.2f to %.2f", s.pixels, s.x, s.y, s.left, s.right);
    return text;
}

// "#RRGGBB" as a colour; none for another text.
std::optional<Colour> colourOf(const std::string& text) {
    unsigned r = 0, g = 0, b = 0;
    if (text.size() != 7 || std::sscanf(text.c_str(), "#%2x%2x%2x", &r, &g, &b) != 3) return std::nullopt;
    return Colour{int(r), int(g), int(b)};
}

// The picture's pixels, three bytes each, in a PNG file that decodes whole; empty otherwise.
std::vector<uint8_t> pngPixels(const fs::path& file, int& width, int& height) {
    std::vector<uint8_t> rgb;
    GError* error = nullptr;
    GdkPixbuf* picture = gdk_pixbuf_new_from_file(file.c_str(), &error);
    g_clear_error(&error);
    if (!picture) return rgb;
    width = gdk_pixbuf_get_width(picture);
    height = gdk_pixbuf_get_height(picture);
    const int channels = gdk_pixbuf_get_n_channels(picture), stride = gdk_pixbuf_get_rowstride(picture);
    const guchar* pixels = gdk_pixbuf_read_pixels(picture);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) rgb.push_back(pixels[size_t(y) * size_t(stride) + size_t(x * channels + c)]);
    g_object_unref(picture);
    return rgb;
}

// The screen sharing's lines of the client's logs, the last few, for a failure's message.
std::string sharingLog(const ClientProcess& client) {
    std::string lines;
    e2e_fixture::forEachLogLine(client, [&](std::string&& line) {
        if (line.find("creen") != std::string::npos || line.find("Si2S") != std::string::npos ||
            line.find("hare") != std::string::npos || line.find("irector") != std::string::npos ||
            line.find("FLT") != std::string::npos)
            lines += line + "\n";
    });
    return lines.substr(lines.size() > 6000 ? lines.size() - 6000 : 0);
}

// One client with its window alone on its own X server.
class ScreenClient {
public:
    ScreenClient(const std::string& name, const fs::path& root, std::vector<std::string> environment) {
        const fs::path pages = root / name / "data" / "Corvana" / "pages";
        fs::create_directories(pages);
        std::ofstream(pages / "Corvana state.json")
            << R"({"fullMonitor":0,"fullPlacement":[0,0,)" << kScreenWidth << "," << kScreenHeight << "]}";
        std::string error;
        if (!screen.start(&error)) {
            ADD_FAILURE() << error;
            return;
        }
        environment.push_back("DISPLAY=" + screen.display());
        process = std::make_unique<ClientProcess>(CVN_E2E_WINDOW_CHILD, name, root, environment);
    }

    bool started() const { return process && process->started(); }
    ClientProcess& client() { return *process; }

    // Clicks what the selector finds in a page of its windows, once there is one to click.
    bool click(const std::string& selector) {
        std::string last;
        const bool clicked = answers(
            *process, "click " + selector, [](const std::string& t) { return t == "clicked"; }, last);
        if (!clicked)
            ADD_FAILURE() << "nothing to click at " << selector << ": " << last
                          << "\npages: " << process->request("text") << "\n"
                          << process->last();
        return clicked;
    }

    // The screen's pixels inside the box of what the selector finds, with that box's size; empty when none shows.
    std::vector<uint8_t> pixelsIn(const std::string& selector, int& width, int& height) {
        const std::optional<std::array<int, 2>> at = pageOrigin();
        int x = 0, y = 0;
        width = height = 0;
        const std::string box = process->request("box " + selector, "box ");
        if (!at || std::sscanf(box.c_str(), "box %d %d %d %d", &x, &y, &width, &height) != 4 || width <= 0 ||
            height <= 0)
            return {};
        return video_call_screen::screenPixels(screen.display(), x + (*at)[0], y + (*at)[1], width, height);
    }

    // The box {x, y, width, height} on the screen of what the selector finds in the page of the top-level window
    // of that size (no window manager places windows, so its page begins at its corner); none without it.
    std::optional<std::array<int, 4>> boxInWindowOfSize(const std::string& selector, int width, int height) {
        const auto corner = meeting_windows_pointer::windowOfSize(screen.display(), width, height);
        int x = 0, y = 0, w = 0, h = 0;
        const std::string box = process->request("box " + selector, "box ");
        if (!corner || std::sscanf(box.c_str(), "box %d %d %d %d", &x, &y, &w, &h) != 4 || w <= 0 || h <= 0)
            return std::nullopt;
        return std::array<int, 4>{(*corner)[0] + x, (*corner)[1] + y, w, h};
    }
    // The box on the screen of what the selector finds in the main window's page; none without it.
    std::optional<std::array<int, 4>> boxInMainWindow(const std::string& selector) {
        const std::optional<std::array<int, 2>> at = pageOrigin();
        int x = 0, y = 0, w = 0, h = 0;
        const std::string box = process->request("box " + selector, "box ");
        if (!at || std::sscanf(box.c_str(), "box %d %d %d %d", &x, &y, &w, &h) != 4 || w <= 0 || h <= 0)
            return std::nullopt;
        return std::array<int, 4>{(*at)[0] + x, (*at)[1] + y, w, h};
    }
    // Until the colour inside the screen box `where` gives satisfies the condition; the last spot seen.
    bool colourUntil(const std::function<std::optional<std::array<int, 4>>()>& where, Colour colour,
                     const std::function<bool(const Spot&)>& ok, std::string& seen) {
        const auto deadline = std::chrono::steady_clock::now() + kStepBound;
        for (int round = 0; round < 400 && std::chrono::steady_clock::now() < deadline; ++round) {
            const auto box = where();
            seen = "no box";
            if (box) {
                const auto& [x, y, w, h] = *box;
                const Spot spot = spotOf(video_call_screen::screenPixels(screen.display(), x, y, w, h), w, h, colour);
                seen = std::to_string(w) + "x" + std::to_string(h) + ": " + describe(spot);
                if (ok(spot)) return true;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    // Until the colours inside what the selector finds satisfy the condition; the last spots seen.
    bool showsUntil(const std::string& selector, const std::function<bool(const Spot&, const Spot&)>& ok,
                    std::string& seen) {
        const auto deadline = std::chrono::steady_clock::now() + kStepBound;
        for (int round = 0; round < 400 && std::chrono::steady_clock::now() < deadline; ++round) {
            int w = 0, h = 0;
            const auto rgb = pixelsIn(selector, w, h);
            const Spot frame = spotOf(rgb, w, h, kFrame), panel = spotOf(rgb, w, h, kPanel);
            seen = std::to_string(w) + "x" + std::to_string(h) + ": frame " + describe(frame) + ", panel " +
                   describe(panel);
            if (w > 0 && ok(frame, panel)) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    cvn::testing::XvfbServer screen{std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight)};
    std::unique_ptr<ClientProcess> process;

private:
    // The screen point of the page's top-left corner, read once with the pointer over it.
    std::optional<std::array<int, 2>> pageOrigin() {
        if (!m_origin) {
            m_origin = meeting_windows_pointer::pageOrigin(
                screen.display(), [this] { return process->request("pointer", "pointer "); }, 250, 745);
        }
        return m_origin;
    }
    std::optional<std::array<int, 2>> m_origin;
};

class EndToEndShareTest : public ::testing::Test,
                          protected e2e_fixture::ScratchFolder,
                          protected e2e_fixture::AnnsMeeting {
protected:
    EndToEndShareTest() : ScratchFolder("cvn_e2e_share"), AnnsMeeting(conferenceOptions(), "") {}
    static FakeConferenceServer::Options conferenceOptions() {
        auto options = twoGateways();
        options.acceptScreenSharing = true;
        // As the service's data servers do: a watcher the presenter no longer serves (while it switches what it
        // shares) falls back to the conference's system proxy.
        options.systemProxies = true;
        // The client holds its media back until the welcome prompt has played.
        options.playWelcome = true;
        return options;
    }

    // The host signs in and hosts with computer audio; the joiner joins by the meeting's address.
    void meet(ClientProcess& ann, ClientProcess& bea) {
        EXPECT_EQ(ann.request("signin ann@corp.example PW-SECRET"), "ok");
        ASSERT_TRUE(ann.waitFor([](auto& s) { return is(s, "signedin", "1") && is(s, "signingin", "0"); }))
            << ann.last();
        EXPECT_EQ(ann.request("host"), "ok");
        ASSERT_TRUE(ann.waitFor([](auto& s) { return s["lobby"] != "0"; })) << ann.last();
        EXPECT_EQ(ann.request("voip"), "ok");
        ASSERT_TRUE(ann.waitFor([](auto& s) { return is(s, "meeting", "2") && is(s, "lobby", "0"); })) << ann.last();
        EXPECT_EQ(bea.request("join ann.lee Bea bea@x.example"), "ok");
        ASSERT_TRUE(bea.waitFor([](auto& s) { return s["lobby"] != "0"; })) << bea.last();
        EXPECT_EQ(bea.request("voip"), "ok");
        ASSERT_TRUE(bea.waitFor([](auto& s) { return is(s, "meeting", "2") && is(s, "lobby", "0"); })) << bea.last();
    }
};

TEST_F(EndToEndShareTest, TheJoinerSeesTheMonitorDrawsOnTheWhiteboardAndControlsOnlyOnceTheHostAgrees) {
    ScreenClient host("host", root, environment(440));
    ScreenClient joiner("joiner", root, environment(660));
    ASSERT_TRUE(host.started() && joiner.started());
    ClientProcess& ann = host.client();
    ClientProcess& bea = joiner.client();
    ASSERT_NO_FATAL_FAILURE(meet(ann, bea));

    // Another application's window of known colours on the host's monitor, its upper left quarter.
    TestWindow known(host.screen.display(), 64, 64, 320, 240);
    ASSERT_TRUE(known.shown());

    // The host's Share in the meeting toolbar, the monitor's tile in the selection window, Continue: the host
    // presents through the bridge's data server.
    ASSERT_TRUE(host.click("button.tb-button.share:not([disabled])"));
    ASSERT_TRUE(host.click(R"(.tile[tile-type="monitor"][tile-id="0"])"));
    ASSERT_TRUE(host.click("button.main-continue:not([disabled])"));
    ASSERT_TRUE(ann.waitFor([](auto& s) {
        return is(s, "sharing", kPresentingScreen) && is(s, "shareactive", "1") && is(s, "presenter", "1");
    })) << ann.last()
        << "\n"
        << sharingLog(ann);
    known.raise();

    // The joiner watches; its stage's screen-sharing slot shows the window's frame and panel in the upper left,
    // the panel inside the frame.
    ASSERT_TRUE(bea.waitFor([](auto& s) { return is(s, "sharing", kWatchingScreen) && is(s, "shareactive", "1"); }))
        << bea.last();
    const std::string slot = "div.slot[type=screen-sharing]";
    std::string seen;
    // The window covers a tenth of the monitor, the frame three quarters of it around the panel: scaled into the
    // slot, thousands of pixels, the frame's about three times the panel's, both about the same middle.
    const auto whole = [](const Spot& frame, const Spot& panel) {
        return panel.pixels > 1000 && frame.pixels > 2 * panel.pixels && frame.pixels < 4 * panel.pixels &&
               std::abs(frame.x - panel.x) < 0.02 && std::abs(frame.y - panel.y) < 0.02;
    };
    const auto upperLeft = [&](const Spot& frame, const Spot& panel) {
        return whole(frame, panel) && frame.x < 0.4 && frame.y < 0.4;
    };
    EXPECT_TRUE(joiner.showsUntil(slot, upperLeft, seen)) << seen << "\n" << bea.last();

    // Moved to the lower right of the host's monitor, the window shows there in the joiner's slot, and no longer
    // where it was.
    known.moveTo(640, 448);
    const auto lowerRight = [&](const Spot& frame, const Spot& panel) {
        return whole(frame, panel) && frame.x > 0.6 && frame.y > 0.6;
    };
    EXPECT_TRUE(joiner.showsUntil(slot, lowerRight, seen)) << seen;

    // The host switches to the whiteboard: Share, its menu's "Select items to share", the whiteboard's tile and
    // Continue; its whiteboard window opens. It lets the others draw.
    ASSERT_TRUE(host.click("button.tb-button.share[toggled]"));
    ASSERT_TRUE(host.click("menu.toolbar-menu > li :: Select items to share"));
    ASSERT_TRUE(host.click(R"(.tile[tile-type="whiteboard"])"));
    ASSERT_TRUE(host.click("button.main-continue:not([disabled])"));
    ASSERT_TRUE(ann.waitFor([](auto& s) { return is(s, "sharing", kPresentingWhiteboard) && is(s, "presenter", "1"); }))
        << ann.last() << "\n"
        << sharingLog(ann);
    // The host lets the others draw from its whiteboard window's toolbar (a click reaches every window that shows the
    // selector's element: the stage may show the presenter's toolbar too).
    ASSERT_TRUE(host.click(".whiteboard-window button.wb-allow"));
    ASSERT_TRUE(ann.waitFor([](auto& s) { return is(s, "drawing", "1"); })) << ann.last();
    ASSERT_TRUE(bea.waitFor([](auto& s) { return is(s, "sharing", kWatchingWhiteboard) && is(s, "drawing", "1"); }))
        << bea.last() << "\n"
        << sharingLog(bea);

    // The joiner opens its drawing toolbar with the meeting toolbar's whiteboard button and takes the pen.
    ASSERT_TRUE(joiner.click("button.tb-button.whiteboard:not([disabled])"));
    ASSERT_TRUE(joiner.click(R"(button.wb-tool[wb_tool="pen"])"));
    ASSERT_TRUE(bea.waitFor([](auto& s) { return is(s, "wbtool", "1") && s["wbcolor"] != "-"; })) << bea.last();
    const std::optional<Colour> pen = colourOf(bea.status()["wbcolor"]);
    ASSERT_TRUE(pen) << bea.last();

    // A stroke with the mouse across the middle of the drawing layer over the joiner's stage, from 30% to 70% of
    // its width (the whiteboard's picture, letterboxed, covers the middle of the slot).
    const std::string layer = "div.slot[type=screen-sharing] .wb-layer";
    std::optional<std::array<int, 4>> drawn;
    for (int round = 0; round < 100 && !drawn; ++round) {
        drawn = joiner.boxInMainWindow(layer);
        if (!drawn) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(drawn) << "no drawing layer: " << bea.request("box " + layer);
    const int strokeY = (*drawn)[1] + (*drawn)[3] / 2;
    const int strokeX0 = (*drawn)[0] + (*drawn)[2] * 3 / 10, strokeX1 = (*drawn)[0] + (*drawn)[2] * 7 / 10;
    // The layer reports its place a moment after it shows.
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(meeting_windows_pointer::dragAlong(joiner.screen.display(), strokeX0, strokeY, strokeX1, strokeY, 20));

    // The joiner's stage shows the pen's colour along the path, and nowhere far from it.
    const auto along = [](double from, double to) {
        return [from, to](const Spot& s) {
            return s.pixels > 100 && s.left < from + 0.05 && s.right > to - 0.05 && s.left > from - 0.05 &&
                   s.right < to + 0.05 && std::abs(s.y - 0.5) < 0.05;
        };
    };
    EXPECT_TRUE(joiner.colourUntil([&] { return drawn; }, *pen, along(0.3, 0.7), seen)) << seen;

    // The host's whiteboard window shows it across the middle of its surface: the picture, letterboxed in the
    // joiner's slot, is narrower than the layer, so the same stroke covers more of its width.
    const auto acrossTheMiddle = [](const Spot& s) {
        return s.pixels > 100 && s.left < 0.3 && s.right > 0.7 && std::abs(s.x - 0.5) < 0.05 &&
               std::abs(s.y - 0.5) < 0.05;
    };
    const auto board = [&] { return host.boxInWindowOfSize(".wb-board", 800, 600); };
    EXPECT_TRUE(host.colourUntil(board, *pen, acrossTheMiddle, seen))
        << seen << "\n"
        << meeting_windows_pointer::shownWindows(host.screen.display());

    // Saved from its toolbar into the file its user names, the whiteboard's PNG holds the stroke there too.
    const fs::path saved = root / "board.png";
    EXPECT_EQ(ann.request("save-path " + saved.string()), "ok");
    ASSERT_TRUE(host.click("button.wb-save"));
    std::vector<uint8_t> picture;
    int width = 0, height = 0;
    for (int round = 0; round < 300 && picture.empty(); ++round) {
        picture = pngPixels(saved, width, height);
        if (picture.empty()) std::this_thread::sleep_for(100ms);
    }
    ASSERT_FALSE(picture.empty()) << "nothing saved at " << saved;
    const Spot inFile = spotOf(picture, width, height, *pen);
    EXPECT_TRUE(acrossTheMiddle(inFile)) << describe(inFile) << " in " << width << "x" << height;

    // The host shares the monitor again; the joiner sees the window in the lower right.
    ASSERT_TRUE(host.click("button.tb-button.share[toggled]"));
    ASSERT_TRUE(host.click("menu.toolbar-menu > li :: Select items to share"));
    ASSERT_TRUE(host.click(R"(.tile[tile-type="monitor"][tile-id="0"])"));
    ASSERT_TRUE(host.click("button.main-continue:not([disabled])"));
    ASSERT_TRUE(ann.waitFor([](auto& s) { return is(s, "sharing", kPresentingScreen) && is(s, "presenter", "1"); }))
        << ann.last();
    known.raise();
    ASSERT_TRUE(bea.waitFor([](auto& s) { return is(s, "sharing", kWatchingScreen); })) << bea.last();
    Spot window;
    const auto shownLowerRight = [&](const Spot& frame, const Spot& panel) {
        window = panel;
        return lowerRight(frame, panel);
    };
    ASSERT_TRUE(joiner.showsUntil(slot, shownLowerRight, seen)) << seen;
    const auto shownSlot = joiner.boxInMainWindow(slot);
    ASSERT_TRUE(shownSlot);
    // Where the joiner sees the window's panel on its screen.
    const int panelX = (*shownSlot)[0] + int(window.x * (*shownSlot)[2]);
    const int panelY = (*shownSlot)[1] + int(window.y * (*shownSlot)[3]);
    known.presses();

    // The joiner puts the pen down: the mouse tool of its drawing toolbar (with a tool, its mouse draws).
    ASSERT_TRUE(joiner.click(R"(button.wb-tool[wb_tool="none"])"));
    ASSERT_TRUE(bea.waitFor([](auto& s) { return is(s, "wbtool", "0"); })) << bea.last();

    // The joiner asks for control and confirms; the host's user is asked. While that is unanswered, a click of the
    // joiner's on the window's picture presses nothing on the host's screen.
    EXPECT_EQ(bea.request("ask-control"), "ok");
    ASSERT_TRUE(joiner.click("dialog#message-box button#yes"));
    std::string request;
    ASSERT_TRUE(answers(
        ann, "read dialog#message-box :: keyboard and mouse", [](const std::string& t) { return t != "-"; }, request))
        << request << "\n"
        << sharingLog(ann) << "\njoiner:\n"
        << sharingLog(bea);
    ASSERT_TRUE(meeting_windows_pointer::clickAt(joiner.screen.display(), panelX, panelY));
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(known.presses(), 0) << "a click before the host's user agreed";
    EXPECT_EQ(ann.status()["control"], "0");

    // The host's user agrees: the joiner directs, the host depends, and the joiner's click on the window's picture
    // presses the window on the host's screen.
    ASSERT_TRUE(host.click("dialog#message-box button#yes"));
    ASSERT_TRUE(ann.waitFor([](auto& s) { return is(s, "control", kDependant); })) << ann.last();
    ASSERT_TRUE(bea.waitFor([](auto& s) { return is(s, "control", kDirector); })) << bea.last();
    ASSERT_TRUE(meeting_windows_pointer::clickAt(joiner.screen.display(), panelX, panelY));
    int pressed = 0;
    const auto deadline = std::chrono::steady_clock::now() + kStepBound;
    for (int round = 0; round < 400 && pressed == 0 && std::chrono::steady_clock::now() < deadline; ++round) {
        std::this_thread::sleep_for(100ms);
        pressed += known.presses();
    }
    // One click, one press: nothing injected twice.
    std::this_thread::sleep_for(500ms);
    pressed += known.presses();
    EXPECT_EQ(pressed, 1) << "the director's click on the window\n"
                          << bea.last() << "\n"
                          << sharingLog(ann) << "\njoiner:\n"
                          << sharingLog(bea);

    for (ClientProcess* client : {&bea, &ann}) ASSERT_TRUE(leaveSayingYes(*client)) << client->last();
    for (ClientProcess* client : {&ann, &bea}) quit(*client);
}

}  // namespace end_to_end_share_test
