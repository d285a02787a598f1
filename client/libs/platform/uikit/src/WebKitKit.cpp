/*
 * Shows application windows as WebKitGTK pages and connects the pages to native code. Pages reach
 * native code in two ways: frames on the bridge go to handleFrame, and loads of the "this" scheme
 * go through onScheme to serve, which asks the host's load callback. Native code reaches a page by
 * evaluating script text, with the values written as literals by jsLiteral and jsString. Elements,
 * videos, object handles and picked files are kept per page id, and loadFile drops them before a
 * window loads its next page. The kit's public methods assert that they run on the main thread,
 * except fireEvent when it posts.
 */
#include "cvn_platform_uikit/WebKitKit.h"

#include "DroppedFiles.h"
#include "SchemeResponses.h"
#include "WebKitImpl.h"
#include "cvn_platform_uikit/Wire.h"

#include "cvn_common/Exception.h"
#include "cvn_common/JSON/Writer.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_platform_cholders/Glib.h"
#include "cvn_platform_cholders/Posix.h"
#include "cvn_platform_mainloop/MainLoop.h"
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
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace cvn::uikit {

// The result carries its own quotes, so callers paste it straight into script source, both as a
// value and as an object key.
std::string jsString(std::string_view s) {
    std::string out = "\"";
    JSON::appendEscapeString(out, std::string(s));
    // U+2028 and U+2029 end a line in older script parsers.
    for (size_t p = 0; (p = out.find("\xE2\x80\xA8", p)) != std::string::npos;) out.replace(p, 3, "\\u2028");
    // The search resumes at the place just replaced. That is enough to end the loop, because the
    // six ASCII characters of the escape can't match the three bytes looked for.
    for (size_t p = 0; (p = out.find("\xE2\x80\xA9", p)) != std::string::npos;) out.replace(p, 3, "\\u2029");
    return out + "\"";
}

// Writes a value as script source by recursion: a map with key a holding the array 1, true becomes
// {"a":[1,true]}. An asset is turned into an expression by the callback; with no callback it
// becomes null, as in the file lists, which call this with the list alone.
std::string jsLiteral(const sciter::value& v, const std::function<std::string(som_asset_t*)>& asset, int depth) {
    using T = sciter::value::type;
    // Bounds the recursion: whatever lies deeper than the limit is replaced by null, and the rest
    // of the value is still written.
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
            // NaN and the infinities would print as nan or inf, which are not script literals and
            // would spoil the whole script, so they become null.
            if (!std::isfinite(v.get_double())) return "null";
            char buf[32];
            // Seventeen significant digits are enough to tell any two doubles apart. The longest
            // such text has 24 characters, for example -1.7976931348623157e+308, so it fits the
            // buffer.
            std::snprintf(buf, sizeof buf, "%.17g", v.get_double());
            return buf;
        }
        // An error arrives in the page as a plain string holding its text; nothing marks it as an
        // error there.
        case T::string:
        case T::error:
            return jsString(v.get_chars());
        case T::date:
            return "new Date(" + std::to_string(wire::dateMilliseconds(v.get_date())) + ")";
        case T::array: {
            std::string out = "[";
            for (const auto& item : *v.array_items()) {
                // The opening bracket is one character, so a length above 1 means that an item has
                // been written and a comma is due. The map branch counts in the same way.
                if (out.size() > 1) out += ",";
                out += jsLiteral(item, asset, depth + 1);
            }
            return out + "]";
        }
        case T::map: {
            std::string out = "{";
            for (const auto& [k, item] : *v.map_items()) {
                if (out.size() > 1) out += ",";
                out += jsString(k) + ":" + jsLiteral(item, asset, depth + 1);
            }
            return out + "}";
        }
        case T::asset:
            return asset && v.get_asset() ? asset(v.get_asset()) : "null";
    }
    return "undefined";
}

namespace {

// Views drawn in software never use GDK's own GL, whose set-up as the display opens loads the GL driver and asks the
// X server about every visual's GL: a kit drawing so opens it without, unless the user's environment says otherwise.
// GDK reads the setting once, at the opening; the processes started later get the environment as it was.
bool openDisplay(bool withoutGl) {
    // Remembers that the variable was absent, so that the unsetenv below puts back exactly that
    // state and never removes a value the user had set. It runs whether or not the display opened.
    const bool setHere = withoutGl && !std::getenv("GDK_GL");
    if (setHere) setenv("GDK_GL", "disable", 1);
    const bool opened = gtk_init_check(nullptr, nullptr);
    if (setHere) unsetenv("GDK_GL");
    return opened;
}

}  // namespace

// The order matters: the display opens first, because GTK needs it and a failure must raise before
// anything else is built. The bridge comes before the web context, because onInitializeExtensions
// reads the bridge's path when WebKit is about to start a web process.
WebKitKit::WebKitKit(Options options) : m_impl(std::make_unique<Impl>()) {
    CVN_DCHECK_MAIN_THREAD();
    Impl& impl = *m_impl;
    impl.kit = this;
    impl.options = std::move(options);
    if (!openDisplay(impl.options.softwareRendering)) Exception::raise("uikit: cannot open a display");
    // The callback keeps a reference to the Impl, which lives on the heap behind m_impl and so
    // stays at one address for the kit's lifetime.
    impl.bridge = std::make_unique<BridgeServer>(
        impl.options.bridgeFolderBase, [&impl](BridgeServer::Connection& c, const uint8_t* data, size_t size) {
            return impl.handleFrame(c, data, size);
        });

    // Website data stays in memory: nothing of the pages is written to disk with loose modes.
    impl.context.reset(webkit_web_context_new_ephemeral());
    g_signal_connect(impl.context.get(), "initialize-web-extensions", G_CALLBACK(&Impl::onInitializeExtensions), &impl);
    // The context gets a plain pointer to the Impl and no destroy function, since it does not own
    // it. The destructor therefore resets the context while the Impl still exists.
    webkit_web_context_register_uri_scheme(impl.context.get(), "this", &Impl::onScheme, &impl, nullptr);
    if (impl.options.startedForTesting) impl.options.startedForTesting(impl.bridge->path());
}

// Clears the alive flag first, so that events already posted by fireEvent do nothing from here on.
// Windows close while the handles, bridge and context still exist, because the end of a page may
// still use them; the bridge and the context go last.
WebKitKit::~WebKitKit() {
    CVN_DCHECK_MAIN_THREAD();
    *m_impl->alive = false;
    // Set only once createWindow has run; a kit that never had a window has no object to take
    // back.
    if (m_impl->native) releaseGlobalAsset(m_impl->native.ptr());
    closeWindows();
    m_impl->preparedView.reset();
    m_impl->handles.releaseAll();
    while (!m_impl->videos.empty()) m_impl->endVideo(m_impl->videos.begin()->first);
    // A GLib source left in the main loop would fire later with a pointer to a destroyed kit.
    for (const auto& [key, source] : m_impl->timers) g_source_remove(source);
    m_impl->timers.clear();
    // Requests the host took on but never completed are ended with an error, so the page's load
    // does not stay open. Those marked done were finished before, and a scheme request may be
    // finished only once.
    for (auto& rq : m_impl->pending) {
        if (!rq->done) scheme::finishWithError(rq->request.get(), "kit closed");
    }
    m_impl->pending.clear();
    m_impl->bridge.reset();
    m_impl->context.reset();
}

void WebKitKit::closeWindows() {
    CVN_DCHECK_MAIN_THREAD();
    // By index: a page's end may open or close other windows.
    for (size_t i = 0; i < m_impl->windows.size(); ++i) {
        // A window whose widget is already gone gives null and is skipped. The size is read again
        // on each turn, so a window added meanwhile is reached too.
        if (GtkWidget* widget = m_impl->windows[i]->gtk()) gtk_widget_destroy(widget);
    }
}

// Adding a name that is already there replaces its path.
void WebKitKit::addFolder(const std::string& name, const std::string& path) {
    CVN_DCHECK_MAIN_THREAD();
    m_impl->options.folders[name] = path;
}

std::string WebKitKit::bridgePathForTesting() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_impl->bridge->path();
}

HWINDOW WebKitKit::createWindow(unsigned flags, const SciterRect* frame, void* delegateParam) {
    CVN_DCHECK_MAIN_THREAD();
    // The kit's own object is there for pages from the first window on.
    if (!m_impl->native) {
        m_impl->native = new KitNative(m_impl.get());
        setGlobalAsset(m_impl->native.ptr());
    }
    return m_impl->addWindow(flags, frame, delegateParam, nullptr);
}

// Returns false, with the stored URL untouched, when the window has no view any more. Otherwise
// true means that the load was started, not that it succeeded.
bool WebKitKit::loadFile(HWINDOW hwnd, std::u16string_view url) {
    CVN_DCHECK_MAIN_THREAD();
    auto* w = static_cast<WebWindow*>(hwnd);
    if (!w->view) return false;
    w->url = std::u16string(url);
    // What belonged to the old page is dropped before the new load starts, so nothing the new page
    // registers under the same id can be swept away with it.
    m_impl->detachElements(w->pageId, std::nullopt);
    m_impl->handles.release(w->pageId);
    m_impl->forgetPicked(w->pageId);
    webkit_web_view_load_uri(w->view, sciter::utf16_to_utf8(url).c_str());
    return true;
}

// Works only while serve is inside the host's load callback, and only for the URI being served; at
// other times loadingUri is null and the answer is false. The bytes are copied, so the caller may
// free its buffer at once. A second call replaces the first.
bool WebKitKit::dataReady(HWINDOW hwnd, std::u16string_view uri, const uint8_t* data, size_t size) {
    CVN_DCHECK_MAIN_THREAD();
    if (!hwnd->loadingUri || *hwnd->loadingUri != uri) return false;
    hwnd->loadingData->assign(data, data + size);
    // A flag of its own, because an empty resource is a valid answer and can't be told from no
    // answer by the size of the data.
    hwnd->loadingAnswered = true;
    return true;
}

// Finishes a request once, either inside the load callback or later if the callback returned
// LOAD_MYSELF. A second call returns false and sends nothing.
bool WebKitKit::completeRequest(HREQUEST rq, bool ok, unsigned status, const uint8_t* data, size_t size,
                                std::string_view reason) {
    CVN_DCHECK_MAIN_THREAD();
    auto* r = static_cast<WebRequest*>(rq);
    if (r->done) return false;
    r->done = true;
    if (ok) {
        // A type given by the host wins over the one worked out from the URI. Type text/html with
        // encoding utf-8 gives "text/html; charset=utf-8".
        std::string mime = r->dataType.empty() ? r->mime : r->dataType;
        if (!r->dataEncoding.empty()) mime += "; charset=" + r->dataEncoding;
        scheme::finishWithData(r->request.get(), std::vector<uint8_t>(data, data + size), mime.c_str());
    } else {
        scheme::finishWithStatus(r->request.get(), status, std::string(reason));
    }
    // Nobody holds the request any more, so its record can go; r must not be used after this. With
    // uses still above zero the record stays.
    if (r->uses == 0) m_impl->erase(r);
    return true;
}

void WebKitKit::releaseRequest(HREQUEST rq) {
    CVN_DCHECK_MAIN_THREAD();
    m_impl->erase(rq);
}

// Builds the delivery as a closure, then runs it at once or posts it. Name and data are copied
// into the closure, since evt may be gone by the time a posted one runs. The result is true even
// if the target turns out to be gone, as that is known only at delivery.
bool WebKitKit::fireEvent(const BEHAVIOR_EVENT_PARAMS& evt, bool post) {
    if (!post) CVN_DCHECK_MAIN_THREAD();
    std::function<void()> deliver;
    if (evt.he || evt.heTarget) {
        // An element's event: found by its handle on the main thread, where elements come and go.
        HELEMENT target = evt.heTarget ? evt.heTarget : evt.he;
        deliver = [impl = m_impl.get(), target, name = sciter::utf16_to_utf8(evt.name), data = evt.data] {
            std::pair<uint64_t, int> key;
            // The pointer is looked up when the event is delivered, not when it was fired. An
            // element removed in between is not found, and its event is dropped.
            if (!impl->keyOf(target, &key)) return;
            WebWindow* w = impl->windowOfPage(key.first);
            if (!w) return;
            // Assets inside the data are written as expressions for this page, since handles are
            // kept per page.
            const auto asset = [impl, page = key.first](som_asset_t* a) { return impl->assetExpression(page, a); };
            impl->dispatchTo(w, "window.__uikitElementEvent && window.__uikitElementEvent(" +
                                    std::to_string(key.second) + "," + jsString(name) + "," + jsLiteral(data, asset) +
                                    "); true");
        };
    } else {
        deliver = [impl = m_impl.get(), name = sciter::utf16_to_utf8(evt.name), data = evt.data] {
            impl->dispatchEvent(name, data);
        };
    }
    if (!post) {
        // The page runs it before any later event or call of this step; the main thread never waits for a page.
        deliver();
        return true;
    }
    // The weak pointer covers a kit that is already destroyed, and the flag covers one whose
    // destructor has begun. Without them the closure would use a dangling Impl.
    post_to_main_thread([alive = std::weak_ptr<bool>(m_impl->alive), deliver = std::move(deliver)] {
        auto a = alive.lock();
        if (a && *a) deliver();
    });
    return true;
}

HELEMENT WebKitKit::rootElement(HWINDOW hwnd) {
    CVN_DCHECK_MAIN_THREAD();
    auto* w = static_cast<WebWindow*>(hwnd);
    // Id 0 is the key of a page's root element. Null means that the page has none registered.
    auto it = m_impl->elements.find({w->pageId, 0});
    return it == m_impl->elements.end() ? nullptr : it->second.get();
}

// The answer of a file dialog reaches the page that asked, if it is still there.
void WebKitKit::Impl::deliverFiles(uint64_t pageId, unsigned generation, int token,
                                   const std::vector<std::string>& files, bool opened) {
    WebWindow* w = windowOfPage(pageId);
    // The generation tells documents of the same page id apart: if the page has loaded another
    // document since it asked, the answer is dropped rather than given to a document that never
    // opened the dialog.
    if (!w || documentOf(pageId) != generation) return;
    // Only files chosen for opening are noted as picked. This happens before the page hears of
    // them, so the record is there when the page acts on the event.
    if (opened) {
        for (const auto& f : files) notePicked(pageId, f);
    }
    sciter::value list = sciter::value::make_array();
    for (const auto& f : files) list.append(sciter::value(f));
    const std::string script =
        "window.dispatchEvent(new CustomEvent('uikit-fileselected',{detail:{token:" + std::to_string(token) +
        ",files:" + jsLiteral(list) + "}})); true";
    webkit_web_view_evaluate_javascript(w->view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
}

// Records a file the user handed to the page, keyed by the path as given and holding the path with
// symbolic links resolved. Relative paths are refused, and so are files that don't exist, because
// realpath fails for them.
bool WebKitKit::Impl::notePicked(uint64_t pageId, const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    cholders::MallocPtr<char> real(realpath(path.c_str(), nullptr));
    if (!real) return false;
    picked[pageId][path] = real.get();
    return true;
}

bool WebKitKit::Impl::dropFiles(WebWindow* w, const std::vector<std::string>& uris, double x, double y) {
    std::vector<std::string> files;
    for (const auto& path : localPathsOfUris(uris))
        if (notePicked(w->pageId, path)) files.push_back(path);
    // Paths that could not be noted have been left out by now. With none remaining, the page gets
    // no event and the caller learns that the drop was not taken.
    if (files.empty()) return false;
    sciter::value list = sciter::value::make_array();
    for (const auto& f : files) list.append(sciter::value(f));
    // The view's points are the page's at its zoom.
    const double zoom = webkit_web_view_get_zoom_level(w->view);
    // At zoom 2 a drop at x 300 in the view is x 150 in the page. A zoom of zero or less counts as
    // 1, which avoids the division by zero.
    const double scale = zoom > 0 ? 1.0 / zoom : 1.0;
    char point[64];
    std::snprintf(point, sizeof point, "x:%.2f,y:%.2f", x * scale, y * scale);
    const std::string script = "window.dispatchEvent(new CustomEvent('uikit-filesdropped',{detail:{" +
                               std::string(point) + ",files:" + jsLiteral(list) + "}})); true";
    webkit_web_view_evaluate_javascript(w->view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
    return true;
}

// Behaviours of elements that are gone (or of a page that is), in the order they came.
void WebKitKit::Impl::detachElements(uint64_t pageId, std::optional<int> id) {
    std::vector<std::unique_ptr<Element>> gone;
    for (auto it = elements.begin(); it != elements.end();) {
        if (it->first.first == pageId && (!id || it->first.second == *id)) {
            gone.push_back(std::move(it->second));
            it = elements.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = videos.begin(); it != videos.end();) {
        // Taken beforehand, because endVideo erases the entry that the iterator stands on.
        auto next = std::next(it);
        if (it->first.first == pageId && (!id || it->first.second == *id)) endVideo(it->first);
        it = next;
    }
    for (auto& e : gone) {
        detach(*e);
        endTimers(e.get());
    }
}

// The key is passed by value on purpose: callers pass the key stored in the map entry, which is
// destroyed by the erase below. The entry goes before end is called, so whatever end sets off no
// longer finds this video.
void WebKitKit::Impl::endVideo(std::pair<uint64_t, int> key) {
    auto it = videos.find(key);
    if (it == videos.end()) return;
    WebVideoDestination* d = it->second;
    videos.erase(it);
    d->end();
    d->release();
}

// The name and the argument are pasted into the script unescaped, so they must be valid script
// source, such as "true". A page that does not define the function ignores the call. True means
// that the script was sent, not that it had an effect.
bool WebKitKit::Impl::callElement(HELEMENT he, const char* name, const char* argument) {
    std::pair<uint64_t, int> key;
    // The handle is only compared with known elements here. It is dereferenced after it was found,
    // so a stale one gives false instead of a read of freed memory.
    if (!he || !keyOf(he, &key)) return false;
    auto* w = static_cast<WebWindow*>(he->window);
    if (!w || !w->alive || !w->view) return false;
    const std::string script = std::string("window.") + name + " && window." + name + "(" + std::to_string(key.second) +
                               "," + argument + "); true";
    webkit_web_view_evaluate_javascript(w->view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
    return true;
}

// The page captures a pressed pointer for its element already (its moves and release reach the element wherever
// they are); a release ends it.
bool WebKitKit::setCapture(HELEMENT he, bool capture) {
    CVN_DCHECK_MAIN_THREAD();
    return m_impl->callElement(he, "__uikitElementCapture", capture ? "true" : "false");
}

bool WebKitKit::setFocus(HELEMENT he) {
    CVN_DCHECK_MAIN_THREAD();
    return m_impl->callElement(he, "__uikitElementFocus", "true");
}

// A linear search, since the map is ordered by page and id and not by element pointer.
bool WebKitKit::Impl::keyOf(HELEMENT he, std::pair<uint64_t, int>* key) const {
    for (const auto& [k, e] : elements) {
        if (e.get() == he) {
            *key = k;
            return true;
        }
    }
    return false;
}

// One request of a page; false when it is malformed (the connection is then dropped).
bool WebKitKit::Impl::handleFrame(BridgeServer::Connection& c, const uint8_t* data, size_t size) {
    wire::Reader r(data, size);
    uint8_t op = 0;
    uint64_t pageId = 0;
    // Each frame begins with the operation and the page id. The two hooks below bind that id, so
    // objects are described and looked up under the calling page alone.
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
            // With no names the loop never ran and result is not an array yet; the page still gets
            // an empty list.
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
            // The order of the tests follows the frame: handle, name, then a value, which a get
            // does not carry. Assets inside the value are resolved as it is read.
            if (!r.u64(&handle) || !r.str(&name) || (op != wire::kGet && !wire::readValue(r, &arg, resolveHook)))
                return false;
            som_asset_t* a = handles.resolve(pageId, handle);
            if (!a) {
                // A handle that no longer resolves is an ordinary event, so it is answered with an
                // error value and the connection stays.
                result = sciter::value::make_error("native object is gone");
            } else if (op == wire::kCall) {
                std::vector<sciter::value> args;
                // Arguments travel as one array value; anything else counts as a call without
                // arguments.
                if (const auto* items = arg.array_items()) args = *items;
                // The kit's own object acts on the window of the page that calls.
                WebWindow* saved = caller;
                // The earlier caller is put back afterwards rather than cleared, so a call handled
                // while another is running leaves the outer one with its own window.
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
        case wire::kHeld: {
            // An event handed the page this handle; the page now wants the object's class to make its wrapper.
            uint64_t handle;
            if (!r.u64(&handle)) return false;
            if (som_asset_t* a = handles.resolve(pageId, handle)) result = sciter::value::wrap_asset(a);
            break;
        }
        case wire::kLetGo: {
            uint64_t handle, handOvers;
            if (!r.u64(&handle) || !r.u64(&handOvers)) return false;
            handles.letGo(pageId, handle, handOvers);
            return true;  // no reply
        }
        // Like loadFile, this drops the page's handles and picked files, but it leaves elements
        // and videos alone. The page gets a reply, with nothing set in it.
        case wire::kReset:
            handles.release(pageId);
            forgetPicked(pageId);
            break;
        case wire::kVideoSlot: {
            uint32_t id;
            if (!r.u32(&id)) return false;
            auto it = videos.find({pageId, int(id)});
            const int fd = it == videos.end() ? -1 : it->second->duplicateSlot();
            // Without a video or a slot the normal reply below is sent, with no descriptor. The
            // value true is sent only together with one.
            if (fd < 0) break;
            wire::Writer w;
            wire::writeValue(w, sciter::value(true), describeHook);
            const bool sent = bridge->replyWithDescriptor(c, w.frame(), fd);
            // The duplicate belongs to this function and is closed whether or not the reply went
            // out; otherwise each request would leak a descriptor.
            close(fd);
            return sent;
        }
        default:
            return false;
    }
    wire::Writer w;
    wire::writeValue(w, result, describeHook);
    return bridge->reply(c, w.frame());
}

void WebKitKit::Impl::onInitializeExtensions(WebKitWebContext* ctx, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    webkit_web_context_set_web_extensions_directory(ctx, self->options.extensionDir.c_str());
    // The extension receives a tuple of the bridge path and the call timeout and must unpack it
    // with the same "(si)" signature. The cast matters because g_variant_new takes variable
    // arguments and reads exactly 32 bits for i.
    webkit_web_context_set_web_extensions_initialization_user_data(
        ctx, g_variant_new("(si)", self->bridge->path().c_str(), gint32(self->options.callTimeoutMs)));
}

// Called from WebKit's C code, which exceptions must not cross. They are caught here, and the
// request is ended with an error so that the page does not wait for it.
void WebKitKit::Impl::onScheme(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    try {
        self->serve(request);
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "[uikit] resource request failed what=\"%s\"", e.what());
        scheme::finishWithError(request, "internal error");
    }
}

namespace {

// The type is checked before the disk is touched, so a file not typed as an image is never opened.
// A URI that is not a local file URI yields no path and fails too.
bool readLocalPicture(const std::string& fileUri, const std::string& mime, std::vector<uint8_t>* out) {
    if (mime.rfind("image/", 0) != 0) return false;
    cholders::GCharPtr path(g_filename_from_uri(fileUri.c_str(), nullptr, nullptr));
    if (!path) return false;
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.get(), &contents, &length, nullptr)) return false;
    out->assign(reinterpret_cast<const uint8_t*>(contents), reinterpret_cast<const uint8_t*>(contents) + length);
    g_free(contents);
    return true;
}

}  // namespace

void WebKitKit::Impl::serve(WebKitURISchemeRequest* request) {
    WebWindow* w = windowOfView(webkit_uri_scheme_request_get_web_view(request));
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    if (!w) {
        scheme::finishWithError(request, "no window");
        return;
    }
    // Pictures the application holds in memory are served by the kit itself.
    if (std::string png; uri.rfind("this://app/.uikit-picture/", 0) == 0) {
        if (!imageServedBytes(uri, &png)) {
            scheme::finishWithError(request, "no such picture");
            return;
        }
        scheme::finishWithData(request, std::vector<uint8_t>(png.begin(), png.end()), "image/png");
        return;
    }
    static const std::string httpPrefix = "this://app/.uikit-http/";
    static const std::string filePrefix = "this://app/.uikit-file/";
    std::string effective = uri;
    bool localFile = false;
    for (const std::string* prefix : {&httpPrefix, &filePrefix}) {
        if (uri.rfind(*prefix, 0) != 0) continue;
        cholders::GCharPtr original(g_uri_unescape_string(uri.c_str() + prefix->size(), nullptr));
        effective = original ? original.get() : "";
        localFile = prefix == &filePrefix;
    }
    auto rq = std::make_unique<WebRequest>();
    rq->window = w;
    rq->uri = sciter::utf8_to_utf16(effective);
    // Takes a reference of its own, because a request the host answers later must outlive this
    // call.
    rq->request = cholders::GObjectPtr<WebKitURISchemeRequest>::ref(request);
    rq->mime = scheme::mimeOf(effective);
    scheme::readPageRequest(request, *rq);

    // A window a page opened has no host of its own: the host of the window that opened it serves it.
    WebWindow* host = w;
    while (host->opener && host->opener->alive && !host->callback) host = host->opener;
    std::vector<uint8_t> bytes;
    // These point at locals of this call and give dataReady its place to write. They are valid
    // during the callback and are cleared right after it.
    host->loadingUri = &rq->uri;
    host->loadingData = &bytes;
    host->loadingAnswered = false;
    const unsigned answer = WebKitKit::notifyLoadData(host, rq->uri, rq.get());
    const bool answered = host->loadingAnswered;
    host->loadingUri = nullptr;
    host->loadingData = nullptr;

    if (rq->done) return;  // completed inside the callback
    // Data handed over through dataReady wins over the callback's return code, so it is served
    // even if the code was LOAD_DISCARD.
    if (answered) {
        scheme::finishWithData(request, bytes, rq->mime.c_str());
    } else if (localFile && answer == LOAD_OK) {
        // A local file the host let through loads as the engine would load it itself; only pictures, the one kind
        // of local file the pages show.
        if (!readLocalPicture(effective, rq->mime, &bytes)) {
            scheme::finishWithError(request, "not a readable picture");
            return;
        }
        scheme::finishWithData(request, bytes, rq->mime.c_str());
    } else if (answer == LOAD_MYSELF) {
        // Ownership moves to the pending list, where the record waits for completeRequest or for
        // the kit's end. In the other branches it is freed when this function returns.
        pending.push_back(std::move(rq));
    } else {
        // Nothing else loads resources here: what the host did not serve fails.
        scheme::finishWithError(request, answer == LOAD_DISCARD ? "discarded" : "not served");
    }
}

}  // namespace cvn::uikit
