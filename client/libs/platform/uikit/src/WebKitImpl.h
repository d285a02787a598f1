#pragma once

// The WebKit kit's state and what its parts share: its windows, the requests of their pages, the native object the
// pages call and the kit's private state. Main thread only.

#include "Bridge.h"
#include "KitPrivate.h"
#include "PageHandles.h"
#include "VideoDestination.h"
#include "cvn_platform_uikit/Om.h"
#include "cvn_platform_uikit/WebKitKit.h"

#include "cvn_platform_cholders/Glib.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cvn::uikit {

struct WebWindow final : Window {
    WebKitKit::Impl* impl = nullptr;
    cholders::GObjectPtr<GtkWidget> widget;  // one reference of ours
    WebKitWebView* view = nullptr;           // owned by the GTK window
    uint64_t pageId = 0;
    GtkWidget* gtk() const { return widget.get(); }
    // The window whose page opened this one (window.open), or null; its host serves this window's resources.
    WebWindow* opener = nullptr;
    // Above 0 the window keeps only a band this wide along its edges (see KitNative::windowSetHollow).
    int hollowBorder = 0;
    // The size the page asked last, until the window reports it: until then the window still has its size from
    // before (a resize on its way, a window not shown yet).
    std::optional<std::pair<int, int>> askedSize;
    // The one size of a window the page made not resizable. It is held by the window's size hints: GTK's own
    // fixing sizes the window by its view's content, which has the size of the page's last layout, often the size
    // before the one asked.
    std::optional<std::pair<int, int>> fixedSize;
    // The place the page asked while the window was not shown, asked again when it shows: GTK forgets it when the
    // window's size hints change in between.
    std::optional<std::pair<int, int>> placeWhenShown;
    // The page's limits of a resizable window's size (minimum width and height, maximum width and height; 0 for
    // none).
    std::array<int, 4> sizeLimits{};
    // The size hints stretch the page's limits to the size the window still has while a resize is on its way (see
    // applySizeHints); the limits as asked go out once the window reports the asked size.
    bool limitsStretched = false;
    // The URIs of the drag now over the view, and that drag.
    const void* dragContext = nullptr;
    std::vector<std::string> dragUris;
};

struct WebRequest final : Request {
    cholders::GObjectPtr<WebKitURISchemeRequest> request;
    std::string mime;
};

// A script string literal, and a script literal of a value; an asset becomes the expression that `asset` gives
// for it (null without one).
std::string jsString(std::string_view s);
std::string jsLiteral(const sciter::value& v, const std::function<std::string(som_asset_t*)>& asset = {},
                      int depth = 0);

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
    bool windowSetTopmost(bool topmost);
    // The page's transparent parts show what lies beneath the window: only on a desktop that composites windows
    // (false, with a log line, elsewhere: the window stays opaque).
    bool windowSetSeeThrough();
    // Keeps only a band of border pixels along the window's edges, at every size: the screen beneath shows through
    // the rest and takes its clicks, with no compositor needed. 0 gives the whole window back.
    bool windowSetHollow(int border);
    bool launch(std::string url);
    std::string clipboardText();
    bool setClipboardText(std::string text);
    bool clipboardHasPicture();
    // Writes the clipboard's picture as a new PNG file (never over an existing one) that only the user may read,
    // inside the app's folders: false when there is no picture or the file cannot be made.
    bool clipboardSavePicture(std::string path);
    sciter::value folders();
    // The modifier keys held now, as the display server has them: {control, shift, alt}.
    sciter::value modifierKeys();
    sciter::value fileStat(std::string path);
    sciter::value fileRead(std::string path);
    bool fileWrite(std::string path, std::string text);
    // Removes a regular file inside the app's folders; false when there was none.
    bool fileRemove(std::string path);
    bool attachBehavior(int id, std::string name, sciter::value attributes, sciter::value rootAttributes);
    bool detachBehaviors(int id);
    bool documentComplete();
    // The page's video element asks its behaviours for frames: true when one will paint into it.
    bool videoBind(int id);
    // The bound video element's box in device pixels and whether its picture covers the box (1) or is contained in
    // it (0): its pictures come no larger than that shows them. An empty box: not known.
    bool videoSize(int id, int width, int height, int cover);
    // The primary button's press, moves while it is held and its release over an element whose behaviours take
    // mouse events (kit MOUSE_* codes, CSS pixels from the element's corner): true when one handled it.
    // buttons and keys are the kit's button (or wheel) word and modifier bits.
    bool elementMouse(int id, int cmd, int x, int y, int buttons, int keys);
    bool elementTakesMouse(int id);
    // A key event of the focused element (kit KEY_* codes with SINKING, the kit's key code or a character's code
    // point, modifier bits): true when one of its behaviours handled it.
    bool elementKey(int id, int cmd, int code, int keys);
    bool elementTakesKeys(int id);
    // The script objects of the element's behaviours by their class names: {name: object}.
    sciter::value elementObjects(int id);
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
                                 method<&KitNative::windowSetTopmost>("windowSetTopmost"),
                                 method<&KitNative::windowSetSeeThrough>("windowSetSeeThrough"),
                                 method<&KitNative::windowSetHollow>("windowSetHollow"),
                                 method<&KitNative::launch>("launch"),
                                 method<&KitNative::clipboardText>("clipboardText"),
                                 method<&KitNative::setClipboardText>("setClipboardText"),
                                 method<&KitNative::clipboardHasPicture>("clipboardHasPicture"),
                                 method<&KitNative::clipboardSavePicture>("clipboardSavePicture"),
                                 method<&KitNative::folders>("folders"),
                                 method<&KitNative::modifierKeys>("modifierKeys"),
                                 method<&KitNative::fileStat>("fileStat"),
                                 method<&KitNative::fileRead>("fileRead"),
                                 method<&KitNative::fileWrite>("fileWrite"),
                                 method<&KitNative::fileRemove>("fileRemove"),
                                 method<&KitNative::attachBehavior>("attachBehavior"),
                                 method<&KitNative::detachBehaviors>("detachBehaviors"),
                                 method<&KitNative::documentComplete>("documentComplete"),
                                 method<&KitNative::videoBind>("videoBind"),
                                 method<&KitNative::videoSize>("videoSize"),
                                 method<&KitNative::elementMouse>("elementMouse"),
                                 method<&KitNative::elementTakesMouse>("elementTakesMouse"),
                                 method<&KitNative::elementKey>("elementKey"),
                                 method<&KitNative::elementTakesKeys>("elementTakesKeys"),
                                 method<&KitNative::elementObjects>("elementObjects"),
                                 method<&KitNative::selectFile>("selectFile")},
                                {});
        return def.get();
    }

private:
    GtkWindow* window() const;
    // The real path of a file inside one of the app's folders (the file itself may be missing); empty otherwise.
    std::string confined(const std::string& path) const;
    // The real path of a file the user picked in the calling page, given exactly as the dialog gave it and still
    // the same file; empty otherwise.
    std::string pickedByCaller(const std::string& path) const;

    WebKitKit::Impl* m_impl;  // Owned by the kit, which drops this object first.
};

struct WebKitKit::Impl {
    WebKitKit* kit = nullptr;
    Options options;
    // Made in this order by the constructor; a constructor that fails lets go of what it made.
    std::unique_ptr<BridgeServer> bridge;
    cholders::GObjectPtr<WebKitWebContext> context;
    std::vector<std::unique_ptr<WebWindow>> windows;
    // A view whose web process started ahead of its window (prepareFirstWindow), until a window takes it.
    cholders::GObjectPtr<WebKitWebView> preparedView;
    // The views' own menus refused so far (main thread).
    unsigned refusedMenus = 0;
    PageHandles handles;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    // The window whose page is calling the kit's own object, while it calls.
    WebWindow* caller = nullptr;
    int nextFileToken = 0;

    // The answer of a file dialog reaches the page that asked, if it is still there and still the same document;
    // files picked to be opened become readable for their details by that document (see KitNative::fileStat).
    void deliverFiles(uint64_t pageId, unsigned generation, int token, const std::vector<std::string>& files,
                      bool opened);
    // A file the user handed the page (picked to be opened, or dropped): readable for its details by that document
    // while it is the file it was then. False for a path that is not absolute or does not exist.
    bool notePicked(uint64_t pageId, const std::string& path);
    // Files dropped on the window's page at a point of the view: the local files among the drop's URIs, checked as
    // picked ones, reach the page as a "drop" event at that point. False when none was a local file.
    bool dropFiles(WebWindow* w, const std::vector<std::string>& uris, double x, double y);
    // The files the user picked in a page's open dialogs: each path as the dialog gave it, with its real path then.
    std::map<uint64_t, std::map<std::string, std::string>> picked;
    // Counts a page's documents, so that nothing picked in one reaches the next.
    std::map<uint64_t, unsigned> documents;
    unsigned documentOf(uint64_t pageId) const {
        auto it = documents.find(pageId);
        return it == documents.end() ? 0 : it->second;
    }
    // The page's document has gone: its picked files are no longer readable.
    void forgetPicked(uint64_t pageId) {
        picked.erase(pageId);
        ++documents[pageId];
    }

    // Elements with native behaviours, by page and the page's id for them (0: the document root).
    std::map<std::pair<uint64_t, int>, std::unique_ptr<Element>> elements;
    // The video destination of each bound element, with the kit's reference.
    std::map<std::pair<uint64_t, int>, WebVideoDestination*> videos;
    void endVideo(std::pair<uint64_t, int> key);
    // The repeating timers of elements (SciterSetTimer), by element and timer id, with their GLib source.
    std::map<std::pair<Element*, uintptr_t>, guint> timers;
    void endTimers(Element* e);
    // The page and id of an element, found by its handle alone (which may be gone); false when it is.
    bool keyOf(HELEMENT he, std::pair<uint64_t, int>* key) const;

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
    void detachElements(uint64_t pageId, std::optional<int> id);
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
    bool handleFrame(BridgeServer::Connection& c, const uint8_t* data, size_t size);

    // A new view in the kit's context (floating).
    WebKitWebView* newView();
    // Gives the view the settings every window's view gets.
    void configure(WebKitWebView* view);

    static void onInitializeExtensions(WebKitWebContext* ctx, gpointer data);

    static void onScheme(WebKitURISchemeRequest* request, gpointer data);

    void serve(WebKitURISchemeRequest* request);
    std::vector<std::unique_ptr<WebRequest>> pending;

    void erase(Request* r) {
        for (auto it = pending.begin(); it != pending.end(); ++it) {
            if (it->get() == r) {
                pending.erase(it);
                return;
            }
        }
    }

    static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data);

    void askToClose(WebWindow* w);

    static void onDestroy(GtkWidget*, gpointer data);

    void destroyed(WebWindow* w);

    static gboolean onWindowState(GtkWidget*, GdkEventWindowState* e, gpointer data);
    static gboolean onMap(GtkWidget*, GdkEvent*, gpointer data);

    // window.open of a page: a window of the same web process (a related view), so that the two pages share
    // live values; it stays above its opener and appears when its page shows it.
    static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer data);

    WebWindow* addWindow(unsigned flags, const SciterRect* frame, void* delegateParam, WebWindow* opener);

    static ElementEventProc attachBehavior(WebWindow* host, Element* e, const char* name, void** tag) {
        return WebKitKit::notifyAttachBehavior(host, e, name, tag);
    }
    static unsigned askSubscription(ElementEventProc proc, void* tag) { return WebKitKit::askSubscription(proc, tag); }
    static bool bindVideo(Element* e, WebVideoDestination* d) { return WebKitKit::requestVideoBind(e, e, d); }
    static bool deliverMouse(Element* e, MOUSE_PARAMS& p) { return WebKitKit::deliverMouse(e, p); }
    static bool takesMouse(Element* e) { return WebKitKit::takesMouse(e); }
    static bool deliverKey(Element* e, KEY_PARAMS& p) { return WebKitKit::deliverKey(e, p); }
    static bool takesKeys(Element* e) { return WebKitKit::takesKeys(e); }
    static std::vector<som_asset_t*> scriptObjects(Element* e) { return WebKitKit::scriptObjects(e); }
    // Runs a call of the page runtime with the element's id: "name(id, argument)".
    bool callElement(HELEMENT he, const char* name, const char* argument);
    static void timer(Element* e, uintptr_t id) { WebKitKit::deliverTimer(e, id); }

    // Moves and resizes reach the page as one event name; the page reads the geometry again.
    static gboolean onConfigure(GtkWidget*, GdkEventConfigure*, gpointer data);
    static void applySizeHints(WebWindow* w);
    // The shape of a hollow window at a size.
    static void applyHollow(WebWindow* w, int width, int height);

    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer);

    static void onTitle(GObject* view, GParamSpec*, gpointer data);

    static void onViewClose(WebKitWebView*, gpointer data);

    // The view's own menu (Back, Forward, Reload...) never shows: pages draw their menus themselves.
    static gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer);
    static gboolean onQueryTooltip(GtkWidget* view, gint x, gint y, gboolean keyboard, GtkTooltip*, gpointer);
    // A drag over the view: the URIs it carries are kept as the view fetches them; a drop of files goes to the page
    // through dropFiles instead of the view.
    static void onDragData(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint,
                           gpointer w);
    static gboolean onDragDrop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer w);

    void dispatchTo(WebWindow* w, const std::string& script);
    // A named event to every page; the native objects in its data are handed to each page as they are in a
    // call's answer.
    void dispatchEvent(const std::string& name, const sciter::value& data);
    // The page's expression for a native object it holds from now on; null for page 0 or an object without a class.
    std::string assetExpression(uint64_t pageId, som_asset_t* asset);
};

}  // namespace cvn::uikit
