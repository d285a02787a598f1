/*
 * Holds system-wide hot keys as passive key grabs on the X root window and reports the
 * application's own key presses through a GTK emission hook. Grabs live on a separate X connection
 * whose socket is watched by the GLib main loop, so onX runs only while that loop does. Either
 * half can be absent: without an X display registrations are Unavailable, without a GDK display no
 * hook is installed. Both callbacks get the object as a raw pointer, so the destructor detaches
 * them before anything else.
 */
#include "cvn_platform_hotkeys/HotKeys.h"

#include "cvn_common/Log/Logger.h"

#include "cvn_platform_cholders/Glib.h"
#include "cvn_platform_cholders/X11.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <map>

namespace cvn::hotkeys {
namespace {

// A grab is repeated for every combination of the lock keys, so that Caps Lock and Num Lock do not hide it.
constexpr unsigned kLockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

// Set by the error handler while a grab is checked; main thread only.
bool g_grabRefused = false;

// Xlib's default handler ends the process on an error; this one returns. Only BadAccess, the
// answer to a grab another client holds, is recorded.
int onGrabError(Display*, XErrorEvent* event) {
    if (event->error_code == BadAccess) g_grabRefused = true;
    return 0;
}

// Control and Shift, 4 | 8 = 12 as stored, become ControlMask | ShiftMask, 4 | 1 = 5.
unsigned xModifiers(uint32_t modifiers) {
    unsigned out = 0;
    if (modifiers & kCommand) out |= Mod4Mask;
    if (modifiers & kOption) out |= Mod1Mask;
    if (modifiers & kControl) out |= ControlMask;
    if (modifiers & kShift) out |= ShiftMask;
    return out;
}

class X11HotKeys final : public HotKeys {
public:
    explicit X11HotKeys(Handler handler) : m_handler(std::move(handler)) {
        m_display.reset(XOpenDisplay(nullptr));
        if (!m_display) {
            LOGF(Log::INF, "[shortcuts] no X display: global hot keys are not available");
        } else {
            m_root = DefaultRootWindow(m_display.get());
            m_watch = g_unix_fd_add(ConnectionNumber(m_display.get()), G_IO_IN, &X11HotKeys::onX, this);
        }
        if (gdk_display_get_default()) {
            m_signal = g_signal_lookup("key-press-event", GTK_TYPE_WIDGET);
            m_hook = g_signal_add_emission_hook(m_signal, 0, &X11HotKeys::onKeyPress, this, nullptr);
        }
    }

    ~X11HotKeys() override {
        if (m_hook != 0) g_signal_remove_emission_hook(m_signal, m_hook);
        if (m_watch != 0) g_source_remove(m_watch);
        for (const auto& [id, grab] : m_grabs) ungrab(grab);
        if (m_display) XSync(m_display.get(), False);
    }

    Result registerHotKey(uint32_t id, uint32_t keyCode, uint32_t modifiers) override {
        if (!m_display) return Result::Unavailable;
        // The id's old combination goes first, so a refusal below leaves the id with none.
        unregisterHotKey(id);
        const auto keysym = keysymForCode(keyCode);
        const KeyCode code = keysym ? XKeysymToKeycode(m_display.get(), *keysym) : 0;
        // XKeysymToKeycode gives 0 for a symbol no key carries, and 0 is AnyKey to XGrabKey:
        // without this check every key with these modifiers would be grabbed.
        if (code == 0) return Result::Refused;
        const Grab grab{code, xModifiers(modifiers)};
        g_grabRefused = false;
        XErrorHandler previous = XSetErrorHandler(&onGrabError);
        for (unsigned variant : kLockVariants)
            XGrabKey(m_display.get(), code, grab.modifiers | variant, m_root, True, GrabModeAsync, GrabModeAsync);
        // Grab errors arrive asynchronously; the round trip brings them in before the flag is
        // read.
        XSync(m_display.get(), False);
        const bool refused = g_grabRefused;
        // Some of the four variants may have been granted, so all are released.
        if (refused) ungrab(grab);
        XSync(m_display.get(), False);
        XSetErrorHandler(previous);
        if (refused) return Result::Refused;
        m_grabs[id] = grab;
        return Result::Registered;
    }

    void unregisterHotKey(uint32_t id) override {
        const auto it = m_grabs.find(id);
        if (it == m_grabs.end()) return;
        ungrab(it->second);
        XFlush(m_display.get());
        m_grabs.erase(it);
    }

    void beep() override {
        if (GdkDisplay* display = gdk_display_get_default()) return gdk_display_beep(display);
        if (m_display) {
            // A volume of 0 is the keyboard's base volume, not silence.
            XBell(m_display.get(), 0);
            XFlush(m_display.get());
        }
    }

private:
    struct Grab {
        KeyCode code;
        unsigned modifiers;
    };

    void ungrab(const Grab& grab) {
        // Releasing a variant that another client holds is harmless; its error is swallowed.
        XErrorHandler previous = XSetErrorHandler(&onGrabError);
        for (unsigned variant : kLockVariants) XUngrabKey(m_display.get(), grab.code, grab.modifiers | variant, m_root);
        XSync(m_display.get(), False);
        XSetErrorHandler(previous);
    }

    static gboolean onX(gint, GIOCondition, gpointer user) {
        auto* self = static_cast<X11HotKeys*>(user);
        // Exceptions end here because the caller is GLib, C code they must not unwind through.
        try {
            Display* display = self->m_display.get();
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type != KeyPress) continue;
                // Drops the lock bits that the grab variants let through: Control+Shift with Num
                // Lock on is 4 | 1 | 16 = 21 and becomes 5, as stored in the grab.
                const unsigned state = event.xkey.state & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask);
                for (const auto& [id, grab] : self->m_grabs) {
                    if (grab.code != event.xkey.keycode || grab.modifiers != state) continue;
                    if (self->m_handler.hotKeyPressed) self->m_handler.hotKeyPressed(id);
                    // Stops at the first match and does not touch the map again, so the callback
                    // may register or unregister hot keys.
                    break;
                }
            }
        } catch (...) {
            LOGF(Log::FLT, "[shortcuts] exception in a hot-key event");
        }
        return G_SOURCE_CONTINUE;
    }

    // The toplevel window's key presses; the key's first symbol tells its position.
    static gboolean onKeyPress(GSignalInvocationHint*, guint count, const GValue* values, gpointer user) {
        auto* self = static_cast<X11HotKeys*>(user);
        try {
            // GTK offers one press to the window and then to widgets inside it, each with its own
            // emission; taking only the window's counts it once. TRUE keeps the hook installed and
            // does not consume the key.
            if (count < 2 || !GTK_IS_WINDOW(g_value_get_object(&values[0]))) return TRUE;
            auto* event = static_cast<GdkEventKey*>(g_value_get_boxed(&values[1]));
            if (!event || !self->m_handler.keyPressed) return TRUE;
            guint* keyvals = nullptr;
            gint n = 0;
            GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(event->window));
            if (!gdk_keymap_get_entries_for_keycode(keymap, event->hardware_keycode, nullptr, &keyvals, &n))
                return TRUE;
            cholders::Unique<guint, g_free> owned(keyvals);
            const auto code = n > 0 ? codeForKeysym(keyvals[0]) : std::nullopt;
            // An emission hook cannot stop the signal, so the handler's answer is not used.
            if (code) self->m_handler.keyPressed(*code, event->state);
        } catch (...) {
            LOGF(Log::FLT, "[shortcuts] exception in a key press");
        }
        return TRUE;
    }

    const Handler m_handler;
    cholders::XDisplayPtr m_display;  // A connection of our own.
    Window m_root = 0;
    guint m_watch = 0;
    guint m_signal = 0;
    gulong m_hook = 0;
    std::map<uint32_t, Grab> m_grabs;
};

}  // namespace

std::unique_ptr<HotKeys> HotKeys::create(Handler handler) { return std::make_unique<X11HotKeys>(std::move(handler)); }

}  // namespace cvn::hotkeys
