/*
 * Injects pointer and key events through XTest on one X connection and watches raw XInput2 events
 * on a second one. Each XTest injection made during a watch is first noted in m_injected; when its
 * raw copy arrives, drain() matches it against that list and drops it, so the handler hears of the
 * rest. Symbols absent from the keymap borrow an empty key code, tracked in m_remapped and given
 * back by a timer or the destructor. Everything runs on the main thread, where GLib also calls the
 * descriptor and timer callbacks.
 */
#include "cvn_platform_remoteinput/RemoteInput.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_screencapture/ScreenSource.h"

#include "cvn_platform_cholders/Glib.h"
#include "cvn_platform_cholders/X11.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <glib-unix.h>
#include <glib.h>

#include <deque>
#include <map>

namespace cvn::remoteinput {
namespace {

// An injected event is recognised when its raw copy comes back within this time; later it counts as the user's.
constexpr int64_t kOwnEventWindowUs = 2'000'000;
// A spare key code keeps its symbol this long after the release: clients read the keymap when they get to the
// event, which may be after the release.
constexpr guint kSpareKeepMs = 500;

// An injection waiting for its raw copy. rawType and detail are what the copy is matched on; at is
// monotonic time in microseconds and decides when the record is too old.
struct Injected {
    int rawType = 0;  // XI_RawMotion, XI_RawButtonPress, ...
    int detail = 0;   // the button or key code; 0 for motion
    int64_t at = 0;
};

class X11RemoteInput final : public RemoteInput {
public:
    X11RemoteInput(cholders::XDisplayPtr inject, cholders::XDisplayPtr watch)
        : m_inject(std::move(inject)), m_watchDisplay(std::move(watch)) {}
    ~X11RemoteInput() override {
        CVN_DCHECK_MAIN_THREAD();
        // The keymap belongs to the server and outlives this connection, so symbols still on
        // borrowed codes are taken off here; the sync has the server carry that out before the
        // connection closes.
        for (const auto& [keysym, spare] : m_remapped) restoreSpare(spare.code);
        if (!m_remapped.empty()) XSync(m_inject.get(), False);
    }

    void motion(int32_t x, int32_t y) override {
        CVN_DCHECK_MAIN_THREAD();
        // Noted before the request goes out, so the record exists when the raw copy is read.
        // Motion has detail 0 on both sides: any injected motion matches any raw motion.
        remember(XI_RawMotion, 0);
        // Screen -1 means the one the pointer is on.
        XTestFakeMotionEvent(m_inject.get(), -1, x, y, CurrentTime);
        XFlush(m_inject.get());
    }

    void button(unsigned button, bool down) override {
        CVN_DCHECK_MAIN_THREAD();
        // X has no button 0; it is dropped before a record is made that no raw event would use up.
        if (button == 0) return;
        remember(down ? XI_RawButtonPress : XI_RawButtonRelease, static_cast<int>(button));
        XTestFakeButtonEvent(m_inject.get(), button, down ? True : False, CurrentTime);
        XFlush(m_inject.get());
    }

    bool key(uint32_t keysym, bool down) override {
        CVN_DCHECK_MAIN_THREAD();
        Display* d = m_inject.get();
        auto remapped = m_remapped.find(keysym);
        // A symbol already on a borrowed code keeps using it for repeats and for the release;
        // otherwise the keymap is searched.
        KeyCode code = remapped != m_remapped.end() ? remapped->second.code : codeInKeymap(keysym);
        // Only a press borrows a code. Releasing a symbol that has none returns false and sends
        // nothing.
        if (code == 0 && down) {
            code = takeSpare(keysym);
            if (code == 0) return false;
            remapped = m_remapped.emplace(keysym, Spare{code, {}}).first;
        }
        if (code == 0) return false;
        remember(down ? XI_RawKeyPress : XI_RawKeyRelease, code);
        XTestFakeKeyEvent(d, code, down ? True : False, CurrentTime);
        // The server has handled the key event before the keep time below starts to run.
        XSync(d, False);
        if (remapped != m_remapped.end()) {
            auto& spare = remapped->second;
            // Press and release both drop a running timer: a new press keeps the code borrowed, a
            // new release starts the full time again. With releases at 0 and 300 ms the symbol
            // comes off at about 800 ms.
            spare.restore = cholders::GSourceId();
            if (!down)
                spare.restore = cholders::GSourceId(g_timeout_add(kSpareKeepMs, &X11RemoteInput::onRestore, this));
        }
        return true;
    }

    void activate(uint32_t window) override {
        CVN_DCHECK_MAIN_THREAD();
        Display* d = m_inject.get();
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = window;
        ev.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = 2;  // on behalf of the user
        ev.xclient.data.l[1] = CurrentTime;
        // The message goes to the root window with the masks a window manager selects there, so it
        // reaches the manager, which decides whether to follow it.
        XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
        XFlush(d);
    }

    void postButton(uint32_t window, int32_t x, int32_t y, unsigned button, bool down) override {
        CVN_DCHECK_MAIN_THREAD();
        Display* d = m_inject.get();
        const Window root = DefaultRootWindow(d);
        int wx = 0, wy = 0;
        Window child = 0;
        // The event carries the point relative to the window as well as to the root: for a window
        // at 300,0 the point 310,20 becomes 10,20. Nothing is sent when the window is on another
        // screen.
        if (!XTranslateCoordinates(d, root, window, x, y, &wx, &wy, &child)) return;
        XEvent ev{};
        ev.xbutton.type = down ? ButtonPress : ButtonRelease;
        ev.xbutton.window = window;
        ev.xbutton.root = root;
        ev.xbutton.subwindow = 0;
        ev.xbutton.time = CurrentTime;
        ev.xbutton.x = wx;
        ev.xbutton.y = wy;
        ev.xbutton.x_root = x;
        ev.xbutton.y_root = y;
        ev.xbutton.button = button;
        ev.xbutton.same_screen = True;
        // XSendEvent leaves the pointer where it is and causes no raw event, so there is nothing
        // to note in m_injected.
        XSendEvent(d, window, True, down ? ButtonPressMask : ButtonReleaseMask, &ev);
        XFlush(d);
    }

    bool watchLocalInput(std::function<void(LocalInput)> handler) override {
        CVN_DCHECK_MAIN_THREAD();
        if (!m_watchDisplay) return false;
        m_handler = std::move(handler);
        // While a watch runs, only the handler is swapped; the selection, the source and the
        // pending records stay.
        if (m_source) return true;
        Display* d = m_watchDisplay.get();
        int event = 0, error = 0;
        int major = 2, minor = 0;
        // This also fills in m_xiOpcode, by which drain() tells XInput events from other generic
        // events.
        if (!XQueryExtension(d, "XInputExtension", &m_xiOpcode, &event, &error) ||
            XIQueryVersion(d, &major, &minor) != Success) {
            LOGF(Log::WRN, "[remoteinput] the display reports no raw input: the user's own input is not seen");
            m_handler = nullptr;
            return false;
        }
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
        for (int type : {XI_RawKeyPress, XI_RawKeyRelease, XI_RawButtonPress, XI_RawButtonRelease, XI_RawMotion})
            XISetMask(bits, type);
        XISelectEvents(d, DefaultRootWindow(d), &mask, 1);
        XSync(d, False);
        // Events that came before the watch are dropped. The queue must be empty before the
        // descriptor is watched: an event Xlib has already read would not make the descriptor
        // readable again.
        drainIgnoring();
        m_source = cholders::GSourceId(g_unix_fd_add(ConnectionNumber(d), G_IO_IN, &X11RemoteInput::onWatch, this));
        return true;
    }

    void stopWatching() override {
        CVN_DCHECK_MAIN_THREAD();
        m_handler = nullptr;
        if (!m_source) return;
        // Clearing the source first makes remember() stop recording and tells drain(), which may
        // be running further up the stack, to leave its loop.
        m_source = cholders::GSourceId();
        Display* d = m_watchDisplay.get();
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
        // An empty mask takes the selection back; the sync and the drain then discard what the
        // server sent up to that point.
        XISelectEvents(d, DefaultRootWindow(d), &mask, 1);
        XSync(d, False);
        drainIgnoring();
    }

private:
    void remember(int rawType, int detail) {
        // Without a watch no raw events are read, so records would only pile up.
        if (!m_source) return;
        m_injected.push_back({rawType, detail, g_get_monotonic_time()});
    }

    // True when the raw event is the copy of one this object injected; that record is used up.
    bool isOwn(int rawType, int detail) {
        // Records are in time order, so the outdated ones are at the front; one made 2.5 s ago
        // goes before anything is compared.
        const int64_t now = g_get_monotonic_time();
        while (!m_injected.empty() && now - m_injected.front().at > kOwnEventWindowUs) m_injected.pop_front();
        // The oldest equal record is used up, one per raw event: two injected presses of button 1
        // absorb two raw presses, and a third is reported.
        for (auto it = m_injected.begin(); it != m_injected.end(); ++it) {
            if (it->rawType == rawType && it->detail == detail) {
                m_injected.erase(it);
                return true;
            }
        }
        return false;
    }

    // Exceptions end here because they must not unwind through GLib's C frames.
    static gboolean onWatch(gint, GIOCondition, gpointer data) {
        try {
            static_cast<X11RemoteInput*>(data)->drain();
        } catch (const std::exception& e) {
            LOGF(Log::FLT, "[remoteinput] raw input failed: %s", e.what());
        } catch (...) {
            LOGF(Log::FLT, "[remoteinput] raw input failed");
        }
        return G_SOURCE_CONTINUE;
    }

    void drain() {
        Display* d = m_watchDisplay.get();
        while (XPending(d) > 0) {
            XEvent ev;
            XNextEvent(d, &ev);
            XGenericEventCookie* cookie = &ev.xcookie;
            if (cookie->type != GenericEvent || cookie->extension != m_xiOpcode || !XGetEventData(d, cookie)) continue;
            // Type and detail are copied out because the cookie's data is gone after
            // XFreeEventData.
            const int type = cookie->evtype;
            const int detail = type == XI_RawMotion ? 0 : static_cast<const XIRawEvent*>(cookie->data)->detail;
            XFreeEventData(d, cookie);
            // isOwn() is asked first so that a matching record is used up whether or not there is
            // a handler.
            if (isOwn(type, detail) || !m_handler) continue;
            const LocalInput input = type == XI_RawMotion                                 ? LocalInput::Motion
                                     : type == XI_RawKeyPress || type == XI_RawKeyRelease ? LocalInput::Key
                                                                                          : LocalInput::Button;
            // The handler may stop the watch, which drains what is left itself.
            auto handler = m_handler;
            // The local copy keeps the function alive if it calls stopWatching() or
            // watchLocalInput(), which overwrite m_handler.
            handler(input);
            if (!m_source) return;
        }
    }

    void drainIgnoring() {
        Display* d = m_watchDisplay.get();
        while (XPending(d) > 0) {
            XEvent ev;
            XNextEvent(d, &ev);
        }
        // The raw copies these records wait for may just have been thrown away.
        m_injected.clear();
    }

    // Asked of the server each time: the keymap changes under us (our own spare codes among others).
    KeyCode codeInKeymap(uint32_t keysym) {
        Display* d = m_inject.get();
        int first = 0, last = 0, perCode = 0;
        XDisplayKeycodes(d, &first, &last);
        cholders::XFreePtr<KeySym> map(XGetKeyboardMapping(d, first, last - first + 1, &perCode));
        if (!map) return 0;
        for (int code = first; code <= last; ++code) {
            // Only the first two columns count, the plain and the Shift symbol. No modifier is
            // pressed here: for A this finds the key of a, and the caller has to hold Shift. A
            // symbol found only in later columns counts as missing and gets a spare code.
            for (int i = 0; i < perCode && i < 2; ++i)
                if (map.get()[(code - first) * perCode + i] == keysym) return static_cast<KeyCode>(code);
        }
        return 0;
    }

    // A key code without symbols, given the symbol; 0 when every key code is taken.
    KeyCode takeSpare(uint32_t keysym) {
        Display* d = m_inject.get();
        int first = 0, last = 0, perCode = 0;
        XDisplayKeycodes(d, &first, &last);
        cholders::XFreePtr<KeySym> map(XGetKeyboardMapping(d, first, last - first + 1, &perCode));
        if (!map) return 0;
        for (int code = last; code >= first; --code) {
            bool empty = true;
            // A code is spare only if each of its columns is empty, not just the two that are
            // searched and written.
            for (int i = 0; i < perCode; ++i) empty = empty && map.get()[(code - first) * perCode + i] == NoSymbol;
            if (!empty) continue;
            // In both columns, so the symbol comes out the same with or without Shift held.
            KeySym syms[2] = {keysym, keysym};
            XChangeKeyboardMapping(d, code, 2, syms, 1);
            XSync(d, False);
            return static_cast<KeyCode>(code);
        }
        LOGF(Log::WRN, "[remoteinput] no spare key code for keysym=0x%x", keysym);
        return 0;
    }

    static gboolean onRestore(gpointer data) {
        auto* self = static_cast<X11RemoteInput*>(data);
        for (auto it = self->m_remapped.begin(); it != self->m_remapped.end();) {
            auto& spare = it->second;
            // Only the timer that fires is given up here; the others still hold their symbols.
            if (!spare.restore || spare.restore.get() != g_source_get_id(g_main_current_source())) {
                ++it;
                continue;
            }
            // The id is let go without removing the source, since the return value below ends it.
            spare.restore.release();
            self->restoreSpare(spare.code);
            XSync(self->m_inject.get(), False);
            it = self->m_remapped.erase(it);
        }
        return G_SOURCE_REMOVE;
    }

    void restoreSpare(KeyCode code) {
        KeySym none[2] = {NoSymbol, NoSymbol};
        XChangeKeyboardMapping(m_inject.get(), code, 2, none, 1);
    }

    cholders::XDisplayPtr m_inject;
    // Kept apart from m_inject: a round trip there would otherwise pull raw events into Xlib's
    // queue, where the watched descriptor does not show them.
    cholders::XDisplayPtr m_watchDisplay;
    int m_xiOpcode = 0;
    // Set exactly while a watch runs; several methods test it for that.
    cholders::GSourceId m_source;
    std::function<void(LocalInput)> m_handler;
    // Oldest first, which the expiry in isOwn() relies on.
    std::deque<Injected> m_injected;
    struct Spare {
        KeyCode code = 0;
        cholders::GSourceId restore;  // set from the release until the symbol is taken off
    };
    // By key symbol; an entry lasts from the first press until its timer takes the symbol off.
    std::map<uint32_t, Spare> m_remapped;
};

}  // namespace

std::unique_ptr<RemoteInput> RemoteInput::openX11(const std::string& display, std::string* error) {
    CVN_DCHECK_MAIN_THREAD();
    const char* name = display.empty() ? nullptr : display.c_str();
    cholders::XDisplayPtr inject(XOpenDisplay(name));
    if (!inject) {
        if (error) *error = "no X display";
        return nullptr;
    }
    int event = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(inject.get(), &event, &errorBase, &major, &minor)) {
        if (error) *error = "the X display has no XTest";
        return nullptr;
    }
    // A failed second connection is no error here: the object still injects, and watchLocalInput()
    // returns false.
    return std::make_unique<X11RemoteInput>(std::move(inject), cholders::XDisplayPtr(XOpenDisplay(name)));
}

// Keeps the order of the source's list, so the result is front to back just as that list is.
std::vector<screencapture::WindowInfo> windowsAt(screencapture::ScreenSource& source, int32_t x, int32_t y) {
    std::vector<screencapture::WindowInfo> out;
    for (auto& w : source.windows())
        if (w.onScreen && w.bounds.contains(x, y)) out.push_back(std::move(w));
    return out;
}

}  // namespace cvn::remoteinput
