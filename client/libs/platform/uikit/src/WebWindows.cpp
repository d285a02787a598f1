#include "WebKitImpl.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include "SchemeResponses.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainThread.h"
#include "cvn_platform_uikit/Wire.h"

#include <gdk/gdkx.h>

#include <algorithm>
#include <cstring>

namespace cvn::uikit {

namespace {

// The graphics layers drawn over OpenGL get the web view's acceleration; the others draw on the processor. No
// choice made leaves WebKit's default.
std::optional<WebKitHardwareAccelerationPolicy> accelerationPolicyFor(uintptr_t layer) {
    switch (layer) {
        case GFX_LAYER_SKIA_OPENGL:
            return WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
        case GFX_LAYER_CG:
        case GFX_LAYER_SKIA:
            return WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
        default:
            return std::nullopt;
    }
}

// A window.open of a page asks its size among the features; the window takes it as its first size. The place is
// left to the page and the window manager.
void takeAskedSize(WebKitWebView* view, gpointer data) {
    auto* widget = static_cast<GtkWidget*>(data);
    GdkRectangle asked{};
    webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &asked);
    if (asked.width > 0 && asked.height > 0 && !gtk_widget_get_mapped(widget))
        gtk_window_set_default_size(GTK_WINDOW(widget), asked.width, asked.height);
}

}  // namespace

gboolean WebKitKit::Impl::onDelete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    w->impl->askToClose(w);
    return TRUE;
}

void WebKitKit::Impl::askToClose(WebWindow* w) {
    if (!w->alive || !w->view) return;
    // At the document, where the pages' window controller listens (it weighs only the document's own close), and
    // bubbling on to the window, where the dialogs listen.
    static const char* script =
        "(function(){var e=new CustomEvent('closerequest',{cancelable:true,bubbles:true});"
        "document.dispatchEvent(e);return !e.defaultPrevented;})()";
    struct Ask {
        std::weak_ptr<bool> alive;
        WebWindow* w;
    };
    auto* ask = std::make_unique<Ask>(Ask{alive, w}).release();
    webkit_web_view_evaluate_javascript(
        w->view, script, -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
            std::unique_ptr<Ask> a(static_cast<Ask*>(data));
            GError* raw = nullptr;
            cholders::GObjectPtr<JSCValue> v(
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, &raw));
            cholders::GErrorPtr error(raw);
            // A page that cannot answer (no script, crashed) does not hold the window open.
            const bool allow = !v || jsc_value_to_boolean(v.get());
            auto alive = a->alive.lock();
            if (allow && alive && *alive && a->w->alive && a->w->gtk()) gtk_widget_destroy(a->w->gtk());
        },
        ask);
}

void WebKitKit::Impl::onDestroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    try {
        w->impl->destroyed(w);
    } catch (...) {
        LOGS(Log::FLT, "[uikit] window destruction failed");
    }
}

void WebKitKit::Impl::destroyed(WebWindow* w) {
    if (!w->alive) return;
    const uint64_t pageId = w->pageId;
    for (auto& rq : pending) {
        if (rq->window == w && !rq->done) {
            rq->done = true;
            scheme::finishWithError(rq->request.get(), "window closed");
        }
    }
    std::erase_if(pending, [w](const auto& rq) { return rq->window == w && rq->done && rq->uses == 0; });
    detachElements(pageId, std::nullopt);
    WebKitKit::notifyWindowDestroyed(w);
    handles.release(pageId);
    forgetPicked(pageId);
    w->view = nullptr;
    // Ours goes last: the widget may be inside its own destruction.
    auto widget = std::move(w->widget);
}

gboolean WebKitKit::Impl::onWindowState(GtkWidget*, GdkEventWindowState* e, gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    const auto s = e->new_window_state;
    // A full screen or maximized window has the size the desktop gives it, not one the page asked.
    if ((s & (GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_MAXIMIZED)) && std::exchange(w->askedSize, std::nullopt) &&
        w->limitsStretched)
        applySizeHints(w);
    if (s & GDK_WINDOW_STATE_FULLSCREEN) {
        w->state = SCITER_WINDOW_STATE_FULL_SCREEN;
    } else if (s & GDK_WINDOW_STATE_MAXIMIZED) {
        w->state = SCITER_WINDOW_STATE_MAXIMIZED;
    } else if (s & GDK_WINDOW_STATE_ICONIFIED) {
        w->state = SCITER_WINDOW_STATE_MINIMIZED;
    } else if (s & GDK_WINDOW_STATE_WITHDRAWN) {
        w->state = SCITER_WINDOW_STATE_HIDDEN;
    } else {
        w->state = SCITER_WINDOW_STATE_SHOWN;
    }
    if (w->view) {
        static const char* script = "window.dispatchEvent(new CustomEvent('uikit-statechange')); true";
        webkit_web_view_evaluate_javascript(w->view, script, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    return FALSE;
}

gboolean WebKitKit::Impl::onMap(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    if (const auto place = std::exchange(w->placeWhenShown, std::nullopt))
        gtk_window_move(GTK_WINDOW(widget), place->first, place->second);
    return FALSE;
}

// window.open of a page: a window of the same web process (a related view), so that the two pages share
// live values; it stays above its opener and appears when its page shows it.
GtkWidget* WebKitKit::Impl::onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer data) {
    auto* opener = static_cast<WebWindow*>(data);
    try {
        if (!opener->alive || !opener->gtk()) return nullptr;
        WebWindow* w = opener->impl->addWindow(SW_TITLEBAR | SW_CONTROLS | SW_RESIZEABLE, nullptr, nullptr, opener);
        // The view goes with its window, and the handler with the view.
        g_signal_connect(w->view, "ready-to-show", G_CALLBACK(&takeAskedSize), w->gtk());
        return GTK_WIDGET(w->view);
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "[uikit] window.open failed what=\"%s\"", e.what());
    } catch (...) {
        LOGS(Log::FLT, "[uikit] window.open failed");
    }
    return nullptr;
}

// Moves and resizes reach the page as one event name; the page reads the geometry again.
gboolean WebKitKit::Impl::onConfigure(GtkWidget*, GdkEventConfigure* e, gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    if (w->askedSize == std::pair(e->width, e->height)) {
        w->askedSize.reset();
        if (w->limitsStretched) applySizeHints(w);
    }
    if (w->hollowBorder > 0) applyHollow(w, e->width, e->height);
    if (w->view) {
        static const char* script = "window.dispatchEvent(new CustomEvent('uikit-configure')); true";
        webkit_web_view_evaluate_javascript(w->view, script, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    return FALSE;
}

void WebKitKit::Impl::applyHollow(WebWindow* w, int width, int height) {
    GtkWidget* widget = w->gtk();
    if (!widget) return;
    if (w->hollowBorder <= 0) {
        gtk_widget_shape_combine_region(widget, nullptr);
        return;
    }
    const cairo_rectangle_int_t outer{0, 0, std::max(width, 0), std::max(height, 0)};
    cairo_region_t* region = cairo_region_create_rectangle(&outer);
    const int b = w->hollowBorder;
    if (width > 2 * b && height > 2 * b) {
        const cairo_rectangle_int_t inner{b, b, width - 2 * b, height - 2 * b};
        cairo_region_subtract_rectangle(region, &inner);
    }
    // The input region follows the bounding one: clicks inside go to what lies beneath.
    gtk_widget_shape_combine_region(widget, region);
    cairo_region_destroy(region);
}

gboolean WebKitKit::Impl::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                         gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Windows show the app's own pages only.
    if (!uri || !g_str_has_prefix(uri, "this:")) {
        LOGF(Log::WRN, "[uikit] navigation refused uri=\"%s\"", uri ? uri : "");
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

void WebKitKit::Impl::onTitle(GObject* view, GParamSpec*, gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    const char* title = webkit_web_view_get_title(WEBKIT_WEB_VIEW(view));
    if (w->gtk()) gtk_window_set_title(GTK_WINDOW(w->gtk()), title ? title : "");
}

void WebKitKit::Impl::onViewClose(WebKitWebView*, gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    if (w->gtk()) gtk_widget_destroy(w->gtk());
}

void WebKitKit::Impl::onDragData(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint,
                                 gpointer window) {
    auto* w = static_cast<WebWindow*>(window);
    cholders::GStrvPtr uris(data ? gtk_selection_data_get_uris(data) : nullptr);
    if (!uris) return;
    w->dragContext = context;
    w->dragUris.clear();
    for (int i = 0; uris.get()[i]; ++i) w->dragUris.emplace_back(uris.get()[i]);
}

gboolean WebKitKit::Impl::onDragDrop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer window) {
    auto* w = static_cast<WebWindow*>(window);
    if (w->dragContext != context || w->dragUris.empty()) return FALSE;
    std::vector<std::string> uris;
    uris.swap(w->dragUris);
    w->dragContext = nullptr;
    if (!w->impl->dropFiles(w, uris, x, y)) return FALSE;
    gtk_drag_finish(context, TRUE, FALSE, time);
    return TRUE;
}

gboolean WebKitKit::Impl::onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                        gpointer impl) {
    // The page has had its "contextmenu" event already; whatever it did with it, nothing more is shown.
    ++static_cast<Impl*>(impl)->refusedMenus;
    return TRUE;
}

gboolean WebKitKit::Impl::onQueryTooltip(GtkWidget* view, gint, gint, gboolean, GtkTooltip*, gpointer) {
    // The page runtime draws the tooltips of titled elements by their boxes and takes them down with them; the
    // view's own would follow the pointer over the control and outlive its element.
    g_signal_stop_emission_by_name(view, "query-tooltip");
    return FALSE;
}

void WebKitKit::Impl::dispatchEvent(const std::string& name, const sciter::value& data) {
    // Handles belong to one page each: every page gets the literal of its own.
    std::vector<WebWindow*> targets;
    for (auto& w : windows)
        if (w->alive && w->view) targets.push_back(w.get());
    for (WebWindow* w : targets) {
        // Only the app's own documents hold native objects (and let them go when they are replaced).
        const char* uri = webkit_web_view_get_uri(w->view);
        const uint64_t page = uri && g_str_has_prefix(uri, "this:") ? w->pageId : 0;
        const auto asset = [this, page](som_asset_t* a) { return assetExpression(page, a); };
        dispatchTo(w, "window.dispatchEvent(new CustomEvent(" + jsString(name) + ",{detail:" + jsLiteral(data, asset) +
                          "})); true");
    }
}

std::string WebKitKit::Impl::assetExpression(uint64_t pageId, som_asset_t* asset) {
    wire::AssetInfo info;
    if (pageId == 0 || !handles.describe(pageId, asset, &info)) return "null";
    return "(window.__uikitAsset ? window.__uikitAsset(" + std::to_string(info.handle) + ") : null)";
}

void WebKitKit::Impl::dispatchTo(WebWindow* w, const std::string& script) {
    if (!w->alive || !w->view) return;
    webkit_web_view_evaluate_javascript(w->view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
}

bool WebKitKit::desktopCompositesForTesting() {
    GdkScreen* screen = gdk_screen_get_default();
    return screen && gdk_screen_is_composited(screen) && gdk_screen_get_rgba_visual(screen);
}

bool WebKitKit::acceleratedForTesting(HWINDOW hwnd) const {
    CVN_DCHECK_MAIN_THREAD();
    auto* w = static_cast<WebWindow*>(hwnd);
    return w->view && webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(w->view)) ==
                          WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
}

WebKitWebView* WebKitKit::Impl::newView() {
    return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), nullptr));
}

// Settings are per view: each window takes the graphics layer chosen for the process.
void WebKitKit::Impl::configure(WebKitWebView* view) {
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    if (options.softwareRendering) {
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    } else if (auto policy = accelerationPolicyFor(kit->option(SCITER_SET_GFX_LAYER))) {
        webkit_settings_set_hardware_acceleration_policy(settings, *policy);
    }
    // Pages open their dialogs with window.open, without a user gesture.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
}

void WebKitKit::prepareFirstWindow() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_impl->preparedView) return;
    m_impl->preparedView =
        cholders::GObjectPtr<WebKitWebView>(cholders::GObjectPtr<WebKitWebView>::refSink, m_impl->newView());
    m_impl->configure(m_impl->preparedView.get());
    // An empty document of the pages' own origin: its load starts the web process, and the window's first page is
    // then a navigation within the same site, which stays in that process.
    webkit_web_view_load_html(m_impl->preparedView.get(), "", "this://app/");
}

bool WebKitKit::preparedForTesting() const {
    CVN_DCHECK_MAIN_THREAD();
    return bool(m_impl->preparedView);
}

unsigned WebKitKit::refusedMenusForTesting() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_impl->refusedMenus;
}

WebWindow* WebKitKit::Impl::addWindow(unsigned flags, const SciterRect* frame, void* delegateParam, WebWindow* opener) {
    auto w = std::make_unique<WebWindow>();
    w->impl = this;
    w->flags = flags;
    w->delegateParam = delegateParam;
    w->opener = opener;
    w->widget = cholders::GObjectPtr<GtkWidget>::ref(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    GtkWindow* win = GTK_WINDOW(w->gtk());
    const int width = frame ? frame->right - frame->left : 800;
    const int height = frame ? frame->bottom - frame->top : 600;
    gtk_window_set_default_size(win, width > 0 ? width : 800, height > 0 ? height : 600);
    // On a compositing desktop every window can hold an alpha channel, so that a page may ask for a see-through
    // window (KitNative::windowSetSeeThrough) after the window is shown; the others stay opaque.
    GdkScreen* screen = gtk_widget_get_screen(w->gtk());
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen); rgba && gdk_screen_is_composited(screen))
        gtk_widget_set_visual(w->gtk(), rgba);
    if (flags & SW_TOOL) gtk_window_set_type_hint(win, GDK_WINDOW_TYPE_HINT_UTILITY);
    if (!(flags & SW_TITLEBAR)) gtk_window_set_decorated(win, FALSE);
    if (flags & SW_POPUP) gtk_window_set_keep_above(win, TRUE);
    if (opener) {
        gtk_window_set_transient_for(win, GTK_WINDOW(opener->gtk()));
        gtk_window_set_type_hint(win, GDK_WINDOW_TYPE_HINT_DIALOG);
        gtk_window_set_destroy_with_parent(win, TRUE);
    }

    // The window's container holds the view; a prepared one comes with the kit's reference, which goes after.
    cholders::GObjectPtr<WebKitWebView> prepared;
    if (opener) {
        w->view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(opener->view));
    } else if (preparedView) {
        prepared = std::move(preparedView);
        w->view = prepared.get();
    } else {
        w->view = newView();
    }
    // A prepared view too: the graphics layer may have been chosen again since it was made.
    configure(w->view);
    gtk_container_add(GTK_CONTAINER(w->gtk()), GTK_WIDGET(w->view));
    w->pageId = webkit_web_view_get_page_id(w->view);

    g_signal_connect(w->gtk(), "delete-event", G_CALLBACK(&Impl::onDelete), w.get());
    g_signal_connect(w->gtk(), "destroy", G_CALLBACK(&Impl::onDestroy), w.get());
    g_signal_connect(w->gtk(), "window-state-event", G_CALLBACK(&Impl::onWindowState), w.get());
    g_signal_connect(w->gtk(), "configure-event", G_CALLBACK(&Impl::onConfigure), w.get());
    g_signal_connect(w->gtk(), "map-event", G_CALLBACK(&Impl::onMap), w.get());
    g_signal_connect(w->view, "decide-policy", G_CALLBACK(&Impl::onDecidePolicy), w.get());
    g_signal_connect(w->view, "notify::title", G_CALLBACK(&Impl::onTitle), w.get());
    g_signal_connect(w->view, "close", G_CALLBACK(&Impl::onViewClose), w.get());
    g_signal_connect(w->view, "create", G_CALLBACK(&Impl::onCreate), w.get());
    g_signal_connect(w->view, "context-menu", G_CALLBACK(&Impl::onContextMenu), this);
    // Before the view's own handler, which is the class's.
    g_signal_connect(w->view, "query-tooltip", G_CALLBACK(&Impl::onQueryTooltip), nullptr);
    // Before the view's own handlers, which would open a dropped file as a page.
    g_signal_connect(w->view, "drag-data-received", G_CALLBACK(&Impl::onDragData), w.get());
    g_signal_connect(w->view, "drag-drop", G_CALLBACK(&Impl::onDragDrop), w.get());
    windows.push_back(std::move(w));
    return windows.back().get();
}

uintptr_t WebKitKit::windowExec(HWINDOW hwnd, unsigned command, uintptr_t p1, uintptr_t p2) {
    CVN_DCHECK_MAIN_THREAD();
    auto* w = static_cast<WebWindow*>(hwnd);
    if (!w->gtk()) return 0;
    GtkWindow* win = GTK_WINDOW(w->gtk());
    switch (command) {
        case SCITER_WINDOW_GET_STATE:
            return w->state;
        case SCITER_WINDOW_ACTIVATE:
            if (p1) gtk_window_present(win);
            return 1;
        case SCITER_WINDOW_SET_STATE:
            switch (p1) {
                case SCITER_WINDOW_STATE_CLOSED:
                    if (p2) {
                        gtk_widget_destroy(w->gtk());
                    } else {
                        m_impl->askToClose(w);
                    }
                    return 1;
                case SCITER_WINDOW_STATE_SHOWN:
                    gtk_window_unfullscreen(win);
                    gtk_window_unmaximize(win);
                    gtk_widget_show_all(w->gtk());
                    break;
                case SCITER_WINDOW_STATE_MAXIMIZED:
                    gtk_widget_show_all(w->gtk());
                    gtk_window_maximize(win);
                    break;
                case SCITER_WINDOW_STATE_FULL_SCREEN:
                    gtk_widget_show_all(w->gtk());
                    gtk_window_fullscreen(win);
                    break;
                case SCITER_WINDOW_STATE_MINIMIZED:
                    gtk_window_iconify(win);
                    break;
                case SCITER_WINDOW_STATE_HIDDEN:
                    gtk_widget_hide(w->gtk());
                    break;
                default:
                    return 0;
            }
            // The window manager confirms later; until then the state is what was asked.
            w->state = unsigned(p1);
            return 1;
        default:
            return 0;
    }
}

void* WebKitKit::nativeWindow(HWINDOW hwnd) {
    CVN_DCHECK_MAIN_THREAD();
    auto* w = static_cast<WebWindow*>(hwnd);
    return w && w->alive ? w->gtk() : nullptr;
}

WebKitKit::Capture WebKitKit::captureWindowForTesting(HWINDOW hwnd) {
    CVN_DCHECK_MAIN_THREAD();
    Capture c;
    auto* w = static_cast<WebWindow*>(hwnd);
    if (!w || !w->gtk()) return c;
    GdkWindow* gdkWin = gtk_widget_get_window(w->gtk());
    if (!gdkWin) return c;
    const int width = gdk_window_get_width(gdkWin);
    const int height = gdk_window_get_height(gdkWin);
    cholders::GObjectPtr<GdkPixbuf> pix(gdk_pixbuf_get_from_window(gdkWin, 0, 0, width, height));
    if (!pix) return c;
    cholders::GObjectPtr<GdkPixbuf> rgba =
        gdk_pixbuf_get_has_alpha(pix.get())
            ? std::move(pix)
            : cholders::GObjectPtr<GdkPixbuf>(gdk_pixbuf_add_alpha(pix.get(), FALSE, 0, 0, 0));
    c.width = gdk_pixbuf_get_width(rgba.get());
    c.height = gdk_pixbuf_get_height(rgba.get());
    const int stride = gdk_pixbuf_get_rowstride(rgba.get());
    const guchar* px = gdk_pixbuf_read_pixels(rgba.get());
    c.rgba.resize(size_t(c.width) * c.height * 4);
    for (int y = 0; y < c.height; ++y)
        std::memcpy(c.rgba.data() + size_t(y) * c.width * 4, px + size_t(y) * stride, size_t(c.width) * 4);
    return c;
}

unsigned long WebKitKit::nativeWindowIdForTesting(HWINDOW hwnd) {
    CVN_DCHECK_MAIN_THREAD();
    auto* w = static_cast<WebWindow*>(hwnd);
    if (!w || !w->gtk() || !gtk_widget_get_window(w->gtk())) return 0;
    GdkWindow* gdkWin = gtk_widget_get_window(w->gtk());
    return GDK_IS_X11_WINDOW(gdkWin) ? gdk_x11_window_get_xid(gdkWin) : 0;
}

bool WebKitKit::setClipboardPictureForTesting(int width, int height, uint32_t rgb) {
    if (!gdk_display_get_default() || width <= 0 || height <= 0) return false;
    cholders::GObjectPtr<GdkPixbuf> picture(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height));
    if (!picture) return false;
    gdk_pixbuf_fill(picture.get(), rgb << 8 | 0xff);
    gtk_clipboard_set_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), picture.get());
    return true;
}

void WebKitKit::evaluateInWindowsForTesting(const std::string& script,
                                            std::function<void(std::vector<std::string>)> done) {
    CVN_DCHECK_MAIN_THREAD();
    struct Gather {
        std::vector<std::string> texts;
        size_t left = 0;
        std::function<void(std::vector<std::string>)> done;
    };
    auto gather = std::make_shared<Gather>();
    gather->done = std::move(done);
    std::vector<WebWindow*> open;
    for (auto& w : m_impl->windows)
        if (w->alive && w->view) open.push_back(w.get());
    gather->left = open.size();
    if (open.empty()) {
        post_to_main_thread([gather] { gather->done({}); });
        return;
    }
    for (WebWindow* w : open) {
        auto* hold = std::make_unique<std::shared_ptr<Gather>>(gather).release();
        webkit_web_view_evaluate_javascript(
            w->view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* res, gpointer data) {
                std::unique_ptr<std::shared_ptr<Gather>> g(static_cast<std::shared_ptr<Gather>*>(data));
                GError* raw = nullptr;
                cholders::GObjectPtr<JSCValue> v(
                    webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, &raw));
                cholders::GErrorPtr error(raw);
                if (v && jsc_value_is_string(v.get())) {
                    char* text = jsc_value_to_string(v.get());
                    (*g)->texts.push_back(text ? text : "");
                    g_free(text);
                }
                if (--(*g)->left == 0) (*g)->done(std::move((*g)->texts));
            },
            hold);
    }
}

}  // namespace cvn::uikit
