/*
 * Holds two makers of a desktop to one set of expectations: real windows on a private X server,
 * and a scripted source in memory. A test builds its desktop through Scene, then asks the scene's
 * ScreenSource for windows, pixels, monitors or the pointer and compares the answers with fixed
 * values. Changes on the X side end in XSync, so the server has handled them before the source is
 * asked. Two further tests use the X server alone, for an area past the screen's edge and for a
 * comparison with XGetImage.
 */
#include "cvn_platform_screencapture/ScreenSource.h"
#include "cvn_platform_screencapture/TestScreenSource.h"
#include "cvn_testing/XvfbServer.h"

// GoogleTest first: the X headers define macros (None, Bool) that its names would collide with.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace cvn::screencapture {
namespace {

// The tests fill this by position, so a field added or moved in the middle shifts the meaning of
// their braces. An empty title, klass, types or states, or a pid of 0, leaves the matching X
// property unset.
struct SceneWindow {
    Rect bounds;
    uint32_t colour = 0;  // 0xRRGGBB
    std::string title;
    std::string klass;
    uint32_t pid = 0;
    std::vector<std::string> types;
    bool overrideRedirect = false;
    bool mapped = true;
    std::vector<std::string> states = {};  // as the window manager keeps them
    uint8_t alpha = 0xFF;                  // below 0xFF: a window with an alpha channel, the colour that opaque
};

// The window's colour as its pixels hold it: premultiplied 0xAARRGGBB.
uint32_t premultiplied(const SceneWindow& w) {
    // Adding 127 before dividing by 255 rounds to the nearest value. Blue 0xFF at alpha 0x80 gives
    // (255 * 128 + 127) / 255 = 128, so the whole pixel becomes 0x80000080. The division binds
    // tighter than the shift, so each channel is scaled before it moves to its place.
    const auto part = [&](int shift) { return ((w.colour >> shift & 0xFFu) * w.alpha + 127u) / 255u << shift; };
    return uint32_t(w.alpha) << 24 | part(16) | part(8) | part(0);
}

// The same desktop made on a private X server by a client of the test's own, or scripted in the test backend.
class Scene {
public:
    // The fixture owns its scene through a pointer to this base, so the destructor has to be
    // virtual for the X connection to be closed.
    virtual ~Scene() = default;
    virtual ScreenSource& source() = 0;
    // A new window, on top of the others.
    virtual uint32_t add(const SceneWindow& w) = 0;
    virtual void recolour(uint32_t id, uint32_t colour) = 0;
    // Two monitors side by side: the right one primary, its display naming itself; the left one unnamed.
    virtual void splitMonitors() = 0;
    virtual void movePointer(int32_t x, int32_t y) = 0;
    // Gives the pointer a new shape of the given size.
    virtual void changeCursor(int32_t width, int32_t height) = 0;
    // The window manager names the window active.
    virtual void activate(uint32_t id) = 0;
    // The window keeps only a band this wide along its edges (a frame around what it marks).
    virtual void hollow(uint32_t id, int band) = 0;
};

// The band's four sides, in the window's own coordinates.
std::vector<Rect> bandOf(const Rect& bounds, int band) {
    // The top and bottom strips run the full width and the side strips fit between them, so no
    // corner is covered twice. A 400 by 300 window with a band of 4 gives {0,0,400,4},
    // {0,296,400,300}, {0,4,4,296} and {396,4,400,296}. The band must be no more than half of
    // either side, or strips turn inside out.
    const int32_t w = bounds.width(), h = bounds.height();
    return {{0, 0, w, band}, {0, h - band, w, h}, {0, band, band, h - band}, {w - band, band, w, h - band}};
}

constexpr const char* kDisplayName = "CVN Test 24";

// Builds just enough of an EDID block to carry a display name: the fixed header and one
// descriptor.
std::string edidNamed(const std::string& name) {
    std::string block(128, '\0');
    // The header begins and ends with a zero byte, so its length is passed explicitly below
    // instead of being found as for a C string.
    const char header[] = {0, char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), 0};
    block.replace(0, 8, header, 8);
    // The first descriptor starts at byte 54; its fourth byte holds the tag, and 0xFC marks the
    // text as the display's name.
    block[54 + 3] = char(0xFC);
    std::string body = name + "\n";
    // The text field is exactly 13 bytes, the name ended by a newline and padded with spaces. "CVN
    // Test 24" has 11 characters, so the newline and one space fill it. A name over 12 characters
    // would lose its newline here.
    body.resize(13, ' ');
    block.replace(54 + 5, 13, body);
    return block;
}

class X11Scene final : public Scene {
public:
    // Brings up the server, then the test's own connection, then the source under test, since both
    // clients need the server's display name. source() may be called only after this returned
    // true, as it dereferences m_source.
    bool start(std::string* error) {
        if (!m_xvfb.start(error)) return false;
        m_display = XOpenDisplay(m_xvfb.display().c_str());
        if (!m_display) {
            *error = "no test connection";
            return false;
        }
        m_source = ScreenSource::openX11(m_xvfb.display(), error);
        return m_source != nullptr;
    }
    ~X11Scene() override {
        // The source goes first, then the test's connection; m_xvfb is a member and so is
        // destroyed only after this body, when both clients are done. After a failed start()
        // either pointer may still be null.
        m_source.reset();
        if (m_display) XCloseDisplay(m_display);
    }
    ScreenSource& source() override { return *m_source; }
    Display* display() { return m_display; }

    uint32_t add(const SceneWindow& w) override {
        Display* d = m_display;
        XSetWindowAttributes attrs{};
        attrs.background_pixel = w.colour;
        attrs.override_redirect = w.overrideRedirect;
        int depth = CopyFromParent;
        Visual* visual = CopyFromParent;
        unsigned long mask = CWBackPixel | CWOverrideRedirect;
        XVisualInfo argb{};
        // An alpha channel needs a 32-bit visual. If the server has none, the window is made at
        // its parent's depth with the plain colour.
        if (w.alpha != 0xFF && XMatchVisualInfo(d, DefaultScreen(d), 32, TrueColor, &argb)) {
            depth = 32;
            visual = argb.visual;
            // A window whose depth differs from its parent's needs its own colormap and border
            // pixel; inheriting them would make XCreateWindow fail with BadMatch, even though the
            // border is 0 wide.
            attrs.colormap = XCreateColormap(d, DefaultRootWindow(d), argb.visual, AllocNone);
            attrs.border_pixel = 0;
            attrs.background_pixel = premultiplied(w);
            mask |= CWColormap | CWBorderPixel;
        }
        // The server puts a new window on top of its siblings, which gives the stacking order that
        // add() promises.
        const Window win =
            XCreateWindow(d, DefaultRootWindow(d), w.bounds.left, w.bounds.top, unsigned(w.bounds.width()),
                          unsigned(w.bounds.height()), 0, depth, InputOutput, visual, mask, &attrs);
        if (!w.title.empty()) {
            XChangeProperty(d, win, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(w.title.data()),
                            int(w.title.size()));
        }
        if (!w.klass.empty()) {
            // WM_CLASS holds two strings, instance and class, each ended by a zero byte. Both
            // zeros count in the length passed, and the tests expect the second string as the
            // window's owner.
            const std::string value = "instance" + std::string(1, '\0') + w.klass + std::string(1, '\0');
            XChangeProperty(d, win, XA_WM_CLASS, XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(value.data()), int(value.size()));
        }
        if (w.pid != 0) {
            // Xlib reads format 32 data as an array of long, even where long has 64 bits, so the
            // pid is widened before its address is passed. The atom lists below use long for the
            // same reason.
            const long pid = long(w.pid);
            XChangeProperty(d, win, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&pid), 1);
        }
        if (!w.types.empty()) {
            std::vector<long> atoms;
            for (const auto& t : w.types) atoms.push_back(long(XInternAtom(d, t.c_str(), False)));
            XChangeProperty(d, win, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(atoms.data()), int(atoms.size()));
        }
        if (!w.states.empty()) {
            std::vector<long> atoms;
            for (const auto& t : w.states) atoms.push_back(long(XInternAtom(d, t.c_str(), False)));
            XChangeProperty(d, win, XInternAtom(d, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(atoms.data()), int(atoms.size()));
        }
        // An unmapped window still exists as a child of the root, so the source is expected to
        // list it, with onScreen false.
        if (w.mapped) XMapRaised(d, win);
        // Requests wait in Xlib's buffer; XSync sends them and waits until the server has
        // processed them, so the window is there for the source's next query.
        XSync(d, False);
        return uint32_t(win);
    }

    // The colour is used as a raw pixel, without premultiplying, so it suits windows that have no
    // alpha channel.
    void recolour(uint32_t id, uint32_t colour) override {
        XSetWindowBackground(m_display, id, colour);
        // Setting the background does not repaint what is already shown; clearing the window fills
        // it with the new colour.
        XClearWindow(m_display, id);
        XSync(m_display, False);
    }

    void splitMonitors() override {
        Display* d = m_display;
        const Window root = DefaultRootWindow(d);
        XRRScreenResources* res = XRRGetScreenResources(d, root);
        // A failed assertion returns from this function only, so the caller wraps the call in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well.
        ASSERT_TRUE(res && res->noutput > 0);
        // The output's id is copied out before the resources that hold the list are freed.
        const RROutput output = res->outputs[0];
        XRRFreeScreenResources(res);
        const std::string block = edidNamed(kDisplayName);
        // The name hangs on the output, and only the right monitor below lists that output, so
        // only that one can be named from it.
        XRRChangeOutputProperty(d, output, XInternAtom(d, "EDID", False), XA_INTEGER, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(block.data()), int(block.size()));
        // With no outputs, the left monitor has no EDID to take a name from; the test expects the
        // fallback "Monitor" for it.
        XRRMonitorInfo* left = XRRAllocateMonitor(d, 0);
        left->name = XInternAtom(d, "left", False);
        left->x = 0, left->y = 0, left->width = 512, left->height = 768, left->mwidth = 135, left->mheight = 203;
        XRRSetMonitor(d, root, left);
        XRRFreeMonitors(left);
        XRRMonitorInfo* right = XRRAllocateMonitor(d, 1);
        right->name = XInternAtom(d, "right", False);
        // The primary monitor is added second and lies to the right, so neither the order of
        // adding nor the position puts it first in the expected list.
        right->primary = True;
        right->x = 512, right->y = 0, right->width = 512, right->height = 768, right->mwidth = 135,
        right->mheight = 203;
        right->outputs[0] = output;
        XRRSetMonitor(d, root, right);
        XRRFreeMonitors(right);
        XSync(d, False);
    }

    void movePointer(int32_t x, int32_t y) override {
        // With no source window the pointer moves unconditionally, and x and y count from the
        // root's corner.
        XWarpPointer(m_display, 0, DefaultRootWindow(m_display), 0, 0, 0, 0, x, y);
        XSync(m_display, False);
    }

    void changeCursor(int32_t width, int32_t height) override {
        Display* d = m_display;
        const Window root = DefaultRootWindow(d);
        // Bitmap rows are padded to whole bytes: a width of 12 takes 2 bytes, so 20 rows take 40.
        // Every bit is set.
        std::vector<char> bits(size_t((width + 7) / 8) * height, char(0xFF));
        const Pixmap shape = XCreateBitmapFromData(d, root, bits.data(), unsigned(width), unsigned(height));
        XColor fg{}, bg{};
        fg.red = fg.green = fg.blue = 0xFFFF;
        // The one bitmap serves as both shape and mask, so each pixel is opaque and in the white
        // foreground; the background colour does not show. The hot spot is 1, 2, as the pointer
        // test expects.
        const Cursor cursor = XCreatePixmapCursor(d, shape, shape, &fg, &bg, 1, 2);
        XDefineCursor(d, root, cursor);
        // Both can be freed at once: the server keeps what the cursor needs, and keeps the cursor
        // itself while the root window uses it.
        XFreePixmap(d, shape);
        XFreeCursor(d, cursor);
        XSync(d, False);
    }

    void hollow(uint32_t id, int band) override {
        // The size comes from the server, as only the id is known here. The strips stay in window
        // coordinates, which the shape request takes.
        XWindowAttributes attrs;
        XGetWindowAttributes(m_display, id, &attrs);
        std::vector<XRectangle> rects;
        for (const Rect& r : bandOf({0, 0, attrs.width, attrs.height}, band))
            rects.push_back({short(r.left), short(r.top), static_cast<unsigned short>(r.width()),
                             static_cast<unsigned short>(r.height())});
        // ShapeSet replaces any earlier shape. The strips come top, bottom, left, right, which is
        // not sorted by y, hence Unsorted.
        XShapeCombineRectangles(m_display, id, ShapeBounding, 0, 0, rects.data(), int(rects.size()), ShapeSet,
                                Unsorted);
        XSync(m_display, False);
    }

    void activate(uint32_t id) override {
        // The test stands in for the window manager here: it writes the root window's property
        // itself, again as a long for format 32.
        const long window = long(id);
        XChangeProperty(m_display, DefaultRootWindow(m_display), XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False),
                        XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&window), 1);
        XSync(m_display, False);
    }

private:
    testing::XvfbServer m_xvfb;
    Display* m_display = nullptr;
    std::unique_ptr<ScreenSource> m_source;
};

// Puts the same scene straight into a TestScreenSource's public fields, with no server and nothing
// to synchronise.
class TestScene final : public Scene {
public:
    // The pointer starts with a 16 by 16 black shape, 256 pixels, and serial 1. changeCursor()
    // reads the previous serial, so a shape has to be set from the start.
    TestScene() { m_source.shape = CursorImage{16, 16, 0, 0, 1, std::vector<uint32_t>(256, 0xFF000000u)}; }
    ScreenSource& source() override { return m_source; }
    uint32_t add(const SceneWindow& w) override {
        TestScreenSource::Window win;
        win.info.id = ++m_nextId;
        win.info.pid = w.pid;
        win.info.owner = w.klass;
        win.info.title = w.title;
        // Only the test's own process is looked up; for other pids the key is the owner's name,
        // which is what the listing test checks on both backends.
        win.info.key = w.pid == uint32_t(getpid()) ? selfExe() : w.klass;
        // The views borrow the strings of w, so they hold only during this call.
        std::vector<std::string_view> types(w.types.begin(), w.types.end());
        std::vector<std::string_view> states(w.states.begin(), w.states.end());
        win.info.layer = layerFor(types, states, w.overrideRedirect);
        win.info.bounds = w.bounds;
        win.info.onScreen = w.mapped;
        win.colour = w.colour;
        if (w.alpha != 0xFF) {
            win.alpha = true;
            win.colour = premultiplied(w);
        }
        // The front of the stack is the topmost window. Inserting there moves the other entries,
        // so a pointer from find() must not be kept across an add().
        m_source.stack.insert(m_source.stack.begin(), win);
        return win.info.id;
    }
    // The id must be one that add() returned, since the result of find() is used unchecked.
    void recolour(uint32_t id, uint32_t colour) override { m_source.find(id)->colour = colour; }
    void splitMonitors() override {
        // The source hands this list out as it stands, so the primary monitor has to be written
        // first.
        m_source.monitorList = {{kDisplayName, {512, 0, 1024, 768}}, {"Monitor", {0, 0, 512, 768}}};
    }
    void movePointer(int32_t x, int32_t y) override { m_source.cursor = std::make_pair(x, y); }
    void changeCursor(int32_t width, int32_t height) override {
        // The serial grows with every change, so a new shape can be told from the last without
        // comparing pixels.
        const uint64_t serial = m_source.shape->serial + 1;
        m_source.shape =
            CursorImage{width, height, 1, 2, serial, std::vector<uint32_t>(size_t(width) * height, 0xFFFFFFFFu)};
    }
    void activate(uint32_t id) override { m_source.active = id; }
    void hollow(uint32_t id, int band) override {
        auto* w = m_source.find(id);
        const Rect& b = w->info.bounds;
        w->shape.clear();
        // bandOf() counts from the window's corner while the source keeps shapes in screen
        // coordinates. For a window whose left edge is at 150, a left strip from 0 to 4 becomes
        // 150 to 154.
        for (const Rect& r : bandOf(b, band))
            w->shape.push_back({b.left + r.left, b.top + r.top, b.left + r.right, b.top + r.bottom});
    }

    static std::string selfExe() {
        char buf[4096];
        // readlink adds no terminating zero, so the string is built from the returned length. On
        // failure the result is empty.
        const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
        return n > 0 ? std::string(buf, size_t(n)) : std::string();
    }

private:
    static int32_t layerFor(const std::vector<std::string_view>& types, const std::vector<std::string_view>& states,
                            bool overrideRedirect);
    TestScreenSource m_source;
    uint32_t m_nextId = 100;
};

}  // namespace
}  // namespace cvn::screencapture

#include "cvn_platform_screencapture/WindowProperties.h"

namespace cvn::screencapture {
namespace {

// The layer comes from layerForWindow(), declared by the header included just above, so the scene
// keeps no layer rules of its own.
int32_t TestScene::layerFor(const std::vector<std::string_view>& types, const std::vector<std::string_view>& states,
                            bool overrideRedirect) {
    return layerForWindow(types, states, overrideRedirect);
}

struct Backend {
    const char* name;
    bool x11;
};

const Backend kBackends[] = {{"X11", true}, {"Test", false}};

// GoogleTest finds this by its argument's type and prints the backend's name where it would
// otherwise dump the struct's bytes.
void PrintTo(const Backend& b, std::ostream* os) { *os << b.name; }

class ScreenSourceConformanceTest : public ::testing::TestWithParam<Backend> {
protected:
    // If the server does not start, the fatal failure here keeps GoogleTest from running the test
    // body, so the tests can use scene without checking it.
    void SetUp() override {
        if (!GetParam().x11) {
            scene = std::make_unique<TestScene>();
            return;
        }
        // Held as an X11Scene until it has started, because start() is not part of the Scene
        // interface.
        auto x11 = std::make_unique<X11Scene>();
        std::string error;
        ASSERT_TRUE(x11->start(&error)) << error;
        scene = std::move(x11);
    }

    // One capture of the area into a fresh buffer.
    std::vector<uint32_t> capture(const ComposeRequest& request) {
        // The buffer starts with a value that no test expects, so a pixel that compose() leaves
        // unwritten shows up as a mismatch.
        std::vector<uint32_t> pixels(size_t(request.area.width()) * request.area.height(), 0xDEADBEEFu);
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(
            scene->source().compose(request, reinterpret_cast<uint8_t*>(pixels.data()), request.area.width() * 4));
        return pixels;
    }
    static uint32_t at(const std::vector<uint32_t>& pixels, const Rect& area, int32_t x, int32_t y) {
        // Takes screen coordinates. In the area {50,50,450,450} the point 110, 110 is row 60,
        // column 60, so index 60 * 400 + 60 = 24060.
        return pixels[size_t(y - area.top) * area.width() + size_t(x - area.left)];
    }

    std::unique_ptr<Scene> scene;
};

TEST_P(ScreenSourceConformanceTest, ListsWindowsFrontToBackWithTheirProperties) {
    const uint32_t self = uint32_t(getpid());
    const uint32_t editor = scene->add({{10, 10, 210, 110}, 0xFF0000, "Notes \xE2\x80\x93 one", "Editor", self, {}});
    const uint32_t hidden = scene->add({{0, 0, 50, 50}, 0x00FF00, "Hidden", "Editor", self, {}, false, false});
    const uint32_t dock =
        scene->add({{0, 700, 1024, 768}, 0x0000FF, "Panel", "Panel", 4000000, {"_NET_WM_WINDOW_TYPE_DOCK"}});
    // With no type given, only the override-redirect flag can put this window in the pop-up layer.
    // It also covers a window with no title, class or pid.
    const uint32_t menu = scene->add({{20, 20, 80, 90}, 0xFFFFFF, "", "", 0, {}, true});
    const auto windows = scene->source().windows();
    struct Expected {
        uint32_t id;
        std::string title;
        std::string owner;
        uint32_t pid;
        int32_t layer;
        bool onScreen;
        Rect bounds;
    };
    // The reverse of the order in which the windows were added, as each new one goes on top. The
    // unmapped window keeps its place in the list.
    const Expected expected[] = {
        {menu, "", "", 0, kLayerPopUp, true, {20, 20, 80, 90}},
        {dock, "Panel", "Panel", 4000000, kLayerDock, true, {0, 700, 1024, 768}},
        {hidden, "Hidden", "Editor", self, kLayerNormal, false, {0, 0, 50, 50}},
        {editor, "Notes \xE2\x80\x93 one", "Editor", self, kLayerNormal, true, {10, 10, 210, 110}},
    };
    // Fatal, because the loop below uses the same index for both lists.
    ASSERT_EQ(windows.size(), std::size(expected));
    for (size_t i = 0; i < windows.size(); ++i) {
        SCOPED_TRACE(i);
        const Expected& e = expected[i];
        EXPECT_EQ(windows[i].id, e.id);
        EXPECT_EQ(windows[i].title, e.title);
        EXPECT_EQ(windows[i].owner, e.owner);
        EXPECT_EQ(windows[i].pid, e.pid);
        EXPECT_EQ(windows[i].layer, e.layer);
        EXPECT_EQ(windows[i].onScreen, e.onScreen);
        EXPECT_EQ(windows[i].bounds, e.bounds);
    }
    // The key is the executable of a process that can be seen, else the owner.
    EXPECT_EQ(windows[3].key, TestScene::selfExe());
    EXPECT_EQ(windows[1].key, "Panel");
}

TEST_P(ScreenSourceConformanceTest, AWindowWithAnAlphaChannelLetsTheWindowsBeneathShowThrough) {
    const uint32_t red = scene->add({{0, 0, 200, 200}, 0xFF0000, "Red", "Paint", 10, {}});
    // Half-opaque blue, as a see-through drawing layer's stroke would be.
    const uint32_t veil = scene->add({{50, 50, 150, 150}, 0x0000FF, "Veil", "Layer", 20, {}, false, true, {}, 0x80});
    const Rect area{0, 0, 200, 200};
    struct Case {
        const char* name;
        std::vector<uint32_t> windows;
        uint32_t beside, through;
    };
    // Later ids in the list are painted over earlier ones. Veil's pixel is 0x80000080; over opaque
    // red it leaves 255 * (255 - 128) / 255 = 127 of the red, so the result is 0xFF7F0080. Alone
    // it keeps its premultiplied value, and the opaque red window painted last hides it.
    const Case cases[] = {
        {"over the window beneath", {red, veil}, 0xFFFF0000u, 0xFF7F0080u},
        {"alone", {veil}, 0u, 0x80000080u},
        {"beneath the other", {veil, red}, 0xFFFF0000u, 0xFFFF0000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComposeRequest request;
        request.area = area;
        request.windows = c.windows;
        const auto pixels = capture(request);
        // The point 20, 20 lies in the red window but outside the veil; 100, 100 lies in both.
        EXPECT_EQ(at(pixels, area, 20, 20), c.beside);
        EXPECT_EQ(at(pixels, area, 100, 100), c.through);
    }
}

TEST_P(ScreenSourceConformanceTest, AHiddenFrameLeavesWhatItSurroundsAsShown) {
    const uint32_t self = uint32_t(getpid());
    const uint32_t beneath = scene->add({{0, 0, 400, 300}, 0x00FF00, "Under", "Editor", 30, {}});
    // Shown, though not among the windows painted again: only what the frame covers is painted again.
    scene->add({{150, 100, 250, 200}, 0x0000FF, "Middle", "Viewer", 40, {}});
    const uint32_t frame = scene->add({{0, 0, 400, 300}, 0xFF0000, "Frame", "Ours", self, {}});
    // The frame's bounds still span the whole area, but only its outer 4 pixels remain: columns 0
    // to 3 and 396 to 399, and the same at the top and bottom.
    scene->hollow(frame, 4);
    const Rect area{0, 0, 400, 300};
    const auto pixels = capture({area, {beneath}, true, {frame}});
    struct Point {
        const char* name;
        int x, y;
        uint32_t pixel;
    };
    // The last point tells the two readings of "hidden" apart: repainting the frame's whole bounds
    // from the window beneath would turn it green, while repainting only the band leaves it blue.
    const Point points[] = {
        {"on the frame's band", 1, 150, 0xFF00FF00u},
        {"on its far band", 398, 150, 0xFF00FF00u},
        {"inside it", 100, 150, 0xFF00FF00u},
        {"the window inside it", 200, 150, 0xFF0000FFu},
    };
    for (const Point& p : points) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(at(pixels, area, p.x, p.y), p.pixel);
    }
}

TEST_P(ScreenSourceConformanceTest, ModalAndKeptAboveWindowsSitAboveTheOrdinaryLayerAndTheActiveOneIsNamed) {
    EXPECT_EQ(scene->source().activeWindow(), 0u) << "no window manager has named one yet";
    const uint32_t editor = scene->add({{0, 0, 300, 300}, 0xFF0000, "Editor", "Editor", 10, {}});
    const uint32_t chooser = scene->add({{10, 10, 200, 200},
                                         0x00FF00,
                                         "Open",
                                         "Editor",
                                         10,
                                         {"_NET_WM_WINDOW_TYPE_DIALOG"},
                                         false,
                                         true,
                                         {"_NET_WM_STATE_MODAL"}});
    const uint32_t palette = scene->add({{20, 20, 90, 90},
                                         0x0000FF,
                                         "Tools",
                                         "Paint",
                                         20,
                                         {"_NET_WM_WINDOW_TYPE_UTILITY"},
                                         false,
                                         true,
                                         {"_NET_WM_STATE_ABOVE"}});
    // The chooser is named active although the palette lies in front of it, so a source that
    // simply reports the topmost window would fail.
    scene->activate(chooser);
    const auto windows = scene->source().windows();
    ASSERT_EQ(windows.size(), 3u);
    EXPECT_EQ(windows[0].id, palette);
    EXPECT_EQ(windows[0].layer, kLayerFloating);
    EXPECT_EQ(windows[1].id, chooser);
    EXPECT_EQ(windows[1].layer, kLayerModalPanel);
    EXPECT_EQ(windows[2].id, editor);
    EXPECT_EQ(windows[2].layer, kLayerNormal);
    EXPECT_EQ(scene->source().activeWindow(), chooser);
}

TEST_P(ScreenSourceConformanceTest, ComposesOnlyTheChosenWindowsEvenWhenCovered) {
    const uint32_t a = scene->add({{100, 100, 300, 300}, 0xFF0000, "A", "App", 0, {}});
    const uint32_t b = scene->add({{200, 200, 400, 400}, 0x00FF00, "B", "App", 0, {}});
    scene->add({{120, 120, 180, 180}, 0x0000FF, "Cover", "Other", 0, {}});  // over A, not chosen
    const Rect area{50, 50, 450, 450};
    // With desktop false the chosen windows are painted by themselves, and pixels that none of
    // them covers stay 0, fully transparent.
    const auto pixels = capture({area, {a, b}, false, {}});
    struct Point {
        int32_t x, y;
        uint32_t pixel;
    };
    // The point 150, 150 lies under Cover, so pixels read off the screen would be blue there. The
    // point 350, 120 lies between the outer edges of A and B but in neither.
    const Point points[] = {
        {110, 110, 0xFFFF0000u},  // A alone
        {150, 150, 0xFFFF0000u},  // A beneath the window that was not chosen
        {250, 250, 0xFF00FF00u},  // B over A
        {390, 390, 0xFF00FF00u},  // B alone
        {60, 60, 0u},             // nothing chosen here
        {350, 120, 0u},
    };
    for (const Point& p : points) {
        SCOPED_TRACE(::testing::Message() << p.x << "," << p.y);
        EXPECT_EQ(at(pixels, area, p.x, p.y), p.pixel);
    }
}

TEST_P(ScreenSourceConformanceTest, DesktopShowsTheScreenAndRepaintsHiddenWindowsFromTheChosenOnes) {
    const uint32_t a = scene->add({{100, 100, 300, 300}, 0xFF0000, "A", "App", 0, {}});
    const uint32_t own = scene->add({{150, 150, 250, 250}, 0x00FF00, "Own", "Self", 0, {}});
    const uint32_t other = scene->add({{500, 100, 600, 200}, 0x0000FF, "Other", "Other", 0, {}});
    const Rect area{0, 0, 1024, 768};
    // Nothing is hidden yet, so Own shows although it is not among the chosen windows: for a
    // desktop capture these serve only to repaint hidden places.
    const auto shown = capture({area, {a, other}, true, {}});
    EXPECT_EQ(at(shown, area, 160, 160), 0xFF00FF00u);
    EXPECT_EQ(at(shown, area, 550, 150), 0xFF0000FFu);
    const auto hidden = capture({area, {a, other}, true, {own}});
    EXPECT_EQ(at(hidden, area, 160, 160), 0xFFFF0000u);  // A, beneath the hidden window
    EXPECT_EQ(at(hidden, area, 550, 150), 0xFF0000FFu);
    // A desktop capture has to be opaque in each pixel, the repainted places included.
    for (const uint32_t p : hidden) ASSERT_EQ(p >> 24, 0xFFu);
    // A change after the first capture shows in the next one.
    scene->recolour(other, 0xFFFF00);
    EXPECT_EQ(at(capture({area, {a, other}, true, {own}}), area, 550, 150), 0xFFFFFF00u);
}

TEST_P(ScreenSourceConformanceTest, ListsMonitorsPrimaryFirstWithTheirNames) {
    // Without this wrapper a failed assertion inside splitMonitors() would end only that function,
    // and the test would go on with the old monitors.
    ASSERT_NO_FATAL_FAILURE(scene->splitMonitors());
    const auto monitors = scene->source().monitors();
    ASSERT_EQ(monitors.size(), 2u);
    EXPECT_EQ(monitors[0].name, kDisplayName);
    // The extra parentheses keep the macro from splitting the braces at their commas.
    EXPECT_EQ(monitors[0].rect, (Rect{512, 0, 1024, 768}));
    EXPECT_EQ(monitors[1].name, "Monitor");
    EXPECT_EQ(monitors[1].rect, (Rect{0, 0, 512, 768}));
}

TEST_P(ScreenSourceConformanceTest, ReportsThePointerAndANewShape) {
    scene->movePointer(321, 123);
    EXPECT_EQ(scene->source().cursorPosition(), std::make_pair(321, 123));
    const auto before = scene->source().cursorImage();
    // Fatal, because the serial is read through this optional further down.
    ASSERT_TRUE(before);
    scene->changeCursor(12, 20);
    const auto after = scene->source().cursorImage();
    ASSERT_TRUE(after);
    EXPECT_NE(after->serial, before->serial);
    EXPECT_EQ(after->width, 12);
    EXPECT_EQ(after->height, 20);
    EXPECT_EQ(after->hotX, 1);
    EXPECT_EQ(after->hotY, 2);
    EXPECT_EQ(after->argb[0], 0xFFFFFFFFu);

    // The PNG of a crop of it reads back at the size asked for.
    const auto png = encodeCursorPng(*after, 12, 18);
    ASSERT_FALSE(png.empty());
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    ASSERT_TRUE(gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr));
    // Closing tells the loader that the data is complete; it fails if the PNG was cut short.
    ASSERT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
    // The loader owns this pixbuf, so it is not released separately and must not be used after the
    // loader's unref at the end.
    GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(gdk_pixbuf_get_width(decoded), 12);
    EXPECT_EQ(gdk_pixbuf_get_height(decoded), 18);
    const guchar* first = gdk_pixbuf_get_pixels(decoded);
    // The pixbuf's bytes run red, green, blue, alpha, so these two check that the first pixel is
    // white in red and opaque.
    EXPECT_EQ(first[0], 0xFF);
    EXPECT_EQ(first[3], 0xFF);
    g_object_unref(loader);
}

// The backend's name becomes the last part of each test's name, so one backend can be picked with
// a filter.
INSTANTIATE_TEST_SUITE_P(Backends, ScreenSourceConformanceTest, ::testing::ValuesIn(kBackends),
                         [](const ::testing::TestParamInfo<Backend>& info) { return std::string(info.param.name); });

// An area reaching past the screen's corner: the screen's part as shown, opaque black beyond it.
TEST(X11ScreenSourceTest, AnAreaPastTheScreenIsOpaqueBlackBeyondIt) {
    X11Scene scene;
    std::string error;
    ASSERT_TRUE(scene.start(&error)) << error;
    scene.add({{900, 650, 1024, 768}, 0x123456, "Corner", "App", 0, {}});
    // The area is 140 by 100. On a screen of 1024 by 768, its last 76 columns and last 32 rows lie
    // outside.
    const Rect area{960, 700, 1100, 800};
    std::vector<uint32_t> pixels(size_t(area.width()) * area.height(), 0xDEADBEEFu);
    ASSERT_TRUE(
        scene.source().compose({area, {}, true, {}}, reinterpret_cast<uint8_t*>(pixels.data()), area.width() * 4));
    const auto at = [&](int32_t x, int32_t y) { return pixels[size_t(y - area.top) * area.width() + (x - area.left)]; };
    EXPECT_EQ(at(1000, 750), 0xFF123456u);
    // One point to the right of the screen, one below it, and the area's last pixel, which is
    // beyond both edges.
    for (const auto& [x, y] : {std::pair{1030, 750}, {1000, 780}, {1099, 799}}) EXPECT_EQ(at(x, y), 0xFF000000u) << x;
}

// The whole screen as another client reads it, opaque.
TEST(X11ScreenSourceTest, DesktopCaptureEqualsTheRootArea) {
    X11Scene scene;
    std::string error;
    ASSERT_TRUE(scene.start(&error)) << error;
    scene.add({{100, 100, 300, 300}, 0xFF0000, "A", "App", 0, {}});
    scene.add({{600, 400, 900, 700}, 0x123456, "B", "App", 0, {}});
    Display* d = scene.display();
    // The area starts away from the screen's corner, so a mixed-up offset would show. It stays
    // within the screen, as XGetImage on a window fails for parts outside it.
    const Rect area{64, 32, 960, 736};
    std::vector<uint32_t> pixels(size_t(area.width()) * area.height());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);  // the second reads only what changed
        ASSERT_TRUE(
            scene.source().compose({area, {}, true, {}}, reinterpret_cast<uint8_t*>(pixels.data()), area.width() * 4));
        // Reading the root window includes the visible windows on it, which makes this an
        // independent view of the same screen.
        XImage* root = XGetImage(d, DefaultRootWindow(d), area.left, area.top, unsigned(area.width()),
                                 unsigned(area.height()), AllPlanes, ZPixmap);
        ASSERT_TRUE(root);
        size_t differing = 0;
        for (int32_t y = 0; y < area.height(); ++y) {
            for (int32_t x = 0; x < area.width(); ++x) {
                // The top byte carries no colour here, so it is masked off and set to opaque, as
                // the capture is expected to have it.
                const uint32_t expected = uint32_t(XGetPixel(root, x, y) & 0xFFFFFF) | 0xFF000000u;
                // Differences are counted and checked once, since the area has 896 * 704 = 630784
                // pixels and a check on each could flood the output.
                if (pixels[size_t(y) * area.width() + x] != expected) ++differing;
            }
        }
        XDestroyImage(root);
        EXPECT_EQ(differing, 0u);
        // Added after the comparison, so the second round has something new to pick up. C lies
        // partly over B, between x 600 and 700 and y 400 and 420.
        scene.add({{150, 380, 700, 420}, 0x00FFFF, "C", "App", 0, {}});
    }
}

}  // namespace
}  // namespace cvn::screencapture
