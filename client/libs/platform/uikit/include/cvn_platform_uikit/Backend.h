#pragma once

#include "cvn_platform_uikit/Archive.h"
#include "cvn_platform_uikit/Kit.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cvn::uikit {

// The installed kit: what the kit functions of Kit.h act on. Constructing a backend installs it; only one may exist
// at a time. Destroying it destroys every window it still has (each gets its engine-destroyed notification and
// loses its event handlers). Main thread only.
class Kit {
public:
    Kit(const Kit&) = delete;
    Kit& operator=(const Kit&) = delete;
    virtual ~Kit();

    // The installed kit, or null.
    static Kit* current();

    uintptr_t option(unsigned option) const;
    const sciter::value& mediaVars() const { return m_mediaVars; }
    // Hands a diagnostic to the registered debug output, if any.
    void debugOutput(unsigned subsystem, unsigned severity, std::u16string_view text) const;
    // Global assets by their passport's class name.
    som_asset_t* globalAsset(std::string_view className) const;
    std::vector<std::string> globalAssetNames() const;

    // A script's view of an asset, through its passport: method calls, property reads and writes. Unknown names
    // and a missing passport give an error value (false for a write).
    static sciter::value callMethod(som_asset_t* asset, std::string_view method,
                                    const std::vector<sciter::value>& args);
    static sciter::value getProperty(som_asset_t* asset, std::string_view property);
    static bool setProperty(som_asset_t* asset, std::string_view property, const sciter::value& v);
    // Class name, methods and properties of an asset's passport; false without a passport.
    struct ClassInfo {
        std::string name;
        std::vector<std::string> methods;
        std::vector<std::pair<std::string, bool>> properties;  // name, writable
    };
    static bool describe(som_asset_t* asset, ClassInfo* info);

    // Ends every window still open at once, without asking its page, as destroying the kit would; the kit stays
    // installed. The program's end calls it once the event loop has ended, so that the pages let go of the objects
    // they hold while the threads those objects use still run.
    virtual void closeWindows() = 0;

    // Backend operations behind the kit functions.
    virtual HWINDOW createWindow(unsigned flags, const SciterRect* frame, void* delegateParam) = 0;
    virtual bool loadFile(HWINDOW hwnd, std::u16string_view url) = 0;
    virtual bool dataReady(HWINDOW hwnd, std::u16string_view uri, const uint8_t* data, size_t size) = 0;
    virtual bool completeRequest(HREQUEST rq, bool ok, unsigned status, const uint8_t* data, size_t size,
                                 std::string_view reason) = 0;
    // The host dropped its last use of a completed request.
    virtual void releaseRequest(HREQUEST) {}
    virtual uintptr_t windowExec(HWINDOW hwnd, unsigned command, uintptr_t p1, uintptr_t p2) = 0;
    virtual bool fireEvent(const BEHAVIOR_EVENT_PARAMS& evt, bool post) = 0;
    // The root element of the window's page with behaviours, or null.
    virtual HELEMENT rootElement(HWINDOW) { return nullptr; }
    virtual void* nativeWindow(HWINDOW) { return nullptr; }
    // SciterSetTimer: false where the backend has no timers.
    virtual bool setTimer(HELEMENT, unsigned /*milliseconds*/, uintptr_t /*timerId*/) { return false; }
    // SciterRenderElement: a backend that cannot render answers at once with no picture.
    virtual bool renderElement(HELEMENT he, ElementPictureCallback done, void* param) {
        if (!he || !done) return false;
        done(param, 0, 0, nullptr);
        return true;
    }

    // SciterSetCapture, SciterReleaseCapture and the focus of SciterSetElementState; false where the backend has
    // none.
    virtual bool setCapture(HELEMENT, bool /*capture*/) { return false; }
    virtual bool setFocus(HELEMENT) { return false; }

    // Common state behind the process-wide kit functions.
    bool setOption(unsigned option, uintptr_t value);
    void setMediaVars(const sciter::value& vars) { m_mediaVars = vars; }
    void setDebugOutput(void* param, DEBUG_OUTPUT_PROC proc);
    bool setGlobalAsset(som_asset_t* asset);
    bool releaseGlobalAsset(som_asset_t* asset);
    ArchiveReader& archive() { return m_archive; }
    static bool setCallback(HWINDOW hwnd, SciterHostCallback cb, void* param);
    static bool attachEventHandler(HWINDOW hwnd, ElementEventProc proc, void* tag, unsigned subscription);

protected:
    // Raises an Exception when another kit is installed.
    Kit();

    // Asks the window's host callback for a resource: returns its answer (LOAD_OK without a callback).
    static unsigned notifyLoadData(HWINDOW hwnd, std::u16string_view uri, HREQUEST rq);
    // Asks the window's host callback for a named behaviour; the element's event procedure, or null.
    static ElementEventProc notifyAttachBehavior(HWINDOW hwnd, HELEMENT element, const char* name, void** tag);
    // Ends a window: engine-destroyed notification, then detaches every event handler. The handle stays valid
    // until the backend frees it.
    static void notifyWindowDestroyed(HWINDOW hwnd);
    // The event groups a just-made behaviour takes.
    static unsigned askSubscription(ElementEventProc proc, void* tag);
    // The element's timer went off: its behaviours that take timer events hear it.
    static void deliverTimer(HELEMENT he, uintptr_t timerId);
    // A mouse event of the element: its behaviours that take mouse events hear it; true when one handled it.
    static bool deliverMouse(HELEMENT he, MOUSE_PARAMS& params);
    // Whether one of the element's behaviours takes mouse events.
    static bool takesMouse(HELEMENT he);
    // A key event of the element: its behaviours that take key events hear it; true when one handled it.
    static bool deliverKey(HELEMENT he, KEY_PARAMS& params);
    static bool takesKeys(HELEMENT he);
    // The script objects of the element's behaviours, in the order they were attached.
    static std::vector<som_asset_t*> scriptObjects(HELEMENT he);
    // The two phases of the video-bind request to the element's behaviours: the destination goes to those that
    // answered the first; false when none did (the destination is then not handed out).
    static bool requestVideoBind(HELEMENT he, HELEMENT target, sciter::video_destination* destination);
    // Called when the set of global assets changed.
    virtual void globalAssetsChanged() {}

private:
    std::map<unsigned, uintptr_t> m_options;
    sciter::value m_mediaVars;
    void* m_debugParam = nullptr;
    DEBUG_OUTPUT_PROC m_debugProc = nullptr;
    std::vector<som_asset_t*> m_globals;  // one reference each
    ArchiveReader m_archive;
};

}  // namespace cvn::uikit
