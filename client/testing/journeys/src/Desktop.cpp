/*
 * Runs a virtual X screen with a window manager and a sound server, then works it as a person
 * would, through synthetic pointer and key events, window queries, screen grabs and recordings.
 * start comes first, since the rest needs the screen and the sound server it brings up. A test
 * then finds a window, raises it, and clicks at screen coordinates. Screen operations open their
 * own short-lived X connection, so what they share is the X server's state: stacking, focus,
 * pointer position. The free functions at the end turn recorded samples and grabbed pixels into
 * numbers a test can compare.
 */
#include "cvn_journeys/Desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <thread>
#include <utility>

namespace cvn::journeys {

namespace {

// Xlib ignores the returned value. What matters is that the handler returns at all: the failed
// call then reports failure to its caller, where the default handler would end the process.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

// A program may close a window between the list's answer and a question about it: the walk skips that window
// rather than Xlib's own handler ending the test.
class XConnection {
public:
    // The error handler belongs to the whole process, not to this connection, so the previous one
    // is kept and put back. Nested connections must therefore end in reverse order, as scoped
    // objects do.
    explicit XConnection(const std::string& name)
        : m_display(XOpenDisplay(name.c_str())), m_previous(XSetErrorHandler(&ignoreXError)) {}
    // Closing flushes the last requests and can still bring in their errors, so the display closes
    // before the earlier handler returns.
    ~XConnection() {
        if (m_display) XCloseDisplay(m_display);
        XSetErrorHandler(m_previous);
    }
    // A copy would close the same display twice and restore the handler out of turn.
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;
    Display* get() const { return m_display; }
    explicit operator bool() const { return m_display != nullptr; }

private:
    Display* m_display;
    XErrorHandler m_previous;
};

// A property of 32-bit items (a window list, a process id).
std::vector<unsigned long> cardinals(Display* display, Window window, const char* name, Atom type) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;
    // The length is counted in 32-bit units, so at most 4096 items are read. A property that is
    // missing or of another type still answers Success, but with no items, and the result is then
    // empty.
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 4096, False, type, &actual, &format,
                           &count, &after, &data) == Success &&
        data != nullptr && format == 32) {
        // Xlib hands out 32-bit items as an array of C longs, eight bytes each on 64-bit Linux.
        // Reading them as uint32_t would give every other value as padding.
        const auto* values = reinterpret_cast<unsigned long*>(data);
        items.assign(values, values + count);
    }
    if (data) XFree(data);
    return items;
}

// Returns an empty string when the window has no such name. The 1024 units are four bytes each, so
// a title is cut after 4096 bytes.
std::string title(Display* display, Window window) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(display, "UTF8_STRING", False), &actual, &format, &count, &after,
                           &data) == Success &&
        data != nullptr)
        text.assign(reinterpret_cast<char*>(data), count);
    if (data) XFree(data);
    return text;
}

// Goes from key name to symbol to the physical key. An unknown name, or a symbol the keyboard map
// lacks, gives code 0: nothing is sent and the result is false. The key carries no shift state, so
// "at" without Shift held types whatever that key gives unshifted.
bool pressKey(Display* display, const std::string& keysym, bool down) {
    const KeySym sym = XStringToKeysym(keysym.c_str());
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
    if (code == 0) return false;
    XTestFakeKeyEvent(display, code, down ? True : False, 0);
    XSync(display, False);
    return true;
}

void pause(int ms) { std::this_thread::sleep_for(Millis(ms)); }

}  // namespace

// Tests the condition before looking at the clock, so it runs at least once even with a bound of
// zero. A slow condition is not interrupted and can overrun the bound.
bool waitUntil(const std::function<bool()>& condition, Millis bound, Millis period) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    // A second limit beside the clock: 1000 ms at a 200 ms period gives 6, hence at most 7 tests.
    // The max keeps a zero period from dividing by zero.
    const long rounds = bound.count() / std::max<long>(1, period.count()) + 1;
    for (long round = 0; round <= rounds; ++round) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(period);
    }
    return false;
}

Desktop::Desktop(std::filesystem::path output, std::string screenSize)
    : m_output(std::move(output)), m_xvfb(std::move(screenSize)) {}

// The body runs before the members are destroyed, so openbox is asked to end while its screen
// still exists.
Desktop::~Desktop() { m_windowManager.stop(SIGTERM); }

// The order matters: the folder must exist for openbox's log, and openbox needs the screen's
// display name. The first step that fails ends the start with its reason in error.
bool Desktop::start(std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(m_output, ec);
    if (!m_xvfb.start(error)) return false;
    if (!testing::onPath("openbox")) {
        *error = "openbox is not installed (tools/deps.txt)";
        return false;
    }
    if (!m_windowManager.start({"openbox", "--sm-disable"}, (m_output / "openbox.log").string(),
                               {"DISPLAY=" + display()})) {
        *error = "openbox could not be started";
        return false;
    }
    // The window manager is there once it names its check window on the root.
    const bool managed = waitUntil(
        [this] {
            XConnection x(display());
            return x && !cardinals(x.get(), DefaultRootWindow(x.get()), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty();
        },
        Millis(20000));
    if (!managed) {
        // Whether it went or hung, and what it said, so that a failed desk can be told apart after its folder goes.
        const bool alive = m_windowManager.running();
        *error = "openbox did not manage the screen " + display() + " within 20 s (" +
                 (alive ? std::string("still running")
                        : "exited, status " + std::to_string(m_windowManager.wait(Millis(0)))) +
                 "; its log: " + testing::readFile((m_output / "openbox.log").string()) + ")";
        return false;
    }
    return m_sound.start("", error);
}

// Makes the two devices and returns the environment that has a PulseAudio program use them by
// default, so it must be passed when the program starts. The tone loses its fraction: 440.7 plays
// as 440, and that is the value to listen for.
std::vector<std::string> Desktop::seat(const std::string& name, double toneHz) {
    m_sound.loadNullSink(name + "_speaker");
    m_sound.loadToneSource(name + "_microphone", int(toneHz));
    return {"PULSE_SERVER=" + m_sound.server(), "PULSE_SINK=" + name + "_speaker",
            "PULSE_SOURCE=" + name + "_microphone"};
}

// This microphone is silent until something plays into the "_mouth" sink. For "ann", sound played
// to ann_mouth comes out of its monitor and is heard from ann_microphone.
std::vector<std::string> Desktop::seat(const std::string& name) {
    m_sound.loadNullSink(name + "_speaker");
    // Named apart: a program can choose its microphone by the name it shows.
    m_sound.loadModule("module-null-sink sink_name=" + name +
                       "_mouth rate=48000 channels=1 sink_properties=\"device.description='Mouth of " + name + "'\"");
    // The remapped source needs its master, so the mouth is loaded first. The inner quotes keep a
    // description with spaces as one value.
    m_sound.loadModule("module-remap-source master=" + name + "_mouth.monitor source_name=" + name +
                       "_microphone source_properties=\"device.description='Microphone of " + name + "'\"");
    return {"PULSE_SERVER=" + m_sound.server(), "PULSE_SINK=" + name + "_speaker",
            "PULSE_SOURCE=" + name + "_microphone"};
}

// Gives the tone's share, 0 to 1, of what was played to that seat's speaker during the span. The
// 16000 is the sample rate toneShare assumes, so only tones below 8000 Hz can be told apart.
double Desktop::heard(const std::string& name, double toneHz, Millis span) {
    return toneShare(m_sound.record(name + "_speaker", span), toneHz, 16000);
}

// Reads the window manager's own list, so menus, which it does not manage, are missing here and
// have menus() instead. A pid of zero or less lists the windows of all programs.
std::vector<ShownWindow> Desktop::windows(pid_t pid) {
    std::vector<ShownWindow> shown;
    XConnection x(display());
    if (!x) return shown;
    Display* d = x.get();
    const Window root = DefaultRootWindow(d);
    for (const unsigned long id : cardinals(d, root, "_NET_CLIENT_LIST", XA_WINDOW)) {
        XWindowAttributes attributes{};
        // Fails for a window closed since the list was read, and skips those not on screen, such
        // as minimised ones.
        if (!XGetWindowAttributes(d, Window(id), &attributes) || attributes.map_state != IsViewable) continue;
        const auto pids = cardinals(d, Window(id), "_NET_WM_PID", XA_CARDINAL);
        ShownWindow w;
        w.id = id;
        // A window that names no process gets -1. It is left out when a pid is asked for, yet
        // current() still finds it, because -1 asks for all windows.
        w.pid = pids.empty() ? -1 : pid_t(pids[0]);
        if (pid > 0 && w.pid != pid) continue;
        w.title = title(d, Window(id));
        Window child = 0;
        // A managed window usually sits inside a frame, and its own x and y count from that frame.
        // Translating its corner to the root gives the screen position that clicks need.
        XTranslateCoordinates(d, Window(id), root, 0, 0, &w.x, &w.y, &child);
        w.width = attributes.width;
        w.height = attributes.height;
        shown.push_back(std::move(w));
    }
    return shown;
}

std::vector<ShownWindow> Desktop::menus(pid_t pid) {
    std::vector<ShownWindow> open;
    XConnection x(display());
    if (!x) return open;
    Display* d = x.get();
    const Window root = DefaultRootWindow(d);
    // Atom numbers differ from server to server, so they are looked up on this connection.
    const std::set<Atom> menuTypes = {XInternAtom(d, "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", False),
                                      XInternAtom(d, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False),
                                      XInternAtom(d, "_NET_WM_WINDOW_TYPE_MENU", False)};
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, root, &rootReturn, &parent, &children, &count)) return open;
    // The root's children come in stacking order, bottom first.
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        // Override-redirect marks windows that place themselves without the window manager, as
        // menus do.
        if (!XGetWindowAttributes(d, children[i], &attributes) || attributes.map_state != IsViewable ||
            !attributes.override_redirect)
            continue;
        const auto pids = cardinals(d, children[i], "_NET_WM_PID", XA_CARDINAL);
        if (pids.empty() || pid_t(pids[0]) != pid) continue;
        const auto types = cardinals(d, children[i], "_NET_WM_WINDOW_TYPE", XA_ATOM);
        // A window may list several types in order of preference; the first one decides.
        if (types.empty() || !menuTypes.count(Atom(types[0]))) continue;
        ShownWindow w;
        w.id = children[i];
        w.pid = pid;
        // These are direct children of the root, so their position is already the screen's and
        // needs no translation. The title stays empty.
        w.x = attributes.x;
        w.y = attributes.y;
        w.width = attributes.width;
        w.height = attributes.height;
        open.push_back(std::move(w));
    }
    if (children) XFree(children);
    return open;
}

// Looks the window up again by id for its present place and size, since one program can have
// several windows. Gives nullopt once it is closed or hidden.
std::optional<ShownWindow> Desktop::current(const ShownWindow& window) {
    for (const ShownWindow& w : windows(window.pid))
        if (w.id == window.id) return w;
    return std::nullopt;
}

// Matches any part of the title, so an empty text takes the first window listed. The window is
// returned as it stood when found; one that moves later needs current().
std::optional<ShownWindow> Desktop::waitForWindow(pid_t pid, const std::string& text, Millis bound) {
    std::optional<ShownWindow> found;
    waitUntil(
        [&] {
            for (const ShownWindow& w : windows(pid))
                if (w.title.find(text) != std::string::npos) {
                    found = w;
                    return true;
                }
            return false;
        },
        bound, Millis(200));
    return found;
}

// Gives entries like [pid 12 "Title" 10,30 1024x768]. A screen that cannot be opened also reads as
// "no windows".
std::string Desktop::describeWindows() {
    std::string text;
    for (const ShownWindow& w : windows())
        text += "[pid " + std::to_string(w.pid) + " \"" + w.title + "\" " + std::to_string(w.x) + "," +
                std::to_string(w.y) + " " + std::to_string(w.width) + "x" + std::to_string(w.height) + "] ";
    return text.empty() ? "no windows" : text;
}

// Asks the window manager through a message to the root window. True means the request was sent,
// not that the window is already in front.
bool Desktop::activate(const ShownWindow& window) {
    XConnection x(display());
    if (!x) return false;
    Display* d = x.get();
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = Window(window.id);
    event.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // from a pager: the window manager obeys at once
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(d, False);
    return true;
}

// The window manager receives this request and decides the final place, so read the position back
// with current() before clicking.
bool Desktop::move(const ShownWindow& window, int px, int py) {
    XConnection x(display());
    if (!x) return false;
    XMoveWindow(x.get(), Window(window.id), px, py);
    XSync(x.get(), False);
    return true;
}

bool Desktop::resize(const ShownWindow& window, int width, int height) {
    XConnection x(display());
    // A negative size would turn into a huge unsigned one, and the server's refusal of zero would
    // go unseen, because X errors are ignored here.
    if (!x || width <= 0 || height <= 0) return false;
    XResizeWindow(x.get(), Window(window.id), unsigned(width), unsigned(height));
    XSync(x.get(), False);
    return true;
}

bool Desktop::moveTo(int px, int py) {
    XConnection x(display());
    if (!x) return false;
    XTestFakeMotionEvent(x.get(), -1, px, py, 0);
    XSync(x.get(), False);
    return true;
}

// Takes screen coordinates, so the caller adds the window's corner: a spot at 542,541 in a window
// at 10,30 is clicked at 552,571. The press goes to whatever lies under the pointer then, so the
// window must be in front.
bool Desktop::click(int px, int py, int button) {
    XConnection x(display());
    if (!x) return false;
    XTestFakeMotionEvent(x.get(), -1, px, py, 0);
    XSync(x.get(), False);
    // The page sees the pointer arrive before the press, and a press and release a moment apart, as a hand makes.
    pause(120);
    XTestFakeButtonEvent(x.get(), unsigned(button), True, 0);
    XSync(x.get(), False);
    pause(60);
    XTestFakeButtonEvent(x.get(), unsigned(button), False, 0);
    XSync(x.get(), False);
    return true;
}

bool Desktop::drag(int fromX, int fromY, int toX, int toY, int steps, int button) {
    XConnection x(display());
    // The step count divides the path below, so it must be at least 1.
    if (!x || steps < 1) return false;
    XTestFakeMotionEvent(x.get(), -1, fromX, fromY, 0);
    XSync(x.get(), False);
    pause(120);
    XTestFakeButtonEvent(x.get(), unsigned(button), True, 0);
    XSync(x.get(), False);
    // A hand's pace: the page sees every step as its own motion.
    for (int i = 1; i <= steps; ++i) {
        pause(25);
        // Multiplying before dividing keeps the path even and ends it exactly on the target: from
        // 100 to 200 in 3 steps gives 133, 166 and 200.
        XTestFakeMotionEvent(x.get(), -1, fromX + (toX - fromX) * i / steps, fromY + (toY - fromY) * i / steps, 0);
        XSync(x.get(), False);
    }
    pause(60);
    XTestFakeButtonEvent(x.get(), unsigned(button), False, 0);
    XSync(x.get(), False);
    return true;
}

// The event goes to the window with the focus. The result speaks for the key alone; a modifier
// that could not be pressed is passed over.
bool Desktop::key(const std::string& keysym, const std::vector<std::string>& modifiers) {
    XConnection x(display());
    if (!x) return false;
    for (const std::string& m : modifiers) pressKey(x.get(), m, true);
    const bool pressed = pressKey(x.get(), keysym, true);
    pause(30);
    if (pressed) pressKey(x.get(), keysym, false);
    // Released in reverse order, and also when the key itself failed: a modifier left down would
    // change every later key and click.
    for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) pressKey(x.get(), *m, false);
    return pressed;
}

// Letters and digits are their own key names; the punctuation needs the table. A character with no
// key name, such as a bracket or a byte of a non-ASCII letter, ends the typing with false, and
// what came before it stays typed.
bool Desktop::type(const std::string& text) {
    static const std::pair<char, const char*> named[] = {
        {' ', "space"}, {'@', "at"},       {'.', "period"},     {'-', "minus"},      {'_', "underscore"},
        {'/', "slash"}, {':', "colon"},    {'!', "exclam"},     {'#', "numbersign"}, {'+', "plus"},
        {'=', "equal"}, {'?', "question"}, {'&', "ampersand"},  {'%', "percent"},    {'*', "asterisk"},
        {',', "comma"}, {'$', "dollar"},   {'~', "asciitilde"}, {'^', "asciicircum"}};
    for (const char c : text) {
        std::string sym(1, c);
        for (const auto& [ch, name] : named)
            if (ch == c) sym = name;
        // These are the characters that need Shift on a US keyboard. "A" is sent as Shift with a,
        // "@" as Shift with the key that carries it.
        const bool shifted = (c >= 'A' && c <= 'Z') || std::string("@_:!#+?&%*$~^").find(c) != std::string::npos;
        std::string base = sym;
        if (c >= 'A' && c <= 'Z') base = std::string(1, char(c - 'A' + 'a'));
        if (!key(base, shifted ? std::vector<std::string>{"Shift_L"} : std::vector<std::string>{})) return false;
        pause(15);
    }
    return true;
}

// X keeps no clipboard text itself: the program that owns the clipboard is asked to write it into
// a property of our window, then tells us by an event.
std::optional<std::string> Desktop::clipboardText(Millis bound) {
    XConnection x(display());
    if (!x) return std::nullopt;
    Display* d = x.get();
    // Never shown; it exists only to receive the answer.
    const Window requestor = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    const Atom property = XInternAtom(d, "CVN_JOURNEY_CLIPBOARD", False);
    XConvertSelection(d, clipboard, utf8, property, requestor, CurrentTime);
    XFlush(d);
    std::optional<std::string> text;
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!text && std::chrono::steady_clock::now() < end) {
        XEvent event;
        // This check does not block, so the bound holds even when the owner never answers.
        if (!XCheckTypedWindowEvent(d, requestor, SelectionNotify, &event)) {
            pause(20);
            continue;
        }
        if (event.xselection.property == None) break;  // nobody owns the clipboard, or it has no text
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // Reads at most 65536 units of four bytes, 262144 bytes, and cuts longer text there. Text
        // has format 8; an answer of another format, such as the start of a transfer in pieces,
        // gives nullopt. An empty text gives an empty string instead.
        if (XGetWindowProperty(d, requestor, property, 0, 1 << 16, True, AnyPropertyType, &type, &format, &count,
                               &after, &data) == Success &&
            format == 8) {
            text = std::string(reinterpret_cast<const char*>(data), count);
        }
        if (data) XFree(data);
        break;
    }
    XDestroyWindow(d, requestor);
    return text;
}

Picture Desktop::grab(int px, int py, int width, int height) {
    Picture picture;
    XConnection x(display());
    if (!x) return picture;
    Display* d = x.get();
    // A width or height of zero or less means the whole screen, whatever the given corner.
    if (width <= 0 || height <= 0) {
        px = py = 0;
        width = DisplayWidth(d, DefaultScreen(d));
        height = DisplayHeight(d, DefaultScreen(d));
    }
    // An area reaching past the screen's edge is refused by the server, which gives null here and
    // a picture without pixels.
    XImage* image = XGetImage(d, DefaultRootWindow(d), px, py, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (image == nullptr) return picture;
    picture.width = width;
    picture.height = height;
    picture.rgb.resize(size_t(width) * size_t(height) * 3);
    uint8_t* out = picture.rgb.data();
    // The usual 32-bit little-endian screen is read straight from its rows: a call and an accessor per pixel took some
    // 6 % of a journey's CPU in the unoptimised tree, which grabs the screen at every poll and shot.
    const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst;
    for (int row = 0; row < height; ++row) {
        if (direct) {
            // Rows may be padded, so each one starts from bytes_per_line rather than where the
            // last one ended.
            const auto* in =
                reinterpret_cast<const uint8_t*>(image->data) + size_t(row) * size_t(image->bytes_per_line);
            for (int column = 0; column < width; ++column, in += 4, out += 3) {
                // Little-endian memory holds blue, green, red and an unused byte: pixel 0x336699
                // lies as 99 66 33 00 and is written out as 33 66 99.
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            }
        } else {
            for (int column = 0; column < width; ++column, out += 3) {
                const unsigned long p = XGetPixel(image, column, row);
                out[0] = uint8_t((p >> 16) & 0xff);
                out[1] = uint8_t((p >> 8) & 0xff);
                out[2] = uint8_t(p & 0xff);
            }
        }
    }
    XDestroyImage(image);
    return picture;
}

// Returns the written file's path, or an empty string when the grab or the save failed. A name
// used twice replaces the earlier picture.
std::string Desktop::screenshot(const std::string& name) {
    Picture picture = grab();
    if (picture.width == 0) return {};
    // The pixbuf borrows the picture's bytes without copying them, so the picture must outlive it.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(picture.rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, picture.width,
                                                 picture.height, picture.width * 3, nullptr, nullptr);
    if (pixbuf == nullptr) return {};
    const std::string path = (m_output / (name + ".png")).string();
    GError* failure = nullptr;
    const bool saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", &failure, nullptr);
    if (failure) g_error_free(failure);
    g_object_unref(pixbuf);
    return saved ? path : std::string();
}

// Uses the Goertzel recurrence, which measures one frequency without a full transform. The result
// is that tone's share of all the energy, whatever the loudness: a pure tone gives about 1, two
// equally loud tones about 0.5 each. Longer recordings separate close tones better, about 1 Hz
// apart for one second.
double toneShare(const std::vector<int16_t>& samples, double hz, int rate) {
    if (samples.empty()) return 0;
    const double w = 2 * M_PI * hz / rate;
    const double coefficient = 2 * std::cos(w);
    double s1 = 0, s2 = 0, energy = 0;
    for (const int16_t sample : samples) {
        const double v = sample / 32768.0;
        energy += v * v;
        const double s0 = v + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // A mean square below one millionth, roughly a level of 33 out of 32768, counts as silence.
    // This also keeps the division below from a zero energy.
    if (energy < 1e-6 * double(samples.size())) return 0;
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    // A pure tone of N samples puts N/2 of its energy's N... into the bin: power = energy * N / 2.
    return std::min(1.0, power / (energy * double(samples.size()) / 2));
}

// Every channel must be within the tolerance, ends included: red 200 with tolerance 10 accepts 190
// to 210.
int pixelsNear(const Picture& picture, int r, int g, int b, int tolerance) {
    int count = 0;
    for (size_t i = 0; i + 2 < picture.rgb.size(); i += 3)
        count += std::abs(picture.rgb[i] - r) <= tolerance && std::abs(picture.rgb[i + 1] - g) <= tolerance &&
                         std::abs(picture.rgb[i + 2] - b) <= tolerance
                     ? 1
                     : 0;
    return count;
}

// Counts pixels whose three channels add up to more than 60, so 20,20,20 is still dark and
// 21,20,20 is lit.
int litPixels(const Picture& picture) {
    int lit = 0;
    for (size_t i = 0; i + 2 < picture.rgb.size(); i += 3)
        lit += (picture.rgb[i] + picture.rgb[i + 1] + picture.rgb[i + 2]) > 60 ? 1 : 0;
    return lit;
}

// Keeps the top four bits of each channel, so at most 4096 colours are told apart and slight
// shading mostly does not count. 200,100,50 becomes 12,6,3; a red of 207 falls in with 200, while
// 208 is a new colour.
int colourCount(const Picture& picture) {
    std::set<int> colours;
    for (size_t i = 0; i + 2 < picture.rgb.size(); i += 3)
        colours.insert((picture.rgb[i] >> 4) << 8 | (picture.rgb[i + 1] >> 4) << 4 | (picture.rgb[i + 2] >> 4));
    return int(colours.size());
}

}  // namespace cvn::journeys
