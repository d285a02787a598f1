/*
 * Carries out what a page asks of its native host: window geometry and state, element behaviours
 * and video, file dialogs, clipboard, links and small files. Calls about a window or an element
 * start from m_impl->caller, the window whose page is calling, and give up when there is none.
 * Window calls record the page's wishes in that WebWindow and push them to GTK; applySizeHints
 * turns the recorded sizes into hints. Element calls look in m_impl->elements by page id and
 * element id, so attachBehavior has to come before video, mouse or key calls. File calls first
 * pass the path through confined, which holds them to the configured folders.
 */
#include "WebKitImpl.h"

#include "FileDialog.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_cholders/Posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <stdexcept>

namespace cvn::uikit {

namespace {

// Files the pages read are small state and settings files.
constexpr size_t kMaxPageFile = 16u << 20;

}  // namespace

// Null without a caller and also for a caller with no GTK widget. A non-null result therefore
// proves m_impl->caller is set, and the methods below dereference it after checking only this.
GtkWindow* KitNative::window() const {
    WebWindow* w = m_impl->caller;
    return w && w->gtk() ? GTK_WINDOW(w->gtk()) : nullptr;
}

namespace {

sciter::value rect(int x, int y, int width, int height) {
    sciter::value v = sciter::value::make_map();
    v.set_item("x", sciter::value(x));
    v.set_item("y", sciter::value(y));
    v.set_item("width", sciter::value(width));
    v.set_item("height", sciter::value(height));
    return v;
}

}  // namespace

// The frame and state are there whenever a window is; screen, workarea, scale and monitor are
// added only if a monitor was found, so the page has to cope without them.
sciter::value KitNative::windowInfo() {
    GtkWindow* win = window();
    if (!win) return sciter::value::make_error("no window");
    int x = 0, y = 0, width = 0, height = 0;
    // This is the position gtk_window_move takes, so a frame read here and handed back to
    // windowMove leaves the window in place.
    gtk_window_get_position(win, &x, &y);
    gtk_window_get_size(win, &width, &height);
    sciter::value info = sciter::value::make_map();
    info.set_item("frame", rect(x, y, width, height));
    info.set_item("state", sciter::value(int(m_impl->caller->state)));
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(win));
    GdkWindow* gdkWin = gtk_widget_get_window(GTK_WIDGET(win));
    // A window not realized yet has no GdkWindow to locate, so the primary monitor stands in for
    // it.
    GdkMonitor* monitor =
        gdkWin ? gdk_display_get_monitor_at_window(display, gdkWin) : gdk_display_get_primary_monitor(display);
    // A display may have no primary monitor; the first one is then better than leaving the screen
    // out.
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (monitor) {
        GdkRectangle geometry, work;
        gdk_monitor_get_geometry(monitor, &geometry);
        gdk_monitor_get_workarea(monitor, &work);
        info.set_item("screen", rect(geometry.x, geometry.y, geometry.width, geometry.height));
        info.set_item("workarea", rect(work.x, work.y, work.width, work.height));
        info.set_item("scale", sciter::value(gdk_monitor_get_scale_factor(monitor)));
        // GDK gives no index for a monitor, so it is found by comparing pointers: with three
        // monitors and the window on the last, the result is 2. Without a match it stays 0.
        int index = 0;
        for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
            if (gdk_display_get_monitor(display, i) == monitor) index = i;
        }
        info.set_item("monitor", sciter::value(index));
    }
    return info;
}

// The window's size hints: its one size while it is not resizable, the page's limits otherwise. A page that resizes
// its window and sets new limits in one go (a change between a large and a small window) would have the window
// manager meet the new limits first, with the window still at its old size: it clamps that size to them, moves the
// window to keep it on the screen, and the resize asked before is lost. So while the resize is on its way, the limits
// also admit the size the window has now.
void WebKitKit::Impl::applySizeHints(WebWindow* w) {
    GdkGeometry hints{};
    unsigned mask = 0;
    // Worked out afresh on each call. True afterwards means the hints in force are looser than
    // sizeLimits, so this has to run again before the page's own limits hold.
    w->limitsStretched = false;
    if (w->fixedSize) {
        // Equal minimum and maximum are what make the window fixed. sizeLimits stays stored
        // meanwhile and takes effect again once fixedSize is reset.
        hints.min_width = hints.max_width = w->fixedSize->first;
        hints.min_height = hints.max_height = w->fixedSize->second;
        mask = GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE;
    } else {
        // These are copies: stretching them below leaves the limits the page asked for untouched
        // in the window.
        auto [minWidth, minHeight, maxWidth, maxHeight] = w->sizeLimits;
        if (w->askedSize && gtk_widget_get_mapped(w->gtk())) {
            int width = 0, height = 0;
            gtk_window_get_size(GTK_WINDOW(w->gtk()), &width, &height);
            // A limit of zero or less means none, so there is nothing to stretch. Example: the
            // window is 1200 wide and the page asks for a width of 400 with limits 300 to 500. The
            // minimum stays 300, as 1200 already meets it; the maximum becomes 1200 until the
            // resize has arrived.
            const auto stretch = [&](int& limit, int now, bool isMax) {
                if (limit <= 0 || (isMax ? now <= limit : now >= limit)) return;
                limit = now;
                w->limitsStretched = true;
            };
            stretch(minWidth, width, false);
            stretch(minHeight, height, false);
            stretch(maxWidth, width, true);
            stretch(maxHeight, height, true);
        }
        // GDK takes a width and a height together, so an axis without a limit gets a value that
        // does not bind: a minimum of 300 by 0 becomes 300 by 1, a maximum of 800 by 0 becomes 800
        // by G_MAXSHORT.
        if (minWidth > 0 || minHeight > 0) {
            hints.min_width = std::max(minWidth, 1);
            hints.min_height = std::max(minHeight, 1);
            mask |= GDK_HINT_MIN_SIZE;
        }
        if (maxWidth > 0 || maxHeight > 0) {
            hints.max_width = maxWidth > 0 ? maxWidth : G_MAXSHORT;
            hints.max_height = maxHeight > 0 ? maxHeight : G_MAXSHORT;
            mask |= GDK_HINT_MAX_SIZE;
        }
    }
    // With an empty mask this clears the hints set earlier, which is how a window gets rid of its
    // limits.
    gtk_window_set_geometry_hints(GTK_WINDOW(w->gtk()), nullptr, mask ? &hints : nullptr, GdkWindowHints(mask));
}

// The position is applied in any case, the size only when both sides are positive, so a width and
// height of 0 move the window without resizing it.
bool KitNative::windowMove(int x, int y, int width, int height) {
    GtkWindow* win = window();
    if (!win) return false;
    gtk_window_move(win, x, y);
    WebWindow* w = m_impl->caller;
    // A window manager may choose the place of a window that is just appearing, so the position is
    // also kept for that moment.
    if (!gtk_widget_get_mapped(GTK_WIDGET(win))) w->placeWhenShown = {x, y};
    if (width > 0 && height > 0) {
        // Recorded before the hints are applied, because applySizeHints and windowSetResizable
        // read it to know that a resize is on its way.
        w->askedSize = {width, height};
        // A fixed window can still be resized by its page. Its hints have to move to the new size
        // before the resize below, or the old equal minimum and maximum would hold it back.
        if (w->fixedSize) {
            w->fixedSize = w->askedSize;
            WebKitKit::Impl::applySizeHints(w);
        }
        // A window not shown yet takes this as its first size.
        if (!gtk_widget_get_mapped(GTK_WIDGET(win))) gtk_window_set_default_size(win, width, height);
        gtk_window_resize(win, width, height);
    }
    return true;
}

// A negative state is refused because the cast to uintptr_t would turn it into a huge number. The
// window's own state field is left to windowExec.
bool KitNative::windowSetState(int state) {
    WebWindow* w = m_impl->caller;
    if (!w || state < 0) return false;
    return m_impl->kit->windowExec(w, SCITER_WINDOW_SET_STATE, uintptr_t(state), 0) != 0;
}

// Zero or less on a side means no limit there. While the window is fixed the limits are only
// stored, since applySizeHints prefers fixedSize.
bool KitNative::windowSetLimits(int minWidth, int minHeight, int maxWidth, int maxHeight) {
    if (!window()) return false;
    WebWindow* w = m_impl->caller;
    w->sizeLimits = {minWidth, minHeight, maxWidth, maxHeight};
    WebKitKit::Impl::applySizeHints(w);
    return true;
}

// Fixes the window at one size or frees it again. After windowMove has asked for 400 by 300, that
// is the size kept, even if GTK still reports the old one. windowSetFunctions reads the result, so
// call this one first.
bool KitNative::windowSetResizable(bool resizable) {
    GtkWindow* win = window();
    if (!win) return false;
    WebWindow* w = m_impl->caller;
    if (resizable) {
        w->fixedSize.reset();
    } else if (w->askedSize) {
        // The size on its way is the one the page wants kept.
        w->fixedSize = w->askedSize;
    } else {
        int width = 0, height = 0;
        gtk_window_get_size(win, &width, &height);
        w->fixedSize = {width, height};
    }
    WebKitKit::Impl::applySizeHints(w);
    return true;
}

// What the window manager offers for the window besides moving and closing it: resizing as the window is,
// minimizing and maximizing as asked (a window that cannot be resized is never maximized).
bool KitNative::windowSetFunctions(bool minimizable, bool maximizable) {
    GtkWindow* win = window();
    if (!win) return false;
    // The functions belong to the GdkWindow, which exists only once the widget is realized; this
    // lets the call work before the window is shown.
    gtk_widget_realize(GTK_WIDGET(win));
    GdkWindow* gdkWin = gtk_widget_get_window(GTK_WIDGET(win));
    if (!gdkWin) return false;
    // Read at this moment only: a later windowSetResizable does not touch the functions, so they
    // have to be set again after it.
    const bool resizable = !m_impl->caller->fixedSize;
    unsigned functions = GDK_FUNC_MOVE | GDK_FUNC_CLOSE;
    if (resizable) functions |= GDK_FUNC_RESIZE;
    if (minimizable) functions |= GDK_FUNC_MINIMIZE;
    if (maximizable && resizable) functions |= GDK_FUNC_MAXIMIZE;
    gdk_window_set_functions(gdkWin, GdkWMFunction(functions));
    return true;
}

bool KitNative::windowActivate() {
    GtkWindow* win = window();
    if (!win) return false;
    gtk_window_present(win);
    return true;
}

// True means the closing is scheduled, not done; the widget still exists when this returns.
bool KitNative::windowClose() {
    WebWindow* w = m_impl->caller;
    if (!w || !w->gtk()) return false;
    // Not now: the page is still inside this call.
    g_idle_add(
        [](gpointer data) -> gboolean {
            // The reference taken when this was queued keeps the widget's memory valid until now,
            // even if the window was destroyed in between. It is given back here, and the source
            // runs once.
            auto* widget = static_cast<GtkWidget*>(data);
            gtk_widget_destroy(widget);
            g_object_unref(widget);
            return G_SOURCE_REMOVE;
        },
        g_object_ref(w->gtk()));
    return true;
}

// A modal window keeps the input from its opener (and the opener's own openers) while it is shown.
bool KitNative::windowSetModal(bool modal) {
    GtkWindow* win = window();
    if (!win) return false;
    gtk_window_set_modal(win, modal);
    return true;
}

// An extended frame is drawn by the page itself: caption, buttons and resize border.
bool KitNative::windowSetDecorated(bool decorated) {
    GtkWindow* win = window();
    if (!win) return false;
    gtk_window_set_decorated(win, decorated);
    return true;
}

// A window that stays above the others (the keypad, small pop-ups over a meeting).
bool KitNative::windowSetTopmost(bool topmost) {
    GtkWindow* win = window();
    if (!win) return false;
    // GTK passes this on to the window manager as a request, so true means asked, not obeyed.
    gtk_window_set_keep_above(win, topmost);
    return true;
}

bool KitNative::windowSetSeeThrough() {
    WebWindow* w = m_impl->caller;
    if (!w || !w->gtk() || !w->view) return false;
    GtkWidget* widget = w->gtk();
    GdkScreen* screen = gtk_widget_get_screen(widget);
    // The window's visual was chosen when it was made: with an alpha channel only while the desktop composited.
    GdkVisual* visual = gtk_widget_get_visual(widget);
    // Both checks are needed, as compositing can start or stop after the window got its visual.
    // The screen may also have no RGBA visual at all; the null check keeps two nulls from passing
    // as a match.
    if (!gdk_screen_is_composited(screen) || !visual || visual != gdk_screen_get_rgba_visual(screen)) {
        LOGS(Log::WRN, "[uikit] see-through window refused: the desktop does not composite windows");
        return false;
    }
    // Two layers would hide the desktop: the background GTK paints for the window and the one the
    // web view paints. Both have to go.
    gtk_widget_set_app_paintable(widget, TRUE);
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(w->view, &clear);
    return true;
}

bool KitNative::windowSetHollow(int border) {
    WebWindow* w = m_impl->caller;
    if (!w || !w->gtk() || border < 0) return false;
    // Stored before applyHollow runs, as the border is not among its arguments. Zero is a valid
    // border; only negative ones are refused.
    w->hollowBorder = border;
    int width = 0;
    int height = 0;
    gtk_window_get_size(GTK_WINDOW(w->gtk()), &width, &height);
    WebKitKit::Impl::applyHollow(w, width, height);
    return true;
}

namespace {

// Anything but a map gives an empty result. An item that is not a string keeps its key with an
// empty text, so the number 5 under "a" comes out as "a" with "".
std::map<std::string, std::u16string> attributeMap(const sciter::value& v) {
    std::map<std::string, std::u16string> out;
    if (const auto* items = v.map_items()) {
        for (const auto& [k, item] : *items)
            out[k] = sciter::utf8_to_utf16(item.is_string() ? item.get_chars() : std::string());
    }
    return out;
}

}  // namespace

// A behaviour the page names for one of its elements: the host of the window makes it, and it learns of the element
// at once. The element keeps the attributes it had then.
bool KitNative::attachBehavior(int id, std::string name, sciter::value attributes, sciter::value rootAttributes) {
    WebWindow* w = m_impl->caller;
    if (!w || id < 0 || name.empty()) return false;
    // The element is made by the first call for its id and reused by later ones, so it can carry
    // several behaviours. It stays in the map even if the host knows no behaviour of this name.
    auto& slot = m_impl->elements[{w->pageId, id}];
    if (!slot) {
        slot = std::make_unique<Element>();
        slot->window = w;
    }
    // The element is owned through a unique_ptr, so this pointer stays good while the map gains
    // the root entry below.
    Element* e = slot.get();
    e->attributes = attributeMap(attributes);
    e->rootAttributes = attributeMap(rootAttributes);
    if (id != 0) {
        // The root stands for the document's attributes, behaviours or not.
        auto& root = m_impl->elements[{w->pageId, 0}];
        if (!root) {
            root = std::make_unique<Element>();
            root->window = w;
        }
        root->attributes = e->rootAttributes;
    }
    // Asking for the same name again only refreshes the attributes above; a second attach would
    // make the behaviour hear each event twice.
    for (const auto& b : e->behaviors) {
        if (b.name == name) return true;
    }
    void* tag = nullptr;
    ElementEventProc proc = WebKitKit::Impl::attachBehavior(WebKitKit::Impl::hostOf(w), e, name.c_str(), &tag);
    if (!proc) {
        LOGF(Log::DBG, "[uikit] no behaviour name=\"%s\"", name.c_str());
        return false;
    }
    // Listed before it hears BEHAVIOR_ATTACH, so a handler that looks at its element finds itself
    // there. The call uses the local proc and tag, so it does not matter if the handler attaches
    // more and the vector grows.
    e->behaviors.push_back({name, proc, tag, WebKitKit::Impl::askSubscription(proc, tag)});
    INITIALIZATION_PARAMS p{BEHAVIOR_ATTACH};
    proc(tag, e, HANDLE_INITIALIZATION, &p);
    return true;
}

bool KitNative::detachBehaviors(int id) {
    WebWindow* w = m_impl->caller;
    if (!w) return false;
    m_impl->detachElements(w->pageId, id);
    return true;
}

// The page's document has completed: every behaviour of the page hears it.
bool KitNative::documentComplete() {
    WebWindow* w = m_impl->caller;
    if (!w) return false;
    // Collected first, because a handler may attach behaviours and so change the map and the
    // vectors while they are walked. What is attached during this round does not get the event.
    std::vector<std::pair<Element*, Element::Behavior>> targets;
    for (auto& [key, e] : m_impl->elements) {
        if (key.first != w->pageId) continue;
        for (const auto& b : e->behaviors) targets.emplace_back(e.get(), b);
    }
    for (auto& [e, b] : targets) {
        BEHAVIOR_EVENT_PARAMS p;
        p.cmd = DOCUMENT_COMPLETE;
        p.he = e;
        p.heTarget = e;
        b.proc(b.tag, e, HANDLE_BEHAVIOR_EVENT, &p);
    }
    return true;
}

// Two phases: the element's behaviours say whether one provides frames, then those get the new destination. A
// rebind replaces the element's destination, which the web process then maps anew.
bool KitNative::videoBind(int id) {
    WebWindow* w = m_impl->caller;
    if (!w) return false;
    auto it = m_impl->elements.find({w->pageId, id});
    if (it == m_impl->elements.end()) return false;
    // The reference from new is held here: given up on failure, passed to m_impl->videos on
    // success.
    auto* d = new WebVideoDestination();
    if (!WebKitKit::Impl::bindVideo(it->second.get(), d)) {
        d->end();
        d->release();
        return false;
    }
    // Ended only after the new destination is bound, so a failed rebind leaves the running video
    // alone. It must also come before the assignment, which would overwrite the old pointer.
    m_impl->endVideo({w->pageId, id});
    m_impl->videos[{w->pageId, id}] = d;
    return true;
}

bool KitNative::videoSize(int id, int width, int height, int cover) {
    WebWindow* w = m_impl->caller;
    if (!w) return false;
    auto it = m_impl->videos.find({w->pageId, id});
    if (it == m_impl->videos.end()) return false;
    // Negative sizes are raised to 0 first; cast directly, -1 would become 4294967295.
    it->second->setBox(uint32_t(std::max(0, width)), uint32_t(std::max(0, height)), cover != 0);
    return true;
}

bool KitNative::elementMouse(int id, int cmd, int x, int y, int buttons, int keys) {
    WebWindow* w = m_impl->caller;
    // The SINKING flag is taken off for the range check only and still travels in the parameters
    // below. A negative cmd becomes a huge unsigned number and fails the same check.
    const unsigned type = unsigned(cmd) & ~SINKING;
    if (!w || id <= 0 || type > MOUSE_WHEEL) return false;
    auto it = m_impl->elements.find({w->pageId, id});
    if (it == m_impl->elements.end()) return false;
    MOUSE_PARAMS p{unsigned(cmd), it->second.get(), {x, y}, unsigned(buttons), unsigned(keys)};
    return WebKitKit::Impl::deliverMouse(it->second.get(), p);
}

bool KitNative::elementTakesMouse(int id) {
    WebWindow* w = m_impl->caller;
    if (!w || id <= 0) return false;
    auto it = m_impl->elements.find({w->pageId, id});
    return it != m_impl->elements.end() && WebKitKit::Impl::takesMouse(it->second.get());
}

bool KitNative::elementKey(int id, int cmd, int code, int keys) {
    WebWindow* w = m_impl->caller;
    // Id 0 is the root and takes no input. A negative code is refused because it would turn into a
    // large unsigned one.
    if (!w || id <= 0 || (unsigned(cmd) & ~SINKING) > KEY_CHAR || code < 0) return false;
    auto it = m_impl->elements.find({w->pageId, id});
    if (it == m_impl->elements.end()) return false;
    KEY_PARAMS p{unsigned(cmd), it->second.get(), unsigned(code), unsigned(keys)};
    return WebKitKit::Impl::deliverKey(it->second.get(), p);
}

bool KitNative::elementTakesKeys(int id) {
    WebWindow* w = m_impl->caller;
    if (!w || id <= 0) return false;
    auto it = m_impl->elements.find({w->pageId, id});
    return it != m_impl->elements.end() && WebKitKit::Impl::takesKeys(it->second.get());
}

// Maps class names to script objects; two objects of one class share a key, and those without a
// usable name are left out. An unknown element gives an empty map, not an error.
sciter::value KitNative::elementObjects(int id) {
    sciter::value out = sciter::value::make_map();
    WebWindow* w = m_impl->caller;
    if (!w || id <= 0) return out;
    auto it = m_impl->elements.find({w->pageId, id});
    if (it == m_impl->elements.end()) return out;
    for (som_asset_t* object : WebKitKit::Impl::scriptObjects(it->second.get())) {
        Kit::ClassInfo info;
        if (Kit::describe(object, &info) && !info.name.empty())
            out.set_item(info.name, sciter::value::wrap_asset(object));
    }
    return out;
}

// Starts a file dialog for the page and returns at once with a token; the page hears the answer as the event
// "uikit-fileselected" with that token, so it never waits inside the call while the user chooses.
int KitNative::selectFile(std::string mode, std::string filter, std::string caption, std::string path) {
    WebWindow* w = m_impl->caller;
    if (!w || !w->gtk()) return 0;
    // 0 is the answer for no dialog, so the counter is raised before its value is used.
    const int token = ++m_impl->nextFileToken;
    WebKitKit::Options::FileRequest rq{std::move(mode), std::move(filter), std::move(caption), std::move(path)};
    const bool opened = rq.mode == "open" || rq.mode == "open-multiple";
    // The user may take long, and the window or the whole kit may be gone by then. So the answer
    // holds ids instead of the window pointer, takes the document as it is now, and touches impl
    // only after the weak flag shows it is still alive.
    auto answer = [impl = m_impl, alive = std::weak_ptr<bool>(m_impl->alive), pageId = w->pageId,
                   document = m_impl->documentOf(w->pageId), token, opened](std::vector<std::string> files) {
        auto a = alive.lock();
        if (a && *a) impl->deliverFiles(pageId, document, token, files, opened);
    };
    if (m_impl->options.fileChooser) {
        m_impl->options.fileChooser(w->gtk(), rq, std::move(answer));
    } else {
        runFileChooser(GTK_WINDOW(w->gtk()), rq, std::move(answer));
    }
    return token;
}

namespace {

// Only these three schemes pass, in any letter case: "HTTPS" is fine, "file" is not, and text
// without a scheme is refused. Other schemes could start whatever application is registered for
// them.
bool isLaunchable(const std::string& url) {
    cholders::GCharPtr scheme(g_uri_parse_scheme(url.c_str()));
    if (!scheme) return false;
    const std::string s = scheme.get();
    return g_ascii_strcasecmp(s.c_str(), "http") == 0 || g_ascii_strcasecmp(s.c_str(), "https") == 0 ||
           g_ascii_strcasecmp(s.c_str(), "mailto") == 0;
}

}  // namespace

bool KitNative::launch(std::string url) {
    if (!isLaunchable(url)) {
        LOGS(Log::WRN, "[uikit] launch refused: not a web or mail link");
        return false;
    }
    // The check above comes first, so the host's own launcher also gets nothing but web and mail
    // links.
    if (m_impl->options.launcher) return m_impl->options.launcher(url);
    GError* raw = nullptr;
    const bool ok = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw);
    cholders::GErrorPtr error(raw);
    if (error) LOGF(Log::WRN, "[uikit] launch failed reason=\"%s\"", error->message);
    return ok;
}

std::string KitNative::clipboardText() {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    // GTK runs the main loop while it waits for the clipboard's owner, so other events can be
    // handled inside this call. Null, for a clipboard without text, becomes an empty string.
    cholders::GCharPtr text(gtk_clipboard_wait_for_text(clipboard));
    return text ? text.get() : "";
}

bool KitNative::setClipboardText(std::string text) {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(clipboard, text.data(), gint(text.size()));
    // Asks the clipboard manager to keep the text after this program has ended.
    gtk_clipboard_store(clipboard);
    return true;
}

bool KitNative::clipboardHasPicture() {
    return gtk_clipboard_wait_is_image_available(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
}

bool KitNative::clipboardSavePicture(std::string path) {
    const std::string real = confined(path);
    if (real.empty()) {
        LOGS(Log::WRN, "[uikit] clipboard picture refused: not in an app folder");
        return false;
    }
    // The picture is fetched and encoded in memory before the file is created, so a failure up to
    // there leaves nothing on disk.
    cholders::GObjectPtr<GdkPixbuf> picture(gtk_clipboard_wait_for_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)));
    if (!picture) return false;
    gchar* raw = nullptr;
    gsize size = 0;
    GError* rawError = nullptr;
    const bool encoded = gdk_pixbuf_save_to_buffer(picture.get(), &raw, &size, "png", &rawError, nullptr);
    cholders::GCharPtr png(raw);
    cholders::GErrorPtr error(rawError);
    if (!encoded) {
        LOGF(Log::WRN, "[uikit] clipboard picture not encoded reason=\"%s\"", error ? error->message : "");
        return false;
    }
    // O_EXCL refuses a name that already exists, so no file is overwritten and the unlink below
    // can only hit the one made here. Only the user may read it.
    cholders::Fd fd(::open(real.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) {
        LOGF(Log::WRN, "[uikit] clipboard picture not saved reason=\"%s\"", g_strerror(errno));
        return false;
    }
    size_t done = 0;
    while (done < size) {
        // A write may take just a part: of 100000 bytes it may accept 65536, and the next round
        // asks for the other 34464. An interrupted write is tried again.
        const ssize_t n = ::write(fd.get(), png.get() + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    // Some file systems report a failed write only on close, so its result counts. release keeps
    // the wrapper from closing the descriptor a second time.
    const bool closed = ::close(fd.release()) == 0;
    if (done == size && closed) return true;
    ::unlink(real.c_str());
    LOGS(Log::WRN, "[uikit] clipboard picture not saved: short write");
    return false;
}

sciter::value KitNative::modifierKeys() {
    // Stays 0 without a display, seat or pointer, and the page then sees no key as held.
    GdkModifierType mask = GdkModifierType(0);
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr)
        gdk_device_get_state(pointer, gdk_get_default_root_window(), nullptr, &mask);
    sciter::value keys = sciter::value::make_map();
    keys.set_item("control", sciter::value((mask & GDK_CONTROL_MASK) != 0));
    keys.set_item("shift", sciter::value((mask & GDK_SHIFT_MASK) != 0));
    keys.set_item("alt", sciter::value((mask & GDK_MOD1_MASK) != 0));
    return keys;
}

sciter::value KitNative::folders() {
    sciter::value v = sciter::value::make_map();
    // Paths go out as configured, links unresolved; confined resolves both sides, so the page can
    // build its file paths from them.
    for (const auto& [name, path] : m_impl->options.folders) v.set_item(name, sciter::value(path));
    return v;
}

namespace {

// Resolves links and ".." and gives an empty string for a path that does not exist or cannot be
// reached.
std::string realPath(const std::string& path) {
    cholders::MallocPtr<char> real(realpath(path.c_str(), nullptr));
    return real ? real.get() : "";
}

}  // namespace

// Returns the path with its folder resolved if that folder is one of the configured ones or below
// it, otherwise an empty string. The last name is not resolved, since a file to be written may not
// exist yet; callers therefore have to use calls that do not follow a link there.
std::string KitNative::confined(const std::string& path) const {
    // A relative path would depend on the working directory, and a zero byte would end the path
    // early for the system calls, which would then act on another name than the one checked.
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return {};
    const size_t slash = path.rfind('/');
    const std::string base = path.substr(slash + 1);
    // With the folder /data/app, the path /data/app/.. would pass the folder check and yet name
    // /data.
    if (base.empty() || base == "." || base == "..") return {};
    const std::string dir = realPath(slash == 0 ? "/" : path.substr(0, slash));
    if (dir.empty()) return {};
    for (const auto& [_, root] : m_impl->options.folders) {
        const std::string r = realPath(root);
        // The added slash makes the match end at a whole name: with /data/app configured,
        // /data/app/sub passes and /data/application does not.
        if (!r.empty() && (dir == r || dir.rfind(r + "/", 0) == 0)) return dir + "/" + base;
    }
    return {};
}

// Accepts a path only if the user picked it for this very page, and returns the resolved path
// stored at that time.
std::string KitNative::pickedByCaller(const std::string& path) const {
    const WebWindow* w = m_impl->caller;
    if (!w) return {};
    auto page = m_impl->picked.find(w->pageId);
    if (page == m_impl->picked.end()) return {};
    auto it = page->second.find(path);
    // A picked file since replaced by a link to another one is not what the user picked.
    if (it == page->second.end() || realPath(path) != it->second) return {};
    return it->second;
}

// Three outcomes: an error for a path the page may not ask about, an undefined value for a file
// that cannot be examined, a map otherwise. Picked files are accepted here, but not by the read,
// write and remove calls below.
sciter::value KitNative::fileStat(std::string path) {
    std::string real = confined(path);
    if (real.empty()) real = pickedByCaller(path);
    if (real.empty()) return sciter::value::make_error("not an app folder: " + path);
    struct stat st {};
    // lstat describes a link itself, so a link in an app folder shows up as neither file nor
    // directory.
    if (lstat(real.c_str(), &st) != 0) return sciter::value();
    sciter::value v = sciter::value::make_map();
    v.set_item("isFile", sciter::value(S_ISREG(st.st_mode)));
    v.set_item("isDirectory", sciter::value(S_ISDIR(st.st_mode)));
    // A double holds sizes beyond the range of a 32-bit integer.
    v.set_item("size", sciter::value(double(st.st_size)));
    v.set_item("mtime", sciter::value(double(st.st_mtime)));
    return v;
}

// Failures come back as error values here, while fileWrite and fileRemove throw.
sciter::value KitNative::fileRead(std::string path) {
    const std::string real = confined(path);
    if (real.empty()) return sciter::value::make_error("not an app folder: " + path);
    const int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return sciter::value::make_error(std::string(g_strerror(errno)));
    std::string text;
    char chunk[65536];
    ssize_t n;
    while ((n = ::read(fd, chunk, sizeof chunk)) > 0) {
        text.append(chunk, size_t(n));
        // Checked after each chunk, so memory use passes the limit by one chunk at most. A file of
        // exactly 16 MiB is still accepted.
        if (text.size() > kMaxPageFile) break;
    }
    ::close(fd);
    // The loop ends with n at 0 on a full read and below 0 on an error; leaving it by the break is
    // caught by the size.
    if (n < 0 || text.size() > kMaxPageFile) return sciter::value::make_error("cannot read " + path);
    return sciter::value(text);
}

bool KitNative::fileWrite(std::string path, std::string text) {
    const std::string real = confined(path);
    if (real.empty()) throw std::runtime_error("not an app folder: " + path);
    // Creates the file or empties an existing one, so an empty text leaves an empty file. The mode
    // is narrowed by the process's umask.
    const int fd = ::open(real.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) throw std::runtime_error(g_strerror(errno));
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    // Closed before the throw below, because nothing else owns this descriptor.
    const bool closed = ::close(fd) == 0;
    if (done != text.size() || !closed) throw std::runtime_error("cannot write " + path);
    return true;
}

bool KitNative::fileRemove(std::string path) {
    const std::string real = confined(path);
    if (real.empty()) throw std::runtime_error("not an app folder: " + path);
    struct stat st {};
    // Only regular files are removed: a missing file, a folder or a link gives false, while a
    // refused path or a failed unlink throws.
    if (lstat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (::unlink(real.c_str()) != 0) throw std::runtime_error(g_strerror(errno));
    return true;
}

}  // namespace cvn::uikit
