#include "cvn_platform_uikit/WebKitKit.h"

#include "Bridge.h"
#include "FileDialog.h"
#include "KitPrivate.h"
#include "PageHandles.h"
#include "SchemeResponses.h"
#include "cvn_platform_uikit/Om.h"
#include "cvn_platform_uikit/Wire.h"

#include "cvn_common/Exception.h"
#include "cvn_common/JSON/Writer.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_platform_cholders/Glib.h"
#include "cvn_platform_cholders/Posix.h"
#include "cvn_platform_mainloop/MainThread.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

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

struct WebWindow final : Window {
    WebKitKit::Impl* impl = nullptr;
    cholders::GObjectPtr<GtkWidget> widget;  // one reference of ours
    WebKitWebView* view = nullptr;           // owned by the GTK window
    uint64_t pageId = 0;
    GtkWidget* gtk() const { return widget.get(); }
    // The window whose page opened this one (window.open), or null; its host serves this window's resources.
    WebWindow* opener = nullptr;
};

struct WebRequest final : Request {
    cholders::GObjectPtr<WebKitURISchemeRequest> request;
    std::string mime;
};

// Files the pages read are small state and settings files.
constexpr size_t kMaxPageFile = 16u << 20;

std::string jsString(std::string_view s) {
    std::string out = "\"";
    JSON::appendEscapeString(out, std::string(s));
    // U+2028 and U+2029 end a line in older script parsers.
    for (size_t p = 0; (p = out.find("\xE2\x80\xA8", p)) != std::string::npos;) out.replace(p, 3, "\\u2028");
    for (size_t p = 0; (p = out.find("\xE2\x80\xA9", p)) != std::string::npos;) out.replace(p, 3, "\\u2029");
    return out + "\"";
}

// A script literal of a value (assets are not passed into events).
std::string jsLiteral(const sciter::value& v, int depth = 0) {
    using T = sciter::value::type;
    if (depth > wire::kMaxDepth) return "null";
    switch (v.get_type()) {
        case T::undefined:
            return "undefined";
        case T::null:
            return "null";
        case T::boolean:
            return v.get_bool() ? "true" : "false";
        case T::integer:
        case T::int64:
            return std::to_string(v.get_int64());
        case T::floating: {
            if (!std::isfinite(v.get_double())) return "null";
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.17g", v.get_double());
            return buf;
        }
        case T::string:
        case T::error:
            return jsString(v.get_chars());
        case T::array: {
            std::string out = "[";
            for (const auto& item : *v.array_items()) {
                if (out.size() > 1) out += ",";
                out += jsLiteral(item, depth + 1);
            }
            return out + "]";
        }
        case T::map: {
            std::string out = "{";
            for (const auto& [k, item] : *v.map_items()) {
                if (out.size() > 1) out += ",";
                out += jsString(k) + ":" + jsLiteral(item, depth + 1);
            }
            return out + "}";
        }
        case T::asset:
            return "null";
    }
    return "undefined";
}

// What the page runtime asks of the kit: its window's geometry and state, links, the clipboard and files in the
// app's folders. Pages see it as the global "UIKitNative"; every call acts on the calling page's window.
class KitNative final : public sciter::om::asset<KitNative> {
public:
    explicit KitNative(WebKitKit::Impl* impl) : m_impl(impl) {}

    sciter::value windowInfo();
    bool windowMove(int x, int y, int width, int height);
    bool windowSetState(int state);
    bool windowSetLimits(int minWidth, int minHeight, int maxWidth, int maxHeight);
    bool windowSetResizable(bool resizable);
    bool windowSetFunctions(bool minimizable, bool maximizable);
    bool windowActivate();
    bool windowClose();
    bool windowSetModal(bool modal);
    bool windowSetDecorated(bool decorated);
    bool launch(std::string url);
    std::string clipboardText();
    bool setClipboardText(std::string text);
    sciter::value folders();
    sciter::value fileStat(std::string path);
    sciter::value fileRead(std::string path);
    bool fileWrite(std::string path, std::string text);
    bool attachBehavior(int id, std::string name, sciter::value attributes, sciter::value rootAttributes);
    bool detachBehaviors(int id);
    bool documentComplete();
    int selectFile(std::string mode, std::string filter, std::string caption, std::string path);

    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        static passport_def def("UIKitNative",
                                {method<&KitNative::windowInfo>("windowInfo"),
                                 method<&KitNative::windowMove>("windowMove"),
                                 method<&KitNative::windowSetState>("windowSetState"),
                                 method<&KitNative::windowSetLimits>("windowSetLimits"),
                                 method<&KitNative::windowSetResizable>("windowSetResizable"),
                                 method<&KitNative::windowSetFunctions>("windowSetFunctions"),
                                 method<&KitNative::windowActivate>("windowActivate"),
                                 method<&KitNative::windowClose>("windowClose"),
                                 method<&KitNative::windowSetModal>("windowSetModal"),
                                 method<&KitNative::windowSetDecorated>("windowSetDecorated"),
                                 method<&KitNative::launch>("launch"),
                                 method<&KitNative::clipboardText>("clipboardText"),
                                 method<&KitNative::setClipboardText>("setClipboardText"),
                                 method<&KitNative::folders>("folders"),
                                 method<&KitNative::fileStat>("fileStat"),
                                 method<&KitNative::fileRead>("fileRead"),
                                 method<&KitNative::fileWrite>("fileWrite"),
                                 method<&KitNative::attachBehavior>("attachBehavior"),
                                 method<&KitNative::detachBehaviors>("detachBehaviors"),
                                 method<&KitNative::documentComplete>("documentComplete"),
                                 method<&KitNative::selectFile>("selectFile")},
                                {});
        return def.get();
    }

private:
    GtkWindow* window() const;
    // The real path of a file inside one of the app's folders (the file itself may be missing); empty otherwise.
    std::string confined(const std::string& path) const;

    WebKitKit::Impl* m_impl;  // Owned by the kit, which drops this object first.
};

}  // namespace

struct WebKitKit::Impl {
    WebKitKit* kit = nullptr;
    Options options;
    // Made in this order by the constructor; a constructor that fails lets go of what it made.
    std::unique_ptr<BridgeServer> bridge;
    cholders::GObjectPtr<WebKitWebContext> context;
    std::vector<std::unique_ptr<WebWindow>> windows;
    PageHandles handles;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    // The window whose page is calling the kit's own object, while it calls.
    WebWindow* caller = nullptr;
    int nextFileToken = 0;

    // The answer of a file dialog reaches the page that asked, if it is still there.
    void deliverFiles(uint64_t pageId, int token, const std::vector<std::string>& files) {
        WebWindow* w = windowOfPage(pageId);
        if (!w) return;
        sciter::value list = sciter::value::make_array();
        for (const auto& f : files) list.append(sciter::value(f));
        const std::string script =
            "window.dispatchEvent(new CustomEvent('uikit-fileselected',{detail:{token:" + std::to_string(token) +
            ",files:" + jsLiteral(list) + "}})); true";
        webkit_web_view_evaluate_javascript(w->view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
    }

    // Elements with native behaviours, by page and the page's id for them (0: the document root).
    std::map<std::pair<uint64_t, int>, std::unique_ptr<Element>> elements;

    // The window whose host answers for this one: a window a page opened has none of its own.
    static WebWindow* hostOf(WebWindow* w) {
        while (w->opener && w->opener->alive && !w->callback) w = w->opener;
        return w;
    }

    static void detach(Element& e) {
        INITIALIZATION_PARAMS p{BEHAVIOR_DETACH};
        auto behaviors = std::move(e.behaviors);
        e.behaviors.clear();
        for (auto& b : behaviors) b.proc(b.tag, &e, HANDLE_INITIALIZATION, &p);
    }

    // Behaviours of elements that are gone (or of a page that is), in the order they came.
    void detachElements(uint64_t pageId, std::optional<int> id) {
        std::vector<std::unique_ptr<Element>> gone;
        for (auto it = elements.begin(); it != elements.end();) {
            if (it->first.first == pageId && (!id || it->first.second == *id)) {
                gone.push_back(std::move(it->second));
                it = elements.erase(it);
            } else {
                ++it;
            }
        }
        for (auto& e : gone) detach(*e);
    }
    sciter::om::hasset<KitNative> native;

    WebWindow* windowOfPage(uint64_t pageId) {
        for (auto& w : windows) {
            if (w->pageId == pageId && w->alive && w->view) return w.get();
        }
        return nullptr;
    }

    WebWindow* windowOfView(WebKitWebView* view) {
        for (auto& w : windows) {
            if (w->view == view && w->alive) return w.get();
        }
        return nullptr;
    }

    // One request of a page; false when it is malformed (the connection is then dropped).
    bool handleFrame(BridgeServer::Connection& c, const uint8_t* data, size_t size) {
        wire::Reader r(data, size);
        uint8_t op = 0;
        uint64_t pageId = 0;
        if (!r.u8(&op) || !r.u64(&pageId)) return false;
        auto describeHook = [this, pageId](som_asset_t* a, wire::AssetInfo* info) {
            return handles.describe(pageId, a, info);
        };
        auto resolveHook = [this, pageId](uint64_t h) { return handles.resolve(pageId, h); };
        sciter::value result;
        switch (op) {
            case wire::kDiagnostic: {
                uint8_t subsystem, severity;
                std::string text;
                if (!r.u8(&subsystem) || !r.u8(&severity) || !r.str(&text)) return false;
                kit->debugOutput(subsystem, severity, sciter::utf8_to_utf16(text));
                return true;  // no reply
            }
            case wire::kGlobalNames: {
                for (const auto& n : kit->globalAssetNames()) result.append(sciter::value(n));
                if (!result.is_array()) result = sciter::value::make_array();
                break;
            }
            case wire::kGlobal: {
                std::string name;
                if (!r.str(&name)) return false;
                if (som_asset_t* a = kit->globalAsset(name)) result = sciter::value::wrap_asset(a);
                break;
            }
            case wire::kCall:
            case wire::kGet:
            case wire::kSet: {
                uint64_t handle;
                std::string name;
                sciter::value arg;
                if (!r.u64(&handle) || !r.str(&name) || (op != wire::kGet && !wire::readValue(r, &arg, resolveHook)))
                    return false;
                som_asset_t* a = handles.resolve(pageId, handle);
                if (!a) {
                    result = sciter::value::make_error("native object is gone");
                } else if (op == wire::kCall) {
                    std::vector<sciter::value> args;
                    if (const auto* items = arg.array_items()) args = *items;
                    // The kit's own object acts on the window of the page that calls.
                    WebWindow* saved = caller;
                    caller = windowOfPage(pageId);
                    result = Kit::callMethod(a, name, args);
                    caller = saved;
                } else if (op == wire::kGet) {
                    result = Kit::getProperty(a, name);
                } else {
                    result = sciter::value(Kit::setProperty(a, name, arg));
                }
                break;
            }
            case wire::kReset:
                handles.release(pageId);
                break;
            default:
                return false;
        }
        wire::Writer w;
        wire::writeValue(w, result, describeHook);
        return bridge->reply(c, w.frame());
    }

    static void onInitializeExtensions(WebKitWebContext* ctx, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        webkit_web_context_set_web_extensions_directory(ctx, self->options.extensionDir.c_str());
        webkit_web_context_set_web_extensions_initialization_user_data(
            ctx, g_variant_new("(si)", self->bridge->path().c_str(), gint32(self->options.callTimeoutMs)));
    }

    static void onScheme(WebKitURISchemeRequest* request, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        try {
            self->serve(request);
        } catch (const std::exception& e) {
            LOGF(Log::FLT, "[uikit] resource request failed what=\"%s\"", e.what());
            scheme::finishWithError(request, "internal error");
        }
    }

    void serve(WebKitURISchemeRequest* request) {
        WebWindow* w = windowOfView(webkit_uri_scheme_request_get_web_view(request));
        const std::string uri = webkit_uri_scheme_request_get_uri(request);
        if (!w) {
            scheme::finishWithError(request, "no window");
            return;
        }
        static const std::string httpPrefix = "this://app/.uikit-http/";
        std::string effective = uri;
        if (uri.rfind(httpPrefix, 0) == 0) {
            cholders::GCharPtr original(g_uri_unescape_string(uri.c_str() + httpPrefix.size(), nullptr));
            effective = original ? original.get() : "";
        }
        auto rq = std::make_unique<WebRequest>();
        rq->window = w;
        rq->uri = sciter::utf8_to_utf16(effective);
        rq->request = cholders::GObjectPtr<WebKitURISchemeRequest>::ref(request);
        rq->mime = scheme::mimeOf(effective);
        scheme::readPageRequest(request, *rq);

        // A window a page opened has no host of its own: the host of the window that opened it serves it.
        WebWindow* host = w;
        while (host->opener && host->opener->alive && !host->callback) host = host->opener;
        std::vector<uint8_t> bytes;
        host->loadingUri = &rq->uri;
        host->loadingData = &bytes;
        host->loadingAnswered = false;
        const unsigned answer = WebKitKit::notifyLoadData(host, rq->uri, rq.get());
        const bool answered = host->loadingAnswered;
        host->loadingUri = nullptr;
        host->loadingData = nullptr;

        if (rq->done) return;  // completed inside the callback
        if (answered) {
            scheme::finishWithData(request, bytes, rq->mime.c_str());
        } else if (answer == LOAD_MYSELF) {
            pending.push_back(std::move(rq));
        } else {
            // Nothing else loads resources here: what the host did not serve fails.
            scheme::finishWithError(request, answer == LOAD_DISCARD ? "discarded" : "not served");
        }
    }
    std::vector<std::unique_ptr<WebRequest>> pending;

    void erase(Request* r) {
        for (auto it = pending.begin(); it != pending.end(); ++it) {
            if (it->get() == r) {
                pending.erase(it);
                return;
            }
        }
    }

    static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
        auto* w = static_cast<WebWindow*>(data);
        w->impl->askToClose(w);
        return TRUE;
    }

    void askToClose(WebWindow* w) {
        if (!w->alive || !w->view) return;
        static const char* script =
            "(function(){var e=new CustomEvent('closerequest',{cancelable:true});window.dispatchEvent(e);"
            "return !e.defaultPrevented;})()";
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

    static void onDestroy(GtkWidget*, gpointer data) {
        auto* w = static_cast<WebWindow*>(data);
        try {
            w->impl->destroyed(w);
        } catch (...) {
            LOGS(Log::FLT, "[uikit] window destruction failed");
        }
    }

    void destroyed(WebWindow* w) {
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
        w->view = nullptr;
        // Ours goes last: the widget may be inside its own destruction.
        auto widget = std::move(w->widget);
    }

    static gboolean onWindowState(GtkWidget*, GdkEventWindowState* e, gpointer data) {
        auto* w = static_cast<WebWindow*>(data);
        const auto s = e->new_window_state;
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

    // window.open of a page: a window of the same web process (a related view), so that the two pages share
    // live values; it stays above its opener and appears when its page shows it.
    static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer data) {
        auto* opener = static_cast<WebWindow*>(data);
        try {
            if (!opener->alive || !opener->gtk()) return nullptr;
            WebWindow* w = opener->impl->addWindow(SW_TITLEBAR | SW_CONTROLS | SW_RESIZEABLE, nullptr, nullptr, opener);
            return GTK_WIDGET(w->view);
        } catch (const std::exception& e) {
            LOGF(Log::FLT, "[uikit] window.open failed what=\"%s\"", e.what());
        } catch (...) {
            LOGS(Log::FLT, "[uikit] window.open failed");
        }
        return nullptr;
    }

    WebWindow* addWindow(unsigned flags, const SciterRect* frame, void* delegateParam, WebWindow* opener);

    static ElementEventProc attachBehavior(WebWindow* host, Element* e, const char* name, void** tag) {
        return WebKitKit::notifyAttachBehavior(host, e, name, tag);
    }

    // Moves and resizes reach the page as one event name; the page reads the geometry again.
    static gboolean onConfigure(GtkWidget*, GdkEventConfigure*, gpointer data) {
        auto* w = static_cast<WebWindow*>(data);
        if (w->view) {
            static const char* script = "window.dispatchEvent(new CustomEvent('uikit-configure')); true";
            webkit_web_view_evaluate_javascript(w->view, script, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
        }
        return FALSE;
    }

    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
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

    static void onTitle(GObject* view, GParamSpec*, gpointer data) {
        auto* w = static_cast<WebWindow*>(data);
        const char* title = webkit_web_view_get_title(WEBKIT_WEB_VIEW(view));
        if (w->gtk()) gtk_window_set_title(GTK_WINDOW(w->gtk()), title ? title : "");
    }

    static void onViewClose(WebKitWebView*, gpointer data) {
        auto* w = static_cast<WebWindow*>(data);
        if (w->gtk()) gtk_widget_destroy(w->gtk());
    }

    void dispatch(const std::string& script) {
        for (auto& w : windows) {
            if (!w->alive || !w->view) continue;
            webkit_web_view_evaluate_javascript(w->view, script.c_str(), gssize(script.size()), nullptr, nullptr,
                                                nullptr, nullptr, nullptr);
        }
    }
};

namespace {

GtkWindow* KitNative::window() const {
    WebWindow* w = m_impl->caller;
    return w && w->gtk() ? GTK_WINDOW(w->gtk()) : nullptr;
}

sciter::value rect(int x, int y, int width, int height) {
    sciter::value v = sciter::value::make_map();
    v.set_item("x", sciter::value(x));
    v.set_item("y", sciter::value(y));
    v.set_item("width", sciter::value(width));
    v.set_item("height", sciter::value(height));
    return v;
}

sciter::value KitNative::windowInfo() {
    GtkWindow* win = window();
    if (!win) return sciter::value::make_error("no window");
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(win, &x, &y);
    gtk_window_get_size(win, &width, &height);
    sciter::value info = sciter::value::make_map();
    info.set_item("frame", rect(x, y, width, height));
    info.set_item("state", sciter::value(int(m_impl->caller->state)));
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(win));
    GdkWindow* gdkWin = gtk_widget_get_window(GTK_WIDGET(win));
    GdkMonitor* monitor =
        gdkWin ? gdk_display_get_monitor_at_window(display, gdkWin) : gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (monitor) {
        GdkRectangle geometry, work;
        gdk_monitor_get_geometry(monitor, &geometry);
        gdk_monitor_get_workarea(monitor, &work);
        info.set_item("screen", rect(geometry.x, geometry.y, geometry.width, geometry.height));
        info.set_item("workarea", rect(work.x, work.y, work.width, work.height));
        info.set_item("scale", sciter::value(gdk_monitor_get_scale_factor(monitor)));
        int index = 0;
        for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
            if (gdk_display_get_monitor(display, i) == monitor) index = i;
        }
        info.set_item("monitor", sciter::value(index));
    }
    return info;
}

bool KitNative::windowMove(int x, int y, int width, int height) {
    GtkWindow* win = window();
    if (!win) return false;
    gtk_window_move(win, x, y);
    if (width > 0 && height > 0) {
        // A window that is not resizable takes the size its content asks for.
        if (!gtk_window_get_resizable(win) && m_impl->caller->view)
            gtk_widget_set_size_request(GTK_WIDGET(m_impl->caller->view), width, height);
        // A window not shown yet takes this as its first size.
        if (!gtk_widget_get_mapped(GTK_WIDGET(win))) gtk_window_set_default_size(win, width, height);
        gtk_window_resize(win, width, height);
    }
    return true;
}

bool KitNative::windowSetState(int state) {
    WebWindow* w = m_impl->caller;
    if (!w || state < 0) return false;
    return m_impl->kit->windowExec(w, SCITER_WINDOW_SET_STATE, uintptr_t(state), 0) != 0;
}

bool KitNative::windowSetLimits(int minWidth, int minHeight, int maxWidth, int maxHeight) {
    GtkWindow* win = window();
    if (!win) return false;
    GdkGeometry hints{};
    unsigned mask = 0;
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
    gtk_window_set_geometry_hints(win, nullptr, mask ? &hints : nullptr, GdkWindowHints(mask));
    return true;
}

bool KitNative::windowSetResizable(bool resizable) {
    GtkWindow* win = window();
    if (!win || !m_impl->caller->view) return false;
    // GTK sizes a window that is not resizable by its content: the view keeps the window's size.
    int width = -1, height = -1;
    if (!resizable) gtk_window_get_size(win, &width, &height);
    gtk_widget_set_size_request(GTK_WIDGET(m_impl->caller->view), width, height);
    gtk_window_set_resizable(win, resizable);
    return true;
}

// What the window manager offers for the window besides moving and closing it: resizing as the window is,
// minimizing and maximizing as asked (a window that cannot be resized is never maximized).
bool KitNative::windowSetFunctions(bool minimizable, bool maximizable) {
    GtkWindow* win = window();
    if (!win) return false;
    gtk_widget_realize(GTK_WIDGET(win));
    GdkWindow* gdkWin = gtk_widget_get_window(GTK_WIDGET(win));
    if (!gdkWin) return false;
    const bool resizable = gtk_window_get_resizable(win);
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

bool KitNative::windowClose() {
    WebWindow* w = m_impl->caller;
    if (!w || !w->gtk()) return false;
    // Not now: the page is still inside this call.
    g_idle_add(
        [](gpointer data) -> gboolean {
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

std::map<std::string, std::u16string> attributeMap(const sciter::value& v) {
    std::map<std::string, std::u16string> out;
    if (const auto* items = v.map_items()) {
        for (const auto& [k, item] : *items)
            out[k] = sciter::utf8_to_utf16(item.is_string() ? item.get_chars() : std::string());
    }
    return out;
}

// A behaviour the page names for one of its elements: the host of the window makes it, and it learns of the element
// at once. The element keeps the attributes it had then.
bool KitNative::attachBehavior(int id, std::string name, sciter::value attributes, sciter::value rootAttributes) {
    WebWindow* w = m_impl->caller;
    if (!w || id < 0 || name.empty()) return false;
    auto& slot = m_impl->elements[{w->pageId, id}];
    if (!slot) {
        slot = std::make_unique<Element>();
        slot->window = w;
    }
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
    for (const auto& b : e->behaviors) {
        if (b.name == name) return true;
    }
    void* tag = nullptr;
    ElementEventProc proc = WebKitKit::Impl::attachBehavior(WebKitKit::Impl::hostOf(w), e, name.c_str(), &tag);
    if (!proc) {
        LOGF(Log::DBG, "[uikit] no behaviour name=\"%s\"", name.c_str());
        return false;
    }
    e->behaviors.push_back({name, proc, tag});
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

// Starts a file dialog for the page and returns at once with a token; the page hears the answer as the event
// "uikit-fileselected" with that token, so it never waits inside the call while the user chooses.
int KitNative::selectFile(std::string mode, std::string filter, std::string caption, std::string path) {
    WebWindow* w = m_impl->caller;
    if (!w || !w->gtk()) return 0;
    const int token = ++m_impl->nextFileToken;
    WebKitKit::Options::FileRequest rq{std::move(mode), std::move(filter), std::move(caption), std::move(path)};
    auto answer = [impl = m_impl, alive = std::weak_ptr<bool>(m_impl->alive), pageId = w->pageId,
                   token](std::vector<std::string> files) {
        auto a = alive.lock();
        if (a && *a) impl->deliverFiles(pageId, token, files);
    };
    if (m_impl->options.fileChooser) {
        m_impl->options.fileChooser(w->gtk(), rq, std::move(answer));
    } else {
        runFileChooser(GTK_WINDOW(w->gtk()), rq, std::move(answer));
    }
    return token;
}

bool isLaunchable(const std::string& url) {
    cholders::GCharPtr scheme(g_uri_parse_scheme(url.c_str()));
    if (!scheme) return false;
    const std::string s = scheme.get();
    return g_ascii_strcasecmp(s.c_str(), "http") == 0 || g_ascii_strcasecmp(s.c_str(), "https") == 0 ||
           g_ascii_strcasecmp(s.c_str(), "mailto") == 0;
}

bool KitNative::launch(std::string url) {
    if (!isLaunchable(url)) {
        LOGS(Log::WRN, "[uikit] launch refused: not a web or mail link");
        return false;
    }
    if (m_impl->options.launcher) return m_impl->options.launcher(url);
    GError* raw = nullptr;
    const bool ok = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw);
    cholders::GErrorPtr error(raw);
    if (error) LOGF(Log::WRN, "[uikit] launch failed reason=\"%s\"", error->message);
    return ok;
}

std::string KitNative::clipboardText() {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    cholders::GCharPtr text(gtk_clipboard_wait_for_text(clipboard));
    return text ? text.get() : "";
}

bool KitNative::setClipboardText(std::string text) {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(clipboard, text.data(), gint(text.size()));
    gtk_clipboard_store(clipboard);
    return true;
}

sciter::value KitNative::folders() {
    sciter::value v = sciter::value::make_map();
    for (const auto& [name, path] : m_impl->options.folders) v.set_item(name, sciter::value(path));
    return v;
}

std::string realPath(const std::string& path) {
    cholders::MallocPtr<char> real(realpath(path.c_str(), nullptr));
    return real ? real.get() : "";
}

std::string KitNative::confined(const std::string& path) const {
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return {};
    const size_t slash = path.rfind('/');
    const std::string base = path.substr(slash + 1);
    if (base.empty() || base == "." || base == "..") return {};
    const std::string dir = realPath(slash == 0 ? "/" : path.substr(0, slash));
    if (dir.empty()) return {};
    for (const auto& [_, root] : m_impl->options.folders) {
        const std::string r = realPath(root);
        if (!r.empty() && (dir == r || dir.rfind(r + "/", 0) == 0)) return dir + "/" + base;
    }
    return {};
}

sciter::value KitNative::fileStat(std::string path) {
    const std::string real = confined(path);
    if (real.empty()) return sciter::value::make_error("not an app folder: " + path);
    struct stat st {};
    if (lstat(real.c_str(), &st) != 0) return sciter::value();
    sciter::value v = sciter::value::make_map();
    v.set_item("isFile", sciter::value(S_ISREG(st.st_mode)));
    v.set_item("isDirectory", sciter::value(S_ISDIR(st.st_mode)));
    v.set_item("size", sciter::value(double(st.st_size)));
    v.set_item("mtime", sciter::value(double(st.st_mtime)));
    return v;
}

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
        if (text.size() > kMaxPageFile) break;
    }
    ::close(fd);
    if (n < 0 || text.size() > kMaxPageFile) return sciter::value::make_error("cannot read " + path);
    return sciter::value(text);
}

bool KitNative::fileWrite(std::string path, std::string text) {
    const std::string real = confined(path);
    if (real.empty()) throw std::runtime_error("not an app folder: " + path);
    const int fd = ::open(real.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) throw std::runtime_error(g_strerror(errno));
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    const bool closed = ::close(fd) == 0;
    if (done != text.size() || !closed) throw std::runtime_error("cannot write " + path);
    return true;
}

}  // namespace

WebKitKit::WebKitKit(Options options) : m_impl(std::make_unique<Impl>()) {
    Impl& impl = *m_impl;
    impl.kit = this;
    impl.options = std::move(options);
    if (!gtk_init_check(nullptr, nullptr)) Exception::raise("uikit: cannot open a display");
    impl.bridge = std::make_unique<BridgeServer>(
        impl.options.bridgeFolderBase, [&impl](BridgeServer::Connection& c, const uint8_t* data, size_t size) {
            return impl.handleFrame(c, data, size);
        });

    // Website data stays in memory: nothing of the pages is written to disk with loose modes.
    impl.context.reset(webkit_web_context_new_ephemeral());
    g_signal_connect(impl.context.get(), "initialize-web-extensions", G_CALLBACK(&Impl::onInitializeExtensions), &impl);
    webkit_web_context_register_uri_scheme(impl.context.get(), "this", &Impl::onScheme, &impl, nullptr);
    if (impl.options.startedForTesting) impl.options.startedForTesting(impl.bridge->path());
}

WebKitKit::~WebKitKit() {
    *m_impl->alive = false;
    if (m_impl->native) releaseGlobalAsset(m_impl->native.ptr());
    for (auto& w : m_impl->windows) {
        if (w->gtk()) gtk_widget_destroy(w->gtk());
    }
    m_impl->handles.releaseAll();
    for (auto& rq : m_impl->pending) {
        if (!rq->done) scheme::finishWithError(rq->request.get(), "kit closed");
    }
    m_impl->pending.clear();
    m_impl->bridge.reset();
    m_impl->context.reset();
}

std::string WebKitKit::bridgePathForTesting() const { return m_impl->bridge->path(); }

bool WebKitKit::acceleratedForTesting(HWINDOW hwnd) const {
    auto* w = static_cast<WebWindow*>(hwnd);
    return w->view && webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(w->view)) ==
                          WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
}

HWINDOW WebKitKit::createWindow(unsigned flags, const SciterRect* frame, void* delegateParam) {
    // The kit's own object is there for pages from the first window on.
    if (!m_impl->native) {
        m_impl->native = new KitNative(m_impl.get());
        setGlobalAsset(m_impl->native.ptr());
    }
    return m_impl->addWindow(flags, frame, delegateParam, nullptr);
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
    if (flags & SW_TOOL) gtk_window_set_type_hint(win, GDK_WINDOW_TYPE_HINT_UTILITY);
    if (!(flags & SW_TITLEBAR)) gtk_window_set_decorated(win, FALSE);
    if (flags & SW_POPUP) gtk_window_set_keep_above(win, TRUE);
    if (opener) {
        gtk_window_set_transient_for(win, GTK_WINDOW(opener->gtk()));
        gtk_window_set_type_hint(win, GDK_WINDOW_TYPE_HINT_DIALOG);
        gtk_window_set_destroy_with_parent(win, TRUE);
    }

    w->view = opener ? WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(opener->view))
                     : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(w->view);
    // Settings are per view: each window takes the graphics layer chosen for the process.
    if (options.softwareRendering) {
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    } else if (auto policy = accelerationPolicyFor(kit->option(SCITER_SET_GFX_LAYER))) {
        webkit_settings_set_hardware_acceleration_policy(settings, *policy);
    }
    // Pages open their dialogs with window.open, without a user gesture.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    gtk_container_add(GTK_CONTAINER(w->gtk()), GTK_WIDGET(w->view));
    w->pageId = webkit_web_view_get_page_id(w->view);

    g_signal_connect(w->gtk(), "delete-event", G_CALLBACK(&Impl::onDelete), w.get());
    g_signal_connect(w->gtk(), "destroy", G_CALLBACK(&Impl::onDestroy), w.get());
    g_signal_connect(w->gtk(), "window-state-event", G_CALLBACK(&Impl::onWindowState), w.get());
    g_signal_connect(w->gtk(), "configure-event", G_CALLBACK(&Impl::onConfigure), w.get());
    g_signal_connect(w->view, "decide-policy", G_CALLBACK(&Impl::onDecidePolicy), w.get());
    g_signal_connect(w->view, "notify::title", G_CALLBACK(&Impl::onTitle), w.get());
    g_signal_connect(w->view, "close", G_CALLBACK(&Impl::onViewClose), w.get());
    g_signal_connect(w->view, "create", G_CALLBACK(&Impl::onCreate), w.get());
    windows.push_back(std::move(w));
    return windows.back().get();
}

bool WebKitKit::loadFile(HWINDOW hwnd, std::u16string_view url) {
    auto* w = static_cast<WebWindow*>(hwnd);
    if (!w->view) return false;
    w->url = std::u16string(url);
    m_impl->detachElements(w->pageId, std::nullopt);
    m_impl->handles.release(w->pageId);
    webkit_web_view_load_uri(w->view, sciter::utf16_to_utf8(url).c_str());
    return true;
}

bool WebKitKit::dataReady(HWINDOW hwnd, std::u16string_view uri, const uint8_t* data, size_t size) {
    if (!hwnd->loadingUri || *hwnd->loadingUri != uri) return false;
    hwnd->loadingData->assign(data, data + size);
    hwnd->loadingAnswered = true;
    return true;
}

bool WebKitKit::completeRequest(HREQUEST rq, bool ok, unsigned status, const uint8_t* data, size_t size,
                                std::string_view reason) {
    auto* r = static_cast<WebRequest*>(rq);
    if (r->done) return false;
    r->done = true;
    if (ok) {
        std::string mime = r->dataType.empty() ? r->mime : r->dataType;
        if (!r->dataEncoding.empty()) mime += "; charset=" + r->dataEncoding;
        scheme::finishWithData(r->request.get(), std::vector<uint8_t>(data, data + size), mime.c_str());
    } else {
        scheme::finishWithStatus(r->request.get(), status, std::string(reason));
    }
    if (r->uses == 0) m_impl->erase(r);
    return true;
}

void WebKitKit::releaseRequest(HREQUEST rq) { m_impl->erase(rq); }

uintptr_t WebKitKit::windowExec(HWINDOW hwnd, unsigned command, uintptr_t p1, uintptr_t p2) {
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

bool WebKitKit::fireEvent(const BEHAVIOR_EVENT_PARAMS& evt, bool post) {
    const std::string script = "window.dispatchEvent(new CustomEvent(" + jsString(sciter::utf16_to_utf8(evt.name)) +
                               ",{detail:" + jsLiteral(evt.data) + "})); true";
    if (!post) {
        // The page runs it before any later event or call of this step; the main thread never waits for a page.
        m_impl->dispatch(script);
        return true;
    }
    post_to_main_thread([impl = m_impl.get(), alive = std::weak_ptr<bool>(m_impl->alive), script] {
        auto a = alive.lock();
        if (a && *a) impl->dispatch(script);
    });
    return true;
}

HELEMENT WebKitKit::rootElement(HWINDOW hwnd) {
    auto* w = static_cast<WebWindow*>(hwnd);
    auto it = m_impl->elements.find({w->pageId, 0});
    return it == m_impl->elements.end() ? nullptr : it->second.get();
}

void* WebKitKit::nativeWindow(HWINDOW hwnd) {
    auto* w = static_cast<WebWindow*>(hwnd);
    return w && w->alive ? w->gtk() : nullptr;
}

WebKitKit::Capture WebKitKit::captureWindowForTesting(HWINDOW hwnd) {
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
    auto* w = static_cast<WebWindow*>(hwnd);
    if (!w || !w->gtk() || !gtk_widget_get_window(w->gtk())) return 0;
    GdkWindow* gdkWin = gtk_widget_get_window(w->gtk());
    return GDK_IS_X11_WINDOW(gdkWin) ? gdk_x11_window_get_xid(gdkWin) : 0;
}

}  // namespace cvn::uikit
