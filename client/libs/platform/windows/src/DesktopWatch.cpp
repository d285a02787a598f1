/*
 * Watches the X root window for a change of the current desktop and calls back when its number
 * differs from the last one read. The watch has a display connection of its own, whose descriptor
 * the GLib main loop polls. When something arrives, the handler drains the queued events, reads
 * the property once and compares it with the stored number, so a burst of changes ends in one call
 * at most.
 */
#include "cvn_platform_windows/DesktopWatch.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_cholders/X11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <glib-unix.h>
#include <glib.h>

#include <optional>

namespace cvn::windows {
namespace {

class X11DesktopWatch final : public DesktopWatch {
public:
    X11DesktopWatch(cholders::XDisplayPtr display, std::function<void()> switched)
        : m_display(std::move(display)), m_switched(std::move(switched)) {
        Display* d = m_display.get();
        m_root = DefaultRootWindow(d);
        m_current = XInternAtom(d, "_NET_CURRENT_DESKTOP", False);
        // Events are selected before the first read, so a switch that falls between the two still
        // arrives as an event.
        XSelectInput(d, m_root, PropertyChangeMask);
        m_desktop = read();
        XFlush(d);
        m_watch = g_unix_fd_add(ConnectionNumber(d), G_IO_IN, &X11DesktopWatch::onX, this);
    }
    ~X11DesktopWatch() override {
        // The source holds a bare pointer to this object and polls the connection's descriptor, so
        // it has to go before the members are destroyed.
        if (m_watch != 0) g_source_remove(m_watch);
    }

private:
    std::optional<long> read() {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(m_display.get(), m_root, m_current, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                               &after, &data) != Success)
            return std::nullopt;
        cholders::XFreePtr<unsigned char> hold(data);
        if (!data || format != 32 || items != 1) return std::nullopt;
        // Xlib hands over format-32 items as longs, whatever the size of a long.
        return *reinterpret_cast<const long*>(data);
    }

    static gboolean onX(gint, GIOCondition, gpointer user) {
        auto* self = static_cast<X11DesktopWatch*>(user);
        Display* d = self->m_display.get();
        bool changed = false;
        // Emptied completely: events Xlib has already taken off the socket would not make the
        // descriptor readable again.
        while (XPending(d) > 0) {
            XEvent event;
            XNextEvent(d, &event);
            if (event.type == PropertyNotify && event.xproperty.atom == self->m_current) changed = true;
        }
        // A rewrite of the same desktop is no switch.
        if (changed) {
            const auto now = self->read();
            // An empty value equals only another empty one, so the property's appearing or
            // vanishing counts as a switch too.
            if (now != self->m_desktop) {
                self->m_desktop = now;
                // An exception must not unwind through GLib's C frames.
                try {
                    if (self->m_switched) self->m_switched();
                } catch (...) {
                    LOGS(Log::FLT, "[windows] exception in a desktop switch");
                }
            }
        }
        return G_SOURCE_CONTINUE;
    }

    cholders::XDisplayPtr m_display;
    std::function<void()> m_switched;
    Window m_root = 0;
    Atom m_current = None;
    std::optional<long> m_desktop;
    guint m_watch = 0;
};

}  // namespace

std::unique_ptr<DesktopWatch> DesktopWatch::create(std::function<void()> switched) {
    cholders::XDisplayPtr display(XOpenDisplay(nullptr));
    if (!display) return nullptr;
    return std::make_unique<X11DesktopWatch>(std::move(display), std::move(switched));
}

}  // namespace cvn::windows
