/*
 * Reads windows, monitors, pixels and the pointer from an X server over a connection of its own.
 * openX11 checks the extensions and builds the source, whose constructor redirects the top-level
 * windows and starts damage tracking. Listing windows also fills a cache of frame, bounds and
 * depth, which compose uses to paint windows without asking the server again. Desktop captures
 * start from a kept image of the root window that is refreshed from the damage, and hidden windows
 * are then cleared and repainted. Listing, monitor, compose and active-window calls each run
 * inside one error trap, and the private helpers rely on their caller's.
 */
#include "cvn_platform_screencapture/ScreenSource.h"

#include "cvn_platform_screencapture/WindowProperties.h"

#include "cvn_platform_cholders/X11.h"

#include "cvn_platform_threadsafety/ThreadSafety.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

namespace cvn::screencapture {
namespace {

using cholders::XDisplayPtr;
using cholders::XFreePtr;
using cholders::XImagePtr;

// Errors of requests on our connection are expected (windows vanish between two requests) and only counted; the
// handler is process-wide, so errors of other connections go to the handler that was there before.
Utils::Mutex g_trapMutex;
Display* g_trapDisplay GUARDED_BY(g_trapMutex) = nullptr;
int g_trapErrors GUARDED_BY(g_trapMutex) = 0;
XErrorHandler g_previousHandler GUARDED_BY(g_trapMutex) = nullptr;

// Xlib calls it only within a trapped batch, whose trap holds the lock.
int onXError(Display* display, XErrorEvent* event) REQUIRES(g_trapMutex) {
    if (display == g_trapDisplay) {
        ++g_trapErrors;
        return 0;
    }
    return g_previousHandler ? g_previousHandler(display, event) : 0;
}

// Holds the handler for a batch of requests; synced before it is given back, so that every error of the batch
// has arrived.
class SCOPED_CAPABILITY ErrorTrap {
public:
    explicit ErrorTrap(Display* display) ACQUIRE(g_trapMutex) : m_display(display) {
        g_trapMutex.lock();
        g_trapDisplay = display;
        g_trapErrors = 0;
        // Installed only once the lock is held and the display is set, so the handler never sees
        // half-written state.
        g_previousHandler = XSetErrorHandler(&onXError);
    }
    ~ErrorTrap() RELEASE() {
        XSync(m_display, False);
        XSetErrorHandler(g_previousHandler);
        g_trapDisplay = nullptr;
        g_trapMutex.unlock();
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;
    // Syncs and tells whether any request since the last look failed.
    bool failed() REQUIRES(g_trapMutex) {
        XSync(m_display, False);
        // The count is reset on each look, so the next call reports only errors that came after
        // this one.
        return std::exchange(g_trapErrors, 0) != 0;
    }

private:
    Display* m_display;
};

struct Property {
    XFreePtr<unsigned char> data;
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
};

// Longest property read, in 32-bit units: a window title or a list is far shorter; larger ones are cut.
constexpr long kMaxPropertyLongs = 16384;

// Gives an empty Property when the request fails or the property is missing. One of another type
// than asked for arrives with no items, so callers must go by the items.
Property getProperty(Display* display, Window window, Atom name, Atom type) {
    Property p;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, name, 0, kMaxPropertyLongs, False, type, &p.type, &p.format, &p.items,
                           &after, &data) != Success)
        return {};
    p.data.reset(data);
    if (!p.data || p.type == None) return {};
    return p;
}

// Format-32 items come as longs whatever their size on the wire.
std::vector<unsigned long> longs(const Property& p) {
    // Any other format would be misread by the cast below, as a client may store whatever it likes
    // under the name.
    if (!p.data || p.format != 32) return {};
    const auto* v = reinterpret_cast<const unsigned long*>(p.data.get());
    return {v, v + p.items};
}

// Zero for any format but 8, which makes the text readers return an empty string instead of
// reading numbers as text.
size_t byteCount(const Property& p) { return p.format == 8 ? p.items : 0; }

std::string executablePath(uint32_t pid) {
    if (pid == 0) return {};
    char buf[4096];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
    if (n <= 0) return {};
    // readlink adds no terminating NUL, so the length has to come from its result.
    return std::string(buf, size_t(n));
}

// The names of an atom list, as long as the object lives.
struct AtomNames {
    // The views point into the strings Xlib allocated, so they must not outlive this object. If
    // the request fails the views stay empty, while the destructor still frees those names that
    // did arrive; the null fill makes that possible.
    AtomNames(Display* d, const std::vector<unsigned long>& list) {
        std::vector<Atom> atoms(list.begin(), list.end());
        names.assign(atoms.size(), nullptr);
        if (!atoms.empty() && XGetAtomNames(d, atoms.data(), int(atoms.size()), names.data())) {
            for (char* n : names) views.emplace_back(n ? n : "");
        }
    }
    ~AtomNames() {
        for (char* n : names) {
            if (n) XFree(n);
        }
    }
    AtomNames(const AtomNames&) = delete;
    AtomNames& operator=(const AtomNames&) = delete;

    std::vector<char*> names;
    std::vector<std::string_view> views;
};

// The X11 implementation. The redirection, the damage object and the root image live as long as
// the object and are given back in its destructor.
class X11ScreenSource final : public ScreenSource {
public:
    X11ScreenSource(XDisplayPtr display, bool shm) : m_display(std::move(display)), m_useShm(shm) {
        Display* d = m_display.get();
        m_root = DefaultRootWindow(d);
        const char* names[] = {
            "_NET_CLIENT_LIST_STACKING", "WM_STATE", "_NET_WM_PID",   "_NET_WM_NAME",       "UTF8_STRING",
            "_NET_WM_WINDOW_TYPE",       "EDID",     "_NET_WM_STATE", "_NET_ACTIVE_WINDOW", "_CVN_CAPTURE_HIDDEN"};
        // The indexes below follow the order of names, so an entry added in the middle shifts all
        // assignments after it. Passing False creates atoms that do not exist yet, so each one is
        // usable before any client has set it.
        Atom atoms[std::size(names)];
        XInternAtoms(d, const_cast<char**>(names), int(std::size(names)), False, atoms);
        m_stacking = atoms[0], m_wmState = atoms[1], m_pid = atoms[2], m_netName = atoms[3], m_utf8 = atoms[4];
        m_type = atoms[5], m_edid = atoms[6], m_state = atoms[7], m_active = atoms[8], m_captureHidden = atoms[9];
        // Every top-level window keeps its pixels off screen, so a covered window can still be read; the server
        // shows them as before.
        XCompositeRedirectSubwindows(d, m_root, CompositeRedirectAutomatic);
        // The server adds up the changed area of the root in this object until it is subtracted.
        // Creating it before the first read of the screen means that no change after that read is
        // missed.
        m_damage = XDamageCreate(d, m_root, XDamageReportNonEmpty);
        XSync(d, False);
    }

    // The display member is closed only after this body has run, so these requests still have a
    // connection.
    ~X11ScreenSource() override {
        Display* d = m_display.get();
        releaseRootImage();
        XDamageDestroy(d, m_damage);
        XCompositeUnredirectSubwindows(d, m_root, CompositeRedirectAutomatic);
        XSync(d, False);
    }

    std::vector<WindowInfo> windows() override {
        Display* d = m_display.get();
        ErrorTrap trap(d);
        // The cache is rebuilt with each listing, so bounds and frames used by later captures are
        // those of the latest call.
        m_known.clear();
        std::vector<Window> clients;  // bottom to top
        const Property stack = getProperty(d, m_root, m_stacking, XA_WINDOW);
        for (unsigned long w : longs(stack)) clients.push_back(Window(w));
        // Without a window manager that keeps the stacking list, the windows are taken from the
        // tree of the root instead.
        if (clients.empty()) clients = clientsFromTree();
        std::vector<WindowInfo> out;
        // Walked backwards, as the list runs bottom to top and callers expect the front window
        // first.
        for (auto it = clients.rbegin(); it != clients.rend(); ++it) {
            WindowInfo info;
            // A window that vanished since the list was read, or that has no pixels, is left out.
            if (describe(*it, info)) out.push_back(std::move(info));
        }
        return out;
    }

    std::vector<MonitorDesc> monitors() override {
        Display* d = m_display.get();
        ErrorTrap trap(d);
        std::vector<MonitorDesc> out;
        int count = 0;
        // True asks for active monitors only.
        XRRMonitorInfo* list = XRRGetMonitors(d, m_root, True, &count);
        for (int i = 0; list && i < count; ++i) {
            const XRRMonitorInfo& m = list[i];
            // Right and bottom are exclusive: a 1920 wide monitor at x = 1920 spans 1920 to 3840
            // and shares no column with its left neighbour.
            MonitorDesc desc{"Monitor", {m.x, m.y, m.x + m.width, m.y + m.height}};
            // A monitor can be driven by several outputs; the first with a readable EDID name
            // gives the name.
            for (int o = 0; o < m.noutput; ++o) {
                if (auto name = edidName(m.outputs[o])) {
                    desc.name = *name;
                    break;
                }
            }
            if (m.primary) {
                out.insert(out.begin(), std::move(desc));
            } else {
                out.push_back(std::move(desc));
            }
        }
        if (list) XRRFreeMonitors(list);
        // With no monitor reported, the whole root window stands in as a single one.
        if (out.empty()) {
            XWindowAttributes root;
            if (XGetWindowAttributes(d, m_root, &root)) out.push_back({"Monitor", {0, 0, root.width, root.height}});
        }
        return out;
    }

    bool compose(const ComposeRequest& request, uint8_t* pixels, int32_t stride) override {
        Display* d = m_display.get();
        const Rect& area = request.area;
        if (area.empty() || !pixels) return false;
        ErrorTrap trap(d);
        if (!request.desktop) {
            for (int32_t y = 0; y < area.height(); ++y)
                std::memset(pixels + size_t(y) * stride, 0, size_t(area.width()) * 4);
            // Each window is blended over the pixels already there, so the order of the request is
            // the stacking order of the result.
            for (uint32_t id : request.windows) paintWindow(id, area, area, pixels, stride);
            return true;
        }
        if (!refreshRootImage(trap)) return false;
        const Rect screen{0, 0, m_rootImage->width, m_rootImage->height};
        // For an area of {-100, 0, 700, 600} on a 1920x1080 screen the part is {0, 0, 700, 600},
        // and the leftmost 100 columns stay black. With no overlap the part is all zeros and the
        // loop below copies nothing.
        const Rect part = area.intersected(screen);
        // Off-screen parts of the area are opaque black; the screen's part is written whole below.
        if (part != area) {
            for (int32_t y = 0; y < area.height(); ++y) {
                uint8_t* row = pixels + size_t(y) * stride;
                std::memset(row, 0, size_t(area.width()) * 4);
                for (int32_t x = 0; x < area.width(); ++x) row[x * 4 + 3] = 0xFF;
            }
        }
        // The server's usual layout is already ours but for the alpha byte: whole rows are copied.
        XImage* image = m_rootImage;
        // On this layout the bytes already lie as B, G, R and a fourth byte, so only alpha has to
        // be set; other layouts go through XGetPixel for each pixel.
        const bool sameLayout = image->bits_per_pixel == 32 && image->byte_order == LSBFirst;
        for (int32_t y = part.top; y < part.bottom; ++y) {
            uint8_t* row = pixels + size_t(y - area.top) * stride;
            if (sameLayout && part.right > part.left) {
                uint8_t* out = row + size_t(part.left - area.left) * 4;
                std::memcpy(out, image->data + size_t(y) * image->bytes_per_line + size_t(part.left) * 4,
                            size_t(part.right - part.left) * 4);
                for (int32_t x = part.left; x < part.right; ++x, out += 4) out[3] = 0xFF;
            } else {
                for (int32_t x = part.left; x < part.right; ++x) {
                    const unsigned long v = XGetPixel(image, x, y);
                    uint8_t* p = row + size_t(x - area.left) * 4;
                    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = 0xFF;
                }
            }
        }
        for (uint32_t hiddenId : request.hidden) {
            const auto it = m_known.find(hiddenId);
            Rect hidden;
            // The bounds of the last listing are preferred; an id not listed then is looked up on
            // the server, and one that no longer exists is skipped.
            if (it != m_known.end()) {
                hidden = it->second.bounds;
            } else if (!frameOf(hiddenId, hidden)) {
                continue;
            }
            // Only what the window shows of itself: a frame shaped to a band hides nothing inside it.
            for (const Rect& shown : shapeOf(hiddenId, hidden)) {
                const Rect clip = shown.intersected(area);
                if (clip.empty()) continue;
                for (int32_t y = clip.top; y < clip.bottom; ++y) {
                    uint8_t* row = pixels + size_t(y - area.top) * stride;
                    for (int32_t x = clip.left; x < clip.right; ++x) {
                        uint8_t* p = row + size_t(x - area.left) * 4;
                        // The old pixels must go before repainting: they show the hidden window,
                        // and a translucent window above would let them through. Opaque black also
                        // keeps the blended alpha at 255.
                        p[0] = p[1] = p[2] = 0, p[3] = 0xFF;
                    }
                }
                // The whole stack is painted again, clipped to this rectangle, so whatever lay
                // beneath the hidden window shows up; pixels outside the clip are not touched.
                for (uint32_t id : request.windows) paintWindow(id, area, clip, pixels, stride);
            }
        }
        return true;
    }

    // The parts of the screen the client window covers, from its bounding shape; its bounds when the server has no
    // shapes.
    std::vector<Rect> shapeOf(uint32_t id, const Rect& bounds) {
        Display* d = m_display.get();
        int event = 0, error = 0;
        if (!XShapeQueryExtension(d, &event, &error)) return {bounds};
        int count = 0, ordering = 0;
        // An unshaped window gives one rectangle of its full size. A window with an empty shape
        // gives none, and so hides nothing.
        XFreePtr<XRectangle> rects(XShapeGetRectangles(d, Window(id), ShapeBounding, &count, &ordering));
        int x = 0, y = 0;
        Window child = 0;
        // Shape rectangles are relative to the window's origin, hence the translation to the root.
        // With the origin at (100, 50), a rectangle at (-2, -2) of 204x104 becomes {98, 48, 302,
        // 152}.
        if (!XTranslateCoordinates(d, Window(id), m_root, 0, 0, &x, &y, &child)) return {bounds};
        std::vector<Rect> out;
        for (int i = 0; rects && i < count; ++i) {
            const XRectangle& r = rects.get()[i];
            out.push_back({x + r.x, y + r.y, x + r.x + int32_t(r.width), y + r.y + int32_t(r.height)});
        }
        return out;
    }

    uint32_t activeWindow() override {
        Display* d = m_display.get();
        ErrorTrap trap(d);
        const auto active = longs(getProperty(d, m_root, m_active, XA_WINDOW));
        // A missing property and a stored 0 both come out as 0.
        return active.empty() ? 0 : uint32_t(active[0]);
    }

    std::optional<std::pair<int32_t, int32_t>> cursorPosition() override {
        Display* d = m_display.get();
        Window root = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        // False means that the pointer is on another screen of the display, where the coordinates
        // would not be relative to this root.
        if (!XQueryPointer(d, m_root, &root, &child, &rx, &ry, &wx, &wy, &mask)) return std::nullopt;
        return std::make_pair(int32_t(rx), int32_t(ry));
    }

    std::optional<CursorImage> cursorImage() override {
        Display* d = m_display.get();
        XFreePtr<XFixesCursorImage> image(XFixesGetCursorImage(d));
        if (!image) return std::nullopt;
        CursorImage out;
        out.width = image->width, out.height = image->height;
        out.hotX = image->xhot, out.hotY = image->yhot;
        out.serial = image->cursor_serial;
        const size_t n = size_t(image->width) * image->height;
        out.argb.resize(n);
        // XFixes hands out each pixel in an unsigned long, which is 64 bits wide on common 64-bit
        // systems, so the values are narrowed one by one and cannot be copied as a block.
        for (size_t i = 0; i < n; ++i) out.argb[i] = uint32_t(image->pixels[i]);
        return out;
    }

private:
    // What painting needs to know about a client window, stored under the client's id although the
    // pixels are read from its frame.
    struct Known {
        Window frame = 0;
        Rect bounds;  // the frame's inside, global
        int depth = 0;
    };

    // Top-level windows in stacking order, each replaced by the client inside it when a window manager framed it.
    std::vector<Window> clientsFromTree() {
        Display* d = m_display.get();
        std::vector<Window> out;
        Window rootRet = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(d, m_root, &rootRet, &parent, &children, &count)) return out;
        XFreePtr<Window> hold(children);
        for (unsigned i = 0; i < count; ++i) {
            const Window client = findClient(children[i], 3);
            // A top-level window with no client inside, such as a menu that the window manager
            // does not handle, is listed as itself.
            out.push_back(client ? client : children[i]);
        }
        return out;
    }

    // Searches depth first for a window carrying WM_STATE, which window managers set on the
    // clients they manage. A start depth of 3 covers the window itself and three levels below it;
    // 0 means that none was found.
    Window findClient(Window w, int depth) {
        Display* d = m_display.get();
        if (getProperty(d, w, m_wmState, AnyPropertyType).data) return w;
        if (depth == 0) return 0;
        Window rootRet = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(d, w, &rootRet, &parent, &children, &count)) return 0;
        XFreePtr<Window> hold(children);
        for (unsigned i = 0; i < count; ++i) {
            if (Window found = findClient(children[i], depth - 1)) return found;
        }
        return 0;
    }

    // The child of the root that holds the window, and the global rectangle of its inside.
    bool frameOf(Window w, Rect& bounds, Window* frameOut = nullptr, XWindowAttributes* attrsOut = nullptr) {
        Display* d = m_display.get();
        Window frame = w;
        // Climbs from the window to the child of the root. The bound keeps the walk finite, as
        // windows can be reparented between two requests.
        for (int guard = 0; guard < 16; ++guard) {
            Window rootRet = 0, parent = 0;
            Window* children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(d, frame, &rootRet, &parent, &children, &count)) return false;
            XFree(children);
            if (parent == m_root || parent == 0) break;
            frame = parent;
        }
        XWindowAttributes attrs;
        if (!XGetWindowAttributes(d, frame, &attrs)) return false;
        // The attributes give the outer corner of the border, while pixels are read from inside
        // it: x = 10 with a border of 2 and a width of 300 gives left 12 and right 312.
        const int x = attrs.x + attrs.border_width, y = attrs.y + attrs.border_width;
        bounds = {x, y, x + attrs.width, y + attrs.height};
        if (frameOut) *frameOut = frame;
        if (attrsOut) *attrsOut = attrs;
        return true;
    }

    // Fills info and caches the frame for painting. Bounds, visibility, depth and the
    // override-redirect flag come from the frame, while the names, process, types and states are
    // read from the client window.
    bool describe(Window client, WindowInfo& info) {
        Display* d = m_display.get();
        Window frame = 0;
        XWindowAttributes attrs;
        if (!frameOf(client, info.bounds, &frame, &attrs)) return false;
        // Input-only windows have no pixels, so there is nothing to capture.
        if (attrs.c_class == InputOnly) return false;
        info.id = uint32_t(client);
        info.onScreen = attrs.map_state == IsViewable;
        const auto pid = longs(getProperty(d, client, m_pid, XA_CARDINAL));
        if (!pid.empty()) info.pid = uint32_t(pid[0]);
        const Property netName = getProperty(d, client, m_netName, m_utf8);
        // The UTF-8 name is preferred; an empty or missing one falls back to WM_NAME, which as
        // type STRING is Latin-1.
        if (byteCount(netName)) {
            info.title = readTitle(netName.data.get(), byteCount(netName), true);
        } else {
            const Property name = getProperty(d, client, XA_WM_NAME, XA_STRING);
            info.title = readTitle(name.data.get(), byteCount(name), false);
        }
        const Property klass = getProperty(d, client, XA_WM_CLASS, XA_STRING);
        info.owner = readWmClass(klass.data.get(), byteCount(klass));
        info.key = executablePath(info.pid);
        // The path cannot be read when the client gives no pid or the process is gone; the class
        // name then serves as the key.
        if (info.key.empty()) info.key = info.owner;
        const AtomNames types(d, longs(getProperty(d, client, m_type, XA_ATOM)));
        const AtomNames states(d, longs(getProperty(d, client, m_state, XA_ATOM)));
        info.layer = layerForWindow(types.views, states.views, attrs.override_redirect);
        const auto hidden = longs(getProperty(d, client, m_captureHidden, XA_CARDINAL));
        info.captureHidden = !hidden.empty() && hidden[0] != 0;
        m_known[info.id] = Known{frame, info.bounds, attrs.depth};
        return true;
    }

    // Blends the part of the window inside clip into the buffer. area fixes where the buffer's
    // first pixel lies on the desktop, and clip, which callers keep within area, limits what is
    // written.
    void paintWindow(uint32_t id, const Rect& area, const Rect& clip, uint8_t* pixels, int32_t stride) {
        Known known;
        if (const auto it = m_known.find(id); it != m_known.end()) {
            known = it->second;
        } else {
            XWindowAttributes attrs;
            if (!frameOf(id, known.bounds, &known.frame, &attrs)) return;
            known.depth = attrs.depth;
        }
        const Rect part = known.bounds.intersected(clip);
        if (part.empty()) return;
        // The position is relative to the frame: with bounds starting at 100 and a part starting
        // at 150, reading begins at column 50. Redirection lets the server supply pixels that
        // other windows cover.
        XImagePtr image(XGetImage(m_display.get(), known.frame, part.left - known.bounds.left,
                                  part.top - known.bounds.top, unsigned(part.width()), unsigned(part.height()),
                                  AllPlanes, ZPixmap));
        // A window that is unmapped or gone gives no image and leaves the buffer as it was.
        if (!image) return;
        // Only a 32-bit deep window has meaningful alpha; for others the fourth byte is padding
        // and is set to opaque below, so that blending replaces what lies beneath.
        const bool alpha = known.depth == 32;
        const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst;
        for (int32_t y = 0; y < part.height(); ++y) {
            uint8_t* row = pixels + size_t(part.top - area.top + y) * stride + size_t(part.left - area.left) * 4;
            const auto* src = reinterpret_cast<const uint8_t*>(image->data) + size_t(y) * image->bytes_per_line;
            for (int32_t x = 0; x < part.width(); ++x) {
                uint8_t* p = row + size_t(x) * 4;
                uint8_t q[4];
                if (direct) {
                    std::memcpy(q, src + size_t(x) * 4, 4);
                } else {
                    const unsigned long v = XGetPixel(image.get(), x, y);
                    q[0] = uint8_t(v), q[1] = uint8_t(v >> 8), q[2] = uint8_t(v >> 16), q[3] = uint8_t(v >> 24);
                }
                if (!alpha) q[3] = 0xFF;
                blendOver(p, q);
            }
        }
    }

    std::optional<std::string> edidName(RROutput output) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        // The length counts 32-bit units, so up to 1024 bytes are read, more than the 128-byte
        // block that the name is taken from.
        if (XRRGetOutputProperty(m_display.get(), output, m_edid, 0, 256, False, False, AnyPropertyType, &type, &format,
                                 &items, &after, &data) != Success)
            return std::nullopt;
        XFreePtr<unsigned char> hold(data);
        if (!data || format != 8) return std::nullopt;
        return readEdidName(data, items);
    }

    // The screen as shown, kept between captures: the first read takes all of it, later ones only what the
    // server reported as changed since.
    bool refreshRootImage(ErrorTrap& trap) REQUIRES(g_trapMutex) {
        Display* d = m_display.get();
        XWindowAttributes root;
        if (!XGetWindowAttributes(d, m_root, &root)) return false;
        // Damage events pile up on the connection and are dropped here, since the changed area is
        // taken from the damage object itself. Left unread, they would make the queue grow.
        while (XPending(d) > 0) {
            XEvent event;
            XNextEvent(d, &event);
        }
        // After a change of screen size the old image no longer fits, and dropping it forces a
        // full read.
        if (m_rootImage && (m_rootImage->width != root.width || m_rootImage->height != root.height)) releaseRootImage();
        const bool full = !m_rootImage;
        if (full && !createRootImage(root, trap)) return false;
        XserverRegion changed = XFixesCreateRegion(d, nullptr, 0);
        // Moves the collected damage into the region and clears it before any pixel is read. A
        // change made during the read is thus collected anew and picked up by the next capture;
        // reading first could lose it.
        XDamageSubtract(d, m_damage, None, changed);
        if (full) {
            XFixesDestroyRegion(d, changed);
            return readAll();
        }
        int count = 0;
        XRectangle bounds;
        XFreePtr<XRectangle> rects(XFixesFetchRegionAndBounds(d, changed, &count, &bounds));
        XFixesDestroyRegion(d, changed);
        // Nothing has changed, so the kept image is still the current screen.
        if (count == 0) return true;
        // A wide change is read in one go.
        if (long(bounds.width) * bounds.height * 2 > long(root.width) * root.height) return readAll();
        for (int i = 0; i < count; ++i) {
            const XRectangle& r = rects.get()[i];
            if (r.width == 0 || r.height == 0) continue;
            // Writes the rectangle into the kept image at the same position; if one read fails,
            // the whole screen is read instead.
            if (!XGetSubImage(d, m_root, r.x, r.y, r.width, r.height, AllPlanes, ZPixmap, m_rootImage, r.x, r.y))
                return readAll();
        }
        return true;
    }

    bool readAll() {
        Display* d = m_display.get();
        // With a shared segment the server writes the pixels straight into the image's memory;
        // otherwise they travel over the connection.
        if (m_shmAttached) return XShmGetImage(d, m_root, m_rootImage, 0, 0, AllPlanes);
        return XGetSubImage(d, m_root, 0, 0, unsigned(m_rootImage->width), unsigned(m_rootImage->height), AllPlanes,
                            ZPixmap, m_rootImage, 0, 0) != nullptr;
    }

    bool createRootImage(const XWindowAttributes& root, ErrorTrap& trap) REQUIRES(g_trapMutex) {
        Display* d = m_display.get();
        if (m_useShm) {
            // The image is created without pixel memory; the segment is sized from the row length
            // and height it reports and attached as its data.
            m_rootImage = XShmCreateImage(d, root.visual, unsigned(root.depth), ZPixmap, nullptr, &m_shm,
                                          unsigned(root.width), unsigned(root.height));
            if (m_rootImage) {
                m_shm.shmid =
                    shmget(IPC_PRIVATE, size_t(m_rootImage->bytes_per_line) * m_rootImage->height, IPC_CREAT | 0600);
                void* addr = m_shm.shmid >= 0 ? shmat(m_shm.shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
                if (addr != reinterpret_cast<void*>(-1)) {
                    m_shm.shmaddr = m_rootImage->data = static_cast<char*>(addr);
                    m_shm.readOnly = False;
                    // Clears errors of earlier requests, so that the check after the attach judges
                    // the attach alone.
                    trap.failed();
                    // A server that cannot reach the segment, as on another machine, reports this
                    // only by an error that arrives later. The sync in failed() waits for it, and
                    // also makes sure the server has attached before the segment is marked for
                    // removal.
                    m_shmAttached = XShmAttach(d, &m_shm) && !trap.failed();
                    // Marked for removal now: it goes once both ends have detached, also after a crash.
                    shmctl(m_shm.shmid, IPC_RMID, nullptr);
                }
                if (m_shmAttached) return true;
                // Drops what was set up for sharing, so that the plain image below starts from a
                // clean state.
                releaseRootImage();
            }
        }
        // This read already fills the image, but the first refresh reads it once more after
        // clearing the damage.
        m_rootImage = XGetImage(d, m_root, 0, 0, unsigned(root.width), unsigned(root.height), AllPlanes, ZPixmap);
        return m_rootImage != nullptr;
    }

    // Works in each state the setup can leave behind: no image, a plain image, or a segment that
    // the server did or did not attach.
    void releaseRootImage() {
        if (m_shmAttached) {
            // The server lets go of the segment first, and the sync makes sure it has done so
            // before our own mapping is removed.
            XShmDetach(m_display.get(), &m_shm);
            XSync(m_display.get(), False);
            m_shmAttached = false;
        }
        if (m_shm.shmaddr) {
            shmdt(m_shm.shmaddr);
            // XDestroyImage frees the data of an image, which must not happen to shared memory. A
            // plain image keeps its pointer, and its pixels are freed with it.
            if (m_rootImage) m_rootImage->data = nullptr;
            m_shm = {};
        }
        if (m_rootImage) XDestroyImage(m_rootImage);
        m_rootImage = nullptr;
    }

    XDisplayPtr m_display;
    bool m_useShm;
    Window m_root = 0;
    Atom m_state = None, m_active = None, m_captureHidden = None;
    Atom m_stacking = None, m_wmState = None, m_pid = None, m_netName = None, m_utf8 = None, m_type = None,
         m_edid = None;
    Damage m_damage = 0;
    // Filled by windows() and read by compose, keyed by the client window's id; ids not in here
    // are looked up on the server each time.
    std::map<uint32_t, Known> m_known;
    // Owned here; its data is the shared segment while m_shmAttached.
    XImage* m_rootImage = nullptr;
    XShmSegmentInfo m_shm{};
    bool m_shmAttached = false;
};

}  // namespace

// Since each failure writes its reason through error, it must point to a string. The connection
// closes by itself on an early return and otherwise passes to the source.
std::unique_ptr<ScreenSource> ScreenSource::openX11(const std::string& name, std::string* error) {
    XDisplayPtr display(XOpenDisplay(name.empty() ? nullptr : name.c_str()));
    if (!display) {
        *error = "no X display";
        return nullptr;
    }
    Display* d = display.get();
    int event = 0, errorBase = 0, major = 0, minor = 0;
    // Composite has to be version 0.2 or later.
    const bool composite = XCompositeQueryExtension(d, &event, &errorBase) &&
                           XCompositeQueryVersion(d, &major, &minor) && (major > 0 || minor >= 2);
    const bool damage = XDamageQueryExtension(d, &event, &errorBase);
    const bool fixes = XFixesQueryExtension(d, &event, &errorBase);
    const bool randr = XRRQueryExtension(d, &event, &errorBase);
    if (!composite || !damage || !fixes || !randr) {
        *error = std::string("the X display lacks an extension:") + (composite ? "" : " Composite") +
                 (damage ? "" : " DAMAGE") + (fixes ? "" : " XFIXES") + (randr ? "" : " RANDR");
        return nullptr;
    }
    // XFixes must be told the version we use before its requests work.
    XFixesQueryVersion(d, &major, &minor);
    XDamageQueryVersion(d, &major, &minor);
    // Shared memory is optional, unlike the extensions above: without it the screen is read over
    // the connection, more slowly but with the same result.
    const bool shm = XShmQueryExtension(d);
    return std::make_unique<X11ScreenSource>(std::move(display), shm);
}

}  // namespace cvn::screencapture
